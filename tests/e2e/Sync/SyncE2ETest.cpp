// Two computers of one account keep their sync folders the same through the
// real sync engine and the stand-in storage account.
#include "CommonSources/MessageSending/MessageSendingDelegate.h"
#include "KavoraSync/KVSyncUtil/AppDelegate.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/e2e/Support/LinuxUsers.h"
#include "CommonSources/LogPage/LogManager.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/Support/CommandLineWatch.h"
#include "tests/Support/TestFiles.h"
#include "Platform/PropertyList.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/e2e/Sync/SyncMonitorPeer.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"
#include "KavoraSync/Engine/SyncFilesInWriting.h"
#include "KavoraSync/Engine/SyncRunPacing.h"
#include "tests/Kavora/Support/TunnelProxy.h"
#include "CommonSources/Utility/UserProxyCredentials.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "KavoraSync/Shell/ScriptController.h"
#include "tests/Support/HeardScriptReplies.h"
#include "KavoraSync/Transfer/RelayBackupManager.h"

#include <QColor>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QDir>
#include <QDirIterator>
#include <QMutex>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QThread>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <iostream>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int indexRowsFor(const SyncAccount &account, const QString &path, const QString &op);

const int kSyncMs = syncWaitMs();
// The sync details the application keeps for alice (the engine's account).
const char kSyncDetails[] = "LastSyncUserLoginDetails.plist";

// A local port the kernel gave and nobody listens on (any more).
int closedPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(socket);
    return bound ? ntohs(address.sin_port) : 0;
}

QString describe(const QMap<QString, QByteArray> &tree)
{
    QString text;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        text += it.key() + QStringLiteral(" (%1 bytes)\n").arg(it.value().size());
    return text;
}

// How many files the engine's upload runs took, in its trace after the last
// line that holds the mark.
int filesSentUp(const QByteArray &trace, const QByteArray &mark)
{
    const qsizetype from = trace.lastIndexOf(mark);
    if (from < 0)
        return -1;
    static const QRegularExpression run(QStringLiteral("Sync up of (\\d+) file\\(s\\) started"));
    int files = 0;
    for (const QRegularExpressionMatch &match : run.globalMatch(QString::fromUtf8(trace.mid(from))))
        files += match.captured(1).toInt();
    return files;
}

QString describe(const QMap<QString, QString> &rows)
{
    QString text;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        text += it.key() + QStringLiteral(" status %1\n").arg(it.value());
    return text;
}

// The files-left counts of a monitor's transfer lines (prefix "500 T1002||")
// since the last "all up to date", and whether that came after them.
struct Countdown
{
    QList<int> counts;
    bool withRate = false;
    bool reachedZero = false;
};

Countdown counted(const QStringList &received, const QString &prefix)
{
    Countdown seen;
    for (const QString &message : received) {
        if (message.startsWith(prefix)) {
            const QStringList fields = message.mid(4).split(QStringLiteral("||"));
            seen.counts.append(fields.value(1).toInt());
            seen.withRate = seen.withRate || fields.value(2).endsWith(QLatin1String("B/s"));
            seen.reachedZero = false;
        } else if (message == QLatin1String("500 T1001") && !seen.counts.isEmpty()) {
            seen.reachedZero = true;
        }
    }
    return seen;
}

class SyncE2E : public ::testing::Test
{
protected:
    SyncE2E()
        : a(QStringLiteral("A"), account.config(), withService(account)),
          b(QStringLiteral("B"), account.config(), account.appSettings())
    {
    }

    static QVariantMap withService(SyncAccount &account)
    {
        QString error;
        if (!account.startService(&error))
            ADD_FAILURE() << "the web service does not start: " << error.toStdString();
        return account.appSettings();
    }

    // The computer's requests to a path of the account web service, each
    // checked to come with the main account's login and the computer's id.
    int deviceRequests(const SyncComputer &computer, const QString &path) const
    {
        int found = 0;
        for (const QJsonObject &request : account.serviceRequests(path)) {
            const QJsonObject form = request.value(QStringLiteral("form")).toObject();
            if (form.value(QStringLiteral("device_id")).toString() != computer.machineId())
                continue;
            EXPECT_EQ(form.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
            EXPECT_EQ(form.value(QStringLiteral("password")).toString(), QStringLiteral("<matches>"));
            EXPECT_EQ(form.value(QStringLiteral("app_type")).toString(), QStringLiteral("S"));
            ++found;
        }
        return found;
    }

    static constexpr const char *kPausedTick = "Sync is paused: nothing is transferred";

    // A starts, a first file goes up and the monitor pauses sync; true once
    // the engine says it is paused.
    bool pausedAfterAFirstUpload(MonitorPeer &monitor)
    {
        a.start();
        a.write(QStringLiteral("before.txt"), "synced");
        const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
        if (!waitFor([&] { return readAll(storage + "before.txt") == "synced"; }, kSyncMs))
            return false;
        monitor.send(502);
        return waitFor([&] { return a.trace().contains(kPausedTick); }, kSyncMs);
    }

    bool same(int timeoutMs = kSyncMs)
    {
        return waitFor([this] { return a.tree() == b.tree() && !a.tree().isEmpty(); }, timeoutMs);
    }

    // Every file of the folder has a row in the computer's database, and
    // every row names a file that is there.
    static void expectDatabaseAgrees(const SyncComputer &computer)
    {
        const bool agrees = waitFor([&computer] {
            const QMap<QString, QString> rows = computer.databaseRows();
            const QMap<QString, QByteArray> tree = computer.tree();
            for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
                if (!it.key().endsWith(QLatin1Char('/')) && !rows.contains(QLatin1Char('/') + it.key()))
                    return false;
            }
            // ... and once all is synced, no row waits for an upload.
            for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
                if (!QFileInfo::exists(computer.folder() + it.key()) || it.value() != QLatin1String("1"))
                    return false;
            }
            return true;
        }, kSyncMs);
        EXPECT_TRUE(agrees) << computer.folder().toStdString() << ":\n" << describe(computer.tree()).toStdString() << describe(computer.databaseRows()).toStdString();
    }

    // Both engines run, and the files written on A (path -> content) are on
    // both computers and recorded as synced by the given one.
    void startWithFilesOfA(const QMap<QString, QByteArray> &files, const SyncComputer &recorder)
    {
        a.start();
        b.start();
        QStringList rows;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            a.write(it.key(), it.value());
            rows.append(QLatin1Char('/') + it.key());
        }
        ASSERT_TRUE(same());
        ASSERT_TRUE(recordedAsSynced(recorder, rows));
    }

    // Waits until the computer's database records every one of the files as synced.
    static bool recordedAsSynced(const SyncComputer &computer, const QStringList &paths)
    {
        return waitFor([&] {
            const QMap<QString, QString> rows = computer.databaseRows();
            return std::all_of(paths.cbegin(), paths.cend(),
                               [&rows](const QString &path) { return rows.value(path) == QLatin1String("1"); });
        }, kSyncMs);
    }

    // A writes the file; B's download of it holds once the file is in place,
    // before B's engine has read that it came.
    void downloadHeldOnB(const QString &relativePath, const QByteArray &content)
    {
        a.start();
        b.start();
        account.setFaultPlan(R"([{"op": "restore", "file": 1, "hold": true}])");
        a.write(relativePath, content);
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState(QStringLiteral("held"))); }, kSyncMs))
            << b.trace().right(3000).toStdString();
        ASSERT_EQ(readAll(b.path(relativePath)).toStdString(), content.toStdString());
    }

    // A (started) sends notes.txt and changes it at once, so that a pass
    // holds the second upload back for its wait. Gives the server's copy.
    QString changeAgainRightAfterItsUpload()
    {
        const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/notes.txt"));
        a.write(QStringLiteral("notes.txt"), "first");
        EXPECT_TRUE(waitFor([&] { return readAll(stored) == "first"; }, kSyncMs)) << a.trace().right(3000).toStdString();
        a.write(QStringLiteral("notes.txt"), "second");
        EXPECT_TRUE(waitFor([&] { return a.trace().contains("of the last upload changed again"); }, kSyncMs))
            << a.trace().right(3000).toStdString();
        return stored;
    }

    // A's "Film/cut.bin" has reached B, and B's download queue (in *queue)
    // still names it: an entry an earlier run left.
    void cutWaitingInBsDownloadQueue(QString *queue)
    {
        a.start();
        b.start();
        a.write(QStringLiteral("Film/cut.bin"), "the whole cut");
        ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Film/cut.bin")) == "the whole cut"; }, kSyncMs))
            << b.trace().right(3000).toStdString();
        *queue = b.supportFile(QStringLiteral("syncer/Queues/Restore"));
        ASSERT_TRUE(QDir().mkpath(*queue));
        ASSERT_TRUE(PropertyList::writeFile(*queue + QStringLiteral("/1767225600000.plist"),
                                            QVariantMap{{QStringLiteral("/Film/cut.bin"), QStringLiteral("NA")}}));
    }

    // Lets the stand-in's held run go on.
    void releaseHeldRun()
    {
        QFile release(standInState(QStringLiteral("release")));
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    }

    // B renamed Docs/draft.txt to Docs/final.txt with its edit "third draft"
    // while uploads are refused: once B's listing has handled the echo of
    // the rename, B still holds its edit, which reaches A when uploads work
    // again.
    void expectTheEditOutlivesTheEchoOfItsRename()
    {
        qint64 renameRow = 0;
        ASSERT_TRUE(waitFor([&] { return (renameRow = account.lastIndexRow(QStringLiteral("/Docs/final.txt"), QStringLiteral("rename"))) > 0; }, kSyncMs))
            << b.trace().right(3000).toStdString();
        // B's listing index passes the rename once B has handled its echo.
        ASSERT_TRUE(waitFor([&] { return readAll(b.supportFile(QStringLiteral("syncer/indexFile.txt"))).trimmed().toLongLong() >= renameRow; }, kSyncMs))
            << b.trace().right(3000).toStdString();
        EXPECT_EQ(readAll(b.path(QStringLiteral("Docs/final.txt"))).toStdString(), "third draft");
        account.setFaultPlan("[]");

        EXPECT_TRUE(waitFor([this] { return a.tree().value(QStringLiteral("Docs/final.txt")) == "third draft"; }, kSyncMs))
            << describe(a.tree()).toStdString() << b.trace().right(3000).toStdString();
        EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    }

    // Writes new content into a file and sets its modification time back
    // into the second it had: the server, which keeps the second alone,
    // cannot tell the two apart by size and time when the sizes agree.
    static void rewriteInItsSecond(const SyncComputer &computer, const QString &relative, const QByteArray &content)
    {
        const QByteArray local = QFile::encodeName(computer.path(relative));
        struct stat before;
        ASSERT_EQ(::stat(local.constData(), &before), 0);
        computer.write(relative, content);
        const struct timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec, 500000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, local.constData(), times, 0), 0);
    }

    // While A lists nothing (held by hold, let go by release), B edits A's file
    // keeping its size and the second of its time, which is all the server
    // keeps of a time, and renames it. A's next listing names the rename with
    // the edited content: the file A renames still holds the old content, which
    // size and time cannot tell from the listed one, and the edit must come
    // down all the same.
    void expectAnEditListedWithItsRenameComesDown(const std::function<void()> &hold, const std::function<void()> &release)
    {
        ASSERT_NO_FATAL_FAILURE(startWithFilesOfA({{QStringLiteral("Docs/draft.txt"), "first draft"}}, b));
        ASSERT_NO_FATAL_FAILURE(hold());
        ASSERT_NO_FATAL_FAILURE(rewriteInItsSecond(b, QStringLiteral("Docs/draft.txt"), "third draft"));
        ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("Docs/draft.txt")), b.path(QStringLiteral("Docs/final.txt"))));
        ASSERT_TRUE(waitFor([this] { return account.lastIndexRow(QStringLiteral("/Docs/final.txt"), QStringLiteral("upload")) > 0; }, kSyncMs))
            << b.trace().right(3000).toStdString();

        release();
        EXPECT_TRUE(waitFor([this] { return a.tree().value(QStringLiteral("Docs/final.txt")) == "third draft"; }, kSyncMs))
            << describe(a.tree()).toStdString() << a.trace().right(3000).toStdString();
        EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    }

    // A renames its synced file, and B, once the rename has reached it,
    // edits it keeping its size and the second of its time while A lists
    // nothing (held by hold, let go by release). The rename gave the
    // server's copy a new id that A never synced: A's unchanged file looks
    // like B's edit by size and time, and the edit must come down all the same.
    void expectAnEditAfterARenameHereComesDown(const std::function<void()> &hold, const std::function<void()> &release)
    {
        ASSERT_NO_FATAL_FAILURE(startWithFilesOfA({{QStringLiteral("Docs/draft.txt"), "first draft"}}, b));
        ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Docs/draft.txt")), a.path(QStringLiteral("Docs/final.txt"))));
        ASSERT_TRUE(waitFor([this] { return b.tree().value(QStringLiteral("Docs/final.txt")) == "first draft"
                                            && !b.tree().contains(QStringLiteral("Docs/draft.txt")); }, kSyncMs))
            << "B:\n" << describe(b.tree()).toStdString() << a.trace().right(3000).toStdString();
        ASSERT_TRUE(recordedAsSynced(a, {QStringLiteral("/Docs/final.txt")}));
        ASSERT_TRUE(recordedAsSynced(b, {QStringLiteral("/Docs/final.txt")}));
        ASSERT_NO_FATAL_FAILURE(hold());
        const qint64 renameRow = account.lastIndexRow(QStringLiteral("/Docs/final.txt"), QStringLiteral("rename"));
        ASSERT_NO_FATAL_FAILURE(rewriteInItsSecond(b, QStringLiteral("Docs/final.txt"), "third draft"));
        ASSERT_TRUE(waitFor([&] { return account.lastIndexRow(QStringLiteral("/Docs/final.txt"), QStringLiteral("upload")) > renameRow; }, kSyncMs))
            << b.trace().right(3000).toStdString();

        release();
        EXPECT_TRUE(waitFor([this] { return a.tree().value(QStringLiteral("Docs/final.txt")) == "third draft"; }, kSyncMs))
            << describe(a.tree()).toStdString() << a.trace().right(3000).toStdString();
        EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    }

    // Pauses the computer's sync from its monitor and waits until a pass
    // has found it paused.
    static void pauseThrough(MonitorPeer &monitor, const SyncComputer &computer)
    {
        monitor.send(502);
        ASSERT_TRUE(waitFor([&computer] { return computer.trace().contains("Sync is paused: nothing is transferred"); }, kSyncMs));
    }

    QString standInState(const QString &name) const { return account.storage() + QStringLiteral("/.standin-state/") + name; }

    // Alice's home on A, where her out-of-box folders lie.
    QString homeOfA() const { return a.root() + QStringLiteral("/home/alice/"); }
    // Writes a file of alice's home on A, outside the sync folder.
    void plantInHome(const QString &relative, const QByteArray &content = "x") const
    {
        QDir().mkpath(QFileInfo(homeOfA() + relative).path());
        QFile file(homeOfA() + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Names these folders of alice's home as A's out-of-box folders, as the
    // application writes them into the sync root list.
    // The user's sync exclusions of the sync account, beside the preferences
    // of alice, whom A's engine serves; rewritten with a new modification time.
    void writeExclusions(const QVariantMap &lists) const
    {
        const QString file = a.root() + QStringLiteral("/home/alice/.config/kavora/com.quellarion.KavoraSyncforMac.plist");
        QDir().mkpath(QFileInfo(file).path());
        QFile::remove(file);
        QThread::msleep(20); // a new modification time
        ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("syncer"), lists}}));
    }

    void listOutOfBox(const QStringList &folders) const
    {
        const QString rootList = a.supportFile(QStringLiteral("SyncFolderPath.plist"));
        QVariantMap entries = PropertyList::readFile(rootList).toMap();
        QVariantList list;
        for (const QString &folder : folders)
            list.append(homeOfA() + folder);
        entries.insert(QStringLiteral("syncer_OBFolderList"), list);
        // A new modification time even within the file system's tick.
        QFile::remove(rootList);
        QThread::msleep(20);
        PropertyList::writeFile(rootList, entries);
    }

    SyncAccount account;
    SyncComputer a;
    SyncComputer b;
};

// Edits on A reach B through the push service, although B lists the server
// only at its start and its cycle sleeps 20 s: only the notice of A's upload
// can bring them. How long they took is printed (the single file goes at
// full speed); a loaded machine stretches it, so it is read, not asserted. The monitors of both see the files left
// count down, with a rate, to all up to date: the storage paces the batches
// of a hundred files and more to take about kPacedMs in all on B and twice
// that on A (A's bandwidth value is half the full speed), so that their
// runs span several of the engine's progress ticks whatever the machine's
// speed, and the count is seen to go down in every run of the test.
// SYNC_PUSH_FILES adds a batch.
TEST_F(SyncE2E, AnEditArrivesThroughAPushNoticeAndTheCountsReachZero)
{
    constexpr qint64 kPacedMs = 1500;
    const QString push = account.pushServer();
    ASSERT_FALSE(push.isEmpty());
    for (SyncComputer *computer : {&a, &b})
        computer->usePushServer(push);
    a.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 3600000}, {QStringLiteral("BandwidthThrottleKey"), 50}});
    b.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 3600000}, {QStringLiteral("SyncCycleIntervalMs"), 20000}});
    MonitorPeer monitorA(a);
    MonitorPeer monitorB(b);
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([this] { return account.pushSubscriptions() >= 2; }, kSyncMs)) << "both engines subscribe";
    // B's one periodic listing, at its start, is under way before the edits.
    ASSERT_TRUE(waitFor([this] { return b.interactiveTrace().contains("startListingWithIndexNumber"); }, kSyncMs));
    QList<int> batches = {1, 100, 1000};
    if (qEnvironmentVariableIntValue("SYNC_PUSH_FILES") > 0)
        batches.append(qEnvironmentVariableIntValue("SYNC_PUSH_FILES"));
    for (const int files : std::as_const(batches)) {
        const QMap<QString, int> heardBefore = {{QStringLiteral("T1002"), int(monitorA.received().size())},
                                                {QStringLiteral("T1005"), int(monitorB.received().size())}};
        const auto content = [files](int n) { return QByteArray::number(n) + " of " + QByteArray::number(files); };
        qint64 bytes = 0;
        for (int n = 0; n < files; ++n)
            bytes += content(n).size();
        account.setMaxRate(files < 100 ? 0 : std::max<qint64>(1, bytes * 1000 / kPacedMs));
        QElapsedTimer sinceEdit;
        sinceEdit.start();
        for (int n = 0; n < files; ++n)
            a.write(QStringLiteral("batch%1/file%2.txt").arg(files).arg(n), content(n));
        const QString last = QStringLiteral("batch%1/file%2.txt").arg(files).arg(files - 1);
        const bool arrived = waitFor([&] {
            const QMap<QString, QByteArray> tree = b.tree();
            return std::count_if(tree.keyBegin(), tree.keyEnd(), [files](const QString &path) {
                       return path.startsWith(QStringLiteral("batch%1/").arg(files)) && !path.endsWith(QLatin1Char('/'));
                   }) == files
                && tree.value(last) == content(files - 1);
        }, kSyncMs);
        const qint64 took = sinceEdit.elapsed();
        std::fprintf(stderr, "%d changed file(s) arrived on B %lld ms after the edit\n", files, took);
        ASSERT_TRUE(arrived) << files << " file(s):\n" << describe(b.tree()).toStdString() << b.trace().right(3000).toStdString();
        // The monitors saw the files left go down, with a rate, and then
        // nothing left: all files up to date. Each batch's messages are
        // waited for, even where they are not examined, so that late ones
        // are not taken for the next batch's.
        for (const auto &[monitor, code] : {std::pair{&monitorA, "T1002"}, std::pair{&monitorB, "T1005"}}) {
            const QString prefix = QStringLiteral("500 %1||").arg(QLatin1String(code));
            EXPECT_TRUE(waitFor([&] { return counted(monitor->received().mid(heardBefore.value(QLatin1String(code))), prefix).reachedZero; }, kSyncMs))
                << code << ": " << monitor->received().join(QLatin1Char('|')).right(3000).toStdString();
            if (files < 100)
                continue;
            const Countdown seen = counted(monitor->received().mid(heardBefore.value(QLatin1String(code))), prefix);
            // Paced, the batch spans several progress ticks: the count is
            // seen to go down. A loaded machine may send the batch in more
            // than one run, each counting down afresh: down, not
            // necessarily in one run.
            EXPECT_NE(std::adjacent_find(seen.counts.cbegin(), seen.counts.cend(), std::greater<>()), seen.counts.cend())
                << code << " " << monitor->received().mid(heardBefore.value(code)).join(QLatin1Char('|')).right(2000).toStdString();
            EXPECT_LE(seen.counts.value(0), files) << code;
            EXPECT_TRUE(seen.withRate) << code;
        }
    }
    EXPECT_TRUE(b.trace().contains("Listing for a push notice"));
    // A heard its own notices too, and the keep-alive timer is armed on both.
    EXPECT_TRUE(a.trace().contains("parseNotificationMessageData"));
}

// A local change is sent as soon as the engine's database holds it: with
// A's tick and database pass ten minutes apart and no plain listing on
// either side, a new file, an edit, a rename and a deletion each reach B
// (told by a push notice) long before either interval.
TEST_F(SyncE2E, LocalChangesGoUpWithoutWaitingForTheTick)
{
    const QString push = account.pushServer();
    ASSERT_FALSE(push.isEmpty());
    for (SyncComputer *computer : {&a, &b})
        computer->usePushServer(push);
    const QVariantMap slow = {{QStringLiteral("SyncCycleIntervalMs"), 600000},
                              {QStringLiteral("SyncDatabaseIntervalMs"), 600000},
                              {QStringLiteral("SyncListingIntervalMs"), 3600000}};
    a.setPreferences(slow);
    b.setPreferences(slow);
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([this] { return account.pushSubscriptions() >= 2; }, kSyncMs)) << "both engines subscribe";
    // Both first passes (each lists the server at its start) are under way.
    ASSERT_TRUE(waitFor([this] {
        return a.interactiveTrace().contains("startListingWithIndexNumber")
            && b.interactiveTrace().contains("startListingWithIndexNumber");
    }, kSyncMs));
    // B's files (B takes away a folder a deletion emptied of what it fetched).
    const auto filesOfB = [this] {
        QMap<QString, QByteArray> files = b.tree();
        files.removeIf([](const auto &entry) { return entry.key().endsWith(QLatin1Char('/')); });
        return files;
    };
    const struct
    {
        const char *what;
        std::function<void()> change;
        QMap<QString, QByteArray> expected;
    } steps[] = {
        {"a new file", [this] { a.write(QStringLiteral("Notes/plan.txt"), "first"); },
         {{QStringLiteral("Notes/plan.txt"), "first"}}},
        {"an edit", [this] { a.write(QStringLiteral("Notes/plan.txt"), "second, longer"); },
         {{QStringLiteral("Notes/plan.txt"), "second, longer"}}},
        {"a rename",
         [this] { ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Notes/plan.txt")), a.path(QStringLiteral("Notes/done.txt")))); },
         {{QStringLiteral("Notes/done.txt"), "second, longer"}}},
        {"a deletion", [this] { ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("Notes/done.txt")))); }, {}},
    };
    for (const auto &step : steps) {
        step.change();
        EXPECT_TRUE(waitFor([&] { return filesOfB() == step.expected; }, kSyncMs))
            << step.what << ":\n" << describe(b.tree()).toStdString() << "A's trace:\n" << a.trace().right(12000).toStdString()
            << "B's trace:\n" << b.trace().right(6000).toStdString();
    }
}

// A file its maker is still writing does not go up in parts: held while
// it grows, it goes up once, whole, when its maker closes it, and the other
// computer never holds a part of it.
TEST_F(SyncE2E, AFileStillBeingWrittenGoesUpOnceWholeWhenItsMakerClosesIt)
{
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([this] {
        return a.trace().contains("listingDataProcessedComplete") && b.trace().contains("listingDataProcessedComplete");
    }, kSyncMs));
    const QString rel = QStringLiteral("Growing/recording.bin");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/") + rel);
    ASSERT_TRUE(QDir().mkpath(a.path(QStringLiteral("Growing"))));
    QFile file(a.path(rel));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray whole;
    // Each part (as large as the files whose writers are looked for) is
    // seen by a pass of A's engine, which holds the file back.
    for (const char part : {'a', 'b', 'c'}) {
        const QByteArray bytes(SyncFilesInWriting::kCheckedFromBytes, part);
        ASSERT_EQ(file.write(bytes), bytes.size());
        ASSERT_TRUE(file.flush());
        whole += bytes;
        const QByteArray held = QStringLiteral("/%1 is still being written (%2 bytes so far)").arg(rel).arg(whole.size()).toUtf8();
        ASSERT_TRUE(waitFor([&] { return a.trace().contains(held); }, kSyncMs)) << held.toStdString() << "\n"
                                                                                 << a.trace().right(4000).toStdString();
        EXPECT_FALSE(QFileInfo::exists(stored)) << "a part went up at " << whole.size() << " bytes";
        EXPECT_FALSE(QFileInfo::exists(b.path(rel))) << "a part came down at " << whole.size() << " bytes";
    }
    file.close();
    EXPECT_TRUE(waitFor([&] { return readAll(b.path(rel)) == whole; }, kSyncMs)) << a.trace().right(4000).toStdString();
    EXPECT_EQ(readAll(stored), whole);
    EXPECT_EQ(a.trace().count(QStringLiteral("/%1 is version").arg(rel).toUtf8()), 1) << a.trace().right(4000).toStdString();
}

// A file sent and changed again at once is held back for the repeated
// upload's wait. The database has answered with it already, so nothing but
// the wait's end brings the pass that sends it: with A's tick ten minutes
// away, the second content still reaches the server well before it.
TEST_F(SyncE2E, AFileHeldBackForItsRepeatedUploadGoesUpWhenTheWaitEndsNotAtTheTick)
{
    a.setPreferences({{QStringLiteral("SyncCycleIntervalMs"), 600000},
                      {QStringLiteral("SyncDatabaseIntervalMs"), 600000},
                      {QStringLiteral("SyncListingIntervalMs"), 3600000},
                      {QStringLiteral("SyncRepeatedUploadWaitMs"), 5000}});
    a.start();
    const QString stored = changeAgainRightAfterItsUpload();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(waitFor([&] { return readAll(stored) == "second"; }, kSyncMs)) << a.trace().right(3000).toStdString();
}

// A renames a synced file and deletes it before it lists the server again,
// so before it has seen the new id its own rename gave the server's copy.
// That copy is the one A renamed, not another computer's: the deletion
// goes, and the file neither stays on the server nor comes back to A.
TEST_F(SyncE2E, AFileDeletedBeforeItsComputerListedTheEchoOfItsRenameIsDeletedEverywhere)
{
    // A lists the server only at its start: from then on, only its own look
    // before a deletion reads what the rename left there.
    a.setPreferences({{QStringLiteral("SyncCycleIntervalMs"), 600000}, {QStringLiteral("SyncListingIntervalMs"), 3600000}});
    ASSERT_NO_FATAL_FAILURE(startWithFilesOfA({{QStringLiteral("Notes/plan.txt"), "first"}}, a));
    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Notes/plan.txt")), a.path(QStringLiteral("Notes/done.txt"))));
    ASSERT_TRUE(waitFor([this] { return account.lastIndexRow(QStringLiteral("/Notes/done.txt"), QStringLiteral("rename")) > 0; }, kSyncMs))
        << a.trace().right(3000).toStdString();
    // A's database has moved the file's row, which still names the id of the
    // copy before the rename.
    ASSERT_TRUE(waitFor([this] {
        const QMap<QString, QString> rows = a.databaseRows();
        return rows.contains(QStringLiteral("/Notes/done.txt")) && !rows.contains(QStringLiteral("/Notes/plan.txt"));
    }, kSyncMs)) << describe(a.databaseRows()).toStdString();
    ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("Notes/done.txt"))));

    EXPECT_TRUE(waitFor([this] { return account.lastIndexRow(QStringLiteral("/Notes/done.txt"), QStringLiteral("delete")) > 0; }, kSyncMs))
        << a.trace().right(3000).toStdString();
    EXPECT_TRUE(waitFor([this] { return !b.tree().contains(QStringLiteral("Notes/done.txt")); }, kSyncMs))
        << describe(b.tree()).toStdString();
    EXPECT_FALSE(a.trace().contains("another computer changed it since")) << a.trace().right(3000).toStdString();
    EXPECT_FALSE(a.tree().contains(QStringLiteral("Notes/done.txt")));
}

// Messages of the account's web site: a keep-alive lists nothing; an unlink
// of this computer is told to the monitor at once and lists the server.
TEST_F(SyncE2E, PushedMessagesFromTheWebAreActedOnAndAKeepAliveListsNothing)
{
    a.usePushServer(account.pushServer());
    a.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 3600000}});
    MonitorPeer monitor(a);
    a.start();
    ASSERT_TRUE(waitFor([this] { return account.pushSubscriptions() >= 1; }, kSyncMs));
    ASSERT_TRUE(account.pushFromTheWeb(R"({"Id":"1","UID":"web_Dummy","Path":"Dummy_PNS","TOPIC":"SYNCER"})"));
    ASSERT_TRUE(waitFor([this] { return a.trace().contains("Dummy PNS message Received"); }, kSyncMs));
    // Another account's message never comes.
    ASSERT_TRUE(account.pushFromTheWeb(R"({"Id":"1001","UID":"web","Path":"x","TOPIC":"someone"})"));
    const QByteArray unlink = R"({"id":"1203","UID":"web","path":")" + a.machineId().toUtf8() + R"(","TOPIC":"syncer"})";
    ASSERT_TRUE(account.pushFromTheWeb(unlink));
    EXPECT_TRUE(monitor.heard(QStringLiteral("507 Device is in Unlinked State"), kSyncMs))
        << monitor.received().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(monitor.heard(QStringLiteral("501 N1022"), kSyncMs));
    ASSERT_TRUE(waitFor([this] { return a.trace().contains("Listing for a push notice"); }, kSyncMs));
    // One listing: the unlink's; neither the keep-alive nor the stranger's.
    EXPECT_EQ(a.trace().count("Listing for a push notice"), 1);
    EXPECT_EQ(a.trace().count("parseNotificationMessageData"), 2);
}

// Files written while an upload set goes up follow it set after set, each
// before the listing that this computer's own notices ask for: listed
// between two sets, the second reached the other computers a listing later.
// The stand-in's rate keeps each set under way long enough for the next
// files to be written meanwhile. What is asserted is the order of the
// engine's own steps: the third set went with no listing after the second
// set ended (the engine lists on the same thread as it uploads). The engine
// rightly lists first when the third file reached its database only after
// the second set ended, or when the database's answer took longer than its
// wait; on a stalled disk either can happen, and the engine's trace tells
// which: the test then skips, saying so.
TEST_F(SyncE2E, SetsWrittenWhileTheLastGoesUpGoBeforeTheOwnNoticesListing)
{
    a.usePushServer(account.pushServer());
    // Half of 64 KiB/s: a set of 96 KiB takes three seconds at least, the
    // second (192 KiB) six, while the third file is written and noticed.
    // The database's answer is waited for far longer than the engine's own
    // wait: on a loaded disk it takes seconds.
    a.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 3600000},
                      {QStringLiteral("BandwidthThrottleKey"), 50},
                      {QStringLiteral("SyncUploadAnswerWaitMs"), 30000}});
    account.setMaxRate(64 * 1024);
    a.start();
    ASSERT_TRUE(waitFor([this] { return account.pushSubscriptions() >= 1 && a.trace().contains("listingDataProcessedComplete"); },
                        kSyncMs));
    const QByteArray paced(96 * 1024, 'p');
    const QByteArray setStarted = "Sync up of 1 file(s) started";
    const qsizetype before = a.trace().count(setStarted);
    const QStringList names{QStringLiteral("first.bin"), QStringLiteral("second.bin"), QStringLiteral("third.bin")};
    const QList<QByteArray> contents{paced, paced + paced, paced};
    for (qsizetype n = 0; n < names.size(); ++n) {
        a.write(names.at(n), contents.at(n));
        ASSERT_TRUE(waitFor([&] { return a.trace().count(setStarted) > before + n; }, kSyncMs))
            << names.at(n).toStdString() << "\n" << a.trace().right(3000).toStdString();
    }
    const QString home = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(home + names.last()) == contents.last(); }, kSyncMs))
        << a.trace().right(3000).toStdString();
    const QByteArray trace = a.trace();
    const auto nthSet = [&](qsizetype nth) {
        qsizetype at = -1;
        for (qsizetype n = 0; n < nth; ++n)
            at = trace.indexOf(setStarted, at + 1);
        return at;
    };
    const qsizetype second = nthSet(before + 2);
    const qsizetype third = nthSet(before + 3);
    ASSERT_GT(second, 0);
    ASSERT_GT(third, second);
    const QByteArray between = trace.mid(second, third - second);
    if (between.contains("listingDataProcessedComplete")) {
        // The engine's trace says why the sets ended after the second.
        if (between.contains("upload set(s) went before the listing: the database's answer did not come whole in its wait"))
            GTEST_SKIP() << "the database's answer to the second set took longer than the test's 30 s wait";
        if (between.contains("upload set(s) went before the listing: nothing more went up"))
            GTEST_SKIP() << "the third file reached the engine's database only after the second set had ended (a stalled disk)";
    }
    EXPECT_FALSE(between.contains("listingDataProcessedComplete")) << between.right(3000).toStdString();
    for (qsizetype n = 0; n < names.size(); ++n)
        EXPECT_EQ(readAll(home + names.at(n)), contents.at(n)) << names.at(n).toStdString();
}

// A notice whose listing finds nothing (the server had not indexed the
// change yet) is listed again: five times two seconds apart, then every
// thirty seconds, six times at most; never at every pass.
TEST_F(SyncE2E, ANoticeWhoseListingFindsNothingIsListedAgainOnAScheduleThatEnds)
{
    a.usePushServer(account.pushServer());
    a.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 3600000}});
    a.start();
    ASSERT_TRUE(waitFor([this] { return account.pushSubscriptions() >= 1; }, kSyncMs));
    ASSERT_TRUE(waitFor([this] { return a.trace().contains("Push notices subscribed"); }, kSyncMs));
    ASSERT_TRUE(account.pushFromTheWeb(R"({"id":"1001","UID":"web","path":"/nothing.txt","TOPIC":"syncer"})"));
    ASSERT_TRUE(waitFor([this] { return a.trace().contains("retryCount count increeased:5"); }, kSyncMs)) << a.trace().right(3000).toStdString();
    ASSERT_TRUE(waitFor([this] { return a.trace().contains("Retry Listing Called with 30 sec gap"); }, kSyncMs));
    // The next retry waits its thirty seconds: the passes meanwhile list nothing.
    const qsizetype retries = a.trace().count("retryCount count increeased");
    EXPECT_TRUE(holdsFor([&] { return a.trace().count("retryCount count increeased") == retries; }, 5000));
    // The notice's listing and its retries, each read to its end, in the trace.
    const QByteArray trace = a.trace();
    for (const char *line : {"listing called from delayedListingForNotification", "listing called from syncListing",
                             "listingDidStart [object forRefIDUpdate]: 0", "listingDidFinishSuccessfully",
                             "backup:0 restore:0,[object forRefIDUpdate]:0",
                             "startListingWithIndexNumber stovaTaskFinished NO ERRoR slisting did revece called"})
        EXPECT_TRUE(trace.contains(line)) << line;
    EXPECT_GE(trace.count("listing called from syncListing"), 5);
    EXPECT_TRUE(a.interactiveTrace().contains("startListingWithIndexNumber stovaTaskFinished"));
}

// The listing's record id is kept; when the account's catalogue is built
// anew (a new record id), the engine lists the account from the first index
// once more for the reference ids of what it holds in sync, and fetches or
// sends nothing for it.
TEST_F(SyncE2E, ANewRecordIdOfTheAccountListsItsReferenceIdsAgainAndFetchesNothing)
{
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/one.txt"), "one");
    a.write(QStringLiteral("Docs/two.txt"), "two");
    ASSERT_TRUE(same()) << describe(b.tree()).toStdString();
    const QString recordId = b.supportFile(QStringLiteral("syncer/RecID"));
    ASSERT_TRUE(waitFor([&] { return readAll(recordId) == "0"; }, kSyncMs));
    const qsizetype mark = b.trace().size();
    account.configure({QStringLiteral("storage.test")}, R"("recordId": "7")");
    a.write(QStringLiteral("Docs/three.txt"), "three");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/three.txt")) == "three"; }, kSyncMs));
    EXPECT_TRUE(waitFor([&] { return readAll(recordId) == "7"; }, kSyncMs));
    ASSERT_TRUE(waitFor([&] { return b.trace().contains("Reference ids of"); }, kSyncMs)) << b.trace().right(3000).toStdString();
    EXPECT_TRUE(b.trace().contains("The account's record id is now 7"));
    // The reference-id listing's end, and the index the engine's listing moved on.
    EXPECT_TRUE(b.trace().contains("backup:0 restore:0,[object forRefIDUpdate]:1"));
    EXPECT_TRUE(b.trace().contains("writeListingIndexFile called"));
    const QRegularExpression updated(QStringLiteral("Reference ids of (\\d+) file\\(s\\) updated"));
    const QRegularExpressionMatch match = updated.match(QString::fromUtf8(b.trace()));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_GE(match.captured(1).toInt(), 2);
    // The only download is the new file's.
    static const QRegularExpression run(QStringLiteral("Sync down of (\\d+) file"));
    for (const QRegularExpressionMatch &each : run.globalMatch(QString::fromUtf8(b.trace().mid(mark))))
        EXPECT_LE(each.captured(1).toInt(), 1) << b.trace().mid(mark).toStdString();
    EXPECT_TRUE(same()) << describe(b.tree()).toStdString();
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/Docs/one.txt"), QStringLiteral("upload")), 1);
}

// A notice's path is form-encoded: a notice about the out-of-box folders,
// blanks written as "+", tells the monitor nothing of the sync folder; the
// notice after it (a rename in the sync folder) is told.
TEST_F(SyncE2E, ANoticeAboutOutOfBoxFoldersWithFormEncodedBlanksLeavesTheMonitorAlone)
{
    a.usePushServer(account.pushServer());
    a.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 3600000}});
    MonitorPeer monitor(a);
    a.start();
    ASSERT_TRUE(waitFor([this] { return account.pushSubscriptions() >= 1; }, kSyncMs));
    ASSERT_TRUE(account.pushFromTheWeb(R"({"id":"1003","UID":"web","path":"/Out+Of+Box/gone.txt","TOPIC":"syncer"})"));
    ASSERT_TRUE(waitFor([this] { return a.trace().count("parseNotificationMessageData") >= 1; }, kSyncMs));
    ASSERT_TRUE(account.pushFromTheWeb(R"({"id":"1005","UID":"web","path":"/new%20name.txt","TOPIC":"syncer"})"));
    // T1006: renaming in the sync folder; T1007: deleting there.
    EXPECT_TRUE(monitor.heard(QStringLiteral("500 T1006"), kSyncMs)) << monitor.received().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(monitor.received().contains(QStringLiteral("500 T1007"))) << monitor.received().join(QLatin1Char('|')).toStdString();
}

// A push subscriber lists the server on notices and on its own periodic
// timer, which also subscribes anew, instead of the plain listing interval.
// A has no push service, so its edit reaches B only through that timer; a
// keep-alive heard pushes the timer back.
TEST_F(SyncE2E, APushSubscriberListsOnItsPeriodicTimerWhenNoNoticeComes)
{
    b.usePushServer(account.pushServer());
    b.setPreferences({{QStringLiteral("SyncPushListingIntervalMs"), 3000}});
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([this] { return account.pushSubscriptions() >= 1; }, kSyncMs));
    const int subscriptions = account.pushSubscriptions();
    a.write(QStringLiteral("quiet.txt"), "no notice");
    EXPECT_TRUE(waitFor([this] { return b.tree().value(QStringLiteral("quiet.txt")) == "no notice"; }, kSyncMs))
        << b.trace().right(3000).toStdString();
    EXPECT_TRUE(b.trace().contains("periodicListening 10 mins pns timer called"));
    EXPECT_TRUE(waitFor([&] { return account.pushSubscriptions() > subscriptions; }, kSyncMs));
    ASSERT_TRUE(account.pushFromTheWeb(R"({"Id":"1","UID":"web_Dummy","Path":"Dummy_PNS","TOPIC":"SYNCER"})"));
    EXPECT_TRUE(waitFor([this] { return b.trace().contains("Dummy PNS message Received So Resetting"); }, kSyncMs));
}

// The periodic timer subscribes anew. The subscription held so far goes on
// hearing notices until the service holds the new one: a notice sent while
// the service has not answered the new one yet arrives all the same.
TEST_F(SyncE2E, ANoticeSentWhileTheSubscriptionIsRenewedArrives)
{
    b.usePushServer(account.pushServer());
    b.setPreferences({{QStringLiteral("SyncPushListingIntervalMs"), 1000}});
    b.start();
    ASSERT_TRUE(waitFor([this] { return b.trace().contains("Push notices subscribed"); }, kSyncMs));
    const auto pushHeard = [this](const QByteArray &uid) {
        if (!account.pushFromTheWeb(R"({"Id":"1","UID":")" + uid + R"(","Path":"Dummy_PNS","TOPIC":"SYNCER"})"))
            return false;
        return waitFor([&] { return b.trace().contains("\"UID\":\"" + uid + '"'); }, kSyncMs);
    };

    const int subscriptions = account.pushSubscriptions();
    account.holdPushSubscriptions(true);
    ASSERT_TRUE(waitFor([&] { return account.pushSubscriptions() > subscriptions; }, kSyncMs));
    EXPECT_TRUE(pushHeard("web_while_renewed")) << b.trace().right(3000).toStdString();

    account.holdPushSubscriptions(false);
    ASSERT_TRUE(waitFor([this] { return b.trace().count("Push notices subscribed") >= 2; }, kSyncMs));
    EXPECT_TRUE(pushHeard("web_after_renewal")) << b.trace().right(3000).toStdString();
}

// Until the push service holds a subscription, no notice can come: the
// plain listing interval covers, not the long periodic one.
TEST_F(SyncE2E, AnEngineThePushServiceDoesNotHoldListsAtThePlainInterval)
{
    const int port = closedPort();
    ASSERT_GT(port, 0);
    b.usePushServer(QStringLiteral("127.0.0.1:%1").arg(port));
    b.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 2000}, {QStringLiteral("SyncPushListingIntervalMs"), 3600000}});
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([this] { return b.trace().contains("Push notices (subscribe) failed"); }, kSyncMs));
    // The first file may come with B's listing at its start; the second
    // comes after it.
    a.write(QStringLiteral("first.txt"), "at the start");
    ASSERT_TRUE(waitFor([this] { return b.tree().value(QStringLiteral("first.txt")) == "at the start"; }, kSyncMs));
    a.write(QStringLiteral("unheard.txt"), "listed all the same");
    EXPECT_TRUE(waitFor([this] { return b.tree().value(QStringLiteral("unheard.txt")) == "listed all the same"; }, kSyncMs))
        << b.trace().right(3000).toStdString();
}

// On an installation prepared for internal support use the engine asks
// the user's monitor before it syncs the account, and nothing of the
// account moves until the answer is "Yes".
TEST_F(SyncE2E, OnASupportInstallationTheAccountSyncsOnlyAfterTheMonitorsYes)
{
    ASSERT_TRUE(QDir().mkpath(a.root() + QStringLiteral("/var/lib/kavora")));
    QFile marker(a.root() + QStringLiteral("/var/lib/kavora/MagicFile"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    MonitorPeer monitorA(a);
    // The file-manager extension's link, on which an answer counts for nothing.
    MonitorPeer finderA(a, QStringLiteral("SyncFD"), QStringLiteral("SyncDF"));
    a.write(QStringLiteral("before.txt"), "written while the question waits");
    a.start();
    b.start();
    const auto asked = [&] {
        const QStringList heard = monitorA.received();
        return int(std::count_if(heard.cbegin(), heard.cend(), [](const QString &m) { return m.startsWith(QStringLiteral("518 ")); }));
    };
    ASSERT_TRUE(waitFor([&] { return asked() > 0; }, kSyncMs)) << monitorA.received().join(QLatin1Char('\n')).toStdString();
    // A monitor that starts again pings the engine, which asks again.
    monitorA.send(510);
    ASSERT_TRUE(waitFor([&] { return asked() > 1; }, kSyncMs));
    EXPECT_TRUE(monitorA.received().contains(QStringLiteral("518 syncer")));
    // Neither the extension's word nor a Yes given for another account
    // starts this one.
    finderA.send(519, QStringList{QStringLiteral("syncer"), QStringLiteral("Yes")});
    monitorA.send(519, QStringList{QStringLiteral("someone else"), QStringLiteral("Yes")});
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("an answer for someone else is not one for syncer"); }, kSyncMs))
        << a.trace().right(4000).toStdString();
    QThread::msleep(3000);
    EXPECT_TRUE(a.trace().contains("the extension's is ignored"));
    EXPECT_FALSE(b.tree().contains(QStringLiteral("before.txt"))) << "nothing is synced before the answer";
    EXPECT_FALSE(a.trace().contains("Sync up of")) << a.trace().right(4000).toStdString();
    monitorA.send(519, QStringList{QStringLiteral("syncer"), QStringLiteral("Yes")});
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("before.txt")) == "written while the question waits"; }, kSyncMs))
        << a.trace().right(6000).toStdString();
}

TEST_F(SyncE2E, ChangesOnOneComputerArriveOnTheOther)
{
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/report one.txt"), "first draft");
    a.write(QStringLiteral("Ünïcødé/été.txt"), "accents");
    a.write(QStringLiteral("deep/er/and/deeper/leaf.bin"), QByteArray(70000, 'x'));
    a.write(QStringLiteral("top.txt"), "top");
    QDir().mkpath(a.path(QStringLiteral("Empty folder")));
    ASSERT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString()
                        << "A's trace:\n" << a.trace().right(6000).toStdString() << "B's trace:\n"
                        << b.trace().right(6000).toStdString();

    // Changed, renamed, moved and deleted on B this time.
    b.write(QStringLiteral("Docs/report one.txt"), "second draft, longer");
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("top.txt")), b.path(QStringLiteral("top renamed.txt"))));
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("Ünïcødé/été.txt")), b.path(QStringLiteral("Docs/été.txt"))));
    ASSERT_TRUE(QDir(b.path(QStringLiteral("deep"))).removeRecursively());
    // A new file renamed before anything of it was synced, and a synced one
    // edited and renamed at once.
    b.write(QStringLiteral("fresh.txt"), "new and renamed at once");
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("fresh.txt")), b.path(QStringLiteral("fresh renamed.txt"))));
    b.write(QStringLiteral("Docs/report one.txt"), "third draft");
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("Docs/report one.txt")), b.path(QStringLiteral("Docs/report two.txt"))));
    ASSERT_TRUE(waitFor([this] {
        const QMap<QString, QByteArray> tree = a.tree();
        return tree.value(QStringLiteral("Docs/report two.txt")) == "third draft"
            && tree.value(QStringLiteral("fresh renamed.txt")) == "new and renamed at once"
            && tree.contains(QStringLiteral("top renamed.txt")) && !tree.contains(QStringLiteral("top.txt"))
            && tree.contains(QStringLiteral("Docs/été.txt")) && !tree.contains(QStringLiteral("deep/er/and/deeper/leaf.bin"));
    }, kSyncMs)) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString()
                 << "A's trace:\n" << a.trace().right(6000).toStdString() << "B's trace:\n" << b.trace().right(12000).toStdString();
    ASSERT_TRUE(waitFor([this] { return a.tree().value(QStringLiteral("Docs/été.txt")) == "accents"; }, kSyncMs));
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    expectDatabaseAgrees(a);
    expectDatabaseAgrees(b);
}

// A finished run's session log goes up into the account's log folder of
// the computer; the listing of both computers passes that folder over, so
// no sync folder ever gets it.
TEST_F(SyncE2E, ASessionLogGoesUpIntoTheAccountAndNoComputerSyncsItDown)
{
    a.start();
    b.start();
    a.write(QStringLiteral("logged.txt"), "logged");
    ASSERT_TRUE(waitFor([this] { return b.tree().value(QStringLiteral("logged.txt")) == "logged"; }, kSyncMs))
        << "A's trace:\n" << a.trace().right(6000).toStdString();
    const QString logs = QDir(account.storage()).filePath(QStringLiteral("syncer/home/backup_restore_logs_do_not_delete"));
    const auto loggedInAccount = [&] {
        QDirIterator walk(logs, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            if (readAll(walk.next()).contains("Sync up File: /logged.txt"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor(loggedInAccount, kSyncMs)) << "A's trace:\n" << a.trace().right(6000).toStdString();

    // Later changes list past the log's upload on both computers.
    b.write(QStringLiteral("after the log.txt"), "later");
    ASSERT_TRUE(waitFor([this] { return a.tree().value(QStringLiteral("after the log.txt")) == "later"; }, kSyncMs));
    ASSERT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    for (const SyncComputer *computer : {&a, &b}) {
        for (const QString &path : computer->tree().keys())
            EXPECT_FALSE(path.startsWith(QStringLiteral("backup_restore_logs_do_not_delete"))) << path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(b.path(QStringLiteral("backup_restore_logs_do_not_delete"))));
    EXPECT_FALSE(QFileInfo::exists(a.path(QStringLiteral("backup_restore_logs_do_not_delete"))));
}

// The server refuses one file: A's engine says why, takes it out of the
// upload queue and sends it no more while it stays as it is, although its
// passes go on (the storage tool's upload runs are counted). A later edit
// gives it a new try, and it reaches B.
TEST_F(SyncE2E, AFileTheServerRefusesLeavesTheQueueWithItsReasonUntilItChanges)
{
    const auto uploadRuns = [this] {
        QFile state(standInState(QStringLiteral("state.json")));
        return state.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(state.readAll()).object().value(QStringLiteral("runs:upload")).toInt()
            : 0;
    };
    account.setFaultPlan(R"([{"op": "upload", "file": 1, "status": "the file type is not allowed", "times": 1000000}])");
    a.start();
    b.start();
    a.write(QStringLiteral("refused.bin"), "the first content");
    ASSERT_TRUE(waitFor([this] {
        return a.trace().contains("/refused.bin left the upload queue: the server refused it (Reason: the file type is not allowed)");
    }, kSyncMs)) << uploadRuns() << " upload runs\n" << a.trace().right(6000).toStdString();
    const int runs = uploadRuns();
    EXPECT_GE(runs, 1);
    // Passes of 300 ms and listings of 600 ms: a file sent at every pass
    // would be sent again several times over.
    EXPECT_FALSE(waitFor([&] { return uploadRuns() > runs; }, 5000))
        << uploadRuns() << " upload runs after " << runs << "\n" << a.trace().right(6000).toStdString();
    EXPECT_FALSE(b.tree().contains(QStringLiteral("refused.bin")));

    account.setFaultPlan("[]");
    a.write(QStringLiteral("refused.bin"), "the content the server takes");
    EXPECT_TRUE(waitFor([this] { return b.tree().value(QStringLiteral("refused.bin")) == "the content the server takes"; },
                        kSyncMs))
        << "A's trace:\n" << a.trace().right(6000).toStdString() << "B:\n" << describe(b.tree()).toStdString();
}

// The server cannot be reached while one file goes up: the engine retries
// that file's list by the rule (six retries, engine one after the full
// wait), then the file leaves the upload queue with its reason instead of
// being sent, and failing, at every pass. Once the wait is over, it goes up
// (the server is reachable again by then).
TEST_F(SyncE2E, AnUploadWhoseServerCannotBeReachedIsRetriedSixTimesThenWaitsWithItsReason)
{
    // Longer than the test looks for runs, shorter than its deadline.
    a.setPreferences({{QStringLiteral("SyncUnreachableUploadWaitMs"), 8000}});
    // The engine's upload runs (each retry of a list is a run of its own);
    // the stand-in's count would take in the session logs' uploads too.
    const QByteArray runStarted = "Sync up of 1 file(s) started";
    a.start();
    b.start();
    a.write(QStringLiteral("first.txt"), "first");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("first.txt")) == "first"; }, kSyncMs));
    const qsizetype runsBefore = a.trace().count(runStarted);
    account.setFaultPlan(R"([{"op": "upload", "error": "refused", "times": 1000000}])");
    a.write(QStringLiteral("unreachable.txt"), "waits");
    ASSERT_TRUE(waitFor([this] { return a.trace().contains("/unreachable.txt left the upload queue: Unable to continue the operation. Reason: Connection Failed"); }, kSyncMs))
        << a.trace().right(6000).toStdString();
    // The first run and its six retries.
    EXPECT_EQ(a.trace().count(runStarted) - runsBefore, 7) << a.trace().right(6000).toStdString();
    EXPECT_EQ(a.trace().count("Retrying block -- 1"), 6) << a.trace().right(6000).toStdString();
    // Each of the seven runs lost its connection: the account's server is
    // asked for once.
    EXPECT_EQ(a.trace().count("the account's server address is asked for again"), 1) << a.trace().right(6000).toStdString();
    const qsizetype runs = a.trace().count(runStarted);
    EXPECT_FALSE(waitFor([&] { return a.trace().count(runStarted) > runs; }, 5000)) << a.trace().right(6000).toStdString();

    account.setFaultPlan("[]");
    EXPECT_TRUE(waitFor([this] { return b.tree().value(QStringLiteral("unreachable.txt")) == "waits"; }, kSyncMs))
        << a.trace().right(6000).toStdString();
}

// B edits a file and renames it at once. Its uploads fail until its listing
// has brought back the echo of its own rename, which still names the old
// content: the edit must stay B's and reach A once uploads work again, not
// be set aside for the content it replaced.
TEST_F(SyncE2E, AnEditMadeWithARenameOutlivesTheEchoOfTheRename)
{
    ASSERT_NO_FATAL_FAILURE(startWithFilesOfA({{QStringLiteral("Docs/draft.txt"), "first draft"}}, b));
    account.setFaultPlan(R"([{"op": "upload", "error": "refused", "times": 1000000}])");
    b.write(QStringLiteral("Docs/draft.txt"), "third draft");
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("Docs/draft.txt")), b.path(QStringLiteral("Docs/final.txt"))));

    ASSERT_NO_FATAL_FAILURE(expectTheEditOutlivesTheEchoOfItsRename());
    EXPECT_FALSE(QFileInfo::exists(b.folder() + QStringLiteral("/.KVSCache/ConflictData/Docs/final.txt")));
    expectDatabaseAgrees(b);
}

// B's download of A's file is held once the file is in place and before the
// engine has read that it came: B edits it there and renames it. The echo
// of B's own rename names A's content; the engine must know it as the copy
// it fetched, keep B's edit and send it, not set it aside for A's.
TEST_F(SyncE2E, AnEditAndARenameMadeAsADownloadLandsStayThisComputers)
{
    ASSERT_NO_FATAL_FAILURE(downloadHeldOnB(QStringLiteral("Docs/draft.txt"), "first draft"));
    // The same size as A's content: only what the engine knows of the copy
    // it fetched tells the two apart.
    b.write(QStringLiteral("Docs/draft.txt"), "third draft");
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("Docs/draft.txt")), b.path(QStringLiteral("Docs/final.txt"))));
    // B's edit stays unsent until the echo of its rename was listed.
    account.setFaultPlan(R"([{"op": "upload", "error": "refused", "times": 1000000}])");
    ASSERT_NO_FATAL_FAILURE(releaseHeldRun());

    ASSERT_NO_FATAL_FAILURE(expectTheEditOutlivesTheEchoOfItsRename());
    EXPECT_EQ(b.tree().keys().join(QLatin1Char('|')).toStdString(), "Docs/|Docs/final.txt");
}

// A renames its file while B's download of it is still under way (held once
// the file is in place, before B's engine has read that it came): the file
// arrives on B under its new name, whole, the old name goes, and no
// half-written file or second copy is left beside it.
TEST_F(SyncE2E, AFileRenamedWhileTheOtherComputerDownloadsItArrivesUnderItsNewNameWhole)
{
    QByteArray content(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < content.size(); i += 512)
        content[i] = char('a' + (i / 512) % 26);
    ASSERT_NO_FATAL_FAILURE(downloadHeldOnB(QStringLiteral("Film/cut.bin"), content));
    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Film/cut.bin")), a.path(QStringLiteral("Film/final cut.bin"))));
    ASSERT_TRUE(waitFor([&] { return account.lastIndexRow(QStringLiteral("/Film/final cut.bin"), QStringLiteral("rename")) > 0; },
                        kSyncMs))
        << a.trace().right(3000).toStdString();
    ASSERT_NO_FATAL_FAILURE(releaseHeldRun());
    account.setFaultPlan("[]");

    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = b.tree();
        return !tree.contains(QStringLiteral("Film/cut.bin")) && tree.value(QStringLiteral("Film/final cut.bin")) == content;
    }, kSyncMs)) << describe(b.tree()).toStdString() << b.trace().right(6000).toStdString();
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    const QMap<QString, QByteArray> tree = b.tree();
    EXPECT_TRUE(strayNames(tree).isEmpty()) << strayNames(tree).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(tree.keys().join(QLatin1Char('|')).toStdString(), "Film/|Film/final cut.bin");
    // The server holds the one copy under its new name.
    const QString home = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("Film/cut.bin")));
    EXPECT_EQ(readAll(home + QStringLiteral("Film/final cut.bin")), content);
}

// B's download queue still names a file (an entry an earlier run left) when
// A renames that file: B's listing stops the download before it takes the
// rename, empties the queue, and the file is under its new name on B, whole.
TEST_F(SyncE2E, ARenameOfAFileWaitingInTheDownloadQueueStopsTheDownloadAndEmptiesTheQueue)
{
    QString queue;
    ASSERT_NO_FATAL_FAILURE(cutWaitingInBsDownloadQueue(&queue));
    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Film/cut.bin")), a.path(QStringLiteral("Film/final cut.bin"))));

    EXPECT_TRUE(waitFor([&] { return b.trace().contains("meets a download: the download stops first"); }, kSyncMs))
        << b.trace().right(6000).toStdString();
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = b.tree();
        return !tree.contains(QStringLiteral("Film/cut.bin")) && tree.value(QStringLiteral("Film/final cut.bin")) == "the whole cut";
    }, kSyncMs)) << describe(b.tree()).toStdString() << b.trace().right(6000).toStdString();
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(queue).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    EXPECT_TRUE(strayNames(b.tree()).isEmpty()) << strayNames(b.tree()).join(QLatin1Char(',')).toStdString();
}

// B's download queue still names a file (an entry an earlier run left) when
// A deletes that file: B's listing stops the download before it takes the
// deletion and empties the queue, and the file is gone from B.
TEST_F(SyncE2E, ADeletionOfAFileWaitingInTheDownloadQueueStopsTheDownloadAndEmptiesTheQueue)
{
    QString queue;
    ASSERT_NO_FATAL_FAILURE(cutWaitingInBsDownloadQueue(&queue));
    ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("Film/cut.bin"))));

    EXPECT_TRUE(waitFor([&] { return b.trace().contains("deletion of /Film/cut.bin meets a download: the download stops first"); },
                        kSyncMs))
        << b.trace().right(6000).toStdString();
    EXPECT_TRUE(waitFor([&] { return !b.tree().contains(QStringLiteral("Film/cut.bin")); }, kSyncMs))
        << describe(b.tree()).toStdString() << b.trace().right(6000).toStdString();
    EXPECT_TRUE(QDir(queue).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(queue).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')).toStdString();
    // B tidies the folder the deletion emptied; A keeps its own empty
    // folder, so the trees are not compared.
    EXPECT_FALSE(QFileInfo::exists(QDir(account.storage()).filePath(QStringLiteral("syncer/home/Film/cut.bin"))));
    EXPECT_TRUE(strayNames(b.tree()).isEmpty()) << strayNames(b.tree()).join(QLatin1Char(',')).toStdString();
}

// B edits A's file as B's download of it lands, keeping its size and the
// second of its time, which is all the server keeps of a time: the edit is
// still B's, and goes up.
TEST_F(SyncE2E, AnEditOfOneSizeInTheSecondADownloadLandsIsSent)
{
    ASSERT_NO_FATAL_FAILURE(downloadHeldOnB(QStringLiteral("draft.txt"), "first draft"));
    ASSERT_NO_FATAL_FAILURE(rewriteInItsSecond(b, QStringLiteral("draft.txt"), "third draft"));
    ASSERT_NO_FATAL_FAILURE(releaseHeldRun());

    EXPECT_TRUE(waitFor([this] { return a.tree().value(QStringLiteral("draft.txt")) == "third draft"; }, kSyncMs))
        << describe(a.tree()).toStdString() << b.trace().right(3000).toStdString();
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
}

// A running engine knows the version of the copy it synced.
TEST_F(SyncE2E, AnEditOfOneSizeAndSecondListedWithItsRenameComesDownAfterAPause)
{
    MonitorPeer monitor(a);
    expectAnEditListedWithItsRenameComesDown(
        [&] { ASSERT_NO_FATAL_FAILURE(pauseThrough(monitor, a)); }, [&] { monitor.send(503); });
}

// A started engine knows no version of it.
TEST_F(SyncE2E, AnEditOfOneSizeAndSecondListedWithItsRenameComesDownAfterAStop)
{
    expectAnEditListedWithItsRenameComesDown([this] { a.kill(); }, [this] { a.start(); });
}

// A edits its file keeping its size and second while B renames it, and
// hears of the rename only after its edit: the old file A renames holds A's
// edit, which size and time cannot tell from the listed copy. The edit stays
// in sight beside the renamed copy and reaches B.
TEST_F(SyncE2E, AnEditOfOneSizeAndSecondMeetingARenameFromTheOtherComputerIsKept)
{
    MonitorPeer monitor(a);
    ASSERT_NO_FATAL_FAILURE(startWithFilesOfA({{QStringLiteral("Docs/draft.txt"), "first draft"}}, a));
    ASSERT_NO_FATAL_FAILURE(pauseThrough(monitor, a));
    const QByteArray edit = "A's draft!!";
    ASSERT_NO_FATAL_FAILURE(rewriteInItsSecond(a, QStringLiteral("Docs/draft.txt"), edit));
    ASSERT_TRUE(waitFor([this] { return a.databaseRows().value(QStringLiteral("/Docs/draft.txt")) == QLatin1String("0"); }, kSyncMs));
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("Docs/draft.txt")), b.path(QStringLiteral("Docs/final.txt"))));
    ASSERT_TRUE(waitFor([this] { return account.lastIndexRow(QStringLiteral("/Docs/final.txt"), QStringLiteral("rename")) > 0; }, kSyncMs))
        << b.trace().right(3000).toStdString();

    monitor.send(503);
    const auto holdsEdit = [&edit](const QMap<QString, QByteArray> &tree) {
        return std::find(tree.cbegin(), tree.cend(), edit) != tree.cend();
    };
    EXPECT_TRUE(waitFor([&] { return holdsEdit(b.tree()) && b.tree().value(QStringLiteral("Docs/final.txt")) == "first draft"; }, kSyncMs))
        << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString() << a.trace().right(3000).toStdString();
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
}

// A running engine knows the version it synced of the file it renamed.
TEST_F(SyncE2E, AnEditOfOneSizeAndSecondAfterARenameHereComesDownAfterAPause)
{
    MonitorPeer monitor(a);
    expectAnEditAfterARenameHereComesDown(
        [&] { ASSERT_NO_FATAL_FAILURE(pauseThrough(monitor, a)); }, [&] { monitor.send(503); });
}

// A started engine knows only its database row of the file.
TEST_F(SyncE2E, AnEditOfOneSizeAndSecondAfterARenameHereComesDownAfterAStop)
{
    expectAnEditAfterARenameHereComesDown([this] { a.kill(); }, [this] { a.start(); });
}

// A file written on without a break (a log that grows line by line) comes
// back in the same upload set pass after pass: it goes up again only once
// the wait after its last upload is over, and what it holds when the
// writing stops arrives.
TEST_F(SyncE2E, AFileWrittenWithoutABreakGoesUpOnceAWaitAndItsLastStateArrives)
{
    // The wait runs from the first upload's end; a loaded machine takes
    // seconds from there to the pass that meets the file changed again.
    constexpr int kWaitMs = 15000;
    a.setPreferences({{QStringLiteral("SyncRepeatedUploadWaitMs"), kWaitMs}});
    a.start();
    b.start();
    a.write(QStringLiteral("log.txt"), "line 0\n");
    // The writing starts as soon as A knows its first upload done, not
    // after B's download, which would take from the wait.
    ASSERT_TRUE(recordedAsSynced(a, {QStringLiteral("/log.txt")})) << a.trace().right(3000).toStdString();
    const int uploadsBefore = account.indexRows(QStringLiteral("/log.txt"), QStringLiteral("upload"));
    ASSERT_GT(uploadsBefore, 0);

    // Written on until a pass has held the file back and a little longer,
    // always for less than the wait. Each line is appended and the file
    // closed, as a shell's ">>" does: the engine hears of a file's change
    // when its writer closes it.
    QElapsedTimer writing;
    writing.start();
    qint64 heldAt = -1;
    for (int line = 1; writing.elapsed() < kWaitMs - 1000 && (heldAt < 0 || writing.elapsed() < heldAt + 1000); ++line) {
        QFile log(a.path(QStringLiteral("log.txt")));
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write(QByteArray("line ") + QByteArray::number(line) + '\n');
        log.close();
        QThread::msleep(100);
        if (heldAt < 0 && a.trace().contains("The 1 file(s) of the last upload changed again"))
            heldAt = writing.elapsed();
    }
    // The writing lasted less than the wait: after the upload that ended
    // before it began, one more run at most came in between.
    EXPECT_LE(account.indexRows(QStringLiteral("/log.txt"), QStringLiteral("upload")) - uploadsBefore, 1)
        << a.trace().right(4000).toStdString();

    const QByteArray written = readAll(a.path(QStringLiteral("log.txt")));
    EXPECT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("log.txt")) == written; }, kSyncMs))
        << describe(b.tree()).toStdString() << a.trace().right(3000).toStdString();
    EXPECT_TRUE(a.trace().contains("The 1 file(s) of the last upload changed again")) << a.trace().right(3000).toStdString();
}

// The kernel drops file notices once a watcher falls far enough behind
// (here the engine is held while thousands of changes pass): a deletion
// whose notice was dropped still reaches the other computer, without a
// restart, and what was not deleted stays.
TEST_F(SyncE2E, ADeletionWhoseNoticeTheKernelDroppedReachesTheOtherComputer)
{
    ASSERT_NO_FATAL_FAILURE(startWithFilesOfA({{QStringLiteral("Docs/gone.txt"), "deleted while held"},
                                               {QStringLiteral("Docs/kept.txt"), "stays"}}, a));
    a.holdProcess(true);
    // More notices than the kernel queues for one watcher (16384 unless
    // raised), of a name the engine leaves alone: three a round (made,
    // written, removed). The deletion comes after them, when the queue has
    // overflowed.
    const int churn = std::max(16384, readAll(QStringLiteral("/proc/sys/fs/inotify/max_queued_events")).trimmed().toInt()) / 2;
    const QString scratch = a.path(QStringLiteral("churn.tmp"));
    for (int i = 0; i < churn; ++i) {
        QFile file(scratch);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(QFile::remove(scratch));
    }
    ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("Docs/gone.txt"))));
    a.holdProcess(false);

    // A's engine first reads the whole queue the kernel kept.
    const auto linesOf = [](const QByteArray &trace, const QByteArray &word) {
        QByteArrayList found;
        for (const QByteArray &line : trace.split('\n'))
            if (line.contains(word))
                found.append(line);
        return found.join('\n').toStdString();
    };
    EXPECT_TRUE(waitFor([this] { return !b.tree().contains(QStringLiteral("Docs/gone.txt")); }, kSyncMs))
        << describe(b.tree()).toStdString() << "A:\n" << describe(a.databaseRows()).toStdString()
        << linesOf(a.trace(), "gone") << linesOf(a.trace(), "notice")
        << "B:\n" << linesOf(b.trace(), "gone") << "\nA's last lines:\n" << a.trace().right(3000).toStdString();
    // The deletion's own notice was lost, not merely late.
    EXPECT_TRUE(a.trace().contains("File notices were lost")) << a.trace().right(3000).toStdString();
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    EXPECT_EQ(b.tree().value(QStringLiteral("Docs/kept.txt")).toStdString(), "stays");
}

// A file at the top of the sync folder whose name is also a folder of the
// system's root ("usr", "tmp") goes up like any other: it is looked for in
// the sync folder, never at the root.
TEST_F(SyncE2E, AFileNamedLikeAFolderOfTheSystemsRootGoesUp)
{
    a.start();
    b.start();
    for (const char *name : {"usr", "tmp"})
        a.write(QString::fromLatin1(name), QByteArray("a file named ") + name);
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    EXPECT_TRUE(waitFor([&] { return readAll(storage + QStringLiteral("usr")) == "a file named usr"; }, kSyncMs))
        << a.trace().right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return readAll(storage + QStringLiteral("tmp")) == "a file named tmp"; }, kSyncMs));
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
}

// What a hostile server's listing names: renames whose new or old name
// climbs out of the sync folder, is absolute after its leading "/", names a
// sibling of the folder, holds a control character or passes a link inside
// the folder that points out of it. One row per crafted rename of a synced
// file (or of a folder outside); each must leave every file where it is.
struct HostileRename
{
    const char *from;  // the listed old name
    QByteArray to;     // the listed new name
    const char *stays; // the file of A's folder that must stay in place, or ""
};

const HostileRename kHostileRenames[] = {
    {"/Evil.desktop", "/../.config/autostart/evil.desktop", "Evil.desktop"},
    {"/../private/", "/stolen/", ""},
    {"/Evil2.txt", "/Linked/moved.txt", "Evil2.txt"},
    {"/Evil3.txt", "/bad\x1bname.txt", "Evil3.txt"},
    {"/Evil4.txt", "//outside/abs.txt", "Evil4.txt"},
    {"/Evil5.txt", "side.txt", "Evil5.txt"},
};

QByteArray hostileListingLine(const char *from, const QByteArray &to, const char *inTrash = "0")
{
    return QByteArray(R"(<item mod_time="2026-01-01 00:00:00" size="4" file_ver="1" in_trash=")") + inTrash + R"(" index="0" fname=")" + to
        + R"(" fnameold=")" + from + R"(" ref_id="1" rc_id="0" chk="NA" files_found="1" />)" + '\n';
}

// The files of a folder, at any depth and through no link, with their content.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(folder.size()), readAll(path));
    }
    return files;
}

// A hostile server lists renames out of the sync folder and into it, by
// climbing, absolute and sibling names, a control character and a link A's
// user keeps in the folder, a deletion below that link, and it holds a file
// below a folder of the same name as the link. Nothing outside A's folder changes, nothing comes into
// it from outside, nothing is written through the link, and nothing from
// outside goes up.
TEST_F(SyncE2E, AHostileListingChangesNothingOutsideTheSyncFolderAndUploadsNothingFromThere)
{
    a.start();
    b.start();
    for (const HostileRename &row : kHostileRenames) {
        if (*row.stays)
            a.write(QString::fromLatin1(row.stays), "evil");
    }
    ASSERT_TRUE(same()) << describe(a.tree()).toStdString() << a.trace().right(3000).toStdString();
    ASSERT_TRUE(recordedAsSynced(a, {QStringLiteral("/Evil.desktop"), QStringLiteral("/Evil4.txt")}));
    ASSERT_NO_FATAL_FAILURE(plantInHome(QStringLiteral("private/secret.txt"), "the user's secret"));
    ASSERT_NO_FATAL_FAILURE(plantInHome(QStringLiteral("outside/mine.txt"), "kept outside"));
    ASSERT_TRUE(QFile::link(homeOfA() + QStringLiteral("outside"), a.path(QStringLiteral("Linked"))));
    const QString sibling = a.folder() + QStringLiteral("side.txt");
    const QMap<QString, QByteArray> homeBefore = filesBelow(homeOfA());

    QByteArray listing;
    for (const HostileRename &row : kHostileRenames)
        listing += hostileListingLine(row.from, row.to);
    // A deletion below the link: set aside, or kept as changed and sent up,
    // the file outside would be moved or uploaded.
    listing += hostileListingLine("", "/Linked/mine.txt", "1");
    QFile extra(QDir(account.storage()).filePath(QStringLiteral("syncer/listing-extra")));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.write(listing);
    extra.close();
    // B's real folder of the link's name: its file comes down to A by that name.
    b.write(QStringLiteral("Linked/new.txt"), "through the link");
    b.write(QStringLiteral("marker.txt"), "after it");
    ASSERT_TRUE(waitFor([this] { return a.tree().value(QStringLiteral("marker.txt")) == "after it"; }, kSyncMs))
        << a.trace().right(6000).toStdString();
    // Two more listings of A after the one that brought the marker.
    const auto listings = [this] { return a.interactiveTrace().count("startListingWithIndexNumber:"); };
    const qsizetype seen = listings();
    ASSERT_TRUE(waitFor([&] { return listings() >= seen + 2; }, kSyncMs));

    const QMap<QString, QByteArray> tree = a.tree();
    for (const HostileRename &row : kHostileRenames) {
        if (*row.stays)
            EXPECT_EQ(tree.value(QString::fromLatin1(row.stays)).toStdString(), "evil") << row.to.toStdString();
    }
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        EXPECT_FALSE(std::any_of(it.key().cbegin(), it.key().cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
            << it.key().toStdString();
    }
    EXPECT_FALSE(tree.contains(QStringLiteral("stolen/"))) << describe(tree).toStdString();
    EXPECT_FALSE(QFileInfo::exists(sibling));
    // Outside the folder (and the engine's own files) all is as it was, the
    // link's folder too: nothing came, went or changed.
    const auto outsideTheEngine = [this](QMap<QString, QByteArray> files) {
        const QString folder = QFileInfo(a.folder()).fileName() + QLatin1Char('/');
        for (auto it = files.begin(); it != files.end();) {
            const bool own = it.key().startsWith(QLatin1String(".local/")) || it.key().startsWith(folder);
            it = own ? files.erase(it) : std::next(it);
        }
        return files;
    };
    const QMap<QString, QByteArray> homeAfter = outsideTheEngine(filesBelow(homeOfA()));
    EXPECT_TRUE(homeAfter == outsideTheEngine(homeBefore))
        << "after:\n" << describe(homeAfter).toStdString() << "before:\n"
        << describe(outsideTheEngine(homeBefore)).toStdString() << a.trace().right(6000).toStdString();
    // Nothing of what lies outside went up.
    for (const QByteArray &content : filesBelow(QDir(account.storage()).filePath(QStringLiteral("syncer/home"))))
        EXPECT_NE(content.toStdString(), "the user's secret");
    EXPECT_EQ(account.indexRows(QStringLiteral("/stolen/secret.txt"), QStringLiteral("upload")), 0);
    EXPECT_EQ(account.indexRows(QStringLiteral("/Linked/mine.txt"), QStringLiteral("upload")), 0);
    // Each refusal is told.
    const QByteArray trace = a.trace();
    EXPECT_TRUE(trace.contains("Listed name refused")) << trace.right(6000).toStdString();
    for (const char *below : {"/Linked/new.txt", "/Linked/mine.txt", "/Linked/moved.txt"})
        EXPECT_TRUE(trace.contains(QByteArray(below) + " is left alone: a link in the sync folder lies on its way"))
            << below << "\n" << trace.right(6000).toStdString();
}

TEST_F(SyncE2E, TheMonitorHearsTheSyncStatusAndGetsItWhenItAsks)
{
    MonitorPeer monitor(a);
    a.start();
    a.write(QStringLiteral("status.txt"), "watched");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/status.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "watched"; }, kSyncMs));
    // The upload was announced, and once all was done the status said so.
    ASSERT_TRUE(waitFor([&] { return monitor.received().contains(QStringLiteral("500 T1003")); }, kSyncMs))
        << monitor.received().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(waitFor([&] {
        const QStringList received = monitor.received();
        return received.lastIndexOf(QStringLiteral("500 T1001")) > received.indexOf(QStringLiteral("500 T1003"));
    }, kSyncMs)) << monitor.received().join(QLatin1Char('|')).toStdString();
    const qsizetype before = monitor.received().size();
    monitor.send(510);
    EXPECT_TRUE(waitFor([&] { return monitor.received().size() > before && monitor.received().last().startsWith("500 T10"); },
                        kSyncMs))
        << monitor.received().join(QLatin1Char('|')).toStdString();
}

TEST_F(SyncE2E, APauseFromTheMonitorHoldsNewWorkUntilItsResume)
{
    MonitorPeer monitor(a);
    ASSERT_TRUE(pausedAfterAFirstUpload(monitor));
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    const QByteArray pausedTick = kPausedTick;
    a.write(QStringLiteral("while paused.txt"), "held");
    // The change is known and waits: two paused ticks pass after its row is there.
    ASSERT_TRUE(waitFor([&] { return a.databaseRows().value(QStringLiteral("/while paused.txt")) == QLatin1String("0"); }, kSyncMs));
    const qsizetype ticks = a.trace().count(pausedTick);
    ASSERT_TRUE(waitFor([&] { return a.trace().count(pausedTick) >= ticks + 2; }, kSyncMs));
    EXPECT_FALSE(QFileInfo::exists(storage + "while paused.txt"));
    monitor.send(503);
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "while paused.txt") == "held"; }, kSyncMs));
}

// The account's bandwidth value (a percentage of the storage's full speed)
// holds for an upload: the tool is given the bandwidth file and the engine
// writes the value into it. A pause writes "-1" into the file of the upload
// under way, which the tool keeps to within a second; the resume lets it go
// on at the value again, and the file arrives whole.
TEST_F(SyncE2E, AnUploadUnderTheBandwidthLimitRunsAtItAndAPauseHoldsItWithinASecond)
{
    constexpr qint64 kFullRate = 512 * 1024;
    constexpr int kPercent = 25;
    account.setMaxRate(kFullRate);
    a.setPreferences({{QStringLiteral("BandwidthThrottleKey"), kPercent}});
    MonitorPeer monitor(a);
    a.start();
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    a.write(QStringLiteral("first.txt"), "first");
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "first.txt") == "first"; }, kSyncMs));

    // 384 KiB at a quarter of 512 KiB/s: three seconds, against less than one
    // at full speed.
    const QByteArray content = QByteArray(384 * 1024, 'x');
    const QString upStarted = QStringLiteral("Sync up of");
    const qsizetype startsBefore = a.trace().count(upStarted.toUtf8());
    a.write(QStringLiteral("limited.bin"), content);
    ASSERT_TRUE(waitFor([&] { return a.trace().count(upStarted.toUtf8()) > startsBefore; }, kSyncMs)) << a.trace().right(2000).toStdString();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "limited.bin") == content; }, kSyncMs));
    const double seconds = clock.elapsed() / 1000.0;
    const double limit = kFullRate * kPercent / 100.0;
    std::printf("384 KiB went up in %.2f s: %.0f KiB/s under a limit of %.0f KiB/s\n", seconds,
                content.size() / seconds / 1024, limit / 1024);
    // At the limit, not under it: no faster than the limit allows, and at
    // four fifths of it at least (the start of the tool and its waits on a
    // loaded two-core machine fit in that margin; a run at two thirds of
    // the limit does not).
    EXPECT_GE(seconds, 0.9 * content.size() / limit);
    EXPECT_LE(seconds, 1.25 * content.size() / limit);

    // A pause during an upload of eight seconds holds it where it stands.
    const QByteArray large = QByteArray(1024 * 1024, 'y');
    const qsizetype startsNow = a.trace().count(upStarted.toUtf8());
    a.write(QStringLiteral("held.bin"), large);
    ASSERT_TRUE(waitFor([&] { return a.trace().count(upStarted.toUtf8()) > startsNow; }, kSyncMs));
    QThread::msleep(500); // the tool moves a first part of the file
    const QDir state(account.storage() + QStringLiteral("/.standin-state"));
    const auto heldMarkers = [&state] { return state.entryList({QStringLiteral("held-*")}, QDir::Files).size(); };
    const qsizetype heldBefore = heldMarkers();
    QElapsedTimer paused;
    paused.start();
    monitor.send(502);
    ASSERT_TRUE(waitFor([&] { return heldMarkers() > heldBefore; }, kSyncMs)) << a.trace().right(2000).toStdString();
    const qint64 heldAfterMs = paused.elapsed();
    std::printf("The upload under way was held %lld ms after the pause\n", static_cast<long long>(heldAfterMs));
    EXPECT_LT(heldAfterMs, 1000);
    QThread::msleep(1500);
    EXPECT_NE(readAll(storage + "held.bin"), large) << "the held upload went on while paused";
    monitor.send(503);
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "held.bin") == large; }, kSyncMs));
}

// The file manager hears which files wait for upload and which new folders
// wait for sync ("FilessyncListGot" on the session bus), by full path; a
// folder comes with the folders above it. Folders made in one go (mkdir -p)
// all reach the account, though only the outer one is noticed.
TEST_F(SyncE2E, TheFileManagerHearsWhichFilesAndFoldersWaitForSync)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    QStringList heard;
    const int token = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("FilessyncListGot"),
        [&heard](const QString &, const QString &, const QVariantMap &info) { heard += info.value(QStringLiteral("syncList")).toStringList(); });
    ASSERT_NE(token, 0);
    const auto told = [&](const QString &path) {
        return waitFor([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return heard.contains(path);
        }, kSyncMs);
    };
    a.start();
    a.write(QStringLiteral("Waiting/new file.txt"), "new");
    EXPECT_TRUE(told(a.path(QStringLiteral("Waiting/new file.txt")))) << heard.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(QDir().mkpath(a.path(QStringLiteral("Empty/Inner"))));
    EXPECT_TRUE(told(a.path(QStringLiteral("Empty/Inner")))) << heard.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(heard.contains(a.path(QStringLiteral("Empty")))) << heard.join(QLatin1Char(',')).toStdString();
    // Made in one go, the inner folder reaches the account all the same.
    EXPECT_TRUE(waitFor([&] { return indexRowsFor(account, QStringLiteral("/Empty/Inner"), QStringLiteral("mkdir")) >= 1; }, kSyncMs));
    DistributedNotificationCenter::defaultCenter()->removeObserver(token);
}

// The file-manager extension's side of the engine.
class FinderPeer : public MonitorPeer
{
public:
    explicit FinderPeer(const SyncComputer &computer) : MonitorPeer(computer, QStringLiteral("SyncFD"), QStringLiteral("SyncDF")) {}
};

TEST_F(SyncE2E, TheFileManagerExtensionIsGreetedAndItsRequestsAreCarriedOut)
{
    MonitorPeer monitor(a);
    FinderPeer finder(a);
    a.start();
    EXPECT_TRUE(finder.heard(QStringLiteral("26 "), kSyncMs)) << finder.received().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(monitor.heard(QStringLiteral("515 "), kSyncMs));
    a.write(QStringLiteral("first.txt"), "first");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "first.txt") == "first"; }, kSyncMs));

    finder.send(15);
    ASSERT_TRUE(finder.heard(QStringLiteral("37 "), kSyncMs)) << finder.received().join(QLatin1Char('|')).toStdString();
    const QStringList greeting = finder.received();
    const qsizetype ping = greeting.indexOf(QStringLiteral("25 "));
    EXPECT_TRUE(ping >= 0 && greeting.indexOf(QStringLiteral("3 ") + a.folder()) > ping)
        << greeting.join(QLatin1Char('|')).toStdString();

    // A folder asked for, with its parents; the monitor hears back.
    const QString made = a.root() + QStringLiteral("/home/alice/Asked for/by the extension");
    finder.send(41, made);
    EXPECT_TRUE(monitor.heard(QStringLiteral("42 SyncFolderCreated"), kSyncMs));
    EXPECT_TRUE(QFileInfo(made).isDir());
    EXPECT_FALSE(QFileInfo(made).permissions() & QFileDevice::WriteOther);

    // Sync unlinked and started again: the extension hears of the unlink,
    // and what changed meanwhile goes up after the start.
    finder.send(50);
    EXPECT_TRUE(finder.heard(QStringLiteral("20 "), kSyncMs));
    a.write(QStringLiteral("while unlinked.txt"), "later");
    finder.send(48);
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "while unlinked.txt") == "later"; }, kSyncMs));
}

// The extension, ready, is sent the files its overlay shows as in sync in
// neither direction ("FilessyncListGot", full paths), as the database has
// them: a row an earlier engine left waiting both to go up and to come
// down is named, a synced file and one only waiting for upload are not.
TEST_F(SyncE2E, TheFileManagerExtensionReadyHearsTheFilesInSyncInNeitherDirection)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    QList<QStringList> notices;
    const int token = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("FilessyncListGot"),
        [&notices](const QString &, const QString &, const QVariantMap &info) { notices.append(info.value(QStringLiteral("syncList")).toStringList()); });
    ASSERT_NE(token, 0);
    MonitorPeer monitor(a);
    FinderPeer finder(a);
    // Paused, nothing the test puts in the database is sent meanwhile.
    ASSERT_TRUE(pausedAfterAFirstUpload(monitor));
    a.write(QStringLiteral("waiting.txt"), "up only");
    ASSERT_TRUE(waitFor([&] { return a.databaseRows().value(QStringLiteral("/waiting.txt")) == QLatin1String("0"); }, kSyncMs));
    {
        SqlDatabase database;
        ASSERT_TRUE(database.open(a.supportFile(QStringLiteral("syncer/Database/syncer.tr"))));
        QString error;
        ASSERT_TRUE(database.exec(QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, "
                                                 "BKSET_LMD, SYNC_DATE, BACKUP_STATUS, RESTORE_STATUS, REF_ID) "
                                                 "VALUES(?, 'NA', 0, 'NA', 'NA', 0, 'NA', 'NA', '0', '0', 'NA')"),
                                  {QStringLiteral("/Docs/both ways.txt")}, &error))
            << error.toStdString();
    }
    const QString bothWays = a.path(QStringLiteral("Docs/both ways.txt"));
    const auto overlay = [&] {
        for (const QStringList &notice : notices) {
            if (notice.contains(bothWays))
                return notice;
        }
        return QStringList();
    };
    finder.send(15);
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !overlay().isEmpty();
    }, kSyncMs)) << a.trace().right(3000).toStdString();
    EXPECT_EQ(overlay().join(QLatin1Char('|')).toStdString(), bothWays.toStdString());
    EXPECT_TRUE(a.trace().contains("refreshIconOverlay called ")) << a.trace().right(3000).toStdString();
    EXPECT_TRUE(a.trace().contains("filesCollection:1")) << a.trace().right(3000).toStdString();
    DistributedNotificationCenter::defaultCenter()->removeObserver(token);
}

// The extension's Share and web-access requests for an item of the sync
// folder come back as the signed-in address of its page; an item outside
// the folder gets none.
TEST_F(SyncE2E, TheFileManagerExtensionGetsTheSharePageOfAnItem)
{
    FinderPeer finder(a);
    a.start();
    ASSERT_TRUE(finder.heard(QStringLiteral("26 "), kSyncMs)) << finder.received().join(QLatin1Char('|')).toStdString();
    a.write(QStringLiteral("Docs/shared.txt"), "shared");
    const QString page = QUrl(account.appSettings().value(QStringLiteral("AccountServiceURL")).toString()).toString()
        + QStringLiteral("/kavora/desktop/Auto?token=");
    const auto heardPage = [&](const QString &type) {
        return waitFor([&] {
            const QStringList received = finder.received();
            return std::any_of(received.cbegin(), received.cend(), [&](const QString &message) {
                return message.startsWith(type + QLatin1Char(' ') + page) && message.size() > type.size() + 1 + page.size();
            });
        }, kSyncMs);
    };
    finder.send(9, a.root() + QStringLiteral("/home/alice/elsewhere.txt"));
    finder.send(9, a.path(QStringLiteral("Docs/shared.txt")));
    EXPECT_TRUE(heardPage(QStringLiteral("9"))) << finder.received().join(QLatin1Char('|')).toStdString();
    // The shared item is kept: the file manager hears it at once, and again
    // when it greets an engine started anew.
    const QString sharedItem = QStringLiteral("38 ") + a.path(QStringLiteral("Docs/shared.txt"));
    EXPECT_TRUE(finder.heard(sharedItem, kSyncMs)) << finder.received().join(QLatin1Char('|')).toStdString();
    finder.send(27, a.path(QStringLiteral("Docs")));
    EXPECT_TRUE(heardPage(QStringLiteral("27"))) << finder.received().join(QLatin1Char('|')).toStdString();
    const QList<QJsonObject> asked = account.serviceRequests(QStringLiteral("/kavora/desktop/getToken"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("filePaths")).toString(),
              QStringLiteral("/Docs/shared.txt"));
    EXPECT_EQ(asked.last().value(QStringLiteral("form")).toObject().value(QStringLiteral("op_type")).toString(),
              QStringLiteral("browseFolder"));
    EXPECT_EQ(asked.last().value(QStringLiteral("form")).toObject().value(QStringLiteral("folderPaths")).toString(),
              QStringLiteral("/Docs"));
    a.kill();
    a.start();
    ASSERT_TRUE(waitFor([&] { return finder.received().count(QStringLiteral("26 ")) >= 2; }, kSyncMs))
        << finder.received().join(QLatin1Char('|')).toStdString();
    finder.send(15);
    EXPECT_TRUE(waitFor([&] { return finder.received().count(sharedItem) >= 2; }, kSyncMs))
        << finder.received().join(QLatin1Char('|')).toStdString();
}

// A program of the session asks how much waits to go up and down; the
// engine answers with the counts and sizes from its database: a file held
// by a pause counts with its size, and nothing once it went up.
TEST_F(SyncE2E, TheBackupAndRestoreStatusIsPostedForTheSessionWhenAsked)
{
    MonitorPeer monitor(a);
    ASSERT_TRUE(pausedAfterAFirstUpload(monitor));
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    a.write(QStringLiteral("counted.txt"), "12345");
    ASSERT_TRUE(waitFor([&] { return a.databaseRows().value(QStringLiteral("/counted.txt")) == QLatin1String("0"); }, kSyncMs));

    // The machine's schedule holds a running daily backup of this user's.
    ::KavoraScheduleItem job;
    job.setFrequency(2);
    job.setStatus(1);
    job.setUsername(QStringLiteral("alice: alice"));
    ::KavoraScheduleItem other = job;
    other.setUsername(QStringLiteral("bob: bob"));
    const QString archive = a.root() + QStringLiteral("/var/lib/kavora/Scheduler/Settings.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(archive).path()));
    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {other, job}));

    QList<QVariantMap> answers;
    DistributedNotificationCenter *center = DistributedNotificationCenter::defaultCenter();
    const int token = center->addObserver(QStringLiteral("BackupRestoreStatus"),
                                          [&](const QString &, const QString &, const QVariantMap &info) { answers.append(info); });
    ASSERT_NE(token, 0);
    const auto statusWhere = [&](const std::function<bool(const QVariantMap &)> &wanted) {
        return waitFor([&] {
            answers.clear();
            center->postNotificationName(QStringLiteral("GetBackupRestoreStatus"));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            return std::any_of(answers.cbegin(), answers.cend(), wanted);
        }, kSyncMs);
    };
    EXPECT_TRUE(statusWhere([](const QVariantMap &status) {
        return status.value(QStringLiteral("SyncUser")).toString() == QLatin1String("syncer")
            && status.value(QStringLiteral("BackupCount")).toInt() == 1 && status.value(QStringLiteral("BackupSize")).toLongLong() == 5
            && status.value(QStringLiteral("RestoreCount")).toInt() == 0
            && status.value(QStringLiteral("ScheduledJobs")).toList().size() == 1
            && status.value(QStringLiteral("ScheduledJobs")).toList().first().toMap().value(QStringLiteral("Status"))
                   == QStringLiteral("In progress")
            && status.value(QStringLiteral("ScheduledJobs")).toList().first().toMap().value(QStringLiteral("Frequency"))
                   == QStringLiteral("Daily");
    })) << (answers.isEmpty() ? std::string("no answer") : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(answers.constFirst())).toJson()).toStdString());
    monitor.send(503);
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "counted.txt") == "12345"; }, kSyncMs));
    EXPECT_TRUE(statusWhere([](const QVariantMap &status) {
        return status.value(QStringLiteral("BackupCount")).toInt() == 0 && status.value(QStringLiteral("BackupSize")).toLongLong() == 0;
    }));
    center->removeObserver(token);
}

// The user's Pictures and Documents folders, asked for by a program of the
// session, are copied into the sync folder ("Photos", "Documents") and go
// up; a folder of another name is passed over.
TEST_F(SyncE2E, TheDefaultFoldersAskedForAreCopiedIntoTheSyncFolderAndGoUp)
{
    a.start();
    const QString home = a.root() + QStringLiteral("/home/alice");
    TestFiles::write(home + QStringLiteral("/Pictures/2026/beach.jpg"), "beach");
    TestFiles::write(home + QStringLiteral("/Documents/letter.txt"), "letter");
    TestFiles::write(home + QStringLiteral("/Music/song.mp3"), "song");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] {
        DistributedNotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("CopyDefaultBackupsetToSyncFolder"), QString(),
            {{QStringLiteral("Folders"), QStringList{home + QStringLiteral("/Pictures"), home + QStringLiteral("/Documents"),
                                                     home + QStringLiteral("/Music")}}});
        return QFileInfo::exists(a.path(QStringLiteral("Photos/2026/beach.jpg")));
    }, kSyncMs)) << a.trace().right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "Photos/2026/beach.jpg") == "beach"; }, kSyncMs));
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "Documents/letter.txt") == "letter"; }, kSyncMs));
    EXPECT_FALSE(QFileInfo::exists(a.path(QStringLiteral("Music"))));
    EXPECT_TRUE(a.trace().contains("End of CopyDefaultBackupset(Pictures) To SyncFolder"));
}

// A program of the session has files of the sync folder sent through the
// relay server that the application's settings name; without one it hears
// why nothing went.
TEST_F(SyncE2E, FilesAskedForGoThroughTheRelayServerOfTheSettings)
{
    a.start();
    a.write(QStringLiteral("Docs/relayed.txt"), "by the relay");
    QList<QVariantMap> results;
    DistributedNotificationCenter *center = DistributedNotificationCenter::defaultCenter();
    const int token = center->addObserver(QStringLiteral("RelayBackupResult"),
                                          [&](const QString &, const QString &, const QVariantMap &info) { results.append(info); });
    ASSERT_NE(token, 0);
    // The question is asked again until the wanted answer comes: an answer
    // to an earlier asking may still be on its way.
    const auto ask = [&](const std::function<bool(const QVariantMap &)> &wanted) {
        return waitFor([&] {
            results.clear();
            center->postNotificationName(QStringLiteral("RelayBackupFiles"), QString(),
                                         {{QStringLiteral("Files"), QStringList{QStringLiteral("Docs/relayed.txt"),
                                                                                QStringLiteral("../escape.txt")}}});
            QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
            return std::any_of(results.cbegin(), results.cend(), wanted);
        }, kSyncMs);
    };
    ASSERT_TRUE(ask([](const QVariantMap &result) { return result.contains(QStringLiteral("Error")); }));
    EXPECT_EQ(results.constFirst().value(QStringLiteral("Error")).toString(), QStringLiteral("no relay server is set"));

    const QString settingsFile = a.root() + QStringLiteral("/home/alice/.config/kavora/Kavora.plist");
    QVariantMap settings = PropertyList::readFile(settingsFile).toMap();
    settings.insert(QStringLiteral("SyncRelayServer"),
                    QUrl(settings.value(QStringLiteral("AccountServiceURL")).toString()).authority());
    ASSERT_TRUE(PropertyList::writeFile(settingsFile, settings));
    const auto uploaded = [](const QVariantMap &result) { return result.contains(QStringLiteral("Uploaded")); };
    ASSERT_TRUE(ask(uploaded));
    center->removeObserver(token);
    EXPECT_EQ(std::find_if(results.cbegin(), results.cend(), uploaded)->value(QStringLiteral("Uploaded")).toStringList(),
              QStringList{QStringLiteral("Docs/relayed.txt")});
    EXPECT_EQ(readAll(QDir(account.storage()).filePath(QStringLiteral("syncer/relayed/Docs/relayed.txt"))), "by the relay");
}

// A rename the network cuts off goes to the server as an upload of the new
// name and a deletion of the old: the other computer ends with the new name
// alone, and the file manager takes the new path and its folder out of the
// set it shows as being renamed.
TEST_F(SyncE2E, ARenameCutOffByTheNetworkArrivesAsAnUploadAndADeletion)
{
    FinderPeer finder(a);
    a.start();
    b.start();
    a.write(QStringLiteral("Notes/old name.txt"), "kept words");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Notes/old name.txt")) == "kept words"; }, kSyncMs));
    account.setFaultPlan(R"([{"op": "rename", "text": "kvstova error: connection reset by peer", "exit": 10, "times": 1}])");
    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Notes/old name.txt")), a.path(QStringLiteral("Notes/new name.txt"))));
    const QString told = QStringLiteral("1 ") + a.path(QStringLiteral("Notes/new name.txt")) + QLatin1Char(',') + a.path(QStringLiteral("Notes"));
    EXPECT_TRUE(finder.heard(told, kSyncMs)) << finder.received().join(QLatin1Char('|')).toStdString() << "\n"
                                             << a.trace().right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = b.tree();
        return tree.value(QStringLiteral("Notes/new name.txt")) == "kept words" && !tree.contains(QStringLiteral("Notes/old name.txt"));
    }, kSyncMs)) << a.trace().right(6000).toStdString();
    EXPECT_EQ(a.tree().value(QStringLiteral("Notes/new name.txt")), QByteArray("kept words"));
    EXPECT_GE(indexRowsFor(account, QStringLiteral("/Notes/new name.txt"), QStringLiteral("upload")), 1);
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/Notes/new name.txt"), QStringLiteral("rename")), 0);
    account.setFaultPlan("[]");
}

// A file renamed, or deleted, while its own upload runs: the upload finds
// it gone, and the other computer and the server end with the new name
// alone (its content whole), or with neither name.
TEST_F(SyncE2E, AFileRenamedOrDeletedWhileItsUploadRunsArrivesAsItIsNow)
{
    a.start();
    b.start();
    a.write(QStringLiteral("Settled/first.txt"), "settled");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Settled/first.txt")) == "settled"; }, kSyncMs));
    const QString home = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "renamed" : "deleted");
        const QString name = rename ? QStringLiteral("Moving/under way.txt") : QStringLiteral("Going/under way.txt");
        const QString renamed = QStringLiteral("Moving/arrived.txt");
        QFile::remove(standInState(QStringLiteral("held")));
        QFile::remove(standInState(QStringLiteral("release")));
        const qsizetype runs = a.trace().count("Sync up of 1 file(s) started");
        // The stand-in counts firings by an entry's place in the plan: the
        // second round's hold takes a place the first did not use.
        account.setFaultPlan(rename ? R"([{"op": "upload", "file": 1, "hold": true}])"
                                    : R"([{"op": "reindex", "times": 0}, {"op": "upload", "file": 1, "hold": true}])");
        a.write(name, "its whole content");
        // The run that holds is this file's.
        ASSERT_TRUE(waitFor([&] {
            return QFileInfo::exists(standInState(QStringLiteral("held"))) && a.trace().count("Sync up of 1 file(s) started") > runs;
        }, kSyncMs)) << a.trace().right(3000).toStdString();
        if (rename)
            ASSERT_TRUE(QFile::rename(a.path(name), a.path(renamed)));
        else
            ASSERT_TRUE(QFile::remove(a.path(name)));
        // Gone before the run reads it; then the run goes on.
        ASSERT_NO_FATAL_FAILURE(releaseHeldRun());
        account.setFaultPlan("[]");
        EXPECT_TRUE(waitFor([&] {
            const QMap<QString, QByteArray> tree = b.tree();
            return !tree.contains(name) && (!rename || tree.value(renamed) == "its whole content")
                   && !QFileInfo::exists(home + name) && (!rename || readAll(home + renamed) == "its whole content");
        }, kSyncMs)) << a.trace().right(6000).toStdString();
        EXPECT_FALSE(a.tree().contains(name));
        EXPECT_EQ(b.tree().value(QStringLiteral("Settled/first.txt")), QByteArray("settled"));
    }
}

// A folder deleted here while its large file goes up stops that upload:
// nothing of the folder reaches the account, and the other files of the
// stopped set go up at the next pass.
TEST_F(SyncE2E, AFolderDeletedWhileItsLargeFileGoesUpStopsThatUploadAndTheRestArrives)
{
    // 6 MiB at half of 512 KiB/s: about 24 seconds of upload.
    account.setMaxRate(512 * 1024);
    a.setPreferences({{QStringLiteral("BandwidthThrottleKey"), 50}});
    const QByteArray large(6 * 1024 * 1024, 'L');
    a.write(QStringLiteral("Going/large.bin"), large);
    const QByteArray rest(512 * 1024, 'r');
    a.write(QStringLiteral("Rest/one.bin"), rest);
    a.write(QStringLiteral("Rest/two.txt"), "two");
    a.start();
    const QString home = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("Sync up of 3 file(s) started"); }, kSyncMs)) << a.trace().right(3000).toStdString();
    QThread::msleep(1000); // the tool is well into the large file
    ASSERT_FALSE(QFileInfo::exists(home + "Going/large.bin"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QDir(a.path(QStringLiteral("Going"))).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("Deleted file which was under backup. so backup stoped"); }, kSyncMs))
        << a.trace().right(3000).toStdString();
    std::printf("The upload stopped %lld ms after the deletion\n", static_cast<long long>(clock.elapsed()));
    bool largeSeen = false;
    EXPECT_TRUE(waitFor([&] {
        largeSeen = largeSeen || QFileInfo::exists(home + "Going/large.bin");
        return readAll(home + "Rest/one.bin") == rest && readAll(home + "Rest/two.txt") == "two";
    }, kSyncMs)) << a.trace().right(6000).toStdString();
    // Watched a while longer: the stopped file must not arrive late either.
    for (QElapsedTimer watch; !watch.isValid() || watch.elapsed() < 5000; QThread::msleep(100)) {
        if (!watch.isValid())
            watch.start();
        largeSeen = largeSeen || QFileInfo::exists(home + "Going/large.bin");
    }
    EXPECT_FALSE(largeSeen) << "the deleted file reached the account";
    EXPECT_FALSE(QFileInfo::exists(home + "Going"));
    EXPECT_TRUE(a.trace().contains("of an upload a deletion stopped go up again")) << a.trace().right(6000).toStdString();
}

// The extension's request for a file's versions reaches the versions tool
// through its trigger file; a path that is not a file of the sync folder is
// refused.
TEST_F(SyncE2E, AVersionRequestOfTheExtensionIsHandedToTheVersionsTool)
{
    FinderPeer finder(a);
    a.start();
    a.write(QStringLiteral("Docs/versioned.txt"), "first");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/Docs/versioned.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "first"; }, kSyncMs));
    const QString trigger = a.root() + QStringLiteral("/home/alice/Downloads/.version.txt");
    for (const QString &refused : {a.folder() + QStringLiteral("/Docs/../../outside.txt"), a.root() + QStringLiteral("/etc/passwd"),
                                   a.path(QStringLiteral("Docs"))}) {
        finder.send(10, refused);
        EXPECT_TRUE(waitFor([&] { return a.trace().contains(("No versions shown for " + refused).toUtf8()); }, kSyncMs))
            << refused.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(trigger));
    finder.send(10, a.path(QStringLiteral("Docs/versioned.txt")));
    EXPECT_TRUE(waitFor([&] { return readAll(trigger) == a.path(QStringLiteral("Docs/versioned.txt")).toUtf8(); }, kSyncMs))
        << a.trace().right(2000).toStdString();
}

// The versions tool of the desktop user ends when the account it may show
// versions of changes: when the engine starts its first account, and when
// sync of the account ends. A tool started after the engine's request stays.
TEST_F(SyncE2E, TheVersionsToolEndsWhenTheSyncAccountChanges)
{
    ScratchLinuxUsers users;
    QString error;
    if (::geteuid() != 0 || !users.make(1, &error))
        GTEST_SKIP() << "a desktop user of its own is needed: " << error.toStdString();
    // The tool runs as a user of its own, the engine here as root: the tree
    // is opened to the tool (in use both run as the desktop user).
    openToAll(a.root());
    openToAll(QFileInfo(account.config()).path());
    const auto startTool = [&](QProcess &tool) {
        tool.setProcessEnvironment(a.desktopEnvironment());
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        runAsUser(tool, users.at(0));
        tool.start(QStringLiteral(VERSIONS_TOOL_PROGRAM), {});
        ASSERT_TRUE(tool.waitForStarted());
    };
    QProcess before;
    ASSERT_NO_FATAL_FAILURE(startTool(before));
    a.start();
    EXPECT_TRUE(before.waitForFinished(kSyncMs)) << a.trace().right(2000).toStdString();
    EXPECT_EQ(before.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(before.exitCode(), 0);

    QProcess after;
    ASSERT_NO_FATAL_FAILURE(startTool(after));
    // A poll of the tool reads the request that ended the first one and stays.
    EXPECT_FALSE(after.waitForFinished(2 * AppDelegate::kTriggerPollMs)) << a.trace().right(3000).toStdString();
    // Sync disabled in the application: the sync details go.
    ASSERT_TRUE(QFile::remove(a.supportFile(QLatin1String(kSyncDetails))));
    EXPECT_EQ(a.waitForExit(kSyncMs), 1);
    EXPECT_TRUE(after.waitForFinished(kSyncMs));
    EXPECT_EQ(after.exitCode(), 0);
}

// A file manager opens a synced file with the versions tool: the tool names
// it in its trigger and lists its versions; started so while a tool of the
// user runs, it hands the file to that one and ends.
TEST_F(SyncE2E, TheVersionsToolOpenedWithAFileListsItsVersions)
{
    ScratchLinuxUsers users;
    QString error;
    if (::geteuid() != 0 || !users.make(1, &error))
        GTEST_SKIP() << "a desktop user of its own is needed: " << error.toStdString();
    a.start();
    for (const QByteArray &content : {QByteArray("once"), QByteArray("once more")}) {
        a.write(QStringLiteral("Docs/story.txt"), content);
        ASSERT_TRUE(waitFor([&] { return readAll(QDir(account.storage()).filePath(QStringLiteral("syncer/home/Docs/story.txt"))) == content; }, kSyncMs));
    }
    a.write(QStringLiteral("Docs/other.txt"), "other");
    ASSERT_TRUE(waitFor([&] { return readAll(QDir(account.storage()).filePath(QStringLiteral("syncer/home/Docs/other.txt"))) == "other"; }, kSyncMs));
    a.kill();
    openToAll(a.root());
    openToAll(QFileInfo(account.config()).path());
    const auto startTool = [&](QProcess &tool, const QString &file) {
        tool.setProcessEnvironment(a.desktopEnvironment());
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        runAsUser(tool, users.at(0));
        tool.start(QStringLiteral(VERSIONS_TOOL_PROGRAM), {file});
        ASSERT_TRUE(tool.waitForStarted());
    };
    const QString trace = a.root() + QStringLiteral("/home/alice/.local/state/kavora/logs/KVSyncUtilTrace.log");
    QProcess first;
    ASSERT_NO_FATAL_FAILURE(startTool(first, a.path(QStringLiteral("Docs/story.txt"))));
    EXPECT_TRUE(waitFor([&] { return readAll(trace).contains("versionsArray :2 version(s)"); }, kSyncMs)) << readAll(trace).toStdString();

    QProcess second;
    ASSERT_NO_FATAL_FAILURE(startTool(second, a.path(QStringLiteral("Docs/other.txt"))));
    EXPECT_TRUE(second.waitForFinished(kSyncMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return readAll(trace).contains(("showVersionHistory called for :" + a.path(QStringLiteral("Docs/other.txt"))).toUtf8()); }, kSyncMs))
        << readAll(trace).toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

// The extension writes its process id into a file when it starts. Once the
// account syncs, a start of the extension (another id, or the same id
// written anew) brings it a ping; the first sighting does not.
TEST_F(SyncE2E, AFileManagerExtensionThatStartsAgainIsPinged)
{
    FinderPeer finder(a);
    const QString pidFile = a.supportFile(QStringLiteral("FileManagerPid"));
    const auto extensionStarted = [&pidFile](const QByteArray &pid, const QDateTime &when) {
        QFile file(pidFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(pid);
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const QDateTime now = QDateTime::currentDateTime();
    extensionStarted("4242", now);
    a.start();
    ASSERT_TRUE(finder.heard(QStringLiteral("26 "), kSyncMs));
    a.write(QStringLiteral("first.txt"), "first");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "first.txt") == "first"; }, kSyncMs));
    EXPECT_EQ(finder.received().count(QStringLiteral("25 ")), 0) << finder.received().join(QLatin1Char('|')).toStdString();

    extensionStarted("4343", now.addSecs(10));
    EXPECT_TRUE(waitFor([&] { return finder.received().count(QStringLiteral("25 ")) == 1; }, kSyncMs))
        << finder.received().join(QLatin1Char('|')).toStdString();
    extensionStarted("4343", now.addSecs(20));
    EXPECT_TRUE(waitFor([&] { return finder.received().count(QStringLiteral("25 ")) == 2; }, kSyncMs))
        << finder.received().join(QLatin1Char('|')).toStdString();
}

TEST_F(SyncE2E, SyncDisabledFromTheMonitorStopsTheEngineAndNotesTheAccount)
{
    MonitorPeer monitor(a);
    FinderPeer finder(a);
    a.start();
    a.write(QStringLiteral("first.txt"), "first");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "first.txt") == "first"; }, kSyncMs));
    monitor.send(506);
    EXPECT_EQ(a.waitForExit(kSyncMs), 1);
    // The bus may hand the engine's last message over after the engine ended.
    EXPECT_TRUE(finder.heard(QStringLiteral("20 "), kSyncMs)) << finder.received().join(QLatin1Char('|')).toStdString();
    const QVariantMap unlinked = PropertyList::readFile(a.supportFile(QStringLiteral("UnlinkedUser.plist"))).toMap();
    EXPECT_EQ(unlinked.value(QStringLiteral("syncUserName")).toString(), QStringLiteral("syncer"));
    EXPECT_EQ(unlinked.value(QStringLiteral("containerPath")).toString(), a.folder());
    const QVariantMap state = PropertyList::readFile(a.supportFile(QStringLiteral("syncer/InProcess.plist"))).toMap();
    EXPECT_EQ(state.value(QStringLiteral("InProcess")).toString(), QStringLiteral("0"));
    // The account's web service unlinked this computer before the end.
    EXPECT_EQ(deviceRequests(a, QStringLiteral("/kavoraweb/appjsp/kavoraUnlink.jsp")), 1);
    EXPECT_EQ(deviceRequests(b, QStringLiteral("/kavoraweb/appjsp/kavoraUnlink.jsp")), 0);
}

// A stop that comes while a pass lists ends the listing and starts no
// transfer after it. The pass has an upload to run after its listing: a
// file sent and changed again at once, whose second upload waits a few
// seconds. The stop comes once that wait is over; the upload stays here,
// and the engine ends without waiting for it.
TEST_F(SyncE2E, AStopDuringAListingStartsNoUploadAfterIt)
{
    const int repeatWaitMs = 3000;
    a.setPreferences({{QStringLiteral("SyncRepeatedUploadWaitMs"), repeatWaitMs}});
    MonitorPeer monitor(a);
    a.start();
    const QString stored = changeAgainRightAfterItsUpload();
    ASSERT_FALSE(HasFailure());
    account.setFaultPlan(R"([{"op": "sync-listing", "hold": true}])");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState(QStringLiteral("held"))); }, kSyncMs))
        << a.trace().right(3000).toStdString();
    QThread::msleep(repeatWaitMs + 500);
    monitor.send(506);
    EXPECT_EQ(a.waitForExit(kSyncMs), 1);
    const QByteArray trace = a.trace();
    const qsizetype stops = trace.indexOf("Sync stops: no transfer starts from now on");
    ASSERT_GE(stops, 0) << trace.right(3000).toStdString();
    EXPECT_FALSE(trace.mid(stops).contains("Sync up of")) << trace.right(3000).toStdString();
    EXPECT_EQ(readAll(stored), "first");
}

TEST_F(SyncE2E, AComputerUnlinkedOnTheWebIsToldToTheMonitorAtItsNextStart)
{
    MonitorPeer monitorOfA(a);
    // A was unlinked from the account's web page; B still is linked.
    ASSERT_TRUE(account.unlinkOnTheWeb(a.machineId()));
    a.start();
    b.start();
    EXPECT_TRUE(monitorOfA.heard(QStringLiteral("507 Device is in Unlinked State"), kSyncMs))
        << monitorOfA.received().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(monitorOfA.received().contains(QStringLiteral("501 This computer is no longer linked to Devar Ereze")));
    EXPECT_TRUE(monitorOfA.received().contains(QStringLiteral("501 N1022")));
    ASSERT_TRUE(waitFor([&] { return b.trace().contains("Computer link state checked: Y"); }, kSyncMs));
    EXPECT_FALSE(b.trace().contains("Device is unlinked state got from script"));
    EXPECT_EQ(deviceRequests(b, QStringLiteral("/kavoraweb/appjsp/kavoraLinkStatus.jsp")), 1);
}

TEST_F(SyncE2E, SyncEnabledAgainLinksTheComputerAndRebuildsWithoutSendingFilesAgain)
{
    MonitorPeer monitor(a);
    ASSERT_NO_FATAL_FAILURE(startWithFilesOfA({{QStringLiteral("kept.txt"), "kept"}, {QStringLiteral("Docs/report.txt"), "report"}}, a));
    monitor.send(506);
    ASSERT_EQ(a.waitForExit(kSyncMs), 1);
    ASSERT_EQ(deviceRequests(a, QStringLiteral("/kavoraweb/appjsp/kavoraUnlink.jsp")), 1);
    // While A is off: the account and A's folder change.
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    b.write(QStringLiteral("from B while A was off.txt"), "b");
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "from B while A was off.txt") == "b"; }, kSyncMs));
    a.write(QStringLiteral("Docs/made while off.txt"), "a");
    // The application enables sync again: a new engine starts.
    a.start();
    EXPECT_TRUE(waitFor([&] { return a.tree().value(QStringLiteral("from B while A was off.txt")) == "b"; }, kSyncMs))
        << describe(a.tree()).toStdString();
    EXPECT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/made while off.txt")) == "a"; }, kSyncMs));
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    expectDatabaseAgrees(a);
    EXPECT_TRUE(a.trace().contains("Sync plist removed and re created so reinitialize calling"));
    EXPECT_EQ(deviceRequests(a, QStringLiteral("/kavoraweb/appjsp/kavoraLink.jsp")), 1);
    EXPECT_FALSE(QFileInfo::exists(a.supportFile(QStringLiteral("UnlinkedUser.plist"))));
    // The rebuilt database found the files it had in place: only the new
    // one went up.
    EXPECT_EQ(filesSentUp(a.trace(), "Sync plist removed and re created so reinitialize calling"), 1);
    for (const char *path : {"/kept.txt", "/Docs/report.txt", "/from B while A was off.txt"})
        EXPECT_EQ(indexRowsFor(account, QLatin1String(path), QStringLiteral("upload")), 1) << path;
}

TEST_F(SyncE2E, AReinitializationFromTheMonitorListsTheWholeAccountAndSendsNoFileAgain)
{
    MonitorPeer monitorOfB(b);
    ASSERT_NO_FATAL_FAILURE(startWithFilesOfA({{QStringLiteral("one.txt"), "one"}, {QStringLiteral("Docs/two.txt"), "two"}}, b));
    // B's listing index runs ahead of the account (a stale state): a file
    // made meanwhile is never listed to it.
    b.kill();
    // Merged at once, the rows the rebuild's walk records (no server copy
    // known yet) are in the database before the listing that names the
    // server's copies: those rows must not read as another server copy.
    b.setPreferences({{QStringLiteral("SyncDatabaseIntervalMs"), 20}});
    QFile index(b.supportFile(QStringLiteral("syncer/indexFile.txt")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write("999999");
    index.close();
    a.write(QStringLiteral("Docs/missed.txt"), "missed");
    ASSERT_TRUE(recordedAsSynced(a, {QStringLiteral("/Docs/missed.txt")}));
    b.start();
    // A pass of B lists before it uploads: once B's new file is sent, a
    // listing of B has passed the missed file over.
    b.write(QStringLiteral("from B.txt"), "b");
    ASSERT_TRUE(recordedAsSynced(b, {QStringLiteral("/from B.txt")}));
    ASSERT_FALSE(b.tree().contains(QStringLiteral("Docs/missed.txt")));

    monitorOfB.send(517);
    EXPECT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/missed.txt")) == "missed"; }, kSyncMs))
        << b.trace().right(4000).toStdString();
    a.write(QStringLiteral("after.txt"), "after");
    EXPECT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("after.txt")) == "after"; }, kSyncMs));
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    expectDatabaseAgrees(b);
    EXPECT_EQ(filesSentUp(b.trace(), "Reinitialize called For user"), 0);
    // The rebuild's walk is the account controller's, and once the rows it
    // found are all in, the controller has the database asked again: that
    // may come after the files it found have synced.
    const auto rebuildTrace = [&] {
        const QByteArray trace = b.trace();
        return trace.mid(trace.indexOf("Reinitialize called For user"));
    };
    EXPECT_TRUE(waitFor([&] { return rebuildTrace().contains("Main DB queried for Console1"); }, kSyncMs))
        << rebuildTrace().right(4000).toStdString();
    const QByteArray rebuild = rebuildTrace();
    EXPECT_TRUE(rebuild.contains("Folder Enumeration Started for Console"));
    // Asked once the walk has ended (its files went to the database only).
    EXPECT_LT(rebuild.indexOf("Enumeration stoped for Console"), rebuild.indexOf("Main DB queried for Console1"));
    EXPECT_GE(rebuild.indexOf("Enumeration stoped for Console"), 0);
    for (const char *path : {"/one.txt", "/Docs/two.txt", "/Docs/missed.txt", "/from B.txt"})
        EXPECT_EQ(indexRowsFor(account, QLatin1String(path), QStringLiteral("upload")), 1) << path;
    EXPECT_TRUE(QFileInfo::exists(b.supportFile(QStringLiteral("syncer/InstallerRef"))));
}

TEST_F(SyncE2E, FoldersLeftOutOfSyncStayAwayAndComeBackWhenSelectedAgain)
{
    MonitorPeer monitorOfB(b);
    a.start();
    b.start();
    a.write(QStringLiteral("Photos/one.jpg"), "one");
    a.write(QStringLiteral("Photos/2020/two.jpg"), "two");
    a.write(QStringLiteral("Docs/d.txt"), "d");
    ASSERT_TRUE(same());
    ASSERT_TRUE(recordedAsSynced(b, {QStringLiteral("/Photos/one.jpg"), QStringLiteral("/Photos/2020/two.jpg")}));
    // A file of B not yet uploaded when its folder is left out.
    monitorOfB.send(502);
    b.write(QStringLiteral("Photos/only on B.txt"), "mine");
    ASSERT_TRUE(waitFor([&] { return b.databaseRows().value(QStringLiteral("/Photos/only on B.txt")) == QLatin1String("0"); }, kSyncMs));
    const QString choice = b.supportFile(QStringLiteral("syncer/SelectiveSync.plist"));
    PropertyList::writeFile(choice, QVariantMap{{QStringLiteral("/Photos"), QStringLiteral("0")}});
    monitorOfB.send(513);
    const QString cache = b.path(QStringLiteral(".KVSCache/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // A file waits for its upload: the synced ones go to the cache one by one.
    ASSERT_TRUE(waitFor([&] { return readAll(cache + "/Photos/one.jpg") == "one" && readAll(cache + "/Photos/2020/two.jpg") == "two"; },
                        kSyncMs))
        << describe(b.tree()).toStdString();
    EXPECT_EQ(b.tree().value(QStringLiteral("Photos/only on B.txt")), QByteArray("mine"));
    // Some time after the folder left, the database is asked again for what waits.
    EXPECT_TRUE(waitFor([&] { return b.trace().contains("Main DB queried for Console : "); }, kSyncMs)) << b.trace().right(3000).toStdString();
    // The rows below the folder, the one waiting for upload with them, are
    // summed as they leave.
    static const QRegularExpression leaving(QStringLiteral("/Photos left out of sync: .*\\((\\d+) row\\(s\\) of (\\d+) byte\\(s\\) leave"));
    const QRegularExpressionMatch left = leaving.match(QString::fromUtf8(b.trace()));
    ASSERT_TRUE(left.hasMatch()) << b.trace().right(3000).toStdString();
    EXPECT_EQ(left.captured(2), QStringLiteral("10")) << left.captured(0).toStdString();
    EXPECT_GE(left.captured(1).toInt(), 3) << left.captured(0).toStdString();
    monitorOfB.send(503);

    // New files of the folder stay away from B; the rest still syncs both ways.
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    a.write(QStringLiteral("Photos/three.jpg"), "three");
    QByteArray picture(300 * 1024, '\0');
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 131 + i / 977) & 0xff);
    a.write(QStringLiteral("Photos/Été 2026/grand cliché.raw"), picture);
    ASSERT_TRUE(QDir().mkpath(a.path(QStringLiteral("Photos/Empty album"))));
    ASSERT_TRUE(waitFor([&] { return indexRowsFor(account, QStringLiteral("/Photos/Empty album"), QStringLiteral("mkdir")) == 1; }, kSyncMs));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "Photos/three.jpg") == "three"; }, kSyncMs));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "Photos/Été 2026/grand cliché.raw") == picture; }, kSyncMs));
    // Changed on the account while left out: its cached copy is stale.
    a.write(QStringLiteral("Photos/2020/two.jpg"), "two, edited on A");
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "Photos/2020/two.jpg") == "two, edited on A"; }, kSyncMs));
    a.write(QStringLiteral("Docs/after.txt"), "after");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("Docs/after.txt")); }, kSyncMs));
    b.write(QStringLiteral("Docs/from B.txt"), "b");
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "Docs/from B.txt") == "b"; }, kSyncMs));
    EXPECT_FALSE(b.tree().contains(QStringLiteral("Photos/three.jpg")));
    EXPECT_FALSE(b.tree().contains(QStringLiteral("Photos/one.jpg")));
    EXPECT_FALSE(QFileInfo::exists(storage + "Photos/only on B.txt"));
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/Photos/one.jpg"), QStringLiteral("delete")), 0);

    // Selected again: the account's folder comes down by a search of it (not
    // by listing the whole account again), and B's own folder of that name is
    // moved aside and goes up under its new name.
    const qsizetype traceBefore = b.trace().size();
    const qsizetype listingsBefore = b.interactiveTrace().size();
    PropertyList::writeFile(choice, QVariantMap{{QStringLiteral("/Photos"), QStringLiteral("1")}});
    monitorOfB.send(513);
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = b.tree();
        return tree.value(QStringLiteral("Photos/one.jpg")) == "one"
            && tree.value(QStringLiteral("Photos/2020/two.jpg")) == "two, edited on A"
            && tree.value(QStringLiteral("Photos/three.jpg")) == "three"
            && tree.value(QStringLiteral("Photos/Été 2026/grand cliché.raw")) == picture
            && tree.contains(QStringLiteral("Photos/Empty album/"));
    }, kSyncMs)) << describe(b.tree()).toStdString();
    const QByteArray traceAfter = b.trace().mid(traceBefore);
    EXPECT_TRUE(traceAfter.contains("--search") && traceAfter.contains("startSearch arguments:")
                && traceAfter.contains("syncer@storage.test::travine/Photos/ "))
        << traceAfter.toStdString();
    const QByteArray listingsAfter = b.interactiveTrace().mid(listingsBefore);
    EXPECT_TRUE(listingsAfter.contains("startListingWithIndexNumber:")) << listingsAfter.toStdString();
    static const QRegularExpression fromTheStart(QStringLiteral("startListingWithIndexNumber:0(?!\\d)"));
    EXPECT_FALSE(fromTheStart.match(QString::fromUtf8(listingsAfter)).hasMatch()) << listingsAfter.toStdString();
    // The unchanged file came back from the cache, not over the network; the
    // stale one was fetched, and its cached copy left as it was. The engine
    // writes its line just after the link that puts the file in place: the
    // tree can be complete a moment before the line is there.
    EXPECT_TRUE(waitFor([&] { return b.trace().mid(traceBefore).contains("/Photos/one.jpg taken from the cache"); }, kSyncMs))
        << b.trace().mid(traceBefore).toStdString();
    EXPECT_FALSE(b.trace().mid(traceBefore).contains("/Photos/2020/two.jpg taken from the cache"));
    const auto inode = [](const QString &path) {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    EXPECT_NE(inode(cache + "/Photos/one.jpg"), ino_t(0));
    EXPECT_EQ(inode(b.path(QStringLiteral("Photos/one.jpg"))), inode(cache + "/Photos/one.jpg"));
    EXPECT_EQ(readAll(cache + "/Photos/2020/two.jpg"), QByteArray("two"));
    EXPECT_EQ(b.tree().value(QStringLiteral("Photos (Selective Sync Conflict)/only on B.txt")), QByteArray("mine"));
    EXPECT_TRUE(waitFor([&] { return a.tree().value(QStringLiteral("Photos (Selective Sync Conflict)/only on B.txt")) == "mine"; }, kSyncMs));
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
}

// Folders outside the sync folder named in the sync root list are recorded
// in the out-of-box rows, each file waiting for upload: those listed at the
// start, those that join the list later, and a folder taken off the list
// loses its rows while a neighbour whose name begins alike keeps its own.
TEST_F(SyncE2E, OutOfBoxFoldersOfTheSyncRootListAreRecordedAndDroppedWithTheList)
{
    const QString home = homeOfA();
    plantInHome(QStringLiteral("Projects/plan.txt"));
    plantInHome(QStringLiteral("Projects/Sub/deep.txt"));
    plantInHome(QStringLiteral("Projects/.DS_Store"));
    plantInHome(QStringLiteral("Projects 2/other.txt"));
    plantInHome(QStringLiteral("Notes/note.txt"));
    // Each row ends uploaded ("1"); a folder goes up with its files.
    const auto rows = [&] { return a.databaseRows(QStringLiteral("FILE_TABLE_OB")); };
    const QMap<QString, QString> projects{{home + QStringLiteral("Projects/plan.txt"), QStringLiteral("1")},
                                          {home + QStringLiteral("Projects/Sub"), QStringLiteral("1")},
                                          {home + QStringLiteral("Projects/Sub/deep.txt"), QStringLiteral("1")}};
    const QMap<QString, QString> projectsTwo{{home + QStringLiteral("Projects 2/other.txt"), QStringLiteral("1")}};
    const QMap<QString, QString> notes{{home + QStringLiteral("Notes/note.txt"), QStringLiteral("1")}};
    const auto merged = [](QMap<QString, QString> left, const QMap<QString, QString> &right) {
        left.insert(right);
        return left;
    };

    listOutOfBox({QStringLiteral("Projects"), QStringLiteral("Projects 2")});
    a.start();
    ASSERT_TRUE(waitFor([&] { return rows() == merged(projects, projectsTwo); }, kSyncMs)) << describe(rows()).toStdString();

    listOutOfBox({QStringLiteral("Projects"), QStringLiteral("Projects 2"), QStringLiteral("Notes")});
    ASSERT_TRUE(waitFor([&] { return rows() == merged(merged(projects, projectsTwo), notes); }, kSyncMs))
        << describe(rows()).toStdString();

    listOutOfBox({QStringLiteral("Projects 2"), QStringLiteral("Notes")});
    EXPECT_TRUE(waitFor([&] { return rows() == merged(projectsTwo, notes); }, kSyncMs)) << describe(rows()).toStdString();
    // The files themselves stay where they are, and none became a row of the
    // sync folder.
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("Projects/plan.txt")));
    for (const QString &path : a.databaseRows().keys())
        EXPECT_FALSE(path.contains(QLatin1String("Projects"))) << path.toStdString();
}

// A's out-of-box files go up below its own out-of-box folder of the account,
// under their full paths: those there at the start, one made and one edited
// while the engine runs (its watcher), never a link's target. B lists the
// account and brings none of them into its sync folder.
TEST_F(SyncE2E, OutOfBoxFilesGoUpUnderTheComputersFolderAndNeverComeDown)
{
    const QString home = homeOfA();
    plantInHome(QStringLiteral("Projects/plan.txt"), "plan");
    plantInHome(QStringLiteral("Private/secret.txt"), "secret");
    ASSERT_TRUE(QFile::link(home + QStringLiteral("Private/secret.txt"), home + QStringLiteral("Projects/link.txt")));
    listOutOfBox({QStringLiteral("Projects")});
    const auto onServer = [&](const QString &relative) {
        return account.indexRows(QStringLiteral("/Out of Box/ComputerA") + home + relative, QStringLiteral("upload"));
    };
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([&] { return onServer(QStringLiteral("Projects/plan.txt")) == 1; }, kSyncMs));

    plantInHome(QStringLiteral("Projects/New/later.txt"), "later");
    EXPECT_TRUE(waitFor([&] { return onServer(QStringLiteral("Projects/New/later.txt")) == 1; }, kSyncMs));
    plantInHome(QStringLiteral("Projects/plan.txt"), "plan, second draft");
    EXPECT_TRUE(waitFor([&] { return onServer(QStringLiteral("Projects/plan.txt")) == 2; }, kSyncMs));
    EXPECT_TRUE(waitFor([&] { return a.databaseRows(QStringLiteral("FILE_TABLE_OB")).value(home + QStringLiteral("Projects/plan.txt")) == "1"; }, kSyncMs));

    // A file of the sync folder still syncs, and comes without the others.
    a.write(QStringLiteral("after.txt"), "after");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("after.txt")); }, kSyncMs));
    for (const QString &path : b.tree().keys())
        EXPECT_FALSE(path.startsWith(QLatin1String("Out of Box"))) << path.toStdString();
    EXPECT_EQ(onServer(QStringLiteral("Projects/link.txt")), 0);
    EXPECT_EQ(onServer(QStringLiteral("Private/secret.txt")), 0);
}

// A rename and a deletion made here wait in the rename/delete database
// beside the master until the server did them: refused by the server, both
// stay there (the rename with its new name, the deletion with the size its
// row held); once the server takes them they leave, and B follows.
TEST_F(SyncE2E, ARenameAndADeletionWaitInTheirDatabaseUntilTheServerDidThem)
{
    const auto waiting = [&] {
        QMap<QString, QString> entries;
        SqlDatabase database;
        const QString file = a.supportFile(QStringLiteral("syncer/Database/RDDataBase.tr"));
        if (!QFileInfo::exists(file) || !database.open(file))
            return entries;
        for (const QVariantList &row :
             database.query(QStringLiteral("SELECT FILEPATH, BACKUP_STATUS, RENAMED_TO, FILE_SIZE FROM FILE_TABLE")))
            entries.insert(row.value(0).toString(),
                           QStringList{row.value(1).toString(), row.value(2).toString(), row.value(3).toString()}.join(QLatin1Char('|')));
        return entries;
    };
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/gone.txt"), "12345");
    a.write(QStringLiteral("Docs/old.txt"), "renamed");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("Docs/gone.txt")) && b.tree().contains(QStringLiteral("Docs/old.txt")); },
                        kSyncMs));
    account.setFaultPlan(R"([{"op": "delete", "error": "refused", "times": 1000000},
                             {"op": "rename", "error": "refused", "times": 1000000}])");
    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Docs/old.txt")), a.path(QStringLiteral("Docs/new.txt"))));
    ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("Docs/gone.txt"))));
    const QMap<QString, QString> both{{QStringLiteral("/Docs/gone.txt"), QStringLiteral("4||5")},
                                      {QStringLiteral("/Docs/old.txt"), QStringLiteral("3|/Docs/new.txt|7")}};
    EXPECT_TRUE(waitFor([&] {
        return a.trace().contains("Rename failed, kept for the next pass") && a.trace().contains("Delete failed, kept for the next pass")
            && waiting() == both;
    }, kSyncMs)) << describe(waiting()).toStdString() << a.trace().right(4000).toStdString();

    account.setFaultPlan("[]");
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = b.tree();
        return tree.value(QStringLiteral("Docs/new.txt")) == "renamed" && !tree.contains(QStringLiteral("Docs/old.txt"))
            && !tree.contains(QStringLiteral("Docs/gone.txt"));
    }, kSyncMs)) << describe(b.tree()).toStdString();
    EXPECT_TRUE(waitFor([&] { return waiting().isEmpty(); }, kSyncMs)) << describe(waiting()).toStdString();
}

// Kills the engine and takes away the event queue files it left, as if
// the events had still waited in its memory.
bool killLosingTheQueuedEvents(SyncComputer &computer)
{
    computer.kill();
    const QString events = computer.supportFile(QStringLiteral("syncer/Queues/Events"));
    return QFileInfo(events).isDir() && QDir(events).removeRecursively();
}

// A deletion the server refused, whose event did not outlive the engine's
// end (it waited in memory for its queue file when the engine was killed:
// here the queue files are taken away), goes again at the next start from
// the rename/delete database: the file leaves B and does not come back to A.
TEST_F(SyncE2E, ADeletionWhoseEventWasLostGoesAgainFromItsDatabaseAtTheNextStart)
{
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/gone.txt"), "12345");
    a.write(QStringLiteral("Docs/kept.txt"), "kept");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("Docs/gone.txt")); }, kSyncMs));
    account.setFaultPlan(R"([{"op": "delete", "error": "refused", "times": 1000000}])");
    ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("Docs/gone.txt"))));
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("Delete failed, kept for the next pass"); }, kSyncMs))
        << a.trace().right(4000).toStdString();
    // Its row is gone from what the engine has on record: the walk at the
    // next start finds nothing to delete.
    ASSERT_TRUE(waitFor([&] { return !a.recordedRows(QStringLiteral("BACKUP_STATUS")).contains(QStringLiteral("/Docs/gone.txt")); },
                        kSyncMs));
    ASSERT_TRUE(killLosingTheQueuedEvents(a));
    account.setFaultPlan("[]");
    a.start();
    const auto linesOfGone = [&] {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(a.trace()).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("gone.txt")) || line.contains(QLatin1String("Sync starts")) || line.contains(QLatin1String("elet")))
                lines.append(line);
        return lines.join(QLatin1Char('\n')).toStdString();
    };
    EXPECT_TRUE(waitFor([&] { return a.trace().contains("/Docs/gone.txt was deleted here before the engine stopped: its deletion goes again"); },
                        kSyncMs))
        << linesOfGone();
    EXPECT_TRUE(waitFor([&] { return !b.tree().contains(QStringLiteral("Docs/gone.txt")); }, kSyncMs)) << describe(b.tree()).toStdString();
    a.write(QStringLiteral("Docs/after.txt"), "after");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("Docs/after.txt")); }, kSyncMs));
    EXPECT_FALSE(a.tree().contains(QStringLiteral("Docs/gone.txt"))) << describe(a.tree()).toStdString();
    EXPECT_EQ(a.tree().value(QStringLiteral("Docs/kept.txt")), QByteArray("kept"));
}

// A rename the server refused, whose event a kill lost (the queue files are
// taken away), goes again at the next start from the rename/delete database:
// its row already stands under the new name, so the walk finds nothing, yet
// B gets the new name and loses the old, and the old name does not come back
// to A. A renamed folder goes the same way.
TEST_F(SyncE2E, ARenameWhoseEventWasLostGoesAgainFromItsDatabaseAtTheNextStart)
{
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/old.txt"), "renamed");
    a.write(QStringLiteral("Box/inner.txt"), "in a folder");
    a.write(QStringLiteral("Docs/kept.txt"), "kept");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("Docs/old.txt")) && b.tree().contains(QStringLiteral("Box/inner.txt")); },
                        kSyncMs));
    account.setFaultPlan(R"([{"op": "rename", "error": "refused", "times": 1000000}])");
    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Docs/old.txt")), a.path(QStringLiteral("Docs/new.txt"))));
    ASSERT_TRUE(QDir().rename(a.path(QStringLiteral("Box")), a.path(QStringLiteral("Crate"))));
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("Rename failed, kept for the next pass"); }, kSyncMs))
        << a.trace().right(4000).toStdString();
    ASSERT_TRUE(waitFor([&] {
        const QMap<QString, QString> rows = a.recordedRows(QStringLiteral("BACKUP_STATUS"));
        return rows.contains(QStringLiteral("/Docs/new.txt")) && !rows.contains(QStringLiteral("/Docs/old.txt"))
            && rows.contains(QStringLiteral("/Crate/inner.txt")) && !rows.contains(QStringLiteral("/Box/inner.txt"));
    }, kSyncMs)) << describe(a.recordedRows(QStringLiteral("BACKUP_STATUS"))).toStdString();
    ASSERT_TRUE(killLosingTheQueuedEvents(a));
    account.setFaultPlan("[]");
    a.start();
    EXPECT_TRUE(waitFor([&] {
        return a.trace().contains("/Docs/old.txt was renamed here to /Docs/new.txt before the engine stopped: its rename goes again")
            && a.trace().contains("/Box was renamed here to /Crate before the engine stopped: its rename goes again");
    }, kSyncMs)) << a.trace().right(4000).toStdString();
    const QMap<QString, QByteArray> renamed{{QStringLiteral("Docs/"), ""},
                                            {QStringLiteral("Docs/new.txt"), "renamed"},
                                            {QStringLiteral("Docs/kept.txt"), "kept"},
                                            {QStringLiteral("Crate/"), ""},
                                            {QStringLiteral("Crate/inner.txt"), "in a folder"}};
    EXPECT_TRUE(waitFor([&] { return b.tree() == renamed; }, kSyncMs)) << describe(b.tree()).toStdString();
    a.write(QStringLiteral("Docs/after.txt"), "after");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("Docs/after.txt")); }, kSyncMs));
    QMap<QString, QByteArray> onA = a.tree();
    onA.remove(QStringLiteral("Docs/after.txt"));
    EXPECT_EQ(onA, renamed) << describe(a.tree()).toStdString();
}

// An out-of-box folder chosen while the engine runs syncs: what it holds goes
// up, then a file renamed in it goes up under its new name, a folder made in
// it with a file in one go goes up, an edit goes up again (and the file
// manager hears of it), and a file deleted there loses its row. The
// watchers' changes reach the rows through the out-of-box queue files,
// which are all taken in the end.
TEST_F(SyncE2E, AnOutOfBoxFolderChosenWhileTheEngineRunsSyncsEachChangeMadeInIt)
{
    const QString home = homeOfA();
    plantInHome(QStringLiteral("Work/report.txt"), "report");
    plantInHome(QStringLiteral("Work/old name.txt"), "renamed later");
    plantInHome(QStringLiteral("Work/doomed.txt"), "deleted later");
    const auto onServer = [&](const QString &relative) {
        return account.indexRows(QStringLiteral("/Out of Box/ComputerA") + home + relative, QStringLiteral("upload"));
    };
    const auto rows = [&] { return a.databaseRows(QStringLiteral("FILE_TABLE_OB")); };
    QStringList heard;
    const bool bus = QDBusConnection::sessionBus().isConnected();
    const int token = bus ? DistributedNotificationCenter::defaultCenter()->addObserver(
                                QStringLiteral("FilessyncListGot"),
                                [&heard](const QString &, const QString &, const QVariantMap &info) {
                                    heard += info.value(QStringLiteral("syncList")).toStringList();
                                })
                          : 0;
    a.start();
    a.write(QStringLiteral("first.txt"), "the engine runs");
    ASSERT_TRUE(waitFor([&] { return account.indexRows(QStringLiteral("/first.txt"), QStringLiteral("upload")) == 1; }, kSyncMs));

    listOutOfBox({QStringLiteral("Work")});
    ASSERT_TRUE(waitFor([&] {
        return onServer(QStringLiteral("Work/report.txt")) == 1 && onServer(QStringLiteral("Work/old name.txt")) == 1
            && onServer(QStringLiteral("Work/doomed.txt")) == 1;
    }, kSyncMs)) << describe(rows()).toStdString();

    ASSERT_TRUE(QFile::rename(home + QStringLiteral("Work/old name.txt"), home + QStringLiteral("Work/new name.txt")));
    ASSERT_TRUE(QFile::remove(home + QStringLiteral("Work/doomed.txt")));
    plantInHome(QStringLiteral("Work/Made/Inner/made.txt"), "made in one go");
    plantInHome(QStringLiteral("Work/report.txt"), "report, second draft");
    const QMap<QString, QString> synced{{home + QStringLiteral("Work/report.txt"), QStringLiteral("1")},
                                        {home + QStringLiteral("Work/new name.txt"), QStringLiteral("1")},
                                        {home + QStringLiteral("Work/Made"), QStringLiteral("1")},
                                        {home + QStringLiteral("Work/Made/Inner"), QStringLiteral("1")},
                                        {home + QStringLiteral("Work/Made/Inner/made.txt"), QStringLiteral("1")}};
    EXPECT_TRUE(waitFor([&] { return rows() == synced; }, kSyncMs)) << describe(rows()).toStdString();
    EXPECT_EQ(onServer(QStringLiteral("Work/new name.txt")), 1);
    EXPECT_EQ(onServer(QStringLiteral("Work/Made/Inner/made.txt")), 1);
    EXPECT_EQ(onServer(QStringLiteral("Work/report.txt")), 2);
    for (const char *queue : {"OBBackup", "OBDelete", "OBRename", "OBCreateDir"}) {
        const QString folder = a.supportFile(QStringLiteral("syncer/Queues/") + QLatin1String(queue));
        EXPECT_TRUE(QFileInfo(folder).isDir()) << queue;
        EXPECT_TRUE(waitFor([&] { return QDir(folder).isEmpty(QDir::Files | QDir::Hidden); }, kSyncMs))
            << queue << ": " << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')).toStdString();
    }
    if (bus) {
        EXPECT_TRUE(waitFor([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return heard.contains(home + QStringLiteral("Work/report.txt"));
        }, kSyncMs)) << heard.join(QLatin1Char(',')).toStdString();
        DistributedNotificationCenter::defaultCenter()->removeObserver(token);
    }
}

// An out-of-box folder taken off the list as soon as its first walk began
// (the walk of its 3,000 files may have ended by the time the next pass sees
// the list: the enumerator's own tests take a folder out in mid-walk): none
// of its files stays in the rows or in the out-of-box queues, and no upload
// of it follows once that is done; a change made just before in a folder
// that stays listed still goes up.
TEST_F(SyncE2E, AnOutOfBoxFolderTakenOffTheListLeavesNoQueuedEntryAndSyncsNothingMoreWhileTheOthersKeepTheirs)
{
    const QString home = homeOfA();
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        plantInHome(QStringLiteral("Big/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
    plantInHome(QStringLiteral("Kept/k.txt"), "first");
    const auto rows = [&] { return a.databaseRows(QStringLiteral("FILE_TABLE_OB")); };
    const auto bigUploads = [&] { return account.indexPathsHolding(home + QStringLiteral("Big/")).filter(QStringLiteral("upload ")).size(); };
    listOutOfBox({QStringLiteral("Big"), QStringLiteral("Kept")});
    a.start();
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("OB : Folder Enumeration Started"); }, kSyncMs));
    plantInHome(QStringLiteral("Kept/k.txt"), "second");
    listOutOfBox({QStringLiteral("Kept")});
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("left the out-of-box folders"); }, kSyncMs)) << a.trace().right(3000).toStdString();

    const QString kept = home + QStringLiteral("Kept/k.txt");
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QString> now = rows();
        return now.size() == 1 && now.value(kept) == "1";
    }, kSyncMs)) << describe(rows()).toStdString();
    EXPECT_GE(account.indexRows(QStringLiteral("/Out of Box/ComputerA") + kept, QStringLiteral("upload")), 1);
    for (const char *queue : {"OBBackup", "OBDelete", "OBRename", "OBCreateDir"}) {
        const QString folder = a.supportFile(QStringLiteral("syncer/Queues/") + QLatin1String(queue));
        EXPECT_TRUE(waitFor([&] { return QDir(folder).isEmpty(QDir::Files | QDir::Hidden); }, kSyncMs))
            << queue << ": " << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')).toStdString();
    }
    // The run under way at the removal may end with files of the folder;
    // after it, none follows: two more edits in the folder that stays go up,
    // each at a pass of its own, and nothing of the removed one with them.
    const int settled = bigUploads();
    const qsizetype passes = a.trace().count("OB : upload");
    for (const char *content : {"third", "fourth"}) {
        const int before = account.indexRows(QStringLiteral("/Out of Box/ComputerA") + kept, QStringLiteral("upload"));
        plantInHome(QStringLiteral("Kept/k.txt"), content);
        ASSERT_TRUE(waitFor([&] {
            return account.indexRows(QStringLiteral("/Out of Box/ComputerA") + kept, QStringLiteral("upload")) > before;
        }, kSyncMs)) << content;
    }
    EXPECT_EQ(bigUploads(), settled);
    EXPECT_LE(a.trace().count("OB : upload"), passes + 2 + 2) << "only the kept file's uploads may follow";
    for (const QString &path : rows().keys())
        EXPECT_FALSE(path.startsWith(home + QStringLiteral("Big/"))) << path.toStdString();
}

// An image uploaded from the sync folder gets its three previews in the
// account; a text file gets none, the engine's batch folder goes once they
// are sent, and B's folder receives the image alone.
TEST_F(SyncE2E, AnUploadedImageGetsItsThreePreviewsInTheAccount)
{
    a.start();
    b.start();
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    const QString drawn = a.root() + QStringLiteral("/cat.png");
    ASSERT_TRUE(image.save(drawn, "PNG"));
    QDir().mkpath(a.path(QStringLiteral("Photos")));
    // Moved in whole, as a finished download or a copy would land.
    ASSERT_TRUE(QFile::rename(drawn, a.path(QStringLiteral("Photos/cat.png"))));
    a.write(QStringLiteral("Photos/notes.txt"), "not an image");
    const auto preview = [&](const QString &name) {
        QDirIterator files(QDir(account.storage()).filePath(QStringLiteral("syncer/thumbnails")), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith(QStringLiteral("/Photos/") + name))
                return path;
        }
        return QString();
    };
    const struct
    {
        const char *suffix;
        QSize size;
    } kinds[] = {{"_THINT", {800, 600}}, {"_THSML", {135, 135}}, {"_THTIN", {40, 40}}};
    for (const auto &kind : kinds) {
        const QString name = QStringLiteral("cat.png") + QLatin1String(kind.suffix);
        ASSERT_TRUE(waitFor([&] { return !preview(name).isEmpty(); }, kSyncMs)) << name.toStdString();
        EXPECT_EQ(QImageReader(preview(name)).size(), kind.size) << name.toStdString();
        EXPECT_EQ(QImageReader(preview(name)).format(), "jpeg") << name.toStdString();
    }
    EXPECT_TRUE(preview(QStringLiteral("notes.txt_THINT")).isEmpty());
    ASSERT_TRUE(same());
    EXPECT_EQ(b.tree().keys(), (QStringList{QStringLiteral("Photos/"), QStringLiteral("Photos/cat.png"),
                                            QStringLiteral("Photos/notes.txt")}));
    const auto batchFolders = [&] {
        QStringList found;
        QDirIterator folders(a.root(), {QStringLiteral("Thumbs_*")}, QDir::Dirs, QDirIterator::Subdirectories);
        while (folders.hasNext())
            found << folders.next();
        return found;
    };
    EXPECT_TRUE(waitFor([&] { return batchFolders().isEmpty(); }, kSyncMs)) << batchFolders().join(' ').toStdString();
}

// The picture metadata of uploaded images follows their previews to the
// account, in the sync engine's form: a value an image lacks reads "--", an
// image without any value (and a file that is not an image) sends nothing.
TEST_F(SyncE2E, UploadedImagesSendTheirPictureMetadata)
{
    a.start();
    const auto drawn = [this](const QString &name, const char *format,
                              const std::map<std::string, std::string> &exif) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 20));
        const QString path = a.root() + QLatin1Char('/') + name;
        ASSERT_TRUE(image.save(path, format));
        if (!exif.empty()) {
            auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
            file->readMetadata();
            for (const auto &[key, value] : exif)
                file->exifData()[key] = value;
            file->writeMetadata();
        }
        QDir().mkpath(a.path(QStringLiteral("Trip")));
        ASSERT_TRUE(QFile::rename(path, a.path(QStringLiteral("Trip/") + name)));
    };
    drawn(QStringLiteral("lima.jpg"), "JPEG",
          {{"Exif.Photo.DateTimeDigitized", "2021:07:04 10:11:12"},
           {"Exif.Image.Model", "KV-Cam 7"},
           {"Exif.GPSInfo.GPSLatitudeRef", "S"},
           {"Exif.GPSInfo.GPSLatitude", "12/1 30/1 0/1"},
           {"Exif.GPSInfo.GPSLongitudeRef", "W"},
           {"Exif.GPSInfo.GPSLongitude", "77/1 15/1 0/1"}});
    drawn(QStringLiteral("camera only.jpg"), "JPEG", {{"Exif.Image.Model", "KV-Cam 7"}});
    drawn(QStringLiteral("plain.png"), "PNG", {});
    a.write(QStringLiteral("Trip/notes.txt"), "not an image");
    const QString records = QDir(account.storage()).filePath(QStringLiteral("syncer/imagemeta.jsonl"));
    const auto attributes = [&] {
        QMap<QString, QString> byFile;
        QFile file(records);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QJsonObject record = QJsonDocument::fromJson(line).object();
                if (!record.isEmpty())
                    byFile.insert(record.value(QStringLiteral("file")).toString(), record.value(QStringLiteral("attributes")).toString());
            }
        }
        return byFile;
    };
    ASSERT_TRUE(waitFor([&] { return attributes().size() >= 2; }, kSyncMs)) << a.trace().right(3000).toStdString();
    // Paths are the images' places below the sync folder.
    const QMap<QString, QString> expected = {
        {QStringLiteral("/Trip/lima.jpg"), QStringLiteral("Dt:2021/07/04 10:11:12|Lt:-12.5,Lg:-77.25|Dev:KV-Cam 7")},
        {QStringLiteral("/Trip/camera only.jpg"), QStringLiteral("Dt:--|Lt:--,Lg:--|Dev:KV-Cam 7")}};
    const QMap<QString, QString> sent = attributes();
    EXPECT_EQ(sent, expected) << QStringList(sent.keyBegin(), sent.keyEnd()).join(QLatin1Char(' ')).toStdString() << " = "
                              << sent.values().join(QLatin1Char(' ')).toStdString();
}

// Videos sent up are handed to the account's conversion service after the
// run, at most 25 a request, with the sync account's login in the request's
// body (never in its address); other files are not.
TEST_F(SyncE2E, UploadedVideosAreHandedToTheConversionService)
{
    a.start();
    QStringList videos;
    for (int i = 0; i < 27; ++i) {
        videos.append(QStringLiteral("/Clips & more/take %1.%2").arg(i).arg(i % 2 ? QStringLiteral("MOV") : QStringLiteral("mp4")));
        a.write(videos.last().mid(1), QByteArray("frames ") + QByteArray::number(i));
    }
    a.write(QStringLiteral("Clips & more/notes.txt"), "not a video");
    const auto sentFiles = [&] {
        QStringList files;
        for (const QJsonObject &request : account.serviceRequests(QStringLiteral("/cgi-bin/convert.cgi"))) {
            const QJsonArray listed = request.value(QStringLiteral("formLists")).toObject().value(QStringLiteral("p")).toArray();
            if (listed.isEmpty())
                files.append(request.value(QStringLiteral("form")).toObject().value(QStringLiteral("p")).toString());
            for (const QJsonValue &file : listed)
                files.append(file.toString());
        }
        return files;
    };
    ASSERT_TRUE(waitFor([&] { return sentFiles().size() >= videos.size(); }, kSyncMs)) << a.trace().right(3000).toStdString();
    QStringList sent = sentFiles();
    sent.sort();
    videos.sort();
    EXPECT_EQ(sent.join(QLatin1Char('|')).toStdString(), videos.join(QLatin1Char('|')).toStdString());
    for (const QJsonObject &request : account.serviceRequests(QStringLiteral("/cgi-bin/convert.cgi"))) {
        const QJsonObject form = request.value(QStringLiteral("form")).toObject();
        EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        EXPECT_EQ(form.value(QStringLiteral("username")).toString(), QStringLiteral("syncer"));
        EXPECT_EQ(form.value(QStringLiteral("password")).toString(), QStringLiteral("<matches>"));
        EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty());
        EXPECT_FALSE(form.contains(QStringLiteral("pvtkey"))) << "the account is on the default key";
        EXPECT_LE(request.value(QStringLiteral("formLists")).toObject().value(QStringLiteral("p")).toArray().size(), 25);
        EXPECT_EQ(request.value(QStringLiteral("reply")).toString(), QStringLiteral("SUCCESS"));
    }
    EXPECT_FALSE(a.trace().contains("pw1") || a.interactiveTrace().contains("pw1")) << "the login stays out of the traces";
}

// The account's password and key reach the tool only in the tool's encoded
// form (the stand-in account refuses them otherwise), read from files only
// the user can read; neither trace holds a secret.
TEST_F(SyncE2E, TheToolGetsTheSecretsEncodedFromPrivateFilesAndNoTraceHoldsThem)
{
    a.start();
    a.write(QStringLiteral("sealed.txt"), "sealed");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "sealed.txt") == "sealed"; }, kSyncMs)) << a.trace().toStdString();
    const QByteArray traces = a.trace() + a.interactiveTrace();
    EXPECT_TRUE(traces.contains("startListingWithIndexNumber:"));
    for (const char *name : {"pw", "key"}) {
        const QString file = a.supportFile(QStringLiteral("syncer/Session/") + QLatin1String(name));
        EXPECT_EQ(QFileInfo(file).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                     | QFileDevice::WriteUser),
                  QFileDevice::Permissions())
            << name;
        const QByteArray encoded = readAll(file);
        EXPECT_FALSE(encoded.isEmpty()) << name;
        EXPECT_FALSE(encoded.contains("pw1") || encoded.contains("k8r2w9zq0p3n6v4j")) << name;
        EXPECT_FALSE(traces.contains(encoded)) << name;
    }
    EXPECT_FALSE(traces.contains("pw1"));
    EXPECT_FALSE(traces.contains("k8r2w9zq0p3n6v4j"));
}

// The sync folder moved away (a drive not mounted, a folder renamed), while
// the engine was stopped or while it ran: the engine reports it, disables
// sync and ends; nothing on the server is deleted for the missing files.
class SyncFolderGoneE2E : public SyncE2E, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SyncFolderGoneE2E, DisablesSyncAndDeletesNothing)
{
    const bool whileRunning = GetParam();
    MonitorPeer monitor(a);
    a.start();
    b.start();
    a.write(QStringLiteral("kept/one.txt"), "one");
    a.write(QStringLiteral("two.txt"), "two");
    ASSERT_TRUE(same());
    ASSERT_TRUE(recordedAsSynced(a, {QStringLiteral("/two.txt"), QStringLiteral("/kept/one.txt")}));
    if (!whileRunning)
        a.kill();
    ASSERT_TRUE(QDir().rename(a.folder(), a.folder() + QStringLiteral(" moved")));
    if (!whileRunning)
        a.start();
    const QString missing = QStringLiteral("512 Sync has been disabled! Kavora cannot locate the Sync folder. Enable Sync "
                                           "again to resume file sync operations.");
    EXPECT_TRUE(waitFor([&] { return monitor.received().contains(missing); }, kSyncMs))
        << monitor.received().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(monitor.received().contains(QStringLiteral("501 N1029")));
    EXPECT_EQ(a.waitForExit(kSyncMs), 1);
    EXPECT_FALSE(QFileInfo::exists(a.supportFile(QStringLiteral("LastSyncUserLoginDetails.plist"))));
    const QVariantMap unlinked = PropertyList::readFile(a.supportFile(QStringLiteral("UnlinkedUser.plist"))).toMap();
    EXPECT_EQ(unlinked.value(QStringLiteral("syncUserName")).toString(), QStringLiteral("syncer"));
    EXPECT_EQ(unlinked.value(QStringLiteral("containerPath")).toString(), a.folder());
    // No empty folder took the old one's place, and the account holds every file.
    EXPECT_FALSE(QFileInfo::exists(a.folder()));
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    EXPECT_EQ(readAll(storage + "kept/one.txt"), QByteArray("one"));
    EXPECT_EQ(readAll(storage + "two.txt"), QByteArray("two"));
    for (const char *path : {"/kept/one.txt", "/two.txt", "/kept"})
        EXPECT_EQ(indexRowsFor(account, QLatin1String(path), QStringLiteral("delete")), 0) << path;
    // B goes on syncing with the account and keeps its copies.
    b.write(QStringLiteral("after.txt"), "after");
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "after.txt") == "after"; }, kSyncMs));
    EXPECT_EQ(b.tree().value(QStringLiteral("kept/one.txt")), QByteArray("one"));
}

TEST_F(SyncE2E, ASyncFolderMovedByTheApplicationKeepsSyncingInItsNewPlace)
{
    a.start();
    b.start();
    a.write(QStringLiteral("kept/one.txt"), "one");
    ASSERT_TRUE(same());
    ASSERT_TRUE(recordedAsSynced(a, {QStringLiteral("/kept/one.txt")}));
    // The folder moves first and the application names its new place after.
    const QString moved = a.root() + QStringLiteral("/home/alice/Moved Sync");
    ASSERT_TRUE(QDir().rename(a.folder(), moved));
    ASSERT_TRUE(PropertyList::writeFile(a.supportFile(QStringLiteral("SyncFolderPath.plist")),
                                        QVariantMap{{QStringLiteral("alice"), moved}}));
    QFile there(moved + QStringLiteral("/made there.txt"));
    ASSERT_TRUE(there.open(QIODevice::WriteOnly));
    there.write("there");
    there.close();
    b.write(QStringLiteral("from B.txt"), "b");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "made there.txt") == "there"; }, kSyncMs)) << a.trace().right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return readAll(moved + "/from B.txt") == "b"; }, kSyncMs));
    EXPECT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("made there.txt")) == "there"; }, kSyncMs));
    EXPECT_EQ(b.tree().value(QStringLiteral("kept/one.txt")), QByteArray("one"));
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/kept/one.txt"), QStringLiteral("delete")), 0);
    EXPECT_FALSE(QFileInfo::exists(a.folder()));
    EXPECT_TRUE(a.isRunning());
}

INSTANTIATE_TEST_SUITE_P(When, SyncFolderGoneE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "WhileTheEngineRuns" : "WhileTheEngineIsStopped");
                         });

// The account's folder changes to another one while the old one stays:
// the cycle that ran there says it stopped watching, and the old folder's
// files stay as they were.
TEST_F(SyncE2E, ACycleThatEndsForAnotherFolderSaysItStoppedAndLeavesTheOldFolder)
{
    a.start();
    a.write(QStringLiteral("kept/one.txt"), "one");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "kept/one.txt") == "one"; }, kSyncMs)) << a.trace().right(3000).toStdString();
    EXPECT_FALSE(a.trace().contains("Stoped Monitoring for Console : alice User : syncer"));
    const QString other = a.root() + QStringLiteral("/home/alice/Other Sync");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(PropertyList::writeFile(a.supportFile(QStringLiteral("SyncFolderPath.plist")),
                                        QVariantMap{{QStringLiteral("alice"), other}}));
    // The cycle there starts once the old one has stopped.
    ASSERT_TRUE(waitFor([&] { return a.trace().contains(QStringLiteral(" in %1").arg(other).toUtf8()); }, kSyncMs))
        << a.trace().right(3000).toStdString();
    EXPECT_TRUE(a.trace().contains("Stoped Monitoring for Console : alice User : syncer")) << a.trace().right(3000).toStdString();
    EXPECT_EQ(readAll(a.path(QStringLiteral("kept/one.txt"))), QByteArray("one"));
    EXPECT_TRUE(a.isRunning());
}

TEST_F(SyncE2E, AnEditOnBothSidesKeepsBothVersions)
{
    a.start();
    b.start();
    a.write(QStringLiteral("shared.txt"), "original");
    ASSERT_TRUE(same());
    b.kill();
    a.write(QStringLiteral("shared.txt"), "edited on A");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/shared.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "edited on A"; }, kSyncMs));
    // B changes the file while its engine is stopped, and gains a new file.
    b.write(QStringLiteral("shared.txt"), "edited on B while stopped");
    b.write(QStringLiteral("made while stopped.txt"), "new on B");
    b.start();
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("shared.txt")) == "edited on A"; }, kSyncMs))
        << describe(b.tree()).toStdString();
    // B's edit is in sight on both computers, beside A's, under a name that
    // says whose it is; the cache keeps its copy too.
    static const QRegularExpression copyName(
        QStringLiteral("^shared \\(conflict Computer B \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\)\\.txt$"));
    const auto conflictCopy = [](const QMap<QString, QByteArray> &tree) {
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (copyName.match(it.key()).hasMatch())
                return it.value();
        }
        return QByteArray();
    };
    EXPECT_TRUE(waitFor([&] {
        return conflictCopy(a.tree()) == "edited on B while stopped" && conflictCopy(b.tree()) == "edited on B while stopped";
    }, kSyncMs)) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    EXPECT_EQ(a.tree().value(QStringLiteral("shared.txt")), QByteArray("edited on A"));
    EXPECT_EQ(readAll(b.path(QStringLiteral(".KVSCache/ConflictData/shared.txt"))), QByteArray("edited on B while stopped"));
    EXPECT_TRUE(waitFor([&] { return a.tree().value(QStringLiteral("made while stopped.txt")) == "new on B"; }, kSyncMs));
    EXPECT_TRUE(same());
}

} // namespace

namespace {

// Index rows of the account that name the path (uploads, deletions, renames).
int indexRowsFor(const SyncAccount &account, const QString &path, const QString &op)
{
    return account.indexRows(path, op);
}

TEST_F(SyncE2E, ExcludedNamesAndTheEnginesOwnWritesAreNotUploaded)
{
    a.start();
    b.start();
    a.write(QStringLiteral(".~lock.report.txt#"), "lock");
    a.write(QStringLiteral("movie.part1.rar"), "part");
    a.write(QStringLiteral("sub/.DS_Store"), "ds");
    // A link is left alone, and what it points to outside never goes up.
    QFile outside(a.root() + QStringLiteral("/outside.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("not the sync folder's");
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), a.path(QStringLiteral("link.txt"))));
    a.write(QStringLiteral("real.txt"), "real");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("real.txt")) == "real"; }, kSyncMs));
    // One more change passes through both engines after B's download.
    a.write(QStringLiteral("later.txt"), "later");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("later.txt")); }, kSyncMs));
    b.write(QStringLiteral("from B.txt"), "b");
    ASSERT_TRUE(waitFor([&] { return a.tree().contains(QStringLiteral("from B.txt")); }, kSyncMs));
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/real.txt"), QStringLiteral("upload")), 1);
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/later.txt"), QStringLiteral("upload")), 1);
    for (const char *excluded : {"/.~lock.report.txt#", "/movie.part1.rar", "/sub/.DS_Store", "/link.txt"})
        EXPECT_EQ(indexRowsFor(account, QLatin1String(excluded), QStringLiteral("upload")), 0) << excluded;
    EXPECT_FALSE(b.tree().contains(QStringLiteral("movie.part1.rar")));
    EXPECT_FALSE(b.tree().contains(QStringLiteral("link.txt")));
}

// The user's exclusions apply to the sync folder: a folder of the list, a
// name pattern and a file the file manager hides never go up, and whatever
// the server holds under such a name stays away from the file here. A
// pattern taken out of the list gives its files back to sync at once.
TEST_F(SyncE2E, AnExcludedFolderPatternAndHiddenFileAreNotUploaded)
{
    const auto writeLists = [&](const QVariantMap &patterns) {
        writeExclusions({{QStringLiteral("User specified Exclusion"), QVariantMap{{a.path(QStringLiteral("Private")), true}}},
                         {QStringLiteral("Partial File Exclusion"), patterns}});
    };
    ASSERT_NO_FATAL_FAILURE(writeLists({{QStringLiteral("*.iso"), true}}));
    a.write(QStringLiteral("Private/diary.txt"), "mine");
    a.write(QStringLiteral("Docs/disk.ISO"), "image");
    a.write(QStringLiteral("Docs/.hidden"), "secret.txt\n");
    a.write(QStringLiteral("Docs/secret.txt"), "hidden");
    a.write(QStringLiteral("Docs/plain.txt"), "plain");
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/plain.txt")) == "plain"; }, kSyncMs));
    // Changes made while the engine runs keep to the lists as well.
    a.write(QStringLiteral("Private/later.txt"), "mine too");
    a.write(QStringLiteral("Docs/other.iso"), "image");
    a.write(QStringLiteral("Docs/after.txt"), "after");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/after.txt")) == "after"; }, kSyncMs));
    for (const char *excluded : {"/Private/diary.txt", "/Private/later.txt", "/Docs/disk.ISO", "/Docs/other.iso", "/Docs/secret.txt"})
        EXPECT_EQ(indexRowsFor(account, QLatin1String(excluded), QStringLiteral("upload")), 0) << excluded;
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/Docs/.hidden"), QStringLiteral("upload")), 1);
    // A copy of an excluded name from another computer leaves the file here alone.
    b.write(QStringLiteral("Private/diary.txt"), "B's diary");
    b.write(QStringLiteral("Docs/from B.txt"), "b");
    ASSERT_TRUE(waitFor([&] { return a.tree().contains(QStringLiteral("Docs/from B.txt")); }, kSyncMs));
    EXPECT_EQ(a.tree().value(QStringLiteral("Private/diary.txt")), "mine");

    ASSERT_NO_FATAL_FAILURE(writeLists({}));
    EXPECT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/disk.ISO")) == "image"
                                  && b.tree().value(QStringLiteral("Docs/other.iso")) == "image"; }, kSyncMs))
        << describe(b.tree()).toStdString();
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/Private/later.txt"), QStringLiteral("upload")), 0);
}

// Files already waiting in the upload queue when the user's lists come to
// name them are left out by the upload manager's filter: a folder of the
// list, a pattern and a file the file manager hides never go up, and the
// trace names them as left out of the set, while the rest goes.
TEST_F(SyncE2E, FilesQueuedBeforeTheListsNamedThemAreLeftOutByTheUploadFilter)
{
    MonitorPeer monitor(a);
    ASSERT_TRUE(pausedAfterAFirstUpload(monitor));
    a.write(QStringLiteral("Private/diary.txt"), "mine");
    a.write(QStringLiteral("Docs/disk.iso"), "image");
    a.write(QStringLiteral("Docs/secret.txt"), "hidden");
    a.write(QStringLiteral("Docs/plain.txt"), "plain");
    const QStringList queued{QStringLiteral("/Private/diary.txt"), QStringLiteral("/Docs/disk.iso"),
                             QStringLiteral("/Docs/secret.txt"), QStringLiteral("/Docs/plain.txt")};
    ASSERT_TRUE(waitFor([&] {
        const QMap<QString, QString> rows = a.databaseRows();
        return std::all_of(queued.cbegin(), queued.cend(), [&](const QString &rel) { return rows.value(rel) == QLatin1String("0"); });
    }, kSyncMs)) << a.trace().right(3000).toStdString();
    // Hidden once queued; the lists come while the files wait.
    a.write(QStringLiteral("Docs/.hidden"), "secret.txt\n");
    ASSERT_NO_FATAL_FAILURE(writeExclusions({{QStringLiteral("User specified Exclusion"), QVariantMap{{a.path(QStringLiteral("Private")), true}}},
                                             {QStringLiteral("Partial File Exclusion"), QVariantMap{{QStringLiteral("*.iso"), true}}}}));
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("Excluded from sync: 1 folder(s) or file(s) and 1 name pattern(s)"); }, kSyncMs));
    monitor.send(503);
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "Docs/plain.txt") == "plain"; }, kSyncMs)) << a.trace().right(3000).toStdString();
    ASSERT_TRUE(waitFor([&] { return a.trace().contains("Excluded files set form Backup:"); }, kSyncMs));
    const QString trace = QString::fromUtf8(a.trace());
    // The paths named under the line, one a line.
    QStringList leftOut;
    for (const QString &line : trace.mid(trace.indexOf(QLatin1String("Excluded files set form Backup:"))).split(QLatin1Char('\n')).mid(1)) {
        if (!line.startsWith(a.path(QString())))
            break;
        leftOut.append(line);
    }
    for (const QString &rel : {QStringLiteral("/Private/diary.txt"), QStringLiteral("/Docs/disk.iso"), QStringLiteral("/Docs/secret.txt")}) {
        EXPECT_EQ(indexRowsFor(account, rel, QStringLiteral("upload")), 0) << rel.toStdString();
        EXPECT_FALSE(QFileInfo::exists(storage + rel.mid(1))) << rel.toStdString();
        EXPECT_TRUE(leftOut.contains(a.path(rel.mid(1)))) << rel.toStdString() << leftOut.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(leftOut.size(), 3) << leftOut.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(indexRowsFor(account, QStringLiteral("/Docs/plain.txt"), QStringLiteral("upload")), 1);
}

// The user's file-type filters keep files out of sync by their type: an
// excluded type never goes up; while some types are included, only files of
// those go; once the filters are gone, what they kept out goes up.
TEST_F(SyncE2E, FilesOfAnExcludedTypeOrOfATypeNotIncludedAreNotUploaded)
{
    const auto writeLists = [&](const QVariantMap &filters) { writeExclusions(filters); };
    const auto uploads = [&](const char *path) { return indexRowsFor(account, QLatin1String(path), QStringLiteral("upload")); };
    ASSERT_NO_FATAL_FAILURE(writeLists({{QStringLiteral("Excluded File Types"), QVariantList{QStringLiteral("tmp")}}}));
    a.write(QStringLiteral("Docs/scratch.TMP"), "scratch");
    a.write(QStringLiteral("Docs/photo.jpg"), "photo");
    a.write(QStringLiteral("Docs/keep.txt"), "keep");
    a.start();
    b.start();
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/keep.txt")) == "keep" && b.tree().contains(QStringLiteral("Docs/photo.jpg")); },
                        kSyncMs));
    a.write(QStringLiteral("Docs/later.tmp"), "later");
    a.write(QStringLiteral("Docs/marker one.txt"), "one");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("Docs/marker one.txt")); }, kSyncMs));
    EXPECT_EQ(uploads("/Docs/scratch.TMP"), 0);
    EXPECT_EQ(uploads("/Docs/later.tmp"), 0);

    ASSERT_NO_FATAL_FAILURE(writeLists({{QStringLiteral("Included File Types"), QVariantList{QStringLiteral("txt")}}}));
    a.write(QStringLiteral("Docs/picture.png"), "picture");
    a.write(QStringLiteral("Docs/marker two.txt"), "two");
    ASSERT_TRUE(waitFor([&] { return b.tree().contains(QStringLiteral("Docs/marker two.txt")); }, kSyncMs));
    EXPECT_EQ(uploads("/Docs/picture.png"), 0);
    EXPECT_EQ(uploads("/Docs/scratch.TMP"), 0);
    // Kept out here, a file already synced stays as it is on the other side.
    EXPECT_EQ(b.tree().value(QStringLiteral("Docs/photo.jpg")), QByteArray("photo"));

    ASSERT_NO_FATAL_FAILURE(writeLists({}));
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = b.tree();
        return tree.value(QStringLiteral("Docs/scratch.TMP")) == "scratch" && tree.value(QStringLiteral("Docs/later.tmp")) == "later"
            && tree.value(QStringLiteral("Docs/picture.png")) == "picture";
    }, kSyncMs)) << describe(b.tree()).toStdString();
}

// An edit made while the engine is stopped that keeps the size and the
// second of the modification time (only its fraction and the change time
// move) still counts as an edit at the next start: also when the engine
// stopped before any listing passed its upload, so that the next start lists
// the account from the first index and meets that upload looking like the
// edited file.
struct StoppedEditCase
{
    const char *name;
    bool listedBeforeStop; // a listing passed the upload before the engine stopped
};

void PrintTo(const StoppedEditCase &edit, std::ostream *out)
{
    *out << edit.name;
}

class SyncStoppedEditE2E : public SyncE2E, public ::testing::WithParamInterface<StoppedEditCase>
{
};

TEST_P(SyncStoppedEditE2E, AnEditOfTheSameSizeInTheSameSecondWhileStoppedIsUploadedAtTheNextStart)
{
    const QString indexFile = a.supportFile(QStringLiteral("syncer/indexFile.txt"));
    // Only the listing at the start, before the upload.
    if (!GetParam().listedBeforeStop)
        a.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 3600000}});
    a.start();
    a.write(QStringLiteral("same second.txt"), "first version");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/same second.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "first version"; }, kSyncMs));
    expectDatabaseAgrees(a);
    if (GetParam().listedBeforeStop)
        ASSERT_TRUE(waitFor([&] { return readAll(indexFile).trimmed().toLongLong() > 0; }, kSyncMs));
    a.kill();
    ASSERT_EQ(readAll(indexFile).trimmed().toLongLong() > 0, GetParam().listedBeforeStop);
    a.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 600}});
    const QByteArray local = QFile::encodeName(a.path(QStringLiteral("same second.txt")));
    struct stat before;
    ASSERT_EQ(::stat(local.constData(), &before), 0);
    a.write(QStringLiteral("same second.txt"), "other version");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_nsec = (before.st_mtim.tv_nsec + 1) % 1000000000L;
    ASSERT_EQ(::utimensat(AT_FDCWD, local.constData(), times, 0), 0);
    a.start();
    EXPECT_TRUE(waitFor([&] { return readAll(stored) == "other version"; }, kSyncMs))
        << "stored: " << readAll(stored).toStdString() << "\nA's trace:\n" << a.trace().right(4000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Starts, SyncStoppedEditE2E,
                         ::testing::Values(StoppedEditCase{"listed before the stop", true},
                                           StoppedEditCase{"not listed before the stop", false}),
                         [](const ::testing::TestParamInfo<StoppedEditCase> &info) {
                             return info.param.listedBeforeStop ? std::string("ListedBeforeTheStop")
                                                                : std::string("NotListedBeforeTheStop");
                         });

// An edit that keeps the size and puts the modification time back to the
// nanosecond (a tool that keeps times, an editor that restores them) leaves
// only the change time moved: the engine compares the content it synced.
struct KeptTimesCase
{
    const char *name;
    bool whileStopped;       // the edit is made while A's engine is stopped
    bool otherComputerEdits; // B uploads an edit of its own before A starts
};

void PrintTo(const KeptTimesCase &edit, std::ostream *out)
{
    *out << edit.name;
}

class SyncKeptTimesE2E : public SyncE2E, public ::testing::WithParamInterface<KeptTimesCase>
{
};

TEST_P(SyncKeptTimesE2E, AnEditThatKeepsSizeAndTimesIsNotLost)
{
    const KeptTimesCase &edit = GetParam();
    const QString name = QStringLiteral("kept times.txt");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/") + name);
    a.start();
    if (edit.otherComputerEdits)
        b.start();
    a.write(name, "first version");
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "first version"; }, kSyncMs));
    expectDatabaseAgrees(a);
    if (edit.otherComputerEdits)
        ASSERT_TRUE(same());
    if (edit.whileStopped)
        a.kill();
    const QByteArray local = QFile::encodeName(a.path(name));
    struct stat before;
    ASSERT_EQ(::stat(local.constData(), &before), 0);
    a.write(name, "other version");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, local.constData(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(::stat(local.constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (edit.otherComputerEdits) {
        b.write(name, "third version");
        ASSERT_TRUE(waitFor([&] { return readAll(stored) == "third version"; }, kSyncMs));
    }
    if (edit.whileStopped)
        a.start();
    if (!edit.otherComputerEdits) {
        EXPECT_TRUE(waitFor([&] { return readAll(stored) == "other version"; }, kSyncMs))
            << "stored: " << readAll(stored).toStdString() << "\nA's trace:\n" << a.trace().right(4000).toStdString();
        return;
    }
    // Both edits are in sight in both folders: one under the name, the
    // other as a conflict copy beside it.
    const auto holdsBoth = [](const QMap<QString, QByteArray> &tree) {
        const QList<QByteArray> contents = tree.values();
        return contents.count("other version") == 1 && contents.count("third version") == 1;
    };
    EXPECT_TRUE(waitFor([&] { return holdsBoth(a.tree()) && holdsBoth(b.tree()); }, kSyncMs))
        << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    EXPECT_TRUE(same());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncKeptTimesE2E,
    ::testing::Values(KeptTimesCase{"WhileRunning", false, false}, KeptTimesCase{"WhileStopped", true, false},
                      KeptTimesCase{"WhileStoppedMeetingAnEditOfTheOtherComputer", true, true}),
    [](const ::testing::TestParamInfo<KeptTimesCase> &info) { return std::string(info.param.name); });

// A file whose modification time goes back (a version put back, a copy
// that kept its own time, a file moved in over it) changed all the same: it
// goes up, and the other computer, whose copy is newer by its time, takes
// it down and sends nothing back, not even over A's next edit.
struct TimeMovedBackCase
{
    const char *name;
    bool movedInOver;  // a file with an older time is moved in over it, else the time is set back in place
    bool whileStopped; // the change is made while A's engine is stopped
};

void PrintTo(const TimeMovedBackCase &change, std::ostream *out)
{
    *out << change.name;
}

class SyncTimeMovedBackE2E : public SyncE2E, public ::testing::WithParamInterface<TimeMovedBackCase>
{
};

TEST_P(SyncTimeMovedBackE2E, TheOlderCopyGoesUpAndItsDownloadDoesNotComeBack)
{
    const TimeMovedBackCase &change = GetParam();
    const QString name = QStringLiteral("Docs/report.txt");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/") + name);
    const auto uploads = [&] { return account.indexRows(QLatin1Char('/') + name, QStringLiteral("upload")); };
    a.start();
    b.start();
    a.write(name, "the newer text");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(name) == "the newer text"; }, kSyncMs)) << b.trace().right(3000).toStdString();
    ASSERT_TRUE(waitFor([&] { return a.recordedRows(QStringLiteral("BACKUP_STATUS")).value(QLatin1Char('/') + name) == "1"; }, kSyncMs))
        << describe(a.recordedRows(QStringLiteral("BACKUP_STATUS"))).toStdString();
    if (change.whileStopped)
        a.kill();

    const QString older = change.movedInOver ? a.root() + QStringLiteral("/older copy.txt") : a.path(name);
    QFile file(older);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("the older text");
    file.close();
    const struct timespec times[2] = {{0, UTIME_OMIT}, {QDateTime::currentSecsSinceEpoch() - 3600, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(older).constData(), times, 0), 0);
    if (change.movedInOver)
        ASSERT_TRUE(std::rename(QFile::encodeName(older).constData(), QFile::encodeName(a.path(name)).constData()) == 0);
    if (change.whileStopped)
        a.start();

    EXPECT_TRUE(waitFor([&] { return readAll(stored) == "the older text"; }, kSyncMs))
        << "stored: " << readAll(stored).toStdString() << "\nA's trace:\n" << a.trace().right(4000).toStdString();
    EXPECT_TRUE(waitFor([&] { return b.tree().value(name) == "the older text"; }, kSyncMs)) << b.trace().right(3000).toStdString();
    a.write(name, "the last text");
    EXPECT_TRUE(waitFor([&] { return b.tree().value(name) == "the last text"; }, kSyncMs)) << b.trace().right(3000).toStdString();
    // B's own edit after it: once A has it, A has listed whatever B sent before.
    b.write(QStringLiteral("marker.txt"), "made on B");
    ASSERT_TRUE(waitFor([&] { return a.tree().value(QStringLiteral("marker.txt")) == "made on B"; }, kSyncMs))
        << b.trace().right(3000).toStdString();
    EXPECT_EQ(readAll(stored).toStdString(), "the last text");
    EXPECT_EQ(a.tree().value(name).toStdString(), "the last text");
    // A's three copies went up, and nothing of B's.
    EXPECT_EQ(uploads(), 3) << b.trace().right(4000).toStdString();
    EXPECT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncTimeMovedBackE2E,
    ::testing::Values(TimeMovedBackCase{"SetBackInPlace", false, false}, TimeMovedBackCase{"MovedInOver", true, false},
                      TimeMovedBackCase{"SetBackWhileStopped", false, true}),
    [](const ::testing::TestParamInfo<TimeMovedBackCase> &info) { return std::string(info.param.name); });

// The cache of replaced files keeps its day folders 3 days and ConflictData
// for good. A purges at its start, its last purge being 8 days old; B has
// never purged and does so after a listing that moved a file into its cache.
TEST_F(SyncE2E, TheCacheOfReplacedFilesLosesDayFoldersThreeDaysOldAndKeepsConflictData)
{
    const QDate today = QDate::currentDate();
    const QString old = today.addDays(-5).toString(QStringLiteral("yyyy-MM-dd"));
    const QString recent = today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    for (SyncComputer *computer : {&a, &b}) {
        computer->write(QStringLiteral(".KVSCache/") + old + QStringLiteral("/Docs/old.txt"), "old");
        computer->write(QStringLiteral(".KVSCache/") + recent + QStringLiteral("/recent.txt"), "recent");
        computer->write(QStringLiteral(".KVSCache/ConflictData/Docs/set aside.txt"), "set aside");
    }
    const QDateTime lastPurge = QDateTime::currentDateTime().addDays(-8);
    QDir().mkpath(QFileInfo(a.engineDefaultsFile()).path());
    ASSERT_TRUE(PropertyList::writeFile(a.engineDefaultsFile(), QVariantMap{{QStringLiteral("CACHE_CLEARED_DATE"), lastPurge}}));
    const auto purged = [&old](const SyncComputer &computer) {
        return !QFileInfo::exists(computer.path(QStringLiteral(".KVSCache/") + old));
    };
    const auto purgedOn = [](const SyncComputer &computer) {
        return PropertyList::readFile(computer.engineDefaultsFile()).toMap().value(QStringLiteral("CACHE_CLEARED_DATE")).toDateTime();
    };
    a.start();
    ASSERT_TRUE(waitFor([&] { return purged(a); }, kSyncMs)) << a.trace().right(3000).toStdString();
    // Stored once the purge is done.
    EXPECT_TRUE(waitFor([&] { return purgedOn(a) > lastPurge.addDays(7); }, kSyncMs));

    // B's first listing moves nothing into its cache: nothing is purged yet.
    a.write(QStringLiteral("goes.txt"), "goes");
    b.start();
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("goes.txt")) == "goes"; }, kSyncMs));
    EXPECT_FALSE(purged(b));
    ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("goes.txt"))));
    EXPECT_TRUE(waitFor([&] { return purged(b) && !b.tree().contains(QStringLiteral("goes.txt")); }, kSyncMs))
        << b.trace().right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return purgedOn(b).isValid(); }, kSyncMs));
    for (const SyncComputer *computer : {&a, &b}) {
        EXPECT_EQ(readAll(computer->path(QStringLiteral(".KVSCache/") + recent + QStringLiteral("/recent.txt"))), "recent");
        EXPECT_EQ(readAll(computer->path(QStringLiteral(".KVSCache/ConflictData/Docs/set aside.txt"))), "set aside");
    }
    // The deleted file waits in B's cache of today.
    EXPECT_EQ(readAll(b.path(QStringLiteral(".KVSCache/") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("/goes.txt"))), "goes");
}

// Names that end in a blank cannot be held on the account's other
// platforms: they never reach the server as they are, are renamed here (a
// taken name gets the white-space conflict suffix), arrive on the other
// computer under the new names, and the session log says what was renamed.
TEST_F(SyncE2E, NamesEndingInABlankAreRenamedAndArriveUnderTheirNewNames)
{
    a.start();
    b.start();
    a.write(QStringLiteral("taken.txt"), "plain");
    ASSERT_TRUE(same());
    a.write(QStringLiteral("Docs /inner.txt"), "inside a folder ending in a blank");
    a.write(QStringLiteral("taken.txt "), "ends in a blank");
    const QMap<QString, QByteArray> wanted = {{QStringLiteral("Docs/"), QByteArray()},
                                              {QStringLiteral("Docs/inner.txt"), "inside a folder ending in a blank"},
                                              {QStringLiteral("taken.txt"), "plain"},
                                              {QStringLiteral("taken (White Space Conflict).txt"), "ends in a blank"}};
    EXPECT_TRUE(waitFor([&] { return a.tree() == wanted && b.tree() == wanted; }, kSyncMs))
        << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    QDirIterator stored(account.storage(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (stored.hasNext()) {
        const QString name = stored.next();
        EXPECT_FALSE(name.endsWith(QLatin1Char(' ')) || name.contains(QLatin1String(" /"))) << name.toStdString();
    }
    QByteArray logs;
    QDirIterator it(a.root() + QStringLiteral("/home/alice/.local/state/kavora/logs/Sync/Sessions"), QDir::Files);
    while (it.hasNext())
        logs += readAll(it.next());
    EXPECT_TRUE(logs.contains("/taken.txt  is renamed /taken (White Space Conflict).txt")) << logs.toStdString();
    EXPECT_TRUE(logs.contains("/Docs  is renamed /Docs")) << logs.toStdString();
}

// Each transfer run adds its header, its files and its end to the day's
// upload or download session log, and the day's record leads the
// application's log page to them.
TEST_F(SyncE2E, SyncRunsWriteSessionLogsThatTheLogPageLists)
{
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/logged.txt"), "seven b");
    ASSERT_TRUE(same());
    const QString day = QDate::currentDate().toString(QStringLiteral(" MM-dd-yyyy"));
    const auto sessionLog = [&day](const SyncComputer &computer, const char *kind) {
        return computer.root() + QStringLiteral("/home/alice/.local/state/kavora/logs/Sync/Sessions/") + day
            + QStringLiteral("_sync.") + QLatin1String(kind);
    };
    const auto holdsAll = [](const QByteArray &log, const QList<QByteArray> &parts) {
        return std::all_of(parts.cbegin(), parts.cend(), [&log](const QByteArray &part) { return log.contains(part); });
    };
    const QList<QByteArray> up = {"Username: alice", "My Devar Ereze folder: " + a.folder().toUtf8(),
                                  " Sync up File: /Docs/logged.txt File size: 7", "Synced up successfully", "End Time : "};
    EXPECT_TRUE(waitFor([&] { return holdsAll(readAll(sessionLog(a, "sync-up")), up); }, kSyncMs))
        << readAll(sessionLog(a, "sync-up")).toStdString();
    const QList<QByteArray> down = {"Username: alice", " Sync down File: /Docs/logged.txt File size: 7",
                                    "Synced down successfully"};
    EXPECT_TRUE(waitFor([&] { return holdsAll(readAll(sessionLog(b, "sync-down")), down); }, kSyncMs))
        << readAll(sessionLog(b, "sync-down")).toStdString();

    LogManager logPage(b.root() + QStringLiteral("/home/alice/.local/state/kavora/logs/Sessions/LOGXML"));
    QList<LogRecord> listed;
    QObject::connect(&logPage, &LogManager::xmlParsed, [&listed](const QList<LogRecord> &records) { listed += records; });
    logPage.fetchAllLogs();
    // The records come back through the test's event loop.
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !listed.isEmpty();
    }, kSyncMs));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed.first().isSyncNode());
    EXPECT_EQ(listed.first().optype, QStringLiteral("12"));
    EXPECT_EQ(readAll(listed.first().logfile + QStringLiteral(".sync-down")), readAll(sessionLog(b, "sync-down")));
}

// The user hears what arrived: one new file by name, one changed file by
// name, several by their number (long names shortened to their ends).
TEST_F(SyncE2E, TheMonitorIsToldWhatADownloadBrought)
{
    MonitorPeer monitorOfB(b);
    a.start();
    b.start();
    const QString longName = QStringLiteral("Docs/a name of more than thirty-nine characters.txt");
    const auto arrived = [&](const QString &relative, const QByteArray &content) {
        return waitFor([&] { return b.tree().value(relative) == content; }, kSyncMs);
    };
    const auto heard = [&](const QString &notice) { return monitorOfB.heard(QStringLiteral("501 ") + notice, kSyncMs); };
    a.write(longName, "new");
    ASSERT_TRUE(arrived(longName, "new"));
    EXPECT_TRUE(heard(QStringLiteral("N1034||a name of more th...ine characters.txt||added::/") + longName))
        << monitorOfB.received().join(QLatin1Char(',')).toStdString();
    a.write(longName, "changed");
    ASSERT_TRUE(arrived(longName, "changed"));
    EXPECT_TRUE(heard(QStringLiteral("N1003||a name of more th...ine characters.txt::/") + longName));
    // Two at once (B is paused meanwhile, so one run brings both).
    monitorOfB.send(502);
    a.write(QStringLiteral("one.txt"), "1");
    a.write(QStringLiteral("two.txt"), "2");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "one.txt") == "1" && readAll(storage + "two.txt") == "2"; }, kSyncMs));
    monitorOfB.send(503);
    ASSERT_TRUE(arrived(QStringLiteral("two.txt"), "2"));
    EXPECT_TRUE(heard(QStringLiteral("N1007||2||added"))) << monitorOfB.received().join(QLatin1Char(',')).toStdString();
}

// A folder made on A appears on B with a notice naming it; a listing that
// brings many folders at once tells of the first few only.
TEST_F(SyncE2E, AFolderAddedOnTheOtherComputerIsToldByNameAndManyByTheirFirstFew)
{
    MonitorPeer monitorOfB(b);
    a.start();
    b.start();
    const auto folderNotices = [&] {
        QStringList notices;
        for (const QString &message : monitorOfB.received())
            if (message.startsWith(QLatin1String("501 N1034||")) && !message.endsWith(QLatin1String(".txt")))
                notices.append(message.mid(4));
        return notices;
    };
    ASSERT_TRUE(QDir().mkpath(a.path(QStringLiteral("Holiday/Beach"))));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(b.path(QStringLiteral("Holiday/Beach"))).isDir(); }, kSyncMs))
        << a.trace().right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return folderNotices().contains(QStringLiteral("N1034||Beach||added::/Holiday/Beach")); }, kSyncMs))
        << folderNotices().join(QLatin1Char(',')).toStdString();

    // Five at once, while B is paused: one listing brings them all.
    monitorOfB.send(502);
    const QStringList many{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four"),
                           QStringLiteral("Five")};
    for (const QString &name : many)
        ASSERT_TRUE(QDir().mkpath(a.path(name)));
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(many.cbegin(), many.cend(), [&](const QString &name) {
            return indexRowsFor(account, QLatin1Char('/') + name, QStringLiteral("mkdir")) >= 1;
        });
    }, kSyncMs));
    const qsizetype before = folderNotices().size();
    monitorOfB.send(503);
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(many.cbegin(), many.cend(), [&](const QString &name) { return QFileInfo(b.path(name)).isDir(); });
    }, kSyncMs));
    // The notices of the listing that made them are in before its pass ends.
    ASSERT_TRUE(waitFor([&] { return folderNotices().size() >= before + 3; }, kSyncMs));
    a.write(QStringLiteral("after.txt"), "after");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("after.txt")) == "after"; }, kSyncMs));
    const QStringList told = folderNotices().mid(before);
    EXPECT_EQ(told.size(), 3) << told.join(QLatin1Char(',')).toStdString();
    for (const QString &notice : told) {
        const QString name = notice.section(QStringLiteral("||"), 1, 1);
        EXPECT_TRUE(many.contains(name) && notice == QStringLiteral("N1034||%1||added::/%1").arg(name)) << notice.toStdString();
    }
}

// The folders B makes for the files it downloads are the server's already:
// B sends none of them back as a new folder (each would come back to every
// computer as a folder notice and a listing). One of them deleted and made
// again empty by the user is hers, and goes to A.
TEST_F(SyncE2E, TheFoldersMadeForDownloadedFilesAreNotSentBackAsNewFolders)
{
    a.start();
    b.start();
    const QStringList files{QStringLiteral("Trip/Day 1/a.txt"), QStringLiteral("Trip/Day 2/b.txt"),
                            QStringLiteral("Trip/Day 2/Evening/c.txt"), QStringLiteral("Trip/Day 3/Late/Night/d.txt")};
    for (const QString &file : files)
        a.write(file, file.toUtf8());
    ASSERT_TRUE(waitFor([&] {
        const auto tree = b.tree();
        return std::all_of(files.cbegin(), files.cend(), [&](const QString &file) { return tree.value(file) == file.toUtf8(); });
    }, kSyncMs)) << b.trace().right(3000).toStdString();
    // A later change has gone through B's passes after those downloads.
    a.write(QStringLiteral("after.txt"), "after");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("after.txt")) == "after"; }, kSyncMs));
    const QByteArray traceOfB = b.trace();
    EXPECT_FALSE(traceOfB.contains("Created Folder Successfully")) << traceOfB.right(3000).toStdString();
    EXPECT_TRUE(same()) << describe(b.tree()).toStdString();

    // Deleted on B and made again there empty, a folder is the user's own
    // and goes to A.
    ASSERT_TRUE(QDir(b.path(QStringLiteral("Trip/Day 2"))).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(a.path(QStringLiteral("Trip/Day 2"))); }, kSyncMs))
        << b.trace().right(3000).toStdString();
    ASSERT_TRUE(QDir().mkpath(b.path(QStringLiteral("Trip/Day 2"))));
    EXPECT_TRUE(waitFor([&] { return QFileInfo(a.path(QStringLiteral("Trip/Day 2"))).isDir(); }, kSyncMs))
        << b.trace().right(3000).toStdString();
    // B's listing told its own deletion back: it took nothing of the new
    // folder, which stays on both computers.
    EXPECT_TRUE(QFileInfo(b.path(QStringLiteral("Trip/Day 2"))).isDir());
}

// B's engine stops as the server carries out B's deletion of a folder, and
// is killed before it lists again; the user makes the folder again while B
// is down. B's first listing after its start tells the deletion back, which
// B knows for its own from before the kill: the new folder stays and
// reaches A.
TEST_F(SyncE2E, AFolderMadeAgainAfterItsDeletionWhileTheEngineWasDownStaysAndReachesTheOtherComputer)
{
    a.start();
    b.start();
    const QString folder = QStringLiteral("Trip/Day 2");
    a.write(folder + QStringLiteral("/b.txt"), "b");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(folder + QStringLiteral("/b.txt")) == "b"; }, kSyncMs))
        << b.trace().right(3000).toStdString();
    ASSERT_TRUE(recordedAsSynced(b, {QLatin1Char('/') + folder + QStringLiteral("/b.txt")}));

    account.setFaultPlan(R"([{"op": "delete", "hold": true}])");
    ASSERT_TRUE(QDir(b.path(folder)).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState(QStringLiteral("held"))); }, kSyncMs))
        << b.trace().right(3000).toStdString();
    // B stops where it is; the deletion it started goes on to its end.
    b.holdProcess(true);
    releaseHeldRun();
    ASSERT_TRUE(waitFor([&] { return account.lastIndexRow(QLatin1Char('/') + folder, QStringLiteral("delete")) > 0; }, kSyncMs));
    b.kill();
    account.setFaultPlan("[]");
    QFile::remove(standInState(QStringLiteral("held")));
    QFile::remove(standInState(QStringLiteral("release")));
    // A takes the deletion; the user makes the folder again on B meanwhile.
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(a.path(folder)); }, kSyncMs)) << a.trace().right(3000).toStdString();
    ASSERT_TRUE(QDir().mkpath(b.path(folder)));

    b.start();
    EXPECT_TRUE(waitFor([&] { return QFileInfo(a.path(folder)).isDir(); }, kSyncMs)) << b.trace().right(4000).toStdString();
    EXPECT_TRUE(QFileInfo(b.path(folder)).isDir()) << b.trace().right(4000).toStdString();
    EXPECT_TRUE(b.trace().contains("The server's deletion of the folder /Trip/Day 2 is older than the folder there now: it stays"))
        << b.trace().right(4000).toStdString();
}

// A deletion, a rename and a move made on A reach B, whose monitor hears
// each listing's summary notice; B's recent items (the list its monitor's
// menu shows) name the last files synced, newest first.
TEST_F(SyncE2E, ADeletionARenameAndAMoveArriveWithTheirSummaryNoticeAndTheRecentItems)
{
    MonitorPeer monitorOfB(b);
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/notes.txt"), "notes");
    a.write(QStringLiteral("Docs/plan.txt"), "plan");
    a.write(QStringLiteral("Archive/kept.txt"), "kept");
    ASSERT_TRUE(waitFor([&] { return b.tree().size() == a.tree().size() && b.tree().value(QStringLiteral("Docs/plan.txt")) == "plan"
                                  && b.tree().contains(QStringLiteral("Archive/kept.txt")); }, kSyncMs));
    const auto heard = [&](const QString &notice) { return monitorOfB.heard(QStringLiteral("501 ") + notice, kSyncMs); };
    const auto told = [&] { return monitorOfB.received().join(QLatin1Char(',')).toStdString(); };

    ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("Docs/notes.txt"))));
    ASSERT_TRUE(waitFor([&] { return !b.tree().contains(QStringLiteral("Docs/notes.txt")); }, kSyncMs));
    EXPECT_TRUE(heard(QStringLiteral("N1025||notes.txt"))) << told();

    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Docs/plan.txt")), a.path(QStringLiteral("Docs/final plan.txt"))));
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/final plan.txt")) == "plan"; }, kSyncMs));
    EXPECT_TRUE(heard(QStringLiteral("N1033||plan.txt||renamed||final plan.txt"))) << told();

    ASSERT_TRUE(QFile::rename(a.path(QStringLiteral("Docs/final plan.txt")), a.path(QStringLiteral("Archive/final plan.txt"))));
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Archive/final plan.txt")) == "plan"; }, kSyncMs));
    EXPECT_TRUE(heard(QStringLiteral("N1033||final plan.txt||moved||final plan.txt"))) << told();
    EXPECT_TRUE(same()) << describe(b.tree()).toStdString();

    const auto recentOfB = [&] {
        QStringList items;
        for (const QVariant &item : PropertyList::readFile(b.supportFile(QStringLiteral("syncer/RecentItems.plist"))).toList())
            items.append(item.toMap().value(QStringLiteral("filename")).toString() + item.toMap().value(QStringLiteral("operation")).toString());
        return items;
    };
    ASSERT_TRUE(waitFor([&] { return recentOfB().value(0) == QLatin1String("/Archive/final plan.txt - Auto Renamed"); }, kSyncMs))
        << recentOfB().join(QLatin1Char(',')).toStdString();
    const QStringList recent = recentOfB();
    EXPECT_EQ(recent.size(), 5);
    EXPECT_TRUE(recent.contains(QStringLiteral("/Docs/final plan.txt - Auto Renamed"))) << recent.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(recent.contains(QStringLiteral("/Docs/notes.txt - Auto Deleted"))) << recent.join(QLatin1Char(',')).toStdString();
}

// A file deleted and made again before the deletion went is not deleted on
// the server: its return goes up as the file's new content, and the other
// computer keeps the file all along.
TEST_F(SyncE2E, AFileDeletedAndMadeAgainBeforeItsDeletionWentIsNotDeletedOnTheServer)
{
    MonitorPeer monitor(a);
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/report.txt"), "first");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/report.txt")) == "first"; }, kSyncMs));
    ASSERT_NO_FATAL_FAILURE(pauseThrough(monitor, a));
    ASSERT_TRUE(QFile::remove(a.path(QStringLiteral("Docs/report.txt"))));
    // The deletion is queued for the next pass.
    ASSERT_TRUE(waitFor([&] {
        QDirIterator it(a.supportFile(QString()), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (it.next().endsWith(QLatin1String("_delete")))
                return true;
        }
        return false;
    }, kSyncMs));
    a.write(QStringLiteral("Docs/report.txt"), "second");
    monitor.send(503);
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Docs/report.txt")) == "second"; }, kSyncMs))
        << describe(b.tree()).toStdString();
    EXPECT_TRUE(a.trace().contains("The deletion of /Docs/report.txt is not sent: the file is there again"));
    EXPECT_TRUE(same()) << describe(b.tree()).toStdString();
    // The server never had it deleted: nothing of it went to the trash.
    const QString trash = QDir(account.storage()).filePath(QStringLiteral("syncer/trash"));
    QStringList trashed;
    for (QDirIterator it(trash, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        trashed.append(it.next().mid(trash.size()));
    EXPECT_TRUE(trashed.isEmpty()) << trashed.join(QLatin1Char(',')).toStdString();
}

TEST_F(SyncE2E, ALargeDownloadCutByAKillLeavesNoPartialFileAndFinishesAtTheNextStart)
{
    a.start();
    QByteArray big(100 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    a.write(QStringLiteral("big/large file.bin"), big);
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/big/large file.bin"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(stored).size() == big.size(); }, kSyncMs));
    b.start();
    ASSERT_TRUE(waitFor([&] { return b.trace().contains("Sync down of 1 file(s) started"); }, kSyncMs));
    b.kill();
    const QFileInfo landed(b.path(QStringLiteral("big/large file.bin")));
    // Under its real name the file is whole or absent.
    EXPECT_TRUE(!landed.exists() || landed.size() == big.size());
    // What a tool killed mid-file leaves beside its target (whether this
    // kill caught the tool writing or not).
    b.write(QStringLiteral("big/.stova-0b5e.partial"), big.left(1024 * 1024));
    b.start();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(b.path(QStringLiteral("big/large file.bin"))).size() == big.size(); },
                        kSyncMs));
    EXPECT_EQ(readAll(b.path(QStringLiteral("big/large file.bin"))), big);
    // The half-written file went at the next start: both folders hold the
    // same names, nothing more.
    EXPECT_TRUE(same()) << describe(b.tree()).toStdString();
}

// A edits files again and again while one engine or the other is killed at
// a random moment (SYNC_KILL_ROUNDS times, 20 by default; SYNC_KILL_SEED
// repeats a run) and started again at once: whatever the kills cut, the
// two folders end the same, every file's last edit is a file in them, and
// no half-written file is left in either.
TEST_F(SyncE2E, KillsAtRandomMomentsOfTransfersLoseNoEditAndLeaveNoPartialFile)
{
    const int rounds = qEnvironmentVariableIntValue("SYNC_KILL_ROUNDS") > 0 ? qEnvironmentVariableIntValue("SYNC_KILL_ROUNDS") : 20;
    // Read as unsigned: half of the seeds the test prints lie above the largest int.
    const quint32 seed = qEnvironmentVariableIsSet("SYNC_KILL_SEED") ? qEnvironmentVariable("SYNC_KILL_SEED").toUInt()
                                                                     : QRandomGenerator::global()->generate();
    SCOPED_TRACE("SYNC_KILL_SEED=" + std::to_string(seed));
    QRandomGenerator random(seed);
    a.start();
    b.start();
    QMap<QString, QByteArray> last;
    for (int round = 0; round < rounds; ++round) {
        const QString name = QStringLiteral("edits/file%1.bin").arg(round % 3);
        QByteArray content(512 * 1024 + int(random.bounded(1024 * 1024)), char('a' + round % 26));
        content.prepend("round " + QByteArray::number(round) + ' ');
        a.write(name, content);
        last.insert(name, content);
        QThread::msleep(random.bounded(1500));
        SyncComputer &victim = random.bounded(2) == 0 ? a : b;
        victim.kill();
        // The next kill comes once the engine's cycle runs again: an engine
        // start takes seconds on a busy machine, and kills that only ever cut
        // starts would leave the transfers untried.
        const qsizetype started = victim.trace().count("Sync starts for");
        victim.start();
        waitFor([&] { return victim.trace().count("Sync starts for") > started; }, kSyncMs);
    }
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = a.tree();
        if (tree != b.tree())
            return false;
        const QList<QByteArray> contents = tree.values();
        return std::all_of(last.cbegin(), last.cend(), [&](const QByteArray &edit) { return contents.contains(edit); });
    }, kSyncMs)) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString();
    for (const SyncComputer *computer : {&a, &b}) {
        QDirIterator partial(computer->folder(), {QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        EXPECT_FALSE(partial.hasNext()) << partial.next().toStdString();
    }
}

// The files a computer's engine sent or found in sync on the server, by the
// result line it traces for each.
QSet<QString> filesItSentUp(const QByteArray &trace)
{
    static const QRegularExpression result(QStringLiteral("^.* : (/.*) is version \\d+ on the server \\("),
                                           QRegularExpression::MultilineOption);
    QSet<QString> sent;
    for (const QRegularExpressionMatch &match : result.globalMatch(QString::fromUtf8(trace)))
        sent.insert(match.captured(1).mid(1));
    return sent;
}

// A sends a batch of files (SYNC_FAULT_FILES, 2,000 by default) and both
// computers go on making files of their own while one engine or the other
// is killed at a random moment (SYNC_FAULT_KILLS times, 20 by default;
// SYNC_FAULT_SEED repeats a run) and started again at once. Both folders end
// alike with every file each computer made, nothing half-written or doubled
// is left, and neither engine sends up a file it fetched from the other.
TEST_F(SyncE2E, KillsAtRandomMomentsOfASyncLeaveBothFoldersAlikeAndSendNothingBack)
{
    const auto state = [this] {
        return ("A:\n" + describe(a.tree()) + "B:\n" + describe(b.tree()) + "A's trace:\n"
                + QString::fromUtf8(a.trace().right(3000)) + "\nB's trace:\n" + QString::fromUtf8(b.trace().right(3000)))
            .toStdString();
    };
    const int kills = qEnvironmentVariableIntValue("SYNC_FAULT_KILLS") > 0 ? qEnvironmentVariableIntValue("SYNC_FAULT_KILLS") : 20;
    const int batch = qEnvironmentVariableIntValue("SYNC_FAULT_FILES") > 0 ? qEnvironmentVariableIntValue("SYNC_FAULT_FILES") : 2000;
    // Read as unsigned: half of the seeds printed lie above the largest int.
    const quint32 seed = qEnvironmentVariableIsSet("SYNC_FAULT_SEED") ? qEnvironmentVariable("SYNC_FAULT_SEED").toUInt()
                                                                      : QRandomGenerator::global()->generate();
    std::cout << "SYNC_FAULT_SEED=" << seed << std::endl;
    SCOPED_TRACE("SYNC_FAULT_SEED=" + std::to_string(seed));
    QRandomGenerator random(seed);
    QMap<QString, QByteArray> madeOnA;
    QMap<QString, QByteArray> madeOnB;
    const auto content = [&random](const QString &name) {
        return name.toUtf8() + ' ' + QByteArray(int(random.bounded(64 * 1024)), char('a' + random.bounded(26)));
    };
    for (int i = 0; i < batch; ++i) {
        const QString name = QStringLiteral("Batch/part%1/file%2.bin").arg(i % 7).arg(i);
        madeOnA.insert(name, content(name));
    }
    a.start();
    b.start();
    // Both have listed the account before the batch: its download is not a
    // first listing's, which builds the record from whatever it finds.
    a.write(QStringLiteral("first.txt"), "first");
    madeOnA.insert(QStringLiteral("first.txt"), "first");
    ASSERT_TRUE(recordedAsSynced(b, {QStringLiteral("/first.txt")})) << state();
    // The stand-in counts files per run of the tool, and a loaded machine
    // brings the batch to B in several listings of a few hundred files, each
    // fetched by two runs: the held file lies early enough to be in any run.
    account.setFaultPlan(R"([{"op": "restore", "file": )" + QByteArray::number(10 + random.bounded(50)) + R"(, "hold": true}])");
    for (auto it = madeOnA.cbegin(); it != madeOnA.cend(); ++it)
        a.write(it.key(), it.value());
    for (int kill = 0; kill < kills; ++kill) {
        const QString fromA = QStringLiteral("Rounds/from A %1.txt").arg(kill);
        const QString fromB = QStringLiteral("Rounds/from B %1.txt").arg(kill);
        madeOnA.insert(fromA, content(fromA));
        madeOnB.insert(fromB, content(fromB));
        a.write(fromA, madeOnA.value(fromA));
        b.write(fromB, madeOnB.value(fromB));
        // The first kill cuts B's download of the batch at a random file of
        // it; the others come at any moment, and to B, which fetches the
        // most, twice as often.
        if (kill == 0) {
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(account.storage() + QStringLiteral("/.standin-state/held")); }, kSyncMs))
                << state();
            account.setFaultPlan("[]");
        } else {
            QThread::msleep(random.bounded(2000));
        }
        SyncComputer &victim = kill > 0 && random.bounded(3) == 0 ? a : b;
        victim.kill();
        // The next kill comes once the engine's cycle runs again: kills that
        // only ever cut starts would leave the transfers untried.
        const qsizetype started = victim.trace().count("Sync starts for");
        victim.start();
        waitFor([&] { return victim.trace().count("Sync starts for") > started; }, kSyncMs);
    }
    QMap<QString, QByteArray> all = madeOnA;
    all.insert(madeOnB);
    // Both folders hold the same names and contents, and all made on either.
    EXPECT_TRUE(waitFor([&] {
        const QMap<QString, QByteArray> tree = a.tree();
        return tree == b.tree()
            && std::all_of(all.keyBegin(), all.keyEnd(), [&](const QString &name) { return tree.value(name) == all.value(name); });
    }, kSyncMs)) << state();
    for (const SyncComputer *computer : {&a, &b}) {
        const QMap<QString, QByteArray> tree = computer->tree();
        EXPECT_TRUE(strayNames(tree).isEmpty()) << strayNames(tree).join(QLatin1Char(',')).toStdString();
        QStringList extra;
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (!it.key().endsWith(QLatin1Char('/')) && !all.contains(it.key()))
                extra.append(it.key());
        }
        EXPECT_TRUE(extra.isEmpty()) << extra.join(QLatin1Char(',')).toStdString();
    }
    // What each computer fetched from the other never went back up.
    for (const auto &[computer, fetched] : {std::pair{&a, &madeOnB}, std::pair{&b, &madeOnA}}) {
        QStringList sentBack;
        for (const QString &path : filesItSentUp(computer->trace())) {
            if (fetched->contains(path))
                sentBack.append(path);
        }
        EXPECT_TRUE(sentBack.isEmpty()) << computer->folder().toStdString() << " sent back " << sentBack.size()
                                        << " file(s): " << sentBack.mid(0, 10).join(QLatin1Char(',')).toStdString();
    }
}

// A download's record waits in a journal until the database's next merge.
// An engine killed in that moment must not take the file, at its next
// start, for an edit of the user's: sent up again, the older content would
// replace another computer's newer copy that its first listing could not
// show yet (held here until that copy is on the server), and the other
// computer would then fetch it over its own edit.
TEST_F(SyncE2E, AFileDownloadedJustBeforeAKillGoesNotUpAgainOverANewerCopy)
{
    // B merges its journals only when other work comes (never on its own here).
    b.setPreferences({{QStringLiteral("SyncDatabaseIntervalMs"), 600000}});
    a.start();
    b.start();
    const QString name = QStringLiteral("Docs/edited.txt");
    const QByteArray first = "the first text";
    const QByteArray second = "the second text, written on A";
    a.write(name, first);
    ASSERT_TRUE(waitFor([&] { return b.tree().value(name) == first; }, kSyncMs)) << b.trace().right(3000).toStdString();
    const auto journalsWaiting = [&] {
        return !QDir(b.supportFile(QStringLiteral("syncer/Database"))).entryList({QStringLiteral("*trt*")}, QDir::Files).isEmpty();
    };
    // The listing's index moved past the download, whose row is still in a journal.
    ASSERT_TRUE(waitFor([&] { return readAll(b.supportFile(QStringLiteral("syncer/indexFile.txt"))).toULongLong() > 0; }, kSyncMs));
    ASSERT_TRUE(journalsWaiting());
    b.kill();
    // A rests, so that the listing held below is B's first after its start;
    // B lists only then, so that nothing but that listing tells it of A's edit.
    // A's own upload is on its record first: this is about B's download.
    ASSERT_TRUE(waitFor([&] {
        const QString refId = a.recordedRows(QStringLiteral("REF_ID")).value(QLatin1Char('/') + name);
        return !refId.isEmpty() && refId != QLatin1String("NA");
    }, kSyncMs)) << describe(a.recordedRows(QStringLiteral("REF_ID"))).toStdString();
    a.kill();
    b.setPreferences({{QStringLiteral("SyncListingIntervalMs"), 600000}});
    const QString state = QDir(account.storage()).filePath(QStringLiteral(".standin-state"));
    account.setFaultPlan(R"([{"op": "sync-listing", "hold": true}])");
    b.start();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(state + QStringLiteral("/held")); }, kSyncMs)) << b.trace().right(3000).toStdString();
    // What the start made of the file is in B's database by now.
    ASSERT_TRUE(waitFor([&] { return !journalsWaiting() && b.databaseRows().contains(QLatin1Char('/') + name); }, kSyncMs))
        << describe(b.databaseRows()).toStdString();
    a.start();
    a.write(name, second);
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + name) == second; }, kSyncMs)) << a.trace().right(3000).toStdString();
    ASSERT_TRUE(QFile(state + QStringLiteral("/release")).open(QIODevice::WriteOnly));
    // B's own edit after it: once A has it, A has listed whatever B sent before.
    b.write(QStringLiteral("marker.txt"), "made on B");
    ASSERT_TRUE(waitFor([&] { return a.tree().value(QStringLiteral("marker.txt")) == "made on B"; }, kSyncMs))
        << b.trace().right(3000).toStdString();
    EXPECT_EQ(a.tree().value(name).toStdString(), second.toStdString()) << b.trace().right(4000).toStdString();
    EXPECT_EQ(readAll(storage + name).toStdString(), second.toStdString());
    // Only A's two edits went up.
    EXPECT_EQ(account.indexRows(QLatin1Char('/') + name, QStringLiteral("upload")), 2);
}

TEST(SyncQuotaE2E, TheQuotaIsStoredAFullAccountIsToldAndARecalculationIsAnswered)
{
    SyncAccount account(R"("quotaBytes": 1000)");
    SyncComputer computer(QStringLiteral("A"), account.config());
    MonitorPeer monitor(computer);
    computer.write(QStringLiteral("half.bin"), QByteArray(500, 'h'));
    computer.start();
    const QString details = computer.supportFile(QStringLiteral("LastSyncUserLoginDetails.plist"));
    const auto storedQuota = [&details](const char *used) {
        const QVariantMap stored = PropertyList::readFile(details).toMap();
        return stored.value(QStringLiteral("USEDQUOTASIZE")).toString() == QLatin1String(used)
            && stored.value(QStringLiteral("TOTALQUOTASIZE")).toString() == QLatin1String("1000");
    };
    ASSERT_TRUE(waitFor([&] { return storedQuota("500"); }, kSyncMs)) << computer.trace().right(3000).toStdString();
    // The rest of the account fills up: the reading after the upload finds it full.
    computer.write(QStringLiteral("rest.bin"), QByteArray(500, 'r'));
    EXPECT_TRUE(waitFor([&] { return computer.trace().contains("Quota is full"); }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    EXPECT_TRUE(storedQuota("1000"));
    // Beside it in the trace, what the sync database's rows hold: both files.
    EXPECT_TRUE(computer.trace().contains("Quota read: 1000 of 1000 byte(s) used; the sync database's rows hold 1000 byte(s)"))
        << computer.trace().right(3000).toStdString();
    EXPECT_TRUE(PropertyList::readFile(computer.supportFile(QStringLiteral("syncer/LoginDetails.plist")))
                    .toMap()
                    .value(QStringLiteral("USEDQUOTASIZE"))
                    .toString()
                == QLatin1String("1000"));
    // The monitor asks again and hears back once it is read.
    monitor.send(508);
    EXPECT_TRUE(monitor.heard(QStringLiteral("508 "), kSyncMs)) << monitor.received().join(QLatin1Char('|')).toStdString();
    // The reading found the details still there: the engine did not end.
    EXPECT_TRUE(computer.isRunning());
    EXPECT_EQ(PropertyList::readFile(details).toMap().value(QStringLiteral("KavoraSync username")).toString(), QStringLiteral("syncer"));
}

// An upload the storage tool refuses for the account's storage limit tells
// the user on the desktop; a sub-account's user is not told, its storage
// being the parent account's to upgrade.
TEST(SyncQuotaE2E, AnUploadOverTheStorageLimitShowsTheQuotaNoticeUnlessTheAccountIsASubAccount)
{
    const struct
    {
        const char *name;
        QVariantMap login;
        bool noticed;
    } cases[] = {{"main account", {{QStringLiteral("KavoraUsername"), QStringLiteral("alice")}}, true},
                 {"own parent", {{QStringLiteral("KavoraUsername"), QStringLiteral("alice")}, {QStringLiteral("ParentAccount"), QStringLiteral("alice")}}, true},
                 {"sub-account", {{QStringLiteral("KavoraUsername"), QStringLiteral("alice")}, {QStringLiteral("ParentAccount"), QStringLiteral("parent")}}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SyncAccount account(R"("quotaBytes": 2)");
        SyncComputer computer(QStringLiteral("A"), account.config());
        MonitorPeer monitor(computer);
        ASSERT_TRUE(PropertyList::writeFile(computer.supportFile(QStringLiteral("../LoginDetails.plist")), c.login));
        computer.write(QStringLiteral("big.txt"), "more than two bytes");
        computer.start();
        if (c.noticed) {
            EXPECT_TRUE(monitor.heard(QStringLiteral("501 N1011"), kSyncMs))
                << monitor.received().join(QLatin1Char('|')).toStdString() << computer.trace().right(3000).toStdString();
            // The cycle tries again while the account is full: the user is
            // told once.
            EXPECT_TRUE(waitFor([&] { return computer.trace().count("quota over limit") >= 3; }, kSyncMs));
            EXPECT_EQ(monitor.received().count(QStringLiteral("501 N1011")), 1);
        } else {
            ASSERT_TRUE(waitFor([&] { return computer.trace().contains("Over quota on a sub-account: no quota notice"); }, kSyncMs))
                << computer.trace().right(3000).toStdString();
            EXPECT_FALSE(monitor.received().contains(QStringLiteral("501 N1011")));
        }
        EXPECT_FALSE(QFileInfo::exists(QDir(account.storage()).filePath(QStringLiteral("syncer/home/big.txt"))));
    }
}

// A tool failure of each class, and what the engine does with it.
struct FailureCase
{
    const char *name;
    QByteArray accountFields;
    QByteArray faultPlan;
    const char *traceLine;
    bool arrives;
};

class SyncFailureE2E : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(SyncFailureE2E, EndsAsTheClassSays)
{
    const FailureCase &c = GetParam();
    SyncAccount account(c.accountFields);
    account.setFaultPlan(c.faultPlan);
    SyncComputer computer(QStringLiteral("A"), account.config());
    computer.write(QStringLiteral("one.txt"), "one");
    computer.start();
    EXPECT_TRUE(waitFor([&] { return computer.trace().contains(c.traceLine); }, kSyncMs))
        << computer.trace().right(3000).toStdString();
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/one.txt"));
    if (c.arrives)
        EXPECT_TRUE(waitFor([&] { return readAll(stored) == "one"; }, kSyncMs));
    else
        EXPECT_FALSE(QFileInfo::exists(stored));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SyncFailureE2E,
    ::testing::Values(
        FailureCase{"ConnectionLostIsRetried", {}, R"([{"op": "upload", "error": "refused", "times": 2}])",
                    "Retrying block -- 1", true},
        FailureCase{"QuotaOverLimit", R"("quotaBytes": 2)", "[]", "quota over limit", false},
        FailureCase{"AccountBlocked", R"("blocked": true)", "[]", "(code 1006)", false},
        FailureCase{"FailedVerification", {},
                    R"([{"op": "upload", "file": 1, "text": "WARNING: one.txt failed verification -- update retained (will try again).", "exit": 23}])",
                    "(code 1002)", false}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A download waiting for its retry (the storage refusing it for a while)
// holds nothing else back: a file made meanwhile goes up within seconds, and
// the download goes again at its time once the storage takes it. The retry
// waits half as long again as the upload is given, so that an upload held
// back behind it would come too late.
TEST_F(SyncE2E, ADownloadWaitingForItsRetryHoldsNoUploadBack)
{
    b.setPreferences({{QStringLiteral("SyncRetryDelayMs"), 15000}});
    a.start();
    b.start();
    account.setFaultPlan(R"([{"op": "restore", "error": "refused", "times": 1000000}])");
    a.write(QStringLiteral("fromA.txt"), "from A");
    ASSERT_TRUE(waitFor([&] { return b.trace().contains("Retrying block -- 1"); }, kSyncMs))
        << b.trace().right(3000).toStdString();
    b.write(QStringLiteral("fromB.txt"), "from B");
    QElapsedTimer waited;
    waited.start();
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/fromB.txt"));
    EXPECT_TRUE(waitFor([&] { return readAll(stored) == "from B"; }, 10000)) << b.trace().right(3000).toStdString();
    EXPECT_LT(waited.elapsed(), 10000);
    // The refused download is still waiting for its time.
    EXPECT_FALSE(QFileInfo::exists(b.path(QStringLiteral("fromA.txt"))));
    account.setFaultPlan("[]");
    EXPECT_TRUE(waitFor([&] { return readAll(b.path(QStringLiteral("fromA.txt"))) == "from A"; }, kSyncMs))
        << b.trace().right(3000).toStdString();
}

// A download the storage keeps refusing is not fetched again at every
// listing: the set of each failed run waits its time when the listing gives
// it again, and after ten repeats in a row it stops, with its reason in the
// trace, for the back-off; once the storage serves again, the one try after
// the back-off brings the file, with nothing else changed on the server.
TEST_F(SyncE2E, ADownloadTheStorageKeepsFailingIsNotRunAgainEachPass)
{
    // B lists more often than the wait, so that the failed set is asked for
    // within it; the back-off is sixty waits.
    constexpr int waitMs = 400;
    b.setPreferences({{QStringLiteral("SyncRepeatedDownloadWaitMs"), waitMs}, {QStringLiteral("SyncListingIntervalMs"), 200}});
    const auto restoreRuns = [this] {
        QFile state(QDir(account.storage()).filePath(QStringLiteral(".standin-state/state.json")));
        return state.open(QIODevice::ReadOnly)
                   ? QJsonDocument::fromJson(state.readAll()).object().value(QStringLiteral("runs:restore")).toInt()
                   : 0;
    };
    a.start();
    b.start();
    account.setFaultPlan(R"([{"op": "restore", "error": "refused", "times": 1000000}])");
    a.write(QStringLiteral("refused.txt"), "from A");
    QElapsedTimer sinceFirst;
    ASSERT_TRUE(waitFor([&] { return restoreRuns() > 0; }, kSyncMs)) << b.trace().right(3000).toStdString();
    sinceFirst.start();
    // The failed set goes at most once a wait.
    ASSERT_TRUE(waitFor([&] { return b.trace().contains("Stoping restore"); }, kSyncMs)) << b.trace().right(3000).toStdString();
    const int runs = restoreRuns();
    EXPECT_EQ(runs, 1 + SyncRunPacing::kRepeatLimit) << "the first run and ten repeats";
    EXPECT_GE(sinceFirst.elapsed(), SyncRunPacing::kRepeatLimit * waitMs);
    EXPECT_TRUE(b.trace().contains("Repeated restore: the 1 file(s) of the last download, which failed, go again 0.4 s after it"));
    // Stopped: the listings go on, the tool is not asked again.
    QThread::msleep(10 * waitMs);
    EXPECT_EQ(restoreRuns(), runs) << b.trace().right(3000).toStdString();
    EXPECT_FALSE(QFileInfo::exists(b.path(QStringLiteral("refused.txt"))));
    // The storage serves again; nothing else changes on the server: the one
    // try after the back-off brings the file.
    account.setFaultPlan("[]");
    EXPECT_TRUE(waitFor([&] { return readAll(b.path(QStringLiteral("refused.txt"))) == "from A"; }, kSyncMs))
        << b.trace().right(3000).toStdString();
    EXPECT_EQ(restoreRuns(), runs + 1) << "one try after the back-off";
    EXPECT_EQ(b.tree().keys(), QStringList{QStringLiteral("refused.txt")});
    // The database's answers to A's upload queries reached A's account
    // controller.
    EXPECT_TRUE(a.trace().contains("Main DB query finished for Console : alice User : syncer"));
}

// Each engine's end of a list leaves the operation's figures in the trace:
// files done of the operation's, percentage of its bytes, average speed and
// time left, on the computer that sends and on the one that fetches. The
// three files are shared out between the two engines by their bytes, so the
// end that finds all three done may be either engine's. B starts once the
// account holds all three, so that it fetches them in one set.
TEST_F(SyncE2E, TheEndOfEachTransferListTracesFilesPercentageSpeedAndTimeLeft)
{
    a.start();
    for (const char *name : {"one.txt", "two.txt", "three.txt"})
        a.write(QLatin1String(name), QByteArray(4096, 'x'));
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] {
        return readAll(stored + "one.txt").size() == 4096 && readAll(stored + "two.txt").size() == 4096
               && readAll(stored + "three.txt").size() == 4096;
    }, kSyncMs)) << a.trace().right(4000).toStdString();
    b.start();
    const QRegularExpression figures(
        QStringLiteral("Sync (up|down) engine [12] ended list [01]: 3 of 3 file\\(s\\), 100%, \\d+ bytes/s, about \\d+ s left"
                       "; last reading [0-9.]+kB/s \\(FULL\\)"));
    const auto traced = [&](SyncComputer &computer, const QString &direction) {
        const QString trace = QString::fromUtf8(computer.trace());
        for (auto it = figures.globalMatch(trace); it.hasNext();) {
            if (it.next().captured(1) == direction)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return traced(a, QStringLiteral("up")); }, kSyncMs)) << a.trace().right(4000).toStdString();
    EXPECT_TRUE(waitFor([&] { return traced(b, QStringLiteral("down")); }, kSyncMs)) << b.trace().right(4000).toStdString();
}

// ---- the account's own state: switched, password changed, cancelled, maintenance

TEST_F(SyncE2E, ASwitchedSyncAccountUnlinksTheComputerAndTheNextStartSyncsTheNewAccount)
{
    account.configure({QStringLiteral("storage.test")}, {}, R"("syncer2": {"password": "pw2", "server": "storage.test"})");
    FinderPeer finder(a);
    a.start();
    a.write(QStringLiteral("kept.txt"), "kept");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "kept.txt") == "kept"; }, kSyncMs));
    // The engine writes the quota read after the upload into the same details:
    // the switch is written after that, or the engine's write could undo it.
    const QString detailsFile = a.supportFile(QLatin1String(kSyncDetails));
    ASSERT_TRUE(waitFor(
        [&] {
            return PropertyList::readFile(detailsFile).toMap().value(QStringLiteral("USEDQUOTASIZE")).toString()
                == QLatin1String("4");
        },
        kSyncMs))
        << a.trace().right(3000).toStdString();

    // The application sets another sync account for alice.
    QVariantMap details = PropertyList::readFile(detailsFile).toMap();
    details.insert(QStringLiteral("KavoraSync username"), QStringLiteral("syncer2"));
    details.insert(QStringLiteral("KavoraSync password"), KVStringExtensions::encryptedString(QStringLiteral("pw2")));
    ASSERT_TRUE(PropertyList::writeFile(detailsFile, details));
    EXPECT_EQ(a.waitForExit(kSyncMs), 1);
    // The bus may hand the engine's last message over after the engine ended.
    EXPECT_TRUE(finder.heard(QStringLiteral("20 "), kSyncMs)) << finder.received().join(QLatin1Char('|')).toStdString();
    const QString unlinkedFile = a.supportFile(QStringLiteral("UnlinkedUser.plist"));
    const QVariantMap unlinked = PropertyList::readFile(unlinkedFile).toMap();
    EXPECT_EQ(unlinked.value(QStringLiteral("syncUserName")).toString(), QStringLiteral("syncer"));
    EXPECT_EQ(unlinked.value(QStringLiteral("containerPath")).toString(), a.folder());
    EXPECT_EQ(deviceRequests(a, QStringLiteral("/kavoraweb/appjsp/kavoraUnlink.jsp")), 1);

    // The next process links the computer again and brings the folder to the new account.
    a.start();
    const QString storage2 = QDir(account.storage()).filePath(QStringLiteral("syncer2/home/"));
    EXPECT_TRUE(waitFor([&] { return readAll(storage2 + "kept.txt") == "kept"; }, kSyncMs)) << a.trace().right(3000).toStdString();
    EXPECT_EQ(deviceRequests(a, QStringLiteral("/kavoraweb/appjsp/kavoraLink.jsp")), 1);
    EXPECT_FALSE(QFileInfo::exists(unlinkedFile));
    EXPECT_EQ(readAll(a.path(QStringLiteral("kept.txt"))), "kept");
}

TEST_F(SyncE2E, AnAccountThatStartsIsUnpausedAndToldToTheMonitorAsActive)
{
    // Left paused by an earlier process.
    const QString detailsFile = a.supportFile(QLatin1String(kSyncDetails));
    QVariantMap details = PropertyList::readFile(detailsFile).toMap();
    details.insert(QStringLiteral("Pause"), QStringLiteral("1"));
    ASSERT_TRUE(PropertyList::writeFile(detailsFile, details));
    MonitorPeer monitor(a);
    a.start();
    EXPECT_TRUE(monitor.heard(QStringLiteral("503 "), kSyncMs)) << monitor.received().join(QLatin1Char('|')).toStdString();
    const QVariantMap now = PropertyList::readFile(detailsFile).toMap();
    EXPECT_EQ(now.value(QStringLiteral("Pause")).toString(), QStringLiteral("0"));
    EXPECT_EQ(now.value(QStringLiteral("KavoraSync username")).toString(), QStringLiteral("syncer"));
}

TEST_F(SyncE2E, AListingThatCannotConnectIsToldOnceAndSyncGoesOnWhenItIsBack)
{
    account.setFaultPlan(R"([{"op": "sync-listing", "error": "refused", "times": 3}])");
    MonitorPeer monitor(a);
    a.start();
    const QByteArray failed = "Error = kvstova: failed to connect";
    ASSERT_TRUE(waitFor([&] { return a.trace().count(failed) >= 3; }, kSyncMs)) << a.trace().right(3000).toStdString();
    // The connection is back: what the other computer sends arrives.
    b.start();
    b.write(QStringLiteral("back.txt"), "back");
    ASSERT_TRUE(waitFor([&] { return readAll(a.path(QStringLiteral("back.txt"))) == "back"; }, kSyncMs));
    EXPECT_EQ(monitor.received().count(QStringLiteral("501 N1030")), 1) << monitor.received().join(QLatin1Char('|')).toStdString();
}

// A change of the account on the web that ends sync on this computer.
struct AccountEndCase
{
    const char *name;
    QByteArray accountFields;
    QStringList monitorHears;
};

class SyncAccountEndE2E : public SyncE2E, public ::testing::WithParamInterface<AccountEndCase>
{
};

TEST_P(SyncAccountEndE2E, TellsTheMonitorAndEndsSyncKeepingEveryFile)
{
    const AccountEndCase &c = GetParam();
    MonitorPeer monitor(a);
    a.start();
    a.write(QStringLiteral("mine.txt"), "mine");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "mine.txt") == "mine"; }, kSyncMs));
    account.configure({QStringLiteral("storage.test")}, c.accountFields);
    EXPECT_EQ(a.waitForExit(kSyncMs), 1) << a.trace().right(3000).toStdString();
    for (const QString &message : c.monitorHears)
        EXPECT_TRUE(monitor.received().contains(message)) << message.toStdString() << " not in "
                                                          << monitor.received().join(QLatin1Char('|')).toStdString();
    // Sync is off (the application enables it again), and the computer
    // left the account; nothing of the folder went.
    EXPECT_FALSE(QFileInfo::exists(a.supportFile(QLatin1String(kSyncDetails))));
    EXPECT_EQ(deviceRequests(a, QStringLiteral("/kavoraweb/appjsp/kavoraUnlink.jsp")), 1);
    EXPECT_EQ(readAll(a.path(QStringLiteral("mine.txt"))), "mine");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SyncAccountEndE2E,
    ::testing::Values(
        AccountEndCase{"PasswordChangedOnTheWeb", R"("password": "changed on the web")",
                       {QStringLiteral("509 "), QStringLiteral("501 N1012")}},
        AccountEndCase{"AccountCancelled", R"("status": "C")",
                       {QStringLiteral("507 The account has been cancelled"), QStringLiteral("501 N1023")}}),
    [](const ::testing::TestParamInfo<AccountEndCase> &info) { return std::string(info.param.name); });

// The service's storage details for the account, as the engine stored them.
void expectServerStored(const SyncComputer &computer, const QString &server)
{
    for (const QString &file : {QString::fromLatin1(kSyncDetails), QStringLiteral("syncer/LoginDetails.plist")}) {
        const QVariantMap details = PropertyList::readFile(computer.supportFile(file)).toMap();
        EXPECT_EQ(details.value(QStringLiteral("stovaserver")).toString(), server) << file.toStdString();
        EXPECT_EQ(details.value(QStringLiteral("UserAtServer")).toString(), QStringLiteral("syncer@%1::travine").arg(server))
            << file.toStdString();
    }
}

// The account moved to the server "moved.test" during a maintenance (the
// computer's details still name "storage.test"); its web service says so.
QVariantMap movedAccount(SyncAccount &account, const QByteArray &moreFields)
{
    account.configure({QStringLiteral("storage.test"), QStringLiteral("moved.test")}, R"("server": "moved.test")" + moreFields);
    QString error;
    if (!account.startService(&error))
        ADD_FAILURE() << "the web service does not start: " << error.toStdString();
    return account.appSettings();
}

TEST(SyncMaintenanceE2E, AnUploadMetByMaintenanceRestsThenGoesOnWithTheAccountsNewServer)
{
    SyncAccount account;
    SyncComputer a(QStringLiteral("A"), account.config(), movedAccount(account, {}));
    account.setFaultPlan(R"([{"op": "upload", "text": "@ERROR: account is under maintenance", "exit": 5}])");
    MonitorPeer monitor(a);
    a.start();
    a.write(QStringLiteral("during.txt"), "during");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "during.txt") == "during"; }, kSyncMs)) << a.trace().right(3000).toStdString();
    EXPECT_TRUE(monitor.received().contains(QStringLiteral("500 T1017"))) << monitor.received().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(a.trace().contains("new login details updated so calling query main DB"));
    expectServerStored(a, QStringLiteral("moved.test"));
    // The old server is gone: the engine already works with the new one.
    account.configure({QStringLiteral("moved.test")}, R"("server": "moved.test")");
    a.write(QStringLiteral("after.txt"), "after");
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "after.txt") == "after"; }, kSyncMs)) << a.trace().right(3000).toStdString();
    EXPECT_TRUE(a.isRunning());
}

// An upload that loses its connection has the account's server asked for
// again once its run ends: the account moved without any maintenance, and
// the engine learns its new server from the lost connection alone.
TEST(SyncMaintenanceE2E, ALostConnectionHasTheAccountsServerAskedForAgain)
{
    SyncAccount account;
    SyncComputer a(QStringLiteral("A"), account.config(), movedAccount(account, {}));
    account.setFaultPlan(R"([{"op": "upload", "error": "refused"}])");
    a.start();
    a.write(QStringLiteral("after a lost connection.txt"), "sent");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    ASSERT_TRUE(waitFor([&] { return readAll(storage + "after a lost connection.txt") == "sent"; }, kSyncMs))
        << a.trace().right(3000).toStdString();
    EXPECT_TRUE(a.trace().contains("A run lost its connection: the account's server address is asked for again"))
        << a.trace().right(3000).toStdString();
    // The server-address request alone answers it, not the whole details.
    EXPECT_TRUE(a.trace().contains("The account's server address is moved.test")) << a.trace().right(3000).toStdString();
    EXPECT_FALSE(a.trace().contains("getLoginDetailForKavoraSyncUser called")) << a.trace().right(3000).toStdString();
    expectServerStored(a, QStringLiteral("moved.test"));
}

TEST(SyncMaintenanceE2E, AListingMetByMaintenanceStoresTheNewServerAndTheEngineStartsOverWithIt)
{
    SyncAccount account;
    SyncComputer a(QStringLiteral("A"), account.config(), movedAccount(account, R"(, "status": "M")"));
    a.write(QStringLiteral("waiting.txt"), "waiting");
    a.start();
    EXPECT_EQ(a.waitForExit(kSyncMs), 0) << a.trace().right(3000).toStdString();
    expectServerStored(a, QStringLiteral("moved.test"));
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    EXPECT_FALSE(QFileInfo::exists(storage + "waiting.txt"));
    // Maintenance is over and the old server gone: the new process syncs on the new one.
    account.configure({QStringLiteral("moved.test")}, R"("server": "moved.test")");
    a.start();
    EXPECT_TRUE(waitFor([&] { return readAll(storage + "waiting.txt") == "waiting"; }, kSyncMs)) << a.trace().right(3000).toStdString();
}

// The machine's proxy settings (root's, with bob's scrambled password) and
// the daemon that hands them to the desktop user's programs; computer A's
// engine then starts and a file written in its folder is awaited on the
// server. True when it arrived.
bool syncThroughMachineProxy(SyncComputer &a, const SyncAccount &account, quint16 proxyPort)
{
    const QString machineSettings = a.root() + QStringLiteral("/var/lib/kavora/ProxySetting.plist");
    EXPECT_TRUE(PropertyList::writeFile(
        machineSettings, QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                                     {QStringLiteral("ProxyAuthEnable"), 1},
                                     {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                                     {QStringLiteral("ProxyPort"), QString::number(proxyPort)},
                                     {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                                     {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("s3cret"))}}));
    EXPECT_EQ(::chmod(QFile::encodeName(machineSettings).constData(), 0600), 0);
    QProcess daemon;
    QProcessEnvironment environment = a.desktopEnvironment();
    environment.remove(QStringLiteral("HOME"));
    daemon.setProcessEnvironment(environment);
    daemon.setProcessChannelMode(QProcess::ForwardedChannels);
    daemon.start(QStringLiteral(SYNC_KAVORA_DAEMON_PROGRAM), {});
    if (!daemon.waitForStarted())
        return false;
    const QString portFile = a.root() + QStringLiteral("/run/kavora/DaemonPort.plist");
    EXPECT_TRUE(waitFor([&] { return PropertyList::readFile(portFile).toMap().value(QStringLiteral("port")).toInt() > 0; }));
    a.start();
    a.write(QStringLiteral("proxied.txt"), "proxied");
    const QString storage = QDir(account.storage()).filePath(QStringLiteral("syncer/home/"));
    const bool arrived = waitFor([&] {
        QCoreApplication::processEvents();
        return readAll(storage + "proxied.txt") == "proxied";
    }, kSyncMs);
    a.kill();
    daemon.terminate();
    daemon.waitForFinished();
    return arrived;
}

// The engine's kept copy of the settings is its user's alone.
void expectOwnerOnly(const QString &kept)
{
    EXPECT_EQ(QFileInfo(kept).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                | QFileDevice::WriteUser),
              QFileDevice::Permissions());
}

// The machine's proxy settings are root's: the engine, a program of the
// desktop user, takes them from the daemon at its start, keeps them owner-only
// and every tool run goes through the proxy. The daemon never hands out the
// proxy's password, so neither the kept file nor a trace holds it.
TEST_F(SyncE2E, TheMachinesProxyFromTheDaemonCarriesTheEnginesToolRuns)
{
    TunnelProxy proxy;
    ASSERT_TRUE(proxy.listen());
    ASSERT_TRUE(syncThroughMachineProxy(a, account, proxy.port())) << a.trace().right(3000).toStdString();
    EXPECT_TRUE(std::any_of(proxy.requests.cbegin(), proxy.requests.cend(),
                            [](const QByteArray &head) { return head.startsWith("CONNECT "); }))
        << proxy.requests.size();
    const QString kept = a.supportFile(QStringLiteral("ProxySetting.plist"));
    expectOwnerOnly(kept);
    const QVariantMap settings = PropertyList::readFile(kept).toMap();
    EXPECT_EQ(settings.value(QStringLiteral("ProxyPort")).toString(), QString::number(proxy.port()));
    const QByteArray traces = a.trace() + a.interactiveTrace() + readAll(kept);
    EXPECT_FALSE(traces.contains("s3cret"));
    EXPECT_FALSE(traces.contains(KVStringExtensions::encryptedString(QStringLiteral("s3cret")).toUtf8()));
}

// A proxy that asks for a password: the daemon still withholds it, and the
// engine passes with the password its user keeps in his own file (as his
// application writes it when he types it in the proxy window). No tool
// the engine starts holds the password on its command line.
TEST_F(SyncE2E, AProxyAskingForAPasswordPassesTheEngineWithItsUsersOwnPassword)
{
    TunnelProxy proxy;
    ASSERT_TRUE(proxy.listen());
    proxy.requireCredentials(QStringLiteral("bob"), QStringLiteral("s3cret"));
    QString error;
    ASSERT_TRUE(UserProxyCredentials::store(a.supportFile(UserProxyCredentials::kFileName), QStringLiteral("bob"),
                                            QStringLiteral("s3cret"), &error))
        << error.toStdString();
    // The proxy's own port tells this test's tools from any other test's.
    CommandLineWatch commandLines("s3cret@127.0.0.1:" + QByteArray::number(proxy.port()));
    ASSERT_TRUE(syncThroughMachineProxy(a, account, proxy.port())) << a.trace().right(3000).toStdString();
    const QStringList seen = commandLines.stop();
    EXPECT_TRUE(seen.isEmpty()) << seen.size() << " command lines, the first: " << seen.value(0).toStdString();
    const QByteArray authorization = "Proxy-Authorization: Basic " + QByteArray("bob:s3cret").toBase64();
    EXPECT_TRUE(std::any_of(proxy.requests.cbegin(), proxy.requests.cend(), [&](const QByteArray &head) {
        return head.startsWith("CONNECT ") && head.contains(authorization);
    })) << proxy.requests.size();
    expectOwnerOnly(a.supportFile(QStringLiteral("ProxySetting.plist")));
    EXPECT_TRUE(a.trace().contains("Proxy password taken from the user's own file"));
    EXPECT_FALSE((a.trace() + a.interactiveTrace()).contains("s3cret"));
}

} // namespace

namespace {

struct RelayAnswers : RelayBackupHandlerProtocal
{
    QMutex lock;
    QStringList uploaded;
    QList<QVariantMap> partial;
    QList<QVariantMap> failed;
    int finished = 0;
    void RelayBackupSucessfullUpload(const QVariantMap &record, RelayBackupManager *) override
    {
        QMutexLocker held(&lock);
        uploaded.append(record.value(QStringLiteral("filename")).toString());
    }
    void RelayBackupPartialUpload(const QVariantMap &reply, RelayBackupManager *) override
    {
        QMutexLocker held(&lock);
        partial.append(reply);
    }
    void RelayBackupFailedToUpload(const QVariantMap &record, RelayBackupManager *) override
    {
        QMutexLocker held(&lock);
        failed.append(record);
    }
    void RelayBackupFinishedSucessFullForGivenList(RelayBackupManager *) override
    {
        QMutexLocker held(&lock);
        ++finished;
    }
};

} // namespace

// The engine's client of the account web services against the service:
// the storage server's account checks and quota, the share page's address,
// and the relay's upload of files of the sync folder. Every value goes in
// the request's body (or the relay's headers), none in its address.
TEST_F(SyncE2E, TheEnginesWebServiceRequestsAreAnsweredWithNoSecretInAnAddress)
{
    const QVariantMap settings = account.appSettings();
    const QString settingsFile = a.root() + QStringLiteral("/web-client.plist");
    ASSERT_TRUE(PropertyList::writeFile(settingsFile, settings));
    const QUrl service(settings.value(QStringLiteral("AccountServiceURL")).toString());
    const QString server = service.authority();
    kavora::sync::ScriptController client(settingsFile, QString(), 20000);
    HeardScriptReplies answers;
    client.setDelegate(&answers);

    // A reply's first report: the key=value words of a "root" reply come
    // before the element's own attributes.
    const auto answer = [&](const std::function<void()> &ask) {
        const qsizetype results = answers.results.size();
        const qsizetype before = results + answers.failures.size();
        ask();
        EXPECT_TRUE(waitFor([&] {
            QCoreApplication::processEvents();
            return answers.results.size() + answers.failures.size() > before;
        }, kSyncMs));
        return answers.results.size() > results && answers.failures.isEmpty() ? answers.results.at(results).toMap() : QVariantMap();
    };
    EXPECT_EQ(answer([&] { client.validateAccount(server, QStringLiteral("syncer"), QStringLiteral("pw1")); })
                  .value(QStringLiteral("message")),
              QStringLiteral("SUCCESS"));
    EXPECT_EQ(answer([&] { client.validateAccount(server, QStringLiteral("syncer"), QStringLiteral("a&b=c")); })
                  .value(QStringLiteral("message")),
              QStringLiteral("FAILURE"));
    EXPECT_TRUE(answer([&] { client.getAccountQuota(server, QStringLiteral("syncer"), QStringLiteral("pw1")); })
                    .contains(QStringLiteral("totalquota")));
    EXPECT_EQ(answer([&] { client.DisplayQuota(server, QStringLiteral("syncer"), QStringLiteral("pw1")); })
                  .value(QStringLiteral("message")),
              QStringLiteral("SUCCESS"));
    // A server text that would carry the request elsewhere is not asked.
    answer([&] { client.validateAccount(QStringLiteral("evil.test/x?"), QStringLiteral("syncer"), QStringLiteral("pw1")); });
    EXPECT_EQ(answers.failures, QStringList{kavora::sync::ScriptController::kConnectionFailureMessage});

    const QString page = client.shareFileOrFolder(QStringLiteral("alice"), QStringLiteral("pw0"), QStringLiteral("/Docs/a&b.txt"), false);
    EXPECT_TRUE(page.startsWith(service.toString() + QStringLiteral("/kavora/desktop/Auto?token="))) << page.toStdString();
    EXPECT_GT(page.size(), (service.toString() + QStringLiteral("/kavora/desktop/Auto?token=")).size());
    EXPECT_TRUE(client.webAcess(QStringLiteral("alice"), QStringLiteral("wrong"), QStringLiteral("/Docs")).isEmpty());

    for (const QString &path : {QStringLiteral("/stova/validateAccount"), QStringLiteral("/stova/getAccountQuota"),
                                QStringLiteral("/kavora/desktop/getToken")}) {
        const QList<QJsonObject> requests = account.serviceRequests(path);
        ASSERT_FALSE(requests.isEmpty()) << path.toStdString();
        for (const QJsonObject &request : requests) {
            EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
            EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty()) << path.toStdString();
            EXPECT_TRUE(request.value(QStringLiteral("form")).toObject().contains(QStringLiteral("uid")));
        }
    }
    EXPECT_EQ(account.serviceRequests(QStringLiteral("/kavora/desktop/getToken"))
                  .first()
                  .value(QStringLiteral("form"))
                  .toObject()
                  .value(QStringLiteral("filePaths"))
                  .toString(),
              QStringLiteral("/Docs/a&b.txt"));

    // The relay: files in order, a missing one skipped without a word.
    a.write(QStringLiteral("Docs/relayed one.txt"), "relayed through the relay");
    a.write(QStringLiteral("top.txt"), "top");
    RelayBackupManager relay;
    RelayAnswers relayed;
    relay.setDelegate(&relayed);
    relay.setSyncRoot(a.folder());
    relay.setTls(KVWebRequest::tlsConfiguration(settings.value(QStringLiteral("TrustedCertificateFile")).toString()));
    relay.setAccountDetails({{QStringLiteral("syncUser"), QStringLiteral("syncer")},
                             {QStringLiteral("syncPasswd"), QStringLiteral("pw1")},
                             {QStringLiteral("SyncStovaWebServer"), QStringLiteral("storage.test")},
                             {QStringLiteral("RelayServer"), server}});
    relay.setBackupFileList({QStringLiteral("Docs/relayed one.txt"), QStringLiteral("missing.txt"), QStringLiteral("top.txt"),
                             QStringLiteral("../outside.txt")});
    relay.startBackup();
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker held(&relayed.lock);
        return relayed.finished == 1;
    }, kSyncMs));
    QMutexLocker held(&relayed.lock);
    EXPECT_EQ(relayed.uploaded, (QStringList{QStringLiteral("Docs/relayed one.txt"), QStringLiteral("top.txt")}));
    EXPECT_TRUE(relayed.failed.isEmpty());
    EXPECT_TRUE(relayed.partial.isEmpty());
    EXPECT_EQ(readAll(QDir(account.storage()).filePath(QStringLiteral("syncer/relayed/Docs/relayed one.txt"))),
              "relayed through the relay");
    const QList<QJsonObject> posts = account.serviceRequests(QStringLiteral("/stova/postFile"));
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts.first().value(QStringLiteral("headers")).toObject().value(QStringLiteral("p")).toString(), QStringLiteral("Docs"));
    EXPECT_EQ(posts.last().value(QStringLiteral("headers")).toObject().value(QStringLiteral("p")).toString(), QString());
    EXPECT_TRUE(posts.first().value(QStringLiteral("query")).toObject().isEmpty());
    EXPECT_EQ(posts.first().value(QStringLiteral("headers")).toObject().value(QStringLiteral("pwd")).toString(),
              QStringLiteral("<redacted>"));
}
