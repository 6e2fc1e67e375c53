// The backup page against a recording shell: Backup Now's checks and
// alerts, the protocol of pause, resume and stop, what the progress reports
// show, the summary, and what saving the backup-set window tells the
// daemon. Screenshots of the page's states go to the build folder.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Backup/ElapsedClock.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "tests/Support/QtPrinters.h"
#include "Kavora/Backup/BackupPageHost.h"
#include "CommonSources/SettingsPanes/ExcludeView.h"
#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Backup/ProgressViewController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TestFiles.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Backup/TreeViewNode.h"
#include "Kavora/Controls/NSButtonHover.h"
#include "Kavora/Controls/ProgressBarView.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QTextEdit>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <optional>
#include <QSemaphore>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kPageAccount = QStringLiteral("acc");

class RecordingPageHost : public BackupPageHost
{
public:
    void sendData(const QVariantMap &message) override
    {
        if (onSend)
            onSend(message);
        sent << message;
    }
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details) override
    {
        // The shell sends nothing while the account's login details are missing.
        if (!loginDetails)
            return false;
        operations << details;
        return true;
    }
    void updateDetailsServer(const QString &channel) override { sent << QVariantMap{{"type", "RemoteManage"}, {"ChannelType", channel}}; }
    QString accountUserName() const override { return kPageAccount; }
    bool isStovaUser() const override { return stova; }
    bool isDaemonConnected() const override { return connected; }
    void removeJob(const QString &job) override { removedJobs << job; }
    void setBackupMiniProgressHidden(bool hidden) override { miniHidden = hidden; }
    void setBackupMiniPercentage(const QString &text) override { miniPercentage = text; }
    void openServicePage(const QString &page) override { opened << page; }
    void deviceIdRefused() override { ++deviceChecks; }
    void accountCancelled() override { ++cancellations; }
    void encryptionVerificationFailed() override { ++keyFailures; }
    ExcludeViewController *excludeViewController() const override { return exclusionPane; }

    QStringList types() const
    {
        QStringList list;
        for (const QVariantMap &message : sent)
            list << message.value("type").toString();
        return list;
    }

    QList<QVariantMap> sent;
    // Called as each message goes, before it is recorded.
    std::function<void(const QVariantMap &)> onSend;
    QList<QVariantMap> operations;
    QStringList removedJobs, opened;
    QString miniPercentage;
    int deviceChecks = 0, cancellations = 0, keyFailures = 0;
    bool miniHidden = true;
    bool stova = true;
    bool connected = true;
    bool loginDetails = true;
    ExcludeViewController *exclusionPane = nullptr;
};

QVariantMap report(int progressType, const QVariantMap &operationData = {})
{
    return {{"type", "operationProgress"}, {"operationType", 0}, {"operationDetailedType", 0}, {"operationStartType", 0},
            {"userName", kPageAccount}, {"profileName", "alice"}, {"progressType", progressType}, {"operationData", operationData}};
}

class BackupViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.root.writeFile(QStringLiteral("home/alice/Data/Docs/a.txt"), QByteArray(2048, 'a'));
        env.root.writeFile(QStringLiteral("home/alice/Data/Music/m.mp3"), QByteArray(4096, 'm'));
        data = env.home() + QStringLiteral("/Data");
        page = std::make_unique<BackupViewController>(&host);
        page->setQuestion([this](const QString &message, const QString &defaultButton, const QString &) {
            questions << message;
            return answers.isEmpty() ? 0 : (answers.takeFirst() == defaultButton ? 1 : 0);
        });
        page->fileSystemController()->setTopLevelPaths({data});
    }

    void TearDown() override { TRUtility::setUserTypeWithDedupServerState(false); }

    QString file(const char *key) const { return KVAppUser::homePath(QLatin1String(key), {kPageAccount}); }
    void writeSet(const QStringList &paths)
    {
        QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
        ASSERT_TRUE(PropertyList::writeFile(file("BackupsetPath"), paths));
    }

    // Opens the set window and lists Data in its tree; null where it could
    // not (the failure is recorded).
    FileSystemController *openSetWindowListingData()
    {
        page->changeBackupset();
        page->waitForBackupSet();
        FileSystemController *tree = page->fileSystemController();
        TreeViewNode *top = tree ? tree->mController()->nodeForPath(data) : nullptr;
        if (top)
            tree->fetchMore(tree->indexForPath(data));
        if (!top || !spinUntil([&] { return top->isExpanded(); })) {
            ADD_FAILURE() << "the set window did not list Data";
            return nullptr;
        }
        return tree;
    }

    AppTestEnvironment env;
    RecordingPageHost host;
    std::unique_ptr<BackupViewController> page;
    QString data;
    QStringList questions, answers;
};

struct StartCase
{
    const char *name;
    bool connected, stova, overQuota, running;
    int runningJobType; // -1 none, 8 local backup, 0 scheduled online backup
    QStringList answers;
    QString question;
    bool starts;
    bool stopsOther;
    int runningOperationType = 0; // of the running job's record
};

// A size the list reads back from the size files is a count of bytes: one
// stored as a negative number or as text shows as nothing, never as the
// wrapped count of a whole disk farm.
TEST(BackupsetSizeTexts, AStoredSizeThatIsNoCountShowsAsNone)
{
    const struct
    {
        QVariant stored;
        QString shown;
    } cases[] = {{QStringLiteral("2148"), TRUtility::formatedFileSizeAsString(QVariant(2148))},
                 {QVariant(qulonglong(5368709120)), TRUtility::formatedFileSizeAsString(QVariant(qulonglong(5368709120)))},
                 {QStringLiteral("--"), QStringLiteral("--")},
                 {QStringLiteral("-1"), TRUtility::formatedFileSizeAsString(QVariant(0))},
                 {QVariant(-4096), TRUtility::formatedFileSizeAsString(QVariant(0))},
                 {QStringLiteral("size"), TRUtility::formatedFileSizeAsString(QVariant(0))}};
    for (const auto &c : cases)
        EXPECT_EQ(BackupsetViewController::sizeText(c.stored), c.shown) << c.stored.toString().toStdString();
}

TEST_F(BackupViewControllerTest, BackupNowChecksItsPreconditionsFirst)
{
    const std::vector<StartCase> cases = {
        {"no daemon", false, true, false, false, -1, {}, {}, false, false},
        {"a set and nothing else running", true, true, false, false, -1, {}, {}, true, false},
        {"the older account type over its quota", true, false, true, false, -1, {"Upgrade"},
         "You have utilized the allocated storage space. For further backups, upgrade your account.", false, false},
        {"a storage-service account over its quota", true, true, true, false, -1, {}, {}, true, false},
        {"an online backup running", true, true, false, true, -1, {"OK"}, "Unable to proceed as the backup operation is underway.",
         false, false},
        {"a local backup running, stopped", true, true, false, false, 8, {"Yes"},
         "Local Backup is in progress. Would you like to stop it and start Backup?", true, true},
        {"a local backup running, kept", true, true, false, false, 8, {"No"},
         "Local Backup is in progress. Would you like to stop it and start Backup?", false, false},
        {"a scheduled backup running, stopped", true, true, false, false, 0, {"Yes"},
         "Online Scheduled Backup is in progress. Would you like to stop it and start Backup?", true, true},
        // Read as the shell reads the running jobs: an older-style drive
        // backup's record (operation type 1, detailed type 0) is a local
        // backup; a restore's is none, whatever its detailed type.
        {"an older-style drive backup running, stopped", true, true, false, false, 0, {"Yes"},
         "Local Backup is in progress. Would you like to stop it and start Backup?", true, true, 1},
        {"a restore from a drive running", true, true, false, false, 8, {}, {}, true, false, 2},
    };
    writeSet({data});
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host = RecordingPageHost();
        host.connected = c.connected;
        host.stova = c.stova;
        answers = c.answers;
        questions.clear();
        env.root.writeFile(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
                           PropertyList::toXml(QVariantMap{{"TOTALQUOTASIZE", "100"}, {"USEDQUOTASIZE", c.overQuota ? "150" : "10"}}));
        QVariantList jobs;
        if (c.runningJobType >= 0)
            jobs << QVariantMap{{"operationType", c.runningOperationType}, {"operationDetailedType", c.runningJobType}, {"operationStartType", 1}};
        env.root.writeFile(QStringLiteral("var/lib/kavora/CurrentJobs.plist"), PropertyList::toXml(QVariantMap{{kPageAccount, jobs}}));
        if (c.running)
            page->didReceiveOperationProgress(report(1));
        page->view()->startBackupImmdtly->setEnabled(true);
        QFile trace(TRLocalizedString(QStringLiteral("AppInterfaceTraceFilePath")));
        trace.remove();
        page->backupNow();
        EXPECT_EQ(questions.value(0), c.question);
        EXPECT_EQ(host.operations.size(), c.starts ? 1 : 0);
        // Without the link the trace says whether the daemon's process runs.
        EXPECT_EQ(trace.open(QIODevice::ReadOnly) && trace.readAll().contains("KavoraDaemon running state: KavoraDaemon with pid: "),
                  !c.connected);
        if (c.starts) {
            const QVariantMap start = host.operations.first();
            EXPECT_EQ(start.value("actionType").toInt(), 0);
            EXPECT_EQ(start.value("operationData").toMap().contains("extraOperationSetting"), c.stopsOther);
        }
    }
    EXPECT_EQ(host.opened.size(), 0);
    // Upgrading opens the upgrade page with the used quota in bytes.
    SetUp();
    host = RecordingPageHost();
    host.stova = false;
    answers = {"Upgrade"};
    env.root.writeFile(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
                       PropertyList::toXml(QVariantMap{{"TOTALQUOTASIZE", "100"}, {"USEDQUOTASIZE", "150"}}));
    page->backupNow();
    EXPECT_EQ(host.opened, QStringList{"/kavoraweb/jsp/KVWebUpgradeApp.jsp?username=acc&quota=157286400"});
}

// The kind of the account's scheduled job that runs, read from the daemon's
// list of running jobs: the first scheduled one counts, jobs the user
// started do not, and a job that backs nothing up is kind 3.
TEST_F(BackupViewControllerTest, TheRunningScheduledJobsKindIsThatOfTheFirstScheduledJobInTheList)
{
    const auto job = [](int detailed, int start) {
        return QVariantMap{{"operationType", detailed >= 2 && detailed <= 7 ? 2 : 0},
                           {"operationDetailedType", detailed},
                           {"operationStartType", start}};
    };
    // An older account's job keeps detailed type 0 and tells its kind by
    // its operation type: 0 online, 1 to a drive, 2 a restore.
    const auto olderJob = [](int operation, int start) {
        return QVariantMap{{"operationType", operation}, {"operationDetailedType", 0}, {"operationStartType", start}};
    };
    const struct
    {
        const char *name;
        QVariantList jobs;
        bool running;
        int kind;
    } cases[] = {
        {"none", {}, false, 0},
        {"an older account's scheduled online backup", {olderJob(0, 1)}, true, 0},
        {"an older account's scheduled drive backup", {olderJob(1, 1)}, true, 1},
        {"an older account's scheduled restore", {olderJob(2, 1)}, true, 3},
        {"an interactive backup only", {job(8, 0)}, false, 0},
        {"a scheduled online backup", {job(0, 1)}, true, 0},
        {"a scheduled network-drive backup", {job(1, 1)}, true, 2},
        {"a scheduled drive backup", {job(8, 1)}, true, 1},
        {"a scheduled Wi-Fi device backup", {job(9, 1)}, true, 1},
        {"a scheduled restore", {job(2, 1)}, true, 3},
        {"a scheduled drive restore", {job(10, 1)}, true, 3},
        {"an unknown kind", {job(42, 1)}, true, 3},
        {"the interactive job first, the scheduled one counts", {job(0, 0), job(8, 1)}, true, 1},
        {"two scheduled jobs, the first counts", {job(2, 1), job(0, 1)}, true, 3},
        {"a continuous backup is not scheduled", {job(0, 2)}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackupViewController::runningScheduleBackupType(c.jobs), c.kind);
        env.root.writeFile(QStringLiteral("var/lib/kavora/CurrentJobs.plist"), PropertyList::toXml(QVariantMap{{kPageAccount, c.jobs}}));
        EXPECT_EQ(page->isScheduledJobRunning(), c.running);
        EXPECT_EQ(page->runningScheduleBackupType(), c.kind);
    }
}

// What holds a re-index of a drive back, from the daemon's list of running
// jobs: a scheduled job that backs up (online, to a network drive, to a
// drive), else a backup to a drive of any start (the user's, a continuous
// one), an older account's by its operation type. A restore only reads.
TEST_F(BackupViewControllerTest, AReindexWaitsForAScheduledBackupOrAnyBackupToADrive)
{
    using Hold = RemoteViewHost::ReindexHold;
    const auto job = [](int operation, int detailed, int start) {
        return QVariantMap{{"operationType", operation}, {"operationDetailedType", detailed}, {"operationStartType", start}};
    };
    const struct
    {
        const char *name;
        QVariantList jobs;
        Hold hold;
    } cases[] = {
        {"none", {}, Hold::None},
        {"a scheduled online backup", {job(0, 0, 1)}, Hold::ScheduledBackup},
        {"a scheduled network-drive backup", {job(0, 1, 1)}, Hold::ScheduledBackup},
        {"a scheduled drive backup", {job(1, 8, 1)}, Hold::ScheduledBackup},
        {"a scheduled restore", {job(3, 8, 1)}, Hold::None},
        {"an older account's scheduled restore", {job(2, 0, 1)}, Hold::None},
        {"a drive backup she started", {job(1, 8, 0)}, Hold::DriveBackup},
        {"a Wi-Fi device backup she started", {job(1, 9, 0)}, Hold::DriveBackup},
        {"a continuous drive backup", {job(1, 8, 2)}, Hold::DriveBackup},
        {"an older account's drive backup she started", {job(1, 0, 0)}, Hold::DriveBackup},
        {"a scheduled restore first, a drive backup second", {job(3, 10, 1), job(1, 8, 0)}, Hold::DriveBackup},
        {"an online backup she started", {job(0, 0, 0)}, Hold::None},
        {"a restore from a drive she started", {job(3, 10, 0)}, Hold::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackupViewController::reindexHold(c.jobs), c.hold);
        env.root.writeFile(QStringLiteral("var/lib/kavora/CurrentJobs.plist"), PropertyList::toXml(QVariantMap{{kPageAccount, c.jobs}}));
        EXPECT_EQ(page->reindexHold(), c.hold);
    }
}

TEST_F(BackupViewControllerTest, AnEmptySetOffersTheUsualFoldersBeforeAnythingStarts)
{
    page->backupInitialise(false);
    page->waitForBackupSet();
    answers = {"No"};
    page->backupNow();
    EXPECT_EQ(questions.value(0), QStringLiteral("There are no files / folders selected for backup. Would you like Kavora to "
                                                  "automatically select the files / folders for backup?"));
    EXPECT_TRUE(host.operations.isEmpty());

    QDir().mkpath(env.home() + QStringLiteral("/Documents"));
    answers = {"Yes", "Yes"};
    questions.clear();
    page->backupNow();
    EXPECT_EQ(questions.value(1), QStringLiteral("Would you like to start Backup Now?"));
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{env.home() + QStringLiteral("/Documents")});
    EXPECT_EQ(host.operations.size(), 1) << "the chosen set is backed up";
    EXPECT_TRUE(host.types().contains("RemoteManage"));
}

// From the click until the daemon answers, the run is not known to be
// running: Backup Now must not send a second start meanwhile, and comes back
// when the start is refused or the daemon's link is lost.
TEST_F(BackupViewControllerTest, BackupNowSendsOneStartUntilTheDaemonAnswers)
{
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    page->view()->resize(900, 600);
    page->view()->show();
    QPushButton *backupNow = page->view()->startBackupImmdtly;
    struct Case
    {
        const char *name;
        std::function<void()> answer; // none: the daemon's run starts
        bool startsAgain;
    };
    const std::vector<Case> cases = {
        {"the daemon refuses the start", [&] { page->backupRefusedByTheDaemon(); }, true},
        {"the daemon's link is lost", [&] { page->daemonLinkLost(); }, true},
        {"the run starts", [&] { page->didReceiveOperationProgress(report(0)); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.operations.clear();
        ASSERT_TRUE(backupNow->isEnabled());
        ASSERT_TRUE(backupNow->isVisible());
        backupNow->click();
        ASSERT_EQ(host.operations.size(), 1);
        // Beside the progress panel there is only its Stop.
        EXPECT_EQ(page->view()->mBackupBox->currentWidget(), page->view()->mProgressPlaceholder);
        EXPECT_FALSE(backupNow->isVisible());
        if (std::string(c.name) == "the daemon refuses the start")
            saveScreenshot(page->view(), QStringLiteral("backup-page-start-sent"));
        // The panel hidden by the user: the set view's Backup Now is seen,
        // and does not start a second run.
        page->toggleProgressView(page->progressViewController(), true);
        EXPECT_TRUE(backupNow->isVisible());
        EXPECT_FALSE(backupNow->isEnabled());
        backupNow->click();
        EXPECT_EQ(host.operations.size(), 1) << "a second start was sent";
        c.answer();
        EXPECT_EQ(backupNow->isEnabled(), c.startsAgain);
        backupNow->click();
        EXPECT_EQ(host.operations.size(), c.startsAgain ? 2 : 1);
        if (c.startsAgain) {
            // The second start is on its way too; the daemon refuses it.
            page->backupRefusedByTheDaemon();
            page->toggleProgressView(page->progressViewController(), true);
        }
    }
    EXPECT_TRUE(page->mBackupRunning());
}

// A start the shell could not send gets no answer: the page goes back to
// its set at once, and Backup Now starts again once it can be sent.
TEST_F(BackupViewControllerTest, AStartNotSentLeavesBackupNowToStartAgain)
{
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    page->view()->resize(900, 600);
    page->view()->show();
    QPushButton *backupNow = page->view()->startBackupImmdtly;
    host.loginDetails = false;
    host.miniHidden = false;
    backupNow->click();
    EXPECT_TRUE(host.operations.isEmpty());
    EXPECT_NE(page->view()->mBackupBox->currentWidget(), page->view()->mProgressPlaceholder);
    EXPECT_TRUE(host.miniHidden);
    EXPECT_TRUE(backupNow->isEnabled()) << "Backup Now stays disabled after a start that was never sent";
    host.loginDetails = true;
    backupNow->click();
    EXPECT_EQ(host.operations.size(), 1);
}

// A pause, resume or stop that did not go out leaves the run's panel as the
// run stands, with the reason: the same button offers the same action again.
TEST_F(BackupViewControllerTest, APauseResumeOrStopNotSentLeavesTheRunsPanelAsTheRunStands)
{
    struct Case
    {
        const char *name;
        bool pausedBefore;
        std::function<void()> press;
        const char *said;
    };
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    page->view()->resize(900, 600);
    ProgressViewController *progress = page->progressViewController();
    ProgressView *panel = progress->view();
    const auto stop = [&] {
        answers << QStringLiteral("Stop");
        panel->mStopButton->click();
    };
    const std::vector<Case> cases = {
        {"pause", false, [&] { panel->mPauseButton->click(); }, "The backup was not paused"},
        {"resume", true, [&] { panel->mPauseButton->click(); }, "The backup was not resumed"},
        {"stop", false, stop, "The backup was not stopped"},
        {"stop of a paused run", true, stop, "The backup was not stopped"},
    };
    page->backupNow();
    page->didReceiveOperationProgress(report(0));
    page->didReceiveOperationProgress(report(2));
    // The first file on its way shows Pause beside Stop.
    page->didReceiveOperationProgress(
        report(1, {{"enumCompleted", true},
                   {"progressData", QVariantMap{{"percentage", "42"}, {"filename", data + "/Docs/a.txt"}, {"totalFileCount", 2}}}}));
    ASSERT_TRUE(page->mBackupRunning());
    ASSERT_FALSE(panel->mPauseButton->isHidden());
    const QString status = panel->mProceesStatus->text();
    host.operations.clear();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page->didReceiveOperationProgress(report(c.pausedBefore ? 4 : 5));
        ASSERT_EQ(page->isPaused(), c.pausedBefore);
        questions.clear();
        host.loginDetails = false;
        c.press();
        host.loginDetails = true;
        EXPECT_TRUE(page->mBackupRunning());
        EXPECT_EQ(page->isPaused(), c.pausedBefore);
        EXPECT_EQ(progress->isPaused(), c.pausedBefore);
        EXPECT_EQ(panel->mPauseButton->text(), c.pausedBefore ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        EXPECT_FALSE(panel->mPauseButton->isHidden());
        EXPECT_FALSE(panel->mStopButton->isHidden());
        EXPECT_FALSE(progress->isStopped());
        EXPECT_EQ(panel->mProceesStatus->text(), c.pausedBefore ? QStringLiteral("Paused") : status);
        EXPECT_EQ(page->view()->mBackupBox->currentWidget(), page->view()->mProgressPlaceholder) << "the run's progress left the page";
        EXPECT_FALSE(host.miniHidden);
        ASSERT_FALSE(questions.isEmpty());
        EXPECT_TRUE(questions.last().startsWith(QLatin1String(c.said))) << questions.last().toStdString();
        if (QLatin1String(c.name) == QLatin1String("stop of a paused run"))
            saveScreenshot(page->view(), QStringLiteral("backup-page-stop-not-sent"));
    }
    EXPECT_TRUE(host.operations.isEmpty()) << "nothing went out";
    stop();
    ASSERT_EQ(host.operations.size(), 1) << "the stop goes once it can";
    EXPECT_EQ(host.operations.last().value(QStringLiteral("actionType")).toInt(), 3);
}

// A run that ends with no start report before it answers the start on its
// way: a link lost or a refusal afterwards leaves Backup Now as the
// disconnect file says, not enabled for a disconnected account.
TEST_F(BackupViewControllerTest, AStartAnsweredByACompletionAloneKeepsADisconnectedAccountStopped)
{
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    QPushButton *backupNow = page->view()->startBackupImmdtly;
    struct Case
    {
        const char *name;
        std::function<void()> after;
    };
    const std::vector<Case> cases = {
        {"the daemon's link is lost", [&] { page->daemonLinkLost(); }},
        {"the daemon refuses", [&] { page->backupRefusedByTheDaemon(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KVStringExtensions::saveToFile(QStringLiteral("0"), file("DisconnectFilePath")));
        page->backupNow();
        ASSERT_EQ(host.operations.size(), 1);
        host.operations.clear();
        // The account is disconnected as the run ends.
        ASSERT_TRUE(KVStringExtensions::saveToFile(QStringLiteral("1"), file("DisconnectFilePath")));
        page->didReceiveOperationProgress(report(6, {{"completionStatus", 0}}));
        ASSERT_FALSE(page->mBackupRunning());
        ASSERT_FALSE(backupNow->isEnabled());
        c.after();
        EXPECT_FALSE(backupNow->isEnabled()) << "a disconnected account's Backup Now was enabled";
        saveScreenshot(page->view(), QStringLiteral("backup-page-disconnected-after-run"));
    }
}

TEST_F(BackupViewControllerTest, ProgressReportsDriveThePanelAndTheSummary)
{
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    page->view()->resize(900, 600);
    page->backupsetViewController()->readBackupSetFromFile();
    page->waitForBackupSet();
    saveScreenshot(page->view(), QStringLiteral("backup-page-idle"));
    ProgressView *panel = page->progressViewController()->view();

    page->backupNow();
    ASSERT_EQ(host.operations.size(), 1);
    EXPECT_EQ(page->view()->mBackupBox->currentWidget(), page->view()->mProgressPlaceholder);
    page->didReceiveOperationProgress(report(0));
    page->didReceiveOperationProgress(report(2));
    page->didReceiveOperationProgress(report(1, {{"enumCompleted", true},
                                                 {"progressData", QVariantMap{{"percentage", "42"}, {"filename", data + "/Docs/a.txt"},
                                                                              {"filesize", "2 KB"}, {"tansferMode", "Upload"},
                                                                              {"elapsedtime", "00:00:03"}, {"transferSpeed", "1 MB/s"},
                                                                              {"totalFileCount", 2}}}}));
    EXPECT_TRUE(page->mBackupRunning());
    EXPECT_EQ(panel->mPercentageText->text(), QStringLiteral("42 %"));
    EXPECT_EQ(panel->mHorizontalProgressIndicator->value(), 42);
    EXPECT_EQ(panel->mFilePath->toolTip(), QStringLiteral("Upload %1/Docs/a.txt  (2 KB)").arg(data));
    EXPECT_EQ(panel->mElapsedTime->text(), QStringLiteral("Elapsed Time: 00:00:03"));
    EXPECT_EQ(host.miniPercentage, QStringLiteral("42 %"));
    EXPECT_FALSE(page->view()->startBackupImmdtly->isEnabled());
    saveScreenshot(page->view(), QStringLiteral("backup-page-running"));

    // With the panel put away the set list shows the run as a ring with its
    // percentage; a click on the ring brings the panel back.
    ProgressBarView *ring = page->view()->customProgressBtn;
    EXPECT_TRUE(ring->isHidden()) << "the ring beside the panel that shows the same";
    panel->hideProgressBtn->click();
    ASSERT_EQ(page->view()->mBackupBox->currentWidget(), page->view()->mBackupsetPlaceholder);
    EXPECT_FALSE(ring->isHidden());
    EXPECT_FALSE(page->view()->backupIsinProgressBtn->isHidden());
    EXPECT_EQ(ring->progress(), 42);
    page->didReceiveOperationProgress(report(1, {{"progressData", QVariantMap{{"percentage", "57"}}}}));
    EXPECT_EQ(ring->progress(), 57);
    saveScreenshot(page->view(), QStringLiteral("backup-page-running-behind-the-set"));
    ring->click();
    EXPECT_EQ(page->view()->mBackupBox->currentWidget(), page->view()->mProgressPlaceholder);
    EXPECT_TRUE(ring->isHidden());
    panel->hideProgressBtn->click();
    page->view()->backupIsinProgressBtn->click();
    EXPECT_EQ(page->view()->mBackupBox->currentWidget(), page->view()->mProgressPlaceholder);
    page->didReceiveOperationProgress(report(1, {{"progressData", QVariantMap{{"percentage", "42"}}}}));
    EXPECT_EQ(panel->mPercentageText->text(), QStringLiteral("42 %"));

    // The buttons send pause (1), resume (2) and stop (3).
    panel->mPauseButton->click();
    EXPECT_EQ(panel->mPauseButton->text(), QStringLiteral("Resume"));
    panel->mPauseButton->click();
    EXPECT_EQ(panel->mPauseButton->text(), QStringLiteral("Pause"));
    page->didReceiveOperationProgress(report(4));
    EXPECT_TRUE(page->isPaused());
    EXPECT_EQ(panel->mPauseButton->text(), QStringLiteral("Resume"));
    page->didReceiveOperationProgress(report(5));
    EXPECT_FALSE(page->isPaused());
    // Stop asks first: Continue goes on, Stop stops.
    panel->mStopButton->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.last().startsWith(QStringLiteral("Stop the backup now?"))) << qPrintable(questions.last());
    EXPECT_FALSE(page->progressViewController()->isStopped());
    EXPECT_EQ(host.operations.size(), 3) << "nothing sent on Continue";
    answers << QStringLiteral("Stop");
    panel->mStopButton->click();
    QList<int> actions;
    for (const QVariantMap &operation : host.operations)
        actions << operation.value("actionType").toInt();
    EXPECT_EQ(actions, (QList<int>{0, 1, 2, 3}));
    // Progress after Stop changes nothing.
    page->didReceiveOperationProgress(report(1, {{"progressData", QVariantMap{{"percentage", "90"}}}}));
    EXPECT_EQ(host.miniPercentage, QStringLiteral("42 %"));

    const QVariantMap stats = {{"startTime", "12-14-2026 02:10:00 am"}, {"endTime", "12-14-2026 02:11:00"},
                               {"fileCountConsideredForEngine", 2}, {"fileCountSyncForEngine", 0},
                               {"fileCountSuccessForEngine", 2}, {"totalBackedUpFileSizeForEngine", 6144},
                               {"fileCountFailureForEngine", 2}};
    page->didReceiveOperationProgress(report(6, {{"completionStatus", 0}, {"shouldShowDisplaySummary", true}, {"statsData", stats}}));
    EXPECT_FALSE(page->mBackupRunning());
    EXPECT_EQ(host.removedJobs, QStringList{"OnlineBackupOp"});
    EXPECT_TRUE(host.miniHidden);
    EXPECT_EQ(page->view()->mBackupBox->currentWidget(), page->view()->mBackupsetPlaceholder);
    EXPECT_TRUE(ring->isHidden()) << "the ring outlived its run";
    ASSERT_TRUE(page->summaryPanel()->isVisible());
    const QString summary = page->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Start Time: Dec 14, 2026 2:10 AM \nEnd Time: Dec 14, 2026 2:11 AM \n\n"
                                                  "Files considered for backup: 2 \n")))
        << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files failed to backup: 2\n\n")));
    EXPECT_EQ(page->summaryTextView()->height(), 136) << "one extra line, no note";
    saveScreenshot(page->summaryPanel(), QStringLiteral("backup-page-summary"));
    saveScreenshot(page->view(), QStringLiteral("backup-page-finished"));

    // A stop for a changed set shows no summary, once.
    page->summaryPanel()->hide();
    QVariantMap cancelled = report(6, {{"completionStatus", 2}, {"shouldShowDisplaySummary", true}, {"statsData", stats}});
    cancelled.insert("IsBackupSetChange", true);
    page->didReceiveOperationProgress(cancelled);
    EXPECT_FALSE(page->summaryPanel()->isVisible());
    page->didReceiveOperationProgress(report(6, {{"completionStatus", 1}, {"shouldShowDisplaySummary", true}, {"statsData", stats}}));
    EXPECT_TRUE(page->summaryPanel()->isVisible());

    // A device id the account does not know runs the device check instead
    // of a summary, for a backup this desktop user started.
    page->summaryPanel()->hide();
    QVariantMap refused = stats;
    refused.insert("errorString", "Reason: Failed to get the device information. Please re-login.");
    page->didReceiveOperationProgress(report(6, {{"completionStatus", 1}, {"shouldShowDisplaySummary", true}, {"statsData", refused}}));
    EXPECT_FALSE(page->summaryPanel()->isVisible());
    EXPECT_EQ(host.deviceChecks, 1);
    QVariantMap elsewhere = report(6, {{"completionStatus", 1}, {"shouldShowDisplaySummary", true}, {"statsData", refused}});
    elsewhere.insert("profileName", "bob");
    page->didReceiveOperationProgress(elsewhere);
    EXPECT_EQ(host.deviceChecks, 1) << "another desktop user's backup leaves this one alone";

    // A cancelled account is recorded and the run still gets its summary;
    // a key that did not verify asks for the key instead of a summary.
    struct Failure
    {
        const char *error;
        int cancellations, keyFailures;
        bool summary;
    };
    for (const Failure &f : {Failure{"Reason: Account has been cancelled", 1, 0, true},
                             Failure{"Reason: account has been cancelled", 1, 0, true},
                             Failure{"Reason: Encryption verification failed", 1, 1, false}}) {
        SCOPED_TRACE(f.error);
        page->summaryPanel()->hide();
        QVariantMap failed = stats;
        failed.insert("errorString", QString::fromLatin1(f.error));
        page->didReceiveOperationProgress(report(6, {{"completionStatus", 1}, {"shouldShowDisplaySummary", true}, {"statsData", failed}}));
        EXPECT_EQ(host.cancellations, f.cancellations) << "the exact words only";
        EXPECT_EQ(host.keyFailures, f.keyFailures);
        EXPECT_EQ(page->summaryPanel()->isVisible(), f.summary);
    }
    // The older engine's end frames say the same in their own words.
    for (const Failure &f : {Failure{"Account has been cancelled.", 2, 1, true}, Failure{"Encryption verification failed.", 2, 2, false}}) {
        SCOPED_TRACE(f.error);
        page->summaryPanel()->hide();
        page->didreceiveProgressMessage(QVariantMap{{"ErrorString", QString::fromLatin1(f.error)}, {"failureFileCount", 1}},
                                        QStringLiteral("FailWithError"), QStringLiteral("IntBackup"));
        EXPECT_EQ(host.cancellations, f.cancellations);
        EXPECT_EQ(host.keyFailures, f.keyFailures);
        EXPECT_EQ(page->summaryPanel()->isVisible(), f.summary);
    }
}

// The older engine's frames, each by its callback: a frame without figures
// keeps those the panel shows, a retry says so on the file line, and each
// end shows the summary, the quota alert or nothing, as the run was the
// user's own here, scheduled, started from the dashboard or another
// desktop user's. The page is idle before the quota alert waits.
TEST_F(BackupViewControllerTest, TheOlderFramesEndsShowTheSummaryOrTheQuotaAlertAsTheRunWas)
{
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    ProgressView *panel = page->progressViewController()->view();
    const QString quotaText = QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account.");
    bool runningWhenAsked = true;
    page->setQuestion([&](const QString &message, const QString &, const QString &) {
        questions << message;
        runningWhenAsked = page->mBackupRunning();
        return 0;
    });
    const QVariantMap figures{{"percentage", "30"}, {"filename", data + "/Docs/a.txt"}, {"filesize", "2 KB"},
                              {"tansferMode", "Upload"}, {"transferSpeed", "1 MB/s"}, {"totalFileCount", 2}};
    const QVariantMap counts{{"succesFileCount", 2}, {"filesConsideredForBackup", 2}, {"StartTime", "01-01-2027 10:00:00"}};
    const auto with = [&](QVariantMap extra) {
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            extra.insert(it.key(), it.value());
        return extra;
    };
    const struct
    {
        const char *what;
        const char *state;
        const char *job;
        QVariantMap data;
        bool summary;
        const char *summaryHolds;
        bool quotaAlert;
        const char *summaryLacks = "\xff";
        bool deviceCheck = false;
    } cases[] = {
        {"the user's own run", "Success", "IntBackup", with({}), true, "Files backed up now: 2", false},
        {"a scheduled run", "Success", "SchOnlineBackup", with({}), false, "", false},
        {"a run started from the dashboard", "Success", "IntBackup", with({{"isRemoteStart", true}}), false, "", false},
        {"cancelled by the user", "Cancel", "IntBackup", with({}), true, "Files considered for backup: 2", false},
        {"another desktop user's cancelled run", "Cancel", "IntBackup", with({{"Profile", "bob"}}), false, "", false},
        {"a failure with a reason", "FailWithError", "IntBackup", with({{"ErrorString", "Connection refused"}}), true,
         "Reason: Connection refused.", false},
        {"a failure too short to name", "FailWithError", "IntBackup", with({{"ErrorString", "err"}}), true, "Files considered for backup: 2",
         false, "Reason"},
        {"over quota", "FailWithOverQuota", "IntBackup", with({{"ErrorString", "Quota Exceeded"}}), false, "", true},
        {"over quota of a timer's run", "FailWithOverQuota", "IntBackup", with({{"isTimerBackup", "1"}}), false, "", false},
        {"this computer deleted from the account", "FailWithError", "IntBackup",
         with({{"ErrorString", "Unable to proceed as Device is DELETED/removed."}}), false, "", false, "\xff", true},
        {"another desktop user's run of the deleted computer", "FailWithError", "IntBackup",
         with({{"ErrorString", "device is deleted/removed."}, {"Profile", "bob"}}), false, "", false, "\xff", false},
        {"a scheduled run of the deleted computer", "FailWithError", "SchOnlineBackup",
         with({{"ErrorString", "device is deleted/removed."}}), false, "", false, "\xff", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        page->summaryPanel()->hide();
        questions.clear();
        host.removedJobs.clear();
        const int deviceChecksBefore = host.deviceChecks;
        const QString job = QString::fromLatin1(c.job);
        page->didreceiveProgressMessage(QVariant(), QStringLiteral("Start"), job);
        page->didreceiveProgressMessage(figures, QStringLiteral("InProgress"), job);
        ASSERT_TRUE(page->mBackupRunning());
        EXPECT_EQ(panel->mPercentageText->text(), QStringLiteral("30 %"));
        // A frame without figures changes none of them.
        page->didreceiveProgressMessage(QVariantMap(), QStringLiteral("InProgress"), job);
        EXPECT_EQ(panel->mPercentageText->text(), QStringLiteral("30 %"));
        EXPECT_EQ(panel->mFilePath->toolTip(), QStringLiteral("Upload %1/Docs/a.txt  (2 KB)").arg(data));
        page->didreceiveProgressMessage(QVariant(), QStringLiteral("Retry"), job);
        EXPECT_EQ(panel->mFilePath->toolTip(), QStringLiteral("Retrying..."));
        EXPECT_TRUE(page->mBackupRunning());

        page->didreceiveProgressMessage(c.data, QString::fromLatin1(c.state), job);
        EXPECT_FALSE(page->mBackupRunning());
        EXPECT_EQ(host.removedJobs, QStringList{job}) << "the job leaves the list";
        EXPECT_EQ(page->summaryPanel()->isVisible(), c.summary);
        if (c.summary) {
            EXPECT_TRUE(page->summaryText().contains(QLatin1String(c.summaryHolds))) << qPrintable(page->summaryText());
            EXPECT_FALSE(page->summaryText().contains(QLatin1String(c.summaryLacks))) << qPrintable(page->summaryText());
        }
        EXPECT_EQ(questions, c.quotaAlert ? QStringList{quotaText} : QStringList());
        if (c.quotaAlert)
            EXPECT_FALSE(runningWhenAsked) << "the page was idle when the alert asked";
        EXPECT_EQ(host.deviceChecks - deviceChecksBefore, c.deviceCheck ? 1 : 0) << "the device check";
    }
}

// The progress panel's slider starts at the account's limit in force from
// the daemon's preference file, and letting go of it tells the daemon.
TEST_F(BackupViewControllerTest, TheBandwidthSliderShowsTheLimitInForceAndSendsTheChoice)
{
    const struct
    {
        const char *what;
        QVariantMap preferences;
        bool idle;
        int value;
        const char *key;
        bool information;
    } cases[] = {
        {"no file", {}, false, 100, "BandwidthThrottleKey", false},
        {"plain, another account's entry ignored", {{"BandwidthThrottleKey", 60}, {"bob", QVariantMap{{"BandwidthThrottleKey", 5}}}}, true, 60,
         "BandwidthThrottleKey", false},
        {"own entry, switched on, in use",
         {{"BandwidthThrottleKey", 60}, {kPageAccount, QVariantMap{{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleAutoPauseKey", 30}}}},
         false, 30, "BandwidthThrottleAutoPauseKey", true},
        {"switched on, idle", {{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleForIdleKey", 80}}, true, 80,
         "BandwidthThrottleForIdleKey", true},
    };
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    ProgressViewController *progress = page->progressViewController();
    ProgressView *panel = progress->view();
    const QString preferencesPath = TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
    const QString idlePath = TRLocalizedString(QStringLiteral("SystemIdleStateFilePath"));
    EXPECT_TRUE(panel->mBandwidthThrottlingSlider->isHidden()) << "no slider before a backup";
    for (const auto &c : cases) {
        QFile::remove(preferencesPath);
        QFile::remove(idlePath);
        QDir().mkpath(QFileInfo(preferencesPath).path());
        if (!c.preferences.isEmpty())
            ASSERT_TRUE(PropertyList::writeFile(preferencesPath, c.preferences));
        if (c.idle)
            ASSERT_TRUE(PropertyList::writeFile(idlePath, QVariantMap()));
        host.operations.clear();
        page->backupNow();
        ASSERT_EQ(host.operations.size(), 1) << c.what;
        EXPECT_FALSE(panel->mBandwidthThrottlingSlider->isHidden()) << c.what;
        EXPECT_EQ(panel->mBandwidthThrottlingSlider->value(), c.value) << c.what;
        EXPECT_EQ(panel->mBandwidthThrottingValue->text(), QStringLiteral("%1 %").arg(c.value)) << c.what;
        EXPECT_EQ(progress->currentBandWidthKey(), QLatin1String(c.key)) << c.what;
        EXPECT_EQ(!panel->mAlertToolTipForAutoPause->isHidden(), c.information) << c.what;
        page->stopProcess(progress);
    }
    EXPECT_FALSE(host.types().contains("BackupRestore")) << "showing the limit sends nothing";

    panel->mBandwidthThrottlingSlider->setValue(25); // as when the user lets go
    ASSERT_EQ(host.types().count("BackupRestore"), 1);
    const QVariantMap sent = host.sent.last().value("data").toMap();
    EXPECT_EQ(sent.value("State"), "BandwidthChanged");
    EXPECT_EQ(sent.value("JobType"), "IntBackup");
    EXPECT_EQ(sent.value("UserName"), kPageAccount);
    EXPECT_EQ(sent.value("Profile"), KVAppUser::profileName());
    EXPECT_EQ(sent.value("Bandwidthvalue").toInt(), 25);
    EXPECT_EQ(panel->mBandwidthThrottingValue->text(), QStringLiteral("25 %"));
}

TEST_F(BackupViewControllerTest, SummaryLineCount)
{
    const std::vector<std::pair<QString, qint64>> cases = {
        {QString(150, QLatin1Char('x')), 3}, {QStringLiteral("a\n\nb"), 3}, {QString(), 1}, {QString(70, QLatin1Char('y')), 1}};
    for (const auto &[text, lines] : cases)
        EXPECT_EQ(BackupViewController::calculateTotalLinesFromText(text), lines) << qPrintable(text);
}

TEST_F(BackupViewControllerTest, SavingTheWindowTellsTheDaemonAndTheDashboard)
{
    env.root.writeFile(QStringLiteral("home/alice/Data/Docs/deep/b.txt"), QByteArray(100, 'b'));
    page->backupInitialise(false);
    page->waitForBackupSet();
    page->changeBackupset();
    page->waitForBackupSet();
    ASSERT_TRUE(page->backupsetWindow()->isVisible());
    FileSystemController *tree = page->fileSystemController();
    TreeViewNode *top = tree->mController()->nodeForPath(data);
    tree->fetchMore(tree->indexForPath(data));
    ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
    page->outlineView()->expand(tree->indexForPath(data));
    ASSERT_TRUE(tree->setData(tree->indexForPath(data + QStringLiteral("/Docs")), Qt::Checked, Qt::CheckStateRole));
    page->backupsetWindow()->resize(760, 520);
    saveScreenshot(page->backupsetWindow(), QStringLiteral("backup-set-window"));
    page->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("SaveButton"))->click();
    page->waitForBackupSet();

    EXPECT_FALSE(page->backupsetWindow()->isVisible());
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data + QStringLiteral("/Docs")});
    EXPECT_EQ(host.types(), (QStringList{"BackupSetChanged", "CalculateSize", "RemoteManage"}));
    EXPECT_EQ(host.sent.first().value("data").toMap(),
              (QVariantMap{{"Profile", "alice"}, {"UserName", kPageAccount}, {"ChangeType", "Online"}}));
    EXPECT_EQ(host.sent.last().value("ChannelType"), QStringLiteral("OnlineBackupSet"));
    // The list shows the saved entry, its size and the count of its files
    // measured in the background.
    QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
    ASSERT_TRUE(spinUntil([&] { return list->rowCount() == 1 && list->item(0, 1)->text() != QLatin1String("--"); }));
    EXPECT_EQ(PropertyList::readFile(file("BackupsetSizePath")).toMap().value(data + QStringLiteral("/Docs")), QStringLiteral("2148"));
    EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(PropertyList::readFile(file("NewOnlineBackupsetSizePath")).toMap().value(data + QStringLiteral("/Docs")).toMap().value("fileCount"),
              2);
    EXPECT_EQ(page->totalsLabel()->text(), QStringLiteral("Total Size: %1").arg(TRUtility::formatedFileSizeAsString(2148)));

    // A missing entry stays listed as missing.
    QDir(data + QStringLiteral("/Docs")).removeRecursively();
    page->backupsetViewController()->readBackupSetFromFile();
    page->waitForBackupSet();
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("Folder is missing"));
}

TEST_F(BackupViewControllerTest, ADeduplicatedAccountsChangedSetIsEnumeratedAgain)
{
    TRUtility::setUserTypeWithDedupServerState(true);
    const auto enumerations = [&] {
        QList<QVariantMap> list;
        for (const QVariantMap &message : host.sent) {
            if (message.value("type") == QLatin1String("Enumeration"))
                list << message.value("data").toMap();
        }
        return list;
    };
    const auto chooseAndSave = [&](const QString &path) {
        page->changeBackupset();
        page->waitForBackupSet();
        TreeViewNode *top = page->fileSystemController()->mController()->nodeForPath(data);
        page->fileSystemController()->fetchMore(page->fileSystemController()->indexForPath(data));
        ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
        page->fileSystemController()->setData(page->fileSystemController()->indexForPath(path), Qt::Checked, Qt::CheckStateRole);
        page->saveChanges();
        page->waitForBackupSet();
    };
    writeSet({});
    page->backupInitialise(true);
    page->waitForBackupSet();
    // The daemon's counts make the totals line.
    page->backupsetViewController()->updateFileCount({{"fileCount", 1}, {"fileSize", "0 bytes"}});
    EXPECT_EQ(page->totalsLabel()->text(), QStringLiteral("Total: 1 File / 0.00 bytes"));
    page->backupsetViewController()->updateFileCount({{"fileCount", 12}, {"fileSize", "3.50 MB"}});
    EXPECT_EQ(page->totalsLabel()->text(), QStringLiteral("Total: 12 Files / 3.50 MB"));
    chooseAndSave(data + QStringLiteral("/Docs"));
    ASSERT_EQ(enumerations().size(), 1);
    EXPECT_EQ(enumerations().last().value("type"), QStringLiteral("NormalEnumeration"));
    EXPECT_EQ(enumerations().last().value("BackupsetType"), QStringLiteral("Online"));

    // Unchanged: no enumeration.
    page->changeBackupset();
    page->waitForBackupSet();
    page->saveChanges();
    page->waitForBackupSet();
    EXPECT_EQ(enumerations().size(), 1);

    // Changed while a backup runs: restart with the change, or keep everything.
    page->didReceiveOperationProgress(report(1));
    answers = {"No"};
    chooseAndSave(data + QStringLiteral("/Music"));
    EXPECT_EQ(questions.last(), QStringLiteral("Backupset content is changed during ongoing backup operation . Do you like to restart "
                                               "backup with existing change?"));
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data + QStringLiteral("/Docs")});
    answers = {"Yes"};
    chooseAndSave(data + QStringLiteral("/Music"));
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data});
    ASSERT_EQ(enumerations().size(), 2);
    EXPECT_EQ(enumerations().last().value("type"), QStringLiteral("EnumerationNow"));
    EXPECT_EQ(enumerations().last().value("changeBackupSet"), QStringLiteral("yes"));
}

// A deduplicating account's records keep only each entry's kind before the
// daemon enumerates the set. A large set's records are megabytes, each entry
// looked at on the disk: they are reduced on the set files' worker, not the
// window's thread, and the request goes out once they are written.
TEST_F(BackupViewControllerTest, TheRecordsAreReducedOffTheWindowsThreadBeforeTheEnumerationIsAsked)
{
    TRUtility::setUserTypeWithDedupServerState(true);
    writeSet({data + QStringLiteral("/Docs")});
    page->backupInitialise(true);
    page->waitForBackupSet();
    const QString records = file("DedupBackupsetSize");
    const QString docs = data + QStringLiteral("/Docs");
    const QString gone = data + QStringLiteral("/gone.txt");
    ASSERT_TRUE(PropertyList::writeFile(records, QVariantMap{{docs, QVariantMap{{"IsFile", "1"}, {"fileCount", 2}, {"fileSize", "2148"}}},
                                                             {gone, QVariantMap{{"IsFile", "1"}, {"fileSize", "9"}}}}));
    host.sent.clear();
    QThread *writer = nullptr;
    qsizetype sentBeforeTheWrite = -1;
    BackupSetFileMemo *memo = page->fileSystemController()->store()->memo();
    memo->setAfterWrite([&](const QString &path) {
        if (path != records)
            return;
        writer = QThread::currentThread();
        sentBeforeTheWrite = host.sent.size();
    });
    page->startEnumerationForFiles(QString());
    page->waitForBackupSet();
    memo->setAfterWrite({});
    EXPECT_NE(writer, nullptr) << "the records were not written by the set files' worker";
    EXPECT_NE(writer, QThread::currentThread());
    EXPECT_EQ(sentBeforeTheWrite, 0) << "the daemon was asked before the records were written";
    ASSERT_EQ(host.types(), QStringList{"Enumeration"});
    EXPECT_EQ(host.sent.last().value("data").toMap().value("type"), QStringLiteral("NormalEnumeration"));
    EXPECT_EQ(PropertyList::readFile(records).toMap(),
              (QVariantMap{{docs, QVariantMap{{"IsFile", "0"}}}, {gone, QVariantMap{{"IsFile", "1"}}}}));
    TRUtility::setUserTypeWithDedupServerState(false);
}

struct ExclusionMenuCase
{
    const char *name;
    bool dedup;         // a deduplicating account on its server
    bool lockedExclude; // the dashboard locked the exclusions
    bool running;
    bool shown, enabled;
    QStringList messages; // sent when the row is excluded
};

TEST_F(BackupViewControllerTest, TheTreeMenuExcludesARowAndTellsTheDaemon)
{
    const std::vector<ExclusionMenuCase> cases = {
        {"an account without deduplication", false, false, false, true, true, {"ExcludeChanged"}},
        {"exclusions locked by the dashboard", false, true, false, true, false, {}},
        {"a backup running", false, false, true, true, false, {}},
        // The menu offers no exclusion; another road to it (the settings)
        // restarts the daemon's enumeration.
        {"a deduplicating account", true, false, false, false, false, {"Enumeration", "ExcludeChanged"}},
    };
    for (const ExclusionMenuCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host = RecordingPageHost();
        QFile::remove(BackupSetFiles::exclusionSettingsPath());
        TRUtility::setUserTypeWithDedupServerState(c.dedup);
        env.root.writeFile(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"),
                           PropertyList::toXml(QVariantMap{{"exclude", c.lockedExclude}}));
        writeSet({data + QStringLiteral("/Docs")});
        page->backupInitialise(c.dedup);
        page->waitForBackupSet();
        if (c.running)
            page->didReceiveOperationProgress(report(1));
        host.sent.clear();
        FileSystemController *tree = page->fileSystemController();
        TreeViewNode *top = tree->mController()->nodeForPath(data);
        tree->fetchMore(tree->indexForPath(data));
        ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
        const QModelIndex music = tree->indexForPath(data + QStringLiteral("/Music"));
        std::unique_ptr<QMenu> menu(page->treeMenuForIndex(music));
        QAction *exclude = menu->findChild<QAction *>(QStringLiteral("excludefilePath"));
        ASSERT_TRUE(exclude);
        EXPECT_EQ(exclude->text(), QStringLiteral("Exclude this folder from backup"));
        EXPECT_EQ(exclude->isVisible(), c.shown);
        EXPECT_EQ(exclude->isEnabled(), c.enabled);
        std::unique_ptr<QMenu> none(page->treeMenuForIndex(QModelIndex()));
        EXPECT_FALSE(none->findChild<QAction *>(QStringLiteral("excludefilePath"))->isEnabled()) << "no row";

        page->setIsBackupsetEnumerationInProgress(false); // the list's scan of a deduplicated set
        exclude->trigger();
        TreeViewNode *node = tree->mController()->nodeForPath(data + QStringLiteral("/Music"));
        EXPECT_EQ(node->isExcluded(), c.enabled);
        if (!c.enabled && !c.messages.isEmpty())
            tree->excludefilePath(node);
        // A deduplicating account's request goes out once the set's records
        // are written off the window's thread; the exclusion's after it.
        page->waitForBackupSet();
        EXPECT_EQ(host.types(), c.messages);
        if (c.messages.isEmpty())
            continue;
        EXPECT_EQ(host.sent.last().value("data").toMap(), (QVariantMap{{"Profile", "alice"}, {"UserName", kPageAccount}}));
        if (c.dedup) {
            const QVariantMap request = host.sent.first().value("data").toMap();
            EXPECT_EQ(request.value("type"), QStringLiteral("EnumerationNow"));
            EXPECT_EQ(request.value("ExcludeSettings"), QStringLiteral("1"));
            EXPECT_FALSE(request.contains("changeBackupSet"));
            EXPECT_FALSE(page->isBackupsetEnumerationInProgress()) << "an exclusion request is no scan of a changed set";
        }
        TRUtility::setUserTypeWithDedupServerState(false);
    }
}

// The tree menu's Refresh on a folder lists that folder again, with what
// came to it on disk, and opens it.
TEST_F(BackupViewControllerTest, TheTreeMenusRefreshListsTheRowAgainAndOpensIt)
{
    writeSet({data + QStringLiteral("/Docs")});
    page->backupInitialise(false);
    page->waitForBackupSet();
    FileSystemController *tree = page->fileSystemController();
    TreeViewNode *top = tree->mController()->nodeForPath(data);
    tree->fetchMore(tree->indexForPath(data));
    ASSERT_TRUE(spinUntil([&] { return top->isExpanded(); }));
    const QString docs = data + QStringLiteral("/Docs");
    env.root.writeFile(QStringLiteral("home/alice/Data/Docs/late.txt"), "late");
    std::unique_ptr<QMenu> menu(page->treeMenuForIndex(tree->indexForPath(docs)));
    QAction *refresh = menu->findChild<QAction *>(QStringLiteral("refreshNode"));
    ASSERT_TRUE(refresh && refresh->isEnabled());
    refresh->trigger();
    ASSERT_TRUE(spinUntil([&] { return tree->mController()->nodeForPath(docs)->isExpanded(); }));
    EXPECT_TRUE(page->outlineView()->isExpanded(tree->indexForPath(docs)));
    TreeViewNode *late = tree->mController()->nodeForPath(docs + QStringLiteral("/late.txt"));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->checkState(), TreeViewNode::Checked) << "inside a chosen folder";
    EXPECT_EQ(tree->mController()->nodeForPath(data), top);
}

// A row is taken out of the set list by its menu's Remove or by the Delete
// and Backspace keys, each after the list's question. The set is saved on
// the set store's worker: the daemon, which reads the set file when told of
// a change, is told only once the file holds it.
TEST_F(BackupViewControllerTest, ARowTakenOutOfTheListReachesTheDaemonOnceTheSetFileHoldsTheChange)
{
    struct Way
    {
        const char *name;
        std::function<void(QTableWidget *)> remove;
    };
    const QList<Way> ways = {
        {"the menu's Remove", [this](QTableWidget *) { page->backupsetViewController()->deleteSeletedItems(); }},
        {"the Delete key", [](QTableWidget *list) { pressKey(Qt::Key_Delete, list); }},
        {"the Backspace key", [](QTableWidget *list) { pressKey(Qt::Key_Backspace, list); }}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        writeSet({data + QStringLiteral("/Docs"), data + QStringLiteral("/Music")});
        page->backupInitialise(false);
        page->waitForBackupSet();
        QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
        ASSERT_EQ(list->rowCount(), 2);
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->item(row, 0)->data(Qt::UserRole).toString().endsWith(QLatin1String("/Music")))
                list->selectRow(row);
        }
        QStringList storedWhenTold;
        bool told = false;
        host.onSend = [&](const QVariantMap &message) {
            if (message.value("type") != QStringLiteral("BackupSetChanged") || told)
                return;
            told = true;
            storedWhenTold = PropertyList::readFile(file("BackupsetPath")).toStringList();
        };
        // The worker is held busy meanwhile, as a large set keeps it: the
        // save cannot have been written by the time the removal returns.
        QSemaphore held;
        page->fileSystemController()->runOnStore([&held]() -> std::function<void()> {
            held.acquire();
            return {};
        });
        questions.clear();
        answers = {"Remove"};
        way.remove(list);
        held.release();
        page->waitForBackupSet();
        host.onSend = nullptr;
        EXPECT_EQ(questions.size(), 1) << "removed without a question";
        ASSERT_TRUE(told) << "the daemon was not told of the change";
        EXPECT_EQ(storedWhenTold, QStringList{data + QStringLiteral("/Docs")}) << "told before the set file held the change";
        EXPECT_EQ(list->rowCount(), 1);
    }
}

TEST_F(BackupViewControllerTest, TheDashboardsLockKeepsTheSetAsItIs)
{
    env.root.writeFile(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"), PropertyList::toXml(QVariantMap{{"Default BackupSet", true}}));
    writeSet({data + QStringLiteral("/Docs")});
    page->backupInitialise(false);
    page->waitForBackupSet();
    EXPECT_TRUE(page->isChangeButtonLocked());
    EXPECT_FALSE(page->view()->changeBackupSetButton->isEnabled());
    EXPECT_EQ(page->view()->changeBackupSetButton->toolTip(),
              QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it."));
    EXPECT_FALSE(page->view()->onlineLockImage->isHidden()) << "the lock shows beside the button";
    page->changeBackupset();
    page->waitForBackupSet();
    EXPECT_FALSE(page->backupsetWindow()->isVisible());
    QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
    ASSERT_EQ(list->rowCount(), 1);
    list->selectRow(0);
    answers = {"Remove"};
    page->backupsetViewController()->deleteSeletedItems();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data + QStringLiteral("/Docs")});

    // Unlocked again by the dashboard.
    env.root.writeFile(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"), PropertyList::toXml(QVariantMap{{"Default BackupSet", false}}));
    page->checkFoOnlineBackupsetLock();
    EXPECT_TRUE(page->view()->changeBackupSetButton->isEnabled());
    EXPECT_TRUE(page->view()->onlineLockImage->isHidden());
    page->changeBackupset();
    page->waitForBackupSet();
    EXPECT_TRUE(page->backupsetWindow()->isVisible());
}

TEST_F(BackupViewControllerTest, AnAccountWithoutASetStartsWithTheUsualFolders)
{
    QDir().mkpath(env.home() + QStringLiteral("/Documents"));
    page->fileSystemController()->setTopLevelPaths({env.home()});
    page->backupInitialise(false);
    page->waitForBackupSet();
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{env.home() + QStringLiteral("/Documents")});
    ASSERT_EQ(page->backupsetViewController()->backupSet().size(), 1);
}

TEST_F(BackupViewControllerTest, AContinuousBackupRestartsWithAChangedSetWithoutAQuestion)
{
    TRUtility::setUserTypeWithDedupServerState(true);
    env.root.writeFile(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"),
                       PropertyList::toXml(QVariantMap{{"deduplicationEnabled", 1}}));
    const auto runningBackup = [&](int startType) {
        env.root.writeFile(QStringLiteral("var/lib/kavora/CurrentJobs.plist"),
                           PropertyList::toXml(QVariantMap{{kPageAccount, QVariantList{QVariantMap{{"operationType", 0},
                                                                                                   {"operationDetailedType", 0},
                                                                                                   {"operationStartType", startType},
                                                                                                   {"profileName", "alice"}}}}}));
    };
    runningBackup(2); // continuous
    writeSet({data + QStringLiteral("/Docs")});
    page->backupInitialise(true);
    page->waitForBackupSet();
    EXPECT_TRUE(page->isAnyBackupRinning());
    EXPECT_TRUE(page->isCDPOfDedup());
    FileSystemController *tree = openSetWindowListingData();
    ASSERT_TRUE(tree);
    tree->setData(tree->indexForPath(data + QStringLiteral("/Music")), Qt::Checked, Qt::CheckStateRole);
    page->saveChanges();
    page->waitForBackupSet();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data});
    ASSERT_EQ(host.sent.last().value("type"), QStringLiteral("Enumeration"));
    EXPECT_EQ(host.sent.last().value("data").toMap().value("type"), QStringLiteral("EnumerationNow"));
    EXPECT_EQ(host.sent.last().value("data").toMap().value("changeBackupSet"), QStringLiteral("yes"));

    // A drop while a scheduled backup runs asks first; "No" adds nothing.
    runningBackup(1);
    writeSet({data + QStringLiteral("/Docs")});
    page->changeBackupset();
    page->waitForBackupSet();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(data + QStringLiteral("/Music"))});
    answers = {"No"};
    EXPECT_FALSE(tree->dropMimeData(&drop, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_EQ(questions.value(0), QStringLiteral("Backupset content is changed during ongoing backup operation. Do you like to restart "
                                                 "backup with existing change?"));
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data + QStringLiteral("/Docs")});
    answers = {"Yes"};
    EXPECT_TRUE(tree->dropMimeData(&drop, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_TRUE(page->enumNow());
    page->waitForBackupSet();
    EXPECT_TRUE(PropertyList::readFile(file("BackupsetPath")).toStringList().contains(data + QStringLiteral("/Music")));
}

} // namespace

// The daemon's sizes replace stale and unknown ones of items still in the
// set, as one item at a time and as the closing summary; items no longer in
// the set are left out.
TEST_F(BackupViewControllerTest, TheDaemonsSizesFillTheSetList)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString music = data + QStringLiteral("/Music");
    writeSet({docs, music});
    ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"),
                                        QVariantMap{{docs, QStringLiteral("--")}, {music, QStringLiteral("999")}}));
    page->backupInitialise(false);
    page->waitForBackupSet();
    BackupsetViewController *list = page->backupsetViewController();

    list->takeDaemonSizes({{"state", "InProgress"}, {"path", music}, {"size", 4096}, {"count", 1}, {"fileStatus", true}});
    page->waitForBackupSet();
    EXPECT_EQ(PropertyList::readFile(file("BackupsetSizePath")).toMap().value(music), QStringLiteral("4096"));
    list->takeDaemonSizes({{"state", "Finished"},
                           {"items", QVariantMap{{docs, QVariantMap{{"size", 3000}, {"count", 2}, {"fileStatus", true}}},
                                                 {music, QVariantMap{{"size", 4096}, {"count", 1}, {"fileStatus", true}}},
                                                 {QStringLiteral("/elsewhere"), QVariantMap{{"size", 5}, {"count", 1}}}}}});
    page->waitForBackupSet();

    const QVariantMap sizes = PropertyList::readFile(file("BackupsetSizePath")).toMap();
    EXPECT_EQ(sizes, (QVariantMap{{docs, QStringLiteral("3000")}, {music, QStringLiteral("4096")}}));
    const QVariantMap records = PropertyList::readFile(file("NewOnlineBackupsetSizePath")).toMap();
    EXPECT_EQ(records.value(docs).toMap().value(QStringLiteral("fileCount")).toLongLong(), 2);
    EXPECT_FALSE(records.contains(QStringLiteral("/elsewhere")));
    QTableWidget *table = list->mBackupsetTableView();
    ASSERT_EQ(table->rowCount(), 2);
    QHash<QString, QString> counts;
    for (int row = 0; row < table->rowCount(); ++row)
        counts.insert(list->backupSet().value(row).path, table->item(row, 2)->text());
    EXPECT_EQ(counts.value(docs), QStringLiteral("2"));
    EXPECT_EQ(counts.value(music), QStringLiteral("1"));
    EXPECT_EQ(page->totalsLabel()->text(), QStringLiteral("Total Size: %1").arg(TRUtility::formatedFileSizeAsString(7096)));
}

namespace {

QString elapsedText(ProgressView *panel)
{
    return panel->mElapsedTime->text();
}

qint64 elapsedSeconds(ProgressView *panel)
{
    return KVDisplayFormat::durationSeconds(elapsedText(panel).section(QLatin1Char(' '), -1));
}

} // namespace

// The elapsed time counts from the press of Backup Now, every second, by
// itself; a later figure of the daemon's is taken and counted on from; a
// pause says "Paused" and holds the time until the run goes on.
// A loaded machine may run the clock's ticks late and skip a second, so the
// test waits for each change rather than for one exact figure.
TEST_F(BackupViewControllerTest, TheElapsedTimeTicksFromTheStartAndStandsWhilePaused)
{
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    ProgressView *panel = page->progressViewController()->view();
    auto *clock = page->progressViewController()->findChild<ElapsedClock *>();
    ASSERT_NE(clock, nullptr);
    page->backupNow();
    EXPECT_EQ(elapsedText(panel), QStringLiteral("Elapsed Time: 00:00:00")) << "before the daemon says anything";
    EXPECT_TRUE(spinUntil([&] { return elapsedText(panel) != QStringLiteral("Elapsed Time: 00:00:00"); }, 30000))
        << "the time counts by itself";
    EXPECT_GE(elapsedSeconds(panel), 1) << qPrintable(elapsedText(panel));
    page->didReceiveOperationProgress(report(0));
    page->didReceiveOperationProgress(report(2));
    page->didReceiveOperationProgress(report(1, {{"enumCompleted", true}, {"progressData", QVariantMap{{"elapsedtime", "00:00:50"}}}}));
    EXPECT_EQ(elapsedText(panel), QStringLiteral("Elapsed Time: 00:00:50"));
    EXPECT_TRUE(spinUntil([&] { return elapsedText(panel) != QStringLiteral("Elapsed Time: 00:00:50"); }, 30000))
        << "not frozen on the daemon's figure: " << qPrintable(elapsedText(panel));
    EXPECT_GT(elapsedSeconds(panel), 50) << "counted on from the daemon's figure: " << qPrintable(elapsedText(panel));
    // An earlier figure (a report sent before the last one) moves nothing back.
    const qint64 before = elapsedSeconds(panel);
    page->didReceiveOperationProgress(report(1, {{"progressData", QVariantMap{{"elapsedtime", "00:00:10"}}}}));
    EXPECT_GE(elapsedSeconds(panel), before);

    page->didReceiveOperationProgress(report(4));
    EXPECT_EQ(panel->mProceesStatus->text(), QStringLiteral("Paused"));
    EXPECT_EQ(panel->mPauseButton->text(), QStringLiteral("Resume"));
    const QString held = elapsedText(panel);
    // A running clock would tick within a second of the pause; a second-
    // by-second timer started now fires after that tick would have, so two
    // of its firings span at least one tick the clock must not make.
    int ticks = 0;
    const QMetaObject::Connection counting = QObject::connect(clock, &ElapsedClock::ticked, [&] { ++ticks; });
    QTimer witness;
    witness.setTimerType(Qt::PreciseTimer);
    witness.setInterval(1000);
    int witnessed = 0;
    QObject::connect(&witness, &QTimer::timeout, [&] { ++witnessed; });
    witness.start();
    ASSERT_TRUE(spinUntil([&] { return witnessed >= 2; }, 30000));
    witness.stop();
    QObject::disconnect(counting);
    EXPECT_EQ(ticks, 0) << "the clock stands while paused";
    EXPECT_EQ(elapsedText(panel), held) << "the time stands while paused";
    page->didReceiveOperationProgress(report(1, {{"progressData", QVariantMap{{"percentage", "50"}}}}));
    EXPECT_EQ(panel->mProceesStatus->text(), QStringLiteral("Paused")) << "a late report does not hide the pause";
    page->didReceiveOperationProgress(report(5));
    EXPECT_EQ(panel->mProceesStatus->text(), QStringLiteral("Backup progress"));
    EXPECT_TRUE(spinUntil([&] { return elapsedText(panel) != held; }, 30000)) << "and goes on after it";
    EXPECT_GT(elapsedSeconds(panel), KVDisplayFormat::durationSeconds(held.section(QLatin1Char(' '), -1)));
}

// The summary explains the count of files already present with the trash
// note only where the trash can be the reason (the first backup from here),
// and a stop's reason is not said twice.
TEST_F(BackupViewControllerTest, TheSummarysNotesAreThoseThatApplyToTheRun)
{
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    const QString trashNote = QStringLiteral("* If files are in Trash");
    const struct
    {
        const char *name;
        int status;
        QString error;
        bool noted;
        QString holds;
        QString lacks;
    } cases[] = {
        {"the first backup from here", 0, QString(), true, QStringLiteral("Files already present* in your account: 3"), QString()},
        {"an ordinary later run", 0, QString(), false, QStringLiteral("Files already present in your account: 3"), trashNote},
        {"a stop", 2, QStringLiteral("Unable to continue the operation. \nReason: Backup operation cancelled by the user."), false,
         QStringLiteral("Files considered for backup: 5"), QStringLiteral("cancelled by the user")},
        {"a failure", 1, QStringLiteral("Unable to continue the operation. \nReason: The disk is full."), false,
         QStringLiteral("Reason: The disk is full."), trashNote},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        page->summaryPanel()->hide();
        page->backupNow();
        QVariantMap stats = {{"startTime", "12-14-2026 02:10:00"}, {"endTime", "12-14-2026 02:11:00"},
                             {"fileCountConsideredForEngine", 5}, {"fileCountSyncForEngine", 3},
                             {"fileCountSuccessForEngine", 2},    {"totalBackedUpFileSizeForEngine", 6144}};
        if (!c.error.isEmpty())
            stats.insert("errorString", c.error);
        page->didReceiveOperationProgress(report(6, {{"completionStatus", c.status}, {"shouldShowDisplaySummary", true}, {"statsData", stats}}));
        ASSERT_TRUE(page->summaryPanel()->isVisible());
        const QString text = page->summaryText();
        EXPECT_EQ(text.contains(trashNote), c.noted) << qPrintable(text);
        EXPECT_TRUE(text.contains(c.holds)) << qPrintable(text);
        if (!c.lacks.isEmpty())
            EXPECT_FALSE(text.contains(c.lacks, Qt::CaseInsensitive)) << qPrintable(text);
        if (c.status == 2)
            EXPECT_EQ(page->summaryPanel()->findChild<QLabel *>(QStringLiteral("notificationTitle"))->text(),
                      QStringLiteral("Backup operation cancelled by the user."));
    }
}

// The set list's sizes follow the files: as each backup starts and ends
// the daemon is asked for them again, as after a change of the set; its
// progress reports ask nothing.
TEST_F(BackupViewControllerTest, TheSetsSizesAreAskedForAgainAtEachBackupsStartAndEnd)
{
    writeSet({data});
    page->backupInitialise(false);
    page->waitForBackupSet();
    const auto asked = [&] { return host.types().count(QStringLiteral("CalculateSize")); };
    for (int run = 1; run <= 2; ++run) {
        page->backupNow();
        qsizetype before = asked();
        page->didReceiveOperationProgress(report(0));
        EXPECT_EQ(asked(), before + 1) << "at the start of run " << run;
        before = asked();
        page->didReceiveOperationProgress(report(1, {{"progressData", QVariantMap{{"percentage", "50"}}}}));
        EXPECT_EQ(asked(), before);
        page->didReceiveOperationProgress(report(6, {{"completionStatus", 0}, {"shouldShowDisplaySummary", true},
                                                     {"statsData", QVariantMap{{"fileCountConsideredForEngine", 2}}}}));
        ASSERT_EQ(asked(), before + 1) << "at the end of run " << run;
        const auto last = std::find_if(host.sent.crbegin(), host.sent.crend(),
                                       [](const QVariantMap &m) { return m.value("type") == QStringLiteral("CalculateSize"); });
        EXPECT_EQ(last->value("data").toMap().value("kavoraUserName"), kPageAccount);
        page->summaryPanel()->hide();
    }
}

// The window opens down to the home folder however deep it lies below the
// tree's top, and totals what the stored set holds before any tick.
TEST_F(BackupViewControllerTest, TheSetWindowOpensOnTheHomeFolderWithTheTotalOfTheSet)
{
    writeSet({data + QStringLiteral("/Docs")});
    FileSystemController *tree = page->fileSystemController();
    tree->setTopLevelPaths({env.root.path()});
    page->backupInitialise(false);
    page->waitForBackupSet();
    page->changeBackupset();
    page->waitForBackupSet();
    QTreeView *outline = page->backupsetWindow()->findChild<QTreeView *>(QStringLiteral("mOutlineView"));
    ASSERT_NE(outline, nullptr);
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(env.home()).isValid() && outline->currentIndex() == tree->indexForPath(env.home()); }));
    EXPECT_TRUE(outline->isExpanded(tree->indexForPath(env.root.path())));
    EXPECT_TRUE(outline->isExpanded(tree->indexForPath(env.root.filePath(QStringLiteral("home")))));
    EXPECT_TRUE(outline->isExpanded(tree->indexForPath(env.home())));
    QLabel *chosen = page->backupsetWindow()->findChild<QLabel *>(QStringLiteral("mChosenSizeLabel"));
    ASSERT_NE(chosen, nullptr);
    const QString total = QStringLiteral("Chosen: %1").arg(TRUtility::formatedFileSizeAsString(2048));
    EXPECT_TRUE(spinUntil([&] { return chosen->text() == total; })) << chosen->text().toStdString();
    saveScreenshot(page->backupsetWindow(), QStringLiteral("backup-set-window-home"));
}

// Ticks changed in the set window and cancelled leave the stored files as
// they were, byte for byte, and the tree and the list show the stored set
// again.
TEST_F(BackupViewControllerTest, CancelInTheSetWindowRestoresTheSetAsItWas)
{
    writeSet({data + QStringLiteral("/Docs"), data + QStringLiteral("/Music")});
    // Known sizes: nothing is measured (and written) while the test looks.
    ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"), QVariantMap{{data + QStringLiteral("/Docs"), QStringLiteral("2048")},
                                                                               {data + QStringLiteral("/Music"), QStringLiteral("4096")}}));
    page->backupInitialise(false);
    page->waitForBackupSet();
    const qsizetype sentBefore = host.types().size();
    FileSystemController *tree = openSetWindowListingData();
    ASSERT_TRUE(tree);
    // The daemon has measured the set and lowered the flag: a Cancel that
    // wrote the set again would raise it, and the daemon would measure
    // the whole set once more.
    const auto stored = [](const QString &key) { return BackupSetFiles::pathForApplicationFile(key, kPageAccount); };
    TestFiles::write(stored(QStringLiteral("BackupsetSizeFlagPath")), QByteArray());
    const QStringList kept{"BackupsetPath",      "BackupsetSizePath",  "NewOnlineBackupsetSizePath",
                           "DedupBackupsetOrder", "DedupBackupsetSize", "BackupsetSizeFlagPath"};
    QList<QByteArray> before;
    for (const QString &key : kept)
        before << TestFiles::readOrMissing(stored(key));
    ASSERT_FALSE(before.first().isEmpty());
    ASSERT_TRUE(tree->setData(tree->indexForPath(data + QStringLiteral("/Docs")), Qt::Unchecked, Qt::CheckStateRole));
    answers << QStringLiteral("Discard Changes");
    page->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    page->waitForBackupSet();

    ASSERT_EQ(questions.size(), 1) << "the unsaved tick is asked about";
    EXPECT_FALSE(page->backupsetWindow()->isVisible());
    for (int index = 0; index < kept.size(); ++index)
        EXPECT_EQ(TestFiles::readOrMissing(stored(kept.at(index))), before.at(index)) << kept.at(index).toStdString();
    const QStringList chosen = tree->mController()->getMaskedBackupSet();
    EXPECT_EQ(QSet<QString>(chosen.cbegin(), chosen.cend()), (QSet<QString>{data + QStringLiteral("/Docs"), data + QStringLiteral("/Music")}))
        << "the stored tick is back";
    QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_FALSE(host.types().mid(sentBefore).contains(QStringLiteral("BackupSetChanged")));
}

// The sign-in asks the daemon for the set's sizes; opening the set window
// over an unchanged set leaves the flag byte for byte while it says this
// account's sizes are measured, wanted or being measured, and raises it
// where it does not (missing, another account's name). A changed size
// raises it.
TEST_F(BackupViewControllerTest, OpeningTheSetWindowOverAnUnchangedSetRaisesTheSizeFlagOnlyWhereItMust)
{
    writeSet({data + QStringLiteral("/Docs")});
    ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"), QVariantMap{{data + QStringLiteral("/Docs"), QStringLiteral("2048")}}));
    const QString flag = BackupSetFiles::pathForApplicationFile(QStringLiteral("BackupsetSizeFlagPath"), kPageAccount);
    TestFiles::write(flag, QByteArray());
    page->backupInitialise(false);
    page->waitForBackupSet();
    EXPECT_EQ(TestFiles::readOrMissing(flag), kPageAccount.toUtf8()) << "the sign-in asks for the sizes";

    struct Case
    {
        const char *name;
        std::optional<QByteArray> stored; // none: no flag file
        QByteArray expected;
    };
    const QByteArray account = kPageAccount.toUtf8();
    const std::vector<Case> cases{
        {"measured", QByteArray(), QByteArray()},
        {"wanted", account, account},
        {"being measured", account + ".progress", account + ".progress"},
        {"no flag yet", std::nullopt, account},
        {"another account's", QByteArray("other"), account},
        {"another account's pass", QByteArray("other.progress"), account},
    };
    const QByteArray sizes = TestFiles::readOrMissing(file("BackupsetSizePath"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            TestFiles::write(flag, *c.stored);
        else
            QFile::remove(flag);
        page->changeBackupset();
        page->waitForBackupSet();
        ASSERT_TRUE(page->backupsetWindow()->isVisible());
        EXPECT_EQ(TestFiles::readOrMissing(flag), c.expected);
        EXPECT_EQ(TestFiles::readOrMissing(file("BackupsetSizePath")), sizes);
        page->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        page->waitForBackupSet();
        ASSERT_FALSE(page->backupsetWindow()->isVisible());
    }
    EXPECT_TRUE(questions.isEmpty()) << "nothing was changed to ask about";

    // A size the daemon has not measured yet (a path new to the size file)
    // raises a lowered flag.
    writeSet({data + QStringLiteral("/Docs"), data + QStringLiteral("/Music")});
    TestFiles::write(flag, QByteArray());
    page->changeBackupset();
    page->waitForBackupSet();
    EXPECT_EQ(TestFiles::readOrMissing(flag), account);
    EXPECT_EQ(PropertyList::readFile(file("BackupsetSizePath")).toMap().value(data + QStringLiteral("/Music")), QStringLiteral("--"));
}

// The list gives new cells only to the rows that changed between two
// refreshes; whatever changed, every cell shows its row afterwards. The
// sets follow one another on one page, each changing the one before.
TEST_F(BackupViewControllerTest, TheSetListShowsEachRowAfterRefreshesThatAddTakeOutAndChangeRows)
{
    const QString docs = data + QStringLiteral("/Docs"), music = data + QStringLiteral("/Music");
    const auto gone = [this](const char *name) { return data + QStringLiteral("/gone-") + QLatin1String(name); };
    struct Step
    {
        const char *name;
        QVariantMap sizes;
    };
    const QList<Step> steps{
        {"first rows", {{gone("b"), "10"}, {gone("c"), "20"}, {gone("d"), "30"}}},
        {"a folder before them", {{docs, "2048"}, {gone("b"), "10"}, {gone("c"), "20"}, {gone("d"), "30"}}},
        {"one taken out between", {{docs, "2048"}, {gone("b"), "10"}, {gone("d"), "30"}}},
        {"a size changed", {{docs, "4096"}, {gone("b"), "10"}, {gone("d"), "30"}}},
        {"one added at the end", {{docs, "4096"}, {gone("b"), "10"}, {gone("d"), "30"}, {gone("e"), "40"}}},
        {"the first and the last taken out", {{gone("b"), "10"}, {gone("d"), "30"}}},
        {"the same again", {{gone("b"), "10"}, {gone("d"), "30"}}},
        {"all others", {{docs, "2048"}, {music, "4096"}, {gone("x"), "1"}}},
        {"one left", {{music, "4096"}}},
    };
    BackupsetViewController *list = page->backupsetViewController();
    QTableWidget *table = list->mBackupsetTableView();
    for (const Step &step : steps) {
        writeSet(step.sizes.keys());
        ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"), step.sizes));
        list->readBackupSetFromFile();
        page->waitForBackupSet();
        const QList<BackupsetViewController::Row> rows = list->backupSet();
        ASSERT_EQ(rows.size(), step.sizes.size()) << step.name;
        ASSERT_EQ(table->rowCount(), rows.size()) << step.name;
        for (int index = 0; index < rows.size(); ++index) {
            ASSERT_TRUE(table->item(index, 0) && table->item(index, 1) && table->item(index, 2)) << step.name << " row " << index;
            EXPECT_EQ(table->item(index, 0)->data(Qt::UserRole).toString(), rows.at(index).path) << step.name << " row " << index;
            EXPECT_EQ(table->item(index, 1)->text(), rows.at(index).sizeText) << step.name << " row " << index;
            EXPECT_EQ(table->item(index, 2)->text(), rows.at(index).countText) << step.name << " row " << index;
        }
    }
}

// A refresh that arrives while the cells of a large set are still going in
// renews the rows not yet filled too, whether the rows that changed lie
// before them or after them.
TEST_F(BackupViewControllerTest, ARefreshWhileTheListIsStillFillingLeavesNoRowUnfilled)
{
    QVariantMap full;
    for (int index = 0; index < 30000; ++index)
        full.insert(QStringLiteral("%1/gone-%2").arg(data).arg(index, 5, 10, QLatin1Char('0')), QString::number(index));
    BackupsetViewController *list = page->backupsetViewController();
    QTableWidget *table = list->mBackupsetTableView();
    const auto show = [&](const QVariantMap &sizes) {
        writeSet(sizes.keys());
        ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"), sizes));
        list->readBackupSetFromFile();
    };
    struct Case
    {
        const char *name;
        bool first; // the first row taken out, or the last
    };
    for (const Case &c : {Case{"the last row taken out", false}, Case{"the first row taken out", true}}) {
        SCOPED_TRACE(c.name);
        show({});
        page->waitForBackupSet();
        show(full);
        // The refresh's answer only: the first slice of cells goes in.
        page->fileSystemController()->store()->drain();
        QCoreApplication::sendPostedEvents(page->fileSystemController()->store());
        ASSERT_EQ(table->rowCount(), full.size());
        // A machine fast enough to fill every row in the first slice leaves
        // no refresh to come while the list fills: nothing to look at here.
        if (table->item(table->rowCount() - 1, 0) != nullptr)
            GTEST_SKIP() << "the first slice filled all " << table->rowCount() << " rows";
        QVariantMap fewer = full;
        fewer.remove(c.first ? fewer.firstKey() : fewer.lastKey());
        show(fewer);
        page->waitForBackupSet();
        const QList<BackupsetViewController::Row> rows = list->backupSet();
        ASSERT_EQ(rows.size(), fewer.size());
        ASSERT_EQ(table->rowCount(), rows.size());
        for (int index = 0; index < rows.size(); ++index) {
            ASSERT_TRUE(table->item(index, 0) && table->item(index, 1)) << "row " << index;
            ASSERT_EQ(table->item(index, 0)->data(Qt::UserRole).toString(), rows.at(index).path) << "row " << index;
            ASSERT_EQ(table->item(index, 1)->text(), rows.at(index).sizeText) << "row " << index;
        }
    }
}

// A folder dropped on the list joins the stored set; its size waits for a
// measure, and the records beside the sizes keep what they knew of the
// entries already there.
TEST_F(BackupViewControllerTest, AFolderDroppedOnTheListIsSavedWithTheSetsRecordsKept)
{
    writeSet({data + QStringLiteral("/Docs")});
    QDir().mkpath(QFileInfo(file("NewOnlineBackupsetSizePath")).path());
    // A record only the daemon would have written, for a size known.
    const QVariantMap docsRecord{{QStringLiteral("fileSize"), 2048}, {QStringLiteral("fileCount"), 7}, {QStringLiteral("fileStatus"), false}};
    ASSERT_TRUE(PropertyList::writeFile(file("NewOnlineBackupsetSizePath"), QVariantMap{{data + QStringLiteral("/Docs"), docsRecord}}));
    ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"), QVariantMap{{data + QStringLiteral("/Docs"), QStringLiteral("2048")}}));
    page->backupInitialise(false);
    page->waitForBackupSet();
    const qsizetype sentBefore = host.types().size();
    ASSERT_TRUE(page->backupsetViewController()->acceptDrop({data + QStringLiteral("/Music")}));
    page->fileSystemController()->waitForStoredSet();
    page->waitForBackupSet();

    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(),
              (QStringList{data + QStringLiteral("/Docs"), data + QStringLiteral("/Music")}));
    const QVariantMap records = PropertyList::readFile(file("NewOnlineBackupsetSizePath")).toMap();
    EXPECT_EQ(records.value(data + QStringLiteral("/Docs")).toMap(), docsRecord) << "a known record is kept";
    EXPECT_TRUE(records.contains(data + QStringLiteral("/Music")));
    EXPECT_TRUE(host.types().mid(sentBefore).contains(QStringLiteral("BackupSetChanged")));
    QTableWidget *list = page->backupsetViewController()->mBackupsetTableView();
    EXPECT_TRUE(spinUntil([&] { return list->rowCount() == 2; }));
}

// The usual folders chosen for an empty set of a deduplicating account are
// enumerated before the backup of them starts.
TEST_F(BackupViewControllerTest, TheUsualFoldersChosenForAnEmptySetAreEnumeratedBeforeTheirBackupStarts)
{
    TRUtility::setUserTypeWithDedupServerState(true);
    writeSet({});
    page->backupInitialise(true);
    page->waitForBackupSet();
    host.sent.clear();
    QDir().mkpath(env.home() + QStringLiteral("/Documents"));
    answers = {"Yes", "Yes"};
    page->backupNow();
    ASSERT_TRUE(spinUntil([&] { return host.operations.size() == 1; })) << "the chosen set is backed up";
    const qsizetype enumerationsWhenStarted = host.types().count("Enumeration");
    page->waitForBackupSet();
    EXPECT_EQ(host.types().count("Enumeration"), 1);
    EXPECT_EQ(enumerationsWhenStarted, 1) << "the start went out before the enumeration of the set it backs up";
}

// A set list written without its sizes (by a program other than the set
// window) is listed whole, each entry measured from the list file, as
// the entries chosen in the window are; a later entry without a size is
// measured by itself, and a missing one keeps its unknown size.
TEST_F(BackupViewControllerTest, ASetListWithoutItsSizesIsListedAndMeasured)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString music = data + QStringLiteral("/Music");
    writeSet({docs, music});
    ASSERT_FALSE(QFile::exists(file("BackupsetSizePath")));
    page->backupInitialise(false);
    page->waitForBackupSet();
    BackupsetViewController *list = page->backupsetViewController();
    const auto sizesAre = [&](const QVariantMap &expected) {
        return spinUntil([&] {
            list->waitForRefresh();
            return PropertyList::readFile(file("BackupsetSizePath")).toMap() == expected;
        });
    };
    EXPECT_TRUE(sizesAre({{docs, QStringLiteral("2048")}, {music, QStringLiteral("4096")}}))
        << PropertyList::toXml(PropertyList::readFile(file("BackupsetSizePath"))).toStdString();
    ASSERT_TRUE(spinUntil([&] {
        list->waitForRefresh();
        return list->mBackupsetTableView()->rowCount() == 2;
    }));
    EXPECT_EQ(page->totalsLabel()->text(), QStringLiteral("Total Size: %1").arg(TRUtility::formatedFileSizeAsString(6144)));

    // One more entry, and one gone, written into the list by someone else.
    env.root.writeFile(QStringLiteral("home/alice/Data/Notes/n.txt"), QByteArray(100, 'n'));
    const QString notes = data + QStringLiteral("/Notes");
    const QString gone = data + QStringLiteral("/Gone");
    writeSet({docs, music, notes, gone});
    list->readBackupSetFromFile();
    EXPECT_TRUE(sizesAre({{docs, QStringLiteral("2048")}, {music, QStringLiteral("4096")}, {notes, QStringLiteral("100")}, {gone, QStringLiteral("--")}}))
        << PropertyList::toXml(PropertyList::readFile(file("BackupsetSizePath"))).toStdString();
}

// A hand-edited list whose names point at nothing ("", ".") is saved back
// at sign-in without them: never as "/", the whole disk, backed up and
// measured from then on.
TEST_F(BackupViewControllerTest, NamesOfAStoredSetThatPointAtNothingAreNotSavedBackAsTheWholeDisk)
{
    const QString docs = data + QStringLiteral("/Docs");
    writeSet({QString(), QStringLiteral("."), docs});
    page->backupInitialise(false);
    page->waitForBackupSet();
    BackupsetViewController *list = page->backupsetViewController();
    list->waitForRefresh();
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{docs});
    const QVariantMap sizes = PropertyList::readFile(file("BackupsetSizePath")).toMap();
    EXPECT_EQ(QStringList(sizes.keyBegin(), sizes.keyEnd()), QStringList{docs});
}

// The daemon's word that entries left the set's records closes the set
// window as its Cancel does: at once with its ticks as stored, after her
// answer with ticks not saved. The stored set stays as it was.
TEST_F(BackupViewControllerTest, TheDaemonsDeleteClosesTheSetWindowAskingAsItsCancelDoes)
{
    writeSet({data + QStringLiteral("/Docs"), data + QStringLiteral("/Music")});
    ASSERT_TRUE(PropertyList::writeFile(file("BackupsetSizePath"), QVariantMap{{data + QStringLiteral("/Docs"), QStringLiteral("2048")},
                                                                               {data + QStringLiteral("/Music"), QStringLiteral("4096")}}));
    page->backupInitialise(false);
    page->waitForBackupSet();
    // Closing a window that is not open changes nothing.
    page->closeBackupsetWindow();
    EXPECT_FALSE(page->backupsetWindow()->isVisible());
    // Ticks as stored: the window closes without a question.
    ASSERT_TRUE(openSetWindowListingData());
    page->closeBackupsetWindow();
    page->waitForBackupSet();
    EXPECT_FALSE(page->backupsetWindow()->isVisible());
    EXPECT_TRUE(questions.isEmpty());

    FileSystemController *tree = openSetWindowListingData();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(page->backupsetWindow()->isVisible());
    ASSERT_TRUE(tree->setData(tree->indexForPath(data + QStringLiteral("/Docs")), Qt::Unchecked, Qt::CheckStateRole));
    const QByteArray stored = TestFiles::readOrMissing(file("BackupsetPath"));
    answers = {"Keep Editing"};
    page->closeBackupsetWindow();
    EXPECT_EQ(questions.value(0), QStringLiteral("The files / folders you ticked are not saved. Close the window and lose the changes?"));
    EXPECT_TRUE(page->backupsetWindow()->isVisible()) << "her unsaved ticks went without her word";
    answers = {"Discard Changes"};
    page->closeBackupsetWindow();
    page->waitForBackupSet();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(page->backupsetWindow()->isVisible());
    EXPECT_EQ(TestFiles::readOrMissing(file("BackupsetPath")), stored);
    EXPECT_TRUE(page->backupsetWindow()->findChild<QLabel *>(QStringLiteral("pleaseWait"))->text().isEmpty());
    const QStringList chosen = tree->mController()->getMaskedBackupSet();
    EXPECT_EQ(QSet<QString>(chosen.cbegin(), chosen.cend()), (QSet<QString>{data + QStringLiteral("/Docs"), data + QStringLiteral("/Music")}))
        << "the tree shows the stored set again";
}

// A backup's start and end show the exclusion pane's lists again from the
// rows it holds: a name added and not saved yet stays, the selection goes,
// and a pane the administrator locked stays locked.
TEST_F(BackupViewControllerTest, ABackupsStartAndEndReloadTheExclusionListsAsTheyStand)
{
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        env.root.writeFile(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"), PropertyList::toXml(QVariantMap{{"exclude", locked}}));
        ExcludeViewController pane;
        pane.loadExcludeSet(kPageAccount);
        host.exclusionPane = &pane;
        const bool added = pane.addPartialPathToExclusionList(QStringLiteral("scratch-cache"));
        EXPECT_EQ(added, !locked);
        QTableWidget *partial = pane.view()->mPartialExcludeListTableView;
        const int rows = partial->rowCount();
        partial->selectRow(0);
        page->didReceiveOperationProgress(report(0));
        EXPECT_TRUE(page->mBackupRunning());
        EXPECT_EQ(partial->rowCount(), rows);
        if (!locked)
            EXPECT_EQ(partial->item(rows - 1, 1)->text(), QStringLiteral("scratch-cache")) << "the unsaved name stays";
        EXPECT_FALSE(partial->selectionModel()->hasSelection());
        EXPECT_EQ(pane.view()->addToPartialExclusionListButton->isEnabled(), !locked);
        EXPECT_EQ(pane.view()->excludeCheckbox->isEnabled(), !locked);
        partial->selectRow(0);
        page->didReceiveOperationProgress(report(6, {{"completionStatus", 0}}));
        EXPECT_FALSE(page->mBackupRunning());
        EXPECT_FALSE(partial->selectionModel()->hasSelection()) << "the end reloads the lists too";
        EXPECT_EQ(pane.view()->addToPartialExclusionListButton->isEnabled(), !locked);
        host.exclusionPane = nullptr;
    }
}

// A set list written without its sizes is measured whole in one walk of
// the entries the list shows, each once, and every entry gets its size; a
// file that is no list measures nothing.
TEST_F(BackupViewControllerTest, ASetListWithoutSizesIsMeasuredWholeInOneWalkOfWhatTheListShows)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString music = data + QStringLiteral("/Music");
    const struct
    {
        const char *name;
        QVariant list; // a QByteArray: the file's bytes as they are
        QStringList walked;
    } cases[] = {
        {"a list of paths", QVariantList{docs, music}, {docs, music}},
        {"a dictionary", QVariantMap{{docs, QStringLiteral("--")}}, {}},
        {"a garbled file", QByteArray("<?xml version=\"1.0\"?><plist><array><string>"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file("BackupsetSizePath"));
        QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
        if (c.list.typeId() == QMetaType::QByteArray) {
            QFile garbled(file("BackupsetPath"));
            ASSERT_TRUE(garbled.open(QIODevice::WriteOnly | QIODevice::Truncate));
            garbled.write(c.list.toByteArray());
        } else {
            ASSERT_TRUE(PropertyList::writeFile(file("BackupsetPath"), c.list));
        }
        page = std::make_unique<BackupViewController>(&host);
        BackupsetViewController *list = page->backupsetViewController();
        FolderEnumerator *walker = list->findChild<FolderEnumerator *>();
        ASSERT_TRUE(walker);
        QMutex lock;
        QStringList walked;
        QObject::connect(walker, &FolderEnumerator::willStartSizeCalculationForFolder, walker, [&](const QString &path) {
            QMutexLocker hold(&lock);
            walked << path;
        }, Qt::DirectConnection);
        QAtomicInt walks;
        QObject::connect(walker, &FolderEnumerator::didEndCalculation, walker, [&] { walks.ref(); }, Qt::DirectConnection);
        page->backupInitialise(false);
        page->waitForBackupSet();
        const auto sizes = [&] { return PropertyList::readFile(file("BackupsetSizePath")).toMap(); };
        EXPECT_TRUE(spinUntil([&] {
            list->waitForRefresh();
            const QVariantMap now = sizes();
            return std::none_of(now.cbegin(), now.cend(), [](const QVariant &size) { return size.toString() == QLatin1String("--"); })
                   && walks.loadRelaxed() == (c.walked.isEmpty() ? 0 : 1);
        })) << walks.loadRelaxed();
        // A walk asked for by mistake may not have reported yet: "no walk"
        // holds only once the walker has nothing left to run.
        walker->waitForWalks();
        list->waitForRefresh();
        QMutexLocker hold(&lock);
        QStringList sorted = walked;
        sorted.sort();
        EXPECT_EQ(sorted, c.walked);
        EXPECT_EQ(walks.loadRelaxed(), c.walked.isEmpty() ? 0 : 1) << "one walk for the whole set";
        const QVariantMap measured = sizes();
        EXPECT_EQ(QStringList(measured.keyBegin(), measured.keyEnd()), c.walked);
        page.reset();
    }
}

// The walks of the set's sizes: an entry added while the whole set is
// being measured is walked by itself, and nothing is walked twice; an
// entry a walk never reports (the walk was stopped) is measured by the
// next refresh; and a stored name is listed as the set's tree reads it: an
// older list's relative name rooted at "/" (these name nothing on the disk
// and are listed as gone, not as waiting for a size), one that names
// nothing at all not listed.
TEST_F(BackupViewControllerTest, EachEntryOfTheSetIsWalkedOnceAndNoneWaitsForAWalkThatPassedIt)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString music = data + QStringLiteral("/Music");
    const QString notes = data + QStringLiteral("/Notes");
    env.root.writeFile(QStringLiteral("home/alice/Data/Notes/n.txt"), QByteArray(100, 'n'));
    BackupsetViewController *list = page->backupsetViewController();
    FolderEnumerator *walker = list->findChild<FolderEnumerator *>();
    ASSERT_TRUE(walker);
    QMutex lock;
    QMap<QString, int> walked;
    QObject::connect(walker, &FolderEnumerator::willStartSizeCalculationForFolder, walker, [&](const QString &path) {
        QMutexLocker hold(&lock);
        ++walked[path];
    }, Qt::DirectConnection);
    QAtomicInt walksEnded;
    QObject::connect(walker, &FolderEnumerator::didEndCalculation, walker, [&] { walksEnded.ref(); }, Qt::DirectConnection);
    const auto sizeOf = [&](const QString &path) {
        return PropertyList::readFile(file("BackupsetSizePath")).toMap().value(path).toString();
    };
    const auto measured = [&](const QString &path, const QString &size) {
        return spinUntil([&] {
            list->waitForRefresh();
            return sizeOf(path) == size;
        });
    };

    writeSet({docs, music});
    page->backupInitialise(false);
    page->waitForBackupSet();
    writeSet({docs, music, notes});
    list->readBackupSetFromFile();
    EXPECT_TRUE(measured(notes, QStringLiteral("100")));
    EXPECT_TRUE(measured(docs, QStringLiteral("2048")));
    EXPECT_TRUE(measured(music, QStringLiteral("4096")));
    {
        QMutexLocker hold(&lock);
        EXPECT_EQ(walked, (QMap<QString, int>{{docs, 1}, {music, 1}, {notes, 1}})) << "an entry was walked again for one new entry";
    }

    // A walk stopped before it reported its entry.
    walker->shouldEnumerateFolder(false);
    const QString added = data + QStringLiteral("/Added");
    env.root.writeFile(QStringLiteral("home/alice/Data/Added/a.txt"), QByteArray(10, 'a'));
    const int endedBefore = walksEnded.loadRelaxed();
    writeSet({docs, music, notes, added});
    list->readBackupSetFromFile();
    ASSERT_TRUE(spinUntil([&] {
        list->waitForRefresh();
        return walksEnded.loadRelaxed() > endedBefore;
    }));
    // The walk's end, told to the list before it was counted here.
    QCoreApplication::sendPostedEvents(list);
    EXPECT_EQ(sizeOf(added), QStringLiteral("--"));
    walker->shouldEnumerateFolder(true);
    // Names that are not absolute paths, and ones that name nothing.
    ASSERT_TRUE(PropertyList::writeFile(file("BackupsetPath"),
                                        QVariantList{docs, music, notes, added, QStringLiteral("Documents"), QString(), QStringLiteral("."), 7}));
    list->readBackupSetFromFile();
    EXPECT_TRUE(measured(added, QStringLiteral("10"))) << "the entry the stopped walk passed waits for its size";
    const QString documents = QStringLiteral("/Documents");
    const QString seven = QStringLiteral("/7");
    ASSERT_FALSE(QFileInfo::exists(documents));
    ASSERT_FALSE(QFileInfo::exists(seven));
    const QVariantMap sizes = PropertyList::readFile(file("BackupsetSizePath")).toMap();
    EXPECT_EQ(QSet<QString>(sizes.keyBegin(), sizes.keyEnd()), (QSet<QString>{docs, music, notes, added, documents, seven}));
    QTableWidget *table = list->mBackupsetTableView();
    ASSERT_EQ(table->rowCount(), 6);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString path = table->item(row, 0)->data(Qt::UserRole).toString();
        if (path == documents || path == seven)
            EXPECT_EQ(table->item(row, 1)->text(), QStringLiteral("File/Folder is missing")) << qPrintable(path);
    }
}
