// KavoraMonitor: the desktop user's status item for backups and sync.
#include "KavoraMonitor/Shell/KVMonitorShell.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "Platform/ProgramOptions.h"

#include <QApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (const auto done = ProgramOptions(QStringLiteral("KavoraMonitor"), QString(),
                                         QStringLiteral("The status item of backups and sync, with Backup Now and the schedules."))
                              .desktop()
                              .handle(argc, argv))
        return *done;
    // The monitor acts for the desktop user; the daemon is root's own
    // program. Started as root it would speak for every user: it refuses.
    if (::geteuid() == 0 || ::getuid() == 0) {
        std::fprintf(stderr, "KavoraMonitor: runs as the desktop user, never as root\n");
        return 1;
    }
    QApplication app(argc, argv);
    ProgramOptions::displayOpened();
    QApplication::setApplicationName(QStringLiteral("KavoraMonitor"));
    // The update check compares the service's version with this one.
    QApplication::setApplicationVersion(QStringLiteral(KAVORA_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    KVMonitorShell shell(KVMonitorShell::desktopEnvironment());
    shell.start();
    return app.exec();
}
