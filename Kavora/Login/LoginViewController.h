#pragma once
#include "CommonSources/AppModels/LoginValidatorDelegateProtocol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QPointer>
#include <QVariantMap>

#include "Kavora/Login/LoginView.h"

class KVBrowserSignIn;
class KVSocialSignIn;
class KVWifiSignIn;
class LoginValidator;
class LoginDisconnectPanel;
class LoginFloatingWindow;
class LoginSideActions;
class LoginViewControllerDelegate;
class QTimer;
class LoginPasswordHelp;
class LoginKeyCheck;

// The sign-in form's controller: checks the form, keeps the attempt lock,
// runs the account look-up through LoginValidator, shows failures, asks for
// two-step codes, and hands the signed-in account (user details and account
// details) to the main controller. Remembered accounts sign in at start
// (autoLogin). Window's thread only; nothing here waits on the network.
//
// The user details keep the password scrambled; the plain password exists
// only in the form and in the requests of the sign-in.
class LoginViewController : public QObject, public LoginValidatorDelegateProtocol
{
    Q_OBJECT
public:
    static constexpr int kLockSeconds = 600;
    static constexpr int kFailuresBeforeLock = 10;
    static constexpr int kMaximumFieldLength = 255;
    static const QString kTooManyAttempts;
    static const QString kDisconnectTitle;
    static const QString kDisconnectQuestion;

    explicit LoginViewController(LoginViewControllerDelegate *delegate, QObject *parent = nullptr);
    ~LoginViewController() override;

    LoginView *view() const { return mView; }
    LoginValidator *validator() const { return mValidator; }
    // The account's storage web server ("host" or "host:port") of the
    // account being signed in, where its encryption is configured and its
    // key checked.
    QString storageWebServer() const;
    KVWifiSignIn *wifiSignIn() const { return mWifiSignIn; }
    // The page's actions beside the sign-in (new account, help, ...).
    LoginSideActions *sideActions() const { return mSideActions; }
    // The reset e-mail and password change a refused password offers.
    LoginPasswordHelp *passwordHelp() const { return mPasswordHelp; }
    LoginDisconnectPanel *disconnectPanel() const { return mDisconnectPanel; }
    // A thin client's own sign-in window.
    LoginFloatingWindow *floatingWindow() const { return mFloatingWindow; }
    // On a thin client: the sign-in window shown (again), arranged for the
    // error shown; elsewhere nothing.
    void displayFloatingWindow();
    void hideFloatingWindow();

    // A sign-in: from the button (no dictionary), or with {"username",
    // "password", "loginType"} from automatic sign-in.
    void performLogin(const QVariantMap &sender = {});
    bool shouldAllowLoginForUser(const QString &userName);
    void enableLogin(const QString &userName);
    bool isUserExists(const QString &userName) const;
    void disableUIForLogin();
    void enableUIForLogin();
    void autoLogin();
    void firstTimeLogin();
    // The "Remember me" box changed.
    void rememberMe(bool checked);
    // "Sign in as a different user": an empty form for another account,
    // once the user confirmed that the remembered account's scheduled jobs
    // go (loginAsDifferentUser).
    void switchUserAccount() { loginAsDifferentUser(); }
    void loginAsDifferentUser();
    // The account the form showed before a confirmed switch.
    QString lastLoggedInUser() const { return mLastLoggedInUser; }
    // The remembered name, unless another user is being signed in.
    void updateUserTextfield(const QString &name);
    void updateUI();

    QVariantMap loggedInUserDetails() const { return mUserDetails; }
    QVariantMap loggedInAccountDetails() const { return mAccountDetails; }
    bool isAutoLogin() const { return mIsAutoLogin; }
    bool isDiffUserLogin() const { return mIsDiffUserLogin; }
    bool isFirstTimeLogin() const { return mIsFirstTimeLogin; }
    bool isDisconnected() const { return mIsDisconnected; }
    void setIsDisconnected(bool disconnected) { mIsDisconnected = disconnected; }
    // Set by the daemon's report that the private encryption key was refused.
    bool encryptionFailedFromCLU() const { return mEncryptionFailedFromCLU; }
    void setEncryptionFailedFromCLU(bool failed) { mEncryptionFailedFromCLU = failed; }
    // Set while a sign-out for a computer deleted on the web runs.
    bool isMachineDeletedFromWeb() const { return mIsMachineDeletedFromWeb; }
    void setIsMachineDeletedFromWeb(bool deleted) { mIsMachineDeletedFromWeb = deleted; }

    // Signs the account out without quitting: the main controller resets
    // the pages and tells the daemon "Logout", and the form comes back
    // filled with the remembered account. Asked for by the user, it first
    // asks whether to stop a backup or restore this desktop user started,
    // or, when none runs, whether to disconnect at all; "No" and "Cancel"
    // leave everything as it was.
    void DisconnectAccount(bool askedByUser = false);
    // After another computer took this computer's device entry, or the
    // computer was deleted: the reason shows as a sign-in failure and the
    // form waits for the password of the same account.
    void resetLoginWindowIfComputerIsAdopted(const QString &text);
    // The dashboard blocked this desktop user's profile: the account is
    // signed out at once, with no question, and the form waits with the
    // remembered account; the monitor's preferences close.
    void blockProfile();
    // Single sign-on and the social sign-in: the browser does the signing
    // in, and the credentials the service then hands over sign in as the
    // form does.
    void showSSOLoginView();
    void showNonSSOAccount();
    void performSSOLogin();
    // Asks first when a remembered account would be replaced.
    void performGoogleLogin();
    void performingGoogleLogin();
    void performSocialLogin();
    // With a remembered account on the form, asks whether to replace it;
    // answers whether the sign-in of another account may go on.
    bool confirmAccountSwitch();
    KVBrowserSignIn *browserSignIn() const { return mBrowserSignIn; }
    KVSocialSignIn *socialSignIn() const { return mSocialSignIn; }
    bool isSSOUser() const { return mIsSSOUser; }
    bool isGoogleSignedUser() override { return mIsLoginThroughGoogle; }
    // The storage reported the account cancelled: signed out as by a
    // disconnect, the reason (the default text when none is given) shown
    // as a sign-in failure.
    void performLogOutOnAccountCancel(const QString &message = QString());
    static const QString kAccountCancelledText;
    static const QString kProfileBlockedText;
    static const QString kMultipleAccountsText;
    // The account list of an e-mail address: the chosen entry is the
    // account "Sign in" signs in; a click on an entry signs it in at once.
    void onEmailBoxClick(int index);
    bool isDropDownShown() const { return mIsDropDownShown; }
    // The device question of a deduplicated account is settled: the
    // sign-in completes, once.
    void performLoginOnAdoptSuccessful();
    // The private-key form: shown when this computer does not know the key
    // of a private-key account, or after the daemon found the key wrong.
    void setEncryptionAcceptanceView();
    void setKeyvalidateError(const QString &text);
    // Continue: checks the key's form, asks the account's storage web
    // server whether it is the account's key, and hands the account over
    // with it unless the server refused it.
    void privatekeyAcceptanceValidation();
    // What the key form says of a key the server refused.
    static inline const QString kInvalidKeyText = QStringLiteral("Enter a valid encryption key");
    // Cancel: back to an empty sign-in form.
    void closeEncryptionView();
    // The encryption choice of an account never configured.
    void showConfigurationView(bool privateKeyRequired);
    // Continue of the choice: checks a private key and asks the service.
    void configureAccount();
    void accountConfigurationSuccessful(const QString &userName) override;
    void accountConfigurationDidFailWithError(const QString &error, const QString &userName) override;

    // The remembered private key of an account (scrambled), or empty.
    static QString storedPrivateKey(const QString &userName);

    // Fills the form from the last-login details: the name, and the
    // password when the account is remembered.
    void setRememberedUserDetails();
    quint64 mPasswordMismatchCount() const { return mMismatchCount; }
    // The two-step lock after too many wrong codes (10 s); tests shorten it.
    void setExceedLockMilliseconds(int milliseconds) { mExceedLockMs = milliseconds; }
    // How long a sent code lasts (five minutes; shorter in tests).
    void setCodeLifetimeSeconds(int seconds) { mCodeLifetimeSeconds = seconds; }
    // The countdown text for the seconds left ("Your verification code
    // will expire in 04:59 minutes").
    static QString countdownText(int secondsLeft);

    // LoginValidatorDelegateProtocol
    void handleUIPostLoginScript() override;
    void loginValidationFailedWithError(const QString &error) override;
    void loginFoundAssociatedAccounts(const QStringList &userNames, const QString &email) override;
    void loginValidationSuccessful(const QVariantMap &account) override;
    void updateUserInfoWthAccountStatus(const QString &status) override;
    void setUserDetailsForVerificationCode(const QVariantMap &account) override { mUserDetailsForVerifyCode = account; }
    void updateTitle(const QString &title, const QString &subTitle) override;
    void showTwoFactorOnetimeCodeView() override;
    void showTwoFactorAuthView() override;
    void loginPostCodeVerification() override;
    void setTwoFactorErrorText(const QString &text) override;
    QString twoFactorErrorText() override;
    void setupAndStartExceedTimer() override;
    void showVerificatoinCodeError(const QString &message) override;
    void enable2FAControls() override;
    void didValidateOTPCode(bool accepted) override;

    // A link of an error text in the application's own scheme: the proxy
    // settings open.
    Q_INVOKABLE void openSettingsLink(const QUrl &link);

signals:
    // A failure text went to the error label (tests and the window wait on it).
    void loginFailedWithText(const QString &text);
    void twoFactorViewShown();
    // The accounts of an e-mail address wait for the user's choice.
    void associatedAccountsListed();

private:
    void verifyCode();
    void resendCode();
    void cancelTwoFactor();
    void fillStorageServiceDetails(const QVariantMap &account);
    void fillLegacyDetails(const QVariantMap &account);
    void keepEncodedPrivateKey();
    void handOver(const QString &encType);
    void setupTwoFactorComponents();
    void updateTimer();
    void setupTimerExpireUIcomponents();
    void trustThisDeviceAction(bool checked);
    void receiveVerificationCodeByEmailAction();
    void setConfigurationControlsEnabled(bool enabled);
    void beginForcedSignOut();
    void setBrowserRoadsEnabled(bool enabled);
    void showRememberedSSOAccount(const QString &user);
    void browserSignInCredentials(const QString &userName, const QString &password, const QString &loginType);
    void browserSignInFailed(const QString &text);
    void cancelBrowserRoad();
    // Asks before a browser road replaces a remembered account; a yes keeps
    // the new account remembered.
    bool confirmBrowserRoad();
    // The form while a browser road is under way: fields and roads disabled.
    void showBrowserRoadUnderWay();
    static QString formErrorString();
    void hideAccountList();
    bool mayDisconnect();
    bool mayStopRunningWork(bool *asked);
    static bool isFormError(const QString &error);
    static bool isRefusedPassword(const QString &error);
    bool signOutIfComputerWasReplaced(const QString &user);
    void showErrorText(const QString &html);
    void returningUserLayout();
    void scheduleUnlock(const QString &userName, int seconds);
    QVariantMap lockTimes() const;
    QString lockFilePath() const;

    LoginViewControllerDelegate *mDelegate;
    QPointer<LoginView> mView;
    LoginValidator *mValidator;
    KVBrowserSignIn *mBrowserSignIn;
    KVSocialSignIn *mSocialSignIn;
    QVariantMap mUserDetails;
    QVariantMap mAccountDetails;
    QVariantMap mUserDetailsForVerifyCode;
    QString currentUserLogedIn;
    QString mUserType;
    QString mTwoFactorErrorText;
    QHash<QString, QTimer *> mUnlockTimers;
    quint64 mMismatchCount = 0;
    int mExceedLockMs = 10000;
    int mCodeLifetimeSeconds = 300;
    void setKeyControlsEnabled(bool enabled);
    void acceptPrivateKey(const QString &key);
    QTimer *stopTimer = nullptr;
    QElapsedTimer startDate;
    bool isStova = false;
    bool mIsAutoLogin = false;
    bool mIsDropDownShown = false;
    KVWifiSignIn *mWifiSignIn;
    LoginSideActions *mSideActions;
    LoginPasswordHelp *mPasswordHelp;
    LoginKeyCheck *mKeyCheck;
    LoginDisconnectPanel *mDisconnectPanel;
    LoginFloatingWindow *mFloatingWindow;
    bool mIsSSOUser = false;
    bool mIsLoginThroughGoogle = false;
    bool mIsUsernameSelected = false;
    bool mIsDiffUserLogin = false;
    QString mLastLoggedInUser;
    bool mIsFirstTimeLogin = false;
    // The error shown is about the form (a missing name or password), not
    // the account's answer.
    bool mShowsFormError = false;
    bool mIsDisconnected = false;
    bool mEncryptionFailedFromCLU = false;
    bool mIsMachineDeletedFromWeb = false;
    bool mPrivateKeyRequired = false;
    bool isSubAccount = false;
    bool shouldDisplayError = false;
    bool isAdoptLoginSuccessfullCalledOnce = false;
};
