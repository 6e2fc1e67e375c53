#pragma once
#include <QList>
#include <QtGlobal>

// The TCP connections a running process holds to a port of this machine
// (its own sockets, read from /proc), so that a test can ask that nothing
// is left open after a stop.
int processSocketsToPort(qint64 pid, quint16 port);
// The connections a running process accepted on its own listening port and
// still holds (its listening socket not counted). A server holds none once
// it has read to the end what each peer that went sent it.
int processConnectionsOnPort(qint64 pid, quint16 port);
// Bytes on their way towards a server through the test's connections (of
// its own network namespace, not of one process) along a road of ports,
// each the listening port of the next hop: what the kernel holds in the
// send queue of each hop's connecting end and in the receive queue of its
// accepting end. What flows back, towards a client that may be stopped,
// is not counted.
qint64 bytesQueuedTowardsPorts(const QList<quint16> &ports);
