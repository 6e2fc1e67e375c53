#pragma once
#include <QList>
#include <QString>

#include <cstddef>
#include <sys/types.h>

// Finding processes in the kernel's process table (/proc) by name, by name
// and owner, or by name among the console user's processes. Only finding:
// a process is signalled only by the code that started it.

// Results of GetAllPIDsForProcessName.
enum ProcessLookupResult {
    kProcessFound = 0,
    kProcessNotFound = -1,
    kProcessBadArguments = -2,
    kProcessListUnreadable = -3,
    kProcessNoMemory = -4,
    kProcessTooMany = -5,
};

// Collects into pids (capacity entries, zeroed first) the ids of the
// processes whose short command name equals the name as the kernel keeps it;
// *count receives how many. The error number, when asked for, is set on -3
// and -4.
int GetAllPIDsForProcessName(const char *name, pid_t *pids, size_t capacity, size_t *count, int *error = nullptr);
// The one process with that name; -1 when there is none or more than one.
pid_t GetPIDForProcessName(const char *name);
// How many processes whose executable's file name is processName run with
// the effective owner userName.
qint32 processIDsForUserName(const QString &processName, const QString &userName);
// Ids of the console user's processes with that short command name; a list
// holding -1 when nobody is logged in at the console.
QList<qint64> processIDsForName(const QString &processName);
