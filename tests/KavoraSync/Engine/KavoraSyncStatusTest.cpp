#include "KavoraSync/Engine/KavoraSyncStatus.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class SyncStatusKeeper : public ::testing::Test
{
protected:
    KavoraSyncStatus &keeper()
    {
        if (!mKeeper) {
            KavoraSyncStatus::Cycle cycle{[this] { return network; }, [this] { return uploading; },
                                          [this] { return downloading; }, [this] { return listing; }};
            mKeeper = std::make_unique<KavoraSyncStatus>(
                [this](const QVariant &payload, int type) { sent.append(QStringLiteral("%1 %2").arg(type).arg(payload.toString())); },
                cycle, inProcessFile(), loginFile());
        }
        return *mKeeper;
    }
    QString inProcessFile() const { return mDir.filePath(QStringLiteral("InProcess.plist")); }
    QString loginFile() const { return mDir.filePath(QStringLiteral("login.plist")); }
    // What the state file holds once the reports made so far are written.
    QString stateOf(const char *key) const
    {
        if (mKeeper)
            mKeeper->waitForStateFile();
        return PropertyList::readFile(inProcessFile()).toMap().value(QLatin1String(key)).toString();
    }
    QString inProcess() const { return stateOf("InProcess"); }
    QString last() const { return sent.isEmpty() ? QString() : sent.last(); }

    bool network = true, uploading = false, downloading = false, listing = false;
    QStringList sent;
    QTemporaryDir mDir;
    std::unique_ptr<KavoraSyncStatus> mKeeper;
};

} // namespace

TEST(SyncStatusCodes, StatusTextsGiveTheirCodeLists)
{
    const struct
    {
        const char *status;
        const char *codes;
    } cases[] = {
        {"", "T1001"},
        {"All files are up to date", "T1001"},
        {"Performing Sync Up...", "T1003"},
        {"Performing Sync Up...\nT1002||3||1.50 MB/s", "T1002||3||1.50 MB/s"},
        {"Performing Sync Down...\nRenaming file(s)...\nDeleting file(s)...", "T1004\nT1006\nT1007"},
        // Five kinds of work: the fifth line is not reported.
        {"T1002||1\nT1005||2\nRenaming file(s)...\nDeleting file(s)...\nCreating Folder...", "T1002||1\nT1005||2\nT1006\nT1007"},
        {"T1017", "T1017"},
        {"Creating Folder..", "T1009"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KavoraSyncStatus::getCurrentTooltipID(QString::fromUtf8(c.status)), QString::fromUtf8(c.codes)) << c.status;
}

TEST_F(SyncStatusKeeper, ActivitiesMergeAndProgressStaysUntilItsTransferEnds)
{
    uploading = true;
    keeper().setMonitorToolTip("Performing Sync Up...");
    EXPECT_EQ(last(), "500 T1003");
    EXPECT_EQ(inProcess(), "1");
    keeper().setMonitorToolTip("T1016"); // a listing while the upload label shows: ignored
    EXPECT_EQ(keeper().currentStatus(), "Performing Sync Up...");
    keeper().setMonitorToolTip("T1002||4||2.00 MB/s");
    keeper().setMonitorToolTip("Performing Sync Up...");
    EXPECT_EQ(last(), "500 T1002||4||2.00 MB/s");
    keeper().setMonitorToolTip("Renaming file(s)...");
    EXPECT_EQ(last(), "500 T1002||4||2.00 MB/s\nT1006");
    keeper().removeItemFromToolTipFor("Syncing Up");
    EXPECT_EQ(last(), "500 T1006");
    keeper().removeItemFromToolTipFor("Renaming file(s)...");
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"500 T1001", "500 T1001"}));
    EXPECT_EQ(inProcess(), "0");
}

TEST_F(SyncStatusKeeper, ProgressWithoutItsTransferAndAnyReportWithoutNetworkSendOnlyWhatTheyMust)
{
    keeper().setMonitorToolTip("T1005||2");
    EXPECT_TRUE(sent.isEmpty());
    network = false;
    keeper().setMonitorToolTip("Performing Sync Down...");
    EXPECT_EQ(sent, QStringList{"500 T1012"});
    EXPECT_TRUE(keeper().currentStatus().isEmpty());
}

TEST_F(SyncStatusKeeper, CodesReplaceTheTextAndEndingWorkDuringAListingShowsTheCheck)
{
    keeper().setMonitorToolTip("T1017");
    EXPECT_EQ(last(), "500 T1017");
    keeper().setMonitorToolTip("Performing Sync Down...");
    EXPECT_EQ(keeper().currentStatus(), "Performing Sync Down...");
    listing = true;
    keeper().removeItemFromToolTipFor("Performing Sync Down...");
    EXPECT_EQ(last(), "500 T1016");
    keeper().setMonitorToolTip("Creating Folder..");
    keeper().removePNSRelatedToolTipsOnMainThread();
    EXPECT_EQ(keeper().currentStatus(), "T1016");
}

TEST_F(SyncStatusKeeper, AFullQuotaHidesAMainAccountsCodesButNotASubAccounts)
{
    uploading = true;
    keeper().setQuotaFull(true);
    keeper().setMonitorToolTip("T1002||1");
    EXPECT_EQ(last(), "500 T1015");
    keeper().setMonitorToolTip("Deleting file(s)...");
    EXPECT_EQ(last(), "500 T1015"); // two lines: the quota rule applies
    keeper().setQuotaFull(false);
    EXPECT_EQ(last(), "504 T1002||1\nT1007");
    keeper().setQuotaFull(false);
    EXPECT_EQ(last(), "504 T1002||1\nT1007");
    PropertyList::writeFile(loginFile(), QVariantMap{{"ParentAccount", "parent"}, {"KavoraUsername", "child"}});
    keeper().setQuotaFull(true);
    keeper().sendCurrentSyncStatus();
    EXPECT_EQ(last(), "500 T1002||1\nT1007");
}

// The over-quota notice goes to the user of a main account, once while the
// account stays full; a list that cannot be read counts as a main
// account's, so its user is told too.
TEST_F(SyncStatusKeeper, TheOverQuotaNoticeIsShownUnlessTheAccountIsASubAccount)
{
    const struct
    {
        const char *name;
        QByteArray login; // empty: no login file
        bool noticed;
    } cases[] = {
        {"no login file", {}, true},
        {"unreadable list", "not a property list", true},
        {"no parent", R"({"KavoraUsername": "child"})", true},
        {"its own parent", R"({"ParentAccount": "child", "KavoraUsername": "child"})", true},
        {"sub-account", R"({"ParentAccount": "parent", "KavoraUsername": "child"})", false},
    };
    for (const auto &c : cases) {
        QFile::remove(loginFile());
        if (!c.login.isEmpty()) {
            const QVariant parsed = QJsonDocument::fromJson(c.login).toVariant();
            if (parsed.isValid()) {
                ASSERT_TRUE(PropertyList::writeFile(loginFile(), parsed)) << c.name;
            } else {
                QFile file(loginFile());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
                file.write(c.login);
            }
        }
        // Room again on the account: the next refusal tells the user anew,
        // a refusal after that while it stays full does not.
        keeper().setQuotaFull(false);
        sent.clear();
        keeper().setQuotaFull(true);
        keeper().showOverQuotaNotice();
        keeper().showOverQuotaNotice();
        EXPECT_EQ(sent, c.noticed ? QStringList{QStringLiteral("501 N1011")} : QStringList()) << c.name;
    }
}

// The application's Devar Ereze page reads the engine's state from the
// in-process file: the kinds of work without their counts, which would go
// stale between two changes of work, and when all was last up to date.
TEST_F(SyncStatusKeeper, TheStateFileTellsTheKindsOfWorkAndWhenAllWasLastUpToDate)
{
    const auto recorded = [this](const char *key) { return stateOf(key); };
    uploading = true;
    keeper().setMonitorToolTip("T1002||4||2.00 MB/s");
    EXPECT_EQ(recorded("Status"), "T1002");
    EXPECT_TRUE(recorded("LastSynced").isEmpty());
    keeper().setMonitorToolTip("Renaming file(s)...");
    EXPECT_EQ(recorded("Status"), "T1002\nT1006");
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    keeper().removeItemFromToolTipFor("Syncing Up");
    keeper().removeItemFromToolTipFor("Renaming file(s)...");
    EXPECT_EQ(recorded("Status"), "T1001");
    EXPECT_EQ(inProcess(), "0");
    const QDateTime synced = QDateTime::fromString(recorded("LastSynced"), Qt::ISODate);
    ASSERT_TRUE(synced.isValid()) << qPrintable(recorded("LastSynced"));
    EXPECT_GE(synced, before);
    EXPECT_LE(synced, QDateTime::currentDateTimeUtc().addSecs(1));
    // A failure keeps the time all was last up to date.
    keeper().setMonitorToolTip("T1017");
    EXPECT_EQ(recorded("Status"), "T1017");
    EXPECT_EQ(QDateTime::fromString(recorded("LastSynced"), Qt::ISODate), synced);
}

// A report of work never waits for the state file: a transfer's own thread
// reports its end just before its push notice, and the file's write may
// wait for the disk (here for another program's update, which holds the
// file's lock). The write follows once the file is free.
TEST_F(SyncStatusKeeper, AReportDoesNotWaitForTheStateFile)
{
    keeper();
    const int held = ::open(QFile::encodeName(inProcessFile() + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> reported{false};
    std::thread reporter([&] {
        uploading = true;
        keeper().setMonitorToolTip("T1002||4||2.00 MB/s");
        reported = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!reported && waited.elapsed() < 3000)
        QThread::msleep(10);
    EXPECT_TRUE(reported) << "the report waited for the state file's lock";
    ::flock(held, LOCK_UN);
    ::close(held);
    reporter.join();
    EXPECT_EQ(stateOf("Status"), "T1002");
    EXPECT_EQ(inProcess(), "1");
}
