/*
 * Takes a sign-in from the form to the delegate that receives the account's details. The password
 * form, the browser roads and the automatic sign-in meet in performLogin, which sets the attempt's
 * flags and starts the validator; the outcome arrives in loginValidationSuccessful,
 * loginFoundAssociatedAccounts or loginValidationFailedWithError. A success may pause for a
 * private key, an encryption choice or a device choice before loginSuccessfulWithDetails.
 * mUserDetails and mAccountDetails carry the account through those pauses, so they are filled
 * before the pages that need them appear. Repeated failures lock a user name, and that lock is
 * kept in a file.
 */
#include "Kavora/Login/LoginViewController.h"

#include "CommonSources/AppModels/StovaWebServer.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Login/KVBrowserSignIn.h"
#include "CommonSources/AppModels/KVSocialSignIn.h"
#include "Kavora/Login/KVWifiSignIn.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/PerUserRecord.h"
#include "CommonSources/Utility/KVCollectionExtensions.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewControllerDelegate.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/KVHelpPages.h"
#include "Kavora/Login/LoginDisconnectPanel.h"
#include "Kavora/Login/LoginFloatingWindow.h"
#include "Kavora/Login/LoginSideActions.h"
#include "Kavora/Login/LoginPasswordHelp.h"
#include "Kavora/Login/LoginKeyCheck.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <utility>

const QString LoginViewController::kTooManyAttempts = QStringLiteral("Too many sign in attempts. Please try later.");
// Used when a forced sign-out brings no message of its own. It contains "Reason: Account has been
// canceled", which loginValidationFailedWithError looks for, so this text also gets the link for
// re-activation. Rewording that part would lose the link.
const QString LoginViewController::kAccountCancelledText =
    QStringLiteral("Unable to connect to Kavora. Reason: Account has been canceled. ");
const QString LoginViewController::kMultipleAccountsText =
    QStringLiteral("There are multiple accounts associated with this email address. To login, select the specific username "
                   "associated with this email address.");
// blockProfile shows this directly through showErrorText, not as a failed sign-in, so it does not
// count towards the lock.
const QString LoginViewController::kProfileBlockedText =
    QStringLiteral("You have been logged out as your profile on this computer has been blocked from the web dashboard. "
                   "Contact admin to un-block it.");
const QString LoginViewController::kDisconnectTitle = QStringLiteral("Disconnect account");
const QString LoginViewController::kDisconnectQuestion =
    QStringLiteral("Disconnect %1 from this computer? Backups of this account from this computer stop until you sign in again.");

namespace {

// The link of the sign-in texts' "click here" that opens the proxy settings.
const QString kProxySettingsLink = QStringLiteral("kavora-settings:proxy");

// Turns plain text into the HTML the error labels expect. Escaping comes first; done last it would
// also escape the line breaks and the link added here. "click here" becomes a link only where the
// words about the proxy server follow it, so other uses of the phrase stay plain.
QString html(const QString &text)
{
    return text.toHtmlEscaped()
        .replace(QLatin1Char('\n'), QLatin1String("<br>"))
        .replace(QLatin1String("click here to set the relevant proxy server"),
                 KVCollectionExtensions::hyperlinkFromString(QStringLiteral("click here"), QUrl(kProxySettingsLink))
                     + QStringLiteral(" to set the relevant proxy server"));
}

// Takes the target first and the text second, the reverse of hyperlinkFromString.
QString link(const QString &target, const QString &text)
{
    return KVCollectionExtensions::hyperlinkFromString(text, QUrl(target));
}

// A missing key and an empty value both come out as an empty string. Where the difference matters,
// as for "dedup" or "parent_account", the callers ask contains() first.
QString value(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

} // namespace

// The helper objects have this controller as parent, but the view is created without one and is
// deleted in the destructor. The delegate is called without a null check throughout, so it must be
// given and must outlive the controller.
LoginViewController::LoginViewController(LoginViewControllerDelegate *delegate, QObject *parent)
    : QObject(parent), mDelegate(delegate), mView(new LoginView), mValidator(new LoginValidator(this)),
      mBrowserSignIn(new KVBrowserSignIn(this)), mSocialSignIn(new KVSocialSignIn(this)), mWifiSignIn(new KVWifiSignIn(mView, this)),
      mSideActions(new LoginSideActions(mView, this)),
      mPasswordHelp(new LoginPasswordHelp(mView, this)), mKeyCheck(new LoginKeyCheck(this)),
      mDisconnectPanel(new LoginDisconnectPanel(mSideActions, this)), mFloatingWindow(new LoginFloatingWindow(mView, this))
{
    // The validator's calls return nothing that is used here; what came of them is told to this
    // object as its delegate.
    mValidator->setDelegate(this);
    // The error texts' links open in the browser, but for the one that
    // opens the application's own proxy settings.
    QDesktopServices::setUrlHandler(QUrl(kProxySettingsLink).scheme(), this, "openSettingsLink");
    connect(mView->ssoLoginBtn, &QPushButton::clicked, this, &LoginViewController::showSSOLoginView);
    connect(mView->loginWIthKavoraAccount, &QPushButton::clicked, this, &LoginViewController::showNonSSOAccount);
    connect(mView->mBrowserRoadCancelButton, &QPushButton::clicked, this, &LoginViewController::cancelBrowserRoad);
    connect(mView->ssoLogin, &QPushButton::clicked, this, &LoginViewController::performSSOLogin);
    connect(mView->ssoUserNameTextField, &QLineEdit::returnPressed, this, &LoginViewController::performSSOLogin);
    connect(mView->googleSignInButton, &QPushButton::clicked, this, &LoginViewController::performGoogleLogin);
    connect(mBrowserSignIn, &KVBrowserSignIn::credentialsReceived, this, &LoginViewController::browserSignInCredentials);
    connect(mBrowserSignIn, &KVBrowserSignIn::failed, this, &LoginViewController::browserSignInFailed);
    connect(mView->socialSignInButton, &QPushButton::clicked, this, &LoginViewController::performSocialLogin);
    // The social sign-in brings a name and password but no login type. It is given the same type
    // as the Google road, so performLogin and handOver treat the two alike.
    connect(mSocialSignIn, &KVSocialSignIn::signedIn, this, [this](const QString &userName, const QString &password) {
        browserSignInCredentials(userName, password, QStringLiteral("gamilLogin"));
    });
    connect(mSocialSignIn, &KVSocialSignIn::failed, this, &LoginViewController::browserSignInFailed);
    // Leaving the device's road leaves the account as a disconnect does.
    connect(mWifiSignIn, &KVWifiSignIn::cancelled, this, [this] { DisconnectAccount(false); });
    // Once the computer is on the home network the sign-in goes again.
    connect(mWifiSignIn, &KVWifiSignIn::networkJoined, this, [this] {
        // mIsSSOUser still holds the road of the attempt that failed, so the repeat takes the same
        // one. The form is switched first, so that progress and errors appear on the page in view.
        if (mIsSSOUser) {
            showSSOLoginView();
            performSSOLogin();
        } else {
            mView->showLoginForm();
            performLogin();
        }
    });
    // Wrapped in a lambda because clicked carries a bool, while performLogin takes a map of
    // credentials. Without a map it reads the fields.
    connect(mView->mLoginButton, &QPushButton::clicked, this, [this] { performLogin(); });
    connect(mView->mPasswordField, &QLineEdit::returnPressed, this, [this] { performLogin(); });
    // Return in the name field goes on to the password, or signs in when
    // the password is there already.
    connect(mView->mUsernameField, &QLineEdit::returnPressed, this, [this] {
        if (mView->mUsernameField->text().trimmed().isEmpty()) {
            // formErrorString is HTML already, so it is not passed through html() again; that
            // would show its link as raw markup.
            showErrorText(formErrorString());
            mShowsFormError = true;
            return;
        }
        // What the form said was missing is there now.
        if (std::exchange(mShowsFormError, false))
            showErrorText(QString());
        if (mView->mPasswordField->text().isEmpty())
            mView->mPasswordField->setFocus();
        else
            performLogin();
    });
    connect(mView->mVerifyButton, &QPushButton::clicked, this, &LoginViewController::verifyCode);
    connect(mView->mVerificationCodeField, &QLineEdit::returnPressed, this, &LoginViewController::verifyCode);
    // clicked is sent for the user's own clicks and not for setChecked. trustThisDeviceAction can
    // therefore set the box from the answer to its question without being called again.
    connect(mView->trustThisDeivceCheckbox, &QCheckBox::clicked, this, &LoginViewController::trustThisDeviceAction);
    connect(mView->receiveCodeByEmail, &QPushButton::clicked, this, &LoginViewController::receiveVerificationCodeByEmailAction);
    connect(mView->mResendCodeButton, &QPushButton::clicked, this, &LoginViewController::resendCode);
    connect(mView->mTwoFactorCancelButton, &QPushButton::clicked, this, &LoginViewController::cancelTwoFactor);
    connect(mView->mEncryptionKeyContinueBtn, &QPushButton::clicked, this, &LoginViewController::privatekeyAcceptanceValidation);
    connect(mView->mPrivateKeyAcceptanceText, &QLineEdit::returnPressed, this, &LoginViewController::privatekeyAcceptanceValidation);
    connect(mView->mEncryptionKeyCancelBtn, &QPushButton::clicked, this, &LoginViewController::closeEncryptionView);
    connect(mView->mConfigButton, &QPushButton::clicked, this, &LoginViewController::configureAccount);
    connect(mView->mConfigPrivateKeyCancelBtn, &QPushButton::clicked, this, &LoginViewController::closeEncryptionView);
    // Reacts to the user's clicks only. When the choice is set in code,
    // setConfigurationControlsEnabled brings the key fields into line.
    connect(mView->mKeyButton, &QButtonGroup::idClicked, this, [this](int tag) {
        mView->mPrivateKey->setEnabled(tag == 2);
        mView->mConfirmationPrivateKey->setEnabled(tag == 2);
        if (tag == 2)
            mView->mPrivateKey->setFocus();
    });
    connect(mView->mDiffUserLoginButton, &QPushButton::clicked, this, &LoginViewController::switchUserAccount);
    // activated is sent when the user picks an entry, even the one already current. The first
    // account, which is current as soon as the list is filled, can thus be chosen as well.
    connect(mView->mEmailListBox, &QComboBox::activated, this, &LoginViewController::onEmailBoxClick);
    // Follows clicks, not state changes: autoLogin and performSSOLogin also set this box, and
    // those changes must not reach the delegate as the user's decision.
    connect(mView->mRememberMeBtn, &QCheckBox::clicked, this, &LoginViewController::rememberMe);
}

LoginViewController::~LoginViewController()
{
    // The URL handler is registered for the whole process, so it is withdrawn together with the
    // object that receives its calls.
    QDesktopServices::unsetUrlHandler(QUrl(kProxySettingsLink).scheme());
    delete mView;
}

// ================= starting a sign-in

void LoginViewController::performLogin(const QVariantMap &sender)
{
    // Hides the last message but leaves its text until the checks below have passed.
    mView->mErrorLabel->hide();
    // The length is that of the text as typed, before trimming, so spaces at the ends count. A
    // name of exactly kMaximumFieldLength characters still passes.
    if (mView->mUsernameField->text().size() > kMaximumFieldLength) {
        showErrorText(html(QStringLiteral("Username field can contain upto 255 characters")));
        emit loginFailedWithText(mView->mErrorLabel->text());
        return;
    }
    if (mView->mPasswordField->text().size() > kMaximumFieldLength) {
        showErrorText(html(QStringLiteral("Password field can contain upto 255 characters")));
        emit loginFailedWithText(mView->mErrorLabel->text());
        return;
    }
    // While the accounts of an address are listed, the one chosen signs in.
    const QString trimmed = mIsDropDownShown ? mView->mEmailListBox->currentText() : mView->mUsernameField->text().trimmed();
    // The trimmed name goes back into the field because later steps read it there: a lock is
    // stored under the field's text and looked up under the trimmed one. While the list is shown
    // the field keeps the e-mail address.
    if (!mIsDropDownShown)
        mView->mUsernameField->setText(trimmed);
    // An automatic sign-in is not held up by the lock. For the others this comes before anything
    // is sent, so a locked name never reaches the validator.
    if (!mIsAutoLogin && !shouldAllowLoginForUser(trimmed)) {
        showErrorText(html(kTooManyAttempts));
        emit loginFailedWithText(kTooManyAttempts);
        return;
    }
    // Must come before disableUIForLogin, which takes a text in this label as a sign that the
    // attempt has failed and would then leave the controls enabled.
    mView->mErrorLabel->clear();
    mDelegate->launchMonitor();
    mDelegate->setPvtKeyValidatedcalledOnce(false);
    QString userName = trimmed;
    QString password = mView->mPasswordField->text();
    // The form's own button is a password sign-in; the browser roads come
    // with their login type.
    const QString loginType = sender.value(QStringLiteral("loginType")).toString();
    // autoLogin sends "SSO" in capitals, hence the comparison without case. The other type is
    // compared exactly, so "gamilLogin" must be spelled the same here, in autoLogin and in the
    // constructor.
    mIsSSOUser = loginType.compare(QLatin1String("sso"), Qt::CaseInsensitive) == 0;
    mIsLoginThroughGoogle = loginType == QLatin1String("gamilLogin");
    mValidator->setIsSSOUser(mIsSSOUser);
    // Credentials that came with the call win over the fields. The length and lock checks above
    // have still used what the form shows, which is why the callers with a map fill the fields
    // first.
    if (!sender.isEmpty()) {
        userName = sender.value(QStringLiteral("username")).toString();
        password = sender.value(QStringLiteral("password")).toString();
    }
    shouldDisplayError = false;
    // First time means that this computer holds no details for the name, not that the account is
    // new. The failure handling depends on it: a first sign-in is not offered "Sign in as a
    // different user".
    mIsFirstTimeLogin = !isUserExists(userName);
    if (mIsFirstTimeLogin)
        mDelegate->willLoginForFirstTime();
    // The controls go off before the validator starts. However soon it answers, enableUIForLogin
    // then runs after this and has the last word.
    mView->mLoginButton->setEnabled(false);
    disableUIForLogin();
    mValidator->validateLogin(userName, password);
}

bool LoginViewController::isUserExists(const QString &userName) const
{
    // The details file is looked up by the user name, and either of the two name keys is proof
    // enough. Content that is not a map reads as an empty one, so the user counts as unknown.
    const QVariantMap details =
        PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {userName})).toMap();
    return details.contains(QStringLiteral("KavoraUsername")) || details.contains(QStringLiteral("Username"));
}

void LoginViewController::disableUIForLogin()
{
    // A text in the error label means the attempt is over already: progress is taken down and the
    // controls stay usable.
    if (!mView->mErrorLabel->text().isEmpty()) {
        mView->mProgressIndicator->hide();
        mView->mStatusText->clear();
        return;
    }
    mView->mProgressIndicator->show();
    mView->mStatusText->setText(TRLocalizedString(QStringLiteral("Connecting....")));
    // The casts give the braced list one element type; without them the loop over different widget
    // classes would not compile.
    for (QWidget *control : {static_cast<QWidget *>(mView->mUsernameField), static_cast<QWidget *>(mView->mPasswordField),
                             static_cast<QWidget *>(mView->mRememberMeBtn), static_cast<QWidget *>(mView->mLoginButton),
                             static_cast<QWidget *>(mView->mDiffUserLoginButton)})
        control->setEnabled(false);
}

void LoginViewController::handleUIPostLoginScript()
{
    // Gives the form back only when an error is shown. With no error the sign-in is still going on
    // or has succeeded, and the controls stay as they are.
    if (!mView->mErrorLabel->text().isEmpty())
        enableUIForLogin();
}

void LoginViewController::enableUIForLogin()
{
    // A filled name field stays fixed while "Sign in as a different user" is visible, because that
    // button is then the way to change the account. An empty field always opens. A caller that
    // needs something else sets the field after this call.
    mView->mUsernameField->setEnabled(mView->mUsernameField->text().isEmpty() || !mView->mDiffUserLoginButton->isVisible());
    for (QWidget *control : {static_cast<QWidget *>(mView->mPasswordField), static_cast<QWidget *>(mView->mRememberMeBtn),
                             static_cast<QWidget *>(mView->mLoginButton)})
        control->setEnabled(true);
    mView->mStatusText->clear();
    mView->mProgressIndicator->hide();
    mView->mBrowserRoadCancelButton->hide();
    mView->mDiffUserLoginButton->setEnabled(!mView->mUsernameField->text().isEmpty());
    // The password and single sign-on pages are released together, so a failure on one road does
    // not leave the other disabled.
    setBrowserRoadsEnabled(true);
}

void LoginViewController::setBrowserRoadsEnabled(bool enabled)
{
    for (QWidget *control : {static_cast<QWidget *>(mView->ssoRememberMe), static_cast<QWidget *>(mView->ssoLogin),
                             static_cast<QWidget *>(mView->loginWIthKavoraAccount), static_cast<QWidget *>(mView->ssoLoginBtn),
                             static_cast<QWidget *>(mView->googleSignInButton),
                             static_cast<QWidget *>(mView->socialSignInButton)})
        control->setEnabled(enabled);
    // The indicator runs exactly while the buttons are off. Only enabling clears the status text;
    // performSSOLogin sets that text after disabling.
    mView->ssoLoginAnimation->setVisible(!enabled);
    if (enabled)
        mView->ssoStatusText->clear();
}

void LoginViewController::updateUI()
{
    mView->mProgressIndicator->hide();
    mView->mStatusText->clear();
}

// ================= the attempt lock

QString LoginViewController::lockFilePath() const
{
    // One file serves all user names, unlike the details files, whose paths are built with the
    // name.
    return KVAppUser::homePath(QStringLiteral("LoginTimeFilePath"));
}

QVariantMap LoginViewController::lockTimes() const
{
    // Maps each locked name to the moment its lock began; the end is worked out from that with
    // kLockSeconds.
    return PropertyList::readFile(lockFilePath()).toMap();
}

bool LoginViewController::shouldAllowLoginForUser(const QString &userName)
{
    // Besides answering, this tidies up: a lock that has run out is removed from the file, and one
    // still running gets a timer. That timer is needed for a lock set in an earlier run of the
    // program, for which none exists yet.
    const QVariantMap locks = lockTimes();
    if (!locks.contains(userName))
        return true;
    const qint64 elapsed = locks.value(userName).toDateTime().secsTo(QDateTime::currentDateTime());
    if (elapsed >= kLockSeconds) {
        enableLogin(userName);
        return true;
    }
    // A lock begun 40 seconds ago has kLockSeconds less 40 to go. If the clock was set back, the
    // elapsed time is negative and counts as 0, so the wait is never longer than a full lock.
    scheduleUnlock(userName, int(kLockSeconds - std::max<qint64>(elapsed, 0)));
    return false;
}

void LoginViewController::scheduleUnlock(const QString &userName, int seconds)
{
    // A name has at most one timer. take() gives a null pointer for a name without one, and
    // deleting that does nothing.
    delete mUnlockTimers.take(userName);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // The name is captured by value, since the caller's string may be gone when the timer fires.
    connect(timer, &QTimer::timeout, this, [this, userName] { enableLogin(userName); });
    timer->start(seconds * 1000);
    mUnlockTimers.insert(userName, timer);
}

void LoginViewController::enableLogin(const QString &userName)
{
    // deleteLater and not delete: this may be running inside the timer's own timeout signal.
    if (QTimer *timer = mUnlockTimers.take(userName))
        timer->deleteLater();
    QVariantMap locks = lockTimes();
    // The file is written only when a lock was really removed. This runs at every successful
    // sign-in, and most of the time there is nothing to change.
    if (locks.remove(userName) > 0) {
        QDir().mkpath(QFileInfo(lockFilePath()).absolutePath());
        PropertyList::writeFile(lockFilePath(), locks);
    }
    // The count and the message belong to the name on the form. Without this check, a lock ending
    // for one account would wipe the error of another that is being typed.
    if (userName == mView->mUsernameField->text()) {
        mMismatchCount = 0;
        mView->mErrorLabel->hide();
        mView->mErrorLabel->clear();
    }
}

// ================= failures

void LoginViewController::showErrorText(const QString &text)
{
    // Expects HTML, so plain text goes through html() first. An empty text hides the label and
    // also leaves it blank for disableUIForLogin's check.
    mView->mErrorLabel->setText(text);
    mView->mErrorLabel->setVisible(!text.isEmpty());
    // The single sign-on form shows the failures of its own road.
    mView->ssoErrorLabel->setText(mIsSSOUser ? text : QString());
    // The flag must be right before this is called: performSSOLogin sets mIsSSOUser ahead of its
    // own checks so that an empty name is reported on the page the user sees.
    mView->ssoErrorLabel->setVisible(mIsSSOUser && !text.isEmpty());
}

// These errors come from the form's contents and not from the account. They are recognised by
// their exact wording, so a change to those texts has to be made here as well. The middle of the
// last one is left open because it varies.
bool LoginViewController::isFormError(const QString &error)
{
    return error == QLatin1String("Password cannot be empty") || error == QLatin1String("Please enter a valid username")
           || (error.startsWith(QLatin1String("Enter your ")) && error.endsWith(QLatin1String(" to subscribe.")));
}

// Fixes the name and offers another account, the same layout as at a start with a remembered user.
// After a failed first sign-in there is no such account, so the name stays editable.
void LoginViewController::returningUserLayout()
{
    if (mIsFirstTimeLogin)
        return;
    if (!mView->mUsernameField->text().isEmpty())
        mView->mUsernameField->setEnabled(false);
    mView->mDiffUserLoginButton->show();
    mView->mDiffUserLoginButton->setEnabled(true);
}

// Both messages concern the password alone; loginValidationFailedWithError keeps the name field
// open for them and clears what was typed.
bool LoginViewController::isRefusedPassword(const QString &error)
{
    return error == LoginValidator::kWrongPasswordMessage || error == LoginValidator::kResetPasswordMessage;
}

void LoginViewController::loginValidationFailedWithError(const QString &error)
{
    // Comes first because it needs the name and password as they were tried; the steps below may
    // clear the password field.
    mPasswordHelp->offerFor(error, mView->mUsernameField->text(), mView->mPasswordField->text());
    KVAppTrace::log(QStringLiteral("Login failed with eroor %1").arg(error));
    // A remembered password the service no longer takes would be tried at
    // every start (and count towards the lock): it is forgotten, and the
    // form waits for the new one.
    if (mIsAutoLogin && isRefusedPassword(error)) {
        // The name is read from the form, where autoLogin put it before the attempt.
        mDelegate->forgetStoredPassword(mView->mUsernameField->text());
        mView->mPasswordField->clear();
    }
    enableUIForLogin();
    ++mMismatchCount;
    // With a limit of n, it is failure n + 1 that sets the lock. The count starts again at a
    // success, at a lock and when the lock of the name on the form ends.
    if (mMismatchCount > kFailuresBeforeLock) {
        mMismatchCount = 0;
        const QString name = mView->mUsernameField->text();
        QVariantMap locks = lockTimes();
        // Written to the file so that restarting the program does not end the lock; the timer
        // below only ends it while the program runs.
        locks.insert(name, QDateTime::currentDateTime());
        QDir().mkpath(QFileInfo(lockFilePath()).absolutePath());
        PropertyList::writeFile(lockFilePath(), locks);
        showErrorText(html(kTooManyAttempts));
        scheduleUnlock(name, kLockSeconds);
        enableUIForLogin();
        // Returns here, so the lock's text is not replaced by the message of the failure that
        // caused it.
        emit loginFailedWithText(kTooManyAttempts);
        return;
    }
    mValidator->setIsMapped(false);
    mIsAutoLogin = false;
    const QString site = KVAppSettings::productWebSite();
    // The address between the two parts may differ, so only the start and end are compared. The
    // sentence is then built anew, with the site as a link.
    if (error.startsWith(QLatin1String("Enter your ")) && error.endsWith(QLatin1String(" to subscribe."))) {
        showErrorText(html(QStringLiteral("Enter your Kavora username/email address. If you do not have an account, visit "))
                      + link(site, QLatin1Char(' ') + site) + html(QStringLiteral(" to subscribe.")));
    } else if (error == QLatin1String("oldAccountErrorMsg")) {
        showErrorText(html(QStringLiteral("This account has been created prior to 05-14-2010. "))
                      + link(site + QStringLiteral("/downloads/RiridevedOvu.dmg"), QStringLiteral("Click here"))
                      + html(QStringLiteral(" to download the compatible version of the application")));
    } else if (error.contains(QLatin1String("Reason: Account has been canceled"))
               || error.contains(QLatin1String("Reason: Account has been cancelled"))
               || error.contains(QLatin1String("Reason: Account has expired"))) {
        QString text = html(error);
        // An expired account gets the server's text alone; only the two spellings of a cancelled
        // one lead to the link for re-activation.
        if (!error.contains(QLatin1String("Reason: Account has expired"))) {
            const QString name = mView->mUsernameField->text();
            // The name is percent-encoded because it becomes part of a query: "a+b" must be sent
            // as "a%2Bb", or the plus could be read as a space. Without a name the link goes to
            // the plain site.
            const QString target = name.isEmpty() ? site
                                                  : site + QStringLiteral("/kavora/static/reactivationRequest?user=%1")
                                                               .arg(QString::fromUtf8(QUrl::toPercentEncoding(name)));
            text += link(target, QStringLiteral("Contact support to re-activate your account."));
        }
        showErrorText(text);
        returningUserLayout();
    } else if (error == LoginValidator::kAdminTwoFactorMessage) {
        // The account must finish its two-step set-up on the web first.
        showErrorText(html(QStringLiteral("Admin has enabled two-factor authentication for your account. "))
                      + link(site + QStringLiteral("/kavora/login/loginForm"), QStringLiteral("Sign in"))
                      + html(QStringLiteral(" to your account via web and complete the verification process. "))
                      + link(site + KVHelpPages::path(QStringLiteral("Two-step verification")), QStringLiteral("Learn more")));
    } else if (error.contains(QLatin1String("Reason: Device Id invalid"))) {
        // Shown by itself as the server worded it. Unlike the general case further down, this does
        // not start the Wi-Fi device check.
        showErrorText(html(error));
        returningUserLayout();
    } else if (isFormError(error)) {
        // Nothing was asked of the account: the form stays as it was.
        showErrorText(html(error));
    } else if (isRefusedPassword(error)) {
        // The name may be what is wrong: it stays open to a correction, and
        // the refused password goes so that the next one is typed afresh.
        // With the list of an address's accounts shown, it is the chosen
        // account that was refused: the password stays for the next choice.
        showErrorText(html(error));
        if (mView->mEmailListBox->isHidden())
            mView->mPasswordField->clear();
        mView->mUsernameField->setEnabled(true);
        mWifiSignIn->checkAfterFailedSignIn();
    } else if (!error.isEmpty()) {
        showErrorText(html(error));
        returningUserLayout();
        // On a Wi-Fi storage device's own network the failure may only mean
        // that the device is not yet on the home network.
        mWifiSignIn->checkAfterFailedSignIn();
    }
    // Remembered so that Return in the name field can take the message away once the missing name
    // has been typed.
    mShowsFormError = isFormError(error);
    // displayFloatingWindow passes this on, so the small window knows that the last attempt ended
    // in an error.
    shouldDisplayError = true;
    mDelegate->loginFailed();
    // The branches above may have changed the name field or the button; a first sign-in always
    // ends with an open name and no offer to switch accounts.
    if (mIsFirstTimeLogin) {
        mView->mDiffUserLoginButton->hide();
        mView->mUsernameField->setEnabled(true);
    }
    if (isFormError(error) || isRefusedPassword(error)) // the keyboard goes where the missing entry goes
        (mView->mUsernameField->text().trimmed().isEmpty() ? mView->mUsernameField : mView->mPasswordField)->setFocus();
    // Listeners get the plain error, without the links and escaping of the form's text.
    emit loginFailedWithText(error);
}

// An e-mail address can belong to several accounts. One account is signed in at once, an automatic
// sign-in goes on with the address itself, and otherwise the list is shown and the sign-in waits
// for onEmailBoxClick.
void LoginViewController::loginFoundAssociatedAccounts(const QStringList &userNames, const QString &email)
{
    KVAppTrace::log(QStringLiteral("Login:accounts found for %1: %2").arg(email).arg(userNames.size()));
    enableUIForLogin();
    mView->mDiffUserLoginButton->hide();
    if (userNames.size() == 1) {
        mView->mUsernameField->setText(userNames.first());
        // Goes straight to the validator and not through performLogin, as the attempt's flags are
        // set and its checks have been passed already.
        mValidator->validateLogin(userNames.first(), mView->mPasswordField->text());
        return;
    }
    // Nobody is there to choose at an automatic sign-in: the service takes
    // the address itself.
    if (mIsAutoLogin) {
        mView->mUsernameField->setText(email);
        mValidator->validateLogin(email, mView->mPasswordField->text());
        return;
    }
    // From here performLogin takes the name from the list; hideAccountList ends that.
    mIsDropDownShown = true;
    mIsUsernameSelected = false;
    {
        // Clearing and filling the box changes its current entry and would send signals for it.
        // The blocker holds them back until the end of this scope.
        const QSignalBlocker quiet(mView->mEmailListBox);
        mView->mEmailListBox->clear();
        mView->mEmailListBox->addItems(userNames);
    }
    mView->setAccountListVisible(true);
    // The address stays in view, fixed, while one of its accounts is chosen.
    mView->mUsernameField->setText(email);
    // Read-only and not disabled: enableUIForLogin may enable the field again at any time, but it
    // does not touch this property.
    mView->mUsernameField->setReadOnly(true);
    mView->mEmailListBox->setFocus();
    shouldDisplayError = true;
    showErrorText(html(kMultipleAccountsText));
    emit associatedAccountsListed();
}

void LoginViewController::onEmailBoxClick(int index)
{
    mIsUsernameSelected = true;
    // Set first, because performLogin reads the chosen name from the box's current text.
    mView->mEmailListBox->setCurrentIndex(index);
    performLogin();
}

void LoginViewController::hideAccountList()
{
    // The flag and the row change together; with the flag left on, performLogin would read a name
    // from the emptied list.
    mIsDropDownShown = false;
    mView->setAccountListVisible(false);
    mView->mEmailListBox->clear();
    mView->mUsernameField->setReadOnly(false);
}

// ================= success and hand-over

void LoginViewController::loginValidationSuccessful(const QVariantMap &account)
{
    // The name is the one the service returned and may differ from what was typed, for example
    // when an e-mail address was used. It is the name used for the details and the stored key from
    // here on.
    const QString userName = value(account, "Username");
    // The old account's jobs are deleted only now, when the new one is really signed in, so a
    // failed or abandoned switch costs nothing. Signing in again as the same user keeps them.
    if (mIsDiffUserLogin && !mLastLoggedInUser.isEmpty() && mLastLoggedInUser != userName)
        mDelegate->deleteScheduledJobsForUser(mLastLoggedInUser);
    mIsDiffUserLogin = false;
    hideAccountList();
    mView->showLoginForm();
    mMismatchCount = 0;
    // A parent that names the account itself does not make it a sub-account: user "clerk" with
    // parent "boss" is one, user "boss" with parent "boss" is not.
    isSubAccount = account.contains(QStringLiteral("parent_account")) && value(account, "parent_account") != userName;
    enableLogin(userName);
    mAccountDetails.clear();
    currentUserLogedIn = userName;
    const QString type = value(account, "acctype");
    if (type == QLatin1String("TRSYNC")) {
        TRUtility::setUserTypeWithDedupState(value(account, "dedup") == QLatin1String("on"));
        // Filled before the two early returns below, because the pages they open read the server,
        // name and password from mUserDetails.
        fillStorageServiceDetails(account);
        mUserType = QStringLiteral("TRSYNC");
        isStova = true;
        // The account has no encryption yet. The sign-in stops here and goes on in
        // accountConfigurationSuccessful once the user's choice is on the server.
        if (value(account, "cnfgstat") == QLatin1String("NOT SET")) {
            enableUIForLogin();
            showConfigurationView(value(account, "subacc_enckey_flag") == QLatin1String("Y"));
            KVAppTrace::log(QStringLiteral("Login:login validation sucessfull,set configure"));
            mDelegate->willNeedToConfigureAccountForUser(userName);
            return;
        }
        if (value(account, "enctype") == QLatin1String("PRIVATE")) {
            const QString key = storedPrivateKey(userName);
            // No key is stored on this computer, so the user is asked for it; acceptPrivateKey
            // takes up the sign-in again.
            if (key.isEmpty()) {
                enableUIForLogin();
                setKeyvalidateError(QString());
                setEncryptionAcceptanceView();
                return;
            }
            // The stored key goes in as it was read, in scrambled form. keepEncodedPrivateKey
            // unscrambles it when it needs the key itself.
            mUserDetails.insert(QStringLiteral("pvtkey"), key);
        }
    } else if (type == QLatin1String("TRWIN") || type == QLatin1String("KAVORA")) {
        TRUtility::setUserTypeWithDedupState(value(account, "dedup") == QLatin1String("on"));
        fillLegacyDetails(account);
        isStova = false;
    }
    handOver(value(account, "enctype") == QLatin1String("PRIVATE") ? QStringLiteral("PRIVATE") : QStringLiteral("DEFAULT"));
}

// The last step of every successful road: directly after validation, after a private key was
// entered, or after the encryption was configured. mUserDetails must be filled by then.
void LoginViewController::handOver(const QString &encType)
{
    mView->mErrorLabel->hide();
    shouldDisplayError = false;
    mUserDetails.insert(QStringLiteral("EncType"), encType);
    // Needs "pvtkey", so a key that was stored, typed or chosen must be in the map before the
    // hand-over.
    keepEncodedPrivateKey();
    // The next start signs in by the same road.
    mUserDetails.insert(QStringLiteral("LoginTypeSSO"), mIsSSOUser ? 1 : 0);
    // The fill methods put false for both types; these lines replace that with the road really
    // taken. autoLogin reads the two values at the next start.
    mUserDetails.insert(QStringLiteral("LoginTypeGoogle"), mIsLoginThroughGoogle);
    // The password came from the service and was not typed by the user, so it does not stay in the
    // form.
    if (mIsLoginThroughGoogle)
        mView->mPasswordField->clear();
    // A deduplicated account first settles which device entry is this
    // computer's; the sign-in completes in performLoginOnAdoptSuccessful.
    if (TRUtility::isDedupServer() && !mUserDetails.isEmpty()) {
        // Arms the one completion that performLoginOnAdoptSuccessful may make for this sign-in.
        isAdoptLoginSuccessfullCalledOnce = false;
        // A true answer means that the device question is open, and the details wait in the
        // members. On false nothing needs settling and the sign-in completes below.
        if (mDelegate->checkForDevicesAndSHowAdoptWindowIsLoginTime(true))
            return;
    }
    mDelegate->loginSuccessfulWithDetails(mUserDetails, mAccountDetails);
}

// The daemon's runs of a storage-service account present the key (the
// default one's name when the account has none of its own) in the storage
// tool's encoding, kept scrambled like the key itself.
void LoginViewController::keepEncodedPrivateKey()
{
    if (!mUserDetails.value(QStringLiteral("isStova")).toBool())
        return;
    // An account without a key of its own gives an empty string here and is encoded as the word
    // "pvtkey", the same word configureAccount stores for the default key.
    const QString key = KVStringExtensions::decryptedString(mUserDetails.value(QStringLiteral("pvtkey")).toString());
    const QString encoded = mDelegate->executeEncodeCmd(key.isEmpty() ? QStringLiteral("pvtkey") : key);
    // A failed encoding does not stop the sign-in; the details then go on without a new
    // "encpvtkey".
    if (encoded.isEmpty()) {
        KVAppTrace::log(QStringLiteral("The storage tool gave no encoded key for %1").arg(mUserDetails.value(QStringLiteral("KavoraUsername")).toString()));
        return;
    }
    mUserDetails.insert(QStringLiteral("encpvtkey"), KVStringExtensions::encryptedString(encoded));
}

void LoginViewController::performLoginOnAdoptSuccessful()
{
    KVAppTrace::log(QStringLiteral("Called performLoginOnAdoptSuccessful with isAdoptLoginSuccessfullCalledOnce:%1")
                        .arg(int(isAdoptLoginSuccessfullCalledOnce)));
    // Guards against a second report of the same device choice, and against one that arrives after
    // a sign-out has emptied the details.
    if (isAdoptLoginSuccessfullCalledOnce || mUserDetails.isEmpty())
        return;
    isAdoptLoginSuccessfullCalledOnce = true;
    mDelegate->loginSuccessfulWithDetails(mUserDetails, mAccountDetails);
}

void LoginViewController::fillStorageServiceDetails(const QVariantMap &account)
{
    // Shortens the many inserts. An existing entry of the same key is replaced, so a later put
    // wins over an earlier one.
    auto put = [this](const char *key, const QVariant &content) { mUserDetails.insert(QLatin1String(key), content); };
    const QString user = value(account, "Username");
    if (account.contains(QStringLiteral("dedup")))
        put("dedup", value(account, "dedup"));
    // The service may say "1" or "true". For any other value this adds no key, rather than a false
    // one.
    if (value(account, "dedup_enabled") == QLatin1String("1") || value(account, "dedup_enabled") == QLatin1String("true"))
        put("dedup_enabled", true);
    put("AccountPlanType", value(account, "plan_type"));
    put("KavoraUsername", user);
    put("Username", user);
    put("TravineUserName", user);
    put("isStova", true);
    // The details keep this as the strings "YES" and "NO", not as a bool, so readers have to
    // compare text.
    if (!value(account, "EmailId").isEmpty()) {
        put("EmailID", value(account, "EmailId"));
        put("isEmailID", QStringLiteral("YES"));
    } else {
        put("isEmailID", QStringLiteral("NO"));
    }
    // Scrambled once and stored under both password keys; autoLogin prefers "KavoraPassword" and
    // falls back to "Password".
    const QString scrambled = KVStringExtensions::encryptedString(value(account, "Password"));
    put("KavoraPassword", scrambled);
    put("Password", scrambled);
    // Deduplicated runs of the daemon present the tool's encoded form of the
    // password; it is kept scrambled like the password itself.
    if (const QString encoded = mDelegate->executeEncodeCmd(value(account, "Password")); !encoded.isEmpty())
        put("EPassword", KVStringExtensions::encryptedString(encoded));
    else
        KVAppTrace::log(QStringLiteral("The storage tool gave no encoded password for %1").arg(user));
    put("serverName", value(account, "stovasrvr"));
    put("serverIP", value(account, "stovasrvrip"));
    put("SSL", 0);
    put("RememberDetails", mView->mRememberMeBtn->isChecked() ? 1 : 0);
    put("LoginTypeSSO", false);
    put("LoginTypeGoogle", false);
    put("KavoraQuota", value(account, "quota"));
    put("KavoraQuotaUsed", value(account, "quota_used"));
    put("quotaServername", value(account, "stovawebsrvrip"));
    put("webServerName", value(account, "stovawebsrvrip"));
    // These entries use values as keys, to look a server up from what is known: the user name
    // leads to the storage server, and the web server's address to its name.
    mUserDetails.insert(user, value(account, "stovasrvr"));
    mUserDetails.insert(value(account, "stovawebsrvrip"), value(account, "stovawebsrvr"));
    // A private cloud's servers answer on their own ports; details that
    // hold them mark the account as one. Its web server is reached by its
    // address when the cloud said so.
    if (value(account, "datacenter") == QLatin1String("PRIVATECLOUD")) {
        // Ports are stored for a private cloud alone, because their presence is what marks such an
        // account.
        put("stovasrvrport", value(account, "stovasrvrport"));
        put("stovawebsrvrport", value(account, "stovawebsrvrport"));
        // Replaces the entry made a few lines up: the web server's address now leads to itself
        // instead of to a name. It has to stay after that entry.
        if (account.value(QStringLiteral("isPrivateCloudLocalIP")).toBool())
            mUserDetails.insert(value(account, "stovawebsrvrip"), value(account, "stovawebsrvrip"));
    }
    mUserDetails.insert(value(account, "stovasrvrip"), value(account, "stovasrvr"));
    put("jspsrvr", value(account, "jspsrvr"));
    // User u on server s gives "u@s::home/". Both values go in with one arg call, so a percent
    // sign in the name is not taken for a place marker.
    put("UserAtServer", QStringLiteral("%1@%2::home/").arg(user, value(account, "stovasrvr")));
    // Pairs of the key in the details and the key in the service's answer. Several differ in
    // spelling, so the order within a pair matters.
    const QList<QPair<const char *, const char *>> optional = {
        {"remotemanageServer", "remote_manage_server"},
        {"remote_manage_server_https", "remote_manage_server_https"},
        {"remote_manage_websock_server", "remote_manage_websock_server"},
        {"parent_remote_manage_server_https", "parent_remote_manage_server_https"},
        {"Plan", "plan"},
        {"ParentAccount", "parent_account"},
        {"PlanType", "plan_type"},
        {"ParentRemoteManageServer", "parent_remote_manage_server"},
        {"planspecial", "plan_special"},
        {"blockUser", "block_flag"}};
    for (const auto &[key, source] : optional) {
        // A field the service left out is not stored as an empty one, so readers can still tell
        // absent from blank.
        if (account.contains(QLatin1String(source)))
            put(key, value(account, source));
    }
    if (account.contains(QStringLiteral("dedup")))
        mAccountDetails.insert(QStringLiteral("dedup"), value(account, "dedup"));
    mAccountDetails.insert(QStringLiteral("IsStova"), true);
    mAccountDetails.insert(QStringLiteral("AccountStatus"), value(account, "accstat"));
    mAccountDetails.insert(QStringLiteral("AccountPlan"), value(account, "plan"));
    mAccountDetails.insert(QStringLiteral("EncType"), value(account, "enctype"));
    mAccountDetails.insert(QStringLiteral("AccountPlanType"), value(account, "plan_type"));
    // Depends on the key being present and not on its value, and is kept as text.
    mAccountDetails.insert(QStringLiteral("SubAccount"),
                           account.contains(QStringLiteral("addtl_account")) ? QStringLiteral("true") : QStringLiteral("false"));
}

// The older account types name their servers by number and may be mapped to another login.
// mUserDetails gets the same main keys as for a storage account, so handOver and autoLogin need
// not tell them apart.
void LoginViewController::fillLegacyDetails(const QVariantMap &account)
{
    auto put = [this](const char *key, const QVariant &content) { mUserDetails.insert(QLatin1String(key), content); };
    const QString user = value(account, "Username");
    if (account.contains(QStringLiteral("dedup")))
        put("dedup", value(account, "dedup"));
    put("isStova", false);
    // The mapped name is used when there is one, while "Username" keeps the account's own. The two
    // passwords below are split in the same way.
    put("KavoraUsername", value(account, "mappedusername").isEmpty() ? user : value(account, "mappedusername"));
    put("Username", user);
    put("TravineUserName", user);
    put("isEmailID", value(account, "EmailId").isEmpty() ? QStringLiteral("NO") : QStringLiteral("YES"));
    if (!value(account, "EmailId").isEmpty())
        put("EmailID", value(account, "EmailId"));
    const QString first = value(account, "server1");
    const QString second = value(account, "server2");
    const QString fifth = value(account, "server5");
    // Forms a chain of lookups: the user name leads to server1, server1 to server2, and server2 to
    // server5. With a, b and c as the servers, the entries are user to a, a to b, and b to c.
    mUserDetails.insert(user, first);
    mUserDetails.insert(first, second);
    mUserDetails.insert(second, fifth);
    put("quotaServername", fifth);
    put("KavoraPassword", KVStringExtensions::encryptedString(
                              value(account, "mappedpassword").isEmpty() ? value(account, "Password") : value(account, "mappedpassword")));
    put("serverName", second);
    put("Password", KVStringExtensions::encryptedString(value(account, "Password")));
    put("SSL", 0);
    put("LoginTypeSSO", false);
    put("LoginTypeGoogle", false);
    put("RememberDetails", mView->mRememberMeBtn->isChecked() ? 1 : 0);
    put("KavoraQuota", value(account, "quota"));
    put("KavoraQuotaUsed", value(account, "quota_used"));
    if (account.contains(QStringLiteral("dedup")))
        mAccountDetails.insert(QStringLiteral("dedup"), value(account, "dedup"));
    mAccountDetails.insert(QStringLiteral("IsStova"), false);
    mAccountDetails.insert(QStringLiteral("AccountStatus"), value(account, "accstat"));
    mAccountDetails.insert(QStringLiteral("AccountPlan"), value(account, "plan"));
}

// ================= two-step verification

void LoginViewController::updateTitle(const QString &title, const QString &subTitle)
{
    mView->mTwoFactorTitle->setText(title);
    mView->mTwoFactorSubTitle->setText(subTitle);
}

// An authenticator app's code is sent to nobody, so the subtitle, which could name a destination,
// is emptied.
void LoginViewController::showTwoFactorOnetimeCodeView()
{
    updateTitle(QStringLiteral("Enter the one-time code from your authenticator app"), QString());
    showTwoFactorAuthView();
}

void LoginViewController::showTwoFactorAuthView()
{
    // Starts the form afresh, so that neither the code nor the trust tick of an earlier sign-in
    // carries over.
    mView->mVerificationCodeField->clear();
    mView->mTwoFactorErrorLabel->setAnimatedText(QString());
    mView->mTwoFactorErrorLabel->hide();
    mView->trustThisDeivceCheckbox->setChecked(false);
    // A code sent to the mobile number may be sent to the e-mail address instead.
    mView->receiveCodeByEmail->setVisible(mValidator->twoStepVerificationType() == 2);
    mView->receiveCodeByEmail->setEnabled(true);
    // Must come before setupTwoFactorComponents, which gives the code field the focus; a field
    // still disabled from the last attempt could not take it.
    enable2FAControls();
    setupTwoFactorComponents();
    mView->showTwoFactorForm();
    mView->mVerificationCodeField->setFocus();
    emit twoFactorViewShown();
}

void LoginViewController::verifyCode()
{
    // Ends the request for a code by e-mail, which receiveVerificationCodeByEmailAction may have
    // switched on.
    mValidator->updateIsAlterEmail(false);
    const QString code = mView->mVerificationCodeField->text().trimmed();
    if (code.isEmpty()) {
        showVerificatoinCodeError(QStringLiteral("Enter the verification code"));
        return;
    }
    // Off until didValidateOTPCode answers, so that a second click or Return does not send the
    // same code again and use up an attempt.
    mView->mVerifyButton->setEnabled(false);
    mView->mVerificationCodeField->setEnabled(false);
    mValidator->validateOTPCode(code);
}

// The reason for a refusal is not an argument: it must have been stored with setTwoFactorErrorText
// before this is called.
void LoginViewController::didValidateOTPCode(bool accepted)
{
    if (accepted) {
        // Stopped before the sign-in goes on, or the countdown would later declare a code expired
        // that has been accepted.
        if (stopTimer)
            stopTimer->stop();
        // The next sign-in on this computer asks for no code when it is trusted.
        TRUtility::updateTrustInfoForUser(mUserDetailsForVerifyCode.value(QStringLiteral("Username")).toString(),
                                          mView->trustThisDeivceCheckbox->isChecked() ? 1 : 0);
        loginPostCodeVerification();
        return;
    }
    if (mTwoFactorErrorText.contains(QLatin1String("You have exceeded the number of attempts"))) {
        // Waiting is not the only way on: the user may write to support.
        // This one stands while the form is locked: it says why.
        mView->mTwoFactorErrorLabel->setAnimatedText(QString());
        mView->mTwoFactorErrorLabel->setText(
            html(mTwoFactorErrorText + QStringLiteral(". "))
            + link(QStringLiteral("mailto:") + TRLocalizedString(QStringLiteral("SupportMailAddress")), QStringLiteral("Contact support "))
            + html(QStringLiteral("for further assistance.")));
        mView->mTwoFactorErrorLabel->show();
    } else if (!mTwoFactorErrorText.isEmpty()) {
        showVerificatoinCodeError(mTwoFactorErrorText);
    }
    // Set by setupAndStartExceedTimer. While it is true the controls stay off, and that method's
    // own timer opens them; enabling them here would end the lock at once.
    if (mView->mVerifyButton->property("locked").toBool())
        return;
    enable2FAControls();
}

void LoginViewController::resendCode()
{
    mValidator->checkFor2FAEnabled([this](bool sent) {
        if (!sent) {
            showVerificatoinCodeError(QStringLiteral("Verification code could not be sent. Try again."));
            return;
        }
        const bool trusted = mView->trustThisDeivceCheckbox->isChecked();
        // Also brings back the fields that setupTimerExpireUIcomponents switched off, so resending
        // is the way out of an expired code.
        enable2FAControls();
        setupTwoFactorComponents();
        mView->trustThisDeivceCheckbox->setChecked(trusted);
        // A notice, not an error: drawn in the form's own text colour.
        mView->mTwoFactorErrorLabel->setAnimatedText(QStringLiteral("<span style=\"color:%1\">%2</span>")
                                                 .arg(mView->palette().color(QPalette::WindowText).name(),
                                                      html(QStringLiteral("Successfully sent verification code"))));
        mView->mTwoFactorErrorLabel->show();
    });
}

QString LoginViewController::countdownText(int secondsLeft)
{
    // Minutes and seconds are padded to two digits: 272 seconds give 04:32 and 65 give 01:05. A
    // negative rest is shown as 00:00.
    const int left = std::max(0, secondsLeft);
    return QStringLiteral("Your verification code will expire in %1:%2 minutes")
        .arg(left / 60, 2, 10, QLatin1Char('0'))
        .arg(left % 60, 2, 10, QLatin1Char('0'));
}

// A sent code lasts five minutes: the form counts them down each second.
void LoginViewController::setupTwoFactorComponents()
{
    // Created at the first use and then kept. Until then the pointer is null, which is why
    // cancelTwoFactor and didValidateOTPCode check it.
    if (!stopTimer) {
        stopTimer = new QTimer(this);
        stopTimer->setInterval(1000);
        connect(stopTimer, &QTimer::timeout, this, &LoginViewController::updateTimer);
    }
    stopTimer->stop();
    // The time left is measured from this moment and not by counting ticks, so late or dropped
    // ticks do not lengthen the countdown.
    startDate.start();
    mView->timerTextLabel->setText(countdownText(mCodeLifetimeSeconds));
    mView->trustThisDeivceCheckbox->show();
    mView->mVerificationCodeField->clear();
    mView->mVerificationCodeField->setFocus();
    stopTimer->start();
}

void LoginViewController::updateTimer()
{
    // With a lifetime of 300 seconds, 28.4 seconds after the start 271.6 are left and the label
    // says 04:31. At 0.9 or less the code counts as expired, a little early rather than a tick
    // late.
    const double remaining = mCodeLifetimeSeconds - startDate.elapsed() / 1000.0;
    if (remaining > 0.9)
        mView->timerTextLabel->setText(countdownText(int(remaining)));
    else
        setupTimerExpireUIcomponents();
}

// An expired code cannot be verified: only a new one can.
void LoginViewController::setupTimerExpireUIcomponents()
{
    // Resend stays enabled, being the one action that still helps. The old error goes too, so that
    // the label's advice stands alone.
    stopTimer->stop();
    mView->mVerifyButton->setEnabled(false);
    mView->mVerificationCodeField->setEnabled(false);
    mView->trustThisDeivceCheckbox->hide();
    mView->mTwoFactorErrorLabel->setAnimatedText(QString());
    mView->mTwoFactorErrorLabel->hide();
    mView->timerTextLabel->setText(QStringLiteral("Your verification code has expired! Resend Now!"));
}

void LoginViewController::trustThisDeviceAction(bool checked)
{
    // Only ticking the box needs the warning; taking the trust back does not.
    if (!checked)
        return;
    const QString text = QStringLiteral(
        "On adding this computer as a trusted device you will not be prompted for two-factor authentication while logging in "
        "to the desktop application on this computer. Kavora does not recommend to use this option.\n\nIf using trusted device, "
        "in case the computer is lost/stolen, log in to Kavora via web and delete/block the computer. Also, unlink the device "
        "from web if sync is enabled in the machine.\n");
    // The panel is modal and the box is already ticked while it is open. Any answer but the first
    // button, whose result is 1, unticks it again.
    AlertPaneWindowController panel(QStringLiteral("Continue"), QStringLiteral("Cancel"), QString(), nullptr, mView);
    panel.setObjectName(QStringLiteral("trustThisDeviceQuestion"));
    mView->trustThisDeivceCheckbox->setChecked(
        panel.displayMessage(text, TRLocalizedString(QStringLiteral("ApplicationName")), true) == 1);
}

void LoginViewController::receiveVerificationCodeByEmailAction()
{
    // Disabled while the request runs, so that one click asks for one code. The countdown starts
    // with the request, and the failure branch stops it.
    mView->receiveCodeByEmail->setEnabled(false);
    setupTwoFactorComponents();
    // Must be set before the request below, which is the same call resendCode makes; this flag is
    // what tells the two apart.
    mValidator->updateIsAlterEmail(true);
    mValidator->checkFor2FAEnabled([this](bool sent) {
        if (sent) {
            // Hidden once the code is on its way to the address; resending remains for another.
            mView->receiveCodeByEmail->hide();
            return;
        }
        stopTimer->stop();
        showVerificatoinCodeError(QStringLiteral("Verification code could not be sent. Try again."));
        mView->receiveCodeByEmail->show();
        mView->receiveCodeByEmail->setEnabled(true);
        // Puts the flag back after a failure, so that a later resend uses the usual way again.
        mValidator->updateIsAlterEmail(false);
    });
}

void LoginViewController::cancelTwoFactor()
{
    // Without this the next sign-in would start with the e-mail choice still set.
    mValidator->updateIsAlterEmail(false);
    if (stopTimer)
        stopTimer->stop();
    mView->showLoginForm();
    enableUIForLogin();
}

void LoginViewController::loginPostCodeVerification()
{
    // After an accepted code the sign-in takes the path of one that needed none, with the details
    // kept since the code was asked for.
    loginValidationSuccessful(mUserDetailsForVerifyCode);
}

void LoginViewController::setTwoFactorErrorText(const QString &text)
{
    mTwoFactorErrorText = text;
}

QString LoginViewController::twoFactorErrorText()
{
    return mTwoFactorErrorText;
}

void LoginViewController::setupAndStartExceedTimer()
{
    // The property is kept on the button so that didValidateOTPCode can see the lock when the
    // refusal reaches it.
    mView->mVerifyButton->setProperty("locked", true);
    mView->mVerifyButton->setEnabled(false);
    mView->mVerificationCodeField->setEnabled(false);
    mView->mResendCodeButton->setEnabled(false);
    // With this object as context, the call is dropped if the controller is destroyed before the
    // time is up.
    QTimer::singleShot(mExceedLockMs, this, [this] {
        mView->mVerifyButton->setProperty("locked", false);
        mView->mTwoFactorErrorLabel->setAnimatedText(QString());
        mView->mTwoFactorErrorLabel->hide();
        enable2FAControls();
    });
}

void LoginViewController::showVerificatoinCodeError(const QString &message)
{
    // Takes plain text and escapes it here. resendCode passes its own HTML to the label instead,
    // because its notice needs another colour.
    mView->mTwoFactorErrorLabel->setAnimatedText(html(message));
    mView->mTwoFactorErrorLabel->show();
}

void LoginViewController::enable2FAControls()
{
    mView->mVerifyButton->setEnabled(true);
    mView->mVerificationCodeField->setEnabled(true);
    mView->mResendCodeButton->setEnabled(true);
}

// ================= automatic sign-in

void LoginViewController::displayFloatingWindow()
{
    if (!TRUtility::isThinClient())
        return;
    const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))).toMap();
    // The newer name key is preferred and the older one is the fallback, for details files that
    // have only "Username".
    mFloatingWindow->displayFloatingWindow(shouldDisplayError, details.contains(QStringLiteral("KavoraUsername"))
                                                                   ? value(details, "KavoraUsername")
                                                                   : value(details, "Username"));
}

void LoginViewController::hideFloatingWindow()
{
    mFloatingWindow->hideFloatingWindow();
}

void LoginViewController::autoLogin()
{
    const QString path = KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"));
    // Without the last user's details this is a first start: the form opens empty and no sign-in
    // is tried.
    if (!QFile::exists(path)) {
        firstTimeLogin();
        mView->mUsernameField->setFocus();
        return;
    }
    const QVariantMap details = PropertyList::readFile(path).toMap();
    const int remember = details.value(QStringLiteral("RememberDetails")).toInt();
    const QString user = details.contains(QStringLiteral("KavoraUsername")) ? value(details, "KavoraUsername")
                                                                            : value(details, "Username");
    // Checked before any credentials are used. When it is true the sign-out has already set up the
    // form, so nothing more may happen to it here.
    if (signOutIfComputerWasReplaced(user)) {
        isStova = details.value(QStringLiteral("isStova")).toBool();
        return;
    }
    const bool google = details.value(QStringLiteral("LoginTypeGoogle")).toBool();
    // A single sign-on account comes back on its own form, its name fixed.
    const bool sso = details.value(QStringLiteral("LoginTypeSSO")).toInt() != 0;
    if (sso && !user.isEmpty())
        showRememberedSSOAccount(user);
    // An account of the Google road is signed in again even when it was not to be remembered.
    if (remember != 0 || google) {
        const QString stored = details.contains(QStringLiteral("KavoraPassword")) ? value(details, "KavoraPassword")
                                                                                  : value(details, "Password");
        const QString password = KVStringExtensions::decryptedString(stored);
        if (user.isEmpty() && password.isEmpty()) {
            firstTimeLogin();
            return;
        }
        // Set before performLogin, which skips the lock check for it. The later answers depend on
        // it too: a refused password is forgotten, and several accounts are not offered as a list.
        mIsAutoLogin = true;
        mView->mUsernameField->setText(user);
        mView->mPasswordField->setText(password);
        disableUIForLogin();
        QVariantMap login{{QStringLiteral("username"), user}, {QStringLiteral("password"), password}};
        // The type makes performLogin set the same flags as at the original sign-in. If both are
        // stored, single sign-on wins.
        if (sso || google)
            login.insert(QStringLiteral("loginType"), sso ? QStringLiteral("SSO") : QStringLiteral("gamilLogin"));
        performLogin(login);
        return;
    }
    mIsAutoLogin = false;
    // The box says what this user chose at the last sign-in.
    mView->mRememberMeBtn->setChecked(false);
    if (!user.isEmpty()) {
        // Leaves a file holding "1" for a user who was not remembered. The folder is created
        // first, as it may not exist for this user yet.
        const QString marker = KVAppUser::homePath(QStringLiteral("DisconnectFilePath"), {user});
        QDir().mkpath(QFileInfo(marker).absolutePath());
        KVStringExtensions::saveToFile(QStringLiteral("1"), marker);
        mView->mUsernameField->setText(user);
        mView->mPasswordField->clear();
        // The account's name is shown but fixed, and the password has to be typed.
        // confirmAccountSwitch takes a filled, disabled name field as the sign of a remembered
        // account.
        mView->mUsernameField->setEnabled(false);
    }
    mView->mDiffUserLoginButton->show();
    mView->mDiffUserLoginButton->setEnabled(true);
}

// Another computer took this computer's device entry on the account (the
// daemon left the status file): no sign-in, the account is signed out and
// the form says why.
bool LoginViewController::signOutIfComputerWasReplaced(const QString &user)
{
    const QString statusPath = TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {user});
    if (user.isEmpty() || !QFile::exists(statusPath))
        return false;
    DisconnectAccount();
    const QVariant status = PropertyList::readFile(statusPath);
    // The file's existence is enough for the sign-out; its content only chooses the wording. A map
    // with IsMachineAdopted true means replaced, and anything else gives the text that leaves both
    // causes open.
    const bool replaced = status.typeId() == QMetaType::QVariantMap && status.toMap().value(QStringLiteral("IsMachineAdopted")).toBool();
    resetLoginWindowIfComputerIsAdopted(
        replaced ? QStringLiteral("You have been logged out as this computer has been replaced by another computer.")
                 : QStringLiteral("You have been logged out as this computer has been deleted or replaced by another computer."));
    return true;
}

void LoginViewController::rememberMe(bool checked)
{
    // With either field empty there is nothing complete to remember, so the delegate is not told.
    if (!mView->mUsernameField->text().isEmpty() && !mView->mPasswordField->text().isEmpty())
        mDelegate->rememberMe(checked);
}

bool LoginViewController::confirmAccountSwitch()
{
    // Answers true without a question when the name field can be edited or is empty, since no
    // account would be replaced.
    const QString shown = mView->mUsernameField->text();
    if (mView->mUsernameField->isEnabled() || shown.isEmpty())
        return true; // no remembered account to replace
    AlertPaneWindowController panel(QStringLiteral("Yes"), QStringLiteral("No"), QString(), nullptr, mView);
    panel.setObjectName(QStringLiteral("switchAccountQuestion"));
    const QString application = TRLocalizedString(QStringLiteral("ApplicationName"));
    const bool yes = panel.displayMessage(QStringLiteral("If you switch to another %1 account on this computer, you will lose all "
                                                         "your scheduled backup jobs. \n\nAre you sure you want to switch your account?")
                                              .arg(application),
                                          application, true)
                     == 1;
    // The keyboard goes back to the form the question covered.
    mView->window()->activateWindow();
    // Kept for loginValidationSuccessful, which compares the new name with mLastLoggedInUser
    // before it deletes any scheduled jobs.
    mIsDiffUserLogin = yes;
    if (yes)
        mLastLoggedInUser = shown;
    return yes;
}

void LoginViewController::loginAsDifferentUser()
{
    mIsLoginThroughGoogle = false;
    if (!confirmAccountSwitch())
        return;
    // Needed although confirmAccountSwitch sets it, because that method returns early, without
    // touching it, when there was no account to replace.
    mIsDiffUserLogin = true;
    // Clears the read-only state and the list of an earlier address, so that the new name is taken
    // from the field.
    hideAccountList();
    showErrorText(QString());
    mView->mUsernameField->setEnabled(true);
    mView->mUsernameField->clear();
    mView->mPasswordField->clear();
    mView->mPasswordField->setEnabled(true);
    mView->mDiffUserLoginButton->hide();
    mView->mUsernameField->setPlaceholderText(TRLocalizedString(QStringLiteral("Enter username / email")));
    mView->mUsernameField->setFocus();
}

void LoginViewController::updateUserTextfield(const QString &name)
{
    // While the user is entering a different account, a name from elsewhere must not overwrite it.
    if (!mIsDiffUserLogin)
        mView->mUsernameField->setText(name);
}

void LoginViewController::firstTimeLogin()
{
    mIsFirstTimeLogin = true;
    mDelegate->willLoginForFirstTime();
    mView->mUsernameField->clear();
    mView->mPasswordField->clear();
}

// ================= signing out

void LoginViewController::setRememberedUserDetails()
{
    const QVariantMap details =
        PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))).toMap();
    // With no stored details the form keeps what it shows, rather than being emptied.
    if (details.isEmpty())
        return;
    const QString user = details.contains(QStringLiteral("KavoraUsername")) ? value(details, "KavoraUsername")
                                                                            : value(details, "Username");
    const bool remembered = details.value(QStringLiteral("RememberDetails")).toInt() != 0;
    const QString stored = details.contains(QStringLiteral("KavoraPassword")) ? value(details, "KavoraPassword")
                                                                              : value(details, "Password");
    mView->mUsernameField->setText(user);
    // The stored password is unscrambled into the form only if the user chose to be remembered;
    // otherwise the field is emptied and gets the keyboard.
    mView->mPasswordField->setText(remembered ? KVStringExtensions::decryptedString(stored) : QString());
    // Details without the setting leave the box ticked, its normal state, but the password is
    // still not filled in.
    mView->mRememberMeBtn->setChecked(remembered || !details.contains(QStringLiteral("RememberDetails")));
    if (!remembered)
        mView->mPasswordField->setFocus();
}

bool LoginViewController::mayDisconnect()
{
    // At most one question is put to the user. If the running job was asked about and the answer
    // was yes, that also stands for the confirmation, so the two below are skipped.
    bool asked = false;
    if (!mayStopRunningWork(&asked))
        return false;
    if (asked)
        return true;
    // A negative result means that no reindex concerns this sign-out and the normal question
    // follows. Otherwise 1 lets it go on and any other value stops it.
    if (const int reindex = mDelegate->mayDisconnectDuringReindex(); reindex >= 0)
        return reindex == 1;
    // Nothing runs: the user still confirms, as a slip of the keyboard
    // would sign the account out.
    const QString account = mView->mUsernameField->text();
    AlertPaneWindowController panel(QStringLiteral("Disconnect"), QStringLiteral("Cancel"), QString(), nullptr, mView);
    return panel.displayMessage(kDisconnectQuestion.arg(account), kDisconnectTitle, true) == 1;
}

bool LoginViewController::mayStopRunningWork(bool *asked)
{
    const QVariantMap last = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))).toMap();
    const QString account = last.contains(QStringLiteral("KavoraUsername")) ? value(last, "KavoraUsername") : value(last, "Username");
    // This user's part of the daemon's running-jobs list.
    const QVariantMap jobs = PropertyList::readFile(PerUserRecord::readablePath(
                                                        KVStringExtensions::stringByStandardizingPath(TRLocalizedString(QStringLiteral("CurrentJobs")))))
                                 .toMap();
    // With no known account there is no list to look in, and a computer deleted from the web is
    // signed out without asking.
    if (account.isEmpty() || mIsMachineDeletedFromWeb)
        return true;
    QVariantList entries = jobs.value(account).toList();
    // A run asked for a moment ago is not among the daemon's jobs yet.
    if (mDelegate->hasRunNotRecordedYet())
        entries.append(QVariantMap{{QStringLiteral("profileName"), KVAppUser::profileName()}});
    for (const QVariant &entry : std::as_const(entries)) {
        const QVariantMap job = entry.toMap();
        const int startType = job.value(QStringLiteral("operationStartType")).toInt();
        // Jobs of other profiles, and those with start type 1 or 2, do not hold up the sign-out.
        if (value(job, "profileName") != KVAppUser::profileName() || startType == 1 || startType == 2)
            continue;
        *asked = true;
        AlertPaneWindowController panel(QStringLiteral("Yes"), QStringLiteral("No"), QString(), nullptr, mView);
        // Returns at the first job that matters, so several running jobs still lead to one
        // question.
        return panel.displayMessage(TRLocalizedString(QStringLiteral("This action will stop the backup / restore operation which is "
                                                                     "currently in progress. Would you like to proceed?")),
                                    TRLocalizedString(QStringLiteral("ApplicationFullName")), true)
               == 1;
    }
    return true;
}

void LoginViewController::DisconnectAccount(bool askedByUser)
{
    KVAppTrace::log(QStringLiteral(" --  DisconnectAccount method called --"));
    if (askedByUser && !mayDisconnect())
        return;
    // Taken before setRememberedUserDetails can put another name into the field.
    const bool noName = mView->mUsernameField->text().isEmpty();
    mView->mDiffUserLoginButton->setVisible(!noName);
    mView->mUsernameField->setEnabled(noName);
    mValidator->setIsMapped(false);
    mIsAutoLogin = false;
    // The monitor's preferences belong to a signed-in account.
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        TRLocalizedString(QStringLiteral("DisablePreferencesNotification")));
    mIsDisconnected = true;
    // Runs before the delegate stops the account's work, while the details file can still be read.
    setRememberedUserDetails();
    // The pages stop the account's runs by its name: the details go after.
    mDelegate->onDisconnect();
    mUserDetails.clear();
    mAccountDetails.clear();
    // Comes after the name and the button are set, because it decides from them whether the name
    // field opens.
    enableUIForLogin();
    // Return signs in again at once: the keyboard is in the password field.
    mView->mPasswordField->setFocus();
    KVAppTrace::log(QStringLiteral(" --  DisconnectAccount method called  Exit: 19191919  --"));
}

void LoginViewController::resetLoginWindowIfComputerIsAdopted(const QString &text)
{
    // The failure handling goes first because it changes the fields and the button itself. The
    // lines after it then settle the layout for this case, whatever that handling chose.
    loginValidationFailedWithError(text);
    mDelegate->stopSyncOnMachineAdopt();
    mIsDisconnected = false;
    mView->mPasswordField->clear();
    mView->mPasswordField->setFocus();
    mView->mDiffUserLoginButton->show();
    mView->mDiffUserLoginButton->setEnabled(true);
    mView->mUsernameField->setEnabled(false);
}

// ================= the browser roads

QString LoginViewController::formErrorString()
{
    // Gives finished HTML with the site as a link, ready for showErrorText.
    const QString site = KVAppSettings::productWebSite();
    return html(QStringLiteral("Enter your Kavora username/email address. If you do not have an account, visit ")) + link(site, site)
           + html(QStringLiteral(" to subscribe."));
}

void LoginViewController::showSSOLoginView()
{
    showErrorText(QString());
    mView->showSSOLoginForm();
    mView->ssoUserNameTextField->setFocus();
}

void LoginViewController::showRememberedSSOAccount(const QString &user)
{
    // Prepares the page and starts nothing; autoLogin decides afterwards whether a sign-in
    // follows.
    mIsSSOUser = true;
    mView->showSSOLoginForm();
    mView->ssoUserNameTextField->setText(user);
    mView->ssoUserNameTextField->setEnabled(false);
    mView->ssoRememberMe->setChecked(false);
}

void LoginViewController::showNonSSOAccount()
{
    // Both waits are ended first, so that a browser sign-in finished late does not log in behind
    // the password form.
    mBrowserSignIn->cancel();
    mSocialSignIn->cancel();
    mIsSSOUser = false;
    showErrorText(QString());
    enableUIForLogin();
    mView->showLoginForm();
    (mView->mUsernameField->text().isEmpty() ? mView->mUsernameField : mView->mPasswordField)->setFocus();
}

void LoginViewController::performSSOLogin()
{
    const QString name = mView->ssoUserNameTextField->text().trimmed();
    // Set before the checks, so that their messages appear on this page as well as on the hidden
    // password form.
    mIsSSOUser = true;
    if (name.isEmpty()) {
        showErrorText(formErrorString());
        return;
    }
    if (name.size() > kMaximumFieldLength) {
        showErrorText(html(QStringLiteral("Username field can contain upto 255 characters")));
        return;
    }
    mView->ssoUserNameTextField->setText(name);
    // The sign-in stores the choice as the password form's does.
    mView->mRememberMeBtn->setChecked(mView->ssoRememberMe->isChecked());
    hideAccountList();
    // The name and password will come from the browser. What was typed for another account goes,
    // and the name field opens in case the user returns to that form.
    mView->mUsernameField->clear();
    mView->mUsernameField->setEnabled(true);
    mView->mPasswordField->clear();
    showErrorText(QString());
    // Off before the browser opens; browserSignInFailed and showNonSSOAccount turn the buttons on
    // again through enableUIForLogin.
    setBrowserRoadsEnabled(false);
    mView->ssoStatusText->setText(TRLocalizedString(QStringLiteral("Continue in your web browser to finish signing in.")));
    mBrowserSignIn->performSSOLogin(name);
}

void LoginViewController::performGoogleLogin()
{
    if (confirmBrowserRoad())
        performingGoogleLogin();
}

bool LoginViewController::confirmBrowserRoad()
{
    // The same test confirmAccountSwitch uses, taken before its question. The replaced account's
    // choice not to be remembered is not passed on to the new one.
    const bool replacing = !mView->mUsernameField->isEnabled() && !mView->mUsernameField->text().isEmpty();
    if (!confirmAccountSwitch())
        return false;
    if (replacing)
        mView->mRememberMeBtn->setChecked(true);
    return true;
}

// The social sign-in that returns to this computer: the same form as the
// social road's, the account the service names signing in.
void LoginViewController::performSocialLogin()
{
    if (!confirmBrowserRoad())
        return;
    // One browser road waits at a time. The other is ended before this one starts, and
    // performingGoogleLogin does the same the other way round.
    mBrowserSignIn->cancel();
    showBrowserRoadUnderWay();
    mSocialSignIn->signIn();
}

void LoginViewController::performingGoogleLogin()
{
    mSocialSignIn->cancel();
    showBrowserRoadUnderWay();
    mBrowserSignIn->performingGoogleLogin();
}

void LoginViewController::showBrowserRoadUnderWay()
{
    mIsLoginThroughGoogle = true;
    mIsSSOUser = false;
    hideAccountList();
    showErrorText(QString());
    // Hidden here also for later: with the button gone, enableUIForLogin opens the name field
    // again when the road ends.
    mView->mDiffUserLoginButton->hide();
    mView->mUsernameField->clear();
    mView->mPasswordField->clear();
    mView->mUsernameField->setPlaceholderText(TRLocalizedString(QStringLiteral("Enter username / email")));
    for (QWidget *control : {static_cast<QWidget *>(mView->mUsernameField), static_cast<QWidget *>(mView->mPasswordField),
                             static_cast<QWidget *>(mView->mRememberMeBtn), static_cast<QWidget *>(mView->mLoginButton)})
        control->setEnabled(false);
    setBrowserRoadsEnabled(false);
    mView->mProgressIndicator->show();
    mView->mStatusText->setText(TRLocalizedString(QStringLiteral("Continue in your web browser to finish signing in.")));
    mView->mBrowserRoadCancelButton->show();
}

// She gave up on the browser (a tab closed, a page that failed): the wait
// ends, its listener closes, and the form is hers again. Not a failed
// sign-in, so nothing counts towards the lock.
void LoginViewController::cancelBrowserRoad()
{
    // Both are cancelled without asking which one was waiting, as the same Cancel button serves
    // the two roads.
    mBrowserSignIn->cancel();
    mSocialSignIn->cancel();
    mIsLoginThroughGoogle = false;
    mView->mUsernameField->setEnabled(true);
    showErrorText(QString());
    enableUIForLogin();
}

void LoginViewController::browserSignInCredentials(const QString &userName, const QString &password, const QString &loginType)
{
    mView->mBrowserRoadCancelButton->hide();
    // The fields are filled although the credentials are also passed on: the lock, the failure
    // texts and the choice among several accounts all read the name or password from the form.
    mView->mUsernameField->setText(userName);
    mView->mPasswordField->setText(password);
    performLogin({{QStringLiteral("username"), userName}, {QStringLiteral("password"), password},
                  {QStringLiteral("loginType"), loginType}});
}

// Registered with QDesktopServices by its name as text, so renaming it here alone would still
// compile but the link would stop working. It must stay callable through the meta-object system.
void LoginViewController::openSettingsLink(const QUrl &link)
{
    // The handler gets every URL of this scheme, so the whole link is compared. Clicking the
    // button reuses whatever the main controller has connected to it.
    if (link == QUrl(kProxySettingsLink))
        mView->mProxySettingsButton->click();
}

void LoginViewController::browserSignInFailed(const QString &text)
{
    mIsLoginThroughGoogle = false;
    mView->mUsernameField->setEnabled(true);
    mView->mPasswordField->setEnabled(true);
    mView->mStatusText->clear();
    mView->mProgressIndicator->hide();
    // Goes the way of any failed sign-in and so counts towards the lock, unlike cancelBrowserRoad.
    loginValidationFailedWithError(text);
}

// ================= forced sign-outs

// What a sign-out the user did not ask for starts with: no automatic
// sign-in, and the monitor's preferences, which belong to a signed-in
// account, close.
void LoginViewController::beginForcedSignOut()
{
    mView->mUsernameField->setEnabled(false);
    mValidator->setIsMapped(false);
    mIsAutoLogin = false;
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        TRLocalizedString(QStringLiteral("DisablePreferencesNotification")));
    mIsDisconnected = true;
}

void LoginViewController::blockProfile()
{
    KVAppTrace::log(QStringLiteral("Login:block profile login view"));
    beginForcedSignOut();
    mUserDetails.clear();
    mAccountDetails.clear();
    mDelegate->blockProfileFromWeb();
    // A profile can be blocked while another page is open, so the password form is brought forward
    // for the message below.
    mView->showLoginForm();
    setRememberedUserDetails();
    // A form with a name signs the same account in again or offers
    // another; an empty one is a first sign-in.
    const bool named = !mView->mUsernameField->text().isEmpty();
    mView->mDiffUserLoginButton->setVisible(named);
    enableUIForLogin();
    // Set after enableUIForLogin, which judges by whether the button is visible; with the window
    // closed it is not, and the name would be left open.
    mView->mUsernameField->setEnabled(!named);
    // Nobody asked for this sign-out: the form says why.
    showErrorText(html(kProfileBlockedText));
}

void LoginViewController::performLogOutOnAccountCancel(const QString &message)
{
    KVAppTrace::log(QStringLiteral("Login:signed out, the account was cancelled"));
    // Read first, because DisconnectAccount reloads the form from the stored details and may
    // change the name.
    const QString account = mView->mUsernameField->text();
    beginForcedSignOut();
    DisconnectAccount();
    mUserDetails.clear();
    // A cancelled account's password opens nothing any more: no copy of it
    // stays in the user's files, and no start tries it again.
    mDelegate->forgetStoredPassword(account);
    // The service keeps the account's status; the daemon records it at its
    // next refresh, so nothing is written into its files from here.
    loginValidationFailedWithError(message.isEmpty() ? kAccountCancelledText : message);
}

// ================= the private encryption key

QString LoginViewController::storedPrivateKey(const QString &userName)
{
    // Returned as stored, still scrambled; an empty result makes loginValidationSuccessful ask for
    // the key.
    return KVStringExtensions::loadStringFromFile(KVAppUser::homePath(QStringLiteral("UserEncKeyPath"), {userName}));
}

void LoginViewController::setKeyvalidateError(const QString &text)
{
    const QString shown = TRLocalizedString(text);
    mView->mEncryptionAcceptanceErrorText->setText(html(shown));
    mView->mEncryptionAcceptanceErrorText->setVisible(!shown.isEmpty());
}

void LoginViewController::setEncryptionAcceptanceView()
{
    // Ends a check left over from an earlier opening, so that its answer does not land in the
    // fresh form.
    mKeyCheck->cancel();
    mView->mPrivateKeyAcceptanceText->clear();
    setKeyControlsEnabled(true);
    mView->mEncryptionKeyProgressIndicator->hide();
    mView->showEncryptionKeyForm();
    mView->mPrivateKeyAcceptanceText->setFocus();
}

void LoginViewController::privatekeyAcceptanceValidation()
{
    const QString key = mView->mPrivateKeyAcceptanceText->text();
    QString refusal;
    // Refuses obvious mistakes before the server is asked, and the first rule broken gives the
    // message: "abc" is too short, "abcd" passes, and "ab cd" fails for its space.
    if (key.size() < 4)
        refusal = QStringLiteral("Encryption key must contain %1 or more characters").arg(4);
    else if (key.size() > kMaximumFieldLength)
        refusal = QStringLiteral("Encryption key can contain upto 255 characters");
    else if (key.contains(QLatin1Char(' ')) || key.contains(QLatin1Char('\t')))
        refusal = QStringLiteral("Encryption key should not contain any spaces");
    if (!refusal.isEmpty()) {
        setKeyvalidateError(refusal);
        emit loginFailedWithText(refusal);
        return;
    }
    setKeyvalidateError(QString());
    // Turns off all three controls, and Cancel is opened again just below; the order of the two
    // calls matters.
    setKeyControlsEnabled(false);
    // A server slow to answer keeps the form: Cancel stays open.
    mView->mEncryptionKeyCancelBtn->setEnabled(true);
    mView->mEncryptionKeyProgressIndicator->show();
    // The name and password are those fillStorageServiceDetails stored when the account was
    // validated, not what the form shows now.
    const QString user = value(mUserDetails, "KavoraUsername");
    const QString password = KVStringExtensions::decryptedString(value(mUserDetails, "KavoraPassword"));
    mKeyCheck->check(storageWebServer(), user, password, key, [this, key](LoginKeyCheck::Outcome outcome) {
        mView->mEncryptionKeyProgressIndicator->hide();
        if (outcome == LoginKeyCheck::Outcome::Refused) {
            setKeyControlsEnabled(true);
            setKeyvalidateError(kInvalidKeyText);
            // The refused key stays selected, so that typing replaces it.
            mView->mPrivateKeyAcceptanceText->selectAll();
            mView->mPrivateKeyAcceptanceText->setFocus();
            emit loginFailedWithText(TRLocalizedString(kInvalidKeyText));
            return;
        }
        acceptPrivateKey(key);
    });
}

void LoginViewController::setKeyControlsEnabled(bool enabled)
{
    for (QWidget *control : {static_cast<QWidget *>(mView->mPrivateKeyAcceptanceText),
                             static_cast<QWidget *>(mView->mEncryptionKeyContinueBtn),
                             static_cast<QWidget *>(mView->mEncryptionKeyCancelBtn)})
        control->setEnabled(enabled);
}

void LoginViewController::acceptPrivateKey(const QString &key)
{
    // Scrambled before it is stored, the same form in which a key read from the file arrives.
    mUserDetails.insert(QStringLiteral("pvtkey"), KVStringExtensions::encryptedString(key));
    mAccountDetails.insert(QStringLiteral("EncType"), QStringLiteral("PRIVATE"));
    mUserDetails.insert(QStringLiteral("EncType"), QStringLiteral("PRIVATE"));
    mView->mPrivateKeyAcceptanceText->clear();
    setKeyControlsEnabled(false);
    mView->showLoginForm();
    if (mEncryptionFailedFromCLU) {
        // The account is signed in already; only its key changes.
        mEncryptionFailedFromCLU = false;
        mDelegate->authList(mUserDetails);
        return;
    }
    handOver(QStringLiteral("PRIVATE"));
}

void LoginViewController::closeEncryptionView()
{
    // Serves the Cancel buttons of both encryption pages. A check still running is ended, so that
    // a late answer does not complete a sign-in the user gave up.
    mKeyCheck->cancel();
    mView->mEncryptionKeyProgressIndicator->hide();
    mEncryptionFailedFromCLU = false;
    mIsAutoLogin = false;
    mView->mUsernameField->clear();
    mView->mPasswordField->clear();
    mView->mUsernameField->setEnabled(true);
    // Comes after the name is cleared: with an empty name, the name field opens and the
    // different-user button is disabled.
    enableUIForLogin();
    mView->showLoginForm();
    mView->mUsernameField->setFocus();
    KVAppTrace::log(QStringLiteral("Login:close encryption set login view"));
    KVAppTrace::log(QStringLiteral("Login:close encryption view"));
}

// ================= encryption of a new account

void LoginViewController::showConfigurationView(bool privateKeyRequired)
{
    mView->mPrivateKey->clear();
    mView->mConfirmationPrivateKey->clear();
    // A sub-account whose administrator requires a private key has no choice.
    mPrivateKeyRequired = privateKeyRequired;
    // The requirement and the choice are both set before setConfigurationControlsEnabled, which
    // reads them to decide which fields and buttons open.
    mView->mKeyButton->button(privateKeyRequired ? 2 : 1)->setChecked(true);
    setConfigurationControlsEnabled(true);
    mView->mEncryptionConfigurationErrorText->clear();
    mView->mEncryptionConfigurationErrorText->hide();
    mView->showConfigurationForm();
    if (privateKeyRequired)
        mView->mPrivateKey->setFocus();
}

void LoginViewController::setConfigurationControlsEnabled(bool enabled)
{
    // The key fields open only with the private key chosen, so enabling the page does not open
    // them for the default key.
    const bool privateKey = mView->mKeyButton->checkedId() == 2;
    mView->mPrivateKey->setEnabled(enabled && privateKey);
    mView->mConfirmationPrivateKey->setEnabled(enabled && privateKey);
    mView->mConfigButton->setEnabled(enabled);
    mView->mConfigPrivateKeyCancelBtn->setEnabled(enabled);
    // Stays off when the private key is required, even after a failed attempt has enabled the page
    // again.
    mView->mKeyButton->button(1)->setEnabled(enabled && !mPrivateKeyRequired);
    mView->mKeyButton->button(2)->setEnabled(enabled);
    mView->mConfigurationProgressIndicator->setVisible(!enabled);
}

void LoginViewController::configureAccount()
{
    const bool privateKey = mView->mKeyButton->checkedId() == 2;
    const QString key = privateKey ? mView->mPrivateKey->text() : QString();
    const QString confirmation = mView->mConfirmationPrivateKey->text();
    QString refusal;
    // The default key needs no checks. For a private one the first broken rule is reported, and
    // the two entries are compared before the length: "abcde" typed twice is refused as too short,
    // and six characters without spaces pass.
    if (privateKey) {
        if (key.isEmpty())
            refusal = QStringLiteral("Enter private encryption key");
        else if (confirmation.isEmpty())
            refusal = QStringLiteral("Confirm the Encryption Key");
        else if (key != confirmation)
            refusal = QStringLiteral("Encryption key and Confirm encryption key must be the same");
        else if (key.size() < 6)
            refusal = QStringLiteral("Encryption key must contain %1 or more characters").arg(6);
        else if (key.size() > 250)
            refusal = QStringLiteral("Encryption key can contain upto 250 characters");
        else if (key.contains(QLatin1Char(' ')) || key.contains(QLatin1Char('\t')))
            refusal = QStringLiteral("Spaces are not allowed for private encryption key");
    }
    if (!refusal.isEmpty()) {
        // A refusal made here takes the same path as one from the server, so both enable the page,
        // show the text and emit the signal.
        accountConfigurationDidFailWithError(TRLocalizedString(refusal), mView->mUsernameField->text());
        return;
    }
    mView->mEncryptionConfigurationErrorText->hide();
    mUserDetails.insert(QStringLiteral("pvtkey"), KVStringExtensions::encryptedString(privateKey ? key : QStringLiteral("pvtkey")));
    // Kept in mAccountDetails while the server works, because accountConfigurationSuccessful reads
    // the choice back from there.
    mAccountDetails.insert(QStringLiteral("EncType"), privateKey ? QStringLiteral("PRIVATE") : QStringLiteral("DEFAULT"));
    setConfigurationControlsEnabled(false);
    // For the default choice the key is an empty string; the word "pvtkey" stored above is not
    // sent from here.
    mValidator->configureAccountOnServer(storageWebServer(), privateKey ? QStringLiteral("Private") : QStringLiteral("Default"), key);
}

QString LoginViewController::storageWebServer() const
{
    // Worked out from the account's details, so it can be asked only after
    // fillStorageServiceDetails has run.
    return StovaWebServer::server(mUserDetails);
}

void LoginViewController::accountConfigurationSuccessful(const QString &)
{
    // Restored before the page is left, which also stops its progress indicator.
    setConfigurationControlsEnabled(true);
    mView->showLoginForm();
    handOver(mAccountDetails.value(QStringLiteral("EncType")).toString());
}

void LoginViewController::accountConfigurationDidFailWithError(const QString &error, const QString &)
{
    // Opens the page again with the entries still in it, so the user can correct them and retry.
    setConfigurationControlsEnabled(true);
    mView->mEncryptionConfigurationErrorText->setText(html(error));
    mView->mEncryptionConfigurationErrorText->setVisible(!error.isEmpty());
    emit loginFailedWithText(error);
}

void LoginViewController::updateUserInfoWthAccountStatus(const QString &status)
{
    // The status goes to the name the validator last worked with. A false result is only logged,
    // as the sign-in does not depend on it.
    if (!LoginValidator::updateUserInfoWthAccountStatus(mValidator->userName(), status))
        KVAppTrace::log(QStringLiteral("No stored account details to record the account status %1 in").arg(status));
}
