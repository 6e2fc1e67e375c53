// The root daemon: does the backup work of every user of the machine.
#include "Platform/ConsoleSession.h"
#include "Platform/DesktopNotice.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "Platform/InstanceLock.h"
#include "KavoraDaemon/Core/KVChannelLimits.h"
#include "Platform/KavoraRoot.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "Platform/ProgramOptions.h"
#include "KavoraDaemon/Logging/ServiceJournal.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "Platform/StopSignals.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long the end of main waits for the network managers' transfer
// threads that are on their way out.
constexpr int kTransferThreadsEndMs = 1000;

// The console user, else the most recent console login of the login history.
// The history always gives an answer (possibly empty), so start-up never
// waits for a login.
QString CopyCurrentConsoleUsername()
{
    const QString console = ConsoleSession::consoleUserName();
    return console.isEmpty() ? ConsoleSession::lastConsoleUserName() : console;
}

} // namespace

int main(int argc, char **argv)
{
    // A copy of the daemon started with a user's rights to show a notice on
    // that user's session bus.
    if (argc > 1 && std::strcmp(argv[1], DesktopNotice::kNotifierArgument) == 0)
        return DesktopNotice::notifierMain(argc, argv);
    const auto done = ProgramOptions(QStringLiteral("KavoraDaemon"), QString(),
                                     QStringLiteral("The backup service: backs up and restores the files of every user of the computer."))
                          .handle(argc, argv);
    if (done)
        return *done;
    if (::getuid() != 0) {
        std::fprintf(stderr, "KavoraDaemon: not started: it runs as root (it works for every user of the computer)\n");
        return 0;
    }
    // Sixteen malloc arenas, set before any thread starts. The daemon runs
    // some thirty threads (engine runners, parsers, list creators, the
    // channel), and each that allocates would get an arena of its own,
    // keeping what it frees resident as free chunks no other thread reuses.
    // With four, the file-database writer waited on the arena locks of the
    // cleanup writer, the walk and the engines' parsers (about a sixth of
    // its time in an unchanged re-run of 100,000 files, the thread that run
    // waits on); with sixteen that re-run took 1.09-1.13 s in runs where
    // four took 1.20-1.24 s. What the arenas keep free is handed back after
    // each written batch of the walk and of the status marks, and when each
    // operation ends (see the core operation's completion), which keeps the
    // peak within a few megabytes of four arenas'.
    ::mallopt(M_ARENA_MAX, 16);
    // Blocks of 64 kB and more (a walk's batch of paths, a piece of an
    // engine's output and its text, a page of rows, the lists of a batch)
    // are mapped on their own and go back to the system when freed, and
    // free memory at the top of a heap goes back past 128 kB. Left to itself
    // the allocator raises both thresholds to the largest block freed so
    // far, and the arenas then keep that much of each batch resident
    // between the trims: the peak of an unchanged re-run of 300,000 files
    // stood 4-5 MB higher in most runs. At a quarter megabyte the blocks
    // between 64 and 256 kB, made and freed on the engines' and the walk's
    // threads at once, still left their arenas scattered: in five rounds
    // of two builds side by side that peak was 59.6-61.5 MB at 64 kB
    // against 61.1-62.9 MB (0.4-3.3 MB lower in each round), for 0.1-1.7 s
    // more of the daemon's processor time over the re-run (14.9-17.4 s).
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // One file-creation mask for the whole run, set before any thread starts
    // and never changed: what root writes for itself (traces, records, work
    // files) is its own (0600) unless it names a reader (the records every
    // user's programs read: SharedReadable), and its folders let others pass
    // but not list them (0711: a user's work folder inside root's account
    // folder is reached with the user's rights). A child that acts for a
    // user takes the usual 022 instead (ChildProcess), so what the engines
    // make for the user (restored folders and files) is as the user's own
    // programs would make it and never writable by others.
    ::umask(066);
    // One service per installation, checked before anything is written
    // (under the mask above, as the folders it may make are the daemon's):
    // a second copy would take over the port file, and the programs of
    // every user would lose the one that runs. The lock lies beside the
    // port file and goes with the process.
    InstanceLock instance;
    QString lockRefusal;
    if (!instance.acquire(QFileInfo(TRLocalizedString(QStringLiteral("TCPPortFile"))).dir().filePath(QStringLiteral("KavoraDaemon.lock")),
                          &lockRefusal)) {
        std::fprintf(stderr, "KavoraDaemon: not started: %s\n", qPrintable(lockRefusal));
        return 1;
    }
    // Every user's connections, the databases of every account and the
    // engines' pipes share one descriptor table: the soft limit a start
    // inherits (1,024 by default) is raised to what the service unit allows,
    // and the command channel takes its share of that (KVChannelLimits).
    KVChannelLimits::raiseDescriptorLimit();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KavoraDaemon"));
    // An update is taken only when newer than this.
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVORA_VERSION));
    ::signal(SIGPIPE, SIG_IGN);
    quitOnStopSignals(app);
    CopyCurrentConsoleUsername();

    // Let go before the end of main, after its work has ended: see below.
    std::optional<KavoraDaemonController> controller(std::in_place);
    controller->awakeFromNib();
    const KVCommandChannel *listening = KVCommandChannel::shared();
    const quint16 port = listening ? listening->port() : 0;
    ServiceJournal::say(QStringLiteral("KavoraDaemon %1 started as process %2: its files in %3%4; %5")
                            .arg(QStringLiteral(KAVORA_VERSION))
                            .arg(::getpid())
                            .arg(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath")),
                                 KavoraRoot::prefix().isEmpty() ? QString() : QStringLiteral(" (below the root %1)").arg(KavoraRoot::prefix()),
                                 port ? QStringLiteral("the users' programs reach it on 127.0.0.1 port %1").arg(port)
                                      : QStringLiteral("it does not listen for the users' programs yet")));
    const int status = app.exec();
    ServiceJournal::say(QStringLiteral("KavoraDaemon stopping: the running operations end"));
    // A stopped daemon names no port: whoever listens there next is not it.
    if (KVCommandChannel *channel = KVCommandChannel::shared())
        channel->stopListening();
    const bool operationsEnded = controller->stopCoreOperationsForExit();
    TRBackupProgressLogger::progressLogger()->flushAll();
    // The process waits for its pool's threads before it ends: a request
    // still waiting there (a sign-in check with a service that never
    // answers) ends now instead of at its time-out.
    URLConnection::abortAll();
    // Remote management's starts and the work on the shared pool use the
    // controller (and its locks): they return, their pauses cut short and
    // their requests failed at once, before it goes.
    const bool remoteStartsEnded = controller->stopRemoteStartsForExit();
    const bool sharedWorkEnded = controller->waitForSharedPoolForExit();
    const bool dashboardEnded = DashboardNetwork::finishForExit(5000);
    ServiceJournal::say(operationsEnded && remoteStartsEnded && sharedWorkEnded && dashboardEnded
                            ? QStringLiteral("KavoraDaemon stopped")
                            : QStringLiteral("KavoraDaemon stopped before all its work had ended; some threads were cut short"));
    // A thread still running must not see the process's libraries torn down.
    if (!operationsEnded || !remoteStartsEnded || !sharedWorkEnded || !dashboardEnded)
        std::_Exit(status);
    // The controller's network managers end their transfer threads as they
    // go. A transfer thread left after that is one its manager gave up
    // waiting for, and nothing ends it: going on with a connection's TLS
    // work while the exit tears the library down, it crashed the daemon.
    // The work has ended and is written, and the process ends as above.
    controller.reset();
    // What the controller logged as it went is written either way.
    TRBackupProgressLogger::progressLogger()->flushAll();
    if (!URLConnection::transferThreadsEnded(kTransferThreadsEndMs)) {
        ServiceJournal::say(QStringLiteral("KavoraDaemon: %1 network transfer thread(s) had not ended; the process ends without its libraries' teardown")
                                .arg(URLConnection::transferThreads().size()));
        std::_Exit(status);
    }
    return status;
}
