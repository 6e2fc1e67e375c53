#pragma once
#include <QtGlobal>

// The TCP connections a running process holds to a port of this machine
// (its own sockets, read from /proc), so that a test can ask that nothing
// is left open after a stop.
int processSocketsToPort(qint64 pid, quint16 port);
// The connections a running process accepted on its own listening port and
// still holds (its listening socket not counted). A server holds none once
// it has read to the end what each peer that went sent it.
int processConnectionsOnPort(qint64 pid, quint16 port);
