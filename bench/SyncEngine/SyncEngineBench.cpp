// Sync of 10,000 small files and of four 256 MB files from one sync folder
// to another (two computers of one account, the real engine, the stand-in
// account), beside rsync -a of the same trees (at the normal priority, and
// after it at the engines' own background priority) and beside two instances of the
// peer-to-peer anchor (syncthing) sharing a folder on loopback, given the
// same files in the same run; then the time from a one-file
// change to its arrival on the other side (a new file, and a
// file changed again as soon as it arrived); and the most memory each engine
// held up to the end of the small files' sync. Both computers hear the account's
// push notices, as they do where the service runs. A third argument names a
// folder that keeps both engines' traces of the run (to read the gaps); a
// fourth, "product", runs the engines at their own intervals instead of the
// tests' short ones. SYNC_E2E_ENGINE and SYNC_E2E_STOVA run another build's
// engine and storage tool under the same bench (two builds in turns).
// Beside each wall time it prints the processor time each program spent on
// the files (the engines with the storage tool's runs they started, and
// apart, rsync, the anchor pair): on a loaded machine the wall times spread
// by large factors, the processor time much less. Every phase, the engines'
// and each anchor's, starts once the machine has written back what it held
// (unless SYNC_BENCH_UNSETTLED=1).
#include "KavoraSync/Engine/MainSyncController.h"
#include "Platform/BackgroundPriority.h"
#include "bench/SyncEngine/PeerPair.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Tree
{
    int files = 0;
    qint64 bytes = 0;
};

Tree measure(const QString &folder)
{
    Tree tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The engine's cache and partial downloads, the anchor's temporary
        // files: none of them is a file that has arrived.
        if (path.contains(QLatin1String("/.KVSCache/")) || path.contains(QLatin1String(".partial")) ||
            path.contains(QLatin1String("/.syncthing.")))
            continue;
        ++tree.files;
        tree.bytes += QFileInfo(path).size();
    }
    return tree;
}

// Whether a tree has come whole, walked only when the engine that fills it
// has just told something (its trace moved: a list or a run ended) or two
// seconds passed: a walk of every file of the tree every 100 ms took a fifth
// of the machine from the engines under measure. A tree of a few files
// costs nothing to walk and is looked at every time: waiting for the trace
// there counted up to two seconds more than the engines took. A program
// without a trace (the anchor) has its tree walked every quarter second.
class TreeArrival
{
public:
    TreeArrival(const QString &folder, const Tree &wanted, const QString &engineTrace)
        : mFolder(folder), mWanted(wanted), mTrace(engineTrace)
    {
    }

    bool whole()
    {
        const QFileInfo trace(mTrace);
        const qint64 size = trace.size();
        constexpr int kCheapWalkFiles = 100;
        if (mTrace.isEmpty() && mWanted.files > kCheapWalkFiles && mWalked.isValid() && mWalked.elapsed() < 250)
            return false;
        if (!mTrace.isEmpty() && mWanted.files > kCheapWalkFiles && mWalked.isValid() && size == mTraceSize && mWalked.elapsed() < 2000)
            return false;
        mTraceSize = size;
        mWalked.start();
        const Tree now = measure(mFolder);
        return now.files >= mWanted.files && now.bytes >= mWanted.bytes;
    }

private:
    QString mFolder;
    Tree mWanted;
    QString mTrace;
    qint64 mTraceSize = -1;
    QElapsedTimer mWalked;
};

// Waits until the receiving computer holds the files and bytes; the seconds
// it took, or -1. When the account's copy of the tree is given, the seconds
// until it was whole there (the sending computer's part) go to *stored.
double waitForTree(TreeArrival &arrival, const QElapsedTimer &since, int limitSeconds, TreeArrival *account = nullptr,
                   double *stored = nullptr)
{
    while (since.elapsed() < limitSeconds * 1000LL) {
        if (account && *stored < 0 && account->whole())
            *stored = since.elapsed() / 1000.0;
        if (arrival.whole())
            return since.elapsed() / 1000.0;
        QThread::msleep(100);
    }
    return -1;
}

// The most memory the process has held so far (its resident peak, in MB),
// or -1 when it cannot be read.
double peakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The processor seconds (user and system) a process has spent so far,
// with those of the children it has waited for (the engine's storage tool
// runs), or -1 when it cannot be read. childrenOnly: the children's alone.
double processorSeconds(qint64 pid, bool childrenOnly = false)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name in parentheses may hold spaces: the fields are
    // counted from its closing parenthesis, the state being the third.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return -1;
    double ticks = 0;
    for (int field = childrenOnly ? 13 : 11; field <= 14; ++field) // utime, stime, cutime, cstime
        ticks += fields.at(field).toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The processor seconds both engines spent since the last call, each with
// the share of its storage tool runs: the tool stands in for the service
// too (it sums every stored copy, as the service does), so the engine's
// own work is the rest.
class EngineProcessor
{
public:
    struct Spent
    {
        QPair<double, double> total;
        QPair<double, double> tools;
    };

    EngineProcessor(const SyncComputer &a, const SyncComputer &b) : mA(a), mB(b) { take(); }

    Spent take()
    {
        const double now[2][2] = {{processorSeconds(mA.processId()), processorSeconds(mB.processId())},
                                  {processorSeconds(mA.processId(), true), processorSeconds(mB.processId(), true)}};
        // A reading that failed, now or last time, makes no difference.
        double spent[2][2];
        for (int kind = 0; kind < 2; ++kind) {
            for (int engine = 0; engine < 2; ++engine) {
                const double last = mLast[kind][engine];
                spent[kind][engine] = now[kind][engine] < 0 || last < 0 ? -1 : now[kind][engine] - last;
                mLast[kind][engine] = now[kind][engine];
            }
        }
        return {{spent[0][0], spent[0][1]}, {spent[1][0], spent[1][1]}};
    }

private:
    const SyncComputer &mA;
    const SyncComputer &mB;
    double mLast[2][2] = {};
};

// Waits until the machine has written back what it holds unwritten. Each
// phase (the engines' and every anchor's) starts from this state: otherwise
// the write-back of what an earlier phase, the last build or another user
// left in memory lands in the next phase's time, and most on whoever syncs
// a file meanwhile (an engine's journal waits behind it), not on rsync,
// which syncs nothing. That backlog differs from run to run (a build just
// before leaves the most), and the phase's time would differ with it.
// SYNC_BENCH_UNSETTLED=1 leaves the settle out, for the time a phase takes
// on a machine as it comes (and the anchors' beside it the same way).
void settleWriteBack()
{
    static const bool unsettled = qEnvironmentVariableIntValue("SYNC_BENCH_UNSETTLED") == 1;
    if (!unsettled)
        ::sync();
}

double childrenProcessorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

struct RsyncRun
{
    double seconds = 0;
    double processor = 0;
};

// The engines run their threads and tool runs at the background priority
// (nice 10, the idle I/O class): on a machine busy with other work at the
// normal priority they get a small share of the processors and wait behind
// every other reader and writer of the disk, which rsync at the normal
// priority does not. With background set, rsync runs at the engines'
// priority, so that the two are compared on the same terms.
RsyncRun rsyncRun(const QString &from, const QString &to, bool background = false)
{
    // Only rsync ends among the bench's children while it runs (the engines
    // and the anchor are waited for at the end).
    settleWriteBack();
    const double before = childrenProcessorSeconds();
    QElapsedTimer timer;
    timer.start();
    QDir().mkpath(QFileInfo(to).path());
    QProcess rsync;
    if (background)
        rsync.setChildProcessModifier([] { BackgroundPriority::applyToForkedChild(); });
    rsync.start(QStringLiteral("rsync"), {QStringLiteral("-a"), from + QLatin1Char('/'), to + QLatin1Char('/')});
    rsync.waitForFinished(-1);
    return {timer.elapsed() / 1000.0, childrenProcessorSeconds() - before};
}

void reportBackgroundRsync(const char *what, double seconds, const RsyncRun &rsync)
{
    if (seconds < 0)
        return;
    std::printf("%s: rsync -a at the engines' priority (nice 10, idle I/O) %.2f s, processor %.2f s; ratio to it %.1f\n", what,
                rsync.seconds, rsync.processor, seconds / std::max(rsync.seconds, 0.001));
}

// A figure scaled and printed as the format says, or "unavailable" when
// its processor time could not be read (below 0).
QByteArray figure(double seconds, double scale, const char *format)
{
    return seconds < 0 ? QByteArray("unavailable") : QString::asprintf(format, seconds * scale).toLatin1();
}

void reportProcessor(const char *what, const Tree &tree, const EngineProcessor::Spent &spentBy, double rsync)
{
    const QPair<double, double> &engines = spentBy.total;
    const double perFile = 1e3 / std::max(tree.files, 1);
    const double perMegabyte = 1e6 / std::max<double>(double(tree.bytes), 1);
    const double spent[] = {engines.first, engines.second, rsync};
    QByteArray totals[3], files[3], megabytes[3];
    for (int which = 0; which < 3; ++which) {
        totals[which] = figure(spent[which], 1, "%.2f s");
        files[which] = figure(spent[which], perFile, "%.3f");
        megabytes[which] = figure(spent[which], perMegabyte * 1e3, "%.1f");
    }
    std::printf("%s: processor time sending engine %s, receiving engine %s (with their tool runs), rsync -a %s; "
                "per file %s / %s / %s ms, per MB %s / %s / %s ms\n",
                what, totals[0].constData(), totals[1].constData(), totals[2].constData(), files[0].constData(), files[1].constData(),
                files[2].constData(), megabytes[0].constData(), megabytes[1].constData(), megabytes[2].constData());
    const auto own = [](double total, double tools) { return total < 0 || tools < 0 ? -1 : total - tools; };
    std::printf("%s: of which the engines' own %s / %s, their storage tool runs %s / %s\n", what,
                figure(own(engines.first, spentBy.tools.first), 1, "%.2f s").constData(),
                figure(own(engines.second, spentBy.tools.second), 1, "%.2f s").constData(),
                figure(spentBy.tools.first, 1, "%.2f s").constData(), figure(spentBy.tools.second, 1, "%.2f s").constData());
}

// Gives the anchor pair the tree (copied into the first instance's folder
// while both run, as the engine's files are written into its running folder)
// and times until the second instance holds it whole; -1 when it did not.
double peerSeconds(PeerPair &pair, const QString &source, const QString &name, const Tree &tree)
{
    settleWriteBack();
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), source, QDir(pair.folder(0)).filePath(name)});
    copy.waitForFinished(-1);
    QElapsedTimer timer;
    timer.start();
    TreeArrival arrival(QDir(pair.folder(1)).filePath(name), tree, QString());
    return waitForTree(arrival, timer, 1800);
}

void reportPeer(const char *what, double seconds, double engineSeconds, const PeerPair &pair, double processorBefore[2],
                const Tree &tree)
{
    if (seconds < 0) {
        std::printf("%s: syncthing pair did not finish in time\n", what);
        return;
    }
    double spent[2];
    for (int which = 0; which < 2; ++which) {
        const double now = processorSeconds(pair.processId(which));
        spent[which] = now - processorBefore[which];
        processorBefore[which] = now;
    }
    std::printf("%s: syncthing pair %.2f s; the engine's time is %.2f of syncthing's; syncthing memory at most %.1f / %.1f MB; "
                "processor time %.2f / %.2f s, per file %.3f / %.3f ms\n",
                what, seconds, engineSeconds / std::max(seconds, 0.001), peakMegabytes(pair.processId(0)),
                peakMegabytes(pair.processId(1)), spent[0], spent[1], spent[0] * 1e3 / std::max(tree.files, 1),
                spent[1] * 1e3 / std::max(tree.files, 1));
}

void report(const char *what, const Tree &tree, double seconds, double rsync)
{
    if (seconds < 0) {
        std::printf("%s: did not arrive in time\n", what);
        return;
    }
    std::printf("%s: %d files, %.1f MB in %.2f s: %.1f files/s, %.1f MB/s; rsync -a %.2f s; ratio to rsync %.1f\n", what,
                tree.files, tree.bytes / 1e6, seconds, tree.files / seconds, tree.bytes / 1e6 / seconds, rsync,
                seconds / std::max(rsync, 0.001));
}

// The intervals the engine runs at when the daemon's preferences name none.
QVariantMap productTiming()
{
    const SyncCycleTiming timing;
    return {{QStringLiteral("SyncCycleIntervalMs"), timing.tickMs},
            {QStringLiteral("SyncListingIntervalMs"), timing.listingEveryMs},
            {QStringLiteral("SyncRetryDelayMs"), timing.retryDelayMs},
            {QStringLiteral("SyncQuotaIntervalMs"), timing.quotaEveryMs},
            {QStringLiteral("SyncMaintenanceWaitMs"), timing.maintenanceWaitMs},
            {QStringLiteral("SyncRestartWaitMs"), timing.restartWaitMs},
            {QStringLiteral("SyncDatabaseIntervalMs"), timing.databaseIntervalMs},
            {QStringLiteral("SyncRepeatedUploadWaitMs"), timing.repeatedUploadWaitMs},
            {QStringLiteral("SyncRepeatedDownloadWaitMs"), timing.repeatedDownloadWaitMs}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each figure's line goes out as it is printed: a run that hangs, or is
    // ended, still shows the phases it finished.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int smallFiles = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int largeMegabytes = argc > 2 ? std::atoi(argv[2]) : 256;
    const QString keepTraces = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (qEnvironmentVariableIntValue("SYNC_BENCH_UNSETTLED") == 1)
        std::printf("phases start unsettled: what the machine holds unwritten is not written back first\n");
    SyncAccount account;
    QString error;
    if (!account.startService(&error)) {
        std::fprintf(stderr, "the account's web service does not start: %s\n", qPrintable(error));
        return 1;
    }
    SyncComputer a(QStringLiteral("A"), account.config(), account.appSettings());
    SyncComputer b(QStringLiteral("B"), account.config(), account.appSettings());
    // The engines' traces, kept in the folder the third argument names.
    const auto keepTheTraces = [&] {
        if (keepTraces.isEmpty())
            return;
        QDir().mkpath(keepTraces);
        for (const SyncComputer *computer : {&a, &b}) {
            const QString name = QFileInfo(computer->folder()).fileName().right(1);
            QFile::copy(computer->traceFile(), QDir(keepTraces).filePath(name + QStringLiteral("-trace.txt")));
            QFile interactive(QDir(keepTraces).filePath(name + QStringLiteral("-interactive.txt")));
            if (interactive.open(QIODevice::WriteOnly))
                interactive.write(computer->interactiveTrace());
        }
    };
    QTemporaryDir rsyncTarget;
    const bool productIntervals = argc > 4 && qstrcmp(argv[4], "product") == 0;
    for (SyncComputer *computer : {&a, &b}) {
        computer->usePushServer(account.pushServer());
        if (productIntervals)
            computer->setPreferences(productTiming());
        computer->start();
    }
    for (QElapsedTimer subscribing; account.pushSubscriptions() < 2;) {
        if (!subscribing.isValid())
            subscribing.start();
        if (subscribing.elapsed() > 60000) {
            std::fprintf(stderr, "the engines did not subscribe to push notices\n");
            return 1;
        }
        QThread::msleep(100);
    }
    // Each engine has ended its first pass (its first listing) before any
    // file is written: on a busy machine an engine's start took up to 1.4 s,
    // and the files written meanwhile counted that start as their sync.
    for (QElapsedTimer starting; !a.trace().contains("listingDataProcessedComplete") || !b.trace().contains("listingDataProcessedComplete");) {
        if (!starting.isValid())
            starting.start();
        if (starting.elapsed() > 60000) {
            std::fprintf(stderr, "the engines did not end their first pass (sending computer: %s, receiving computer: %s)\n",
                         a.trace().contains("listingDataProcessedComplete") ? "ended" : "not ended",
                         b.trace().contains("listingDataProcessedComplete") ? "ended" : "not ended");
            // A start that fails is the run whose traces are wanted most.
            keepTheTraces();
            return 1;
        }
        QThread::msleep(50);
    }

    settleWriteBack();
    EngineProcessor engineProcessor(a, b);
    QByteArray small(1024, 's');
    QElapsedTimer writing;
    writing.start();
    for (int i = 0; i < smallFiles; ++i) {
        small[0] = char('a' + i % 26);
        a.write(QStringLiteral("small/d%1/f%2.txt").arg(i / 100).arg(i), small);
    }
    const double writeSeconds = writing.elapsed() / 1000.0;
    const Tree smallTree = measure(a.path(QStringLiteral("small")));
    QElapsedTimer timer;
    timer.start();
    double smallStored = -1;
    TreeArrival smallOnB(b.path(QStringLiteral("small")), smallTree, b.traceFile());
    TreeArrival smallInAccount(QDir(account.storage()).filePath(QStringLiteral("syncer/home/small")), smallTree, a.traceFile());
    const double smallSeconds = waitForTree(smallOnB, timer, 1800, &smallInAccount, &smallStored);
    const EngineProcessor::Spent smallProcessor = engineProcessor.take();
    const RsyncRun smallRsync = rsyncRun(a.path(QStringLiteral("small")), rsyncTarget.filePath(QStringLiteral("small")));
    const RsyncRun smallRsyncBackground =
        rsyncRun(a.path(QStringLiteral("small")), rsyncTarget.filePath(QStringLiteral("background/small")), true);
    report("small files", smallTree, smallSeconds, smallRsync.seconds);
    reportProcessor("small files", smallTree, smallProcessor, smallRsync.processor);
    reportBackgroundRsync("small files", smallSeconds, smallRsyncBackground);
    // The rest of the time is the other computer's: its listing and downloads.
    std::printf("small files: whole in the account after %.2f s (the writes themselves took %.2f s before that)\n",
                smallStored, writeSeconds);
    // Read before anything else runs: the engines' peaks up to the end of
    // the small files' sync, start-up included.
    std::printf("small files: engine memory at most %.1f MB (sending computer), %.1f MB (receiving computer)\n",
                peakMegabytes(a.processId()), peakMegabytes(b.processId()));


    // The writes' own notices are the engines' work on these files too: the
    // large files' processor time counts from before the first write.
    settleWriteBack();
    engineProcessor.take();
    QByteArray block(1024 * 1024, '\0');
    for (int f = 0; f < 4; ++f) {
        QFile file(a.path(QStringLiteral("large/file%1.bin").arg(f)));
        QDir().mkpath(QFileInfo(file).path());
        file.open(QIODevice::WriteOnly);
        for (int m = 0; m < largeMegabytes; ++m) {
            block[0] = char(m);
            block[1] = char(f);
            file.write(block);
        }
    }
    const Tree largeTree = measure(a.path(QStringLiteral("large")));
    timer.restart();
    TreeArrival largeOnB(b.path(QStringLiteral("large")), largeTree, b.traceFile());
    const double largeSeconds = waitForTree(largeOnB, timer, 1800);
    const EngineProcessor::Spent largeProcessor = engineProcessor.take();
    const RsyncRun largeRsync = rsyncRun(a.path(QStringLiteral("large")), rsyncTarget.filePath(QStringLiteral("large")));
    const RsyncRun largeRsyncBackground =
        rsyncRun(a.path(QStringLiteral("large")), rsyncTarget.filePath(QStringLiteral("background/large")), true);
    report("large files", largeTree, largeSeconds, largeRsync.seconds);
    reportProcessor("large files", largeTree, largeProcessor, largeRsync.processor);
    reportBackgroundRsync("large files", largeSeconds, largeRsyncBackground);

    // A new file each round, then the same
    // file changed again as soon as its last change arrived: the second
    // waits for the repeated-set wait (SyncRepeatedUploadWaitMs) from its
    // second round on.
    const auto changeToArrival = [&](const char *what, const std::function<QString(int round)> &name) {
        QList<double> latencies;
        for (int round = 0; round < 5; ++round) {
            const QByteArray content = QByteArray("change ") + QByteArray::number(round);
            const QString file = name(round);
            timer.restart();
            a.write(file, content);
            while (timer.elapsed() < 120000) {
                QFile arrived(b.path(file));
                if (arrived.open(QIODevice::ReadOnly) && arrived.readAll() == content)
                    break;
                QThread::msleep(20);
            }
            latencies.append(timer.elapsed() / 1000.0);
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("%s to arrival: median %.2f s, min %.2f s, max %.2f s (%s intervals, push notices)\n", what,
                    latencies.at(latencies.size() / 2), latencies.first(), latencies.last(),
                    productIntervals ? "the product's" : "the tests' short");
    };
    changeToArrival("one-file change", [](int round) { return QStringLiteral("latency-%1.txt").arg(round); });
    changeToArrival("the same file changed again", [](int) { return QStringLiteral("latency.txt"); });
    a.kill();
    b.kill();

    // The anchor pair runs only once the engines have ended, so that
    // neither takes anything from the other while it is measured; it is
    // given the same trees, small files first.
    if (!PeerPair::installed()) {
        std::printf("syncthing is not installed (scripts/bootstrap installs it): no syncthing figures\n");
    } else if (PeerPair pair; !pair.start(&error)) {
        std::printf("syncthing pair does not start: %s\n", qPrintable(error));
    } else {
        std::printf("syncthing pair: started, the same trees go through it\n");
        double peerProcessor[2] = {processorSeconds(pair.processId(0)), processorSeconds(pair.processId(1))};
        reportPeer("small files", peerSeconds(pair, a.path(QStringLiteral("small")), QStringLiteral("small"), smallTree), smallSeconds,
                   pair, peerProcessor, smallTree);
        reportPeer("large files", peerSeconds(pair, a.path(QStringLiteral("large")), QStringLiteral("large"), largeTree), largeSeconds,
                   pair, peerProcessor, largeTree);
    }
    keepTheTraces();
    return 0;
}
