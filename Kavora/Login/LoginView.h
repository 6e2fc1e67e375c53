#pragma once
#include "Kavora/Controls/KVVerificationCodeAnimatedTextfield.h"

#include <QStackedWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The sign-in views in one container (object name "mLoginContainerView"):
// the password form ("mNewLoginView") and the two-step code form
// ("mTwoFactorAuthView"). Built in code; the controls carry the outlet names
// that LoginViewController and the tests use.
class LoginView : public QStackedWidget
{
    Q_OBJECT
public:
    // The widest the forms grow, in pixels.
    static constexpr int kFormWidth = 420;

    explicit LoginView(QWidget *parent = nullptr);

    QWidget *mNewLoginView;
    QLineEdit *mUsernameField;
    QLineEdit *mPasswordField;
    // The accounts of one e-mail address, to choose from; shown only while
    // a choice is asked for.
    QComboBox *mEmailListBox;
    QCheckBox *mRememberMeBtn;
    QPushButton *mLoginButton;
    // The two roads that finish in the browser.
    QPushButton *ssoLoginBtn;
    QPushButton *googleSignInButton;
    // The social sign-in that returns to this computer (KVSocialSignIn).
    QPushButton *socialSignInButton;
    QPushButton *mDiffUserLoginButton;
    // Opens the proxy settings window (the main controller wires it).
    QPushButton *mProxySettingsButton;
    QWidget *mLoginBottomView;
    QLabel *mErrorLabel;
    QLabel *mStatusText;
    QProgressBar *mProgressIndicator;
    // Ends a wait for the browser (shown only while one runs).
    QPushButton *mBrowserRoadCancelButton;

    QWidget *mTwoFactorAuthView;
    QLabel *mTwoFactorTitle;
    QLabel *mTwoFactorSubTitle;
    QLineEdit *mVerificationCodeField;
    QPushButton *mVerifyButton;
    QPushButton *mResendCodeButton;
    // "Your verification code will expire in mm:ss minutes".
    QLabel *timerTextLabel;
    QCheckBox *trustThisDeivceCheckbox;
    // Shown for a code sent to the mobile number.
    QPushButton *receiveCodeByEmail;
    QPushButton *mTwoFactorCancelButton;
    // What the form last said of a code: it goes a while after it changed.
    KVVerificationCodeAnimatedTextfield *mTwoFactorErrorLabel;

    // The private encryption key of an account whose key this computer
    // does not know yet.
    QWidget *mNewEncryptionKeyView;
    QLineEdit *mPrivateKeyAcceptanceText;
    QPushButton *mEncryptionKeyContinueBtn;
    QPushButton *mEncryptionKeyCancelBtn;
    QProgressBar *mEncryptionKeyProgressIndicator;
    QLabel *mEncryptionAcceptanceErrorText;

    // The encryption choice of an account never configured: the default key
    // (tag 1) or a private key of the user's own (tag 2).
    QWidget *mNewConfigurationView;
    QButtonGroup *mKeyButton;
    QLineEdit *mPrivateKey;
    QLineEdit *mConfirmationPrivateKey;
    QPushButton *mConfigButton;
    QPushButton *mConfigPrivateKeyCancelBtn;
    QProgressBar *mConfigurationProgressIndicator;
    QLabel *mEncryptionConfigurationErrorText;

    // Single sign-on: the account's name, and the sign-in that opens the
    // identity provider's page in the browser.
    QWidget *mNewSSOLoginView;
    QLineEdit *ssoUserNameTextField;
    QCheckBox *ssoRememberMe;
    QPushButton *ssoLogin;
    QPushButton *loginWIthKavoraAccount;
    QPushButton *ssoHelpButton;
    QProgressBar *ssoLoginAnimation;
    QLabel *ssoStatusText;
    QLabel *ssoErrorLabel;

    void showLoginForm();
    void showSSOLoginForm();
    void setAccountListVisible(bool visible);
    bool isAccountListVisible() const;
    void showConfigurationForm();
    void showTwoFactorForm();
    void showEncryptionKeyForm();

private:
    QFormLayout *mLoginForm;
};
