// The shell's remaining pieces with the real daemon and the stand-ins: the
// tab list's titles and version, a remembered account signing in at start,
// a password changed on the service since it was remembered, and signing in
// as a second user from a remembered one, and the start settling what a
// restore of the application's that died kept aside. Screenshots are named
// shell-leftovers-*.png.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "tests/e2e/Support/BrowserStandIn.h"
#include "tests/e2e/Support/OpenGate.h"
#include "tests/e2e/Support/Polling.h"
#include "Kavora/Login/KVBrowserSignIn.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "tests/Support/QtPrinters.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/KeptAsideNames.h"
#include "tests/Support/BesideNames.h"
#include "tests/Support/TestFiles.h"
#include "tests/Support/TestProcesses.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Shell/TabView.h"

#include <QApplication>
#include <QDateTime>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <atomic>

namespace {

class ShellLeftovers : public ApplicationRoadFixture
{
protected:
    void SetUp() override
    {
        ApplicationRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addFile(QStringLiteral("notes.txt"), "a note");
        signIn();
        // Nobody has signed in with the application yet.
        QFile::remove(lastLoginFile());
        giveTree(home());
        startDaemon();
    }
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    QString lastLoginFile() const { return home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"); }
    KVMainWindow *window() const { return controller->mainWindow(); }
    LoginView *form() const { return controller->loginViewController()->view(); }
    bool signedIn() const { return controller && controller->isLoginCompleted() && controller->connected(); }

    // The application starts as it does for the user.
    void startApplication()
    {
        controller.reset();
        controller = std::make_unique<KVMainController>();
        controller->awakeFromNib();
        window()->resize(1100, 720);
        ASSERT_TRUE(showActive(window()));
    }

    // A sign-in through the form, "Remember me" as given; then the
    // application quits.
    // Clicks "Sign in as a different user" and answers the question that
    // the remembered account's scheduled jobs go (saved as a screenshot).
    void switchUserAnswering(bool yes)
    {
        bool asked = false;
        auto *answer = new QTimer;
        QObject::connect(answer, &QTimer::timeout, answer, [&asked, answer, yes] {
            AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
            if (!panel || !panel->isVisible() || panel->objectName() != QLatin1String("switchAccountQuestion"))
                return;
            asked = true;
            saveScreenshot(panel, QStringLiteral("shell-leftovers-10-switch-question"));
            answer->stop();
            (yes ? panel->mOkButton() : panel->mCancelButton())->click();
        });
        answer->start(20);
        form()->mDiffUserLoginButton->click();
        delete answer;
        EXPECT_TRUE(asked) << "the remembered account is not replaced without a question";
    }

    void signInWithTheForm(const QString &user, const QString &password, bool remember,
                           const std::function<void()> &whileSignedIn = {})
    {
        startApplication();
        form()->mUsernameField->setText(user);
        form()->mPasswordField->setText(password);
        if (form()->mRememberMeBtn->isChecked() != remember)
            form()->mRememberMeBtn->click();
        form()->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->mErrorLabel->text());
        if (whileSignedIn)
            whileSignedIn();
        controller.reset();
    }

    // Whether the daemon's schedule archive holds a job of the account for
    // this profile.
    bool hasScheduleOf(const QString &account) const
    {
        return readAll(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")))
            .contains((account + QStringLiteral(": ") + kProfile).toUtf8());
    }

    std::unique_ptr<KVMainController> controller;
};

} // namespace

// Remembered at the last sign-in, the account signs in at the next start
// without a question; the tab list shows the pages' titles, the selected
// one big and white, the others small and light, and the build's version.
TEST_F(ShellLeftovers, ARememberedAccountSignsInAtStartUnderTheTabList)
{
    signInWithTheForm(kAccount, QStringLiteral("pw1"), true);
    startApplication();
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->mErrorLabel->text());
    EXPECT_TRUE(controller->loginViewController()->isAutoLogin());

    KVTabViewController *tabs = controller->tabViewController();
    QListWidget *list = tabs->view()->mTableView;
    ASSERT_GE(list->count(), 4);
    EXPECT_EQ(tabs->rowTitles().mid(0, 3), (QStringList{QStringLiteral("Backup"), QStringLiteral("Restore"), QStringLiteral("Scheduler")}));
    const auto expectLook = [&](int row, int pixels, bool bold, const QColor &colour) {
        const QListWidgetItem *item = list->item(row);
        EXPECT_EQ(item->font().pixelSize(), pixels) << row;
        EXPECT_EQ(item->font().bold(), bold) << row;
        EXPECT_EQ(item->foreground().color(), colour) << row;
    };
    expectLook(0, 19, true, Qt::white);
    expectLook(1, 16, false, QColor(210, 226, 242));
    tabs->selectRow(1);
    expectLook(0, 16, false, QColor(210, 226, 242));
    expectLook(1, 19, true, Qt::white);
    tabs->selectRow(0);
    EXPECT_EQ(tabs->view()->mVersionLabel->text(), QStringLiteral("Version " KAVORA_VERSION));
    EXPECT_TRUE(tabs->view()->mVersionLabel->isVisible());
    EXPECT_TRUE(KVTabViewController::createControllerBasedOnPlan({}).isEmpty());
    saveScreenshot(window(), QStringLiteral("shell-leftovers-1-signed-in-at-start"));
}

// The password was changed on the service since it was remembered: the
// start ends at the sign-in form with the service's refusal, the name kept
// and the keyboard in the password field, and no copy of the old password,
// plain or scrambled, is left in the user's files; the next start only
// pre-fills the name.
TEST_F(ShellLeftovers, APasswordChangedOnTheServiceIsForgottenAtTheNextStart)
{
    signInWithTheForm(kAccount, QStringLiteral("pw1"), true);
    const QByteArray scrambled = KVStringExtensions::encryptedString(QStringLiteral("pw1")).toUtf8();
    ASSERT_FALSE(filesHolding(scrambled).isEmpty()) << "remembered at the sign-in";
    changeServiceAccounts([](QJsonObject &accounts) {
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("password"), QStringLiteral("pw2-new"));
        account.insert(QStringLiteral("encodedPassword"), QStringLiteral("encoded-pw2"));
        accounts.insert(kAccount, account);
    });
    if (HasFatalFailure())
        return;

    startApplication();
    QString failure;
    QObject::connect(controller->loginViewController(), &LoginViewController::loginFailedWithText,
                     [&](const QString &text) { failure = text; });
    ASSERT_TRUE(spinUntil([&] { return !failure.isEmpty(); }, 30000));
    EXPECT_EQ(failure, QStringLiteral("Invalid username or password"));
    EXPECT_TRUE(window()->isShowingLoginView());
    EXPECT_TRUE(form()->mErrorLabel->isVisible());
    EXPECT_TRUE(form()->mErrorLabel->text().contains(QStringLiteral("Invalid username or password")))
        << qPrintable(form()->mErrorLabel->text());
    EXPECT_EQ(form()->mUsernameField->text(), kAccount);
    EXPECT_TRUE(form()->mPasswordField->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), form()->mPasswordField);
    EXPECT_FALSE(controller->loginViewController()->isAutoLogin());
    EXPECT_EQ(filesHolding(scrambled), QStringList()) << "the scrambled old password";
    EXPECT_EQ(filesHolding("pw1"), QStringList()) << "the plain old password";
    saveScreenshot(window(), QStringLiteral("shell-leftovers-2-password-changed"));

    // The next start asks nothing of the service: the name waits for the
    // new password, which signs in.
    startApplication();
    EXPECT_FALSE(controller->loginViewController()->isAutoLogin());
    EXPECT_EQ(form()->mUsernameField->text(), kAccount);
    EXPECT_FALSE(form()->mUsernameField->isEnabled());
    EXPECT_TRUE(form()->mDiffUserLoginButton->isVisible());
    form()->mPasswordField->setText(QStringLiteral("pw2-new"));
    form()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->mErrorLabel->text());
}

// A user who did not ask to be signed in automatically finds the name
// filled in and locked; "Sign in as a different user" opens the form for a
// second account, which signs in and is the one remembered next.
TEST_F(ShellLeftovers, ASecondUserCanBeChosenFromARememberedOne)
{
    changeServiceAccounts([](QJsonObject &accounts) {
        QJsonObject second = accounts.value(kAccount).toObject();
        second.insert(QStringLiteral("password"), QStringLiteral("bob-pw"));
        second.insert(QStringLiteral("encodedPassword"), QStringLiteral("encoded-bob"));
        accounts.insert(QStringLiteral("bob"), second);
    });
    if (HasFatalFailure())
        return;
    // The first account keeps a backup schedule, which the switch question
    // says goes with it.
    signInWithTheForm(kAccount, QStringLiteral("pw1"), false, [this] {
        bool saved = false;
        QObject::connect(controller->schedulerController(), &SchedulerController::saveFinished,
                         [&saved](bool succeeded, const QString &) { saved = succeeded; });
        controller->schedulerController()->createDefaultSchedule();
        EXPECT_TRUE(spinUntil([&] { return saved; }, 20000));
    });
    ASSERT_TRUE(hasScheduleOf(kAccount));

    startApplication();
    LoginViewController *login = controller->loginViewController();
    EXPECT_FALSE(login->isAutoLogin());
    EXPECT_EQ(form()->mUsernameField->text(), kAccount);
    EXPECT_FALSE(form()->mUsernameField->isEnabled());
    ASSERT_TRUE(form()->mDiffUserLoginButton->isVisible());
    EXPECT_FALSE(form()->mRememberMeBtn->isChecked()) << "as the user left it";
    EXPECT_EQ(readAll(home() + QStringLiteral("/.local/share/kavora/") + kAccount + QStringLiteral("/Disconnect.txt")), "1")
        << "signed out on this computer until the password is given";
    saveScreenshot(window(), QStringLiteral("shell-leftovers-3-remembered-name"));

    switchUserAnswering(false);
    EXPECT_FALSE(login->isDiffUserLogin());
    EXPECT_EQ(form()->mUsernameField->text(), kAccount) << "No keeps the remembered account";
    EXPECT_FALSE(form()->mUsernameField->isEnabled());

    switchUserAnswering(true);
    EXPECT_TRUE(login->isDiffUserLogin());
    EXPECT_EQ(login->lastLoggedInUser(), kAccount);
    EXPECT_TRUE(form()->mUsernameField->isEnabled());
    EXPECT_TRUE(form()->mUsernameField->text().isEmpty());
    EXPECT_FALSE(form()->mDiffUserLoginButton->isVisible());
    // The window takes the keyboard back from the closed question as it is activated.
    EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == form()->mUsernameField; }, 5000))
        << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "no focus");
    login->updateUserTextfield(kAccount);
    EXPECT_TRUE(form()->mUsernameField->text().isEmpty()) << "the remembered name does not come back meanwhile";
    saveScreenshot(window(), QStringLiteral("shell-leftovers-4-different-user"));

    form()->mUsernameField->setText(QStringLiteral("bob"));
    form()->mPasswordField->setText(QStringLiteral("bob-pw"));
    form()->mRememberMeBtn->click(); // bob wants to be signed in at start
    ASSERT_TRUE(form()->mRememberMeBtn->isChecked());
    form()->mLoginButton->click();
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->mErrorLabel->text());
    EXPECT_FALSE(login->isDiffUserLogin());
    EXPECT_EQ(controller->tabViewController()->view()->mAccountLabel->text(), QStringLiteral("bob"));
    saveScreenshot(window(), QStringLiteral("shell-leftovers-5-second-user"));
    EXPECT_TRUE(spinUntil([&] { return !hasScheduleOf(kAccount); }, 30000)) << "the first account's schedule went with the switch";

    startApplication();
    ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << "bob was remembered: " << qPrintable(form()->mErrorLabel->text());
    EXPECT_EQ(controller->tabViewController()->view()->mAccountLabel->text(), QStringLiteral("bob"));
}

// Disconnect brings the sign-in form back filled for the account that was
// signed in: with its password when it was remembered, so that Return signs
// in again at once; with the name only, locked, and the keyboard in the
// password field when it was not.
TEST_F(ShellLeftovers, ADisconnectLeavesTheFormFilledForTheSameAccount)
{
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered ? "remembered" : "not remembered");
        startApplication();
        form()->mUsernameField->setText(kAccount);
        form()->mPasswordField->setText(QStringLiteral("pw1"));
        if (form()->mRememberMeBtn->isChecked() != remembered)
            form()->mRememberMeBtn->click();
        form()->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->mErrorLabel->text());

        controller->disconnectAccount();
        EXPECT_TRUE(window()->isShowingLoginView());
        EXPECT_TRUE(controller->loginViewController()->isDisconnected());
        EXPECT_EQ(form()->mUsernameField->text(), kAccount);
        EXPECT_FALSE(form()->mUsernameField->isEnabled()) << "the same account signs in again";
        EXPECT_TRUE(form()->mDiffUserLoginButton->isVisible());
        EXPECT_EQ(form()->mPasswordField->text(), remembered ? QStringLiteral("pw1") : QString());
        EXPECT_EQ(form()->mRememberMeBtn->isChecked(), remembered);
        EXPECT_EQ(QApplication::focusWidget(), form()->mPasswordField);
        EXPECT_TRUE(form()->mLoginButton->isEnabled());
        saveScreenshot(window(), remembered ? QStringLiteral("shell-leftovers-6-disconnected-remembered")
                                            : QStringLiteral("shell-leftovers-7-disconnected"));

        if (!remembered)
            form()->mPasswordField->setText(QStringLiteral("pw1"));
        form()->mLoginButton->click();
        ASSERT_TRUE(spinUntil([&] { return signedIn() && !controller->loginViewController()->isDisconnected(); }, 30000))
            << qPrintable(form()->mErrorLabel->text());
        controller.reset();
    }
}

// A single sign-on account comes back at the next start on the single
// sign-on form with its name fixed: remembered, it signs in at once with
// the credentials the service handed over; not remembered, it waits there
// for the browser road again.
TEST_F(ShellLeftovers, ASingleSignOnAccountComesBackOnItsOwnForm)
{
    changeServiceAccounts([](QJsonObject &accounts) {
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("sso"), true);
        accounts.insert(kAccount, account);
    });
    if (HasFatalFailure())
        return;
    BrowserStandIn browser(service.caCertificate());
    for (const bool remembered : {true, false}) {
        SCOPED_TRACE(remembered ? "remembered" : "not remembered");
        QFile::remove(lastLoginFile());
        startApplication();
        controller->loginViewController()->browserSignIn()->setPollInterval(100);
        form()->ssoLoginBtn->click();
        form()->ssoUserNameTextField->setText(kAccount);
        form()->ssoRememberMe->setChecked(remembered);
        form()->ssoLogin->click();
        ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->ssoErrorLabel->text());
        controller.reset();

        const int opened = int(browser.opened.size());
        startApplication();
        EXPECT_EQ(form()->currentWidget(), form()->mNewSSOLoginView);
        EXPECT_EQ(form()->ssoUserNameTextField->text(), kAccount);
        EXPECT_FALSE(form()->ssoUserNameTextField->isEnabled());
        EXPECT_EQ(controller->loginViewController()->isAutoLogin(), remembered);
        if (remembered) {
            saveScreenshot(window(), QStringLiteral("shell-leftovers-8-sso-signing-in-at-start"));
            ASSERT_TRUE(spinUntil([&] { return signedIn(); }, 30000)) << qPrintable(form()->ssoErrorLabel->text());
            EXPECT_TRUE(controller->loginViewController()->isSSOUser());
            EXPECT_EQ(browser.opened.size(), opened) << "the stored credentials sign in without the browser";
        } else {
            EXPECT_FALSE(form()->ssoRememberMe->isChecked());
            saveScreenshot(window(), QStringLiteral("shell-leftovers-9-sso-remembered-name"));
            spinUntil([] { return false; }, 300);
            EXPECT_FALSE(signedIn());
        }
        controller.reset();
    }
}

namespace {

// What a restore of the application's that died left in ~/Notes: the only
// copy of one file moved aside, the kept copy of another that differs from
// the file written at its name since, and the record naming the folder.
struct DeadRunsLeftovers
{
    QString folder;
    QString record;
    QString keptPrefix; // the start of the differing copy's second name
};

DeadRunsLeftovers leaveADeadRunsLeftovers(const QString &home)
{
    const pid_t died = TestProcesses::endedPid();
    EXPECT_GT(died, 0);
    DeadRunsLeftovers left;
    left.folder = home + QStringLiteral("/Notes");
    left.keptPrefix = QStringLiteral(".edited.txt.kavora-local-");
    const auto second = [&](const char *name) { return keptAsidePath(left.folder, QLatin1String(name), died); };
    TestFiles::write(second("only.txt"), "the user's only copy");
    TestFiles::write(second("edited.txt"), "the user's work");
    TestFiles::write(left.folder + QStringLiteral("/edited.txt"), "written there since");
    left.record = TestFiles::write(home + QStringLiteral("/.local/share/kavora/KeptAside/%1-1.txt").arg(died),
                                   (left.folder + QLatin1Char('\n')).toUtf8());
    return left;
}

// Waits for the start's settling to end, then checks what it left: the
// only copy under its name again, the differing copy beside the file under
// the restore's name, no second name, no record, and the trace's line.
void expectSettled(const DeadRunsLeftovers &left, const QDateTime &before)
{
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(left.record); })) << "the record was never settled";
    const QString folder = left.folder;
    QString inSight;
    ASSERT_TRUE(waitFor([&] {
        inSight = besideNameThere(folder, QStringLiteral("edited.txt"), before, QDateTime::currentDateTime());
        return !inSight.isEmpty()
               && TestFiles::readOrMissing(KVAppTrace::path()).contains(("it is now " + folder + QLatin1Char('/') + inSight).toUtf8());
    })) << qPrintable(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')))
        << TestFiles::readOrMissing(KVAppTrace::path()).right(2000).toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(folder + QStringLiteral("/only.txt")), QByteArray("the user's only copy"));
    EXPECT_EQ(TestFiles::readOrMissing(folder + QStringLiteral("/edited.txt")), QByteArray("written there since"));
    EXPECT_EQ(TestFiles::readOrMissing(folder + QLatin1Char('/') + inSight), QByteArray("the user's work"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".kavora-local-")).isEmpty())
        << qPrintable(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
}

} // namespace

// The application died during a restore of its own, with the user's files
// kept aside in a folder nobody restores into again: its next start settles
// the folder its record names. The only copy, moved aside, takes its name
// again; a kept copy that differs from the file written there since comes in
// sight beside it under the restore's name; the trace says so.
TEST_F(ShellLeftovers, TheStartPutsBackWhatARestoreOfTheApplicationsThatDiedKeptAside)
{
    const DeadRunsLeftovers left = leaveADeadRunsLeftovers(home());
    ASSERT_FALSE(HasFailure());
    giveTree(home());

    const QDateTime before = QDateTime::currentDateTime();
    startApplication();
    expectSettled(left, before);
}

// The settling at the start looks into folders a record names, which may be
// on a network mount that hangs: the window comes up all the same. The
// settling's look at the differing copy is held, as a hung mount holds it,
// until the window is shown; then it goes on and ends as it would have.
TEST_F(ShellLeftovers, TheWindowComesUpWhileTheStartStillSettlesAFolderThatHangs)
{
    const DeadRunsLeftovers left = leaveADeadRunsLeftovers(home());
    ASSERT_FALSE(HasFailure());
    giveTree(home());

    std::atomic<bool> shown{false};
    std::atomic<bool> shownWhileHeld{false};
    OpenGate gate;
    QString error;
    if (!gate.start(left.folder, left.keptPrefix, [&] { shownWhileHeld = waitFor([&] { return shown.load(); }, 30000); }, &error))
        GTEST_SKIP() << qPrintable(error);

    const QDateTime before = QDateTime::currentDateTime();
    startApplication();
    shown = true;
    saveScreenshot(window(), QStringLiteral("shell-leftovers-11-shown-while-settling"));
    ASSERT_TRUE(waitFor([&] { return gate.fired(); })) << "the start never looked at the kept copy";
    EXPECT_TRUE(shownWhileHeld) << "the window waited for the settling";
    expectSettled(left, before);
}
