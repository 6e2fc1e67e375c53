// Faults a user's computer meets while it syncs: a sync database damaged
// while the engine was down, an engine killed in the middle of a download or
// at any moment of a sync. Both folders end alike, nothing half-written or
// doubled stays, every edit reaches the other computer, and what one
// computer fetched never goes back up.
#include "tests/e2e/Support/Polling.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/e2e/Sync/SyncMonitorPeer.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <iostream>
#include <utility>

#include <gtest/gtest.h>

// A namespace of its own: the folder's tests are built as one unit.
namespace SyncFaults {

const int kFaultSyncMs = syncWaitMs();

QString describeTree(const QMap<QString, QByteArray> &tree)
{
    QString text;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        text += it.key() + QStringLiteral(" (%1 bytes)\n").arg(it.value().size());
    return text;
}

// Names in a folder that no user made: the tool's half-written files and
// the engine's conflict copies.
QStringList strayNames(const QMap<QString, QByteArray> &tree)
{
    QStringList stray;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QString name = QFileInfo(it.key()).fileName();
        if (name.endsWith(QLatin1String(".partial")) || name.startsWith(QLatin1String(".stova-"))
            || name.contains(QLatin1String(" (conflict ")))
            stray.append(it.key());
    }
    return stray;
}

// How many files the engine's upload runs took in its whole trace.
int filesSentUp(const QByteArray &trace)
{
    static const QRegularExpression run(QStringLiteral("Sync up of (\\d+) file\\(s\\) started"));
    int files = 0;
    for (const QRegularExpressionMatch &match : run.globalMatch(QString::fromUtf8(trace)))
        files += match.captured(1).toInt();
    return files;
}

class Faults : public ::testing::Test
{
protected:
    Faults()
        : a(QStringLiteral("A"), account.config()),
          b(QStringLiteral("B"), account.config())
    {
    }

    // Both folders hold the same names and contents, and the given ones.
    bool agreeWith(const QMap<QString, QByteArray> &expected, int timeoutMs = kFaultSyncMs) const
    {
        return waitFor([&] {
            const QMap<QString, QByteArray> tree = a.tree();
            if (tree != b.tree())
                return false;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                if (tree.value(it.key()) != it.value())
                    return false;
            }
            return true;
        }, timeoutMs);
    }

    // Every file of the folder is recorded as synced by the computer.
    static bool recordedAsSynced(const SyncComputer &computer, const QStringList &relativePaths)
    {
        return waitFor([&] {
            const QMap<QString, QString> rows = computer.databaseRows();
            return std::all_of(relativePaths.cbegin(), relativePaths.cend(), [&rows](const QString &path) {
                return rows.value(QLatin1Char('/') + path) == QLatin1String("1");
            });
        }, kFaultSyncMs);
    }

    std::string state() const
    {
        return ("A:\n" + describeTree(a.tree()) + "B:\n" + describeTree(b.tree()) + "A's trace:\n"
                + QString::fromUtf8(a.trace().right(3000)) + "\nB's trace:\n" + QString::fromUtf8(b.trace().right(3000)))
            .toStdString();
    }

    QString standInState(const QString &name) const { return account.storage() + QStringLiteral("/.standin-state/") + name; }

    SyncAccount account;
    SyncComputer a;
    SyncComputer b;
};

// ---- a sync database damaged while its engine was down

struct DamageCase
{
    const char *name;
    // What happens to the database file.
    std::function<void(const QString &)> damage;
};

void PrintTo(const DamageCase &damage, std::ostream *out)
{
    *out << damage.name;
}

class FaultsDamagedDatabase : public Faults, public ::testing::WithParamInterface<DamageCase>
{
};

// A's database is damaged while A's engine is off; meanwhile A edits one
// file and makes another, and B makes one. At the next start A sets the
// damaged file aside, rebuilds its record from the folder and the account,
// tells the user once, and syncs on: every edit reaches the other computer,
// the files nobody changed are taken as the server's copies (no conflict
// copy, no second upload).
TEST_P(FaultsDamagedDatabase, IsSetAsideAndRebuiltAndEveryEditGoesOn)
{
    const QMap<QString, QByteArray> first{{QStringLiteral("kept.txt"), "kept as it was"},
                                          {QStringLiteral("Docs/report.txt"), "the report"},
                                          {QStringLiteral("Docs/edited.txt"), "before the edit"},
                                          {QStringLiteral("Docs/edited on B.txt"), "before B's edit"},
                                          {QStringLiteral("saved again.txt"), "saved again unchanged"}};
    a.start();
    b.start();
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        a.write(it.key(), it.value());
    ASSERT_TRUE(agreeWith(first)) << state();
    ASSERT_TRUE(recordedAsSynced(a, first.keys())) << state();
    ASSERT_TRUE(recordedAsSynced(b, first.keys())) << state();
    // A has listed the account since: a database of its own must be there.
    ASSERT_TRUE(waitFor([&] { return readAll(a.supportFile(QStringLiteral("syncer/indexFile.txt"))).trimmed().toULongLong() > 0; },
                        kFaultSyncMs)) << state();
    a.kill();

    const QString database = a.supportFile(QStringLiteral("syncer/Database/syncer.tr"));
    ASSERT_TRUE(QFileInfo::exists(database));
    // As an engine that ended well leaves it: its log moved into the file.
    {
        SqlDatabase closing;
        ASSERT_TRUE(closing.open(database));
        ASSERT_TRUE(closing.checkpoint());
    }
    ASSERT_FALSE(QFileInfo::exists(database + QStringLiteral("-wal")));
    GetParam().damage(database);
    a.write(QStringLiteral("Docs/edited.txt"), "edited while the engine was off");
    a.write(QStringLiteral("made on A.txt"), "new on A");
    b.write(QStringLiteral("made on B.txt"), "new on B");
    b.write(QStringLiteral("Docs/edited on B.txt"), "edited on B while A was off");
    // Written again with the same bytes: a new time, the same content.
    QThread::msleep(1100);
    a.write(QStringLiteral("saved again.txt"), "saved again unchanged");
    ASSERT_TRUE(waitFor([&] {
        return account.indexRows(QStringLiteral("/Docs/edited on B.txt"), QStringLiteral("upload")) == 2
            && account.indexRows(QStringLiteral("/made on B.txt"), QStringLiteral("upload")) == 1;
    }, kFaultSyncMs)) << state();
    MonitorPeer monitorOfA(a);
    a.start();

    const QMap<QString, QByteArray> last{{QStringLiteral("kept.txt"), "kept as it was"},
                                         {QStringLiteral("Docs/report.txt"), "the report"},
                                         {QStringLiteral("Docs/edited.txt"), "edited while the engine was off"},
                                         {QStringLiteral("made on A.txt"), "new on A"},
                                         {QStringLiteral("made on B.txt"), "new on B"},
                                         {QStringLiteral("Docs/edited on B.txt"), "edited on B while A was off"},
                                         {QStringLiteral("saved again.txt"), "saved again unchanged"}};
    EXPECT_TRUE(agreeWith(last)) << state();
    // And an edit after the start goes the same way.
    a.write(QStringLiteral("after the start.txt"), "after");
    QMap<QString, QByteArray> later = last;
    later.insert(QStringLiteral("after the start.txt"), "after");
    EXPECT_TRUE(agreeWith(later)) << state();
    EXPECT_TRUE(strayNames(a.tree()).isEmpty()) << strayNames(a.tree()).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(strayNames(b.tree()).isEmpty()) << strayNames(b.tree()).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(recordedAsSynced(a, later.keys())) << state();
    // The files nobody changed went up once, from A's first run.
    for (const char *path : {"/kept.txt", "/Docs/report.txt", "/made on A.txt", "/made on B.txt", "/after the start.txt"})
        EXPECT_EQ(account.indexRows(QLatin1String(path), QStringLiteral("upload")), 1) << path;
    EXPECT_EQ(account.indexRows(QStringLiteral("/Docs/edited.txt"), QStringLiteral("upload")), 2);
    EXPECT_EQ(account.indexRows(QStringLiteral("/Docs/edited on B.txt"), QStringLiteral("upload")), 2);
    // Saved again with the same bytes: the server's copy, not a new one.
    EXPECT_EQ(account.indexRows(QStringLiteral("/saved again.txt"), QStringLiteral("upload")), 1);
    // The damaged file is kept beside the new one, and the user told once.
    EXPECT_EQ(QDir(QFileInfo(database).path()).entryList({QStringLiteral("syncer.tr.corrupt-*")}, QDir::Files).size(), 1)
        << QDir(QFileInfo(database).path()).entryList().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(monitorOfA.received().count(QStringLiteral("501 N1036")), 1) << monitorOfA.received().join(QLatin1Char(',')).toStdString();
    // No merge waited on the damaged file.
    EXPECT_FALSE(a.trace().contains("postponed")) << a.trace().right(3000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsDamagedDatabase,
    ::testing::Values(
        DamageCase{"junk",
                   [](const QString &file) {
                       QFile database(file);
                       ASSERT_TRUE(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
                       QRandomGenerator random(7);
                       QByteArray junk(64 * 1024, '\0');
                       for (char &byte : junk)
                           byte = char(random.bounded(256));
                       database.write(junk);
                   }},
        DamageCase{"truncated",
                   [](const QString &file) {
                       QFile database(file);
                       ASSERT_TRUE(database.resize(0));
                   }},
        DamageCase{"cut in the middle",
                   [](const QString &file) {
                       QFile database(file);
                       ASSERT_TRUE(database.resize(QFileInfo(file).size() / 2));
                   }}),
    [](const ::testing::TestParamInfo<DamageCase> &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// ---- a download cut by a kill

// B fetches A's files and is killed when part of them are in place; at the
// next start the files that came are B's copies of the server's: none goes
// back up, and the rest come down.
TEST_F(Faults, AFileFetchedBeforeAKillIsNotSentBackUp)
{
    constexpr int kFiles = 40;
    a.start();
    b.start();
    // B has listed the account before: its index is past the first.
    a.write(QStringLiteral("first.txt"), "first");
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("first.txt")) == "first"; }, kFaultSyncMs)) << state();
    ASSERT_TRUE(recordedAsSynced(b, {QStringLiteral("first.txt")})) << state();
    // B is off while A sends the next files: B's next start fetches them
    // all in one run, which holds with part of them in place.
    b.kill();
    QMap<QString, QByteArray> files;
    for (int i = 0; i < kFiles; ++i)
        files.insert(QStringLiteral("Fetched/file%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                     "content of file " + QByteArray::number(i));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        a.write(it.key(), it.value());
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(files.keyBegin(), files.keyEnd(), [&](const QString &path) {
            return account.indexRows(QLatin1Char('/') + path, QStringLiteral("upload")) == 1;
        });
    }, kFaultSyncMs)) << state();
    account.setFaultPlan(R"([{"op": "restore", "file": 8, "hold": true}])");
    b.start();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState(QStringLiteral("held"))); }, kFaultSyncMs)) << state();
    b.kill();
    account.setFaultPlan("[]");
    int landed = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        landed += b.tree().value(it.key()) == it.value();
    ASSERT_GE(landed, 8) << state();
    const qsizetype traceBefore = b.trace().size();
    b.start();
    files.insert(QStringLiteral("first.txt"), "first");
    EXPECT_TRUE(agreeWith(files)) << state();
    b.write(QStringLiteral("marker.txt"), "after");
    EXPECT_TRUE(waitFor([&] { return a.tree().value(QStringLiteral("marker.txt")) == "after"; }, kFaultSyncMs)) << state();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(account.indexRows(QLatin1Char('/') + it.key(), QStringLiteral("upload")), 1) << it.key().toStdString();
    EXPECT_EQ(filesSentUp(b.trace().mid(traceBefore)), 1) << b.trace().mid(traceBefore).right(4000).toStdString();
    EXPECT_TRUE(strayNames(b.tree()).isEmpty()) << strayNames(b.tree()).join(QLatin1Char(',')).toStdString();
}

// Where the list of downloads under way cannot be written (here a folder
// holds its name, as a full disk would fail it), nothing is fetched: a kill
// during such a run would leave the files taken for new ones. Once the list
// can be written, the files come down, and none goes back up.
TEST_F(Faults, DownloadsWaitWhileTheirListCannotBeWritten)
{
    a.start();
    b.start();
    a.write(QStringLiteral("first.txt"), "first");
    const QString ledger = b.supportFile(QStringLiteral("syncer/DownloadsUnderWay.json"));
    // The run that brought it is over, its list gone, before B stops.
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("first.txt")) == "first" && !QFileInfo::exists(ledger); },
                        kFaultSyncMs))
        << state();
    b.kill();
    ASSERT_TRUE(QDir().mkpath(ledger + QStringLiteral("/in-the-way")));
    a.write(QStringLiteral("Later/second.txt"), "second");
    ASSERT_TRUE(waitFor([&] { return account.indexRows(QStringLiteral("/Later/second.txt"), QStringLiteral("upload")) == 1; },
                        kFaultSyncMs))
        << state();
    const qsizetype traceBefore = b.trace().size();
    b.start();
    ASSERT_TRUE(waitFor([&] { return b.trace().mid(traceBefore).contains("download(s) wait: the list of downloads under way"); },
                        kFaultSyncMs))
        << state();
    EXPECT_FALSE(b.tree().contains(QStringLiteral("Later/second.txt"))) << state();
    ASSERT_TRUE(QDir(ledger).removeRecursively());
    EXPECT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("Later/second.txt")) == "second"; }, kFaultSyncMs)) << state();
    EXPECT_EQ(account.indexRows(QStringLiteral("/Later/second.txt"), QStringLiteral("upload")), 1);
}

// ---- kills at random moments of a sync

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
TEST_F(Faults, KillsAtRandomMomentsOfASyncLeaveBothFoldersAlikeAndSendNothingBack)
{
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
    ASSERT_TRUE(recordedAsSynced(b, {QStringLiteral("first.txt")})) << state();
    account.setFaultPlan(R"([{"op": "restore", "file": )" + QByteArray::number(10 + random.bounded(batch / 4)) + R"(, "hold": true}])");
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
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState(QStringLiteral("held"))); }, kFaultSyncMs)) << state();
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
        waitFor([&] { return victim.trace().count("Sync starts for") > started; }, kFaultSyncMs);
    }
    QMap<QString, QByteArray> all = madeOnA;
    all.insert(madeOnB);
    EXPECT_TRUE(agreeWith(all)) << state();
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

} // namespace SyncFaults
