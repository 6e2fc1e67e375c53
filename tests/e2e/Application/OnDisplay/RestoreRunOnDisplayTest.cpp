// A running restore held, let go on and stopped from each page that starts
// one (the restore page, the search page, the trash page), and a restore
// that the daemon's restart ends, in real windows on a display with a
// window manager, with the real daemon and the stand-ins. Each state is
// photographed from the screen (build/screenshots/restore-run-*.png).
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "tests/e2e/Application/RestorePageFixture.h"
#include "Kavora/Restore/RestoreRunControls.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "tests/e2e/Support/LeavingWithAJob.h"
#include "Kavora/Login/LoginView.h"

#include <QApplication>
#include <QPushButton>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

namespace {

// The whole screen as a person sees it, once the windows had time to draw.
void shootScreen(KVMainController *app, const QString &step)
{
    EXPECT_TRUE(photographScreen(app->mainWindow(), QStringLiteral("restore-run-%1").arg(step))) << qPrintable(step);
}

// The progress types of the restore reports as the pages received them,
// and the completion status of each run that ended (0 done, 1 failed, 2
// stopped).
// The percentages the pages showed of the running restore, in order
// (RestoreRunControls::kBusy while it ran busy), with the window as it was
// the first time the daemon's run showed busy.
struct RestoreReports
{
    explicit RestoreReports(KVMainController *app)
    {
        connection = QObject::connect(app, &KVMainController::progressRouted, [this](const QVariantMap &report) {
            const int type = report.value("operationType").toInt();
            if (type != 2 && type != 3)
                return;
            types << report.value("progressType").toInt();
            if (types.last() == 6)
                endings << report.value("operationData").toMap().value("completionStatus").toInt();
        });
        RemoteViewController *page = app->remoteViewController();
        shownConnection = QObject::connect(page, &RemoteViewController::runStateShown, [this, app, page](int percentage) {
            shown << percentage;
            if (percentage == RestoreRunControls::kBusy && busyWindow.isNull() && page->restoreView()
                && page->restoreView()->mRunControls->mStopButton->isEnabled())
                busyWindow = app->mainWindow()->grab();
        });
    }
    ~RestoreReports()
    {
        QObject::disconnect(connection);
        QObject::disconnect(shownConnection);
    }
    bool has(int type) const { return types.contains(type); }
    // The bar shows a percentage: it opens at 0 once the files are listed
    // (the one big file of these runs tells its next figure as it is done).
    bool percentageShown() const { return std::any_of(shown.cbegin(), shown.cend(), [](int p) { return p >= 0; }); }

    QList<int> types;
    QList<int> endings;
    QList<int> shown;
    QPixmap busyWindow;
    QMetaObject::Connection connection;
    QMetaObject::Connection shownConnection;
};

// The run shows busy until the daemon has listed its files, then its
// percentage: both states photographed.
void expectBusyThenPercentage(KVMainController *app, RestoreReports &reports, const QString &shot)
{
    ASSERT_TRUE(spinUntil([&] { return reports.percentageShown(); }, 30000))
        << "the run never left its busy indicator: " << ::testing::PrintToString(std::vector<int>(reports.shown.cbegin(), reports.shown.cend()));
    ASSERT_FALSE(reports.shown.isEmpty());
    EXPECT_EQ(reports.shown.first(), RestoreRunControls::kBusy) << "a percentage before the daemon listed the files";
    ASSERT_FALSE(reports.busyWindow.isNull()) << "the daemon's run never showed busy";
    const QString folder = builtProgram(QStringLiteral("screenshots"));
    EXPECT_TRUE(reports.busyWindow.save(QDir(folder).filePath(QStringLiteral("restore-run-%1-busy.png").arg(shot))));
    shootScreen(app, shot + QStringLiteral("-percentage"));
}

// The restore started from a page is held from that page's row, let go on,
// and stopped: the daemon says each, the storage tool below the storage
// folder is held by the pause, the row and the restore page follow,
// and the restore page takes the next
// restore once the stop has ended the run. The page's name names the
// photographs.
void holdGoOnAndStop(KVMainController *app, RemoteViewController *restorePage, RestoreRunControls *row, const QString &pageName,
                     RestoreReports &reports, const QString &storage)
{
    // Pause and Stop are offered once the daemon has the run.
    ASSERT_TRUE(spinUntil([&] { return row->isVisibleTo(row->window()) && row->mPauseButton->isEnabled(); }, 60000))
        << qPrintable(row->mRunStatusLabel->text());
    EXPECT_EQ(row->mPauseButton->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(row->mStopButton->isEnabled());
    ASSERT_NO_FATAL_FAILURE(expectBusyThenPercentage(app, reports, pageName));
    shootScreen(app, pageName + QStringLiteral("-1-running"));

    row->mPauseButton->click();
    ASSERT_TRUE(spinUntil([&] { return reports.has(4); }, 20000)) << "the daemon held the run";
    EXPECT_TRUE(restorePage->isRestorePaused());
    EXPECT_EQ(row->mPauseButton->text(), QStringLiteral("Resume"));
    EXPECT_EQ(row->mRunStatusLabel->text(), QStringLiteral("Paused"));
    EXPECT_EQ(restorePage->restoreView()->mOpLabel->text(), QStringLiteral("Paused")) << "the restore page says so too";
    EXPECT_TRUE(spinUntil([&] {
        return !QDir(storage + QStringLiteral("/.standin-state")).entryList({QStringLiteral("held-*")}, QDir::Files).isEmpty();
    }, 5000)) << "the storage tool went on with the paused restore";
    shootScreen(app, pageName + QStringLiteral("-2-paused"));

    row->mPauseButton->click();
    ASSERT_TRUE(spinUntil([&] { return reports.has(5); }, 20000)) << "the daemon let the run go on";
    EXPECT_FALSE(restorePage->isRestorePaused());
    EXPECT_EQ(row->mPauseButton->text(), QStringLiteral("Pause"));
    EXPECT_NE(row->mRunStatusLabel->text(), QStringLiteral("Paused"));
    shootScreen(app, pageName + QStringLiteral("-3-resumed"));
    ASSERT_FALSE(reports.has(6)) << "the restore ended before it could be stopped: the stand-in is too quick";

    row->mStopButton->click();
    EXPECT_EQ(row->mRunStatusLabel->text(), QStringLiteral("Stopping restore operation..."));
    EXPECT_FALSE(row->mStopButton->isEnabled()) << "a stop asked for is not asked again";
    EXPECT_TRUE(restorePage->isRestoreRunning()) << "the page waits for the daemon's end of the run";
    ASSERT_TRUE(spinUntil([&] { return !reports.endings.isEmpty(); }, 60000));
    EXPECT_EQ(reports.endings, QList<int>{2}) << "the run ended as stopped";
    ASSERT_TRUE(spinUntil([&] { return !restorePage->isRestoreRunning(); }, 5000));
    EXPECT_FALSE(row->isVisibleTo(row->window())) << "the row goes with the run";
    EXPECT_TRUE(restorePage->restoreView()->mRestoreButton->isEnabled());
    shootScreen(app, pageName + QStringLiteral("-4-stopped"));
}

// The search and the trash page: the one hit listed is ticked and restored
// from the page, held, let go on and stopped from it; the page hears how
// its restore ended and takes the next.
void restoreTheHitHoldGoOnAndStop(KVMainController *app, SearchView *view, const QString &destination, const QString &pageName,
                                  RestoreReports &reports, const QString &storage)
{
    RemoteViewController *restorePage = app->remoteViewController();
    ASSERT_EQ(view->mHits->rowCount(), 1);
    view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    view->mRestoreDestinationLabel->setText(destination);
    view->mRestoreButton->click();
    ASSERT_TRUE(restorePage->isRestoreRunning()) << qPrintable(view->mOutputLabel->text());
    ASSERT_NO_FATAL_FAILURE(holdGoOnAndStop(app, restorePage, view->mRestoreRunControls, pageName, reports, storage));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("The restore was stopped."));
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
}

} // namespace

// A file big enough for a restore at the stand-in's slow rate to be held
// and stopped, backed up at full speed, then the stand-in slowed.
#define KAVORA_SLOW_RESTORE_SETUP()                                                                                    \
    QByteArray big(3 * 1024 * 1024, Qt::Uninitialized);                                                                \
    for (qsizetype at = 0; at < big.size(); ++at)                                                                      \
        big[at] = char((at * 131) % 251);                                                                              \
    addFile(QStringLiteral("Big/big.bin"), big, 1600000000);                                                           \
    addFile(QStringLiteral("Notes/small.txt"), "small and quick", 1600000000);                                         \
    signIn();                                                                                                          \
    startDaemon();                                                                                                     \
    ASSERT_TRUE(openApplication());                                                                                    \
    controller->mainWindow()->resize(1180, 760);                                                                       \
    ASSERT_TRUE(showActive(controller->mainWindow()));                                                                 \
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";                                                   \
    /* The backup's summary read and closed, as a person does. */                                                      \
    ASSERT_TRUE(spinUntil([&] { return controller->backupViewController()->summaryPanel()->isVisible(); }, 10000));    \
    controller->backupViewController()->summaryPanel()->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"))->click(); \
    slowTheStandIn(160 * 1024);                                                                                        \
    const QString destination = home() + QStringLiteral("/Restored");                                                  \
    QDir().mkpath(destination);                                                                                        \
    giveTree(home());                                                                                                  \
    /* The application's own stand-in runs (as root) made the stand-in's */                                           \
    /* state folder: the profile's tool marks its held run there. */                                                   \
    giveTree(storage())

// The restore page open on the backed-up data, its big folder listed; the
// small file's folder beside it.
#define KAVORA_OPEN_THE_BIG_FOLDER()                                                                                   \
    page = openRestorePage();                                                                                          \
    RestoreTreeModel *tree = page->treeModel();                                                                        \
    const QString bigFolder = itemPathOf(data()) + QStringLiteral("/Big");                                             \
    const QString notes = itemPathOf(data()) + QStringLiteral("/Notes");                                               \
    ASSERT_TRUE(openFolders(page, bigFolder))

// The big folder restored from the restore page into the empty restore
// folder, with the window on the screen, up to the daemon's taking the run.
#define KAVORA_START_THE_BIG_RESTORE()                                                                                 \
    if (!controller->mainWindow()->isVisible())                                                                        \
        ASSERT_TRUE(showActive(controller->mainWindow()));                                                             \
    QDir(destination).removeRecursively();                                                                             \
    QDir().mkpath(destination);                                                                                        \
    giveTree(home());                                                                                                  \
    page = openRestorePage();                                                                                          \
    ASSERT_TRUE(openFolders(page, itemPathOf(data()) + QStringLiteral("/Big")));                                       \
    page->treeModel()->setData(page->treeModel()->indexForPath(itemPathOf(data()) + QStringLiteral("/Big")), Qt::Checked, \
                               Qt::CheckStateRole);                                                                    \
    page->setRestoreDestination(destination);                                                                          \
    ASSERT_EQ(page->startRestore(), QString());                                                                        \
    ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRunControls->mStopButton->isEnabled(); }, 60000))

TEST_F(RestorePage, ARestoreStartedHereIsPausedResumedAndStoppedHere)
{
    KAVORA_SLOW_RESTORE_SETUP();
    RestoreReports reports(controller.get());
    page = openRestorePage();
    const QString bigFolder = itemPathOf(data()) + QStringLiteral("/Big");
    ASSERT_TRUE(openFolders(page, bigFolder));
    page->treeModel()->setData(page->treeModel()->indexForPath(bigFolder), Qt::Checked, Qt::CheckStateRole);
    page->setRestoreDestination(destination);
    page->restoreView()->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->restoreView()->mStatusLabel->text());
    ASSERT_NO_FATAL_FAILURE(holdGoOnAndStop(controller.get(), page, page->restoreView()->mRunControls, QStringLiteral("restore-page"),
                                            reports, storage()));
    EXPECT_EQ(page->statusText(), QStringLiteral("The restore was stopped.")) << "said under the tree";
}

TEST_F(SearchPage, ARestoreStartedHereIsPausedResumedAndStoppedHere)
{
    KAVORA_SLOW_RESTORE_SETUP();
    RestoreReports reports(controller.get());
    SearchViewController *search = controller->searchViewController();
    // Reached from the restore page, as a person does.
    openRestorePage()->restoreView()->mSearchButton->click();
    SearchView *view = search->searchView();
    ASSERT_NE(view, nullptr);
    view->mSearchField->setText(QStringLiteral("big.bin"));
    ASSERT_TRUE(finished(search, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    restoreTheHitHoldGoOnAndStop(controller.get(), view, destination, QStringLiteral("search-page"), reports, storage());
}

TEST_F(TrashPage, ARestoreStartedHereIsPausedResumedAndStoppedHere)
{
    KAVORA_SLOW_RESTORE_SETUP();
    RestoreReports reports(controller.get());
    RemoteViewController *restorePage = openRestorePage();
    const QString bigFile = itemPathOf(data()) + QStringLiteral("/Big/big.bin");
    ASSERT_TRUE(openFolders(restorePage, itemPathOf(data()) + QStringLiteral("/Big")));
    bool deleted = false;
    QObject::connect(restorePage, &RemoteViewController::itemsDeleted,
                     [&](const QStringList &items, const QString &) { deleted = items.size() == 1; });
    restorePage->deleteItems({bigFile});
    ASSERT_TRUE(spinUntil([&] { return deleted; }, 30000));
    SearchViewController *trash = controller->trashViewController();
    restorePage->restoreView()->mViewTrashButton->click();
    SearchView *view = trash->searchView();
    ASSERT_TRUE(finished(trash, [&] { trash->listTrash(); })) << qPrintable(view->mOutputLabel->text());
    restoreTheHitHoldGoOnAndStop(controller.get(), view, destination, QStringLiteral("trash-page"), reports, storage());
}

// The daemon that goes under a running restore ends it. Stopped, it says
// that the run ended; killed, it says nothing: the page must not wait for
// that run for ever (refusing every restore until the next sign-in). Either
// way the page takes restores again once the daemon is back, and the next
// one is done.
TEST_F(RestorePage, ARestoreRunningWhenTheDaemonRestartsLeavesThePageAbleToRestoreAgain)
{
    KAVORA_SLOW_RESTORE_SETUP();
    RestoreReports reports(controller.get());
    KAVORA_OPEN_THE_BIG_FOLDER();
    struct Way
    {
        const char *name;
        bool saysTheEnd;
        std::function<void()> go;
    };
    const QList<Way> ways = {{"restarted", true, [this] { stopDaemon(); }},
                             {"died", false, [this] {
                                  daemon.kill();
                                  daemon.waitForFinished(5000);
                              }}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        const QString shot = QStringLiteral("daemon-%1").arg(QLatin1String(way.name));
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        giveTree(home());
        page->setRestoreDestination(destination);
        slowTheStandIn(160 * 1024);
        tree->setData(tree->indexForPath(notes), Qt::Unchecked, Qt::CheckStateRole);
        tree->setData(tree->indexForPath(bigFolder), Qt::Checked, Qt::CheckStateRole);
        const qsizetype ended = reports.endings.size();
        ASSERT_EQ(page->startRestore(), QString());
        // The daemon has taken the run (its start, or its list made).
        ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRunControls->mStopButton->isEnabled(); }, 60000))
            << "the restore runs";
        shootScreen(controller.get(), shot + QStringLiteral("-1-running"));
        ASSERT_EQ(reports.endings.size(), ended) << "the restore ended before the daemon went: the stand-in is too quick";
        ASSERT_TRUE(page->isRestoreRunning());

        way.go();
        EXPECT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 30000)) << "the page still waits for the lost run";
        EXPECT_EQ(reports.endings.size() > ended, way.saysTheEnd)
            << ::testing::PrintToString(std::vector<int>(reports.endings.cbegin(), reports.endings.cend()));
        EXPECT_TRUE(page->restoreView()->mRestoreButton->isEnabled());
        EXPECT_FALSE(page->restoreView()->mProgressPanel->isVisibleTo(page->restoreView()));
        if (!way.saysTheEnd)
            EXPECT_TRUE(page->statusText().contains(QLatin1String("connection to the Kavora service was lost")))
                << qPrintable(page->statusText());
        shootScreen(controller.get(), shot + QStringLiteral("-2-gone"));

        startDaemon();
        // A run's request is refused while the application's link is down:
        // the restore is asked for once the link is back.
        ASSERT_TRUE(spinUntil([&] { return controller->connected(); }, 30000)) << "the link did not come back";
        slowTheStandIn(0);
        ASSERT_TRUE(openFolders(page, notes)) << qPrintable(page->statusText());
        tree->setData(tree->indexForPath(bigFolder), Qt::Unchecked, Qt::CheckStateRole);
        tree->setData(tree->indexForPath(notes), Qt::Checked, Qt::CheckStateRole);
        const qsizetype endedBefore = reports.endings.size();
        const QString refusal = page->startRestore();
        EXPECT_TRUE(refusal.isEmpty()) << qPrintable(refusal);
        ASSERT_TRUE(spinUntil([&] { return reports.endings.size() > endedBefore; }, 90000)) << qPrintable(page->statusText());
        EXPECT_EQ(reports.endings.last(), 0);
        QStringList restored;
        QDirIterator walk(home(), QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
            if (const QString file = walk.next(); file.endsWith(QLatin1String("small.txt")) || file.endsWith(QLatin1String("big.bin")))
                restored << file;
        EXPECT_EQ(readAll(destination + QStringLiteral("/Notes/small.txt")), QByteArray("small and quick"))
            << qPrintable(restored.join(QLatin1Char(' '))) << "\n" << qPrintable(page->summaryText());
        shootScreen(controller.get(), shot + QStringLiteral("-3-restored-again"));
        // The daemon lets the run go before it takes the next.
        ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning() && operationsLeft(); }, 30000));
    }
}

// Signing out or closing the window while a restore runs asks first; the
// answer that the work should not go on stops the restore through the same
// road as Stop: the daemon ends the run before the file is all there.
TEST_F(RestorePage, ARestoreRunningAtSignOutOrWindowCloseIsStoppedOnceTheUserSaysSo)
{
    KAVORA_SLOW_RESTORE_SETUP();
    struct Way
    {
        const char *name;
        const char *question;
        bool firstButton;
        std::function<void()> leave;
    };
    // The window's question: Yes closes and lets the work go on, No stops it.
    // The sign-out's: Yes stops it. The window is shown again after its
    // close; the sign-out comes last.
    const QList<Way> ways = {
        {"window-close", "closeQuestion", false, [this] { controller->mainWindow()->close(); }},
        {"sign-out", "AlertPanel", true, [this] { controller->loginViewController()->DisconnectAccount(true); }}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        const qsizetype stopsBefore = trace("InteractiveTrace.log").count(QLatin1String("Perform action: Stop for operation"));
        KAVORA_START_THE_BIG_RESTORE();
        shootScreen(controller.get(), QStringLiteral("%1-1-running").arg(QLatin1String(way.name)));

        const QString asked = answerAlert(way.question, way.firstButton, way.leave, nullptr,
                                          QStringLiteral("restore-run-%1-2-asked").arg(QLatin1String(way.name)));
        EXPECT_TRUE(asked.contains(QLatin1String("in progress"))) << qPrintable(asked);
        EXPECT_TRUE(spinUntil([&] {
            return trace("InteractiveTrace.log").count(QLatin1String("Perform action: Stop for operation")) > stopsBefore;
        }, 20000)) << "the daemon was not asked to stop the restore";
        EXPECT_TRUE(spinUntil([&] { return operationsLeft(); }, 30000)) << "the run ended";
        EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/Big/big.bin"))) << "the restore went on to its end";
        // The page no longer shows the run as stopping: it hears the end,
        // or, signed out and hearing no more of the account, it ends the run
        // it stopped at the sign-out.
        EXPECT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 10000)) << qPrintable(page->statusText());
        EXPECT_TRUE(page->restoreView()->mRunControls->isHidden());
        if (QLatin1String(way.name) == QLatin1String("sign-out"))
            EXPECT_EQ(page->statusText(), QStringLiteral("The restore was stopped."));
        // The window opened again shows the page the restore left.
        if (!controller->mainWindow()->isVisible())
            ASSERT_TRUE(showActive(controller->mainWindow()));
        shootScreen(controller.get(), QStringLiteral("%1-3-stopped").arg(QLatin1String(way.name)));
    }
}

namespace {

class AppShell : public RestorePage
{
};

} // namespace

// Each way of leaving while a restore runs, answered each way. The answer
// that keeps the restore lets it go on to the whole file, and the daemon's
// job list is empty once it ended; the one that stops it, and the machine
// powering off (which asks nothing), end the run before the file is all
// there, the daemon listing no job of it afterwards.
TEST_F(AppShell, ARestoreRunningWhenTheUserLeavesGoesOnOrStopsAsSheAnswers)
{
    KAVORA_SLOW_RESTORE_SETUP();
    RestoreReports reports(controller.get());
    const QString restored = destination + QStringLiteral("/Big/big.bin");
    for (const LeavingWithAJob &way : leavingWithAJob()) {
        SCOPED_TRACE(way.name);
        const QString shot = QStringLiteral("leaving-%1").arg(QLatin1String(way.name));
        const qsizetype ended = reports.endings.size();
        KAVORA_START_THE_BIG_RESTORE();
        ASSERT_TRUE(hasJobRecord()) << "the daemon does not list the run";
        shootScreen(controller.get(), shot + QStringLiteral("-1-running"));

        const QString asked = way.leave(controller.get(), QStringLiteral("restore-run-%1-2-asked").arg(shot));
        if (QLatin1String(way.name) != QLatin1String("power-off"))
            EXPECT_TRUE(asked.contains(QLatin1String("in progress"))) << qPrintable(asked);
        if (way.keeps) {
            EXPECT_TRUE(hasJobRecord()) << "the answer ended the restore";
            ASSERT_TRUE(spinUntil([&] { return reports.endings.size() > ended; }, 90000)) << "the restore did not end";
            EXPECT_EQ(reports.endings.last(), 0) << "the restore kept did not finish";
            EXPECT_EQ(readAll(restored), big);
        }
        EXPECT_TRUE(spinUntil([&] { return operationsLeft(); }, 30000)) << "the daemon still lists the job";
        if (!way.keeps)
            EXPECT_FALSE(QFile::exists(restored)) << "the restore went on to its end";
        EXPECT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 10000)) << qPrintable(page->statusText());
        if (!controller->mainWindow()->isVisible())
            ASSERT_TRUE(showActive(controller->mainWindow()));
        shootScreen(controller.get(), shot + QStringLiteral("-3-ended"));
    }
}

// A restore the sign-out leaves running (the scheduler's: the user's own
// runs stop with her account, a scheduled one is the computer's) goes to no
// page while she is signed out; signed in again, the restore page shows it
// to its end, and its Restore button starts the next restore, which ends.
TEST_F(AppShell, ARestoreTheSignOutLeftRunningLeavesTheRestoreButtonWorkingAfterTheNextSignIn)
{
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    KAVORA_SLOW_RESTORE_SETUP();
    RestoreReports reports(controller.get());
    KAVORA_OPEN_THE_BIG_FOLDER();
    tree->setData(tree->indexForPath(bigFolder), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return page->restoresetViewController()->restoreFiles() == QStringList{bigFolder}; }, 5000));
    const QString scheduled = scheduleTheRestoreSoon(QStringLiteral("Scheduled"));
    ASSERT_FALSE(HasFailure());
    controller->tabViewController()->displayRestoreView();
    ASSERT_TRUE(spinUntil([&] { return page->isRestoreRunning() && !page->isInteractive(); }, 120000))
        << "the scheduled restore did not show: " << qPrintable(trace("ScheduleTrace.log").right(2000));
    shootScreen(controller.get(), QStringLiteral("after-sign-out-1-scheduled-running"));

    const QString asked = answerAlert("AlertPanel", true, [this] { controller->loginViewController()->DisconnectAccount(true); });
    ASSERT_FALSE(controller->isLoginCompleted()) << qPrintable(asked);
    EXPECT_FALSE(page->isRestoreRunning()) << "a run whose reports go to no page would refuse every restore";
    EXPECT_TRUE(hasJobRecord()) << "the sign-out stopped the scheduled restore";
    EXPECT_FALSE(QFile::exists(scheduled + QStringLiteral("/Big/big.bin"))) << "the scheduled restore ended before the sign-out";

    LoginView *form = controller->loginViewController()->view();
    form->mPasswordField->setText(accountPassword);
    form->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000))
        << qPrintable(form->mErrorLabel->text());
    page = openRestorePage();
    // The scheduled restore goes on to its end, shown here or not.
    ASSERT_TRUE(spinUntil([&] { return operationsLeft(); }, 120000)) << "the scheduled restore did not end";
    EXPECT_EQ(readAll(scheduled + QStringLiteral("/Big/big.bin")), big) << "the restore left running did not finish";
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 10000)) << qPrintable(page->statusText());
    EXPECT_TRUE(page->restoreView()->mRestoreButton->isEnabled());
    shootScreen(controller.get(), QStringLiteral("after-sign-out-2-signed-in-again"));

    slowTheStandIn(0);
    tree = page->treeModel();
    ASSERT_TRUE(openFolders(page, notes)) << qPrintable(page->statusText());
    if (tree->indexForPath(bigFolder).isValid())
        tree->setData(tree->indexForPath(bigFolder), Qt::Unchecked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(notes), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return page->restoresetViewController()->restoreFiles() == QStringList{notes}; }, 5000));
    page->setRestoreDestination(destination);
    const qsizetype ended = reports.endings.size();
    page->restoreView()->mRestoreButton->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(page->statusText());
    ASSERT_TRUE(spinUntil([&] { return reports.endings.size() > ended; }, 90000)) << qPrintable(page->statusText());
    EXPECT_EQ(reports.endings.last(), 0);
    EXPECT_EQ(readAll(destination + QStringLiteral("/Notes/small.txt")), QByteArray("small and quick"));
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 10000));
    EXPECT_TRUE(page->restoreView()->mRestoreButton->isEnabled());
    shootScreen(controller.get(), QStringLiteral("after-sign-out-3-restored"));
}

// A deduplicating account's trash is a tree of its own, with the same row.
TEST_F(TrashPage, ARestoreStartedFromADeduplicatingAccountsTrashIsPausedResumedAndStoppedThere)
{
    QByteArray big(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype at = 0; at < big.size(); ++at)
        big[at] = char((at * 137) % 253);
    addFile(QStringLiteral("Docs/Old/big.bin"), big, 1600000000);
    ASSERT_TRUE(backUpADeduplicatingAccountAndTrashTwoItems());
    ASSERT_TRUE(spinUntil([&] { return controller->backupViewController()->summaryPanel()->isVisible(); }, 10000));
    controller->backupViewController()->summaryPanel()->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"))->click();
    controller->mainWindow()->resize(1180, 760);
    ASSERT_TRUE(showActive(controller->mainWindow()));
    slowTheStandIn(160 * 1024);
    const QString destination = home() + QStringLiteral("/Restored");
    QDir().mkpath(destination);
    giveTree(home());
    giveTree(storage());
    RestoreReports reports(controller.get());

    TrashDeduplicationViewController *trash = openDedupTrash();
    TrashDedupView *view = trash->view();
    RestoreTreeModel *trashTree = trash->treeModel();
    ASSERT_TRUE(spinUntil([&] { return trashTree->isFetched(QString()); }, 30000)) << qPrintable(view->mOpLabel->text());
    ASSERT_TRUE(openFoldersOf(trashTree, view->mOutlineView, dedupDocs())) << qPrintable(view->mOpLabel->text());
    trashTree->setData(trashTree->indexForPath(dedupDocs() + QStringLiteral("/Old")), Qt::Checked, Qt::CheckStateRole);
    view->mRestoreDestinationLabel->setText(destination);
    view->mRestoreNowBtn->click();
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mOpLabel->text());
    ASSERT_NO_FATAL_FAILURE(
        holdGoOnAndStop(controller.get(), page, view->mRestoreRunControls, QStringLiteral("dedup-trash-page"), reports, storage()));
    EXPECT_TRUE(view->mOpLabel->text().startsWith(QStringLiteral("The restore was stopped."))) << qPrintable(view->mOpLabel->text());
    EXPECT_TRUE(view->mRestoreNowBtn->isEnabled());
}

// A restore another client starts as the account's restore job (the older
// job road) shows on the restore page from the daemon's job reports, with
// its progress and elapsed time, and is stopped from the page as that job.
TEST_F(RestorePage, ARestoreJobAnotherClientStartedShowsHereAndIsStoppedFromHere)
{
    KAVORA_SLOW_RESTORE_SETUP();
    page = openRestorePage();
    RestoreReports reports(controller.get());
    RestoreRunControls *row = page->restoreView()->mRunControls;
    sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                {{QStringLiteral("dragDrop"),
                  QVariantMap{{QStringLiteral("restoreLocation"), destination},
                              {QStringLiteral("restoreFilesSize"),
                               QVariantList{QVariantMap{{QStringLiteral("FileName"), QLatin1Char('/') + itemPathOf(data()) + QStringLiteral("/Big")},
                                                        {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}}});
    ASSERT_TRUE(spinUntil([&] { return page->isRestoreRunning() && row->mStopButton->isEnabled(); }, 60000))
        << qPrintable(page->statusText());
    EXPECT_FALSE(page->restoreView()->mRestoreButton->isEnabled());
    ASSERT_NO_FATAL_FAILURE(expectBusyThenPercentage(controller.get(), reports, QStringLiteral("job")));
    EXPECT_EQ(row->mRunProgressBar->maximum(), 100);
    shootScreen(controller.get(), QStringLiteral("job-1-running"));
    row->mStopButton->click();
    EXPECT_EQ(row->mRunStatusLabel->text(), QStringLiteral("Stopping restore operation..."));
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 60000)) << "the job's end did not reach the page";
    EXPECT_TRUE(page->restoreView()->mRestoreButton->isEnabled());
    EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(page->statusText(), QStringLiteral("The restore was stopped.")) << qPrintable(page->statusText());
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/Big/big.bin"))) << "the job went on to its end";
    shootScreen(controller.get(), QStringLiteral("job-2-stopped"));
}

// Disconnect in a restore's first moment: the page has asked for the run
// and the daemon has not told of it yet (an online restore first waits for
// the service's word that this computer is trusted). The sign-out asks,
// and Yes stops the run wherever it is: a request still waiting for that
// word never goes out, one the daemon has is stopped and its job goes at
// once. Signed out, the page hears no more of the account's runs, so a
// stop kept for the daemon's first report would never go.
class AppShellEarlyRestoreStop : public RestorePage
{
};

TEST_F(AppShellEarlyRestoreStop, DisconnectBeforeTheDaemonToldOfTheRestoreStopsItAndLeavesNoJob)
{
    KAVORA_SLOW_RESTORE_SETUP();
    page = openRestorePage();
    const QString bigFolder = itemPathOf(data()) + QStringLiteral("/Big");
    ASSERT_TRUE(openFolders(page, bigFolder));
    page->treeModel()->setData(page->treeModel()->indexForPath(bigFolder), Qt::Checked, Qt::CheckStateRole);
    page->setRestoreDestination(destination);
    const auto count = [this](const char *text) { return trace("InteractiveTrace.log").count(QLatin1String(text)); };
    const auto appTrace = [] { return QString::fromUtf8(readAll(KVAppTrace::path())); };
    const auto trustChecksAnswered = [&] {
        const QString text = appTrace();
        return text.count(QLatin1String("/kavora/login/trusted/check/ip Response")) + text.count(QLatin1String("/kavora/login/trusted/check/ip Error"));
    };
    const qsizetype stopsBefore = count("Perform action: Stop for operation");
    const qsizetype restoresBefore = count("Starting Operation With type OnlineRestoreOp");
    const qsizetype checksBefore = trustChecksAnswered();
    const qsizetype droppedBefore = appTrace().count(QLatin1String("dropped before it went out"));
    ASSERT_EQ(page->startRestore(), QString());
    // No event has been taken since the request: the daemon's word about
    // the run cannot have reached the page.
    ASSERT_FALSE(page->restoreView()->mRunControls->mStopButton->isEnabled());

    const QString asked = answerAlert("AlertPanel", true, [this] { controller->loginViewController()->DisconnectAccount(true); },
                                      nullptr, QStringLiteral("restore-run-early-sign-out-1-asked"));
    EXPECT_TRUE(asked.contains(QLatin1String("in progress"))) << qPrintable(asked);
    const bool dropped = appTrace().count(QLatin1String("dropped before it went out")) > droppedBefore;
    SCOPED_TRACE(dropped ? "the request was dropped before it went out" : "the daemon had the request");
    if (dropped) {
        // The service is asked about this computer only once the files
        // already in the restore folder were looked at: a start dropped
        // during that look asks nothing. An answer, if one comes, brings
        // neither an alert nor the request.
        spinUntil([&] { return trustChecksAnswered() > checksBefore; }, 5000);
        EXPECT_FALSE(page->isRestoreRunning()) << "the page still shows the run the user stopped";
        // Bounded look for what must not come: the request after the stop.
        EXPECT_FALSE(spinUntil([&] { return count("Starting Operation With type OnlineRestoreOp") > restoresBefore; }, 3000))
            << "the restore went to the daemon after the user stopped it";
    } else {
        ASSERT_TRUE(spinUntil([&] { return trustChecksAnswered() > checksBefore; }, 20000)) << "the service never answered the trust check";
        ASSERT_TRUE(spinUntil([&] { return count("Perform action: Stop for operation") > stopsBefore; }, 20000))
            << "the daemon was not asked to stop the restore";
    }
    QElapsedTimer sinceStop;
    sinceStop.start();
    // The run ends as a stopped run does: its engines go and its job with
    // them, in a few seconds and not after a half-minute wait.
    EXPECT_TRUE(spinUntil([&] { return operationsLeft(); }, 8000))
        << "the daemon still holds the account's job " << sinceStop.elapsed() << " ms after the stop\n"
        << qPrintable(trace("InteractiveTrace.log").right(3000));
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/Big/big.bin"))) << "the restore went on to its end";
    if (!controller->mainWindow()->isVisible())
        ASSERT_TRUE(showActive(controller->mainWindow()));
    shootScreen(controller.get(), QStringLiteral("early-sign-out-2-signed-out"));
}
