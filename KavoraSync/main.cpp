// KavoraSyncDaemon: the per-user sync engine. It waits until a user holds
// the console, then works for that user until the process delegate ends it.
#include "Platform/BackgroundPriority.h"
#include "Platform/ConsoleSession.h"
#include "KavoraSync/Shell/KavoraSyncUserManager.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"
#include "Platform/ProgramOptions.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Shell/SyncProxySettings.h"
#include "CommonSources/Utility/UserProxyCredentials.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

#include <malloc.h>

namespace {

constexpr int kConsolePollSeconds = 5;

QString waitForConsoleUser()
{
    for (;;) {
        const QString user = ConsoleSession::consoleUserName();
        if (!user.isEmpty() && user != ConsoleSession::kLoginWindow)
            return user;
        QThread::sleep(kConsolePollSeconds);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // One malloc arena, set before any thread starts. Each of the engine's
    // threads that allocates (the cycle, the database writer, the transfer
    // runs, the watcher, the push channel) would get an arena of its own and
    // keep what it frees resident where no other thread reuses it: a sync
    // of 10,000 files down held 81 MB so, 62 to 64 MB with two arenas and
    // 57 to 60 MB with one, as fast (the threads seldom allocate at once).
    // What the arena keeps is handed back after each listing and upload.
    ::mallopt(M_ARENA_MAX, 1);
    // Blocks of a quarter megabyte and more (a listing's text, a run's
    // lists) are mapped on their own and go back to the system when freed,
    // and free memory at the heap's top goes back past 128 kB. Left to
    // itself the allocator raises both to the largest block freed so far,
    // and keeps that much of what a listing frees resident.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    if (const auto done = ProgramOptions(QStringLiteral("KavoraSyncDaemon"), QString(),
                                         QStringLiteral("The sync engine of the user who holds the console: keeps the Devar Ereze folder and the account alike."))
                              .handle(argc, argv))
        return *done;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KavoraSyncDaemon"));
    // Sync is background work: every thread (and the tools they start) runs
    // at low processor and I/O priority instead of pausing between batches.
    BackgroundPriority::applyToCurrentThread();
    SyncPacing::setSleeper([](double) {});
    SupportFilePaths paths;
    paths.setConsoleUserName(waitForConsoleUser());
    SyncTrace::setTraceFiles(paths.pathForApplicationFile(20), paths.InteractiveSessionLogPath());
    MessageSendingModule::setTraceWriter([](const QString &line) { SyncTrace::daemon(line); });
    // Every tool run goes through the machine's proxy: the account starts
    // once the daemon told it (or could not).
    std::unique_ptr<KavoraSyncUserManager> manager;
    SyncProxySettings::refresh(TRLocalizedString(QStringLiteral("TCPPortFile")), paths.pathForApplicationFile(85),
                               paths.pathForApplicationFile(1) + QLatin1Char('/') + UserProxyCredentials::kFileName,
                               [&manager] { manager = std::make_unique<KavoraSyncUserManager>(); });
    const int status = QCoreApplication::exec();
    SyncTrace::flush();
    return status;
}
