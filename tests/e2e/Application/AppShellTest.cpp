// The rest of the application's shell with the real daemon and the
// stand-ins: the quota in the side bar (the sign-in's figures, refreshed
// from the account service after a backup; a used-up quota turns the bar
// to the alert and tells a free account once), signing out and closing the
// window while the user's own backup runs, and quitting on SIGTERM.
// Screenshots are named quota-*.png and quit-question-*.png.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Kavora/ArchiveCleanup/ArchiveCleanupWindowController.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "tests/e2e/Support/BrowserStandIn.h"
#include "tests/e2e/Support/DashboardControl.h"
#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "Kavora/Login/KVBrowserSignIn.h"
#include "CommonSources/AppModels/KVSocialSignIn.h"
#include "CommonSources/AlertPanel/KVErrorReportWindow.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "Kavora/Backup/FullDiskAccessWindow.h"
#include "Kavora/Shell/KVMainController.h"
#include <QUrlQuery>
#include <QMessageBox>
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Kavora/Shell/KVSessionEvents.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVApplicationMenu.h"
#include "Kavora/Restore/TrashDeduplicationViewController.h"
#include "tests/Kavora/Support/AlertAnswer.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Shell/KVQuotaController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Shell/KVVisualHelpOverlay.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Shell/SendErrorReportController.h"
#include "Kavora/Scheduler/SchedulerView.h"
#include "Kavora/Settings/SettingsView.h"
#include "Kavora/Settings/SettingsGeneralView.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/DevarEreze/SyncView.h"
#include "Kavora/DevarEreze/SyncViewController.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/e2e/Support/Listing/OlderAccountListing.h"
#include "Kavora/Shell/TabView.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QMenuBar>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSpinBox>
#include <QTableWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include <functional>

#include <optional>

#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMegabyte = 1048576;

QString size(qint64 bytes)
{
    return TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(bytes)));
}

// Content of the given size that no storage squeezes.
QByteArray patterned(qsizetype bytes)
{
    QByteArray content(bytes, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919) % 251);
    return content;
}

class AppShell : public ApplicationRoadFixture
{
protected:
    // Several cases look for the password in every file, the encrypted file
    // databases included.
    AppShell() { accountPassword = QStringLiteral("shell-passphrase-7f3c9e"); }

    void configureAccount(QJsonObject &account) override
    {
        account.insert(QStringLiteral("quotaBytes"), quotaBytes);
        if (!plan.isEmpty())
            account.insert(QStringLiteral("plan"), plan);
        if (usedBytes >= 0)
            account.insert(QStringLiteral("usedBytes"), usedBytes);
    }

    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    // The application starts and the account signs in through the form.
    void startAndSignIn()
    {
        signIn();
        startDaemon();
        controller = std::make_unique<KVMainController>();
        quotaResults = 0;
        QObject::connect(controller->quotaController(), &KVQuotaController::quotaShown, [this] { ++quotaResults; });
        ASSERT_TRUE(signInThroughTheForm(*controller, accountPassword)) << qPrintable(form()->mErrorLabel->text());
        window()->resize(1000, 660);
        ASSERT_TRUE(showActive(window()));
    }

    // Signs in through the form with "Remember me" as given.
    void signInRemembering(bool remember)
    {
        signIn();
        startDaemon();
        controller = std::make_unique<KVMainController>();
        controller->awakeFromNib();
        window()->resize(1000, 660);
        ASSERT_TRUE(showActive(window()));
        form()->mUsernameField->setText(kAccount);
        form()->mPasswordField->setText(accountPassword);
        form()->mRememberMeBtn->setChecked(remember);
        form()->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000))
            << qPrintable(form()->mErrorLabel->text());
    }

    // The root-owned and the user's folders of the programs, with every
    // file that holds one of the texts.
    QStringList secretsLeft(const QList<QByteArray> &secrets) const
    {
        QStringList left;
        for (const QByteArray &secret : secrets)
            for (const QString &folder : {home(), root.filePath(QStringLiteral("var/lib/kavora")), root.filePath(QStringLiteral("var/log/kavora"))})
                for (const QString &path : filesHolding(secret, folder)) {
                    // Where it sits, so that a stray match in binary data
                    // can be told from a kept password.
                    const QByteArray text = readAll(path);
                    const qsizetype at = text.indexOf(secret);
                    left << QStringLiteral("%1 (form %2 at %3: %4)")
                                .arg(path)
                                .arg(secrets.indexOf(secret))
                                .arg(at)
                                .arg(QString::fromLatin1(text.mid(std::max<qsizetype>(0, at - 24), secret.size() + 48).toHex()));
                }
        return left;
    }
    // The password of the account as the sign-in keeps it: typed, scrambled,
    // and the encoded form the storage tool takes, scrambled and plain.
    QList<QByteArray> passwordForms() const
    {
        const QString encoded = PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/") + kAccount
                                                       + QStringLiteral("/LoginDetails.plist"))
                                    .toMap()
                                    .value(QStringLiteral("EPassword"))
                                    .toString();
        QList<QByteArray> forms{accountPassword.toUtf8(), KVStringExtensions::encryptedString(accountPassword).toUtf8()};
        if (!encoded.isEmpty())
            forms << encoded.toUtf8() << KVStringExtensions::decryptedString(encoded).toUtf8();
        return forms;
    }
    KVMainWindow *window() const { return controller->mainWindow(); }
    LoginView *form() const { return controller->loginViewController()->view(); }
    TabView *tabs() const { return controller->tabViewController()->view(); }
    QString quotaText() const { return tabs()->mQuotaLable->text(); }
    QProgressBar *quotaBar() const { return tabs()->mQuotaProgressIndicator; }

    // The quota alert now open, if any.
    static AlertPaneWindowController *quotaAlert()
    {
        AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
        return panel && panel->isVisible() && panel->objectName() == QLatin1String("quotaExceededAlert") ? panel : nullptr;
    }

    int quotaBytes = 50 * kMegabyte;
    qint64 usedBytes = -1; // -1: what the account's stored files take
    QString plan;
    int quotaResults = 0;
    std::unique_ptr<KVMainController> controller;
};

} // namespace

// The side bar shows the sign-in's figures at once: nothing stored yet
// reads as the quota alone. After a backup the storage tool is asked for the
// account's quota and the text and bar show what the backup stored.
TEST_F(AppShell, QuotaInTheSideBarFollowsABackup)
{
    addFile(QStringLiteral("video.bin"), patterned(5 * kMegabyte));
    startAndSignIn();
    EXPECT_EQ(quotaText(), QStringLiteral("Quota: %1").arg(size(quotaBytes)));
    EXPECT_EQ(tabs()->mQuotaLable->toolTip(), quotaText());
    EXPECT_EQ(quotaBar()->value(), 0);
    EXPECT_TRUE(tabs()->QuotaCalculationIndicator->isHidden());
    saveScreenshot(window(), QStringLiteral("quota-1-signed-in"));

    const int before = quotaResults;
    tabs()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return quotaResults > before && quotaText().contains(QLatin1String(" of ")); }, 120000))
        << qPrintable(quotaText());
    EXPECT_EQ(quotaText(), QStringLiteral("%1 of %2 used").arg(size(5 * kMegabyte), size(quotaBytes)));
    EXPECT_EQ(quotaBar()->value(), 10);
    EXPECT_FALSE(quotaBar()->property("usedUp").toBool());
    EXPECT_EQ(quotaAlert(), nullptr);
    const QByteArray appTrace = readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log"));
    EXPECT_TRUE(appTrace.contains("RunCalQuota called") && appTrace.contains("Quota Success with Output:"))
        << "a storage-service account's quota comes from the storage tool";
    saveScreenshot(window(), QStringLiteral("quota-2-after-backup"));
}

// Items of the backup set the user cannot read (a folder of her own whose
// permissions shut everyone out, another user's private folder) are found
// by the daemon with her rights after the sign-in and listed by the window
// with the reason and what to do. Removing one takes it out of the set;
// once she may read the other, the next check closes the window by itself
// and the checks stop.
TEST_F(AppShell, SetItemsTheUserCannotReadAreShownWithWhatToDo)
{
    addFile(QStringLiteral("Docs/a.txt"), "readable");
    addFile(QStringLiteral("Closed/b.txt"), "shut");
    const QString closed = data() + QStringLiteral("/Closed");
    const QString others = root.filePath(QStringLiteral("home/bob/Private"));
    ASSERT_TRUE(QDir().mkpath(others));
    ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 1001, 1001), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    signIn();
    const QString docs = data() + QStringLiteral("/Docs");
    const QString setFile = QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist");
    writePlist(setFile, QVariantList{docs, closed, others});
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();
    controller = std::make_unique<KVMainController>();
    ASSERT_TRUE(signInThroughTheForm(*controller, accountPassword)) << qPrintable(form()->mErrorLabel->text());
    window()->resize(1000, 660);
    ASSERT_TRUE(showActive(window()));

    BackupViewController *page = controller->backupViewController();
    const auto shown = [&] { return page->fullDiskAccessWindow() && page->fullDiskAccessWindow()->isVisible(); };
    ASSERT_TRUE(spinUntil(shown, 30000)) << qPrintable(trace("AppInterfaceTrace.log"));
    FullDiskAccessWindow *fda = page->fullDiskAccessWindow();
    ASSERT_EQ(fda->items(), (QStringList{closed, others})) << "the readable folder is not listed";
    QTableWidget *table = fda->itemTable();
    EXPECT_TRUE(table->item(0, 1)->text().startsWith(QLatin1String("You own it, but its permissions (000)")))
        << qPrintable(table->item(0, 1)->text());
    EXPECT_TRUE(table->item(1, 1)->text().contains(QLatin1String("permissions (700)"))) << qPrintable(table->item(1, 1)->text());
    EXPECT_TRUE(controller->isFullDiskTimerRunning());
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty()) << "nothing is chosen for removal yet";
    fda->resize(760, 400);
    QCoreApplication::processEvents();
    saveScreenshot(fda, QStringLiteral("full-disk-access-1-unreadable"));

    EXPECT_TRUE(tabs()->fdaWarning->isVisible() && tabs()->fdAHelp->isVisible());
    saveScreenshot(window(), QStringLiteral("full-disk-access-2-header-warning"));

    // Skipped, the window stays away from the automatic checks; the
    // header's link brings it back.
    QString told;
    page->setQuestion([&](const QString &message, const QString &, const QString &) {
        told = message;
        return 0;
    });
    fda->skipButton()->click();
    EXPECT_TRUE(told.startsWith(QLatin1String("Warning! Backups leave out the items you cannot read"))) << qPrintable(told);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(controller->isFullDiskTimerRunning());
    EXPECT_TRUE(page->forcefullyClosedFDAWindow());
    const auto answers = [&] { return readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log")).count("Daemon FullDiskAccess :: NO"); };
    const qsizetype before = answers();
    controller->sendFullDiskAccess();
    ASSERT_TRUE(spinUntil([&] { return answers() > before; }, 30000));
    EXPECT_FALSE(shown()) << "an automatic check does not bring a skipped window back";
    tabs()->fdAHelp->click();
    ASSERT_TRUE(spinUntil(shown, 30000));

    // Bob's folder leaves the set; her own folder stays, still listed.
    table->selectRow(1);
    fda->removeButton()->click();
    // The set store's worker writes the set file.
    QStringList kept;
    EXPECT_TRUE(spinUntil([&] {
        kept = PropertyList::readFile(root.filePath(setFile)).toStringList();
        kept.sort();
        return kept == QStringList{closed, docs};
    }, 30000)) << qPrintable(kept.join(QLatin1Char(',')));
    ASSERT_TRUE(spinUntil([&] { return fda->items() == QStringList{closed}; }, 30000)) << qPrintable(fda->items().join(QLatin1Char(',')));
    EXPECT_TRUE(shown());

    // She opens her folder to herself: the repeating check closes the window.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    EXPECT_TRUE(spinUntil([&] { return !shown(); }, 30000));
    EXPECT_FALSE(controller->isFullDiskTimerRunning());
    EXPECT_FALSE(tabs()->fdaWarning->isVisible());
    const QString appTrace = QString::fromUtf8(readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log")));
    EXPECT_TRUE(appTrace.contains(QLatin1String("---Stoped FullDiskAccess Timer---")));
}

// A folder the user may read needs no window: one check goes to the daemon
// after the sign-in, and nothing opens or repeats.
TEST_F(AppShell, AReadableSetOpensNoAccessWindow)
{
    addFile(QStringLiteral("Docs/a.txt"), "readable");
    startAndSignIn();
    const auto appTrace = [&] { return readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log")); };
    ASSERT_TRUE(spinUntil([&] { return appTrace().contains("Daemon FullDiskAccess :: YES"); }, 30000));
    BackupViewController *page = controller->backupViewController();
    EXPECT_TRUE(!page->fullDiskAccessWindow() || !page->fullDiskAccessWindow()->isVisible());
    EXPECT_FALSE(controller->isFullDiskTimerRunning());
    EXPECT_EQ(appTrace().count("Sent FullDiskAccess message Drive to Daemon"), 1);
}

class AppShellFreePlan : public AppShell
{
protected:
    void SetUp() override
    {
        plan = QStringLiteral("Free");
        quotaBytes = 10 * kMegabyte;
        usedBytes = 12 * kMegabyte;
        AppShell::SetUp();
    }
};

// A free account past its quota: the bar is full in the alert colour and
// the user is told once, with the way to upgrade; asking again keeps quiet.
// Signing out empties the area, and the next sign-in tells again.
TEST_F(AppShellFreePlan, AUsedUpQuotaAlertsOncePerSignIn)
{
    startAndSignIn();
    EXPECT_EQ(quotaText(), QStringLiteral("%1 of %2 used").arg(size(usedBytes), size(quotaBytes)));
    EXPECT_EQ(quotaBar()->value(), 100);
    EXPECT_TRUE(quotaBar()->property("usedUp").toBool());
    AlertPaneWindowController *alert = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (alert = quotaAlert()) != nullptr; }, 5000));
    EXPECT_EQ(alert->mOkButton()->text(), QStringLiteral("Upgrade"));
    EXPECT_EQ(alert->mCancelButton()->text(), QStringLiteral("Continue"));
    saveScreenshot(window(), QStringLiteral("quota-3-used-up"));
    saveScreenshot(alert, QStringLiteral("quota-4-used-up-alert"));
    alert->mCancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return quotaAlert() == nullptr; }, 5000));

    // A click on the text asks for the quota again: the same figures, no
    // second alert.
    const int before = quotaResults;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), tabs()->mQuotaLable->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tabs()->mQuotaLable, &press);
    EXPECT_FALSE(tabs()->QuotaCalculationIndicator->isHidden());
    ASSERT_TRUE(spinUntil([&] { return quotaResults > before; }, 30000));
    EXPECT_TRUE(tabs()->QuotaCalculationIndicator->isHidden());
    EXPECT_EQ(quotaBar()->value(), 100) << "the file records' used figure is read without its unit";
    EXPECT_EQ(quotaAlert(), nullptr);
    // The first click reads the server's file records.
    EXPECT_TRUE(readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log"))
                    .contains(QByteArray("usedquota=\"%1 bytes\"").replace("%1", QByteArray::number(usedBytes))));

    controller->loginViewController()->DisconnectAccount();
    EXPECT_TRUE(window()->isShowingLoginView());
    EXPECT_TRUE(quotaText().isEmpty());
    EXPECT_EQ(quotaBar()->value(), 0);
    form()->mPasswordField->setText(accountPassword);
    form()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && quotaAlert() != nullptr; }, 30000));
}

namespace {

// Transfers of the storage stand-in crawl, so a backup is still running
// when the account signs out.
class AppShellSlowStorage : public AppShell
{
protected:
    void SetUp() override
    {
        AppShell::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        slowStorageAndThrottle();
    }
};

} // namespace

// Signing out while the user's own backup runs stops it (the user was told
// it would); the daemon forgets the run and the application is told of the
// sign-out, and the password, not remembered, is left in no file in any
// form. Left running, the backup would take minutes.
TEST_F(AppShellSlowStorage, SigningOutStopsTheUsersOwnBackup)
{
    addFile(QStringLiteral("large.bin"), patterned(8 * kMegabyte));
    ASSERT_NO_FATAL_FAILURE(signInRemembering(false));
    const QList<QByteArray> secrets = passwordForms();
    ASSERT_FALSE(secretsLeft(secrets).isEmpty()) << "signed in, the daemon's runs have the password";
    tabs()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return hasJobRecord(); }, 60000));
    ASSERT_TRUE(spinUntil([&] { return !tabs()->mBackupMiniProgressBox->isHidden() || controller->currentProcess().size() > 0; }, 30000));

    controller->loginViewController()->DisconnectAccount();
    EXPECT_TRUE(window()->isShowingLoginView());
    EXPECT_TRUE(spinUntil([&] { return !hasJobRecord(); }, 30000)) << "the backup kept running after the sign-out";
    EXPECT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("Removing client socket for profile alice on logout")); }, 10000));
    EXPECT_EQ(readAll(home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/Disconnect.txt")), "1");
    // The application runs inside this test, as root: its files go to their
    // desktop user, as the program running as her leaves them, and the
    // sign-out reaches the daemon again as from that program, which then
    // reads her choice not to be remembered from them.
    giveTree(home());
    client.send(QStringLiteral("Logout"), {{QStringLiteral("profileName"), kProfile}, {QStringLiteral("kavoraUserName"), kAccount}});
    // Not remembered, the password is in none of the user's or root's files
    // in any form (the stopped run's session upload lets go of its own
    // password file when it ends).
    EXPECT_TRUE(spinUntil([&] { return secretsLeft(secrets).isEmpty(); }, 20000)) << qPrintable(secretsLeft(secrets).join(u' '));
}

// Signing out from the account button while the user's own backup runs
// asks first: No keeps her signed in and the backup running; Yes stops the
// backup with the sign-out, and the daemon lists no job of it afterwards.
TEST_F(AppShellSlowStorage, SigningOutWhileTheBackupRunsAsksAndOnlyYesStopsIt)
{
    addFile(QStringLiteral("large.bin"), patterned(8 * kMegabyte));
    startAndSignIn();
    tabs()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return hasJobRecord() && !controller->currentProcess().isEmpty(); }, 60000));
    const auto stops = [this] { return trace("InteractiveTrace.log").count(QLatin1String("Perform action: Stop for operation")); };
    const qsizetype stopsBefore = stops();
    const auto signOut = [this] { controller->loginViewController()->DisconnectAccount(true); };

    QString asked = answerAlert("AlertPanel", false, signOut, nullptr, QStringLiteral("sign-out-backup-1-asked"));
    EXPECT_EQ(asked, QStringLiteral("This action will stop the backup / restore operation which is currently in progress. "
                                    "Would you like to proceed?"));
    EXPECT_FALSE(window()->isShowingLoginView()) << "No signed the account out";
    EXPECT_TRUE(hasJobRecord());
    EXPECT_EQ(stops(), stopsBefore) << "No stopped the backup";

    asked = answerAlert("AlertPanel", true, signOut);
    EXPECT_FALSE(asked.isEmpty()) << "the second sign-out asked nothing";
    EXPECT_TRUE(window()->isShowingLoginView());
    EXPECT_TRUE(spinUntil([&] { return !hasJobRecord(); }, 30000)) << "the backup kept running after the sign-out";
    EXPECT_EQ(stops(), stopsBefore + 1);
    saveScreenshot(window(), QStringLiteral("sign-out-backup-2-stopped"));
}

// Backup Now on the local page while the online backup runs starts no local
// backup beside it: the page asks, and Yes opens the local backup's
// schedule with its start-immediately box cleared (the user had ticked it
// on the local schedule before).
TEST_F(AppShellSlowStorage, LocalBackupNowDuringTheOnlineBackupOffersTheLocalSchedule)
{
    addFile(QStringLiteral("large.bin"), patterned(8 * kMegabyte));
    startAndSignIn();
    tabs()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return controller->backupViewController()->mBackupRunning(); }, 60000));
    SchedulerController *scheduler = controller->schedulerController();
    scheduler->setLocalTag();
    scheduler->view()->startImmediateJobButton->setChecked(true);
    ASSERT_TRUE(scheduler->view()->startImmediateJobButton->isChecked());

    LocalBackupViewController *local = controller->localBackupViewController();
    ASSERT_NE(local, nullptr);
    local->view()->localStartBackupImmdtly->click();
    QMessageBox *question = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        question = local->view()->findChild<QMessageBox *>(QStringLiteral("localBackupScheduleQuestion"));
        return question && question->isVisible();
    }, 5000)) << "Backup Now asked nothing while the online backup ran";
    EXPECT_EQ(question->text(), QStringLiteral("Backup is in progress. Would you like to schedule Local Backup?"));
    saveScreenshot(question, QStringLiteral("local-backup-now-during-online-1-asked"));
    question->button(QMessageBox::Yes)->click();
    EXPECT_EQ(controller->tabViewController()->currentPage(), controller->schedulerController()->view())
        << "Yes did not open the schedule";
    EXPECT_EQ(controller->schedulerController()->backupTypeTag(), KavoraScheduleItem::kLocalBackup)
        << "the schedule shown is not the local backup's";
    EXPECT_FALSE(scheduler->view()->startImmediateJobButton->isChecked()) << "the local schedule would start the backup now";
    EXPECT_TRUE(scheduler->view()->scheduleTimeField->isEnabled());
    EXPECT_FALSE(local->isRunning());
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QLatin1String("LocalBackupOp"))) << "a local backup started";
    saveScreenshot(window(), QStringLiteral("local-backup-now-during-online-2-schedule"));
}

// The session's events: back to this session after a screen lock, the
// application pings the daemon anew; the machine powering off stops the
// user's own backup (no schedule started it), and the daemon forgets it.
TEST_F(AppShellSlowStorage, PowerOffStopsTheUsersOwnBackupAndASessionBackPingsTheDaemon)
{
    addFile(QStringLiteral("large.bin"), patterned(8 * kMegabyte));
    ASSERT_NO_FATAL_FAILURE(signInRemembering(false));
    const auto pings = [&] {
        return trace("DaemonTrace.log").count(QLatin1String("PingMessage Received Registering Client For User : acc Profile : alice"));
    };
    const qsizetype before = pings();
    controller->sessionEvents()->injectActive(false);
    EXPECT_EQ(controller->profileNameBeforeLockingScreen(), kProfile);
    controller->sessionEvents()->injectActive(true);
    EXPECT_TRUE(spinUntil([&] { return pings() > before; }, 10000)) << "the daemon hears from the session again";

    tabs()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return hasJobRecord(); }, 60000));
    controller->sessionEvents()->injectPowerOff();
    const QString applicationTrace =
        QString::fromUtf8(readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log")));
    EXPECT_TRUE(applicationTrace.contains(QLatin1String("Profile loggedout for:alice")));
    EXPECT_TRUE(applicationTrace.contains(QLatin1String("Stop online backup process acc"))) << "the page asked the daemon to stop";
    EXPECT_TRUE(spinUntil([&] { return !hasJobRecord(); }, 30000)) << "the backup kept running at power-off";
}

namespace {

void press(QWidget *widget)
{
    const QPointF at = widget->rect().center();
    QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

QStringList framedNames(const KVTabViewController *tabs)
{
    QStringList names;
    if (tabs->visualHelpOverlay()) {
        for (const QWidget *control : tabs->visualHelpOverlay()->framedControls())
            names << control->objectName();
    }
    return names;
}

} // namespace

// The header's visual help veils the page shown with its guides: the
// backup, restore and scheduler pages frame their own controls, a press
// anywhere else (the side bar, the veil) or the toggle itself ends it, a
// page without guides shows none, and nothing covers a running backup.
TEST_F(AppShellSlowStorage, VisualHelpFramesThePagesControlsUntilTheNextClick)
{
    addFile(QStringLiteral("large.bin"), patterned(8 * kMegabyte));
    startAndSignIn();
    KVTabViewController *tabController = controller->tabViewController();
    QPushButton *toggle = tabs()->visualHelpButton;
    ASSERT_TRUE(toggle->isVisibleTo(window()));

    struct Row
    {
        const char *title;
        QStringList framed;
        const char *screenshot;
    };
    const QList<Row> rows = {
        {"Backup", {"changeBackupSetButton", "mBackupNowButton", "archiveCleanupButton", "mTotalSizeLabel"}, "visual-help-backup"},
        {"Restore", {"mDestination", "mOutlineView", "mSearchButton", "mViewTrashButton", "mRestoreButton"}, "visual-help-restore"},
        {"Scheduler", {"dailyScheduleJobButton", "scheduleTimeField", "emailNotificationButton", "SaveChangesButton"}, "visual-help-scheduler"},
    };
    // At the window's first size and at the smallest the user may make it.
    const QSize firstSize = window()->size();
    for (const QSize &size : {firstSize, window()->minimumSize().expandedTo(QSize(900, 600))}) {
    window()->resize(size);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        tabController->selectRow(tabController->rowTitles().indexOf(QLatin1String(row.title)));
        toggle->click();
        ASSERT_TRUE(tabController->isDisplayingVisualHelp());
        ASSERT_NE(tabController->visualHelpOverlay(), nullptr);
        EXPECT_EQ(tabController->visualHelpOverlay()->parentWidget(), tabController->currentPage());
        EXPECT_EQ(tabController->visualHelpOverlay()->geometry(), tabController->currentPage()->rect());
        QStringList framed = framedNames(tabController);
        // A control the page hides (the restore page's mDestination with a
        // single source) is not framed.
        QStringList expected = row.framed;
        expected.removeIf([&](const QString &name) {
            const QWidget *control = tabController->currentPage()->findChild<QWidget *>(name);
            return !control || !control->isVisibleTo(tabController->currentPage());
        });
        EXPECT_EQ(framed, expected);
        EXPECT_GE(framed.size(), 3);
        // No bubble hides a control the user works with (a guide's own
        // region, a list or tree, holds its bubble).
        QWidget *page = tabController->currentPage();
        for (const KVVisualHelpOverlay::Bubble &placed : tabController->visualHelpOverlay()->bubbles()) {
            for (QWidget *control : page->findChildren<QWidget *>()) {
                const bool usable = qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control)
                                    || qobject_cast<QComboBox *>(control) || qobject_cast<QAbstractSpinBox *>(control);
                const QRect at(control->mapTo(page, QPoint(0, 0)), control->size());
                if (usable && control->isVisibleTo(page) && !placed.frame.contains(at))
                    EXPECT_FALSE(placed.bubble.intersects(at)) << qPrintable(placed.text) << " covers " << qPrintable(control->objectName())
                                                               << " " << qPrintable(control->property("text").toString());
            }
        }
        // No callout lies on another one.
        const QList<KVVisualHelpOverlay::Bubble> all = tabController->visualHelpOverlay()->bubbles();
        for (qsizetype one = 0; one < all.size(); ++one) {
            for (qsizetype other = one + 1; other < all.size(); ++other)
                EXPECT_FALSE(all.at(one).bubble.intersects(all.at(other).bubble))
                    << qPrintable(all.at(one).text) << " lies on " << qPrintable(all.at(other).text);
        }
        // Nor does a callout's line run over another guide's frame or
        // callout, where it would seem to name that control.
        for (const KVVisualHelpOverlay::Bubble &placed : all) {
            const QLine leader = KVVisualHelpOverlay::leaderOf(placed.frame, placed.bubble);
            for (const KVVisualHelpOverlay::Bubble &other : all) {
                if (&other == &placed)
                    continue;
                const bool region = qint64(other.frame.width()) * other.frame.height() * 4 > qint64(page->width()) * page->height();
                if (!region)
                    EXPECT_EQ(KVVisualHelpOverlay::crossings(leader, placed.bubble, other.frame), 0)
                        << qPrintable(placed.text) << " points across the frame of " << qPrintable(other.text);
                EXPECT_EQ(KVVisualHelpOverlay::crossings(leader, placed.bubble, other.bubble), 0)
                    << qPrintable(placed.text) << " points across " << qPrintable(other.text);
            }
        }
        saveScreenshot(window(), QString::fromLatin1(row.screenshot) + (size == firstSize ? QString() : QStringLiteral("-small")));
        toggle->click();
        EXPECT_EQ(tabController->visualHelpOverlay(), nullptr);
    }
    }
    window()->resize(firstSize);
    // A press on the veil ends it and turns the toggle off.
    toggle->click();
    ASSERT_NE(tabController->visualHelpOverlay(), nullptr);
    press(tabController->visualHelpOverlay());
    EXPECT_TRUE(spinUntil([&] { return !tabController->visualHelpOverlay(); }, 5000));
    EXPECT_FALSE(toggle->isChecked());

    // A press on the side bar ends it too.
    tabController->displayBackupView();
    toggle->click();
    ASSERT_NE(tabController->visualHelpOverlay(), nullptr);
    press(tabs()->mVersionLabel);
    EXPECT_TRUE(spinUntil([&] { return !tabController->visualHelpOverlay(); }, 5000));
    EXPECT_FALSE(tabController->isDisplayingVisualHelp());

    // The veil keeps to the page as the window grows.
    toggle->click();
    ASSERT_NE(tabController->visualHelpOverlay(), nullptr);
    window()->resize(1100, 720);
    EXPECT_TRUE(spinUntil([&] { return tabController->visualHelpOverlay()->geometry() == tabController->currentPage()->rect(); }, 5000));
    EXPECT_GT(tabController->visualHelpOverlay()->width(), 800);
    toggle->click();

    // The log page has no guides.
    tabController->selectRow(tabController->rowTitles().indexOf(QLatin1String("Logs")));
    toggle->click();
    EXPECT_EQ(tabController->visualHelpOverlay(), nullptr);
    toggle->click();

    // A running backup keeps its progress in sight.
    tabController->displayBackupView();
    tabs()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return tabController->isBackuporRestoreIsInProgress(); }, 60000));
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(tabController->visualHelpOverlay(), nullptr);
    saveScreenshot(window(), QStringLiteral("visual-help-backup-running"));
}

// A restore of a stored version by the daemon's older engine, asked as the
// monitor asks it: the daemon's "versionRestore" reports of its start and
// end reach the restore page, which at the end offers to show the folder
// the version went to; the version is there and the
// daemon lists no job.
TEST_F(AppShell, AVersionRestoreOfTheOlderEngineIsFollowedOnTheRestorePage)
{
    const QString file = addFile(QStringLiteral("notes/plan.txt"), "the first words");
    startAndSignIn();
    QStringList handled;
    QObject::connect(controller.get(), &KVMainController::reportHandled, [&](const QString &type) { handled << type; });
    const auto storedText = [&] { return readAll(stored(file.mid(root.path().size()))); };
    // The application's files of the sign-in are alice's, as on her desktop.
    giveTree(home());
    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    ASSERT_TRUE(spinUntil([&] { return storedText() == "the first words" && operationsLeft(); }, 60000));
    addFile(QStringLiteral("notes/plan.txt"), "the second, longer words", 1700000000);
    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    ASSERT_TRUE(spinUntil([&] { return storedText() == "the second, longer words" && operationsLeft(); }, 60000));
    // The first words are kept as a version; its number is in its name.
    QString version;
    for (QDirIterator it(storage() + QStringLiteral("/acc/versions"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString name = QFileInfo(it.next()).fileName(); name.startsWith(QLatin1String("plan.txt_TRVER")))
            version = name.mid(int(qstrlen("plan.txt_TRVER")));
    ASSERT_FALSE(version.isEmpty());
    const QString into = home() + QStringLiteral("/Versions");
    QDir().mkpath(into);
    giveTree(home());
    RemoteViewController *page = controller->remoteViewController();
    controller->tabViewController()->displayRestoreView();
    const QString asked = answerAlert("versionRestoredQuestion", false, [&] {
        sendClassic(QStringLiteral("VersionRestore"), QStringLiteral("Start"),
                    {{QStringLiteral("versionFilePath"), stored(file.mid(root.path().size())).mid((storage() + QStringLiteral("/acc/home")).size())},
                     {QStringLiteral("versionSelected"), version},
                     {QStringLiteral("restoreLocation"), into}});
        ASSERT_TRUE(spinUntil([&] { return handled.count(QStringLiteral("versionRestore")) >= 2; }, 60000)) << qPrintable(trace("InteractiveTrace.log").right(3000));
        // The offer is shown at the end without waiting; answered, it goes.
        spinUntil([&] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            return !panel || !panel->isVisible() || panel->objectName() != QLatin1String("versionRestoredQuestion");
        }, 10000);
    }, nullptr, QStringLiteral("version-restore-older-engine-ended"));
    EXPECT_EQ(handled.count(QStringLiteral("versionRestore")), 2) << "the start and the end, each once";
    EXPECT_EQ(asked, QStringLiteral("Restore operation has been completed successfully. Click the 'View' button to view the restored item(s)."));
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_EQ(readAll(into + QStringLiteral("/plan.txt")), QByteArray("the first words"));
    EXPECT_TRUE(spinUntil([&] { return operationsLeft(); }, 30000)) << "the daemon still lists the job";
    saveScreenshot(window(), QStringLiteral("version-restore-older-engine-page"));
}

// The session ends the application with SIGTERM: it quits through its
// event loop, and on the way out the daemon is told to stop the size
// passes it runs for this desktop user's pages.
TEST_F(AppShell, QuittingTellsTheDaemonToStopItsSizePasses)
{
    signIn();
    startDaemon();
    QProcess program;
    startProgramAsDesktopUser(program, QStringLiteral(KAVORA_APP_PROGRAM));
    const auto appTrace = [&] { return readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log")); };
    const bool linked = waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("AutoLogin Received User : acc Profile : alice"))
               && appTrace().contains("Socket connected with port");
    }, 30000);
    EXPECT_TRUE(linked) << appTrace().constData();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("StopSizeCalculationOfUIDisplay")));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("StopSizeCalculationOfUIDisplay")); }, 10000));
}

namespace {

// Answers the close question with the button given, once it shows; the
// question is saved as a screenshot first.
void answerCloseQuestion(QPushButton *(AlertPaneWindowController::*button)() const, QString *question)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, question] {
        AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
        if (!panel || !panel->isVisible() || panel->objectName() != QLatin1String("closeQuestion"))
            return;
        for (const QLabel *label : panel->findChildren<QLabel *>())
            *question += label->text();
        saveScreenshot(panel, QStringLiteral("quit-question-backup"));
        (panel->*button)()->click();
        poll->deleteLater();
    });
    poll->start(50);
}

} // namespace

// Closing the window while the user's own backup runs asks what to do with
// it: Cancel keeps the window and the backup; Yes closes the window and
// lets the backup go on; No stops the backup and closes.
TEST_F(AppShellSlowStorage, ClosingTheWindowAsksAboutTheRunningBackup)
{
    addFile(QStringLiteral("large.bin"), patterned(8 * kMegabyte));
    startAndSignIn();
    tabs()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return hasJobRecord() && !controller->currentProcess().isEmpty(); }, 60000));

    QString question;
    answerCloseQuestion(&AlertPaneWindowController::mOtherButton, &question);
    EXPECT_FALSE(window()->close());
    EXPECT_TRUE(question.contains(QLatin1String(
        "Backup operation is in progress. Would you like to close the application and continue the job in background?")))
        << qPrintable(question);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(hasJobRecord());

    const auto stops = [this] { return trace("InteractiveTrace.log").count(QLatin1String("Perform action: Stop for operation")); };
    const qsizetype stopsBefore = stops();
    answerCloseQuestion(&AlertPaneWindowController::mOkButton, &question);
    EXPECT_TRUE(window()->close());
    EXPECT_FALSE(window()->isVisible()) << "Yes closes the window";
    EXPECT_TRUE(hasJobRecord());
    window()->show();

    answerCloseQuestion(&AlertPaneWindowController::mCancelButton, &question);
    EXPECT_TRUE(window()->close());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(spinUntil([&] { return !hasJobRecord(); }, 30000)) << "No leaves the backup running";
    EXPECT_EQ(stops(), stopsBefore + 1) << "the stop came from No alone: Yes lets the backup go on";
}

namespace {

// An account of the stand-in service with one more switch set.
template <const char *Switch>
class AppShellAccountWith : public AppShell
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        AppShell::configureAccount(account);
        account.insert(QLatin1String(Switch), true);
    }
};

constexpr char kDedup[] = "dedup";

class AppShellDeduplicated : public AppShellAccountWith<kDedup>
{
};

} // namespace

// A deduplicated account signed in automatically announces itself twice,
// the second time ten seconds later; the daemon takes both.
TEST_F(AppShellDeduplicated, AnAutomaticSignInAnnouncesTheAccountASecondTimeTenSecondsLater)
{
    addFile(QStringLiteral("notes.txt"), "notes");
    signIn();
    makeAccountDeduplicating();
    makeThisComputerTheAccountsDevice();
    startDaemon();
    controller = std::make_unique<KVMainController>();
    controller->awakeFromNib();
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000));
    const auto announcements = [&] {
        return trace("DaemonTrace.log").count(QLatin1String("AutoLogin Received User : acc Profile : alice"));
    };
    ASSERT_TRUE(spinUntil([&] { return announcements() >= 1; }, 10000)) << "the automatic sign-in is announced";
    QElapsedTimer since;
    since.start();
    EXPECT_EQ(announcements(), 1);
    ASSERT_TRUE(spinUntil([&] { return announcements() >= 2; }, KVMainController::kSecondAutoLoginMs + 10000));
    EXPECT_GE(since.elapsed(), KVMainController::kSecondAutoLoginMs - 2000) << "the second is sent after its delay";
    EXPECT_EQ(announcements(), 2);
}

// Closing the window with a changed setting not yet saved offers to save
// it: No lets it go, and a later close with another change and Yes keeps
// that one in the account's settings.
TEST_F(AppShell, ClosingTheWindowOffersToSaveAChangedSetting)
{
    const QString file = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    const auto stored = [&] {
        return PropertyList::readFile(file).toMap().value(kAccount).toMap().value(QStringLiteral("SleepWakeupModeKey"));
    };
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "Yes" : "No");
        if (!save) {
            startAndSignIn();
        } else {
            controller = std::make_unique<KVMainController>();
            ASSERT_TRUE(signInThroughTheForm(*controller, accountPassword)) << qPrintable(form()->mErrorLabel->text());
            window()->resize(1000, 660);
            ASSERT_TRUE(showActive(window()));
        }
        KVTabViewController *pages = controller->tabViewController();
        pages->selectRow(int(pages->rowTitles().indexOf(QStringLiteral("Settings"))));
        SettingsViewController *settings = controller->settingsViewController();
        QCheckBox *wake = settings->generalView()->wakeupFromSleepCheckboxBtn;
        const bool before = wake->isChecked();
        wake->click();
        ASSERT_TRUE(settings->isDirtyWindow());
        bool asked = false;
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll, save] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            if (!panel || !panel->isVisible() || panel->objectName() != QLatin1String("saveChangesQuestion"))
                return;
            asked = true;
            saveScreenshot(panel, QStringLiteral("quit-question-unsaved"));
            (save ? panel->mOkButton() : panel->mCancelButton())->click();
            poll->deleteLater();
        });
        poll->start(50);
        EXPECT_TRUE(window()->close());
        EXPECT_TRUE(asked) << "Do you want to save the changes?";
        if (save)
            EXPECT_EQ(stored().toBool(), !before) << "Yes saved the change";
        else
            EXPECT_NE(stored(), QVariant(!before)) << "No saved nothing";
        controller.reset();
    }
}

namespace {

// Sign-outs the user did not ask for: the storage refuses a cancelled
// account, or the dashboard blocks the profile. Screenshots are named
// forced-signout-*.png.
class AppShellForcedSignOut : public AppShell
{
protected:
    // The storage tool refuses the account from its next run on; the
    // account service still signs it in.
    void cancelAccountOnTheStorage()
    {
        changeStandInAccounts([](QJsonObject &accounts) {
            QJsonObject account = accounts.value(kAccount).toObject();
            account.insert(QStringLiteral("status"), QStringLiteral("C"));
            accounts.insert(kAccount, account);
        });
    }

    QByteArray disconnectMarker() const
    {
        return readAll(home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/Disconnect.txt"));
    }

    // Signed out: the form, the pages disabled, the daemon told.
    void expectSignedOut()
    {
        EXPECT_TRUE(window()->isShowingLoginView());
        EXPECT_TRUE(controller->loginViewController()->isDisconnected());
        EXPECT_FALSE(controller->isLoginCompleted());
        EXPECT_FALSE(tabs()->mTableView->isEnabled());
        EXPECT_EQ(form()->mUsernameField->text(), kAccount);
        EXPECT_FALSE(form()->mUsernameField->isEnabled()) << "the same account signs in again";
        EXPECT_TRUE(form()->mDiffUserLoginButton->isVisible());
        EXPECT_TRUE(form()->mLoginButton->isEnabled());
        EXPECT_EQ(disconnectMarker(), "1");
    }
};

} // namespace

// The restore page's listing meets a cancelled account: the account is
// signed out, the daemon lets go of it, the form says why with the way to
// re-activate, and no copy of the password that was not to be remembered
// is left in the user's files.
TEST_F(AppShellForcedSignOut, ACancelledAccountIsSignedOutWithTheReason)
{
    signInRemembering(false);
    const QList<QByteArray> secrets = passwordForms();
    cancelAccountOnTheStorage();
    QString failure;
    QObject::connect(controller->loginViewController(), &LoginViewController::loginFailedWithText,
                     [&](const QString &text) { failure = text; });
    controller->tabViewController()->displayRestoreView();
    controller->remoteViewController()->restoreInitialise();
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }, 30000));

    EXPECT_EQ(failure, LoginViewController::kAccountCancelledText);
    expectSignedOut();
    EXPECT_TRUE(form()->mPasswordField->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), form()->mPasswordField);
    const QString shown = form()->mErrorLabel->text();
    EXPECT_TRUE(form()->mErrorLabel->isVisible());
    EXPECT_TRUE(shown.contains(QLatin1String("Reason: Account has been canceled."))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QLatin1String("reactivationRequest?user=acc"))) << qPrintable(shown);
    EXPECT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("Removing client socket for profile alice on logout")); }, 10000));
    EXPECT_EQ(secretsLeft(secrets), QStringList());
    saveScreenshot(window(), QStringLiteral("forced-signout-1-account-cancelled"));
}

// A block from the dashboard signs the account out at once, without the
// disconnect question, and leaves the remembered account in the form; a
// second report finds it signed out already. The daemon's half (the
// dashboard's block sent on to the profile's connections) is shown by the
// remote-management tests; here the report is handed to the controller as
// the daemon link hands it over.
TEST_F(AppShellForcedSignOut, ABlockFromTheDashboardSignsOutWithoutAQuestion)
{
    signInRemembering(true);
    const QVariantMap block = {{QStringLiteral("profile"), kProfile},
                               {QStringLiteral("ChannelType"), QStringLiteral("StartStop")},
                               {QStringLiteral("disable"), false},
                               {QStringLiteral("block"), true},
                               {QStringLiteral("loginStatus"), QStringLiteral("Logout")}};
    // Another kind of dashboard change leaves the account signed in.
    controller->didReceiveIPCMessage({QStringLiteral("RemoteManage"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("Scheduler")}}});
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller->isLoginCompleted());

    controller->didReceiveIPCMessage({QStringLiteral("RemoteManage"), block});
    ASSERT_TRUE(spinUntil([&] { return !controller->isLoginCompleted(); }, 10000));
    expectSignedOut();
    EXPECT_EQ(form()->mPasswordField->text(), accountPassword) << "remembered: Return signs in again";
    EXPECT_TRUE(form()->mRememberMeBtn->isChecked());
    EXPECT_EQ(AlertPaneWindowController::mostRecentPanel(), nullptr) << "nobody is asked";
    saveScreenshot(window(), QStringLiteral("forced-signout-2-blocked"));

    controller->didReceiveIPCMessage({QStringLiteral("RemoteManage"), block});
    QCoreApplication::processEvents();
    EXPECT_TRUE(window()->isShowingLoginView());
    form()->mLoginButton->click();
    EXPECT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000))
        << qPrintable(form()->mErrorLabel->text());
}

namespace {

// The account's sign-in names the stand-in dashboard and its WebSocket
// server, so that the daemon opens the profile's live channel when the
// application signs in.
class AppShellDashboardBlock : public AppShellForcedSignOut
{
protected:
    static inline const QString kMachineId = QStringLiteral("kavora-block-mid");

    void configureAccount(QJsonObject &account) override
    {
        AppShellForcedSignOut::configureAccount(account);
        account.insert(QStringLiteral("userDetails"), QJsonObject{{QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                                                                  {QStringLiteral("remote_manage_websock_server"), QStringLiteral("yes")}});
    }

    void SetUp() override
    {
        AppShellForcedSignOut::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        basePreferences.insert(DashboardControl(service.port(), service.caCertificate()).daemonSettings());
        writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
        leaveRemoteManagementHistory(kMachineId);
    }

    // The profile's computer as the dashboard's store has it.
    QJsonObject computer() const
    {
        const QJsonObject store = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
        return store.value(QStringLiteral("computers")).toObject().value(kAccount + kMachineId + kProfile).toObject();
    }

    QString archive() const { return root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")); }

    // A dashboard user blocks the profile: the order goes on its live channel.
    void blockOnTheDashboard()
    {
        const QString block = DashboardControl::frameText(
            {{QStringLiteral("channeltype"), QStringLiteral("startstop")}, {QStringLiteral("content"), QJsonObject{{QStringLiteral("blc"), 1}}}});
        ASSERT_EQ(DashboardControl(service.port(), service.caCertificate()).send(kAccount, kProfile, block), 1);
    }

};

} // namespace

// The whole road of a block, with nothing handed over by the test: a
// dashboard user blocks the profile on the stand-in dashboard, the daemon's
// live channel takes the order and forgets the remembered sign-in, and the
// signed-in application signs out without a question and says why. No file
// of the user's or of root's keeps the password, plain, scrambled or
// encoded; and the profile's schedule, due after the block, waits for the
// next sign-in instead of running.
TEST_F(AppShellDashboardBlock, ABlockOnTheDashboardEndsTheProfilesWorkAndLeavesNoPassword)
{
    ASSERT_NO_FATAL_FAILURE(signInRemembering(true));
    const QList<QByteArray> secrets = passwordForms();
    ASSERT_EQ(secrets.size(), 4) << "the sign-in keeps the encoded password for the daemon's runs";
    ASSERT_FALSE(secretsLeft(secrets).isEmpty()) << "signed in, the daemon's runs have the password";
    // The application runs inside this test, as root: its sign-in files go
    // to their desktop user, as the program running as her leaves them, and
    // the daemon, started again, opens the profile's live channel from them.
    giveTree(home());
    const QString ping = QStringLiteral("PingMessage Received Registering Client For User : acc Profile : alice");
    const qsizetype pings = trace("DaemonTrace.log").count(ping);
    stopDaemon();
    // Not a restart within minutes of the last start, which waits.
    leaveRemoteManagementHistory(kMachineId);
    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return controller->connected() && trace("DaemonTrace.log").count(ping) >= pings + 2; }, 30000))
        << "the application is linked to the new daemon";
    ASSERT_TRUE(spinUntil([&] { return computer().value(QStringLiteral("connected")).toBool(); }, 60000))
        << trace("RemoteTrace.log").toStdString();

    ASSERT_NO_FATAL_FAILURE(blockOnTheDashboard());
    ASSERT_TRUE(spinUntil([&] { return !controller->isLoginCompleted(); }, 30000)) << trace("RemoteTrace.log").toStdString();

    expectSignedOut();
    EXPECT_EQ(AlertPaneWindowController::mostRecentPanel(), nullptr) << "nobody is asked";
    EXPECT_TRUE(form()->mErrorLabel->isVisible());
    EXPECT_TRUE(form()->mErrorLabel->text().contains(QLatin1String("blocked from the web dashboard"))) << qPrintable(form()->mErrorLabel->text());
    EXPECT_TRUE(form()->mPasswordField->text().isEmpty()) << "the block forgets the remembered sign-in";
    EXPECT_FALSE(form()->mRememberMeBtn->isChecked());
    EXPECT_EQ(secretsLeft(secrets), QStringList());
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QLatin1String("StartStop channel. sending msg to client")));
    saveScreenshot(window(), QStringLiteral("forced-signout-3-blocked-on-the-dashboard"));

    // The daily schedule comes due: it waits, is moved on a day, and no
    // run of the account starts. (The sign-out's files go to their desktop
    // user first, as above.)
    giveTree(home());
    KavoraScheduleItem job;
    const QDateTime due = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 2);
    job.setFrequency(KavoraScheduleItem::kDaily);
    job.setScheduleTime(due);
    job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
    job.setKavoraUserName(kAccount);
    job.setProfileName(kProfile);
    ASSERT_TRUE(KavoraScheduleArchive::write(archive(), {job}));
    EXPECT_TRUE(spinUntil([&] {
        const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(archive()).value_or(QList<KavoraScheduleItem>());
        return !jobs.isEmpty() && jobs.first().scheduleTime() == due.addDays(1) && jobs.first().status() == KavoraScheduleItem::kWaiting;
    }, 30000)) << trace("ScheduleTrace.log").toStdString();
    EXPECT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QLatin1String("it is signed out on this computer")); }, 10000))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_FALSE(trace("ScheduleTrace.log").contains(QLatin1String("Starting Schedule operation")));
    EXPECT_FALSE(hasJobRecord()) << "the running-jobs file lists no work of the account";
}

// This computer taken over by another signs the account out: before the
// sign-out the application asks the daemon to close the profile's dashboard
// channels, and the daemon takes the profile's live channel down.
TEST_F(AppShellDashboardBlock, ThisComputerTakenOverHasTheDaemonCloseTheProfilesDashboardChannel)
{
    ASSERT_NO_FATAL_FAILURE(signInRemembering(true));
    // As in the block above: the daemon, started again, opens the profile's
    // live channel from the sign-in's files.
    giveTree(home());
    const QString ping = QStringLiteral("PingMessage Received Registering Client For User : acc Profile : alice");
    const qsizetype pings = trace("DaemonTrace.log").count(ping);
    stopDaemon();
    leaveRemoteManagementHistory(kMachineId);
    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return controller->connected() && trace("DaemonTrace.log").count(ping) >= pings + 2; }, 30000));
    ASSERT_TRUE(spinUntil([&] { return computer().value(QStringLiteral("connected")).toBool(); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    const QString closed = QStringLiteral("stopping and removing connected channel for User:acc in Profile:alice");
    ASSERT_FALSE(trace("RemoteTrace.log").contains(closed));

    controller->stopAllOpertaionOnMachineAdopt(
        QStringLiteral("You have been logged out as this computer has been replaced by another computer."));
    EXPECT_TRUE(spinUntil([&] { return trace("RemoteTrace.log").contains(closed); }, 20000)) << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(spinUntil([&] { return trace("RemoteTrace.log").contains(QLatin1String("Stop Connected Channels. \t\t\tUser: acc Profile: alice")); },
                          20000))
        << "the profile's hub kept running";
    EXPECT_TRUE(window()->isShowingLoginView());
    saveScreenshot(window(), QStringLiteral("forced-signout-4-computer-taken-over"));
}

namespace {

// The account's files are encrypted with a private key the user enters at
// sign-in.
class AppShellDashboardBlockWithKey : public AppShellDashboardBlock
{
protected:
    static inline const QString kKey = QStringLiteral("k3yk3y");

    void configureAccount(QJsonObject &account) override
    {
        AppShellDashboardBlock::configureAccount(account);
        account.insert(QStringLiteral("privateKey"), kKey);
    }

    // Signs in through the form with "Remember me" and the key.
    void signInRememberingWithKey()
    {
        signIn();
        startDaemon();
        controller = std::make_unique<KVMainController>();
        controller->awakeFromNib();
        form()->mUsernameField->setText(kAccount);
        form()->mPasswordField->setText(accountPassword);
        form()->mRememberMeBtn->setChecked(true);
        form()->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return form()->currentWidget() == form()->mNewEncryptionKeyView; }, 30000))
            << qPrintable(form()->mErrorLabel->text());
        form()->mPrivateKeyAcceptanceText->setText(kKey);
        form()->mEncryptionKeyContinueBtn->click();
        ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000))
            << qPrintable(form()->mErrorLabel->text());
    }

    // The key as the sign-in keeps it: typed, scrambled, and in the storage
    // tool's encoding, scrambled and plain.
    QList<QByteArray> keyForms() const
    {
        const QString encoded = PropertyList::readFile(loginDetails()).toMap().value(QStringLiteral("encpvtkey")).toString();
        QList<QByteArray> forms{kKey.toUtf8(), KVStringExtensions::encryptedString(kKey).toUtf8()};
        if (!encoded.isEmpty())
            forms << encoded.toUtf8() << KVStringExtensions::decryptedString(encoded).toUtf8();
        return forms;
    }

    QString loginDetails() const { return home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/LoginDetails.plist"); }
    QString lastSignIn() const { return home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"); }
    QString keyFile() const { return home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/EncKey"); }
};

} // namespace

// A block from the dashboard while the application is closed: the daemon
// itself signs the account out of the user's files. No form of the
// password or of the private key stays in her files or root's, the key's
// own file is gone, the sign-in files are still hers, and the next start of
// the application asks for the password instead of signing in.
TEST_F(AppShellDashboardBlockWithKey, ABlockWhileTheApplicationIsClosedLeavesNoPasswordOrKeyAndTheNextStartAsks)
{
    ASSERT_NO_FATAL_FAILURE(signInRememberingWithKey());
    const QList<QByteArray> secrets = passwordForms() + keyForms();
    ASSERT_EQ(secrets.size(), 8) << "the sign-in keeps the encoded password and key for the daemon's runs";
    ASSERT_TRUE(QFile::exists(keyFile()));
    ASSERT_EQ(PropertyList::readFile(lastSignIn()).toMap().value(QStringLiteral("RememberDetails")).toInt(), 1);
    // The application is closed; its files go to their desktop user, and
    // the daemon, started again, opens the profile's live channel from them.
    controller.reset();
    giveTree(home());
    stopDaemon();
    leaveRemoteManagementHistory(kMachineId);
    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return computer().value(QStringLiteral("connected")).toBool(); }, 60000))
        << trace("RemoteTrace.log").toStdString();

    ASSERT_NO_FATAL_FAILURE(blockOnTheDashboard());
    ASSERT_TRUE(spinUntil([&] {
        return trace("RemoteTrace.log").contains(QLatin1String("Sign-out of acc on profile alice: no password or private key is left"));
    }, 30000)) << trace("RemoteTrace.log").toStdString();

    EXPECT_EQ(secretsLeft(secrets), QStringList());
    EXPECT_FALSE(QFile::exists(keyFile()));
    const QVariantMap last = PropertyList::readFile(lastSignIn()).toMap();
    EXPECT_EQ(last.value(QStringLiteral("RememberDetails")).toInt(), 0);
    EXPECT_EQ(last.value(QStringLiteral("Username")).toString(), kAccount) << "the form offers the same account";
    for (const QString &file : {lastSignIn(), loginDetails()}) {
        const QFileInfo info(file);
        EXPECT_FALSE(info.isSymLink()) << qPrintable(file);
        EXPECT_EQ(info.ownerId(), 1000u) << qPrintable(file);
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions()) << qPrintable(file);
    }

    // The next start shows the sign-in with the account's name and no
    // password, and signs nobody in.
    controller = std::make_unique<KVMainController>();
    controller->awakeFromNib();
    window()->resize(1000, 660);
    ASSERT_TRUE(showActive(window()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(spinUntil([&] { return controller->isLoginCompleted(); }, 3000));
    EXPECT_TRUE(window()->isShowingLoginView());
    EXPECT_EQ(form()->mUsernameField->text(), kAccount);
    EXPECT_TRUE(form()->mPasswordField->text().isEmpty());
    EXPECT_FALSE(form()->mRememberMeBtn->isChecked());
    saveScreenshot(window(), QStringLiteral("forced-signout-4-blocked-while-closed"));
}

// Three accounts share one e-mail address: signing in with the address
// lists them, and the one picked signs in with the password typed. The
// list is gone once an account is signed in.
TEST_F(AppShell, OneOfThreeAccountsOfAnEmailAddressIsChosenFromTheList)
{
    const QString email = QStringLiteral("family@example.com");
    changeServiceAccounts([&](QJsonObject &accounts) {
        QJsonObject first = accounts.value(kAccount).toObject();
        first.insert(QStringLiteral("email"), email);
        for (const auto &[name, password] : {std::pair{"acc-home", "home-pw"}, std::pair{"acc-work", "work-pw"}}) {
            QJsonObject other = first;
            other.insert(QStringLiteral("password"), QLatin1String(password));
            other.insert(QStringLiteral("encodedPassword"), QStringLiteral("encoded-") + QLatin1String(password));
            accounts.insert(QLatin1String(name), other);
        }
        accounts.insert(kAccount, first);
    });
    if (HasFatalFailure())
        return;
    signIn();
    // Nobody has signed in with the application yet.
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"));
    startDaemon();
    controller = std::make_unique<KVMainController>();
    controller->awakeFromNib();
    window()->resize(1000, 660);
    ASSERT_TRUE(showActive(window()));
    auto *list = form()->findChild<QComboBox *>(QStringLiteral("mEmailListBox"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isHidden());

    form()->mUsernameField->setText(email);
    form()->mPasswordField->setText(QStringLiteral("work-pw"));
    form()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return controller->loginViewController()->isDropDownShown(); }, 30000))
        << qPrintable(form()->mErrorLabel->text());
    QStringList listed;
    for (int row = 0; row < list->count(); ++row)
        listed << list->itemText(row);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{kAccount, QStringLiteral("acc-home"), QStringLiteral("acc-work")}));
    EXPECT_FALSE(list->isHidden());
    EXPECT_EQ(form()->mUsernameField->text(), email);
    EXPECT_TRUE(form()->mUsernameField->isReadOnly());
    EXPECT_TRUE(form()->mErrorLabel->text().contains(QLatin1String("There are multiple accounts associated with this email address.")));
    EXPECT_TRUE(form()->mLoginButton->isEnabled());
    EXPECT_FALSE(controller->isLoginCompleted());
    saveScreenshot(window(), QStringLiteral("account-chooser-1-list"));

    // Sign in takes the chosen account, not the address; a wrong choice is
    // refused and the list stays for another.
    list->setCurrentIndex(list->findText(QStringLiteral("acc-home")));
    QString failure;
    QObject::connect(controller->loginViewController(), &LoginViewController::loginFailedWithText,
                     [&](const QString &text) { failure = text; });
    form()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }, 30000));
    EXPECT_FALSE(controller->isLoginCompleted());
    EXPECT_FALSE(list->isHidden());
    emit list->activated(list->findText(QStringLiteral("acc-work")));
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000))
        << qPrintable(form()->mErrorLabel->text());
    EXPECT_EQ(tabs()->mAccountLabel->text(), QStringLiteral("acc-work"));
    EXPECT_TRUE(list->isHidden());
    EXPECT_FALSE(form()->mUsernameField->isReadOnly());
    saveScreenshot(window(), QStringLiteral("account-chooser-2-signed-in"));
}

namespace {

// The two roads that finish in the browser, against the service stand-in's
// identity provider, with a browser stand-in that loads each page the
// application opens. Screenshots are named sso-*.png and social-*.png.
class AppShellBrowserSignIn : public AppShell
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        AppShell::configureAccount(account);
        account.insert(QStringLiteral("sso"), true);
        account.insert(QStringLiteral("social"), true);
        account.insert(QStringLiteral("signedRequest"), QStringLiteral("e2e-social-identity"));
    }

    // A computer on which nobody has signed in yet.
    void startFresh()
    {
        signIn();
        QFile::remove(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"));
        startDaemon();
        controller = std::make_unique<KVMainController>();
        controller->awakeFromNib();
        controller->loginViewController()->browserSignIn()->setPollInterval(100);
        window()->resize(1000, 660);
        ASSERT_TRUE(showActive(window()));
        browser = std::make_unique<BrowserStandIn>(service.caCertificate());
    }

    bool signedIn() const { return controller->isLoginCompleted() && controller->connected(); }

    QVariantMap lastLogin() const
    {
        return PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")).toMap();
    }

    // What the application asked of the service on the road, and opened.
    void expectNoSecretInAddresses() const
    {
        for (const QUrl &page : browser->opened) {
            EXPECT_EQ(page.host(), QStringLiteral("127.0.0.1"));
            EXPECT_FALSE(page.toString().contains(accountPassword));
        }
        EXPECT_FALSE(serviceLog().contains(accountPassword.toUtf8()));
    }

    QByteArray serviceLog() const
    {
        QByteArray all;
        for (const QJsonObject &request : service.requests())
            all += QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
        return all;
    }

    void TearDown() override
    {
        browser.reset();
        AppShell::TearDown();
    }

    std::unique_ptr<BrowserStandIn> browser;
};

} // namespace

// Single sign-on: the name goes to the service, which names the identity
// provider's page; once the browser has been there the account signs in,
// and the next start knows it came this way. A name the service has no
// single sign-on for is refused on the form with the service's reason.
TEST_F(AppShellBrowserSignIn, SingleSignOnSignsInOnceTheBrowserIsDone)
{
    startFresh();
    LoginView *login = form();
    login->ssoLoginBtn->click();
    ASSERT_EQ(login->currentWidget(), login->mNewSSOLoginView);

    QString failure;
    QObject::connect(controller->loginViewController(), &LoginViewController::loginFailedWithText,
                     [&](const QString &text) { failure = text; });
    login->ssoLogin->click();
    EXPECT_TRUE(login->ssoErrorLabel->isVisible());
    EXPECT_TRUE(login->ssoErrorLabel->text().contains(QLatin1String("Enter your Kavora username/email address.")));
    login->ssoUserNameTextField->setText(QStringLiteral("nobody"));
    login->ssoLogin->click();
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }, 30000));
    EXPECT_EQ(failure, QStringLiteral("Unable to connect to server. Reason: SSO is not enabled for this account"));
    EXPECT_TRUE(login->ssoErrorLabel->text().contains(QLatin1String("SSO is not enabled for this account")));
    EXPECT_TRUE(browser->opened.isEmpty());
    EXPECT_TRUE(login->ssoLogin->isEnabled());
    saveScreenshot(window(), QStringLiteral("sso-1-refused"));

    login->ssoUserNameTextField->setText(QStringLiteral("  ") + kAccount);
    login->ssoLogin->click();
    EXPECT_FALSE(login->ssoLogin->isEnabled()) << "one attempt at a time";
    EXPECT_TRUE(login->ssoLoginAnimation->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !browser->opened.isEmpty(); }, 30000));
    saveScreenshot(window(), QStringLiteral("sso-2-waiting-for-the-browser"));
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(login->ssoErrorLabel->text());
    EXPECT_EQ(browser->opened.size(), 1);
    EXPECT_EQ(browser->pagesLoaded, 1);
    EXPECT_EQ(tabs()->mAccountLabel->text(), kAccount);
    EXPECT_EQ(lastLogin().value(QStringLiteral("LoginTypeSSO")).toInt(), 1);
    EXPECT_FALSE(lastLogin().value(QStringLiteral("LoginTypeGoogle")).toBool());
    expectNoSecretInAddresses();
}

// The social sign-in that comes back to this computer: the social page
// sends the browser back to the application's loopback address with the
// state the application made, and the account the service knows that
// social sign-in by signs in; the loopback address is closed after it.
TEST_F(AppShellBrowserSignIn, TheSocialAccountButtonSignsInTheAccountTheReturnNames)
{
    startFresh();
    LoginView *login = form();
    login->socialSignInButton->click();
    EXPECT_FALSE(login->mLoginButton->isEnabled());
    EXPECT_FALSE(login->googleSignInButton->isEnabled()) << "one browser road at a time";
    ASSERT_TRUE(spinUntil([&] { return !browser->opened.isEmpty(); }, 30000));
    saveScreenshot(window(), QStringLiteral("social-return-1-waiting-for-the-browser"));
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(login->mErrorLabel->text());
    EXPECT_EQ(tabs()->mAccountLabel->text(), kAccount);
    ASSERT_EQ(browser->opened.size(), 1);
    EXPECT_EQ(browser->opened.first().path(), QStringLiteral("/facebook/dialog"));
    ASSERT_EQ(browser->redirected.size(), 1);
    EXPECT_EQ(browser->redirected.first().host(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(controller->loginViewController()->socialSignIn()->redirect()->isListening());
    const QList<QJsonObject> logins = service.requestsTo(QStringLiteral("/facebook/login"));
    ASSERT_EQ(logins.size(), 1);
    // The address the browser keeps holds a one-time code, not the identity.
    const QString code = QUrlQuery(browser->redirected.first()).queryItemValue(QStringLiteral("signed_request"), QUrl::FullyDecoded);
    EXPECT_FALSE(browser->redirected.first().toString().contains(QLatin1String("e2e-social-identity")));
    EXPECT_EQ(logins.first().value(QStringLiteral("form")).toObject(), (QJsonObject{{"signed_request", code}}));
    EXPECT_TRUE(login->mPasswordField->text().isEmpty());
    EXPECT_TRUE(lastLogin().value(QStringLiteral("LoginTypeGoogle")).toBool());
    for (const QUrl &page : browser->redirected)
        EXPECT_FALSE(page.toString().contains(accountPassword));
    expectNoSecretInAddresses();
}

// A social sign-in the service links to no account signs nothing in: the
// form says so and how to link it, and is ready again.
class AppShellUnlinkedSocialSignIn : public AppShellBrowserSignIn
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        AppShellBrowserSignIn::configureAccount(account);
        account.remove(QStringLiteral("signedRequest"));
    }
};

TEST_F(AppShellUnlinkedSocialSignIn, ASocialSignInOfNoAccountSaysHowToLinkIt)
{
    startFresh();
    LoginView *login = form();
    QString failure;
    QObject::connect(controller->loginViewController(), &LoginViewController::loginFailedWithText,
                     [&](const QString &text) { failure = text; });
    login->socialSignInButton->click();
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }, 30000));
    EXPECT_TRUE(login->mErrorLabel->text().contains(QLatin1String("link your social account on the Account tab of Settings")))
        << qPrintable(login->mErrorLabel->text());
    EXPECT_TRUE(login->socialSignInButton->isEnabled());
    EXPECT_TRUE(login->mUsernameField->isEnabled());
    EXPECT_FALSE(signedIn());
    EXPECT_FALSE(controller->loginViewController()->socialSignIn()->redirect()->isListening());
    saveScreenshot(window(), QStringLiteral("social-return-2-no-linked-account"));
}

// The social sign-in: the service names a page for this computer, the
// browser signs in there, and the account it names signs in; the password
// handed over does not stay in the form, and the service's token is
// dropped once used.
TEST_F(AppShellBrowserSignIn, TheSocialSignInSignsInTheAccountTheBrowserChose)
{
    startFresh();
    LoginView *login = form();
    login->googleSignInButton->click();
    EXPECT_FALSE(login->mUsernameField->isEnabled());
    EXPECT_FALSE(login->mLoginButton->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !browser->opened.isEmpty(); }, 30000));
    saveScreenshot(window(), QStringLiteral("social-1-waiting-for-the-browser"));
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(login->mErrorLabel->text());
    EXPECT_EQ(tabs()->mAccountLabel->text(), kAccount);
    EXPECT_TRUE(login->mPasswordField->text().isEmpty());
    EXPECT_TRUE(lastLogin().value(QStringLiteral("LoginTypeGoogle")).toBool());
    EXPECT_EQ(lastLogin().value(QStringLiteral("LoginTypeSSO")).toInt(), 0);
    expectNoSecretInAddresses();
    EXPECT_TRUE(spinUntil([&] { return serviceLog().contains("\"delete\":\"YES\""); }, 10000))
        << "the token is dropped on the service";
    saveScreenshot(window(), QStringLiteral("social-2-signed-in"));
}

namespace {

// Unticks the listed file of that name, presses Delete in the list window
// and waits for the run's end: whether it succeeded, or nothing when it
// did not end.
std::optional<bool> deleteAllListedBut(ArchiveCleanupWindowController *cleanup, const QString &keptName)
{
    auto *list = cleanup->listWindow()->findChild<QListWidget *>(QStringLiteral("otlSyncListforDelete"));
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text().endsWith(keptName))
            list->item(row)->setCheckState(Qt::Unchecked);
    std::optional<bool> outcome;
    QMetaObject::Connection ending = QObject::connect(cleanup, &ArchiveCleanupWindowController::cleanupEnded,
                                                      [&](bool success) { outcome = success; });
    cleanup->listWindow()->findChild<QPushButton *>(QStringLiteral("archiveCleanupDeleteButton"))->click();
    spinUntil([&] { return outcome.has_value(); }, 60000);
    QObject::disconnect(ending);
    return outcome;
}

// The archive cleanup's session log of the home, when there is exactly one.
QByteArray onlyCleanupSession(const QString &home)
{
    const QDir sessions(home + QStringLiteral("/.local/state/kavora/logs/Sessions/Archive Cleanup"));
    const QStringList logs = sessions.entryList(QDir::Files);
    return logs.size() == 1 ? readAll(sessions.filePath(logs.first())) : QByteArray();
}

} // namespace

namespace {

// The account holds a backed-up folder of which files were since removed
// from the computer. Screenshots are named archive-cleanup-*.png.
class AppShellArchiveCleanup : public AppShell
{
protected:
    void SetUp() override
    {
        AppShell::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char *name : {"kept.txt", "gone-one.txt", "gone-two.txt"})
            addFile(QLatin1String(name), QByteArray("content of ") + name);
        startAndSignIn();
        if (HasFatalFailure())
            return;
        page()->view()->startBackupImmdtly->click();
        ASSERT_TRUE(spinUntil([&] {
            return !storedCopy(QStringLiteral("kept.txt")).isEmpty() && !storedCopy(QStringLiteral("gone-two.txt")).isEmpty()
                   && !hasJobRecord() && !page()->mBackupRunning();
        }, 120000));
        ASSERT_TRUE(QFile::remove(data() + QStringLiteral("/gone-one.txt")));
        ASSERT_TRUE(QFile::remove(data() + QStringLiteral("/gone-two.txt")));
        controller->tabViewController()->displayBackupView();
    }

    BackupViewController *page() const { return controller->backupViewController(); }
    ArchiveCleanupWindowController *cleanup() const { return controller->archiveCleanupController(); }

    // Cleanup Now from the options window; true once the list shows.
    bool listAfterCleanupNow(int percentage = 100)
    {
        page()->view()->archiveCleanupButton->click();
        if (!cleanup()->optionsWindow()->isVisible())
            return false;
        cleanup()->optionsWindow()->findChild<QSpinBox *>(QStringLiteral("selectiveArchiveCleanupTextField"))->setValue(percentage);
        int shown = 0;
        QMetaObject::Connection counting = QObject::connect(cleanup(), &ArchiveCleanupWindowController::listShown, [&] { ++shown; });
        cleanup()->optionsWindow()->findChild<QPushButton *>(QStringLiteral("mCleanupNowButton"))->click();
        const bool listed = spinUntil([&] { return shown > 0 || alertText().contains(QLatin1String("Total files")); }, 60000);
        QObject::disconnect(counting);
        return listed && shown > 0;
    }

    QListWidget *list() const { return cleanup()->listWindow()->findChild<QListWidget *>(QStringLiteral("otlSyncListforDelete")); }

    QStringList listed() const
    {
        QStringList names;
        for (int row = 0; row < list()->count(); ++row)
            names << QFileInfo(list()->item(row)->text()).fileName();
        names.sort();
        return names;
    }

    static QString alertText()
    {
        AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
        QString text;
        if (panel && panel->isVisible())
            for (const QLabel *label : panel->findChildren<QLabel *>())
                text += label->text();
        return text;
    }

    QVariantMap storedSettings() const
    {
        return PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap().value(kAccount).toMap();
    }
};

} // namespace

// The options window keeps the periodic settings; Cleanup Now lists the two
// files removed from the computer, and Delete takes the ticked one from the
// account and keeps the unticked one there, which alone is listed by the
// next cleanup.
TEST_F(AppShellArchiveCleanup, TheTickedRemovedFilesLeaveTheAccountAndTheRestStay)
{
    page()->view()->archiveCleanupButton->click();
    QDialog *options = cleanup()->optionsWindow();
    ASSERT_TRUE(options->isVisible());
    options->findChild<QCheckBox *>(QStringLiteral("automaticSyncButtonForVIZ"))->setChecked(true);
    options->findChild<QSpinBox *>(QStringLiteral("numberOfDayStepper"))->setValue(7);
    EXPECT_TRUE(options->findChild<QSpinBox *>(QStringLiteral("percentageOfFilesStepper"))->isEnabled());
    EXPECT_EQ(storedSettings().value(QStringLiteral("AutomaticSync")).toBool(), true);
    EXPECT_EQ(storedSettings().value(QStringLiteral("mNumberOfDays")).toInt(), 7);
    EXPECT_EQ(storedSettings().value(QStringLiteral("mPercentageOfFiles")).toInt(), ArchiveCleanupWindowController::kDefaultPercentage);
    saveScreenshot(options, QStringLiteral("archive-cleanup-1-options"));
    options->reject();

    ASSERT_TRUE(listAfterCleanupNow()) << qPrintable(alertText());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("gone-one.txt"), QStringLiteral("gone-two.txt")}));
    EXPECT_FALSE(cleanup()->optionsWindow()->isVisible());
    saveScreenshot(cleanup()->listWindow(), QStringLiteral("archive-cleanup-2-list"));
    EXPECT_TRUE(options->findChild<QCheckBox *>(QStringLiteral("automaticSyncButtonForVIZ"))->isChecked()) << "loaded again as saved";
    EXPECT_EQ(options->findChild<QSpinBox *>(QStringLiteral("numberOfDayStepper"))->value(), 7);

    const std::optional<bool> succeeded = deleteAllListedBut(cleanup(), QStringLiteral("gone-two.txt"));
    ASSERT_TRUE(succeeded.has_value());
    EXPECT_TRUE(*succeeded) << qPrintable(alertText());
    // Deleted items wait in the account's trash, as the restore page's do.
    const QString trashed = storedCopy(QStringLiteral("gone-one.txt"));
    EXPECT_TRUE(trashed.startsWith(storage() + QStringLiteral("/acc/trash/")) && trashed.endsWith(data() + QStringLiteral("/gone-one.txt")))
        << qPrintable(trashed);
    EXPECT_FALSE(storedCopy(QStringLiteral("gone-two.txt")).contains(QLatin1String("/trash/"))) << "unticked: kept";
    EXPECT_FALSE(storedCopy(QStringLiteral("kept.txt")).contains(QLatin1String("/trash/")));
    EXPECT_FALSE(cleanup()->listWindow()->isVisible());
    EXPECT_FALSE(cleanup()->isArchiveCleanupRunning());
    const QByteArray session = onlyCleanupSession(home());
    EXPECT_TRUE(session.contains("Deleted successfully")) << session.constData();
    EXPECT_TRUE(session.contains("gone-one.txt"));
    EXPECT_TRUE(session.contains("Failed deleting file: ") == false) << "an unticked file is not a failure";

    // The daemon's cleanup table forgot the deleted file: the next list
    // holds only the kept one.
    ASSERT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").size() > 0 && !QFile::exists(home() + QStringLiteral("/.local/share/kavora/acc/ArchiveCleanupDeletedFileList.txt")); }, 20000));
    ASSERT_TRUE(listAfterCleanupNow()) << qPrintable(alertText());
    EXPECT_EQ(listed(), QStringList{QStringLiteral("gone-two.txt")});
    saveScreenshot(cleanup()->listWindow(), QStringLiteral("archive-cleanup-3-next-list"));
    cleanup()->listWindow()->reject();
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/acc/CleanupList.txt"))) << "a closed list is gone";
}

// The list window's deletion is the application's own: the window's close
// and the sign-out give it up as they give up the pages' deletions. Its
// tool ends, nothing more leaves the account, no alert follows, and its
// session log says it was given up.
TEST_F(AppShellArchiveCleanup, TheListWindowsDeletionEndsAtCloseAndAtSignOut)
{
    // The stand-in holds each deletion's tool before its first item.
    injectFaults(R"([{"op": "delete", "hold": true, "times": 2}])");
    const auto heldTool = [&] { return readAll(storage() + QStringLiteral("/.standin-state/held")).toLongLong(); };
    // The close is the quit: no turn of the loop follows it, so the end
    // must have come, and its log been written, by the time it returns.
    const struct
    {
        const char *name;
        std::function<void()> leave;
        bool endedByTheReturn;
    } ways[] = {
        {"window-close", [&] { EXPECT_TRUE(controller->mainWindow()->close()) << "no job of the daemon's: nothing is asked"; }, true},
        {"sign-out",
         [&] {
             answerAlert("AlertPanel", true, [&] { controller->loginViewController()->DisconnectAccount(true); });
             EXPECT_FALSE(controller->isLoginCompleted());
         },
         false},
    };
    const QDir sessions(home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Archive Cleanup"));
    const auto newestSession = [&] {
        const QStringList newestFirst = sessions.entryList(QDir::Files, QDir::Time);
        return newestFirst.isEmpty() ? QByteArray() : readAll(sessions.filePath(newestFirst.first()));
    };
    qint64 previousTool = 0;
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(listAfterCleanupNow()) << qPrintable(alertText());
        auto *list = cleanup()->listWindow()->findChild<QListWidget *>(QStringLiteral("otlSyncListforDelete"));
        std::optional<bool> outcome;
        QMetaObject::Connection ending = QObject::connect(cleanup(), &ArchiveCleanupWindowController::cleanupEnded,
                                                          [&](bool success) { outcome = success; });
        ASSERT_GT(list->count(), 0);
        cleanup()->listWindow()->findChild<QPushButton *>(QStringLiteral("archiveCleanupDeleteButton"))->click();
        ASSERT_TRUE(spinUntil([&] { return heldTool() > 0 && heldTool() != previousTool; }, 30000)) << "the deletion was not held";
        const qint64 tool = previousTool = heldTool();
        ASSERT_TRUE(cleanup()->isDeletionRunning());
        way.leave();
        if (way.endedByTheReturn) {
            EXPECT_TRUE(outcome.has_value()) << "the close returned before the deletion's end";
            EXPECT_TRUE(newestSession().contains("Delete operation failed with error: ")) << newestSession().constData();
        }
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, 30000)) << "the deletion went on";
        QObject::disconnect(ending);
        EXPECT_TRUE(spinUntil([&] { return ::kill(pid_t(tool), 0) != 0; }, 30000)) << "its tool went on";
        EXPECT_FALSE(cleanup()->isDeletionRunning());
        EXPECT_EQ(outcome, std::optional<bool>(false));
        EXPECT_TRUE(alertText().isEmpty()) << qPrintable(alertText());
        EXPECT_FALSE(storedCopy(QStringLiteral("gone-one.txt")).contains(QLatin1String("/trash/"))) << "held before its first item";
        const QByteArray session = newestSession();
        EXPECT_TRUE(session.contains("Delete operation failed with error: ")) << session.constData();
        EXPECT_FALSE(session.contains("Deleted successfully"));
    }
}

// A given-up deletion whose end does not come within the close's bound:
// its session log is ended at once, as cut off, and the end that comes
// after writes nothing more there.
TEST_F(AppShellArchiveCleanup, AGivenUpDeletionNotEndedAtTheClosesBoundHasItsSessionLogEndedAtOnce)
{
    injectFaults(R"([{"op": "delete", "hold": true, "times": 1}])");
    const auto heldTool = [&] { return readAll(storage() + QStringLiteral("/.standin-state/held")).toLongLong(); };
    ASSERT_TRUE(listAfterCleanupNow()) << qPrintable(alertText());
    cleanup()->listWindow()->findChild<QPushButton *>(QStringLiteral("archiveCleanupDeleteButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return heldTool() > 0; }, 30000)) << "the deletion was not held";
    const QDir sessions(home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Archive Cleanup"));
    const auto newestSession = [&] {
        const QStringList newestFirst = sessions.entryList(QDir::Files, QDir::Time);
        return newestFirst.isEmpty() ? QString() : QString::fromUtf8(readAll(sessions.filePath(newestFirst.first())));
    };
    cleanup()->stopDeletion();
    EXPECT_FALSE(controller->pageJobs()->waitForArchiveCleanupEnd(0)) << "the tool's end cannot have come without a turn of the loop";
    const QString cutOff = newestSession();
    EXPECT_TRUE(cutOff.contains(QLatin1String("Delete operation failed with error: The deletion was stopped at close before it had ended.")))
        << qPrintable(cutOff);
    EXPECT_EQ(cutOff.count(QLatin1String("End Time: ")), 1);
    EXPECT_TRUE(QString::fromUtf8(readAll(home() + QStringLiteral("/.local/state/kavora/logs/AppInterfaceTrace.log")))
                    .contains(QLatin1String("its session log is ended now")));

    EXPECT_TRUE(spinUntil([&] { return !cleanup()->isDeletionRunning(); }, 30000)) << "the deletion went on";
    EXPECT_EQ(newestSession(), cutOff) << "the late end wrote into the log already ended";
    EXPECT_TRUE(alertText().isEmpty()) << qPrintable(alertText());
    EXPECT_TRUE(controller->pageJobs()->waitForArchiveCleanupEnd(0)) << "nothing runs";
}

// A list that is a larger share of the backup set than the Cleanup Now
// limit is refused with both counts, and nothing leaves the account; the
// limit holds for that cleanup only.
TEST_F(AppShellArchiveCleanup, AListAboveTheChosenShareIsRefused)
{
    EXPECT_FALSE(listAfterCleanupNow(10));
    const QString refusal = alertText();
    EXPECT_TRUE(refusal.contains(QLatin1String("operation has been aborted"))) << qPrintable(refusal);
    EXPECT_TRUE(refusal.contains(QLatin1String("Total files in your backup set: 3"))) << qPrintable(refusal);
    EXPECT_TRUE(refusal.contains(QLatin1String("Total files listed for deletion: 2"))) << qPrintable(refusal);
    saveScreenshot(AlertPaneWindowController::mostRecentPanel(), QStringLiteral("archive-cleanup-4-refused"));
    AlertPaneWindowController::mostRecentPanel()->mOkButton()->click();
    EXPECT_FALSE(storedCopy(QStringLiteral("gone-one.txt")).isEmpty());
    EXPECT_FALSE(cleanup()->isArchiveCleanupRunning());
    EXPECT_EQ(storedSettings().value(QStringLiteral("mTotalPercentageOfFiles")).toInt(), 100);
}

// An account that still keeps its old listing has the files listed there
// judged too: one gone from the computer joins the list beside the file
// database's, one still here does not, nor one of a sibling folder outside
// the set; the computer's folder in front of the listed paths is taken off.
TEST_F(AppShellArchiveCleanup, AFileOfTheOldListingGoneFromTheComputerIsListedToo)
{
    ASSERT_TRUE(TRUtility::mpcName().size() > 1);
    ASSERT_TRUE(QDir().mkpath(data() + QStringLiteral(" Old")));
    ASSERT_TRUE(OlderAccountListing::writeListing(root.filePath(QStringLiteral("var/lib/kavora/LDB/acc/acc.tr")), TRUtility::mpcName().mid(1),
                                                  {data() + QStringLiteral("/old-gone.jpg"), data() + QStringLiteral("/kept.txt"),
                                                   data() + QStringLiteral(" Old/sibling-gone.txt")}));

    ASSERT_TRUE(listAfterCleanupNow()) << qPrintable(alertText());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("gone-one.txt"), QStringLiteral("gone-two.txt"), QStringLiteral("old-gone.jpg")}));
    bool localPath = false;
    for (int row = 0; row < list()->count(); ++row)
        localPath = localPath || list()->item(row)->text() == data() + QStringLiteral("/old-gone.jpg");
    EXPECT_TRUE(localPath) << "listed by its local path, the computer's folder taken off";
    saveScreenshot(cleanup()->listWindow(), QStringLiteral("archive-cleanup-6-old-listing"));
    cleanup()->listWindow()->reject();

    // A file both databases know counts once in the set's share.
    EXPECT_FALSE(listAfterCleanupNow(10));
    EXPECT_TRUE(alertText().contains(QLatin1String("Total files in your backup set: 4"))) << qPrintable(alertText());
    EXPECT_TRUE(alertText().contains(QLatin1String("Total files listed for deletion: 3"))) << qPrintable(alertText());
    AlertPaneWindowController::mostRecentPanel()->mOkButton()->click();
}

// While another connection of the profile has a cleanup going over a large
// old listing, Cleanup Now is refused by the daemon, and the window says
// why instead of waiting for lists another run is writing.
TEST_F(AppShellArchiveCleanup, CleanupNowWhileAnotherRunOfTheProfileListsSaysWhy)
{
    QStringList old;
    for (int i = 0; i < 200000; ++i)
        old.append(data() + QStringLiteral("/old/%1/file-%2.txt").arg(i % 100).arg(i));
    ASSERT_TRUE(OlderAccountListing::writeListing(root.filePath(QStringLiteral("var/lib/kavora/LDB/acc/acc.tr")), TRUtility::mpcName().mid(1),
                                                  old));
    client.send(QStringLiteral("ArchiveCleanup"), {{QStringLiteral("Profile"), kProfile},
                                                   {QStringLiteral("UserName"), kAccount},
                                                   {QStringLiteral("state"), QStringLiteral("start")}});
    const auto stateOf = [](const QVariantMap &data) { return data.value(QStringLiteral("state")).toString(); };
    ASSERT_EQ(stateOf(nextMessage(client, QStringLiteral("archiveCleanup"))), QStringLiteral("FetchStart"));

    page()->view()->archiveCleanupButton->click();
    ASSERT_TRUE(cleanup()->optionsWindow()->isVisible());
    cleanup()->optionsWindow()->findChild<QPushButton *>(QStringLiteral("mCleanupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return alertText().contains(QLatin1String("already running")); }, 60000)) << qPrintable(alertText());
    EXPECT_TRUE(alertText().contains(QLatin1String("could not be listed"))) << qPrintable(alertText());
    saveScreenshot(AlertPaneWindowController::mostRecentPanel(), QStringLiteral("archive-cleanup-7-another-run"));
    AlertPaneWindowController::mostRecentPanel()->mOkButton()->click();
    EXPECT_FALSE(cleanup()->listWindow()->isVisible());

    // The other run goes on to its end.
    QString state;
    for (QVariantMap data = nextMessage(client, QStringLiteral("archiveCleanup"), 120000); !data.isEmpty();
         data = nextMessage(client, QStringLiteral("archiveCleanup"), 120000))
        if ((state = stateOf(data)) != QLatin1String("FetchStart"))
            break;
    EXPECT_EQ(state, QStringLiteral("FetchComplete"));
}

// The set list's own menu cleans up the chosen entry only: the options
// window names it, the daemon lists the files gone below it, and a later
// Cleanup Now from the page's button is a whole-set one again.
TEST_F(AppShellArchiveCleanup, TheChosenSetEntryIsCleanedUpFromTheSetList)
{
    QTableWidget *set = page()->backupsetViewController()->mBackupsetTableView();
    auto *selective = set->findChild<QAction *>(QStringLiteral("selectiveArchiveCleanupAction"));
    ASSERT_NE(selective, nullptr);
    ASSERT_TRUE(set->actions().contains(selective)) << "offered in the list's menu";
    selective->trigger();
    EXPECT_FALSE(cleanup()->optionsWindow()->isVisible()) << "nothing chosen, nothing opens";

    set->selectRow(0);
    selective->trigger();
    ASSERT_TRUE(cleanup()->optionsWindow()->isVisible());
    EXPECT_EQ(cleanup()->selectedEntries(), QStringList{data()});
    auto *chosen = cleanup()->optionsWindow()->findChild<QLabel *>(QStringLiteral("otlPrepareSelSyncList"));
    EXPECT_TRUE(chosen->isVisible());
    EXPECT_TRUE(chosen->text().contains(data())) << qPrintable(chosen->text());
    saveScreenshot(cleanup()->optionsWindow(), QStringLiteral("archive-cleanup-5-selective"));

    int shown = 0;
    QObject::connect(cleanup(), &ArchiveCleanupWindowController::listShown, [&] { ++shown; });
    cleanup()->optionsWindow()->findChild<QPushButton *>(QStringLiteral("mCleanupNowButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return shown > 0 || !alertText().isEmpty(); }, 60000));
    ASSERT_EQ(shown, 1) << qPrintable(alertText());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("gone-one.txt"), QStringLiteral("gone-two.txt")}));
    cleanup()->listWindow()->reject();

    page()->view()->archiveCleanupButton->click();
    ASSERT_TRUE(cleanup()->optionsWindow()->isVisible());
    EXPECT_TRUE(cleanup()->selectedEntries().isEmpty()) << "the page's button cleans up the whole set";
    EXPECT_FALSE(cleanup()->optionsWindow()->findChild<QLabel *>(QStringLiteral("otlPrepareSelSyncList"))->isVisible());
    cleanup()->optionsWindow()->reject();
}

namespace {

// The settings tab's archive-cleanup section on the same account.
// Screenshots are named settings-archive-cleanup-*.png.
class SettingsPageArchiveCleanup : public AppShellArchiveCleanup
{
protected:
    SettingsViewController *openArchiveCleanupSection()
    {
        const int row = int(controller->tabViewController()->rowTitles().indexOf(QStringLiteral("Settings")));
        controller->tabViewController()->selectRow(row);
        SettingsViewController *settings = controller->settingsViewController();
        settings->view()->findChild<QPushButton *>(QStringLiteral("archiveTabButton"))->click();
        return settings;
    }

    static bool save(SettingsViewController *settings)
    {
        std::optional<bool> saved;
        const auto connection = QObject::connect(settings, &SettingsViewController::saveFinished, [&](bool ok) { saved = ok; });
        settings->view()->SaveChangesButton->click();
        spinUntil([&] { return saved.has_value(); }, 20000);
        QObject::disconnect(connection);
        return saved.value_or(false);
    }
};

} // namespace

// The periodic cleanup set in the settings tab is saved with the tab and
// survives a new load; Cleanup Now there has the backup page list the two
// removed files, and a share below theirs is refused for that cleanup only.
TEST_F(SettingsPageArchiveCleanup, ThePeriodicCleanupIsSavedAndCleanupNowListsTheRemovedFiles)
{
    SettingsViewController *settings = openArchiveCleanupSection();
    ArchiveCleanupSettingsView *section = settings->archiveCleanupView();
    ASSERT_TRUE(section->isVisible());
    EXPECT_FALSE(section->numberOfDayStepper->isEnabled()) << "off: the numbers wait for the switch";
    section->automaticSyncButtonForStova->setChecked(true);
    section->numberOfDayStepper->setValue(7);
    section->percentageOfFilesStepper->setValue(20);
    saveScreenshot(settings->view(), QStringLiteral("settings-archive-cleanup-1-section"));
    ASSERT_TRUE(save(settings));
    EXPECT_TRUE(storedSettings().value(QStringLiteral("AutomaticSync")).toBool());
    EXPECT_EQ(storedSettings().value(QStringLiteral("mNumberOfDays")).toInt(), 7);
    EXPECT_EQ(storedSettings().value(QStringLiteral("mPercentageOfFiles")).toInt(), 20);
    section->numberOfDayStepper->setValue(1);
    section->automaticSyncButtonForStova->setChecked(false);
    ASSERT_TRUE(settings->isDirtyWindow());
    settings->view()->findChild<QPushButton *>(QStringLiteral("generalTabButton"))->click();
    settings->view()->findChild<QPushButton *>(QStringLiteral("archiveTabButton"))->click();
    ASSERT_TRUE(save(settings));
    EXPECT_FALSE(storedSettings().value(QStringLiteral("AutomaticSync")).toBool());
    EXPECT_EQ(storedSettings().value(QStringLiteral("mNumberOfDays")).toInt(), 1);

    int shown = 0;
    QObject::connect(cleanup(), &ArchiveCleanupWindowController::listShown, [&] { ++shown; });
    section->mCleanupBtn->click();
    EXPECT_FALSE(section->mCleanupBtn->isEnabled());
    EXPECT_TRUE(section->preparingFileListIndicator->isVisible());
    saveScreenshot(settings->view(), QStringLiteral("settings-archive-cleanup-2-preparing"));
    ASSERT_TRUE(spinUntil([&] { return shown > 0 || !alertText().isEmpty(); }, 60000));
    ASSERT_EQ(shown, 1) << qPrintable(alertText());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("gone-one.txt"), QStringLiteral("gone-two.txt")}));
    EXPECT_FALSE(section->preparingFileListIndicator->isVisible());
    EXPECT_TRUE(section->mCleanupBtn->isEnabled());
    cleanup()->listWindow()->reject();

    section->totalPercentageTextField->setValue(10);
    section->mCleanupBtn->click();
    ASSERT_TRUE(spinUntil([&] { return alertText().contains(QLatin1String("Total files")); }, 60000));
    EXPECT_TRUE(alertText().contains(QLatin1String("Total files listed for deletion: 2"))) << qPrintable(alertText());
    AlertPaneWindowController::mostRecentPanel()->mOkButton()->click();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(storedCopy(QStringLiteral("gone-one.txt")).contains(QLatin1String("/trash/")));
    EXPECT_EQ(storedSettings().value(QStringLiteral("mTotalPercentageOfFiles")).toInt(), 100);
    EXPECT_TRUE(section->mCleanupBtn->isEnabled());
}

namespace {

// An account of the older type whose computer folder holds the backed-up
// data folder's files, two of them since removed from the computer: its
// cleanup lists the account through the web host's listing script (the
// stand-in here) and deletes through its delete script.
class AppShellOlderArchiveCleanup : public AppShell
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        AppShell::configureAccount(account);
        makeOlderAccount(account);
    }

    void SetUp() override
    {
        AppShell::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        leadScriptHostToTheService();
        for (const char *name : {"kept.txt", "Sub/also-kept.txt", "gone-one.txt", "Sub/gone-two.txt"}) {
            addFile(QLatin1String(name), QByteArray("content of ") + name);
            const QString copy = stored(QLatin1String(name));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
            QFile file(copy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("stored");
        }
        startAndSignIn();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QFile::remove(data() + QStringLiteral("/gone-one.txt")));
        ASSERT_TRUE(QFile::remove(data() + QStringLiteral("/Sub/gone-two.txt")));
        controller->tabViewController()->displayBackupView();
    }

    // A file's copy on the account: below the computer's folder, by its full path.
    QString stored(const QString &name) const
    {
        return olderAccountFolder() + TRUtility::mpcName() + data() + QLatin1Char('/') + name;
    }
    ArchiveCleanupWindowController *cleanup() const { return controller->archiveCleanupController(); }
    QListWidget *list() const { return cleanup()->listWindow()->findChild<QListWidget *>(QStringLiteral("otlSyncListforDelete")); }

    // Cleanup Now from the options window: the listed paths, sorted, once
    // the list shows; nothing when it does not.
    std::optional<QStringList> listAfterCleanupNow()
    {
        controller->backupViewController()->view()->archiveCleanupButton->click();
        if (!cleanup()->optionsWindow()->isVisible())
            return std::nullopt;
        int shown = 0;
        QMetaObject::Connection counting = QObject::connect(cleanup(), &ArchiveCleanupWindowController::listShown, [&] { ++shown; });
        cleanup()->optionsWindow()->findChild<QPushButton *>(QStringLiteral("mCleanupNowButton"))->click();
        const bool listedInTime = spinUntil([&] { return shown > 0; }, 60000);
        QObject::disconnect(counting);
        if (!listedInTime)
            return std::nullopt;
        QStringList listed;
        for (int row = 0; row < list()->count(); ++row)
            listed << list()->item(row)->text();
        listed.sort();
        return listed;
    }
};

} // namespace

// Cleanup Now lists the two files gone from the computer (one deep in a
// folder) out of the four the account holds; Delete takes the ticked one
// from the account for good and keeps the unticked one.
TEST_F(AppShellOlderArchiveCleanup, TheAccountsOwnListingFindsTheRemovedFilesAndItsScriptDeletesTheTickedOnes)
{
    ASSERT_FALSE(controller->isStovaUser());
    const std::optional<QStringList> listed = listAfterCleanupNow();
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, (QStringList{data() + QStringLiteral("/Sub/gone-two.txt"), data() + QStringLiteral("/gone-one.txt")}));
    saveScreenshot(cleanup()->listWindow(), QStringLiteral("archive-cleanup-older-account-list"));

    EXPECT_EQ(deleteAllListedBut(cleanup(), QStringLiteral("gone-two.txt")), std::optional<bool>(true));
    EXPECT_FALSE(QFileInfo::exists(stored(QStringLiteral("gone-one.txt"))));
    for (const char *kept : {"kept.txt", "Sub/also-kept.txt", "Sub/gone-two.txt"})
        EXPECT_TRUE(QFileInfo::exists(stored(QLatin1String(kept)))) << kept;
    const QByteArray session = onlyCleanupSession(home());
    EXPECT_TRUE(session.contains("Deleted successfully")) << session.constData();
    EXPECT_TRUE(session.contains("gone-one.txt"));
    EXPECT_FALSE(session.contains("Failed deleting file: "));
}


// An older account that keeps a listing database is cleaned up from it:
// the daemon reads the files listed under the backup set and lists the
// ones gone from the computer, without asking the web host; a file gone
// from the computer that the listing does not hold is not listed, and a
// listed file of a sibling folder outside the set is not either.
TEST_F(AppShellOlderArchiveCleanup, TheListingDatabaseTheAccountKeepsNamesTheRemovedFiles)
{
    ASSERT_TRUE(TRUtility::mpcName().size() > 1);
    const QString listing = root.filePath(QStringLiteral("var/lib/kavora/LDB/acc/acc.tr"));
    ASSERT_FALSE(QFileInfo::exists(listing)) << "the fixture keeps no listing of its own";
    ASSERT_TRUE(OlderAccountListing::writeListing(listing, TRUtility::mpcName().mid(1),
                                                  {data() + QStringLiteral("/kept.txt"), data() + QStringLiteral("/Sub/also-kept.txt"),
                                                   data() + QStringLiteral("/gone-one.txt"), data() + QStringLiteral(" Old/gone-sibling.txt")}));
    const auto listingScriptCalls = [&] {
        int count = 0;
        for (const QJsonObject &request : service.requests())
            count += request.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/cgi-bin/list_files"));
        return count;
    };
    const int scriptCallsBefore = listingScriptCalls();

    const std::optional<QStringList> listed = listAfterCleanupNow();
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, QStringList{data() + QStringLiteral("/gone-one.txt")});
    EXPECT_EQ(listingScriptCalls(), scriptCallsBefore) << "the web host's listing is not asked";
    saveScreenshot(cleanup()->listWindow(), QStringLiteral("archive-cleanup-older-account-listing-database"));
    cleanup()->listWindow()->reject();
}

// With the daemon away, an older account's cleanup does not wait for it:
// the account itself is listed, as when it keeps no listing database.
TEST_F(AppShellOlderArchiveCleanup, WithoutTheDaemonTheAccountItselfIsListed)
{
    ASSERT_TRUE(OlderAccountListing::writeListing(root.filePath(QStringLiteral("var/lib/kavora/LDB/acc/acc.tr")), TRUtility::mpcName().mid(1),
                                                  {data() + QStringLiteral("/gone-one.txt")}));
    stopDaemon();
    ASSERT_TRUE(spinUntil([&] { return !controller->TCPwithDaemon()->isConnected(); }, 30000));
    const std::optional<QStringList> listed = listAfterCleanupNow();
    ASSERT_TRUE(listed.has_value()) << "the preparation waited for the daemon";
    EXPECT_EQ(*listed, (QStringList{data() + QStringLiteral("/Sub/gone-two.txt"), data() + QStringLiteral("/gone-one.txt")}));
    cleanup()->listWindow()->reject();
}

namespace {

// The header's Upgrade button and the side bar's workspace buttons, with a
// browser stand-in that loads each page the application opens. Screenshots
// are named header-*.png.
class AppShellWebPages : public AppShell
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        AppShell::configureAccount(account);
        if (!parentAccount.isEmpty())
            account.insert(QStringLiteral("userDetails"), QJsonObject{{QStringLiteral("parent_account"), parentAccount}});
    }

    void startAndSignIn()
    {
        AppShell::startAndSignIn();
        browser = std::make_unique<BrowserStandIn>(service.caCertificate());
    }

    void TearDown() override
    {
        browser.reset();
        AppShell::TearDown();
    }

    // The token the service handed out for the operation, from its log.
    QString tokenFor(const QString &operation) const
    {
        QString token;
        for (const QJsonObject &request : service.requests()) {
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/kavora/desktop/getToken")
                && request.value(QStringLiteral("form")).toObject().value(QStringLiteral("op_type")).toString() == operation)
                token = request.value(QStringLiteral("reply")).toString().section(QLatin1Char(':'), 1).trimmed();
        }
        return token;
    }

    // Clicks the button and waits for the page it opens.
    QUrl pageOpenedBy(QPushButton *button)
    {
        const qsizetype before = browser->opened.size();
        button->click();
        if (!spinUntil([&] { return browser->opened.size() > before; }, 30000))
            return {};
        return browser->opened.last();
    }

    QString parentAccount;
    std::unique_ptr<BrowserStandIn> browser;
};

} // namespace

// Each button asks the service for a one-time token of its own operation
// and opens the automatic sign-in page with it; the password travels in
// the request's body only, never in an address the browser sees.
TEST_F(AppShellWebPages, UpgradeAndWorkspaceButtonsOpenTheAccountsPagesSignedIn)
{
    startAndSignIn();
    EXPECT_TRUE(tabs()->mUpgradeButton->isVisible());
    EXPECT_TRUE(tabs()->mViewLogsButton->isVisible());
    EXPECT_TRUE(tabs()->viewWorkSpace->isVisible());
    EXPECT_EQ(tabs()->mLoginButton->toolTip(), kAccount);
    saveScreenshot(window(), QStringLiteral("header-1-signed-in"));

    const QList<std::pair<QPushButton *, QString>> buttons = {{tabs()->mUpgradeButton, QStringLiteral("upgrade")},
                                                               {tabs()->btnGWorkspace, QStringLiteral("gsuite")},
                                                               {tabs()->btnMWorkspace, QStringLiteral("ms365")}};
    for (const auto &[button, operation] : buttons) {
        const QUrl page = pageOpenedBy(button);
        ASSERT_TRUE(page.isValid()) << qPrintable(operation);
        const QString token = tokenFor(operation);
        ASSERT_FALSE(token.isEmpty()) << qPrintable(operation);
        EXPECT_EQ(page.path(), QStringLiteral("/kavora/desktop/Auto"));
        EXPECT_EQ(page.query(), QStringLiteral("token=") + token);
        EXPECT_FALSE(page.toString().contains(accountPassword));
    }
    EXPECT_TRUE(spinUntil([&] { return browser->pagesLoaded == 3; }, 30000));
    for (const QJsonObject &request : service.requests())
        if (request.value(QStringLiteral("path")).toString() == QLatin1String("/kavora/desktop/getToken"))
            EXPECT_EQ(request.value(QStringLiteral("form")).toObject().value(QStringLiteral("pwd")).toString(),
                      QStringLiteral("<matches>"));

    // The logo opens the product's page, named in lower case as the
    // strings give no short name for it.
    QVariantMap settings = PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap();
    settings.insert(QStringLiteral("ProductWebSite"), QStringLiteral("https://127.0.0.1:%1").arg(service.port()));
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.config/kavora/Kavora.plist"), settings));
    const QUrl logo = pageOpenedBy(tabs()->mainLogoImageView);
    EXPECT_EQ(logo, QUrl(QStringLiteral("https://127.0.0.1:%1/kavora/index.html").arg(service.port())));

    // Help opens the help page of the page shown.
    controller->tabViewController()->displaySchedulerView();
    EXPECT_EQ(pageOpenedBy(tabs()->onlineHelp), QUrl(QStringLiteral("https://127.0.0.1:%1/help/Linux/scheduler.htm").arg(service.port())));

    // The log page is one click away.
    tabs()->mViewLogsButton->click();
    EXPECT_EQ(controller->tabViewController()->currentPage(), controller->logViewController()->view());

    // After a sign-out nothing of the account's pages is left to open.
    controller->blockProfileFromWeb();
    EXPECT_FALSE(tabs()->viewWorkSpace->isVisible());
    EXPECT_FALSE(controller->upgrade());
    EXPECT_FALSE(controller->tabViewController()->getAccessTokenAndOpenWorkspaceURL(QStringLiteral("gsuite")));
}

// A password the service no longer takes opens nothing and tells nobody.
TEST_F(AppShellWebPages, ARefusedTokenOpensNoPage)
{
    startAndSignIn();
    changeServiceAccounts([](QJsonObject &accounts) {
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("password"), QStringLiteral("changed-elsewhere"));
        accounts.insert(kAccount, account);
    });
    ASSERT_FALSE(HasFatalFailure());
    QUrl opened(QStringLiteral("https://not.yet"));
    QObject::connect(controller->upgradeTokenRequest(), &KVAccessTokenRequest::finished,
                     [&](const QUrl &page) { opened = page; });
    ASSERT_TRUE(controller->upgrade());
    ASSERT_TRUE(spinUntil([&] { return opened != QUrl(QStringLiteral("https://not.yet")); }, 30000));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(browser->opened.isEmpty());
}

namespace {

class AppShellSubAccount : public AppShellWebPages
{
protected:
    AppShellSubAccount() { parentAccount = QStringLiteral("parent-of-acc"); }
};

} // namespace

// A sub-account's plan is its parent's: no Upgrade button and no
// workspace panel.
TEST_F(AppShellSubAccount, ASubAccountGetsNeitherUpgradeNorWorkspace)
{
    startAndSignIn();
    EXPECT_FALSE(tabs()->mUpgradeButton->isVisible());
    EXPECT_TRUE(tabs()->mViewLogsButton->isVisible());
    EXPECT_FALSE(tabs()->viewWorkSpace->isVisible());
    saveScreenshot(window(), QStringLiteral("header-2-sub-account"));
}

namespace {

// An account on a private cloud: the account services leave its quota and
// encryption to the cloud's web server (the stand-in's own port).
class AppShellPrivateCloud : public AppShell
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        AppShell::configureAccount(account);
        account.insert(QStringLiteral("privateCloud"), true);
        account.insert(QStringLiteral("webServerIP"), QStringLiteral("127.0.0.1"));
        account.insert(QStringLiteral("serverPort"), QStringLiteral("8443"));
    }
};

} // namespace

// Signed in through the form, the account has the details its cloud keeps
// and is marked as a private cloud's: its room is its owner's disks, so
// neither Upgrade nor the quota bar shows.
TEST_F(AppShellPrivateCloud, APrivateCloudAccountSignsInWithItsCloudsDetailsAndNoUpgrade)
{
    startAndSignIn();
    const auto cloudRequests = [&] {
        int found = 0;
        for (const QJsonObject &request : service.requests())
            found += request.value(QStringLiteral("path")).toString() == QLatin1String("/sc/cgi-bin/get_kvstova_user_details_client.pl");
        return found;
    };
    EXPECT_EQ(cloudRequests(), 1);
    const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))).toMap();
    EXPECT_EQ(details.value(QStringLiteral("stovasrvrport")).toString(), QStringLiteral("8443"));
    EXPECT_EQ(details.value(QStringLiteral("stovawebsrvrport")).toString(), QString::number(service.port()));
    // The cloud's storage port is kept for the tools the sync engine and
    // the versions tool run.
    EXPECT_EQ(TRUtility::portParam(TRUtility::storageToolPortFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath")))),
              QStringLiteral("--port=8443"));
    EXPECT_EQ(details.value(QStringLiteral("KavoraQuota")).toString(), QString::number(quotaBytes)) << "the cloud's figure";
    EXPECT_FALSE(tabs()->mUpgradeButton->isVisible());
    EXPECT_FALSE(quotaBar()->isVisible());
    EXPECT_TRUE(tabs()->mViewLogsButton->isVisible());
    EXPECT_TRUE(tabs()->mQuotaLable->isVisible());
    EXPECT_TRUE(spinUntil([&] { return !quotaText().isEmpty(); }, 20000));
    saveScreenshot(window(), QStringLiteral("header-4-private-cloud"));
}

// Below the tab list the scheduler's next event shows from the sign-in on,
// without a visit to the scheduler page; its button opens that page. A
// saved schedule shows the changes-saved notice in the workspace panel's
// place and the summary follows the new event. Screenshots are named
// side-bar-*.png.
TEST_F(AppShell, TheSideBarSummarisesTheSchedulerAndNoticesSavedChanges)
{
    startAndSignIn();
    ASSERT_TRUE(spinUntil([&] { return tabs()->mSchedulerMiniText->text() == QLatin1String("No Event"); }, 20000))
        << qPrintable(tabs()->mSchedulerMiniText->text());
    EXPECT_EQ(tabs()->mSchedulerMiniHeadingText->text(), QStringLiteral("Next Scheduled Event"));
    EXPECT_TRUE(tabs()->mSchedulerMiniHeadingText->toolTip().isEmpty());
    EXPECT_TRUE(tabs()->mSchedulerMiniHeading->isVisible());
    EXPECT_FALSE(tabs()->mSaveChangesNotifyBox->isVisible());

    KVTabViewController *list = controller->tabViewController();
    list->selectRow(1);
    tabs()->mSchedulerScreenShowButton->click();
    SchedulerView *page = controller->schedulerController()->view();
    ASSERT_EQ(list->currentPage(), page);
    EXPECT_EQ(list->mLastSelectedIndex(), 1);

    const QTime time(23, 15);
    page->scheduleTimeField->setTime(time);
    page->dailyScheduleJobButton->setChecked(true);
    bool saved = false;
    QObject::connect(controller->schedulerController(), &SchedulerController::saveFinished,
                     [&](bool succeeded) { saved = succeeded; });
    page->SaveChangesButton->click();
    ASSERT_TRUE(spinUntil([&] { return saved; }, 20000));
    EXPECT_TRUE(tabs()->mSaveChangesNotifyBox->isVisible());
    EXPECT_FALSE(tabs()->viewWorkSpace->isVisible()) << "the notice takes the panel's place";
    ASSERT_TRUE(spinUntil([&] { return tabs()->mSchedulerMiniText->text() == page->mNextEventLabel->text(); }, 20000));
    EXPECT_TRUE(tabs()->mSchedulerMiniText->text().contains(time.toString(QStringLiteral("hh:mm")))
                || tabs()->mSchedulerMiniText->text().contains(QStringLiteral("11:15")))
        << qPrintable(tabs()->mSchedulerMiniText->text());
    saveScreenshot(window(), QStringLiteral("side-bar-1-changes-saved"));

    tabs()->mSaveChangesCloseButton->click();
    EXPECT_FALSE(tabs()->mSaveChangesNotifyBox->isVisible());
    EXPECT_TRUE(tabs()->viewWorkSpace->isVisible());

    controller->blockProfileFromWeb();
    EXPECT_FALSE(tabs()->mSchedulerMiniHeading->isVisible());
}

// The header's "Report a Problem" opens the form for the signed-in
// account; the daemon, which alone reads the logs, sends the report once,
// and the user's password is in none of it. Screenshot error-report-*.png.
TEST_F(AppShell, TheProblemReportGoesThroughTheDaemonOnTheApplicationsLink)
{
    startAndSignIn();
    ASSERT_TRUE(spinUntil([&] { return controller->connected(); }, 30000));
    tabs()->mReportProblemButton->click();
    KVErrorReportWindow *form = controller->errorReportController()->window();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->travineUserNameField->text(), kAccount);

    form->userEmailIdField->setText(QStringLiteral("alice@example.com"));
    form->messageTextArea->setPlainText(QStringLiteral("The quota shows 0 of 0: a=1 & b+2"));
    saveScreenshot(form, QStringLiteral("error-report-1-form"));
    bool finished = false;
    bool sent = false;
    QObject::connect(controller->errorReportController(), &SendErrorReportController::reportFinished, [&](bool ok) {
        finished = true;
        sent = ok;
    });
    form->mSendErrorReportBtn->click();
    ASSERT_TRUE(spinUntil([&] { return finished; }, SendErrorReportController::kReportTimeoutMs + 5000));
    ASSERT_TRUE(sent) << qPrintable(form->mErrorLabel->text());
    EXPECT_FALSE(form->isVisible());
    AlertPaneWindowController *alert = AlertPaneWindowController::mostRecentPanel();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->objectName(), QStringLiteral("errorReportAlert"));
    saveScreenshot(alert, QStringLiteral("error-report-2-sent"));

    QList<QJsonObject> reports;
    for (const QJsonObject &request : service.requests())
        if (request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/Notify_unicode"))
            reports << request;
    ASSERT_EQ(reports.size(), 1);
    const QString report = reports.first().value(QStringLiteral("parts")).toObject().value(QStringLiteral("errorreport")).toString();
    EXPECT_TRUE(report.contains(QLatin1String("The quota shows 0 of 0: a=1 & b+2"))) << qPrintable(report.left(800));
    EXPECT_TRUE(report.contains(kAccount));
    EXPECT_FALSE(report.contains(accountPassword));
}

namespace {

class AppShellMobileOnly : public AppShellWebPages
{
protected:
    void configureAccount(QJsonObject &account) override
    {
        AppShellWebPages::configureAccount(account);
        account.insert(QStringLiteral("planType"), QStringLiteral("MobileOnly"));
    }

    // Does what brings up the plan's alert and answers it; whether it came.
    static bool answeringThePlanAlert(bool upgrade, const std::function<void()> &action)
    {
        bool asked = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            if (asked || !panel || !panel->isVisible() || panel->objectName() != QLatin1String("mobileOnlyPlanAlert"))
                return;
            asked = true;
            saveScreenshot(panel, QStringLiteral("header-3-mobile-only-plan"));
            (upgrade ? panel->mOkButton() : panel->mCancelButton())->click();
        });
        answer.start(20);
        action();
        return asked;
    }

    // Clicks the summary's button (or the tab list's row) and answers the
    // plan's alert.
    void openSchedulerAnswering(bool upgrade, bool fromTheRow = false)
    {
        EXPECT_TRUE(answeringThePlanAlert(upgrade, [&] {
            if (fromTheRow)
                controller->tabViewController()->selectRow(
                    int(controller->tabViewController()->rowTitles().indexOf(QStringLiteral("Scheduler"))));
            else
                tabs()->mSchedulerScreenShowButton->click();
        }));
    }
};

} // namespace

// Nor can it sync this computer: turning Devar Ereze on offers the upgrade
// and leaves sync as it was.
TEST_F(AppShellMobileOnly, DevarErezeOffersTheUpgradeToAMobileOnlyPlan)
{
    startAndSignIn();
    KVTabViewController *list = controller->tabViewController();
    const int row = int(list->rowTitles().indexOf(QStringLiteral("Devar Ereze")));
    ASSERT_GE(row, 0);
    list->selectRow(row);
    SyncViewController *sync = controller->syncViewController();
    ASSERT_TRUE(sync);
    ASSERT_EQ(list->currentPage(), sync->view());
    const SyncViewController::State before = sync->state();
    const QByteArray states = readAll(SyncViewController::syncStatePath());
    for (const bool upgrade : {false, true}) {
        EXPECT_TRUE(answeringThePlanAlert(upgrade, [&] { sync->view()->mSyncStatusButton->click(); })) << upgrade;
        EXPECT_EQ(sync->state(), before) << upgrade;
        EXPECT_EQ(readAll(SyncViewController::syncStatePath()), states) << "nothing is written";
    }
    ASSERT_TRUE(spinUntil([&] { return !browser->opened.isEmpty(); }, 30000));
    EXPECT_EQ(browser->opened.first().query(), QStringLiteral("token=") + tokenFor(QStringLiteral("upgrade")));
}

// A plan that backs up mobiles only cannot schedule online backups of this
// computer: the summary's button offers the upgrade instead of the page.
TEST_F(AppShellMobileOnly, TheSchedulerOffersTheUpgradeToAMobileOnlyPlan)
{
    startAndSignIn();
    ASSERT_TRUE(spinUntil([&] { return tabs()->mSchedulerMiniHeading->isVisible(); }, 20000));
    KVTabViewController *list = controller->tabViewController();
    openSchedulerAnswering(false);
    EXPECT_EQ(list->currentPage(), controller->backupContainer()->view()) << "Close leaves the page as it was";
    openSchedulerAnswering(false, true);
    EXPECT_TRUE(spinUntil([&] { return list->selectedRow() == 0; }, 5000)) << "the row goes back";
    EXPECT_EQ(list->currentPage(), controller->backupContainer()->view());
    EXPECT_TRUE(browser->opened.isEmpty());

    openSchedulerAnswering(true);
    EXPECT_EQ(list->currentPage(), controller->backupContainer()->view());
    ASSERT_TRUE(spinUntil([&] { return !browser->opened.isEmpty(); }, 30000));
    EXPECT_EQ(browser->opened.first().path(), QStringLiteral("/kavora/desktop/Auto"));
    EXPECT_EQ(browser->opened.first().query(), QStringLiteral("token=") + tokenFor(QStringLiteral("upgrade")));
}

// The menu bar's application menu names the product in each item: About
// shows the product and its version, Hide minimizes the window, and Quit
// closes it through the close sequence (here: a changed setting is offered
// for saving first).
TEST_F(AppShell, TheApplicationMenuAboutHideAndQuitActOnTheWindow)
{
    startAndSignIn();
    KVApplicationMenu *menu = window()->applicationMenu();
    const QString product = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    EXPECT_EQ(menu->menu()->title(), product);
    EXPECT_EQ(menu->mAboutAppNameMenuItem()->text(), QStringLiteral("About ") + product);
    EXPECT_EQ(menu->mHideAppMenuItem()->text(), QStringLiteral("Hide ") + product);
    EXPECT_EQ(menu->mQuitAppMenuItem()->text(), QStringLiteral("Quit ") + product);
    EXPECT_TRUE(window()->menuBar()->isVisible());
    saveScreenshot(window(), QStringLiteral("app-shell-menu-bar"));
    menu->menu()->popup(window()->mapToGlobal(QPoint(0, window()->menuBar()->height())));
    ASSERT_TRUE(spinUntil([&] { return menu->menu()->isVisible(); }));
    {
        // The open menu is a window of its own: drawn over the main window
        // where it opened.
        QPixmap shot = window()->grab();
        QPainter painter(&shot);
        painter.drawPixmap(0, window()->menuBar()->height(), menu->menu()->grab());
        painter.end();
        QDir().mkpath(builtProgram(QStringLiteral("screenshots")));
        EXPECT_TRUE(shot.save(builtProgram(QStringLiteral("screenshots/app-shell-application-menu.png"))));
    }
    menu->menu()->hide();

    EXPECT_EQ(answerAlert("aboutPanel", true, [&] { menu->mAboutAppNameMenuItem()->trigger(); }, nullptr,
                          QStringLiteral("app-shell-about")),
              KVApplicationMenu::aboutText());
    EXPECT_TRUE(KVApplicationMenu::aboutText().endsWith(QStringLiteral("Version ") + QStringLiteral(KAVORA_VERSION)));

    menu->mHideAppMenuItem()->trigger();
    EXPECT_TRUE(spinUntil([&] { return window()->isMinimized(); }));
    window()->showNormal();

    KVTabViewController *pages = controller->tabViewController();
    pages->selectRow(int(pages->rowTitles().indexOf(QStringLiteral("Settings"))));
    controller->settingsViewController()->generalView()->wakeupFromSleepCheckboxBtn->click();
    ASSERT_TRUE(controller->settingsViewController()->isDirtyWindow());
    EXPECT_EQ(answerAlert("saveChangesQuestion", false, [&] { menu->mQuitAppMenuItem()->trigger(); }),
              QStringLiteral("Do you want to save the changes?"));
    EXPECT_FALSE(window()->isVisible()) << "Quit closed the window after the question";
}

// An administrator's "IsThinClient" makes the application a thin client: a
// sign-in is announced with the web application's address and the
// application ends; the account stays signed in on this computer.
TEST_F(AppShell, AThinClientEndsAfterItsSignInAndTheAccountStaysSignedIn)
{
    root.writeFile(QStringLiteral("etc/kavora/Overrides.plist"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                   "<key>IsThinClient</key><string>YES</string></dict></plist>");
    ASSERT_TRUE(QFile::setPermissions(root.filePath(QStringLiteral("etc/kavora/Overrides.plist")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    QString message;
    const int observer = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("LoginSuccessForThinClient"),
        [&](const QString &, const QString &, const QVariantMap &info) { message = info.value(QStringLiteral("message")).toString(); });
    ASSERT_NE(observer, 0) << "no session bus";
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    EXPECT_TRUE(controller->isThinClient());
    ASSERT_TRUE(spinUntil([&] { return !message.isEmpty(); }, 3 * KVMainController::kThinClientEndStepMs));
    EXPECT_TRUE(message.endsWith(KVAppSettings::webApplicationURL(QString()).toString())) << qPrintable(message);
    const auto appTrace = [] { return KVStringExtensions::loadStringFromFile(KVAppTrace::path()); };
    EXPECT_TRUE(spinUntil([&] { return appTrace().contains(QLatin1String("Thin client: signed in, the application ends")); },
                          3 * KVMainController::kThinClientEndStepMs));
    DistributedNotificationCenter::defaultCenter()->removeObserver(observer);
    // A new start without the setting signs the account in by itself and
    // reaches the daemon.
    controller.reset();
    root.writeFile(QStringLiteral("etc/kavora/Overrides.plist"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict></dict></plist>");
    controller = std::make_unique<KVMainController>();
    controller->awakeFromNib();
    EXPECT_FALSE(controller->isThinClient());
    EXPECT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000));
}
