// The application as a person meets it for the first time, against the web
// service stand-in and the daemon's side of the command channel played by
// the test: signing in and out with the keyboard, where the keyboard goes,
// the backup-set window's Return and Cancel, the summary and what the page
// keeps of it, the set list's texts, the log of a session, and the sign-in
// form's layout and focus.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "tests/Kavora/Support/FakeDaemon.h"
#include "Kavora/Backup/FileSystemController.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Shell/TabView.h"
#include "Kavora/Backup/TreeViewController.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

QVariantMap progressReport(int progressType, const QVariantMap &operationData = {})
{
    return {{"type", "operationProgress"}, {"operationType", 0}, {"operationDetailedType", 0}, {"operationStartType", 0},
            {"userName", "alice"}, {"profileName", "alice"}, {"progressType", progressType}, {"operationData", operationData}};
}

QVariantMap completion(int status, int failedFiles = 0)
{
    QVariantMap stats = {{"startTime", "12-15-2026 10:00:00"},        {"endTime", "12-15-2026 10:01:05"},
                         {"fileCountConsideredForEngine", 3},          {"fileCountSuccessForEngine", 3 - failedFiles},
                         {"totalBackedUpFileSizeForEngine", 4096},     {"fileCountExcludedForEngine", "7"}};
    if (failedFiles > 0)
        stats.insert("fileCountFailureForEngine", failedFiles);
    return progressReport(6, {{"completionStatus", status}, {"shouldShowDisplaySummary", true}, {"statsData", stats}});
}

// Opens URLs in the test instead of a desktop program.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class NewUserWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(env.startService({{"alice", QJsonObject{{"password", "pw1"}, {"server", "storage.kavora.test"}, {"accountType", "TRSYNC"}}}},
                                     &error))
            << qPrintable(error);
        ASSERT_TRUE(daemon.listen());
        controller = std::make_unique<KVMainController>();
        data = env.home() + QStringLiteral("/Data");
        env.root.writeFile(QStringLiteral("home/alice/Data/Docs/a.txt"), QByteArray(2048, 'a'));
        env.root.writeFile(QStringLiteral("home/alice/Data/Music/m.mp3"), QByteArray(4096, 'm'));
    }

    void TearDown() override
    {
        if (answering)
            answering->stop();
        controller.reset();
    }

    LoginView *form() const { return controller->loginViewController()->view(); }
    TabView *tabs() const { return controller->tabViewController()->view(); }
    BackupViewController *page() const { return controller->backupViewController(); }
    QString file(const char *key) const { return KVAppUser::homePath(QLatin1String(key), {QStringLiteral("alice")}); }

    void writeSet(const QStringList &paths)
    {
        QDir().mkpath(QFileInfo(file("BackupsetPath")).path());
        ASSERT_TRUE(PropertyList::writeFile(file("BackupsetPath"), paths));
    }

    // Signs in with the form as it is filled (alice and her password when empty).
    void signIn()
    {
        if (form()->mUsernameField->text().isEmpty())
            form()->mUsernameField->setText(QStringLiteral("alice"));
        if (form()->mPasswordField->text().isEmpty())
            form()->mPasswordField->setText(QStringLiteral("pw1"));
        const int announced = int(daemon.types().count(QStringLiteral("RemoteManage")));
        form()->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted() && daemon.types().count(QStringLiteral("RemoteManage")) > announced; },
                              20000))
            << qPrintable(form()->mErrorLabel->text());
        // The backup page reads and saves the stored set off the window's
        // thread; the tests change those files after the sign-in.
        controller->backupViewController()->waitForBackupSet();
    }

    // Every alert panel that opens from now on is answered with the next
    // answer (true: its first button), and its message kept.
    void answerPanels(QList<bool> replies)
    {
        pending = std::move(replies);
        answering = std::make_unique<QTimer>();
        QObject::connect(answering.get(), &QTimer::timeout, [this] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            if (!panel || !panel->isVisible() || pending.isEmpty())
                return;
            asked << panel->findChild<QLabel *>(QStringLiteral("mMessageString"))->text();
            titles << panel->windowTitle();
            (pending.takeFirst() ? panel->mOkButton() : panel->mCancelButton())->click();
        });
        answering->start(10);
    }

    // The page's questions are answered here: the default button when the
    // next answer is true.
    void answerPageQuestions(QList<bool> replies)
    {
        pageAnswers = std::move(replies);
        page()->setQuestion([this](const QString &message, const QString &, const QString &) {
            pageQuestions << message;
            return !pageAnswers.isEmpty() && pageAnswers.takeFirst() ? 1 : 0;
        });
    }

    AppTestEnvironment env;
    FakeDaemon daemon{env.root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"))};
    std::unique_ptr<KVMainController> controller;
    std::unique_ptr<QTimer> answering;
    QList<bool> pending, pageAnswers;
    QStringList asked, titles, pageQuestions;
    QString data;
};

// The account's reports count again after a disconnect and a new sign-in:
// a backup started then shows its progress and its summary.
TEST_F(NewUserWalk, ABackupAfterDisconnectAndSignInAgainShowsProgressAndSummary)
{
    writeSet({data});
    controller->awakeFromNib();
    signIn();
    answerPanels({true});
    tabs()->mShowLoginPanelBtn->click();
    ASSERT_TRUE(spinUntil([&] { return !controller->isLoginCompleted(); }, 5000));
    ASSERT_TRUE(controller->loginViewController()->isDisconnected());
    signIn();

    page()->view()->startBackupImmdtly->click();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("clientCoreOperation")); }, 5000));
    daemon.send(progressReport(1, {{"enumCompleted", true}, {"progressData", QVariantMap{{"percentage", "40"}}}}));
    ASSERT_TRUE(spinUntil([&] { return tabs()->mBackupMiniPercentage->text() == QStringLiteral("40 %"); }, 5000))
        << "the report of the signed-in account was dropped";
    daemon.send(completion(0));
    ASSERT_TRUE(spinUntil([&] { return page()->summaryPanel()->isVisible(); }, 5000));
    EXPECT_TRUE(page()->view()->changeBackupSetButton->isEnabled());
    EXPECT_TRUE(page()->view()->startBackupImmdtly->isEnabled());
}

// Return in the set window saves what the keyboard ticked; Cancel with
// ticks not saved asks, and "Keep Editing" keeps the window open.
TEST_F(NewUserWalk, ReturnInTheSetWindowSavesAndCancelAsksBeforeDroppingTicks)
{
    writeSet({});
    controller->awakeFromNib();
    signIn();
    answerPageQuestions({});
    page()->fileSystemController()->setTopLevelPaths({data});
    page()->changeBackupset();
    page()->waitForBackupSet();
    QDialog *window = page()->backupsetWindow();
    ASSERT_TRUE(window->isVisible());
    FileSystemController *tree = page()->fileSystemController();
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(data).isValid(); }));
    tree->setData(tree->indexForPath(data), Qt::Checked, Qt::CheckStateRole);
    pressKey(Qt::Key_Return, page()->outlineView());
    // The set is written on the set store's worker.
    page()->waitForBackupSet();
    EXPECT_FALSE(window->isVisible()) << "Return closes the window";
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data}) << "Return saves";
    EXPECT_TRUE(pageQuestions.isEmpty());

    page()->changeBackupset();
    page()->waitForBackupSet();
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(data).isValid(); }));
    tree->setData(tree->indexForPath(data), Qt::Unchecked, Qt::CheckStateRole);
    answerPageQuestions({false});
    window->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    page()->waitForBackupSet();
    ASSERT_EQ(pageQuestions.size(), 1) << "the ticks are not dropped without a word";
    EXPECT_TRUE(window->isVisible()) << "Keep Editing";
    answerPageQuestions({true});
    pressKey(Qt::Key_Escape, window);
    EXPECT_EQ(pageQuestions.size(), 2) << "Escape asks too";
    EXPECT_FALSE(window->isVisible()) << "Discard Changes";
    EXPECT_EQ(PropertyList::readFile(file("BackupsetPath")).toStringList(), QStringList{data}) << "nothing saved";

    // Closing without a change asks nothing.
    page()->changeBackupset();
    page()->waitForBackupSet();
    window->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    page()->waitForBackupSet();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(pageQuestions.size(), 2);
}

// After the sign-in the keyboard is on the page's main control, not on
// Disconnect; Disconnect asks first, and after it Return signs in again.
TEST_F(NewUserWalk, TheKeyboardLandsOnThePageAndDisconnectAsksFirst)
{
    writeSet({data});
    controller->awakeFromNib();
    ASSERT_TRUE(showActive(controller->mainWindow()));
    signIn();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() != nullptr; }, 20000));
    EXPECT_EQ(QApplication::focusWidget(), page()->view()->startBackupImmdtly)
        << qPrintable(QApplication::focusWidget()->objectName());

    answerPanels({false});
    pressKey(Qt::Key_Space, tabs()->mShowLoginPanelBtn);
    ASSERT_TRUE(spinUntil([&] { return asked.size() == 1; }, 5000)) << "Disconnect asks";
    EXPECT_EQ(asked.first(), LoginViewController::kDisconnectQuestion.arg(QStringLiteral("alice")));
    EXPECT_EQ(titles.first(), LoginViewController::kDisconnectTitle);
    EXPECT_TRUE(controller->isLoginCompleted()) << "Cancel keeps the account signed in";
    EXPECT_FALSE(daemon.types().contains(QStringLiteral("Logout")));

    answerPanels({true});
    tabs()->mShowLoginPanelBtn->click();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("Logout")); }, 5000));
    EXPECT_EQ(controller->mainWindow()->focusWidget(), form()->mPasswordField);
    ASSERT_TRUE(showActive(controller->mainWindow())); // the window manager's part when the panel closes
    pressKey(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return controller->isLoginCompleted(); }, 20000)) << "Return signs in again";
}

// The summary's heading says how the backup ended; the page keeps the time
// and result of the last backup, also after signing in again.
TEST_F(NewUserWalk, TheSummarySaysHowTheBackupEndedAndThePageKeepsIt)
{
    writeSet({data});
    controller->awakeFromNib();
    signIn();
    QLabel *last = page()->view()->findChild<QLabel *>(QStringLiteral("mLastBackupLabel"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(), QStringLiteral("No backup has run yet."));
    const struct
    {
        int status, failedFiles;
        QString heading;
    } endings[] = {{0, 0, "Backup completed successfully"},
                   {0, 1, "Backup completed, but some files could not be backed up"},
                   {2, 0, "Backup operation cancelled by the user."},
                   {1, 0, "Unable to continue the operation."}};
    for (const auto &ending : endings) {
        page()->summaryPanel()->hide();
        daemon.send(progressReport(0));
        daemon.send(completion(ending.status, ending.failedFiles));
        ASSERT_TRUE(spinUntil([&] { return page()->summaryPanel()->isVisible(); }, 5000)) << ending.status;
        EXPECT_EQ(page()->summaryPanel()->findChild<QLabel *>(QStringLiteral("notificationTitle"))->text(), ending.heading);
        EXPECT_EQ(page()->summaryPanel()->windowTitle(), ending.heading);
        EXPECT_TRUE(last->text().startsWith(QStringLiteral("Last backup: %1").arg(KVDisplayFormat::date(QDateTime::currentDateTime()))))
            << qPrintable(last->text());
        EXPECT_TRUE(last->text().endsWith(ending.heading)) << qPrintable(last->text());
    }
    // One date format: the summary's times as the tree and the page write them.
    const QString summary = page()->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Start Time: Dec 15, 2026 10:00 AM \nEnd Time: Dec 15, 2026 10:01 AM \n")))
        << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("\n7 files / folders were left out by the exclusion rules"))) << qPrintable(summary);

    answerPanels({true});
    tabs()->mShowLoginPanelBtn->click();
    ASSERT_TRUE(spinUntil([&] { return !controller->isLoginCompleted(); }, 5000));
    signIn();
    EXPECT_TRUE(page()->view()->findChild<QLabel *>(QStringLiteral("mLastBackupLabel"))->text().endsWith(
        QStringLiteral("Unable to continue the operation.")));
}

// The sign-in form is a column of a readable width with the product's mark,
// and does not move when a message appears under its button. A mistake in
// the form (no password) locks nothing and puts the keyboard where the
// entry is missing; "Sign in as a different user" starts without the old
// message.
TEST_F(NewUserWalk, TheSignInFormIsAReadableColumnThatForgivesMistakes)
{
    // alice signed in on this computer before: a returning user.
    QDir().mkpath(QFileInfo(file("LoginDetailsFilePath")).path());
    ASSERT_TRUE(PropertyList::writeFile(file("LoginDetailsFilePath"), QVariantMap{{"KavoraUsername", "alice"}}));
    controller->awakeFromNib();
    KVMainWindow *window = controller->mainWindow();
    window->resize(1340, 800);
    ASSERT_TRUE(showActive(window));
    QApplication::processEvents();
    EXPECT_LE(form()->mUsernameField->width(), LoginView::kFormWidth);
    const int centre = form()->mUsernameField->mapTo(window, form()->mUsernameField->rect().center()).x();
    EXPECT_NEAR(centre, window->width() / 2, 60) << "centred";
    QWidget *mark = form()->findChild<QWidget *>(QStringLiteral("mProductMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->findChild<QLabel *>(QStringLiteral("mProductName"))->text(), QStringLiteral("Kavora"));
    saveScreenshot(window, QStringLiteral("new-user-sign-in-wide"));

    const int buttonTop = form()->mLoginButton->mapTo(window, QPoint()).y();
    form()->mUsernameField->setText(QStringLiteral("alice"));
    form()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return form()->mErrorLabel->isVisible(); }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(form()->mLoginButton->mapTo(window, QPoint()).y(), buttonTop) << "the form stays where it was";
    EXPECT_TRUE(form()->mUsernameField->isEnabled()) << "an empty password locks no name";
    EXPECT_EQ(QApplication::focusWidget(), form()->mPasswordField);
    saveScreenshot(window, QStringLiteral("new-user-sign-in-no-password"));

    form()->mDiffUserLoginButton->show();
    form()->mDiffUserLoginButton->setEnabled(true);
    form()->mDiffUserLoginButton->click();
    EXPECT_TRUE(form()->mErrorLabel->isHidden() || form()->mErrorLabel->text().isEmpty()) << "no stale message";
    EXPECT_TRUE(form()->mUsernameField->text().isEmpty());

    // Return in the name field goes on to the password.
    form()->mUsernameField->setFocus();
    typeText(QStringLiteral("alice"));
    pressKey(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), form()->mPasswordField);
}

// Buttons of the sign-in form show where the keyboard is.
TEST_F(NewUserWalk, TheSignInButtonsShowTheKeyboardFocus)
{
    controller->awakeFromNib();
    ASSERT_TRUE(showActive(controller->mainWindow()));
    form()->mDiffUserLoginButton->show();
    for (QPushButton *button : {form()->mLoginButton, form()->mDiffUserLoginButton, form()->mProxySettingsButton}) {
        form()->mPasswordField->setFocus();
        QApplication::processEvents();
        const QImage without = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(spinUntil([&] { return button->hasFocus(); }, 20000)) << qPrintable(button->objectName());
        const QImage with = button->grab().toImage();
        EXPECT_NE(with, without) << qPrintable(button->objectName()) << " looks the same with the keyboard on it";
    }
}

// With nothing chosen the page says what to do; the set list shows paths
// as the user knows them, says what its columns hold, asks the daemon for
// the counts of a saved set at once, and asks in plain words before
// removing a row.
TEST_F(NewUserWalk, TheSetListSpeaksPlainly)
{
    writeSet({});
    controller->awakeFromNib();
    signIn();
    QLabel *empty = page()->view()->findChild<QLabel *>(QStringLiteral("mDefaultLabel"));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isHidden());
    EXPECT_TRUE(empty->text().contains(QStringLiteral("Click Change..."))) << qPrintable(empty->text());

    answerPageQuestions({false});
    page()->fileSystemController()->setTopLevelPaths({data});
    page()->changeBackupset();
    page()->waitForBackupSet();
    FileSystemController *tree = page()->fileSystemController();
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(data).isValid(); }));
    tree->setData(tree->indexForPath(data), Qt::Checked, Qt::CheckStateRole);
    page()->saveChanges();
    page()->waitForBackupSet();
    ASSERT_TRUE(spinUntil([&] { return daemon.types().contains(QStringLiteral("CalculateSize")); }, 5000))
        << "the new entry is counted now, not at the next sign-in";

    QTableWidget *list = page()->backupsetViewController()->mBackupsetTableView();
    ASSERT_TRUE(spinUntil([&] { return list->rowCount() == 1; }));
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("~/Data"));
    EXPECT_EQ(list->item(0, 0)->toolTip(), data);
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), QStringLiteral("Files"));
    EXPECT_TRUE(empty->isHidden());

    list->selectRow(0);
    list->findChild<QAction *>(QStringLiteral("removeSelectedFromBackupSet"))->trigger();
    ASSERT_EQ(pageQuestions.size(), 1);
    EXPECT_TRUE(pageQuestions.first().startsWith(QStringLiteral("Are you sure you want to remove this item from the backup set?")))
        << qPrintable(pageQuestions.first());
}

// The set window opens on the user's home folder with the keyboard in the
// tree, shows dates whole in the one date format, and the total of what is
// ticked.
TEST_F(NewUserWalk, TheSetWindowOpensOnTheHomeFolder)
{
    env.root.writeFile(QStringLiteral("home/alice/Data/.cache/big"), QByteArray(50000, 'c'));
    const QString docs = data + QStringLiteral("/Docs");
    writeSet({docs});
    controller->awakeFromNib();
    signIn();
    answerPageQuestions({true});
    page()->fileSystemController()->setTopLevelPaths({env.root.path()});
    page()->changeBackupset();
    page()->waitForBackupSet();
    FileSystemController *tree = page()->fileSystemController();
    QTreeView *view = page()->outlineView();
    ASSERT_TRUE(spinUntil([&] { return view->currentIndex().isValid() && tree->indexForPath(env.home()) == view->currentIndex(); }, 10000))
        << "the home folder is the current row";
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(docs).isValid() && view->isExpanded(tree->indexForPath(data)); }, 5000))
        << "the chosen folder is shown ticked where it lies";
    EXPECT_EQ(tree->data(tree->indexForPath(docs), Qt::CheckStateRole).toInt(), Qt::Checked);
    const QString date = tree->index(tree->indexForPath(data).row(), FileSystemController::DateModified, tree->indexForPath(data).parent())
                             .data()
                             .toString();
    EXPECT_EQ(date, KVDisplayFormat::dateTime(QFileInfo(data).lastModified()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d{1,2}, \\d{4} \\d{1,2}:\\d{2} [AP]M$")).match(date).hasMatch())
        << qPrintable(date);
    EXPECT_EQ(view->header()->sectionResizeMode(FileSystemController::DateModified), QHeaderView::ResizeToContents);
    EXPECT_EQ(page()->backupsetWindow()->focusWidget(), view) << "the keyboard is in the tree";

    // The total of what is ticked, without the hidden files the backup
    // leaves out.
    QLabel *chosen = page()->backupsetWindow()->findChild<QLabel *>(QStringLiteral("mChosenSizeLabel"));
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return chosen->text() == QStringLiteral("Chosen: 2.05 KB"); }, 5000)) << qPrintable(chosen->text());
    tree->setData(tree->indexForPath(data), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return chosen->text() == QStringLiteral("Chosen: 6.14 KB"); }, 5000)) << qPrintable(chosen->text());
    // The home folder shows only Data, but holds hidden entries too: it is
    // not chosen whole because its one shown folder is.
    EXPECT_EQ(tree->data(tree->indexForPath(env.home()), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(page()->fileSystemController()->mController()->getMaskedBackupSet(), QStringList{data});
    saveScreenshot(page()->backupsetWindow(), QStringLiteral("new-user-set-window-home"));
    tree->setData(tree->indexForPath(data), Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return chosen->text() == QStringLiteral("Nothing is ticked yet."); }, 5000)) << qPrintable(chosen->text());
    page()->cancelChanges();
    page()->waitForBackupSet();
    EXPECT_FALSE(page()->backupsetWindow()->isVisible());
}

// View Log opens the log of the session just ended, and says so when there
// is none.
TEST_F(NewUserWalk, ViewLogOpensThisSessionsLog)
{
    writeSet({data});
    controller->awakeFromNib();
    signIn();
    answerPageQuestions({});
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QString folder = KVAppUser::homePath(QStringLiteral("SessionLogsNewFolderPath")) + QStringLiteral("/Backup");
    QDir().mkpath(folder);
    const auto writeLog = [&](const QString &name, const QDateTime &modified) {
        QFile log(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("Backup operation completed successfully.");
        log.flush();
        log.setFileTime(modified, QFileDevice::FileModificationTime);
    };
    // Named by when they began. The session's summary and its one-byte
    // "_info" are written after its log, and an older session's log was
    // touched later still (a copy put back): none of them is this log.
    const QDateTime now = QDateTime::currentDateTime();
    writeLog(QStringLiteral("12-15-2026-10-00-00"), now.addSecs(-60));
    writeLog(QStringLiteral("12-15-2026-10-00-00.summary"), now.addSecs(-30));
    writeLog(QStringLiteral("12-15-2026-10-00-00_info"), now);
    writeLog(QStringLiteral("12-15-2026-09-00-00"), now.addSecs(10));

    daemon.send(progressReport(0));
    daemon.send(completion(0));
    ASSERT_TRUE(spinUntil([&] { return page()->summaryPanel()->isVisible(); }, 5000));
    QPushButton *viewLog = page()->summaryPanel()->findChild<QPushButton *>(QStringLiteral("viewLogButton"));
    ASSERT_NE(viewLog, nullptr);
    viewLog->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first(), QUrl::fromLocalFile(folder + "/12-15-2026-10-00-00"));

    QDir(folder).removeRecursively();
    viewLog->click();
    ASSERT_EQ(pageQuestions.size(), 1) << "nothing opens without a word";
    EXPECT_EQ(pageQuestions.first(), QStringLiteral("No log of this backup was found."));
}

} // namespace

#include "NewUserWalkTest.moc"
