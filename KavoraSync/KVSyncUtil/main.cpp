// KVSyncUtil: the versions tool of the desktop user. It shows the stored
// versions of a file of the Devar Ereze folder named by its trigger file, and
// restores one or makes it current.
#include "AppDelegate.h"
#include "ConsoleSession.h"
#include "KVVersionController.h"
#include "SyncTrace.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    // It works with the user's own files and rights only.
    if (::geteuid() == 0) {
        std::fprintf(stderr, "KVSyncUtil runs as the desktop user, not as root.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KVSyncUtil"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QString user = ConsoleSession::consoleUserName();
    AppDelegate delegate(user);
    SyncTrace::setTraceFiles(delegate.controller()->traceFile(), delegate.controller()->traceFile());
    const int status = QApplication::exec();
    SyncTrace::flush();
    return status;
}
