// The local backup pages' requests to the daemon that the shell could not
// send (no link to the service, or the account's sign-in details missing),
// and the starts Backup Now does not ask for: the page shows what is so,
// never a run or a change that did not happen. And what the pages show of
// a run that did start: the network drive page's ring, the space line that
// a click measures again.
#include "Kavora/LocalBackup/LocalBackupViewController.h"

#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Kavora/LocalBackup/QuietPageHost.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/Backup/ProgressViewController.h"
#include "Kavora/Controls/ProgressBarView.h"
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "Kavora/LocalBackup/NetworkDriveBackupSetView.h"
#include "Kavora/LocalBackup/NetworkDriveBackupSetViewController.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Kavora/Support/OpenedUrls.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kSendingAccount = QStringLiteral("acc"); // QuietPageHost's account

// The quiet shell that sends the page's core operations, or cannot (its
// link to the daemon gone, or the account's sign-in details missing).
class SendingHost : public QuietPageHost
{
public:
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details) override
    {
        if (!sends)
            return false;
        operations << details;
        return true;
    }
    bool isDaemonConnected() const override { return sends; }
    bool isOnlineBackupRunning() const override { return onlineBackupRunning; }
    bool isReIndexInProgress() const override { return reIndexing; }
    void showSchedulerView(bool localBackup) override { schedulesShown << localBackup; }

    bool sends = true;
    bool onlineBackupRunning = false;
    bool reIndexing = false;
    QList<QVariantMap> operations;
    QList<bool> schedulesShown;
};

class LocalBackupPageSends : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString data = env.home() + QStringLiteral("/data");
        const QString drive = env.home() + QStringLiteral("/drive");
        QDir().mkpath(data);
        QDir().mkpath(drive);
        // The mount table the page reads: the destination is a drive of its own.
        mountOnly({drive});
        QDir().mkpath(QFileInfo(file("LocalBackupsetPath")).path());
        ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{data}));
        ASSERT_TRUE(KVStringExtensions::saveToFile(drive, file("DestinationDrivePath")));
        page = std::make_unique<LocalBackupViewController>(&host);
        page->view()->resize(900, 600);
        ASSERT_TRUE(spinUntil([&] { return !page->localBackupSet().isEmpty(); }, 5000));
    }

    static QString file(const char *key) { return KVAppUser::homePath(QLatin1String(key), {kSendingAccount}); }
    // The test's mount table: the system's disk and a drive of its own at
    // each folder given.
    void mountOnly(const QStringList &drives)
    {
        QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        for (const QString &drive : drives)
            table += QStringLiteral("40 1 8:17 / %1 rw - ext4 /dev/sdb1 rw\n").arg(drive).toUtf8();
        env.root.writeFile(QStringLiteral("proc/self/mountinfo"), table);
    }
    // The saved set emptied and read again by the page.
    void emptySet()
    {
        ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{}));
        page->readBackupSetFromFile();
        ASSERT_TRUE(spinUntil([&] { return page->localBackupSet().isEmpty(); }, 5000));
    }
    QPushButton *backupNow() const { return page->view()->localStartBackupImmdtly; }
    QString message() const { return page->view()->mMessageLabel->text(); }
    ProgressView *progress() const { return page->progressViewController()->view(); }

    AppTestEnvironment env;
    SendingHost host;
    std::unique_ptr<LocalBackupViewController> page;
};

} // namespace

TEST_F(LocalBackupPageSends, AStartNotSentLeavesThePageIdleWithTheReasonAndBackupNowToStartAgain)
{
    host.sends = false;
    backupNow()->click();
    EXPECT_FALSE(page->isRunning()) << "the page shows a run that never started";
    EXPECT_TRUE(backupNow()->isEnabled());
    EXPECT_TRUE(page->view()->localProgressArea->isHidden());
    EXPECT_FALSE(page->view()->localBackupSetBox->isHidden());
    EXPECT_TRUE(message().startsWith(QStringLiteral("The local backup was not started"))) << message().toStdString();
    saveScreenshot(page->view(), QStringLiteral("local-backup-page-start-not-sent"));

    host.sends = true;
    backupNow()->click();
    EXPECT_TRUE(page->isRunning());
    ASSERT_EQ(host.operations.size(), 1);
    EXPECT_EQ(host.operations.at(0).value(QStringLiteral("actionType")).toInt(), 0);
}

// A start that did not go out leaves the page as it was: the last run's
// summary stays in view.
TEST_F(LocalBackupPageSends, AStartNotSentKeepsTheLastRunsSummaryInView)
{
    page->view()->show();
    page->view()->mBackupSummaryTextView->setPlainText(QStringLiteral("Local backup was completed."));
    page->view()->mBackupSummaryTextView->show();
    host.sends = false;
    backupNow()->click();
    EXPECT_FALSE(page->isRunning());
    EXPECT_FALSE(page->view()->mBackupSummaryTextView->isHidden()) << "the last run's summary was hidden by a run that never started";
}

// A pause, resume or stop that did not go out leaves the run's controls as
// the run stands: the same button offers the same action again.
TEST_F(LocalBackupPageSends, APauseResumeOrStopNotSentLeavesTheRunsControlsAsTheRunStands)
{
    struct Case
    {
        const char *name;
        bool pausedBefore;
        std::function<void()> press;
        const char *buttonAfter;
        const char *said;
    };
    const std::vector<Case> cases = {
        {"pause", false, [&] { progress()->mPauseButton->click(); }, "Pause", "The local backup was not paused"},
        {"resume", true, [&] { progress()->mPauseButton->click(); }, "Resume", "The local backup was not resumed"},
        {"stop", false, [&] { page->stopProcess(page->progressViewController()); }, "Pause", "The local backup was not stopped"},
        {"stop of a paused run", true, [&] { page->stopProcess(page->progressViewController()); }, "Resume", "The local backup was not stopped"},
        {"the panel's Stop of a paused run", true, [&] { progress()->mStopButton->click(); }, "Resume", "The local backup was not stopped"},
    };
    // The user confirms every Stop.
    page->progressViewController()->setStopConfirmation([] { return true; });
    backupNow()->click();
    ASSERT_TRUE(page->isRunning());
    page->progressViewController()->setProgressStatus(QStringLiteral("Local backup progress"));
    const QString status = progress()->mProceesStatus->text();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page->progressViewController()->ongoingpause(c.pausedBefore);
        host.sends = false;
        c.press();
        host.sends = true;
        EXPECT_TRUE(page->isRunning());
        EXPECT_EQ(progress()->mPauseButton->text(), QLatin1String(c.buttonAfter));
        EXPECT_EQ(page->isPaused(), c.pausedBefore);
        EXPECT_FALSE(progress()->mStopButton->isHidden());
        EXPECT_EQ(progress()->mProceesStatus->text(), c.pausedBefore ? QStringLiteral("Paused") : status);
        EXPECT_TRUE(message().startsWith(QLatin1String(c.said))) << message().toStdString();
    }
    EXPECT_EQ(host.operations.size(), 1) << "only the start went out";
}

// The network drive page's start that did not go out leaves the page idle
// with the reason; once the service can be reached it starts.
TEST_F(LocalBackupPageSends, ANetworkDriveStartNotSentLeavesThatPageIdleWithTheReason)
{
    const QString share = env.home() + QStringLiteral("/share");
    QDir().mkpath(share);
    ASSERT_TRUE(PropertyList::writeFile(file("NetworkBackupsetPath"), QStringList{share}));
    NetworkDriveBackupSetViewController drives(&host);
    host.sends = false;
    drives.backupMappedDriveNow();
    EXPECT_FALSE(drives.isRunning()) << "the page shows a run that never started";
    EXPECT_TRUE(drives.view()->backupIsInProgressBtnMappedDrive->isHidden());
    const QString said = drives.view()->mMessageLabel->text();
    EXPECT_TRUE(said.startsWith(QStringLiteral("The network drive backup was not started"))) << said.toStdString();

    host.sends = true;
    drives.backupMappedDriveNow();
    EXPECT_TRUE(drives.isRunning());
    ASSERT_EQ(host.operations.size(), 1);
    EXPECT_EQ(host.operations.at(0).value(QStringLiteral("actionType")).toInt(), 0);
}

// Backup Now starts nothing the page cannot start, and says why in the
// page's words: the drive's database rebuilt, an empty set (nothing said
// when the administrator's lock leaves the user no way to fill it), no
// destination chosen, or the chosen one no longer attached.
TEST_F(LocalBackupPageSends, BackupNowRefusesWhatCannotStartWithItsReasonAndSendsNothing)
{
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        QString told;
    } cases[] = {
        {"re-index", [this] { host.reIndexing = true; },
         QStringLiteral("Unable to proceed as database re-indexing is underway.")},
        {"empty set", [this] { emptySet(); }, QStringLiteral("Please select file(s)/folder(s) for local backup.")},
        {"empty set under the lock",
         [this] {
             const QString lock = BackupSetFiles::pathForApplicationFile(QStringLiteral("lockDetailsPath"), kSendingAccount);
             ASSERT_TRUE(QDir().mkpath(QFileInfo(lock).path()));
             ASSERT_TRUE(PropertyList::writeFile(BackupSetFiles::pathForApplicationFile(QStringLiteral("lockDetailsPath"), kSendingAccount), QVariantMap{{QStringLiteral("LocalBackupSet"), true}}));
             page->checkFoLocalBackupsetLock();
             emptySet();
         },
         QString()},
        {"no destination", [] { ASSERT_TRUE(QFile::remove(file("DestinationDrivePath"))); },
         QStringLiteral("Please select destination drive.")},
        {"destination gone",
         [this] { ASSERT_TRUE(KVStringExtensions::saveToFile(env.home() + QStringLiteral("/gone"), file("DestinationDrivePath"))); },
         QStringLiteral("Selected destination volume has been ejected. Please choose another destination volume.")},
        {"destination ejected, its mount folder left behind", [this] { mountOnly({}); },
         QStringLiteral("Selected destination volume has been ejected. Please choose another destination volume.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(BackupSetFiles::pathForApplicationFile(QStringLiteral("lockDetailsPath"), kSendingAccount));
        host.operations.clear();
        ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{env.home() + QStringLiteral("/data")}));
        ASSERT_TRUE(KVStringExtensions::saveToFile(env.home() + QStringLiteral("/drive"), file("DestinationDrivePath")));
        host.reIndexing = false;
        page = std::make_unique<LocalBackupViewController>(&host);
        ASSERT_TRUE(spinUntil([&] { return !page->localBackupSet().isEmpty(); }, 5000));
        mountOnly({env.home() + QStringLiteral("/drive")});
        c.arrange();
        backupNow()->click();
        EXPECT_EQ(message(), c.told);
        EXPECT_FALSE(page->isRunning());
        EXPECT_TRUE(host.operations.isEmpty()) << "the daemon was asked to start";
        if (QByteArray(c.name).startsWith("destination ejected")) {
            page->addVolumesToPopupButton();
            saveScreenshot(page->view(), QStringLiteral("local-backup-now-destination-ejected"));
        }
    }
    // The same drive mounted starts.
    mountOnly({env.home() + QStringLiteral("/drive")});
    backupNow()->click();
    EXPECT_TRUE(page->isRunning());
    EXPECT_EQ(host.operations.size(), 1);
}

// A destination that is the disk of the system or of the home (a folder of
// it bound to a mount point of its own, or the home's own mount) is refused
// only while the set holds "/", the destination or a folder above it: the
// backup would take in its own copy. Any other set goes to such a disk,
// and a disk of its own takes any set.
TEST_F(LocalBackupPageSends, BackupNowRefusesTheSystemsOrTheHomesDiskOnlyWhileTheSetHoldsIt)
{
    const QString drive = env.home() + QStringLiteral("/drive");
    const QString data = env.home() + QStringLiteral("/data");
    const QByteArray rootLine = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const auto mountAt = [](const QString &point, const char *device) {
        return QStringLiteral("40 1 %1 / %2 rw - ext4 /dev/sdx rw\n").arg(QLatin1String(device), point).toUtf8();
    };
    const auto refusal = [](const QString &name) {
        return QStringLiteral("You cannot select '%1' volume as your portable backup location.Reason: The selected volume is part "
                              "of your backup set.")
            .arg(name);
    };
    const struct
    {
        const char *name;
        QByteArray mounts;
        QString destination;
        QStringList set;
        QString told; // empty: the backup starts
    } cases[] = {
        {"the system's disk bound, the home in the set", rootLine + mountAt(drive, "8:1"), drive, {env.home()}, refusal("drive")},
        {"the system's disk bound, the whole disk in the set", rootLine + mountAt(drive, "8:1"), drive, {QStringLiteral("/")},
         refusal("drive")},
        {"the system's disk bound, a folder beside it in the set", rootLine + mountAt(drive, "8:1"), drive, {data}, QString()},
        {"the home's own disk, the home in the set", rootLine + mountAt(env.home(), "8:33"), env.home(), {env.home()},
         refusal("alice")},
        {"the home's own disk, a folder of it in the set", rootLine + mountAt(env.home(), "8:33"), env.home(), {data}, QString()},
        {"a disk of its own, the home in the set", rootLine + mountAt(drive, "8:17"), drive, {env.home()}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.root.writeFile(QStringLiteral("proc/self/mountinfo"), c.mounts);
        host.operations.clear();
        ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), c.set));
        ASSERT_TRUE(KVStringExtensions::saveToFile(c.destination, file("DestinationDrivePath")));
        page = std::make_unique<LocalBackupViewController>(&host);
        ASSERT_TRUE(spinUntil([&] { return !page->localBackupSet().isEmpty(); }, 5000));
        page->view()->resize(900, 600);
        backupNow()->click();
        EXPECT_EQ(message(), c.told);
        if (&c == &cases[0])
            saveScreenshot(page->view(), QStringLiteral("local-backup-now-system-disk-refused"));
        EXPECT_EQ(page->isRunning(), c.told.isEmpty());
        EXPECT_EQ(host.operations.size(), c.told.isEmpty() ? 1 : 0);
    }
}

// While the account's online or network-drive backup runs, Backup Now asks
// whether to schedule the local backup: No leaves it, Yes opens the local
// schedule; neither starts a run, and once the other backup is over the
// local one starts.
TEST_F(LocalBackupPageSends, BackupNowDuringAnotherBackupOffersTheLocalScheduleAndStartsNothing)
{
    host.onlineBackupRunning = true;
    const auto answer = [&](QMessageBox::StandardButton button) {
        backupNow()->click();
        QMessageBox *box = nullptr;
        for (QMessageBox *shown : page->view()->findChildren<QMessageBox *>(QStringLiteral("localBackupScheduleQuestion")))
            box = shown->isVisible() ? shown : box;
        ASSERT_NE(box, nullptr) << "Backup Now asked nothing";
        EXPECT_EQ(box->text(), QStringLiteral("Backup is in progress. Would you like to schedule Local Backup?"));
        box->button(button)->click();
        EXPECT_FALSE(box->isVisible()) << "still shown";
    };
    answer(QMessageBox::No);
    EXPECT_TRUE(host.schedulesShown.isEmpty());
    answer(QMessageBox::Yes);
    EXPECT_EQ(host.schedulesShown, QList<bool>{true});
    EXPECT_FALSE(page->isRunning());
    EXPECT_TRUE(host.operations.isEmpty()) << "a local backup started beside the other one";

    host.onlineBackupRunning = false;
    backupNow()->click();
    EXPECT_TRUE(page->isRunning());
    EXPECT_EQ(host.operations.size(), 1);
}

// The network drive page's ring shows the running backup's percentage from
// its first one on, and goes with the run.
TEST_F(LocalBackupPageSends, TheNetworkDrivePagesRingShowsTheRunsPercentage)
{
    const QString share = env.home() + QStringLiteral("/share");
    QDir().mkpath(share);
    ASSERT_TRUE(PropertyList::writeFile(file("NetworkBackupsetPath"), QStringList{share}));
    NetworkDriveBackupSetViewController drives(&host);
    drives.view()->resize(900, 600);
    ProgressBarView *ring = drives.view()->circularProgressMappedDriveBtn;
    const auto progress = [](const char *percentage) {
        return QVariantMap{{QStringLiteral("progressType"), 1},
                           {QStringLiteral("operationData"),
                            QVariantMap{{QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), QLatin1String(percentage)}}}}}};
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        drives.backupMappedDriveNow();
        ASSERT_TRUE(drives.isRunning());
        EXPECT_TRUE(ring->isHidden()) << "a ring before the run has a percentage";
        drives.didReceiveOperationProgress(progress("0"));
        EXPECT_TRUE(ring->isHidden());
        drives.didReceiveOperationProgress(progress("35"));
        EXPECT_FALSE(ring->isHidden());
        EXPECT_EQ(ring->progress(), 35);
        if (run == 0)
            saveScreenshot(drives.view(), QStringLiteral("network-drive-page-ring"));
        drives.didReceiveOperationProgress(progress("120"));
        EXPECT_EQ(ring->progress(), 100);
        drives.didReceiveOperationProgress(QVariantMap{{QStringLiteral("progressType"), 6}});
        EXPECT_FALSE(drives.isRunning());
        EXPECT_TRUE(ring->isHidden()) << "the ring outlived its run";
    }
}

// A single left click on the space line measures the destination again; a
// right click and the second press of a double click leave it as it is.
TEST_F(LocalBackupPageSends, ASingleClickOnTheSpaceLineMeasuresTheDestinationAgain)
{
    QLabel *space = page->view()->mSpaceLabel;
    // Away: the line's measure does not change with the disk's free space.
    mountOnly({});
    page->refreshUsedSpace();
    const QString measured = QStringLiteral("drive is not attached");
    ASSERT_TRUE(spinUntil([&] { return space->text() == measured; }, 5000)) << space->text().toStdString();
    const auto sendTo = [space](QEvent::Type type, Qt::MouseButton button) {
        QMouseEvent event(type, QPointF(2, 2), space->mapToGlobal(QPointF(2, 2)), button, button, Qt::NoModifier);
        QApplication::sendEvent(space, &event);
    };
    const struct
    {
        QEvent::Type type;
        Qt::MouseButton button;
        bool measures;
    } clicks[] = {{QEvent::MouseButtonPress, Qt::RightButton, false},
                  {QEvent::MouseButtonDblClick, Qt::LeftButton, false},
                  {QEvent::MouseButtonPress, Qt::LeftButton, true}};
    for (const auto &c : clicks) {
        SCOPED_TRACE(int(c.type) * 10 + int(c.button));
        space->setText(QStringLiteral("stale"));
        sendTo(c.type, c.button);
        EXPECT_EQ(space->text(), c.measures ? measured : QStringLiteral("stale"));
    }
}

// A run's summary comes with the link to the account's folder on the
// destination, which opens it as a file URL (a name with a space or a quote
// stays one path); without that folder there is no link, and a new run
// hides it with the summary.
TEST_F(LocalBackupPageSends, TheSummarysPathLinkOpensTheAccountsFolderOnTheDestination)
{
    OpenedUrls urls(QStringLiteral("file"));
    page->view()->show();
    const QString folder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"),
                                                           {env.home() + QStringLiteral("/drive"), kSendingAccount}));
    QPushButton *link = page->view()->mBackupPathLink;

    page->didreceiveProgressMessage({}, QStringLiteral("Success"));
    EXPECT_TRUE(link->isHidden()) << "a link to a folder the drive does not hold";

    ASSERT_TRUE(QDir().mkpath(folder));
    page->didreceiveProgressMessage({}, QStringLiteral("Success"));
    ASSERT_FALSE(link->isHidden());
    EXPECT_EQ(link->text(), QStringLiteral("Path: ") + folder);
    saveScreenshot(page->view(), QStringLiteral("local-backup-page-summary-path-link"));
    link->click();
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened.at(0), QUrl::fromLocalFile(folder));
    EXPECT_EQ(urls.opened.at(0).toLocalFile(), folder);

    page->didreceiveProgressMessage({}, QStringLiteral("Start"));
    EXPECT_TRUE(link->isHidden());
}

// The destination whose drive is away stays in the menu, chosen and marked
// as not connected; picking it again asks nothing of the drive; it is
// listed as any drive once mounted again and leaves the menu once another
// destination is chosen, and a drive that is mounted is never kept as away.
TEST_F(LocalBackupPageSends, AnEjectedDestinationIsKeptChosenAndMarkedUntilItComesBackOrAnotherIsChosen)
{
    const QString drive = env.home() + QStringLiteral("/drive");
    const QByteArray rootLine = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    const QByteArray driveLine = QStringLiteral("40 1 8:17 / %1 rw - ext4 /dev/sdb1 rw\n").arg(drive).toUtf8();
    QComboBox *menu = page->view()->mVolumes;
    const auto entriesForDrive = [&] {
        int found = 0;
        for (int i = 0; i < menu->count(); ++i)
            found += menu->itemData(i).toString() == drive ? 1 : 0;
        return found;
    };

    // The menu as the mount watcher leaves it once the drive is mounted.
    env.root.writeFile(QStringLiteral("proc/self/mountinfo"), rootLine + driveLine);
    page->addVolumesToPopupButton();
    page->addLastSelectedDestinationVolumeIfEjected(drive);
    EXPECT_TRUE(page->mLastUnmountedDevice().isEmpty()) << "a mounted drive is not away";
    EXPECT_EQ(menu->currentData().toString(), drive);
    EXPECT_FALSE(menu->currentText().contains(QLatin1String("not connected"))) << menu->currentText().toStdString();

    env.root.writeFile(QStringLiteral("proc/self/mountinfo"), rootLine);
    page->addLastSelectedDestinationVolumeIfEjected(drive);
    page->addLastSelectedDestinationVolumeIfEjected(drive);
    EXPECT_EQ(page->mLastUnmountedDevice(), drive);
    EXPECT_EQ(menu->currentData().toString(), drive) << "the ejected destination stays chosen";
    EXPECT_TRUE(menu->currentText().contains(QLatin1String("not connected"))) << menu->currentText().toStdString();
    EXPECT_EQ(entriesForDrive(), 1) << "kept once";
    page->view()->resize(900, 600);
    saveScreenshot(page->view(), QStringLiteral("local-backup-destination-not-connected"));

    // Choosing the kept entry is no new choice: nothing is written or said.
    emit menu->activated(menu->currentIndex());
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(page->mLastUnmountedDevice(), drive);

    // Mounted again: listed as any drive.
    env.root.writeFile(QStringLiteral("proc/self/mountinfo"), rootLine + driveLine);
    page->addVolumesToPopupButton();
    EXPECT_TRUE(page->mLastUnmountedDevice().isEmpty());
    EXPECT_EQ(entriesForDrive(), 1);
    EXPECT_FALSE(menu->currentText().contains(QLatin1String("not connected"))) << menu->currentText().toStdString();

    // Away again, and another drive chosen: the kept entry leaves the menu.
    const QString other = env.home() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    mountOnly({other});
    page->addVolumesToPopupButton();
    EXPECT_EQ(page->mLastUnmountedDevice(), drive);
    ASSERT_TRUE(page->setDestination(other)) << message().toStdString();
    EXPECT_TRUE(page->mLastUnmountedDevice().isEmpty());
    EXPECT_EQ(entriesForDrive(), 0) << "the former destination stayed in the menu";
    EXPECT_EQ(menu->currentData().toString(), other);
}
