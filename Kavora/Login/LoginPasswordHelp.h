#pragma once
#include "CommonSources/AppModels/ScriptController.h"
#include "Kavora/Controls/KVAnimatedTextField.h"
#include "Kavora/Controls/NSButtonHover.h"

#include <QObject>
#include <QPointer>
#include <QString>

class LoginView;
class QWidget;

// What the sign-in offers when the service refuses a password, through the
// account web-service client: a wrong password offers to send the
// account's password-reset e-mail ("forgotpwd"); a password the service
// wants changed offers the page where it is changed ("login", which answers
// with that page's one-time address; only an https page of the account
// service is opened). The offer sits under the sign-in's error text and goes
// at the next sign-in or when the name changes; the answer shown clears
// itself after a while. Window's thread only.
class LoginPasswordHelp : public QObject, private kavora::app::ScriptControllerDelegate
{
    Q_OBJECT
public:
    LoginPasswordHelp(LoginView *view, QObject *parent = nullptr);

    // After a failed sign-in: offers what fits the error, or nothing.
    // password: the password the service refused (held until the offer
    // goes).
    void offerFor(const QString &error, const QString &userName, const QString &password);
    void withdraw();

    // Sends the reset e-mail of the account named at the offer.
    bool sendResetMail();
    // Asks for the page where the password is changed and opens it.
    bool changePassword();

    QWidget *mPasswordHelpView;
    NSButtonHover *mResetPasswordButton;
    NSButtonHover *mChangePasswordButton;
    // The service's answer, shown for a while.
    KVAnimatedTextField *mPasswordHelpText;

signals:
    // The service's answer was shown (success or not).
    void answered(bool success);

private:
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client) override;
    void connectionError(const QString &message, kavora::app::ScriptController *client) override;
    void parsingFailedWithError(const QString &description, kavora::app::ScriptController *client) override;
    kavora::app::ScriptController *newClient(bool change);
    void show(const QString &text, bool success);

    LoginView *mView;
    QString mUserName;
    QString mPassword;
    QPointer<kavora::app::ScriptController> mPending;
    bool mPendingChange = false;
};
