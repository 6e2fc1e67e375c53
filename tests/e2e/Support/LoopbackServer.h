#pragma once
// What the tests' real servers on loopback share: whether one listens, and
// how one is ended.
#include <QProcess>

// Whether a server listens on the port of a loopback address (127.0.0.1
// unless given).
bool listensOnLoopback(quint16 port, const QString &address = QStringLiteral("127.0.0.1"));
// A free port of loopback at the time of the call, one the kernel does not
// hand out itself.
quint16 freeLoopbackPort();
// Terminates a server the test started, then kills it when it lingers.
void endServerProcess(QProcess &process);
