#pragma once
#include <QString>

// Finding processes in the kernel's process table (/proc). Only finding: a
// process is signalled only by the code that started it.

// How many processes whose executable's file name is processName run with
// the effective owner userName (0 for an empty user name or an unknown one).
// A process whose executable path cannot be read does not count.
qint32 processIDsForUserName(const QString &processName, const QString &userName);
