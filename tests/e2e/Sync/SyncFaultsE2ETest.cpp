// Faults a user's computer meets while it syncs: a sync database damaged
// while the engine was down, an engine killed in the middle of a download.
// Both folders end alike, nothing half-written or doubled stays, every edit
// reaches the other computer, and what one computer fetched never goes back
// up. (Kills at random moments of a whole sync are among the SyncE2E tests.)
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

} // namespace SyncFaults
