#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class KVAccessTokenRequest;
class LoginView;
class QLabel;
class QPushButton;
class QWidget;

// The sign-in page's actions that lead away from the sign-in itself: the
// service's pages for a new account, a forgotten password, the video
// tutorials and the sign-in help (this system's Linux pages), the
// account's web settings signed in with the remembered account, and the
// bandwidth test (upload and download) of the remembered account, and the
// monitor's preferences and error report, which the monitor shows (started
// first when it does not run). Its buttons are the rows under the sign-in
// form; the disconnect panel of the signed-in window offers the same
// actions. Window's thread only.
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
    // Measures the download rate of the remembered account (set by the shell).
    bool DownloadSpeed();
    void setDownloadRateTest(std::function<void(const QVariantMap &userDetails)> test) { mDownloadRateTest = std::move(test); }
    // A finished speed test's rate (kilobytes a second; empty: none) for the line under the buttons.
    void showMeasuredRate(const QString &direction, const QString &rate);
    // A rate is the signed-in account's: the form of the next sign-in does
    // not show it.
    void forgetMeasuredRate();

    // Asks the monitor for its preferences: a monitor that does not run
    // is started and finds the request in its launch-request file (with
    // "DisablePreferencesNotification" when asked from a proxy button).
    void openPreferences(bool fromProxyButton = false);
    // The same for the monitor's error-report window.
    void sendErrorReport();
    // How the shell starts the monitor when it does not run (set by the
    // shell); answers whether it ran already.
    void setMonitorStarter(std::function<bool()> starter) { mMonitorStarter = std::move(starter); }
    // The help pages of the sign-in forms by the button's tag: 555 sign-in,
    // 666 single sign-on, 777 encryption key; other tags open nothing.
    // Answers the page's path (empty: none).
    QString loginHelpAction(int tag);
    static constexpr int kSignInHelpTag = 555;
    static constexpr int kSingleSignOnHelpTag = 666;
    static constexpr int kEncryptionHelpTag = 777;

    KVAccessTokenRequest *accessTokenRequest() const { return getAccessTokenConnection; }

    QWidget *mLoginBottomView;
    QPushButton *SignUpForNewAccount;
    QPushButton *ForGotPassword;
    QPushButton *mVideoTutorial;
    QPushButton *onlineHelp;
    QPushButton *AccountSettings;
    QPushButton *mBandwidthTestButton;
    QPushButton *mUploadSpeedButton;
    QPushButton *mDownloadSpeedButton;
    QPushButton *Preferences;
    QPushButton *SendErrorReport;
    QLabel *mSpeedResultLabel;

signals:
    // A side action led away: the disconnect panel closes.
    void sideActionTaken();
    // The speed test's line changed (empty: nothing to show); the
    // disconnect panel shows it under its own speed tests.
    void speedResultChanged(const QString &text);

private:
    void openServicePage(const QString &path);
    void setSpeedResult(const QString &text);
    void askMonitor(const QString &launchText, const QString &object);
    // The remembered account's details from the last sign-in, with its
    // password unscrambled under "plainPassword"; empty without one.
    static QVariantMap rememberedAccount();

    KVAccessTokenRequest *getAccessTokenConnection;
    std::function<void(const QVariantMap &userDetails)> mUploadRateTest;
    std::function<void(const QVariantMap &userDetails)> mDownloadRateTest;
    std::function<bool()> mMonitorStarter;
};
