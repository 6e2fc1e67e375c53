#include "CommonSources/AppModels/LoginValidator.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVSecurity.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/PropertyList.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/AppModels/ServiceUnreachable.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

const QString LoginValidator::kConnectionFailureMessage = QStringLiteral(
    "Unable to connect to server as the username/email address or password is incorrect.\n\nLogin may also fail if "
    "the application has not been granted the necessary firewall privileges.\nIf you are behind a proxy server, click "
    "here to set the relevant proxy server setting parameters.");
const QString LoginValidator::kCancelledMessage = QStringLiteral("Unable to connect to Kavora. Reason: Account has been canceled. ");
const QString LoginValidator::kExpiredMessage = QStringLiteral("Unable to connect to Kavora.\nReason: Account has expired.");
const QString LoginValidator::kMaintenanceMessage =
    QStringLiteral("Unable to connect to Kavora. Reason: Your account is under maintenance. Try later.");
const QString LoginValidator::kAdminTwoFactorMessage = QStringLiteral(
    "Admin has enabled two-factor authentication for your account. Sign in to your account via web and complete the "
    "verification process. Learn more");
const QString LoginValidator::kWrongPasswordMessage = QStringLiteral("Invalid username or password");
const QString LoginValidator::kResetPasswordMessage =
    QStringLiteral("Unable to connect to server. \n\nReason: Login is denied. As a security measure, we are requesting you to "
                   "reset your account password and try again.");

namespace {

const QString kResetPasswordDesc = QStringLiteral(
    "Client_message - As a security measure we are requesting all our Travine users to reset their password.");
const QString kAttemptsExceeded = QStringLiteral("exceeded the number of attempts. Retry after 5 minutes");

QString userInfoPath(const QString &user)
{
    return KVAppUser::homePath(QStringLiteral("UserLoginInfoPath"), {user});
}

} // namespace

LoginValidator::LoginValidator(QObject *parent) : QObject(parent) {}

LoginValidator::~LoginValidator() = default;

// ================= field checks and the account look-up

void LoginValidator::validateLogin(const QString &userName, const QString &password)
{
    if (userName.trimmed().isEmpty()) {
        mDelegate->loginValidationFailedWithError(
            QStringLiteral("Enter your %1 username/email address. If you do not have an account, visit %2 to subscribe.")
                .arg(TRLocalizedString(QStringLiteral("ApplicationFullName")), KVAppSettings::productWebSite()));
        return;
    }
    if (password.isEmpty()) {
        mDelegate->loginValidationFailedWithError(QStringLiteral("Password cannot be empty"));
        return;
    }
    if (userName.contains(QLatin1String("@@")) || userName == QLatin1String("@")) {
        mDelegate->loginValidationFailedWithError(QStringLiteral("Please enter a valid username"));
        return;
    }
    QTimer::singleShot(0, this, [this, userName, password] {
        mUserName = userName;
        mPassword = password;
        validateUser();
        mDelegate->handleUIPostLoginScript();
    });
}

void LoginValidator::validateUser()
{
    mDelegate->userValidationDidStart();
    mEmail.clear();
    if (!TRUtility::isEmailID(mUserName) || mIsMapped || mIsSSOUser || mDelegate->isGoogleSignedUser()) {
        getTravineDetailsForUser();
        return;
    }
    mEmail = mUserName;
    post(QStringLiteral("/cgi-bin/v1/user-list.cgi"), KVWebRequest::formBody({{QStringLiteral("email"), mUserName}}),
         true, [this](bool failed, const QByteArray &reply, const QString &error) {
             if (failed)
                 KVAppTrace::log(QStringLiteral("Login:error in validation map user connection  error:%1").arg(error));
             mapEmailToUsernameAsyncCallResponceHandle(failed, reply);
         });
}

void LoginValidator::mapEmailToUsernameAsyncCallResponceHandle(bool failed, const QByteArray &reply)
{
    QString text = QString::fromUtf8(reply);
    while (text.startsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\n')))
        text = text.startsWith(QLatin1Char('\n')) ? text.mid(1) : text.chopped(1);
    while (text.startsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\r')))
        text = text.startsWith(QLatin1Char('\r')) ? text.mid(1) : text.chopped(1);
    if (text == QLatin1String("Not found") || text == QLatin1String("Error: Not found")
        || text.toLower() == QLatin1String("an unknown error occured.")) {
        KVAppTrace::log(QStringLiteral("Login:map to user name %1 failed").arg(text));
        mDelegate->loginValidationFailedWithError(
            QStringLiteral("Unable to connect to server. Ensure that you have an account associated with this email address."));
        return;
    }
    QStringList active;
    QStringList cancelled;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        const QStringList parts = word.split(QLatin1Char(':'));
        if (parts.size() != 2)
            continue;
        if (parts.at(1) == QLatin1String("Active"))
            active << parts.at(0);
        else if (parts.at(1) == QLatin1String("Cancel"))
            cancelled << parts.at(0);
    }
    if (!active.isEmpty()) {
        mIsMapped = true;
        mDelegate->loginFoundAssociatedAccounts(active, mUserName);
        return;
    }
    if (!cancelled.isEmpty()) {
        mDelegate->loginValidationFailedWithError(kCancelledMessage);
        mDelegate->updateUserInfoWthAccountStatus(QStringLiteral("C"));
        return;
    }
    const QVariantMap stored = userInfoDetailDict();
    const QString state = stored.value(QStringLiteral("accstat")).toString();
    if (state == QLatin1String("Y") && !stored.value(QStringLiteral("Username")).toString().isEmpty()) {
        mIsMapped = true;
        mDelegate->loginFoundAssociatedAccounts({stored.value(QStringLiteral("Username")).toString()}, mUserName);
    } else if (state == QLatin1String("C") || state == QLatin1String("E") || state == QLatin1String("M")) {
        accountStateFailure(state);
    } else {
        KVAppTrace::log(failed ? QStringLiteral("1.login error while mappng Email To Username with error code %1").arg(-1)
                               : QStringLiteral("Login:1.login error while mappng Email To Username with error object is nil"));
        mDelegate->loginValidationFailedWithError(failed ? connectionFailureText() : kConnectionFailureMessage);
    }
    KVAppTrace::log(QStringLiteral("Login:maping user name not found end"));
}

bool LoginValidator::updateUserInfoWthAccountStatus(const QString &account, const QString &status)
{
    const QString path = userInfoPath(account);
    if (account.isEmpty() || !QFile::exists(path))
        return false;
    QVariantMap details = PropertyList::readFile(path).toMap();
    details.insert(QStringLiteral("accstat"), status);
    // The details hold the scrambled password: hers alone, as when stored.
    const bool written = PropertyList::writeFile(path, details);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return written;
}

QVariantMap LoginValidator::userInfoDetailDict() const
{
    const QString user = mUserName.isEmpty() ? QString() : mUserName;
    return PropertyList::readFile(userInfoPath(user)).toMap();
}

void LoginValidator::getTravineDetailsForUser()
{
    KVAppTrace::log(QStringLiteral("\ngetTravineDetailsForUser sync CGI called\n"));
    const QByteArray form = KVWebRequest::formBody(
        {{QStringLiteral("username"), mUserName}, {QStringLiteral("password"), mPassword}});
    post(QStringLiteral("/cgi-bin/v1/user-details.cgi"), form, true,
         [this](bool failed, const QByteArray &reply, const QString &error) {
             if (!failed) {
                 parseValidationOutput(reply);
                 return;
             }
             KVAppTrace::log(QStringLiteral("Login:error in validation connection error:%1").arg(error));
             const QString state = userInfoDetailDict().value(QStringLiteral("accstat")).toString();
             if (state == QLatin1String("C") || state == QLatin1String("E") || state == QLatin1String("M")) {
                 accountStateFailure(state);
                 return;
             }
             KVAppTrace::log(QStringLiteral("Login failed ...Login retry count limit exceeded, connection error code %1").arg(-1));
             mDelegate->loginValidationFailedWithError(connectionFailureText());
         });
}

const QString LoginValidator::kConfigurationFailedMessage = QStringLiteral("Encryption could not be configured. Try again.");

void LoginValidator::configureAccountOnServer(const QString &server, const QString &accountType, const QString &key)
{
    if (mConfigurationClient) {
        mConfigurationClient->setDelegate(nullptr);
        mConfigurationClient->deleteLater();
    }
    auto *client = new kavora::app::ScriptController(this);
    client->setDelegate(this);
    mConfigurationClient = client;
    if (accountType == QLatin1String("Default"))
        client->configureAccountASDefault(server, mUserName, mPassword);
    else
        client->configureAccountASPrivate(server, mUserName, mPassword, key);
}

// The service answers the configuration with a text, not with XML: the
// reply is read as it came, and only its first report counts.
void LoginValidator::didReceiveReply(const QByteArray &reply, kavora::app::ScriptController *client)
{
    if (client != mConfigurationClient)
        return;
    client->setDelegate(nullptr);
    client->deleteLater();
    mConfigurationClient = nullptr;
    parseConfigurationOutput(reply);
}

void LoginValidator::connectionError(const QString &, kavora::app::ScriptController *client)
{
    if (client != mConfigurationClient)
        return;
    client->setDelegate(nullptr);
    client->deleteLater();
    mConfigurationClient = nullptr;
    mDelegate->accountConfigurationDidFailWithError(TRLocalizedString(kConfigurationFailedMessage), mUserName);
}

void LoginValidator::parseConfigurationOutput(const QByteArray &reply)
{
    const QString text = QString::fromUtf8(reply);
    if (text.contains(QLatin1String("YOUR ACCOUNT IS CONFIGURED SUCCESSFULLY")))
        mDelegate->accountConfigurationSuccessful(mUserName);
    else if (text.contains(QLatin1String("YOUR ACCOUNT IS ALREADY CONFIGURED")))
        mDelegate->accountConfigurationDidFailWithError(TRLocalizedString(QStringLiteral("Your account is already configured.")), mUserName);
    else // an empty or unknown answer must not leave the form waiting
        mDelegate->accountConfigurationDidFailWithError(TRLocalizedString(kConfigurationFailedMessage), mUserName);
}

void LoginValidator::accountStateFailure(const QString &state)
{
    mDelegate->loginValidationFailedWithError(state == QLatin1String("C")   ? kCancelledMessage
                                              : state == QLatin1String("E") ? kExpiredMessage
                                                                            : kMaintenanceMessage);
}

void LoginValidator::parseValidationOutput(const QByteArray &reply)
{
    TRXMLParserController parser(reply);
    parser.parseXML();
    if (parser.iTemArray().isEmpty()) {
        KVAppTrace::log(QStringLiteral("Login failed ...Login retry count limit exceeded"));
        mDelegate->loginValidationFailedWithError(connectionFailureText());
        return;
    }
    QVariantMap account = parser.iTemArray().first().toMap();
    auto text = [&account](const char *key) { return account.value(QLatin1String(key)).toString(); };
    if (text("cnfgstatus") == QLatin1String("M")) {
        account.insert(QStringLiteral("accstat"), QStringLiteral("M"));
        mDelegate->updateUserInfoWthConfigStatus(QStringLiteral("M"));
    }
    if (text("datacenter") != QLatin1String("PRIVATECLOUD")) {
        continueValidation(account, false);
        return;
    }
    checkForLocalPrivateCloud(account, [this, account](const std::optional<QVariantMap> &cloud) mutable {
        // The account service took the name and password already: only
        // the private cloud's own server failed.
        if (!cloud) {
            mDelegate->loginValidationFailedWithError(kConnectionFailureMessage);
            return;
        }
        QVariantMap details = *cloud;
        const bool isPrivateCloudLocalIP = details.take(QStringLiteral("isPrivateCloudLocalIP")).toBool();
        for (auto it = details.cbegin(); it != details.cend(); ++it)
            account.insert(it.key(), it.value());
        continueValidation(account, isPrivateCloudLocalIP);
    });
}

void LoginValidator::checkForLocalPrivateCloud(const QVariantMap &account,
                                               std::function<void(const std::optional<QVariantMap> &)> done)
{
    static const char *const kComplete[] = {"acctype", "quota", "cnfgstat", "enctype", "quota_used", "accstat"};
    if (std::all_of(std::begin(kComplete), std::end(kComplete), [&](const char *key) { return account.contains(QLatin1String(key)); })) {
        done(QVariantMap{{QStringLiteral("isPrivateCloudLocalIP"), false}});
        return;
    }
    const QUrl url = privateCloudURL(account.value(QStringLiteral("stovawebsrvrip")).toString(),
                                     account.value(QStringLiteral("stovawebsrvrport")).toString());
    if (!url.isValid()) {
        KVAppTrace::log(QStringLiteral("Login failed: the private cloud's web server is not a host and port (%1:%2)")
                            .arg(account.value(QStringLiteral("stovawebsrvrip")).toString(),
                                 account.value(QStringLiteral("stovawebsrvrport")).toString()));
        done(std::nullopt);
        return;
    }
    const QByteArray form = KVWebRequest::formBody(
        {{QStringLiteral("username"), mUserName}, {QStringLiteral("password"), mPassword}});
    post(url, form, false, [done](bool failed, const QByteArray &reply, const QString &error) {
        TRXMLParserController parser(reply);
        if (!failed)
            parser.parseXML();
        if (failed || parser.iTemArray().isEmpty()) {
            KVAppTrace::log(QStringLiteral("Login failed: no details from the private cloud %1").arg(failed ? error : QStringLiteral("(empty reply)")));
            done(std::nullopt);
            return;
        }
        QVariantMap details = parser.iTemArray().first().toMap();
        details.insert(QStringLiteral("isPrivateCloudLocalIP"), true);
        done(details);
    });
}

// The address and port come from the service's reply and carry the user's
// password: each must be what it claims, so neither can move the request
// to another path or host.
QUrl LoginValidator::privateCloudURL(const QString &host, const QString &port)
{
    bool numeric = false;
    const int number = port.toInt(&numeric);
    static const QRegularExpression hostPattern(QStringLiteral("^[A-Za-z0-9.:-]+$"));
    if (!numeric || number < 1 || number > 65535 || !hostPattern.match(host).hasMatch())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(number);
    url.setPath(QStringLiteral("/sc/cgi-bin/get_kvstova_user_details_client.pl"));
    return url;
}

void LoginValidator::continueValidation(QVariantMap account, bool isPrivateCloudLocalIP)
{
    auto text = [&account](const char *key) { return account.value(QLatin1String(key)).toString(); };
    const QString type = text("acctype");
    if ((type == QLatin1String("KAVORA") && text("mappeduser").size() > 1) || type == QLatin1String("TRWIN")) {
        mDelegate->loginValidationFailedWithError(QStringLiteral("oldAccountErrorMsg"));
        return;
    }
    if (text("message") == QLatin1String("FAILURE")) {
        const QString desc = text("desc");
        QString message;
        if (desc == QLatin1String("windows_user")) {
            message = QStringLiteral("Login failed. Error: '%1' account has been created prior to 05-14-2010. In order to "
                                     "have inter-operable account between Windows and Mac, sign up for a new Kavora account.")
                          .arg(mUserName);
        } else if (desc == kResetPasswordDesc) {
            message = kResetPasswordMessage;
        } else if (desc == QLatin1String("passwords do not match")) {
            TRUtility::updateTrustInfoForUser(mUserName, 0);
            message = kWrongPasswordMessage;
        } else {
            KVAppTrace::log(QStringLiteral("Login failure occurred with error %1\n").arg(desc));
            message = kConnectionFailureMessage;
        }
        mDelegate->loginValidationFailedWithError(message);
        return;
    }
    const QString state = text("accstat");
    if (state == QLatin1String("C") || state == QLatin1String("E")) {
        mDelegate->updateUserInfoWthAccountStatus(state);
        TRUtility::updateTrustInfoForUser(mUserName, 0);
        accountStateFailure(state);
        return;
    }
    if (state == QLatin1String("M")) {
        mDelegate->updateUserInfoWthAccountStatus(state);
        accountStateFailure(state);
        return;
    }
    if (text("block_flag") == QLatin1String("Y")) {
        TRUtility::updateTrustInfoForUser(mUserName, 0);
        mDelegate->loginValidationFailedWithError(
            QStringLiteral("Unable to connect to Kavora. Reason: Account %1 has been blocked. Contact admin to un-block your account.")
                .arg(mUserName));
        return;
    }
    if (type != QLatin1String("TRSYNC") && type != QLatin1String("TRWIN") && type != QLatin1String("KAVORA")) {
        KVAppTrace::log(QStringLiteral("Login failed Account type mismatch, account type is %1\n").arg(type));
        mDelegate->loginValidationFailedWithError(connectionFailureText());
        return;
    }
    account.insert(QStringLiteral("Username"), mUserName);
    account.insert(QStringLiteral("Password"), mPassword);
    const QString websocket = text("remote_manage_websock_server");
    if (websocket == QLatin1String("true") || websocket == QLatin1String("1"))
        account.insert(QStringLiteral("Username"), mUserName.toLower());
    if (!mEmail.isEmpty())
        account.insert(QStringLiteral("EmailId"), mEmail);
    account.insert(QStringLiteral("isPrivateCloudLocalIP"), isPrivateCloudLocalIP ? 1 : 0);
    if (type == QLatin1String("TRSYNC"))
        writeUserInfo(account);
    account.insert(QStringLiteral("OfflineLogin"), false);
    mDelegate->setIsPerformLoginDone(true);
    if (state == QLatin1String("Y")) {
        mDelegate->setUserDetailsForVerificationCode(account);
        twoStepVerification();
    } else {
        mDelegate->loginValidationSuccessful(account);
    }
}

void LoginValidator::writeUserInfo(const QVariantMap &account) const
{
    QVariantMap stored = account;
    stored.insert(QStringLiteral("Password"), KVStringExtensions::encryptedString(mPassword));
    for (const char *key : {"parent_remote_manage_ip", "parent_remote_manage_ip_https", "remote_manage_ip",
                            "remote_manage_ip_https"})
        stored.remove(QLatin1String(key));
    const QString path = userInfoPath(account.value(QStringLiteral("Username")).toString());
    QDir().mkpath(QFileInfo(path).absolutePath());
    PropertyList::writeFile(path, stored);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ================= two-step verification

void LoginValidator::twoStepVerification()
{
    if (is2FAAuthenticationIsDone()) {
        mDelegate->loginPostCodeVerification();
        return;
    }
    checkFor2FAEnabled([this](bool codeSent) {
        if (codeSent) {
            if (mTwoStepVerificationType == 3)
                mDelegate->showTwoFactorOnetimeCodeView();
            else
                mDelegate->showTwoFactorAuthView();
        } else if (mTwoStepVerificationType == 4) {
            mDelegate->loginValidationFailedWithError(kAdminTwoFactorMessage);
        } else if (mIsJsonData) {
            mDelegate->loginPostCodeVerification();
        } else {
            mDelegate->loginValidationFailedWithError(connectionFailureText());
        }
    });
}

bool LoginValidator::is2FAAuthenticationIsDone() const
{
    const QVariantMap stored = userInfoDetailDict();
    return !stored.isEmpty() && TRUtility::readTrustInfoForUser(stored.value(QStringLiteral("Username")).toString());
}

void LoginValidator::checkFor2FAEnabled(std::function<void(bool)> answer)
{
    isTwoFactorAuthenticationEnabled(readIsAlterEmail(), std::move(answer));
}

QList<QPair<QString, QString>> LoginValidator::encryptedCredentials(const QString &userName, const QString &password)
{
    const QByteArray prefix = KVSecurity::randomDataOfLength(16);
    const QByteArray iv = prefix.toBase64();
    const QByteArray key = KVAppSettings::twoStepFieldKey();
    auto field = [&](const QString &value) {
        return KVSecurity::base64Lines(KVSecurity::AES128Operation(KVSecurity::Encrypt, prefix + value.toUtf8(), key, iv));
    };
    return {{QStringLiteral("username"), field(userName)}, {QStringLiteral("password"), field(password)}};
}

QPair<QString, QString> LoginValidator::accountLogin(const QVariantMap &userDetails)
{
    const QString password = userDetails.value(userDetails.contains(QStringLiteral("KavoraPassword")) ? QStringLiteral("KavoraPassword")
                                                                                                       : QStringLiteral("Password"))
                                 .toString();
    return {userDetails.value(QStringLiteral("KavoraUsername")).toString(), KVStringExtensions::decryptedString(password)};
}

QList<QPair<QString, QString>> LoginValidator::accountCredentials(const QVariantMap &userDetails)
{
    const auto [name, password] = accountLogin(userDetails);
    return encryptedCredentials(name, password);
}

void LoginValidator::isTwoFactorAuthenticationEnabled(bool alternateEmail, std::function<void(bool)> answer)
{
    KVAppTrace::log(QStringLiteral("2FA method Called "));
    auto fields = encryptedCredentials(mUserName, mPassword);
    fields.append({QStringLiteral("first"), QStringLiteral("true")});
    if (alternateEmail)
        fields.append({QStringLiteral("twofatype"), QStringLiteral("email")});
    post(QStringLiteral("/kavora/twofa/v1/sendOTP"), KVWebRequest::formBody(fields), true,
         [this, answer](bool failed, const QByteArray &reply, const QString &error) {
             if (failed) {
                 verificationCodeError(QStringLiteral("Verification code could not be sent. Try again."));
                 KVAppTrace::log(QStringLiteral("send error: %1 \n").arg(error));
                 answer(false);
                 return;
             }
             handleSendReply(reply, answer);
         });
}

void LoginValidator::handleSendReply(const QByteArray &reply, const std::function<void(bool)> &answer)
{
    if (reply.isEmpty()) {
        KVAppTrace::log(QStringLiteral("isTwoFactorAuthenticationEnabled data: nil"));
        answer(false);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError) {
        mIsJsonData = false;
        KVAppTrace::log(QStringLiteral("isTwoFactorAuthenticationEnabled JSON: nil"));
        answer(false);
        return;
    }
    if (!document.isObject()) {
        answer(false);
        return;
    }
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("error")).toInt() == 3) {
        mIsJsonData = false;
        KVAppTrace::log(QStringLiteral("On resend error:%1").arg(object.value(QStringLiteral("message")).toString()));
        answer(false);
        return;
    }
    if (!object.contains(QStringLiteral("enabled"))) {
        mIsJsonData = false;
        KVAppTrace::log(QStringLiteral("isTwoFactorAuthenticationEnabled JSON: nil"));
        answer(false);
        return;
    }
    if (!object.value(QStringLiteral("enabled")).toBool()) {
        mTwoStepVerificationType = 0;
        answer(false);
        return;
    }
    if (!object.contains(QStringLiteral("status"))) {
        answer(true);
        return;
    }
    switch (object.value(QStringLiteral("status")).toInt()) {
    case 0:
        mTwoStepVerificationType = 4;
        answer(false);
        return;
    case 1:
        mTwoStepVerificationType = 1;
        mDelegate->updateTitle(QStringLiteral("Enter the verification code sent to your registered email address"),
                               object.value(QStringLiteral("email")).toString());
        break;
    case 2:
        mTwoStepVerificationType = 3;
        mDelegate->showTwoFactorOnetimeCodeView();
        break;
    case 3:
        mTwoStepVerificationType = 2;
        mDelegate->updateTitle(QStringLiteral("Enter the verification code sent to your registered mobile number"),
                               object.value(QStringLiteral("phono")).toString());
        break;
    default:
        break;
    }
    answer(true);
}

void LoginValidator::validateOTPCode(const QString &code)
{
    QByteArray form;
    const QString kind = mTwoStepVerificationType == 1   ? QStringLiteral("1")
                         : mTwoStepVerificationType == 3 ? QStringLiteral("2")
                         : mTwoStepVerificationType == 2 ? QStringLiteral("3")
                                                         : QString();
    if (!kind.isEmpty()) {
        auto fields = encryptedCredentials(mUserName, mPassword);
        fields.append({QStringLiteral("otp"), code});
        fields.append({QStringLiteral("twofatype"), kind});
        form = KVWebRequest::formBody(fields);
    }
    post(QStringLiteral("/kavora/twofa/v1/verifyOTP"), form, true,
         [this](bool failed, const QByteArray &reply, const QString &error) { handleVerifyReply(failed, reply, error); });
}

void LoginValidator::handleVerifyReply(bool failed, const QByteArray &reply, const QString &error)
{
    if (failed) {
        mDelegate->setTwoFactorErrorText(QStringLiteral("Verification code could not be validated. Try again"));
        verificationCodeError(mDelegate->twoFactorErrorText());
        KVAppTrace::log(QStringLiteral("check : %1 \n").arg(error));
        mDelegate->didValidateOTPCode(false);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    KVAppTrace::log(QStringLiteral(" --   isTWOFACTORAuthenticationVerifycode method  --"));
    if (!document.isObject()) {
        mDelegate->didValidateOTPCode(false);
        return;
    }
    const QJsonObject object = document.object();
    const QString message = object.value(QStringLiteral("message")).toString();
    switch (object.value(QStringLiteral("error")).toInt(-1)) {
    case 0:
        mDelegate->didValidateOTPCode(true);
        return;
    case 3:
        mDelegate->setTwoFactorErrorText(message);
        mDelegate->setupAndStartExceedTimer();
        break;
    case 1:
        mDelegate->setTwoFactorErrorText(message);
        if (message.contains(kAttemptsExceeded))
            mDelegate->setupAndStartExceedTimer();
        break;
    default:
        mDelegate->showVerificatoinCodeError(message);
        mDelegate->enable2FAControls();
        break;
    }
    mDelegate->didValidateOTPCode(false);
}

void LoginValidator::verificationCodeError(const QString &message)
{
    mDelegate->showVerificatoinCodeError(message);
}

// ================= requests

QString LoginValidator::connectionFailureText() const
{
    return mUnreachable.isEmpty() ? kConnectionFailureMessage : ServiceUnreachable::signInMessage(mUnreachable);
}

void LoginValidator::post(const QString &path, const QByteArray &body, bool withRetry,
                          std::function<void(bool, const QByteArray &, const QString &)> done)
{
    post(KVAppSettings::serviceURL(path), body, withRetry, std::move(done));
}

void LoginValidator::post(const QUrl &url, const QByteArray &body, bool withRetry,
                          std::function<void(bool, const QByteArray &, const QString &)> done)
{
    mUnreachable.clear();
    const QNetworkRequest request = ScriptURLConnection::formRequest(url);
    auto *connection = new ScriptURLConnection(request, body, withRetry ? std::optional(request) : std::nullopt, this);
    if (url.path().endsWith(QLatin1String("user-details.cgi")))
        mValidatorConnectionObj = connection;
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this,
            [connection, done](const QByteArray &data, int) {
                connection->deleteLater();
                done(false, data, QString());
            });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this,
            [this, connection, done, url](const QString &error, int code) {
                connection->deleteLater();
                mUnreachable = ServiceUnreachable::reason(code, error, url);
                done(true, QByteArray(), error);
            });
    connection->startLoading();
}
