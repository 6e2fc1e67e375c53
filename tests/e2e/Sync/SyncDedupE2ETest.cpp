// A deduplicated sync account: a large file whose content the account
// already holds reaches the account by a link instead of a second upload,
// and a server that refuses deduplication gets normal uploads.
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/e2e/Sync/SyncMonitorPeer.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const int kDedupSyncMs = syncWaitMs();

// Six MiB that no other test file holds.
QByteArray largeContent(quint32 seed)
{
    QByteArray bytes(6 * 1024 * 1024, Qt::Uninitialized);
    quint32 state = seed;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

class SyncDedupE2E : public ::testing::Test
{
protected:
    SyncDedupE2E()
        : account(R"("dedup": true)"), a(QStringLiteral("A"), account.config()), b(QStringLiteral("B"), account.config())
    {
        for (const SyncComputer *computer : {&a, &b}) {
            const QString details = computer->supportFile(QStringLiteral("LastSyncUserLoginDetails.plist"));
            QVariantMap fields = PropertyList::readFile(details).toMap();
            fields.insert(QStringLiteral("dedup"), QStringLiteral("on"));
            PropertyList::writeFile(details, fields);
            // A blocked account is asked again soon.
            const QString preferences = computer->root() + QStringLiteral("/var/lib/kavora/DaemonPreferences.plist");
            QVariantMap timing = PropertyList::readFile(preferences).toMap();
            timing.insert(QStringLiteral("SyncDedupStatusIntervalMs"), 300);
            PropertyList::writeFile(preferences, timing);
        }
    }

    // Whether the computer's dedup checksum database knows the path.
    static bool dedupDatabaseKnows(const SyncComputer &computer, const QString &path)
    {
        SqlDatabase database;
        const QString file = computer.supportFile(QStringLiteral("syncer/DedupDatabase/syncer.tr"));
        if (!QFileInfo::exists(file) || !database.open(file))
            return false;
        return database.scalar(QStringLiteral("SELECT count(*) FROM CHKSUM_FILE_TABLE WHERE FILEPATH = ?"), {path}).toInt() > 0;
    }

    // A writes the content as the original, and the account's dedup records
    // reach A's database.
    void storeOriginal(const QByteArray &content)
    {
        a.start();
        b.start();
        a.write(QStringLiteral("original.bin"), content);
        ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("original.bin")) == content; }, kDedupSyncMs));
        ASSERT_TRUE(waitFor([&] { return dedupDatabaseKnows(a, QStringLiteral("/original.bin")); }, kDedupSyncMs))
            << a.trace().right(3000).constData();
    }

    bool arrivesOnB(const QString &relative, const QByteArray &content)
    {
        return waitFor([&] { return b.tree().value(relative) == content; }, kDedupSyncMs);
    }

    bool syncedOnA(const QString &relative)
    {
        return waitFor([&] { return a.databaseRows().value(relative) == QLatin1String("1"); }, kDedupSyncMs);
    }

    SyncAccount account;
    SyncComputer a;
    SyncComputer b;
};

TEST_F(SyncDedupE2E, AFileWhoseContentTheAccountHoldsArrivesByALinkNotASecondUpload)
{
    const QByteArray content = largeContent(7);
    storeOriginal(content);
    a.write(QStringLiteral("Copies/copy of original.bin"), content);
    // A smaller file beside it goes up the normal way.
    a.write(QStringLiteral("Copies/small.txt"), "small");
    ASSERT_TRUE(arrivesOnB(QStringLiteral("Copies/copy of original.bin"), content)) << a.trace().right(3000).constData();
    ASSERT_TRUE(arrivesOnB(QStringLiteral("Copies/small.txt"), "small"));
    EXPECT_EQ(account.indexRows(QStringLiteral("/Copies/copy of original.bin"), QStringLiteral("link")), 1);
    EXPECT_EQ(account.indexRows(QStringLiteral("/Copies/copy of original.bin"), QStringLiteral("upload")), 0);
    EXPECT_EQ(account.indexRows(QStringLiteral("/original.bin"), QStringLiteral("upload")), 1);
    EXPECT_EQ(account.indexRows(QStringLiteral("/Copies/small.txt"), QStringLiteral("upload")), 1);
    // The linked file is in sync on A, and is not sent again.
    EXPECT_TRUE(syncedOnA(QStringLiteral("/Copies/copy of original.bin")));
    EXPECT_TRUE(a.trace().contains("[Dedup Backup SUCCESS] File: /Copies/copy of original.bin"));
    EXPECT_EQ(account.indexRows(QStringLiteral("/Copies/copy of original.bin"), QStringLiteral("upload")), 0);
}

// The status messages (500) the monitor has heard that hold the code.
int heardStatus(const MonitorPeer &monitor, const QString &code)
{
    int found = 0;
    for (const QString &message : monitor.received())
        found += message.startsWith(QLatin1String("500 ")) && message.mid(4).split(QLatin1Char('\n')).contains(code) ? 1 : 0;
    return found;
}

TEST_F(SyncDedupE2E, TheMonitorSeesADedupRunAsASyncUpAndTheFilesLeftAsLinksAreMade)
{
    const QByteArray content = largeContent(13);
    storeOriginal(content);
    MonitorPeer monitor(a);
    // The checksum run of the copy waits for the test, which meanwhile gives
    // A two more files to upload.
    const QString checksumRuns = QDir(account.storage()).filePath(QStringLiteral("create-chk"));
    ASSERT_TRUE(QDir().mkpath(checksumRuns));
    QFile plan(checksumRuns + QStringLiteral("/faults.json"));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write(R"([{"file": 1, "hold": true}])");
    plan.close();
    a.write(QStringLiteral("copy.bin"), content);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(checksumRuns + QStringLiteral("/.standin-state/held")); }, kDedupSyncMs))
        << a.trace().right(3000).constData();
    a.write(QStringLiteral("waiting one.txt"), "one");
    a.write(QStringLiteral("waiting two.txt"), "two");
    ASSERT_TRUE(waitFor([&] {
        const QMap<QString, QString> rows = a.databaseRows();
        return rows.value(QStringLiteral("/waiting one.txt")) == QLatin1String("0")
            && rows.value(QStringLiteral("/waiting two.txt")) == QLatin1String("0");
    }, kDedupSyncMs));
    // While the checksums are made, the monitor shows a sync up.
    EXPECT_TRUE(waitFor([&] { return heardStatus(monitor, QStringLiteral("T1003")) > 0; }, kDedupSyncMs))
        << monitor.received().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(heardStatus(monitor, QStringLiteral("T1002||2")), 0);

    QFile release(checksumRuns + QStringLiteral("/.standin-state/release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    ASSERT_TRUE(arrivesOnB(QStringLiteral("copy.bin"), content)) << a.trace().right(3000).constData();
    EXPECT_EQ(account.indexRows(QStringLiteral("/copy.bin"), QStringLiteral("link")), 1);
    // Three files waited when the link run began; one is linked, two are left.
    EXPECT_TRUE(waitFor([&] { return heardStatus(monitor, QStringLiteral("T1002||2")) > 0; }, kDedupSyncMs))
        << monitor.received().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(arrivesOnB(QStringLiteral("waiting one.txt"), "one"));
    EXPECT_TRUE(arrivesOnB(QStringLiteral("waiting two.txt"), "two"));
}

TEST_F(SyncDedupE2E, AServerThatBlocksDeduplicationGetsNormalUploadsUntilItAllowsItAgain)
{
    // The first link is refused, and the first question whether dedup is
    // allowed again finds no server.
    account.setFaultPlan(R"([{"op": "link", "file": 1, "status": "DEDUP BLOCKED"},
                             {"op": "dedup-status", "opRun": 1, "error": "refused"}])");
    const QByteArray content = largeContent(11);
    storeOriginal(content);
    a.write(QStringLiteral("refused copy.bin"), content);
    ASSERT_TRUE(arrivesOnB(QStringLiteral("refused copy.bin"), content)) << a.trace().right(3000).constData();
    EXPECT_EQ(account.indexRows(QStringLiteral("/refused copy.bin"), QStringLiteral("upload")), 1);
    EXPECT_EQ(account.indexRows(QStringLiteral("/refused copy.bin"), QStringLiteral("link")), 0);
    EXPECT_TRUE(a.trace().contains("[DEDUP BLOCKED] File: /refused copy.bin"));
    EXPECT_TRUE(syncedOnA(QStringLiteral("/refused copy.bin")));

    ASSERT_TRUE(waitFor([&] { return a.trace().contains("Dedup uploads are allowed again"); }, kDedupSyncMs));
    const QByteArray trace = a.trace();
    EXPECT_GE(trace.count("CheckDedupBackupAllowedorNot called"), 2);
    // No link was tried while dedup was off.
    EXPECT_EQ(trace.count("createLinkFileUsingStova wait until gett all the data"), 1);
    a.write(QStringLiteral("later copy.bin"), content);
    ASSERT_TRUE(arrivesOnB(QStringLiteral("later copy.bin"), content));
    EXPECT_EQ(account.indexRows(QStringLiteral("/later copy.bin"), QStringLiteral("link")), 1);
    EXPECT_EQ(account.indexRows(QStringLiteral("/later copy.bin"), QStringLiteral("upload")), 0);
}

} // namespace
