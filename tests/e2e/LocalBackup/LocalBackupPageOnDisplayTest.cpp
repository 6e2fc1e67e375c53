// The local backup page's run control in the real main window, on a
// display with a window manager, with the real daemon: a running local
// backup is paused, resumed and stopped from the page; a drive ejected while
// it runs ends the run with the disk named in its summary; closing the
// window with a run going asks, and "No" stops it; the set list shows
// sizes and dates, takes dropped files and asks before it removes. Each state is
// photographed from the screen (build/screenshots/local-run-*.png).
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/TabView.h"
#include "Kavora/Shell/KVVisualHelpOverlay.h"
#include "tests/e2e/LocalBackup/LocalBackupPageFixture.h"
#include "tests/e2e/Support/LeavingWithAJob.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/LocalBackup/LocalBackupSetList.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/PropertyList.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QUrl>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>

namespace {

class LocalBackupPage : public LocalBackupPageFixture
{
protected:
    // Twenty files of 20 kB at a quarter of 100 kB/s: the run lasts long
    // enough to be paused, ejected or stopped on the way.
    void SetUp() override
    {
        LocalBackupPageFixture::SetUp();
        slowTransfers(100000, 25);
        for (int i = 0; i < 20; ++i)
            addFile(QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0')), QByteArray(20000, char('a' + i)));
    }

    // The page in the main window on the screen, the drive at the folder
    // as its destination and the data folder as its set; null when a step
    // failed (the reason is recorded).
    LocalBackupViewController *pageOnScreen(const std::function<bool(const QString &)> &plug, const QString &volume)
    {
        LocalBackupViewController *page = openPage();
        if (!page) {
            ADD_FAILURE() << trace("DaemonTrace.log").toStdString();
            return nullptr;
        }
        QObject::connect(controller.get(), &KVMainController::progressRouted, [this](const QVariantMap &report) {
            if (report.value(QStringLiteral("operationDetailedType")).toInt() == 8)
                reports << report.value(QStringLiteral("progressType")).toInt();
        });
        if (!plug(volume)) {
            ADD_FAILURE() << "no drive can be mounted here";
            return nullptr;
        }
        controller->mainWindow()->resize(1000, 700);
        if (!showActive(controller->mainWindow())) {
            ADD_FAILURE() << "the main window did not come up";
            return nullptr;
        }
        // The choice made before the window showed, as the user makes it
        // on the screen.
        controller->backupContainer()->view()->localBackupTypeChangeBtn->click();
        if (!spinUntil([&] { return page->view()->isVisible(); }, 5000)) {
            ADD_FAILURE() << "the local backup page is not on the screen";
            return nullptr;
        }
        if (!page->setDestination(volume)) {
            ADD_FAILURE() << page->view()->mMessageLabel->text().toStdString();
            return nullptr;
        }
        page->addToBackupSet(data());
        return page;
    }

    // Backup Now, up to the daemon's first figures of the run.
    bool startAndWaitForProgress(LocalBackupViewController *page)
    {
        page->view()->localStartBackupImmdtly->click();
        return page->isRunning() && spinUntil([&] { return reports.contains(1); }, 60000);
    }

    ProgressView *panel(LocalBackupViewController *page) const { return page->view()->findChild<ProgressView *>(); }

    // The whole screen as a person sees it, once the windows drew.
    void shoot(const QString &step)
    {
        const QString folder = builtProgram(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        EXPECT_TRUE(photographScreen(controller->mainWindow()).save(QDir(folder).filePath(QStringLiteral("local-run-%1.png").arg(step))));
    }

    // Runs the action, answering the alert of that name (a message box or
    // an alert panel) with the button that answer() picks once it shows;
    // false when none came.
    bool answering(const QString &name, const std::function<QAbstractButton *(QWidget *)> &answer, const std::function<void()> &action,
                   const QString &shot)
    {
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                QWidget *alert = top->objectName() == name ? top : top->findChild<QWidget *>(name);
                if (answered || !alert || !alert->isVisible())
                    continue;
                answered = true;
                poll.stop();
                shoot(shot);
                answer(alert)->click();
                return;
            }
        });
        poll.start(50);
        action();
        spinUntil([&] { return answered; }, 10000);
        return answered;
    }

    QList<int> reports;
};

} // namespace

// Pause holds the run (the daemon says it paused, the button reads Resume),
// Resume lets it go on, and Stop, once the user agreed, ends it as stopped.
TEST_F(LocalBackupPage, ARunningBackupIsPausedResumedAndStopped)
{
    LocalBackupViewController *page =
        pageOnScreen([&](const QString &volume) { return drive.attach(volume); }, root.filePath(QStringLiteral("media/Stick")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(startAndWaitForProgress(page)) << trace("InteractiveTrace.log").toStdString();
    ProgressView *progress = panel(page);
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(progress->mPauseButton->isVisible()) << "Pause is in sight while the backup runs";
    EXPECT_EQ(progress->mPauseButton->text(), QStringLiteral("Pause"));
    shoot(QStringLiteral("1-running"));

    progress->mPauseButton->click();
    EXPECT_TRUE(page->isPaused());
    ASSERT_TRUE(spinUntil([&] { return reports.contains(4); }, 30000)) << "the daemon did not pause";
    EXPECT_EQ(progress->mPauseButton->text(), QStringLiteral("Resume"));
    // Paused, the run copies nothing more: the daemon reports no figures.
    const qsizetype figuresWhenPaused = reports.count(1);
    QElapsedTimer held;
    held.start();
    spinUntil([&] { return held.elapsed() > 3000; }, 4000);
    EXPECT_LE(reports.count(1), figuresWhenPaused + 1) << "the run went on while paused";
    EXPECT_TRUE(page->isRunning());
    shoot(QStringLiteral("2-paused"));

    progress->mPauseButton->click();
    EXPECT_FALSE(page->isPaused());
    ASSERT_TRUE(spinUntil([&] { return reports.contains(5); }, 30000)) << "the daemon did not resume";
    const qsizetype figuresWhenResumed = reports.count(1);
    ASSERT_TRUE(spinUntil([&] { return reports.count(1) > figuresWhenResumed || !page->isRunning(); }, 30000));
    EXPECT_EQ(progress->mPauseButton->text(), QStringLiteral("Pause"));
    ASSERT_TRUE(page->isRunning()) << "the run ended before it could be stopped";
    shoot(QStringLiteral("3-resumed"));

    ASSERT_TRUE(answering(
        QStringLiteral("localBackupStopQuestion"),
        [](QWidget *box) {
            auto *question = qobject_cast<QMessageBox *>(box);
            for (QAbstractButton *button : question->buttons())
                if (button->text() == QLatin1String("Stop"))
                    return button;
            return question->buttons().constFirst();
        },
        [&] { progress->mStopButton->click(); }, QStringLiteral("4-stop-question")));
    ASSERT_TRUE(spinUntil([&] { return !page->isRunning(); }, 60000)) << trace("InteractiveTrace.log").toStdString();
    const QString summary = page->view()->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.startsWith(QLatin1String("Local backup was stopped."))) << summary.toStdString();
    EXPECT_TRUE(page->view()->mBackupSummaryTextView->isVisible());
    shoot(QStringLiteral("5-stopped"));
}

// The drive goes away while the backup runs: the page stops the run, which
// ends as failed with the ejected disk named in its summary; the page is
// ready for the next run, the drive kept in its menu as not connected.
TEST_F(LocalBackupPage, ADriveEjectedDuringTheBackupEndsItWithTheDiskNamed)
{
    const QString image = root.filePath(QStringLiteral("drive.img"));
    LocalBackupViewController *page = pageOnScreen([&](const QString &volume) { return drive.plugImage(image, volume); },
                                                   root.filePath(QStringLiteral("media/Holiday Drive")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(startAndWaitForProgress(page)) << trace("InteractiveTrace.log").toStdString();
    shoot(QStringLiteral("6-before-eject"));
    drive.detach();
    ASSERT_TRUE(spinUntil([&] { return !page->isRunning(); }, 120000)) << trace("InteractiveTrace.log").toStdString();
    const QString summary = page->view()->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.startsWith(QLatin1String("Local backup failed."))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Backup failed since the selected disk 'Holiday Drive' for local backup was ejected.")))
        << summary.toStdString();
    EXPECT_FALSE(page->isDiskEjectedWhileBackupIsInprogress()) << "the next run starts with no eject noted";
    EXPECT_TRUE(page->view()->localStartBackupImmdtly->isEnabled());
    // The mount folder left behind is no destination with free space.
    EXPECT_TRUE(spinUntil([&] { return page->view()->mSpaceLabel->text().endsWith(QLatin1String("is not attached")); }, 10000))
        << page->view()->mSpaceLabel->text().toStdString();
    // The drive stays the destination in the menu, marked as away.
    EXPECT_EQ(page->view()->mVolumes->currentData().toString(), root.filePath(QStringLiteral("media/Holiday Drive")));
    EXPECT_TRUE(page->view()->mVolumes->currentText().startsWith(QLatin1String("Holiday Drive - not connected")))
        << page->view()->mVolumes->currentText().toStdString();
    shoot(QStringLiteral("7-ejected-summary"));
}

// Closing the window while the local backup runs asks whether to go on in
// the background; "No" stops the run, as it stops an online backup.
TEST_F(LocalBackupPage, ClosingTheWindowAsksAndNoStopsTheLocalBackup)
{
    LocalBackupViewController *page =
        pageOnScreen([&](const QString &volume) { return drive.attach(volume); }, root.filePath(QStringLiteral("media/Stick")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(startAndWaitForProgress(page)) << trace("InteractiveTrace.log").toStdString();
    bool closes = false;
    ASSERT_TRUE(answering(
        QStringLiteral("closeQuestion"), [](QWidget *panel) { return static_cast<AlertPaneWindowController *>(panel)->mCancelButton(); },
        [&] { closes = controller->windowShouldClose(); }, QStringLiteral("8-close-question")));
    EXPECT_TRUE(closes);
    ASSERT_TRUE(spinUntil([&] { return reports.contains(6); }, 60000)) << trace("InteractiveTrace.log").toStdString();
    EXPECT_FALSE(page->isRunning());
    const QString summary = page->view()->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.startsWith(QLatin1String("Local backup was stopped."))) << summary.toStdString();
    shoot(QStringLiteral("9-stopped-at-close"));
}

// Signing out while the local backup runs asks first; Yes stops the run
// as the account is signed out, and the daemon lists no job of it then.
TEST_F(LocalBackupPage, SigningOutAsksAndYesStopsTheLocalBackup)
{
    LocalBackupViewController *page =
        pageOnScreen([&](const QString &volume) { return drive.attach(volume); }, root.filePath(QStringLiteral("media/Stick")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(startAndWaitForProgress(page)) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(answering(
        QStringLiteral("AlertPanel"), [](QWidget *panel) { return static_cast<AlertPaneWindowController *>(panel)->mOkButton(); },
        [&] { controller->loginViewController()->DisconnectAccount(true); }, QStringLiteral("13-sign-out-question")));
    // Signed out, the page hears no more of the run: the daemon's files say
    // how it ended.
    EXPECT_TRUE(spinUntil([&] { return trace("InteractiveTrace.log").contains(QLatin1String("[LocalBackup] Operation Cancelled")); },
                          30000))
        << "the daemon was not asked to stop the run";
    EXPECT_TRUE(spinUntil([&] {
        const QVariantMap jobs = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist"))).toMap();
        return jobs.value(QStringLiteral("acc")).toList().isEmpty();
    }, 30000)) << "the job list still holds the stopped run";
    shoot(QStringLiteral("14-stopped-at-sign-out"));
}

namespace {

class AppShell : public LocalBackupPage
{
};

} // namespace

// Each way of leaving while the local backup runs, answered each way. The
// answer that keeps the run lets it copy the whole set to the drive, and
// the daemon's job list is empty once it ended; the one that stops it, and
// the machine powering off (which asks nothing), end the run before all of
// the set is on the drive, the job list empty afterwards. Each round
// changes every file, so that each run has the whole set to copy.
TEST_F(AppShell, ALocalBackupRunningWhenTheUserLeavesGoesOnOrStopsAsSheAnswers)
{
    const QString volume = root.filePath(QStringLiteral("media/Stick"));
    LocalBackupViewController *page = pageOnScreen([&](const QString &at) { return drive.attach(at); }, volume);
    ASSERT_NE(page, nullptr);
    const auto jobListEmpty = [this] {
        const QVariantMap jobs = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist"))).toMap();
        return jobs.value(QStringLiteral("acc")).toList().isEmpty();
    };
    int round = 0;
    for (const LeavingWithAJob &way : leavingWithAJob()) {
        SCOPED_TRACE(way.name);
        ++round;
        QList<QByteArray> contents;
        for (int i = 0; i < 20; ++i) {
            contents << QByteArray(20000 + round, char('a' + i));
            addFile(QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0')), contents.last());
        }
        const auto onTheDrive = [&] {
            const QList<QByteArray> copies = filesBelow(volume).values();
            return qsizetype(std::count_if(contents.cbegin(), contents.cend(), [&](const QByteArray &c) { return copies.contains(c); }));
        };
        const QString shot = QStringLiteral("leaving-%1").arg(QLatin1String(way.name));
        if (!controller->mainWindow()->isVisible())
            ASSERT_TRUE(showActive(controller->mainWindow()));
        reports.clear();
        ASSERT_TRUE(startAndWaitForProgress(page)) << trace("InteractiveTrace.log").toStdString();
        ASSERT_FALSE(jobListEmpty()) << "the daemon does not list the run";
        shoot(shot + QStringLiteral("-1-running"));

        const QString asked = way.leave(controller.get(), QStringLiteral("local-run-%1-2-asked").arg(shot));
        if (QLatin1String(way.name) != QLatin1String("power-off"))
            EXPECT_TRUE(asked.contains(QLatin1String("in progress"))) << qPrintable(asked);
        const bool signedOut = QLatin1String(way.name) == QLatin1String("sign-out-yes");
        if (way.keeps)
            EXPECT_FALSE(jobListEmpty()) << "the answer ended the run";
        // Signed out, the page hears no more of the run: the daemon's files
        // say how it ended.
        if (!signedOut)
            ASSERT_TRUE(spinUntil([&] { return reports.contains(6); }, 120000)) << trace("InteractiveTrace.log").toStdString();
        EXPECT_TRUE(spinUntil(jobListEmpty, 30000)) << "the job list still holds the run";
        const QString summary = page->view()->mBackupSummaryTextView->toPlainText();
        if (way.keeps) {
            EXPECT_TRUE(summary.startsWith(QLatin1String("Local backup completed successfully."))) << summary.toStdString();
            EXPECT_EQ(onTheDrive(), contents.size()) << "the run kept did not copy the whole set";
        } else {
            if (!signedOut)
                EXPECT_TRUE(summary.startsWith(QLatin1String("Local backup was stopped."))) << summary.toStdString();
            EXPECT_LT(onTheDrive(), contents.size()) << "the run went on to its end";
        }
        if (!controller->mainWindow()->isVisible())
            ASSERT_TRUE(showActive(controller->mainWindow()));
        shoot(shot + QStringLiteral("-3-ended"));
    }
}

// The set list on the screen: each item with its size and date, a file
// dragged onto the list joins the set, the size column's header sorts by
// size, and Remove lists what goes and asks: Cancel keeps it, Remove takes
// it out. After a backup the destination shows the space the backup takes.
TEST_F(LocalBackupPage, TheSetListShowsSizesAndDatesAndAsksBeforeItRemoves)
{
    const QString notes = QDir::cleanPath(addFile(QStringLiteral("../notes.txt"), QByteArray(1500, 'n'), 1700000000));
    LocalBackupViewController *page =
        pageOnScreen([&](const QString &volume) { return drive.attach(volume); }, root.filePath(QStringLiteral("media/Stick")));
    ASSERT_NE(page, nullptr);
    QTreeView *list = page->view()->mLocalBackupSetTableView;
    QAbstractItemModel *rows = list->model();
    const auto rowOf = [&](const QString &path) -> QModelIndex {
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->index(row, LocalBackupSetList::NameColumn).data(Qt::UserRole).toString() == path)
                return rows->index(row, LocalBackupSetList::NameColumn);
        return {};
    };
    const auto text = [&](const QString &path, int column) { return rowOf(path).siblingAtColumn(column).data().toString(); };

    // The file dropped on the list, as a file manager drops it.
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(notes)});
    const QPoint onList = list->viewport()->rect().center();
    QDragEnterEvent enter(onList, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the list takes files while no backup runs";
    QDropEvent drop(QPointF(onList), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    EXPECT_EQ(page->localBackupSet(), (QStringList{data(), notes}));

    // The folder's 400 kB measured, the file's date as the list shows dates.
    const QString folderSize = TRUtility::formatedFileSizeAsString(400000);
    ASSERT_TRUE(spinUntil([&] {
        return rowOf(data()).isValid() && rowOf(notes).isValid() && text(data(), LocalBackupSetList::SizeColumn) == folderSize
               && text(notes, LocalBackupSetList::SizeColumn) == TRUtility::formatedFileSizeAsString(1500);
    }, 30000));
    EXPECT_EQ(text(notes, LocalBackupSetList::DateColumn),
              LocalBackupSetList::dateText(QDateTime::fromSecsSinceEpoch(1700000000)));
    EXPECT_FALSE(text(data(), LocalBackupSetList::DateColumn).isEmpty());
    EXPECT_EQ(page->view()->mTotalsLabel->text(), QStringLiteral("Total Size: %1").arg(TRUtility::formatedFileSizeAsString(401500)));

    // The size header, clicked twice: largest first.
    QHeaderView *header = list->header();
    const QPoint sizeHeader(header->sectionViewportPosition(LocalBackupSetList::SizeColumn) + 5, header->height() / 2);
    for (int click = 0; click < 2; ++click) {
        QMouseEvent press(QEvent::MouseButtonPress, sizeHeader, header->viewport()->mapToGlobal(sizeHeader), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, sizeHeader, header->viewport()->mapToGlobal(sizeHeader), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &release);
    }
    EXPECT_EQ(header->sortIndicatorSection(), LocalBackupSetList::SizeColumn);
    const bool largestFirst = rows->index(0, LocalBackupSetList::NameColumn).data(Qt::UserRole).toString() == data();
    EXPECT_EQ(largestFirst, header->sortIndicatorOrder() == Qt::DescendingOrder);
    shoot(QStringLiteral("10-set-list"));

    // Remove asks with the items listed; Cancel keeps the set.
    list->selectionModel()->select(rowOf(notes), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page->view()->mRemoveButton->click();
    QDialog *question = page->backupSetList()->fileListingPanel();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(spinUntil([&] { return question->isVisible(); }, 5000));
    EXPECT_TRUE(question->findChild<QTextEdit *>(QStringLiteral("mFileListingText"))->toPlainText().contains(QLatin1String("notes.txt")));
    shoot(QStringLiteral("11-remove-question"));
    question->findChild<QPushButton *>(QStringLiteral("doNotDeleteSelectedItems"))->click();
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(page->localBackupSet(), (QStringList{data(), notes}));
    page->view()->mRemoveButton->click();
    ASSERT_TRUE(question->isVisible());
    question->findChild<QPushButton *>(QStringLiteral("deleteChosenItems"))->click();
    EXPECT_EQ(page->localBackupSet(), QStringList{data()});
    EXPECT_TRUE(spinUntil([&] { return !rowOf(notes).isValid(); }));

    // A backup, then the space it takes on the destination beside its
    // free space. The files the application wrote in this test's process
    // become alice's, as her own application leaves them.
    giveTree(home());
    page->view()->localStartBackupImmdtly->click();
    ASSERT_TRUE(page->isRunning());
    ASSERT_TRUE(spinUntil([&] { return !page->isRunning(); }, 120000)) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(spinUntil([&] { return page->view()->mSpaceLabel->text().startsWith(QLatin1String("Space used: ")); }, 30000))
        << page->view()->mSpaceLabel->text().toStdString();
    EXPECT_TRUE(page->view()->mSpaceLabel->text().contains(folderSize)) << page->view()->mSpaceLabel->text().toStdString();
    shoot(QStringLiteral("12-set-list-after-backup"));
}

// The header's visual help over the backup tab showing the local page
// frames the local page's destination, Backup Now and Schedule Now, none of
// the online page's controls it hides; the toggle ends it.
TEST_F(LocalBackupPage, TheVisualHelpPointsAtTheDestinationBackupNowAndScheduleNow)
{
    LocalBackupViewController *page =
        pageOnScreen([&](const QString &volume) { return drive.attach(volume); }, root.filePath(QStringLiteral("media/Stick")));
    ASSERT_NE(page, nullptr);
    KVTabViewController *tabs = controller->tabViewController();
    QPushButton *toggle = tabs->view()->visualHelpButton;
    toggle->click();
    ASSERT_TRUE(tabs->isDisplayingVisualHelp());
    ASSERT_NE(tabs->visualHelpOverlay(), nullptr);
    QStringList framed;
    for (const QWidget *control : tabs->visualHelpOverlay()->framedControls()) {
        framed << control->objectName();
        EXPECT_TRUE(page->view()->isAncestorOf(control)) << qPrintable(control->objectName()) << " is not the local page's";
    }
    EXPECT_EQ(framed, (QStringList{QStringLiteral("volumesPopUpButton"), QStringLiteral("localStartBackupImmdtly"),
                                   QStringLiteral("mScheduleNowLink")}));
    shoot(QStringLiteral("visual-help"));
    toggle->click();
    EXPECT_FALSE(tabs->isDisplayingVisualHelp());
    EXPECT_EQ(tabs->visualHelpOverlay(), nullptr);
}
