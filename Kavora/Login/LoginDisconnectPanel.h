#pragma once
#include <QObject>
#include <QPointer>

#include <functional>

class LoginSideActions;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The small panels that drop from the account button of the main window:
// while signed in, the disconnect panel (Disconnect, sign in as another
// user, the account's settings and bandwidth test, and the side actions of
// the sign-in page); while the log viewer is shown without a sign-in, its
// variant with the side actions only. At most one panel is shown; a click
// outside it or an action that leads away closes it; the speed tests keep
// it up and show their rate under them. Window's thread only.
class LoginDisconnectPanel : public QObject
{
    Q_OBJECT
public:
    LoginDisconnectPanel(LoginSideActions *actions, QObject *parent = nullptr);
    ~LoginDisconnectPanel() override;

    // The panel under the anchor (the account button); the bandwidth test
    // is offered to an account of the storage service only. A shown panel
    // is replaced.
    void showDisconnectWindow(QWidget *anchor, bool isStova);
    void showViewLogDisconnectWindow(QWidget *anchor);
    void closeDisconnectWindow();
    QFrame *disconnectWindow() const { return mDisconnectWindow; }
    bool isShown() const;

    QPushButton *mDisconnectButton;
    QPushButton *mLoginAsDiffUserButton;
    QPushButton *AccountSettings;
    QPushButton *mBandwidthTestButton;
    QPushButton *mUploadSpeedButton;
    QPushButton *mDownloadSpeedButton;
    QPushButton *Preferences;
    QPushButton *SendErrorReport;
    QPushButton *mVideoTutorial;
    QPushButton *onlineHelp;
    QLabel *mSpeedResultLabel;

signals:
    void disconnectRequested();
    void loginAsDifferentUserRequested();

private:
    void show(QWidget *anchor, bool accountButtons, bool isStova);
    void showSpeedTests(bool shown);

    LoginSideActions *mActions;
    QPointer<QFrame> mDisconnectWindow;
};
