#pragma once
// What the tests' real servers on loopback share: whether one listens, and
// how one is ended.
#include <QProcess>

bool listensOnLoopback(quint16 port);
// A free port of loopback at the time of the call.
quint16 freeLoopbackPort();
// Terminates a server the test started, then kills it when it lingers.
void endServerProcess(QProcess &process);
