// KVSyncUtil: the versions tool of the desktop user. It shows the stored
// versions of a file of the Devar Ereze folder named by its trigger file, and
// restores one or makes it current; of a folder, it restores the folder as
// it stood at one. Started with a file or a folder (a file manager's action
// or "Open With"), it names it in the trigger: a tool of the user that runs
// already shows it, else this one does.
#include "KavoraSync/KVSyncUtil/AppDelegate.h"
#include "Platform/AtomicFile.h"
#include "Platform/ConsoleSession.h"
#include "Platform/DesktopNotice.h"
#include "KavoraSync/KVSyncUtil/KVVersionController.h"
#include "Platform/ProgramOptions.h"
#include "Platform/ProcessTable.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// Started from a file manager's "Open With", nobody reads the standard
// error: the user is told by a desktop notice, or by a message box where
// no notice server answers.
void tellUser(const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    QString error;
    if (DesktopNotice::notify(QDBusConnection::sessionBus(), QStringLiteral("KVSyncUtil"), QStringLiteral("Devar Ereze versions"),
                              message, &error))
        return;
    std::fprintf(stderr, "No desktop notice: %s\n", qPrintable(error));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Devar Ereze versions"), message, QMessageBox::Ok);
    box.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto done = ProgramOptions(QStringLiteral("KVSyncUtil"), QStringLiteral("[FILE | FOLDER]"),
                                         QStringLiteral("The stored versions of a file of the Devar Ereze folder: restore one or make it "
                                                        "current; of a folder: restore it as it stood at one."))
                              .desktop()
                              .operands()
                              .handle(argc, argv))
        return *done;
    // It works with the user's own files and rights only.
    if (::geteuid() == 0) {
        std::fprintf(stderr, "KVSyncUtil runs as the desktop user, not as root.\n");
        return 1;
    }
    QApplication app(argc, argv);
    ProgramOptions::displayOpened();
    QApplication::setApplicationName(QStringLiteral("KVSyncUtil"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QString user = ConsoleSession::consoleUserName();
    const QStringList files = QApplication::arguments().mid(1);
    if (!files.isEmpty()) {
        const QString trigger = AppDelegate::triggerFile(user);
        const QString file = QFileInfo(files.first()).absoluteFilePath();
        if (trigger.isEmpty() || !QDir().mkpath(QFileInfo(trigger).path()) || !AtomicFile::write(trigger, file.toUtf8())) {
            tellUser(QStringLiteral("The versions of %1 could not be asked for.").arg(file));
            return 1;
        }
        // This process counts too: another one polls the trigger already.
        if (ProcessTable::findByExecutableName(QStringLiteral("KVSyncUtil"), ::geteuid()).size() > 1)
            return 0;
    }
    AppDelegate delegate(user, AppDelegate::processStartedMs());
    SyncTrace::setTraceFiles(delegate.controller()->traceFile(), delegate.controller()->traceFile());
    const int status = QApplication::exec();
    SyncTrace::flush();
    return status;
}
