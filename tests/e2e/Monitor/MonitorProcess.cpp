/*
 * Starts and stops the monitor under uid 1000; the environment and the identity change are set on
 * the QProcess beforehand, as they take effect only at start().
 */
#include "tests/e2e/Monitor/MonitorProcess.h"

#include <unistd.h>

void runAsAlice(QProcess &process)
{
    process.setChildProcessModifier([] {
        // The group changes first: once setuid has given up root, setgid would be refused. _exit
        // ends the forked child without running the test program's exit handlers.
        if (::setgid(1000) != 0 || ::setuid(1000) != 0)
            ::_exit(125);
    });
}

void startMonitorAsAlice(QProcess &monitor, const QString &root, const QString &home, const QString &busAddress, const QString &platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVORA_ROOT"), root);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run/user/1000"));
    monitor.setProcessEnvironment(environment);
    runAsAlice(monitor);
    monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    monitor.start(QStringLiteral(KAVORA_MONITOR_PROGRAM), {});
    monitor.waitForStarted();
}

void stopMonitor(QProcess &monitor)
{
    if (monitor.state() == QProcess::NotRunning)
        return;
    monitor.terminate();
    // SIGTERM is only a request, so a monitor still running after 5 seconds is killed.
    if (!monitor.waitForFinished(5000))
        monitor.kill();
}
