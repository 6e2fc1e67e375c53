#pragma once
#include "CommonSources/AppModels/LoginValidatorDelegateProtocol.h"
#include "CommonSources/AppModels/ScriptController.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

class QUrl;
class ScriptURLConnection;

// Checks a user name (or e-mail address) and password against the account
// web services and hands the account dictionary, or a failure text, to the
// sign-in page: field checks, the e-mail look-up ("user-list"), the account
// details ("user-details") and the two-step verification ("sendOTP",
// "verifyOTP", with the name and password sent as AES fields); a private
// cloud's account also gets the details its cloud keeps.
//
// Every request is asynchronous: the window's thread never waits on the
// network. Each sign-in ends in exactly one delegate report.
class LoginValidator : public QObject, private kavora::app::ScriptControllerDelegate
{
    Q_OBJECT
public:
    // The common failure text.
    static const QString kConnectionFailureMessage;
    static const QString kCancelledMessage;
    static const QString kExpiredMessage;
    static const QString kMaintenanceMessage;
    static const QString kAdminTwoFactorMessage;
    // The service refused the password.
    static const QString kWrongPasswordMessage;
    static const QString kResetPasswordMessage;

    explicit LoginValidator(QObject *parent = nullptr);
    ~LoginValidator() override;

    void setDelegate(LoginValidatorDelegateProtocol *delegate) { mDelegate = delegate; }
    LoginValidatorDelegateProtocol *delegate() const { return mDelegate; }

    // Field checks; when they pass the rest runs from the event loop.
    void validateLogin(const QString &userName, const QString &password);
    void validateUser();
    void getTravineDetailsForUser();
    void parseValidationOutput(const QByteArray &reply);
    void mapEmailToUsernameAsyncCallResponceHandle(bool failed, const QByteArray &reply);
    QVariantMap userInfoDetailDict() const;
    QString userName() const { return mUserName; }
    // The account's status letter ("accstat": "Y", "C" cancelled, "E"
    // expired, "M" maintenance) in its stored details, which a sign-in
    // without the service reads; nothing when no details are stored.
    static bool updateUserInfoWthAccountStatus(const QString &account, const QString &status);
    // The account's details from its private cloud, which keeps what the
    // account services leave out: the reply's first item with
    // "isPrivateCloudLocalIP" set, or just that flag, cleared, when the
    // account's details are already complete. Nothing when the cloud gave
    // no details (unreachable, or a reply without an item).
    void checkForLocalPrivateCloud(const QVariantMap &account,
                                   std::function<void(const std::optional<QVariantMap> &details)> done);
    // "https://<host>:<port>/sc/cgi-bin/get_kvstova_user_details_client.pl";
    // invalid unless host is a host name or address and port a port.
    static QUrl privateCloudURL(const QString &host, const QString &port);

    // Two-step verification.
    void twoStepVerification();
    bool is2FAAuthenticationIsDone() const;
    // Asks the service to send a code; the answer (whether a code view
    // applies) comes to the callback.
    void isTwoFactorAuthenticationEnabled(bool alternateEmail, std::function<void(bool)> answer);
    void checkFor2FAEnabled(std::function<void(bool)> answer);
    // Sends the code; the answer comes to the delegate's didValidateOTPCode.
    void validateOTPCode(const QString &code);
    void verificationCodeError(const QString &message);

    // Chooses the encryption of an account never configured: "Default", or
    // "Private" with the user's key, on the account's storage web server
    // ("host" or "host:port"). The request is the account web-service
    // client's configureAccount; the answer comes to the delegate.
    void configureAccountOnServer(const QString &server, const QString &accountType, const QString &key);
    void parseConfigurationOutput(const QByteArray &reply);
    static const QString kConfigurationFailedMessage;

    bool isMapped() const { return mIsMapped; }
    void setIsMapped(bool mapped) { mIsMapped = mapped; }
    bool isSSOUser() const { return mIsSSOUser; }
    void setIsSSOUser(bool sso) { mIsSSOUser = sso; }
    QString mEmailID() const { return mEmail; }
    bool isJsonData() const { return mIsJsonData; }
    void setIsJsonData(bool readable) { mIsJsonData = readable; }
    int twoStepVerificationType() const { return mTwoStepVerificationType; }
    void setTwoStepVerificationType(int type) { mTwoStepVerificationType = type; }
    void updateIsAlterEmail(bool alternate) { mIsAlternateEmail = alternate; }
    bool readIsAlterEmail() const { return mIsAlternateEmail; }

    // The user name and password as the encrypted request fields
    // "username" and "password", one random prefix for both.
    static QList<QPair<QString, QString>> encryptedCredentials(const QString &userName, const QString &password);
    // The same for the signed-in account of these login details: its name
    // ("KavoraUsername") with its own password ("KavoraPassword"; for a
    // sign-in name the service maps to another account, that account's,
    // not the typed one).
    static QList<QPair<QString, QString>> accountCredentials(const QVariantMap &userDetails);
    // That name and password in the clear, for the forms of the account's
    // web host scripts: the server knows the pair, never the mapped name
    // with the typed password.
    static QPair<QString, QString> accountLogin(const QVariantMap &userDetails);

private:
    // The configuration's client reports here.
    void didReceiveReply(const QByteArray &reply, kavora::app::ScriptController *client) override;
    void didScriptControllerFinishedSuccessfully(const QVariant &, kavora::app::ScriptController *) override {}
    void connectionError(const QString &message, kavora::app::ScriptController *client) override;
    QPointer<kavora::app::ScriptController> mConfigurationClient;

    void post(const QString &path, const QByteArray &body, bool withRetry,
              std::function<void(bool failed, const QByteArray &reply, const QString &error)> done);
    void post(const QUrl &url, const QByteArray &body, bool withRetry,
              std::function<void(bool failed, const QByteArray &reply, const QString &error)> done);
    // The checks of the account details after the private cloud's, and
    // the success.
    void continueValidation(QVariantMap account, bool isPrivateCloudLocalIP);
    void accountStateFailure(const QString &state);
    void writeUserInfo(const QVariantMap &account) const;
    void handleSendReply(const QByteArray &reply, const std::function<void(bool)> &answer);
    void handleVerifyReply(bool failed, const QByteArray &reply, const QString &error);

    LoginValidatorDelegateProtocol *mDelegate = nullptr;
    QString mUserName;
    QString mPassword;
    QString mEmail;
    bool mIsMapped = false;
    bool mIsSSOUser = false;
    bool mIsJsonData = true;
    bool mIsAlternateEmail = false;
    int mTwoStepVerificationType = 0;
    QPointer<ScriptURLConnection> mValidatorConnectionObj;
    // Why the last request to the service got no answer; empty when it got
    // one. A sign-in that failed so says the service could not be reached.
    QString mUnreachable;
    QString connectionFailureText() const;
};
