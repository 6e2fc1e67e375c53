#pragma once
// The monitor program as alice (uid 1000) runs it: offscreen (or on the
// test's display), on her session bus, in a test's root tree with her home.
#include <QProcess>
#include <QString>

// Makes the process start as alice.
void runAsAlice(QProcess &process);
void startMonitorAsAlice(QProcess &monitor, const QString &root, const QString &home, const QString &busAddress,
                         const QString &platform = QStringLiteral("offscreen"));
void stopMonitor(QProcess &monitor);
