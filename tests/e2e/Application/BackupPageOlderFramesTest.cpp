// The backup page with the real daemon and the stand-ins, fed by the older
// engine's "Progress" frames of a storage-service account's backup as the
// monitor starts it: a run whose storage tool is killed once says
// "Retrying..." on the page and goes on to its summary, as does a run whose
// connection is refused once; one refused on every try ends with the
// connection failure once its retries are spent; a run past the
// account's quota ends in the quota alert, with the page idle and the job
// gone. Screenshots: backup-page-older-retrying.png,
// backup-page-older-retried-summary(-panel).png,
// backup-page-older-refused(-failed)-summary-panel.png,
// backup-page-older-quota-alert.png,
// backup-page-older-after-quota.png.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/Backup/ProgressViewController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Shell/TabView.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Kavora/Support/AlertAnswer.h"

#include <csignal>

namespace {

class BackupPage : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // The application signs in through the form and shows the backup page.
    BackupViewController *signInToTheBackupPage()
    {
        signIn();
        startDaemon();
        controller = std::make_unique<KVMainController>();
        if (!signInThroughTheForm(*controller)) {
            ADD_FAILURE() << qPrintable(controller->loginViewController()->view()->mErrorLabel->text());
            return nullptr;
        }
        controller->mainWindow()->resize(900, 640);
        controller->mainWindow()->show();
        controller->tabViewController()->selectRow(0);
        // The application's files of the sign-in are alice's, as on her desktop.
        giveTree(home());
        return controller->backupViewController();
    }

    // Six files whose upload meets a refused connection at the third, as
    // often as given (with the third file's own line after the error and
    // before the tool's end, when asked); the page once it has shown the
    // run's summary.
    BackupViewController *refusedRun(int times, bool lineAfter = false)
    {
        for (int index = 0; index < 6; ++index)
            addFile(QStringLiteral("Docs/file-%1.bin").arg(index), patterned(100000 + index));
        injectFaults(QStringLiteral(R"([{"op": "upload", "file": 3, "error": "refused", "times": %1, "lineAfter": %2}])")
                         .arg(times)
                         .arg(lineAfter ? QStringLiteral("true") : QStringLiteral("false"))
                         .toUtf8());
        BackupViewController *page = signInToTheBackupPage();
        if (!page)
            return nullptr;
        bool summary = false;
        const QMetaObject::Connection shown
            = QObject::connect(page, &BackupViewController::summaryShown, [&] { summary = true; });
        sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
        const bool ended = spinUntil([&] { return summary; }, 90000);
        QObject::disconnect(shown);
        if (!ended) {
            ADD_FAILURE() << "no summary: " << qPrintable(trace("InteractiveTrace.log").right(5000));
            return nullptr;
        }
        return page;
    }

    std::unique_ptr<KVMainController> controller;
};

} // namespace

TEST_F(BackupPage, AnOlderRunThatRetriesSaysSoOnThePageAndEndsInItsSummary)
{
    slowStorageAndThrottle();
    for (int index = 0; index < 12; ++index)
        addFile(QStringLiteral("Docs/file-%1.bin").arg(index), patterned(100000 + index));
    BackupViewController *page = signInToTheBackupPage();
    ASSERT_NE(page, nullptr);
    ProgressView *panel = page->progressViewController()->view();
    // Each frame is looked at as the page has taken it.
    bool retrying = false;
    QObject::connect(controller.get(), &KVMainController::reportHandled, [&](const QString &type) {
        if (type != QLatin1String("Progress") || retrying || panel->mFilePath->toolTip() != QLatin1String("Retrying..."))
            return;
        retrying = page->mBackupRunning();
        saveScreenshot(controller->mainWindow(), QStringLiteral("backup-page-older-retrying"));
    });
    bool summary = false;
    QObject::connect(page, &BackupViewController::summaryShown, [&] { summary = true; });
    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    // The storage tool is killed while it sends: its engine runs the list
    // again.
    ASSERT_TRUE(spinUntil([&] { return page->mBackupRunning(); }, 60000));
    const QByteArray list = ("--utf8-cmd=" + root.filePath(QStringLiteral("var/lib/kavora/acc/Operation/Backup/"))).toUtf8();
    ASSERT_TRUE(spinUntil(
        [&] {
            QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
            while (processes.hasNext()) {
                const QString folder = processes.next();
                if (!readAll(folder + QStringLiteral("/cmdline")).contains(list))
                    continue;
                const pid_t pid = pid_t(QFileInfo(folder).fileName().toLongLong());
                return pid > 0 && ::kill(pid, SIGKILL) == 0;
            }
            return false;
        },
        60000)) << (summary ? "the run ended first" : "no storage tool ran");
    ASSERT_TRUE(spinUntil([&] { return summary; }, 120000)) << qPrintable(trace("InteractiveTrace.log").right(5000));
    EXPECT_TRUE(retrying) << "the running page said it retried";
    saveScreenshot(controller->mainWindow(), QStringLiteral("backup-page-older-retried-summary"));
    saveScreenshot(page->summaryPanel(), QStringLiteral("backup-page-older-retried-summary-panel"));
    const QString text = page->summaryText();
    EXPECT_TRUE(text.contains(QLatin1String("Files considered for backup: 12"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String("Files backed up now: 12"))) << qPrintable(text);
    EXPECT_EQ(page->summaryPanel()->windowTitle(), QStringLiteral("Backup completed successfully"));
    EXPECT_FALSE(page->mBackupRunning());
    EXPECT_TRUE(spinUntil([&] { return !controller->currentProcess().contains(QStringLiteral("IntBackup")); }, 10000)) << "the job left the list";
}

// A refused connection while the tool sends is a network failure of its
// engine: the run tries the list again and ends in its summary, never left
// running with nothing more to say.
TEST_F(BackupPage, AnOlderRunWhoseConnectionIsRefusedOnceRetriesAndEnds)
{
    BackupViewController *page = refusedRun(1);
    ASSERT_NE(page, nullptr);
    saveScreenshot(page->summaryPanel(), QStringLiteral("backup-page-older-refused-summary-panel"));
    const QString text = page->summaryText();
    EXPECT_TRUE(text.contains(QLatin1String("Files backed up now: 6"))) << qPrintable(text);
    const QString engines = trace("InteractiveTrace.log");
    EXPECT_TRUE(engines.contains(QLatin1String("Retrying Engine 1 RetryCount = 1")));
    EXPECT_FALSE(engines.contains(QLatin1String("RetryCount = 2"))) << "the refusal came once: one retry";
    EXPECT_FALSE(page->mBackupRunning());
    EXPECT_TRUE(spinUntil([&] { return !controller->currentProcess().contains(QStringLiteral("IntBackup")); }, 10000)) << "the job left the list";
}

// The tool's line of a file it sent after the refusal, read before its end
// in failure, does not take the retry back: the list not done is tried
// again and the run ends with every file, never as a success short of them.
TEST_F(BackupPage, AnOlderRunWhoseToolToldOfAFileAfterTheRefusalStillRetriesAndEndsWithEveryFile)
{
    BackupViewController *page = refusedRun(1, true);
    ASSERT_NE(page, nullptr);
    const QString text = page->summaryText();
    EXPECT_TRUE(text.contains(QLatin1String("Files considered for backup: 6"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String("Files backed up now: 6"))) << qPrintable(text);
    const QString engines = trace("InteractiveTrace.log");
    EXPECT_TRUE(engines.contains(QLatin1String("Retrying Engine 1 RetryCount = 1"))) << qPrintable(engines.right(4000));
    EXPECT_FALSE(engines.contains(QLatin1String("RetryCount = 2")));
    EXPECT_TRUE(spinUntil([&] { return !controller->currentProcess().contains(QStringLiteral("IntBackup")); }, 10000)) << "the job left the list";
}

// A connection refused on every try is retried as often as the rule allows,
// and the run then ends with the connection failure as its reason.
TEST_F(BackupPage, AnOlderRunWhoseConnectionStaysRefusedEndsWithItsReasonAfterItsRetries)
{
    BackupViewController *page = refusedRun(50);
    ASSERT_NE(page, nullptr);
    saveScreenshot(page->summaryPanel(), QStringLiteral("backup-page-older-refused-failed-summary-panel"));
    const QString text = page->summaryText();
    EXPECT_TRUE(text.contains(QLatin1String("Files backed up now: 2"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String("Reason: Connection Failed. Unable to connect to the server. Try later")))
        << qPrintable(text);
    const QString engines = trace("InteractiveTrace.log");
    EXPECT_TRUE(engines.contains(QLatin1String("Retrying Engine 1 RetryCount = 9")));
    EXPECT_FALSE(engines.contains(QLatin1String("Retrying Engine 1 RetryCount = 10")));
    EXPECT_TRUE(engines.contains(QLatin1String("Engine 1 (Retry count exceeded)")));
    EXPECT_FALSE(page->mBackupRunning());
    EXPECT_TRUE(spinUntil([&] { return !controller->currentProcess().contains(QStringLiteral("IntBackup")); }, 10000)) << "the job left the list";
}

TEST_F(BackupPage, AnOlderRunPastTheQuotaEndsInTheQuotaAlertWithThePageIdle)
{
    // Half a megabyte of room for three times as much: the account service
    // tells it at sign-in, the storage tool when it sends.
    changeServiceAccounts([](QJsonObject &accounts) {
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("quotaBytes"), 500000);
        accounts.insert(kAccount, account);
    });
    for (int index = 0; index < 6; ++index)
        addFile(QStringLiteral("Docs/large-%1.bin").arg(index), patterned(250000 + index));
    BackupViewController *page = signInToTheBackupPage();
    ASSERT_NE(page, nullptr);
    // The side bar shows the account's limit, as the sign-in gave it.
    EXPECT_EQ(controller->tabViewController()->view()->mQuotaLable->text(),
              QStringLiteral("Quota: %1").arg(TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(500000)))));
    bool sawRunning = false;
    QObject::connect(page, &BackupViewController::runningChanged, [&](bool running) { sawRunning |= running; });
    const QString asked = answerAlert(
        "AlertPanel", false,
        [&] {
            sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
            // The alert waits inside the page's handling of the end frame;
            // it is answered there, and the job then leaves the list.
            EXPECT_TRUE(spinUntil([&] { return sawRunning && !controller->currentProcess().contains(QStringLiteral("IntBackup")); }, 120000))
                << qPrintable(trace("DaemonTrace.log").right(3000));
        },
        nullptr, QStringLiteral("backup-page-older-quota-alert"));
    EXPECT_EQ(asked, QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account."));
    EXPECT_TRUE(sawRunning) << "the page went to the running state";
    EXPECT_FALSE(page->mBackupRunning());
    EXPECT_FALSE(page->summaryPanel()->isVisible()) << "the alert stands for the summary";
    EXPECT_TRUE(page->view()->startBackupImmdtly->isEnabled()) << "Backup Now can start again";
    saveScreenshot(controller->mainWindow(), QStringLiteral("backup-page-older-after-quota"));
}
