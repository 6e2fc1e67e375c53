// A new user's walk through the application in real windows, on a display
// with a window manager, with the real daemon and the stand-ins: sign in,
// choose a set, back up and read the summary, back up an edited file again
// with a pause on the way, stop a backup, browse the restore tree, search, show a file's versions, move it to the
// trash and put it back, schedule a daily backup, back up to a drive and
// restore from it, turn Devar Ereze on and see a file of another computer
// arrive, open the versions tool on it, and find the computer with its last
// backup on the account's dashboard page in a browser. Each step photographs
// the whole screen as a person sees it (build/screenshots/walk-screen-*.png,
// the dashboard as the browser drew it); the photographs end on one contact
// sheet (build/screenshots/contact-sheet.png). The main window keeps the
// size the user gave it through all of it.
#include "tests/e2e/LocalBackup/AttachedDrive.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "Kavora/Backup/DedupBackupContainerViewController.h"
#include "tests/e2e/Support/ExistingFilesQuestion.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/LocalBackup/LocalBackupView.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "tests/e2e/Monitor/AlicesSessionBus.h"
#include "tests/e2e/Monitor/MonitorProcess.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/Backup/ProgressViewController.h"
#include "tests/e2e/Application/RestorePageFixture.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"
#include "Kavora/DevarEreze/SyncView.h"
#include "Kavora/DevarEreze/SyncViewController.h"
#include "tests/e2e/Monitor/TrayWatcher.h"
#include "CommonSources/Utility/KVShownQuota.h"
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>

#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "12.5 KB", "3 MB", "900 bytes" in kilobytes; -1 for another text.
double kilobytes(const QString &text)
{
    const QString number = text.trimmed().section(QLatin1Char(' '), 0, 0);
    const QString unit = text.trimmed().section(QLatin1Char(' '), 1, 1);
    bool parsed = false;
    const double value = number.toDouble(&parsed);
    if (!parsed)
        return -1;
    if (unit == QLatin1String("bytes"))
        return value / 1000;
    if (unit == QLatin1String("KB"))
        return value;
    if (unit == QLatin1String("MB"))
        return value * 1000;
    return -1;
}

class NewUserWalk : public RestorePage
{
protected:
    void TearDown() override
    {
        for (QProcess *program : {&mVersionsTool, &mEngine})
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished();
            }
        stopMonitor(mMonitor);
        makeContactSheet();
        RestorePage::TearDown();
        drive.detach();
    }

    KVMainWindow *window() const { return controller->mainWindow(); }
    BackupViewController *backupPage() const { return controller->backupViewController(); }

    // The whole screen as it stands, after the windows had time to draw.
    void shoot(const QString &step)
    {
        keep(step, photographScreen(window()));
        // Whatever the page showed, the window is as large as it was made.
        EXPECT_EQ(window()->size(), mWindowSize) << "the window resized itself at " << qPrintable(step);
    }

    // A photograph of the walk (the screen, or a browser's page), saved
    // under the step's name and kept for the contact sheet.
    void keep(const QString &step, const QImage &picture)
    {
        const QString name = QStringLiteral("walk-screen-%1-%2").arg(mShots.size() + 1, 2, 10, QLatin1Char('0')).arg(step);
        const QString folder = builtProgram(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png")))) << qPrintable(name);
        mShots.append({name, picture});
    }

    // The next alert of that name answered with its first button (true) or
    // its second, photographed before the answer; its message.
    QString answerShooting(const char *name, bool first, const QString &step, const std::function<void()> &ask)
    {
        QString message;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            if (!panel || !panel->isVisible() || panel->objectName() != QLatin1String(name) || !message.isEmpty())
                return;
            poll.stop();
            message = panel->findChild<QLabel *>(QStringLiteral("mMessageString"))->text();
            shoot(step);
            (first ? panel->mOkButton() : panel->mCancelButton())->click();
        });
        poll.start(50);
        ask();
        spinUntil([&] { return !message.isEmpty(); }, 10000);
        return message;
    }

    // One sheet of every photograph of the walk, four to a row, each named.
    void makeContactSheet() const
    {
        if (mShots.isEmpty())
            return;
        constexpr int kColumns = 4, kWidth = 400, kHeight = 250, kCaption = 22, kGap = 12;
        const int rows = int((mShots.size() + kColumns - 1) / kColumns);
        QImage sheet(kGap + kColumns * (kWidth + kGap), kGap + rows * (kHeight + kCaption + kGap), QImage::Format_RGB32);
        sheet.fill(QColor(236, 239, 242));
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QFont font = painter.font();
        font.setPixelSize(13);
        painter.setFont(font);
        for (int index = 0; index < mShots.size(); ++index) {
            const QRect cell(kGap + index % kColumns * (kWidth + kGap), kGap + index / kColumns * (kHeight + kCaption + kGap), kWidth, kHeight);
            const QImage scaled = mShots.at(index).second.scaled(cell.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(cell.topLeft() + QPoint((kWidth - scaled.width()) / 2, 0), scaled);
            painter.setPen(QColor(40, 40, 40));
            painter.drawText(QRect(cell.left(), cell.top() + kHeight + 2, kWidth, kCaption), Qt::AlignHCenter | Qt::AlignTop,
                             mShots.at(index).first);
        }
        painter.end();
        sheet.save(QDir(builtProgram(QStringLiteral("screenshots"))).filePath(QStringLiteral("contact-sheet.png")));
    }

    // Devar Ereze in the account's plan: its sync account "syncer" on the
    // same storage, which a second computer reaches as "storage.test"; and
    // the account's dashboard on the service, which the sign-in names. The
    // service reads its accounts at its start: it starts again, and the
    // daemon and the user's settings name its new port.
    void offerDevarErezeAndTheDashboard(const QVariantMap &daemonPreferences)
    {
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        QJsonObject servers = config.value(QStringLiteral("servers")).toObject();
        servers.insert(QStringLiteral("storage.test"), servers.value(QStringLiteral("storage.kavora.test")));
        config.insert(QStringLiteral("servers"), servers);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        changeServiceAccounts([](QJsonObject &accounts) {
            QJsonObject mine = accounts.value(kAccount).toObject();
            mine.insert(QStringLiteral("accountType"), QStringLiteral("TRSYNC"));
            mine.insert(QStringLiteral("syncUser"), QStringLiteral("syncer"));
            mine.insert(QStringLiteral("userDetails"), QJsonObject{{QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")}});
            accounts.insert(kAccount, mine);
            accounts.insert(QStringLiteral("syncer"), QJsonObject{{QStringLiteral("password"), QStringLiteral("pw1")},
                                                                  {QStringLiteral("server"), QStringLiteral("storage.test")},
                                                                  {QStringLiteral("encodedSecretsOnly"), true}});
        });
        basePreferences = service.addressSettings();
        // The dashboard's short cycles: the computer shows within seconds.
        basePreferences.insert(quickDashboardPreferences(service.port()));
        writeDaemonPreferences(daemonPreferences);
        // The daemon's last start long ago: it joins the dashboard at once.
        writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
                   QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    }

    // The user's sync engine, as her service manager runs it: as alice,
    // with her home, from the start of her session.
    void startSyncEngine()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
        environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), kProfile);
        environment.insert(QStringLiteral("HOME"), home());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("KAVORA_STOVA_CONFIG"));
        mEngine.setProcessEnvironment(environment);
        asAlice(mEngine);
        mEngine.setProcessChannelMode(QProcess::ForwardedChannels);
        mEngine.start(QStringLiteral(SYNC_DAEMON_PROGRAM), {});
        ASSERT_TRUE(mEngine.waitForStarted());
    }

    // The program runs as alice, and ends with the test.
    static void asAlice(QProcess &program)
    {
        program.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::setgroups(0, nullptr) != 0 || ::setgid(1000) != 0 || ::setuid(1000) != 0)
                ::_exit(125);
        });
    }

    QByteArray engineTrace() const
    {
        return readAll(home() + QStringLiteral("/.local/state/kavora/logs/KavoraSyncTrace.log")).right(4000);
    }

    // The names of the windows on the display.
    static QString windowNames()
    {
        QProcess list;
        list.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        list.waitForFinished(5000);
        return QString::fromUtf8(list.readAllStandardOutput());
    }

    // The current content of a file of the sync account on the storage
    // (read as a file: root opening the account's catalogue would leave
    // files there that alice's tool cannot write).
    QByteArray syncedContent(const QString &relative) const
    {
        return readAll(storage() + QStringLiteral("/syncer/home/") + relative);
    }

    // The monitor of alice's session, as her desktop starts it: on her
    // session bus, whose tray the test plays, and on the display.
    void startMonitor()
    {
        QString address;
        ASSERT_NO_FATAL_FAILURE(openAlicesSessionBus(mBus, mTray, root.path(), &address));
        startMonitorAsAlice(mMonitor, root.path(), home(), address, QGuiApplication::platformName());
        ASSERT_EQ(mMonitor.state(), QProcess::Running);
        ASSERT_TRUE(spinUntil([&] { return !mTray.items().isEmpty(); }, 30000)) << "the status item registers with the tray";
    }

    // The monitor's tool tip, read while the windows go on drawing, until
    // the check passes. On a display Qt publishes the item itself, the tip
    // as the tool tip's title; the bus item of its own puts it in the text.
    bool monitorShows(const std::function<bool(const QString &)> &check, int timeoutMs = 30000)
    {
        return spinUntil([&] {
            const TrayItemState item = mTray.itemState();
            mMonitorTip = item.toolTipText.isEmpty() ? item.toolTipTitle : item.toolTipText;
            return check(mMonitorTip);
        }, timeoutMs);
    }

    bool monitorMenuEntryEnabled(const QString &label, bool enabled = true)
    {
        return spinUntil([&] {
            const QList<TrayMenuEntry> entries = mTray.menu();
            return std::any_of(entries.cbegin(), entries.cend(), [&](const TrayMenuEntry &entry) { return entry.label == label && entry.enabled == enabled; });
        }, 30000);
    }

    QProcess mEngine;
    QProcess mVersionsTool;
    NoticeBus mBus;
    TrayWatcher mTray;
    QProcess mMonitor;
    QString mMonitorTip;
    QList<QPair<QString, QImage>> mShots;
    QSize mWindowSize{900, 600};
    AttachedDrive drive;
};

TEST_F(NewUserWalk, ANewUserWalksThroughTheApplicationInRealWindows)
{
    addFile(QStringLiteral("Docs/report.txt"), "the first draft of the report\n");
    addFile(QStringLiteral("Docs/letter.txt"), QByteArray(3000, 'l'));
    for (int photo = 1; photo <= 20; ++photo)
        addFile(QStringLiteral("Pictures/photo-%1.jpg").arg(photo), QByteArray(4500, char('p' + photo % 8)));
    signIn();
    // A new user: no remembered sign-in and nothing chosen yet.
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"));
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist"));
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist"));
    giveTree(home());
    // The storage takes its time, as a real one across the network does,
    // so that a backup's progress can be seen.
    slowTransfers(100000, 25);
    // The sync engine's cycles at a test's pace.
    QVariantMap preferences = syncTestPace();
    preferences.insert(QStringLiteral("BandwidthThrottleKey"), 25);
    offerDevarErezeAndTheDashboard(preferences);
    ASSERT_FALSE(HasFatalFailure());
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(startSyncEngine());
    // Her monitor starts with her session, before her first sign-in here:
    // it knows no account yet.
    ASSERT_NO_FATAL_FAILURE(startMonitor());
    ASSERT_TRUE(monitorShows([](const QString &tip) { return tip == QLatin1String("Kavora"); }))
        << qPrintable(mMonitorTip);
    ASSERT_TRUE(monitorMenuEntryEnabled(QStringLiteral("Bandwidth\u2026"), false)) << "no account yet";

    // ---- Sign in: the name, Tab, the password, Return; a mistyped
    // password first.
    controller = std::make_unique<KVMainController>();
    QObject::connect(controller.get(), &KVMainController::progressRouted, [this](const QVariantMap &report) { routed << report; });
    controller->awakeFromNib();
    window()->resize(mWindowSize);
    ASSERT_TRUE(showActive(window()));
    LoginView *form = controller->loginViewController()->view();
    shoot(QStringLiteral("sign-in"));
    typeText(kAccount, form->mUsernameField);
    pressKey(Qt::Key_Tab, form->mUsernameField);
    typeText(QStringLiteral("pw-typo"), form->mPasswordField);
    pressKey(Qt::Key_Return, form->mPasswordField);
    ASSERT_TRUE(spinUntil([&] { return !form->mErrorLabel->text().isEmpty() && form->mPasswordField->isEnabled(); }, 30000));
    EXPECT_TRUE(form->mUsernameField->isEnabled()) << "the name may be what is wrong";
    EXPECT_TRUE(form->mPasswordField->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), form->mPasswordField);
    shoot(QStringLiteral("sign-in-refused"));
    typeText(QStringLiteral("pw1"), form->mPasswordField);
    shoot(QStringLiteral("sign-in-typed"));
    pressKey(Qt::Key_Return, form->mPasswordField);
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000))
        << qPrintable(form->mErrorLabel->text());
    shoot(QStringLiteral("signed-in"));
    // The application ran as root in this test: the sign-in's files become
    // alice's, whose rights the daemon reads them with, and the daemon
    // hears of the sign-in again to join the account's dashboard with them.
    giveTree(home());
    ASSERT_NO_FATAL_FAILURE(logIn(0));

    // ---- Choose the set: the data folder ticked in the window, Save.
    BackupViewController *backup = backupPage();
    backup->fileSystemController()->setTopLevelPaths({QStringLiteral("/"), root.filePath(QStringLiteral("home"))});
    backup->view()->changeBackupSetButton->click();
    FileSystemController *tree = backup->fileSystemController();
    QPushButton *save = backup->backupsetWindow()->findChild<QPushButton *>(QStringLiteral("SaveButton"));
    // The window takes ticks once it holds the stored set.
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(data()).isValid() && save->isEnabled(); }, 30000));
    ASSERT_TRUE(tree->setData(tree->indexForPath(data()), Qt::Checked, Qt::CheckStateRole));
    shoot(QStringLiteral("set-window"));
    save->click();
    ASSERT_TRUE(spinUntil([&] { return !backup->backupsetWindow()->isVisible(); }, 10000));
    QTableWidget *list = backup->backupsetViewController()->mBackupsetTableView();
    ASSERT_TRUE(spinUntil([&] { return list->rowCount() == 1 && list->item(0, 2) && !list->item(0, 2)->text().isEmpty(); }, 30000));
    shoot(QStringLiteral("set-chosen"));

    // ---- Back up: progress, then the summary.
    ProgressView *progress = backup->progressViewController()->view();
    const auto backUpAndShoot = [&](const QString &running, const QString &summary, const std::function<void()> &meanwhile) {
        const qsizetype before = completions(0);
        backup->view()->startBackupImmdtly->click();
        if (!spinUntil([&] { return backup->mBackupRunning() || completions(0) > before; }, 30000))
            return false;
        spinUntil([&] { return !progress->mFilePath->toolTip().isEmpty() || completions(0) > before; }, 20000);
        shoot(running);
        if (meanwhile)
            meanwhile();
        if (!spinUntil([&] { return backup->summaryPanel()->isVisible(); }, 90000))
            return false;
        shoot(summary);
        backup->summaryPanel()->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"))->click();
        return !backup->summaryPanel()->isVisible();
    };
    ASSERT_TRUE(backUpAndShoot(QStringLiteral("backing-up"), QStringLiteral("first-summary"), nullptr));
    EXPECT_TRUE(backup->summaryText().contains(QStringLiteral("Files considered for backup: 22 \n"))) << qPrintable(backup->summaryText());
    // The report edited and backed up again: it has two versions now; the
    // set's sizes follow the new content.
    addFile(QStringLiteral("Docs/report.txt"), "the second draft of the report, longer than the first\n");
    // Many files: the storage's pace shows between files.
    for (int page = 1; page <= 60; ++page)
        addFile(QStringLiteral("Docs/appendix/page-%1.txt").arg(page), QByteArray(4000, char('a' + page % 26)));
    giveTree(home());
    // Paused on the way: the panel says so and the time stands.
    ASSERT_TRUE(backUpAndShoot(QStringLiteral("backing-up-again"), QStringLiteral("second-summary"), [&] {
        progress->mPauseButton->click();
        EXPECT_TRUE(spinUntil([&] { return progress->mProceesStatus->text() == QStringLiteral("Paused"); }, 20000))
            << qPrintable(progress->mProceesStatus->text());
        shoot(QStringLiteral("paused"));
        progress->mPauseButton->click();
    }));
    EXPECT_FALSE(backup->summaryText().contains(QStringLiteral("* If files are in Trash"))) << qPrintable(backup->summaryText());
    EXPECT_TRUE(spinUntil([&] { return list->item(0, 2) && list->item(0, 2)->text() == QStringLiteral("82"); }, 30000))
        << "the set's count follows the new file: " << qPrintable(list->item(0, 2) ? list->item(0, 2)->text() : QString());
    shoot(QStringLiteral("sizes-after-backup"));

    // A backup stopped on the way: Stop asks first, and the summary says
    // once why the run ended.
    for (int sheet = 1; sheet <= 60; ++sheet)
        addFile(QStringLiteral("Pictures/scans/scan-%1.png").arg(sheet), QByteArray(4000, char('s' + sheet % 5)));
    giveTree(home());
    ASSERT_TRUE(backUpAndShoot(QStringLiteral("backing-up-to-stop"), QStringLiteral("stopped-summary"), [&] {
        const QString asked = answerShooting("AlertPanel", true, QStringLiteral("stop-question"), [&] { progress->mStopButton->click(); });
        EXPECT_TRUE(asked.startsWith(QStringLiteral("Stop the backup now?"))) << qPrintable(asked);
    }));
    EXPECT_EQ(backup->summaryPanel()->findChild<QLabel *>(QStringLiteral("notificationTitle"))->text(),
              QStringLiteral("Backup operation cancelled by the user."));
    EXPECT_FALSE(backup->summaryText().contains(QStringLiteral("cancelled by the user"))) << qPrintable(backup->summaryText());

    // ---- The letter edited here after its backup, then restored from the
    // tree into its own folder: the page asks first, Keep Both leaves the
    // edit and puts the backed-up copy beside it, and the summary says so.
    addFile(QStringLiteral("Docs/letter.txt"), "the letter, rewritten after its backup\n");
    giveTree(home());
    page = openRestorePage();
    const QString letter = itemPathOf(data() + QStringLiteral("/Docs")) + QStringLiteral("/letter.txt");
    ASSERT_TRUE(openFolders(page, QFileInfo(letter).path())) << qPrintable(page->restoreView()->mStatusLabel->text());
    page->treeModel()->setData(page->treeModel()->indexForPath(letter), Qt::Checked, Qt::CheckStateRole);
    page->setRestoreDestination(data() + QStringLiteral("/Docs"));
    const qsizetype restoresBefore = completions(2);
    const QString asked = answerExistingFilesQuestion(
        "mKeepBothButton",
        [&] {
            page->restoreView()->mRestoreButton->click();
            ASSERT_TRUE(spinUntil([&] { return completions(2) > restoresBefore; }, 90000)) << qPrintable(reportsOf(2));
        },
        [&](QMessageBox *) { shoot(QStringLiteral("restore-edited-question")); });
    // It names the folder and the edited file in it, and only that file.
    EXPECT_TRUE(asked.contains(data() + QStringLiteral("/Docs"))) << qPrintable(asked);
    EXPECT_TRUE(asked.contains(QStringLiteral("\n  letter.txt\n"))) << qPrintable(asked);
    EXPECT_FALSE(asked.contains(QStringLiteral("report.txt"))) << qPrintable(asked);
    ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRestoreSummaryPanel->isVisibleTo(page->restoreView()); }, 5000));
    const QString restored = page->summaryText();
    EXPECT_TRUE(restored.contains(QStringLiteral("Local files kept, the restored copy beside them: 1\n"))) << qPrintable(restored);
    EXPECT_EQ(readAll(data() + QStringLiteral("/Docs/letter.txt")), QByteArray("the letter, rewritten after its backup\n"))
        << "the local edit survives";
    const QStringList beside = QDir(data() + QStringLiteral("/Docs")).entryList({QStringLiteral("letter (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << qPrintable(QDir(data() + QStringLiteral("/Docs")).entryList(QDir::Files).join(QLatin1Char(' ')));
    EXPECT_EQ(readAll(data() + QStringLiteral("/Docs/") + beside.constFirst()), QByteArray(3000, 'l'));
    shoot(QStringLiteral("restore-edited-summary"));

    // ---- Browse the restore tree down to the backed-up folder.
    page = openRestorePage();
    const QString docs = itemPathOf(data() + QStringLiteral("/Docs"));
    ASSERT_FALSE(docs.isEmpty());
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->restoreView()->mStatusLabel->text());
    QTreeView *outline = page->restoreView()->mOutlineView;
    const QModelIndex report = page->treeModel()->indexForPath(docs + QStringLiteral("/report.txt"));
    outline->setCurrentIndex(report);
    shoot(QStringLiteral("restore-tree"));
    // The deepest name is read whole, not cut short.
    QStyleOptionViewItem cell;
    cell.initFrom(outline);
    cell.font = outline->font();
    const int needed = outline->itemDelegate()->sizeHint(cell, report).width();
    EXPECT_GE(outline->visualRect(report).width(), needed) << "report.txt is cut in its column";
    outline->scrollTo(report);

    // ---- Search for the report, tick it, Show Versions.
    controller->displaySearchView();
    SearchViewController *search = controller->searchViewController();
    SearchView *searchView = search->searchView();
    searchView->mSearchField->setText(QStringLiteral("report"));
    ASSERT_TRUE(finished(search, [&] { searchView->mSearchButton->click(); }));
    ASSERT_EQ(searchView->mHits->rowCount(), 1);
    shoot(QStringLiteral("search"));
    bool listed = false;
    QObject::connect(search->versionViewController(), &VersionViewController::versionsListed, [&](bool well) { listed = well; });
    searchView->mTableView->clearSelection();
    searchView->mHits->setData(searchView->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    searchView->mVersionsButton->click();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000)) << qPrintable(searchView->mOutputLabel->text());
    EXPECT_EQ(search->versionViewController()->view()->mVersionTableView->rowCount(), 2);
    shoot(QStringLiteral("versions"));
    search->removeVersionView();

    // ---- The ticked report to the trash (the question names it), then
    // back from the trash page.
    const QString question = answerShooting("deleteQuestion", true, QStringLiteral("delete-question"),
                                            [&] { EXPECT_TRUE(finished(search, [&] { searchView->mDeleteButton->click(); })); });
    EXPECT_TRUE(question.contains(QStringLiteral("/report.txt\u201d from your account to its trash?"))) << qPrintable(question);
    EXPECT_EQ(searchView->mHits->rowCount(), 0);
    controller->displayTrashView();
    SearchViewController *trash = controller->trashViewController();
    ASSERT_TRUE(finished(trash, [&] { trash->listTrash(); }));
    ASSERT_EQ(trash->searchView()->mHits->rowCount(), 1);
    shoot(QStringLiteral("trash"));
    trash->searchView()->mHits->setData(trash->searchView()->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(trashChange(trash, [&] { trash->searchView()->mPutBackButton->click(); }), QString());
    EXPECT_EQ(trash->searchView()->mHits->rowCount(), 0);
    shoot(QStringLiteral("put-back"));

    // ---- A daily evening backup on the scheduler page.
    controller->tabViewController()->displaySchedulerView();
    SchedulerController *scheduler = controller->schedulerController();
    SchedulerView *schedule = scheduler->view();
    schedule->scheduleTimeField->setTime(QTime(21, 0));
    schedule->dailyScheduleJobButton->setChecked(true);
    bool saved = false;
    QObject::connect(scheduler, &SchedulerController::saveFinished, [&] { saved = true; });
    schedule->SaveChangesButton->click();
    ASSERT_TRUE(spinUntil([&] { return saved; }, 20000));
    EXPECT_NE(schedule->mNextEventLabel->text(), QStringLiteral("No Event"));
    shoot(QStringLiteral("scheduled"));

    // ---- A drive: the set backed up to it, then restored from it.
    const QString volume = root.filePath(QStringLiteral("media/Stick"));
    if (!drive.attach(volume)) {
        ADD_FAILURE() << "a drive cannot be mounted here";
        return;
    }
    controller->tabViewController()->selectRow(0);
    controller->backupContainer()->view()->localBackupTypeChangeBtn->click();
    LocalBackupViewController *local = controller->localBackupViewController();
    LocalBackupView *localView = local->view();
    ASSERT_TRUE(local->setDestination(volume)) << qPrintable(localView->mMessageLabel->text());
    local->addToBackupSet(data());
    shoot(QStringLiteral("local-backup-page"));
    localView->localStartBackupImmdtly->click();
    ASSERT_TRUE(local->isRunning());
    ProgressView *panel = localView->findChild<ProgressView *>();
    // Two seconds or more in: a loaded machine's late tick may skip a figure.
    ASSERT_TRUE(spinUntil([&] {
        return !local->isRunning()
               || KVDisplayFormat::durationSeconds(panel->mElapsedTime->text().section(QLatin1Char(' '), -1)) >= 2;
    }, 60000)) << qPrintable(panel->mElapsedTime->text());
    EXPECT_TRUE(!local->isRunning() || panel->mStopButton->isVisible()) << "Stop is in sight while the backup runs";
    shoot(QStringLiteral("local-backing-up"));
    ASSERT_TRUE(spinUntil([&] { return !local->isRunning(); }, 180000)) << trace("InteractiveTrace.log").toStdString();
    const QString localSummary = localView->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(localSummary.contains(QLatin1String("Local backup completed successfully."))) << qPrintable(localSummary);
    // The progress followed the files: the daemon reports a moment apart,
    // so its last figure may be the last few files short of the summary's
    // size (a twentieth of the whole here), never more than it; the
    // summary's size is the whole the progress named.
    const QString lastFigure = panel->mSpeedText->text();
    ASSERT_TRUE(lastFigure.contains(QLatin1String(" out of "))) << qPrintable(lastFigure);
    const double shown = kilobytes(lastFigure.section(QStringLiteral(" out of "), 0, 0));
    const double whole = kilobytes(lastFigure.section(QStringLiteral(" out of "), 1, 1));
    const double summarised = kilobytes(localSummary.section(QStringLiteral("Size: "), 1, 1).section(QLatin1Char('\n'), 0, 0));
    EXPECT_LE(shown, summarised) << qPrintable(lastFigure) << " / " << qPrintable(localSummary);
    EXPECT_GE(shown, summarised - whole / 20) << "the progress lagged behind: " << qPrintable(lastFigure);
    EXPECT_DOUBLE_EQ(summarised, whole) << qPrintable(localSummary);
    shoot(QStringLiteral("local-summary"));
    const QStringList computers = local->computersOnDestination();
    ASSERT_EQ(computers.size(), 1);
    localView->mRestoreNowButton->click();
    RemoteViewController *restore = controller->remoteViewController();
    RestoreTreeModel *driveTree = restore->treeModel();
    const QString itemPath = computers.constFirst() + data();
    ASSERT_TRUE(spinUntil([&] { return driveTree->isFetched(QString()); }, 30000));
    ASSERT_TRUE(openRestoreTreeFolders(driveTree, restore->restoreView()->mOutlineView, itemPath));
    driveTree->setData(driveTree->indexForPath(itemPath), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return !restore->restoresetViewController()->restoreFiles().isEmpty(); }, 5000));
    const QString into = home() + QStringLiteral("/FromStick");
    QDir().mkpath(into);
    giveTree(into);
    restore->setRestoreDestination(into);
    shoot(QStringLiteral("local-restore-chosen"));
    restore->restoreView()->mRestoreButton->click();
    ASSERT_TRUE(spinUntil([&] { return !restore->isRestoreRunning(); }, 180000));
    // Every folder of the drive's tree is ticked, so the set holds the
    // computer's folder, and it comes back below the destination by its name
    // whole, as a restore from the account puts an item.
    EXPECT_EQ(readAll(QDir::cleanPath(into + QLatin1Char('/') + itemPath) + QStringLiteral("/Docs/report.txt")), QByteArray("the second draft of the report, longer than the first\n"));
    shoot(QStringLiteral("local-restored"));

    // ---- The monitor started before the sign-in has learned the account:
    // its menu's Backup Now backs the set up, its item calls that a backup
    // (not a scheduled job), and Show Status says so too.
    for (int page = 1; page <= 40; ++page)
        addFile(QStringLiteral("Docs/minutes/meeting-%1.txt").arg(page), QByteArray(20000, char('m' + page % 6)));
    giveTree(home());
    ASSERT_TRUE(monitorMenuEntryEnabled(QStringLiteral("Bandwidth\u2026"))) << "the monitor learned the account";
    ASSERT_TRUE(monitorMenuEntryEnabled(QStringLiteral("Backup Now")));
    const qsizetype backupsBefore = completions(0);
    ASSERT_TRUE(mTray.click(QStringLiteral("Backup Now")));
    ASSERT_TRUE(monitorShows([](const QString &tip) { return tip.startsWith(QLatin1String("Backup is in progress.")); }))
        << qPrintable(mMonitorTip) << trace("DaemonTrace.log").right(3000).toStdString();
    const QDateTime statusAsked = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_TRUE(mTray.click(QStringLiteral("Show Status")));
    ASSERT_TRUE(spinUntil([&] { return windowNames().contains(QStringLiteral("\"Kavora Status\"")); }, 20000)) << qPrintable(windowNames());
    shoot(QStringLiteral("monitor-status-backing-up"));
    // The popup counted the account's space while the backup runs: the
    // side bar shows that same figure from the one record, not its own
    // older count.
    EXPECT_TRUE(spinUntil([&] {
        const auto counted = KVShownQuota::read(home(), kAccount);
        return counted && counted->shownAt >= statusAsked
               && controller->tabViewController()->view()->mQuotaLable->text() == KVShownQuota::usageText(counted->usedBytes, counted->totalBytes);
    }, 15000)) << qPrintable(controller->tabViewController()->view()->mQuotaLable->text());
    ASSERT_TRUE(spinUntil([&] { return completions(0) > backupsBefore; }, 120000)) << qPrintable(reportsOf(0));
    EXPECT_TRUE(monitorShows([](const QString &tip) { return tip == QLatin1String("Kavora"); }, 30000))
        << qPrintable(mMonitorTip);
    // The monitor's run over, its windows go with it.
    stopMonitor(mMonitor);
    if (backup->summaryPanel()->isVisible())
        backup->summaryPanel()->findChild<QPushButton *>(QStringLiteral("closeSummaryButton"))->click();

    // ---- Devar Ereze turned on from its page, with the engine of the
    // user's session; a file put into the account on another computer
    // arrives in the folder.
    SyncViewController *sync = controller->syncViewController();
    ASSERT_NE(sync, nullptr) << "the plan has Devar Ereze";
    controller->tabViewController()->selectRow(3);
    ASSERT_EQ(controller->tabViewController()->view()->mTabView->currentWidget(), sync->view());
    ASSERT_EQ(sync->state(), SyncViewController::Activate);
    shoot(QStringLiteral("devar-ereze-off"));
    sync->view()->mSyncStatusButton->click();
    ASSERT_TRUE(spinUntil([&] { return sync->state() == SyncViewController::Enabled; }, 30000))
        << qPrintable(sync->view()->mMessageLabel->text());
    const QString folder = sync->syncFolderPath();
    ASSERT_TRUE(QFileInfo(folder).isDir()) << qPrintable(folder);
    // The application ran as root in this test: what it wrote is alice's.
    giveTree(home());
    // The help text the page puts into the new folder reaches the account.
    ASSERT_TRUE(spinUntil([&] { return syncedContent(QStringLiteral("ReadMe.txt")).startsWith("This is your Devar Ereze folder."); }, 90000))
        << engineTrace().toStdString();
    SyncComputer laptop(QStringLiteral("Laptop"), root.filePath(QStringLiteral("etc/kavora/standins.json")));
    laptop.start();
    laptop.write(QStringLiteral("From the laptop/plan.txt"), "the plan, as written on the laptop\n");
    const QString arrived = folder + QStringLiteral("/From the laptop/plan.txt");
    ASSERT_TRUE(spinUntil([&] { return readAll(arrived) == "the plan, as written on the laptop\n"; }, 90000))
        << "laptop: " << laptop.trace().right(3000).toStdString() << "\nhere: " << engineTrace().toStdString();
    laptop.kill();
    // The page says what the engine is doing: once the plan is here, all is
    // up to date, with the time it last was.
    ASSERT_TRUE(spinUntil([&] { return sync->view()->mEngineStateLabel->text().startsWith(QLatin1String("Up to date. Last synced ")); }, 60000))
        << qPrintable(sync->view()->mEngineStateLabel->text());
    shoot(QStringLiteral("devar-ereze-arrived"));

    // ---- The plan edited here: the engine keeps its earlier content as a
    // version, which the versions tool (started on the file as a file
    // manager's "Open With" does) lists in its window.
    giveTree(storage());
    {
        QFile plan(arrived);
        ASSERT_TRUE(plan.open(QIODevice::WriteOnly | QIODevice::Truncate));
        plan.write("the plan, finished on this computer\n");
    }
    giveTree(folder);
    ASSERT_TRUE(spinUntil([&] { return syncedContent(QStringLiteral("From the laptop/plan.txt")) == "the plan, finished on this computer\n"; }, 90000))
        << engineTrace().toStdString();
    QProcessEnvironment desktop = QProcessEnvironment::systemEnvironment();
    desktop.insert(QStringLiteral("KAVORA_ROOT"), root.path());
    desktop.insert(QStringLiteral("KAVORA_CONSOLE_USER"), kProfile);
    desktop.insert(QStringLiteral("HOME"), home());
    desktop.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    desktop.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    desktop.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    mVersionsTool.setProcessEnvironment(desktop);
    asAlice(mVersionsTool);
    mVersionsTool.setProcessChannelMode(QProcess::ForwardedChannels);
    mVersionsTool.start(QStringLiteral(VERSIONS_TOOL_PROGRAM), {arrived});
    ASSERT_TRUE(mVersionsTool.waitForStarted());
    // Its window is titled after the file once the versions are listed; the
    // display's window list shows it.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the walk runs on a display (tests/e2e/Support/on-display)";
    ASSERT_TRUE(spinUntil([&] {
        return windowNames().contains(QStringLiteral("\"Versions of plan.txt\"")) || mVersionsTool.state() == QProcess::NotRunning;
    }, 60000)) << qPrintable(windowNames());
    ASSERT_EQ(mVersionsTool.state(), QProcess::Running) << "the versions tool ended, status " << mVersionsTool.exitCode();
    shoot(QStringLiteral("versions-tool"));

    // ---- The account's dashboard page in a browser: this computer is on
    // it with its last backup.
    QString dashboard;
    const auto fetchDashboard = [&] {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"), service.caCertificate(),
                                            QStringLiteral("https://127.0.0.1:%1/").arg(service.port())});
        curl.waitForFinished(20000);
        dashboard = QString::fromUtf8(curl.readAllStandardOutput());
        return dashboard.contains(QStringLiteral("profile %1").arg(kProfile));
    };
    ASSERT_TRUE(spinUntil(fetchDashboard, 30000)) << qPrintable(dashboard) << trace("RemoteTrace.log").right(3000).toStdString();
    const QString browserShot = root.filePath(QStringLiteral("dashboard.png"));
    ASSERT_EQ(drawInBrowser(QStringLiteral("https://127.0.0.1:%1/").arg(service.port()), browserShot, 1280, 800), QString());
    const QImage drawn(browserShot);
    ASSERT_FALSE(drawn.isNull());
    keep(QStringLiteral("dashboard"), drawn);
    // The computer's card tells its last backup (the walk's last, to the
    // drive, succeeded), with its time.
    const QString status = dashboard.section(QStringLiteral("<p class=\"status\">"), 1, 1).section(QStringLiteral("</p>"), 0, 0);
    EXPECT_TRUE(status.startsWith(QStringLiteral("last backup succeeded"))) << qPrintable(status) << "\n" << qPrintable(dashboard);
    EXPECT_TRUE(status.contains(QString::number(QDate::currentDate().year()))) << "the last backup's time: " << qPrintable(status);
}

} // namespace
