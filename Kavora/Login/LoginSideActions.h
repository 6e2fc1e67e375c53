#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class KVAccessTokenRequest;
class LoginView;
class QPushButton;
class QWidget;

// The sign-in page's actions that lead away from the sign-in itself: the
// service's pages for a new account, a forgotten password, the video
// tutorials and the sign-in help (this system's Linux pages), the
// account's web settings signed in with the remembered account, and the
// bandwidth test of the remembered account. Its buttons are the row under
// the sign-in form. Window's thread only.
class LoginSideActions : public QObject
{
    Q_OBJECT
public:
    LoginSideActions(LoginView *view, QObject *parent = nullptr);

    void goToSignupForm();
    void viedoTutorialPressed();
    void DisplayHelp();
    void forgotPasswordHandling();
    // Asks the account web service for a one-time token of the remembered
    // account and opens the account's settings page with it; false (and
    // nothing sent) without a remembered account or while one is asked.
    bool showAccountSettings();
    // Shows or hides the speed test's button.
    void toggleBandwithTestButton();
    // Measures the upload rate of the remembered account, with the test
    // the shell runs after a sign-in (set by the shell).
    bool UploadSpeed();
    void setUploadRateTest(std::function<void(const QVariantMap &userDetails)> test) { mUploadRateTest = std::move(test); }

    KVAccessTokenRequest *accessTokenRequest() const { return getAccessTokenConnection; }

    QWidget *mLoginBottomView;
    QPushButton *SignUpForNewAccount;
    QPushButton *ForGotPassword;
    QPushButton *mVideoTutorial;
    QPushButton *onlineHelp;
    QPushButton *AccountSettings;
    QPushButton *mBandwidthTestButton;
    QPushButton *mUploadSpeedButton;

private:
    static void openServicePage(const QString &path);
    // The remembered account's details from the last sign-in, with its
    // password unscrambled under "plainPassword"; empty without one.
    static QVariantMap rememberedAccount();

    KVAccessTokenRequest *getAccessTokenConnection;
    std::function<void(const QVariantMap &userDetails)> mUploadRateTest;
};
