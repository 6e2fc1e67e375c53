#pragma once
#include <QtGlobal>

// The TCP connections a running process holds to a port of this machine
// (its own sockets, read from /proc), so that a test can ask that nothing
// is left open after a stop.
int processSocketsToPort(qint64 pid, quint16 port);
