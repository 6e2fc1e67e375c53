#include "Kavora/Login/KVBrowserSignIn.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVSecurity.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/AppModels/ServiceUnreachable.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

const QByteArray kSSOKey = QByteArrayLiteral("Wv3%tNq8Lp&5zR1!");
const QByteArray kSSOIV = QByteArrayLiteral("k;P=r4Ys^d*9e+Tu");

QString escaped(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The reply's JSON object; false when there is none, or when the answer
// was past the bound on replies (refused as corrupt, with a trace line).
bool readObject(QNetworkReply *reply, QJsonObject *object)
{
    QByteArray body;
    QString refusal;
    if (!URLConnection::takeBody(reply, &body, &refusal)) {
        KVAppTrace::log(QStringLiteral("The sign-in answer was refused as corrupt: %1").arg(refusal));
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    *object = document.object();
    return error.error == QJsonParseError::NoError && document.isObject();
}

// What a social sign-in that got no usable answer tells the user: that the
// service could not be reached and why, or that its answer was no use;
// never the network layer's own words alone.
QString failureText(const QNetworkReply *reply)
{
    const QString unreachable = ServiceUnreachable::reason(reply);
    return unreachable.isEmpty() ? KVBrowserSignIn::kSocialGiveUpText : ServiceUnreachable::signInMessage(unreachable);
}

} // namespace

const QString KVBrowserSignIn::kSSOConnectionText = QStringLiteral(
    "Unable to connect to server as the username/email address is incorrect.\n\nLogin may also fail if the application has "
    "not been granted the necessary firewall privileges.\nIf you are behind a proxy server, click here to set the relevant "
    "proxy server setting parameters.");
const QString KVBrowserSignIn::kSocialGiveUpText = QStringLiteral("There was some problem.Try again later.");

KVBrowserSignIn::KVBrowserSignIn(QObject *parent)
    : QObject(parent), mManager(KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager(this))), mPollTimer(new QTimer(this))
{
    mPollTimer->setInterval(kPollMilliseconds);
    // The next poll is asked an interval after the answer to the one before:
    // on a slow link a poll that overtook the last one would end the attempt
    // before that last answer, the one that may carry the credentials, is read.
    mPollTimer->setSingleShot(true);
    connect(mPollTimer, &QTimer::timeout, this, [this] {
        if (mRoad == Road::SSO)
            getUserPassWord();
        else if (mRoad == Road::Social)
            getUserPassWordOfGoogleLogin();
    });
}

KVBrowserSignIn::~KVBrowserSignIn()
{
    cancel();
}

void KVBrowserSignIn::setPollInterval(int milliseconds)
{
    mPollTimer->setInterval(milliseconds);
}

bool KVBrowserSignIn::isRunning() const
{
    return mRoad != Road::None;
}

void KVBrowserSignIn::cancel()
{
    // The service's page is open (and being polled, or its answer awaited).
    if (mRoad == Road::Social && mTokenURL.isValid())
        invalidateGoogleLoginTimer();
    endAttempt();
}

// A reply still on its way when the attempt ends (the service forgets the
// token then, and answers it with an error) belongs to no attempt.
void KVBrowserSignIn::endAttempt()
{
    mPollTimer->stop();
    mRoad = Road::None;
    mTokenURL = QUrl();
    ++mAttempt;
}

void KVBrowserSignIn::fail(const QString &text)
{
    endAttempt();
    emit failed(text);
}

bool KVBrowserSignIn::openServicePage(const QString &address)
{
    // The page is opened in the browser and then asked for the account's
    // credentials: only a page of the account service itself, over TLS.
    const QUrl page(address);
    const QUrl service = KVAppSettings::accountServiceURL();
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host() != service.host()
        || page.port(443) != service.port(443)) {
        KVAppTrace::log(QStringLiteral("Login:the sign-in page named by the service was refused: %1").arg(page.toString(QUrl::RemoveQuery)));
        return false;
    }
    mTokenURL = page;
    QDesktopServices::openUrl(page);
    mRetries = 0;
    mPollTimer->start();
    return true;
}

QNetworkReply *KVBrowserSignIn::postJson(const QUrl &url, const QByteArray &body)
{
    KVHttpRequest request = KVWebRequest::formRequest(url, body, KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile()));
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = mManager->post(request.request, body);
    URLConnection::limitSize(reply);
    return reply;
}

// ================= single sign-on

void KVBrowserSignIn::performSSOLogin(const QString &userName)
{
    cancel();
    mRoad = Road::SSO;
    mSSOUserName = userName;
    const QString auth = KVSecurity::base64Lines(KVSecurity::AES128Operation(KVSecurity::Encrypt, userName.toUtf8(), kSSOKey, kSSOIV));
    QUrl url = KVAppSettings::serviceURL(QStringLiteral("/sso/token"));
    url.setQuery(QStringLiteral("username=%1&from=desktop&auth=%2").arg(escaped(userName), escaped(auth)), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setSslConfiguration(KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile()));
    request.setTransferTimeout(KVWebRequest::kDefaultTimeoutMs);
    KVWebRequest::useProxy(*mManager, ProxyController());
    QNetworkReply *reply = mManager->get(request);
    URLConnection::limitSize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, attempt = mAttempt] {
        reply->deleteLater();
        if (attempt == mAttempt)
            tokenURLReceived(reply);
    });
}

void KVBrowserSignIn::tokenURLReceived(QNetworkReply *reply)
{
    if (const QString unreachable = ServiceUnreachable::reason(reply); !unreachable.isEmpty()) {
        KVAppTrace::log(QStringLiteral("Error while getting SSO token URL:%1").arg(reply->errorString()));
        fail(ServiceUnreachable::signInMessage(unreachable));
        return;
    }
    QJsonObject object;
    if (!readObject(reply, &object)) {
        KVAppTrace::log(QStringLiteral("Error while getting SSO token URL:%1").arg(reply->errorString()));
        fail(kSSOConnectionText);
        return;
    }
    if (object.value(QStringLiteral("code")).toInt() != 200) {
        const QString message = object.value(QStringLiteral("message")).toString();
        fail(message.isEmpty() ? kSSOConnectionText : QStringLiteral("Unable to connect to server. Reason: %1").arg(message));
        return;
    }
    KVAppTrace::log(QStringLiteral("SSO recieved token URL"));
    const QString address = object.value(QStringLiteral("result")).toObject().value(QStringLiteral("token_url")).toString();
    if (address.isEmpty()) {
        mRoad = Road::None;
        return;
    }
    if (!openServicePage(address))
        fail(kSSOConnectionText);
}

void KVBrowserSignIn::getUserPassWord()
{
    KVAppTrace::log(QStringLiteral("SSO Retry for getting credentials:%1").arg(mRetries));
    if (mRetries++ >= kMaximumPolls) {
        KVAppTrace::log(QStringLiteral("SSO exceeded retry:%1").arg(mRetries));
        fail(kSSOConnectionText);
        return;
    }
    const KVHttpRequest request =
        KVWebRequest::formRequest(mTokenURL, QByteArray(), KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile()));
    QNetworkReply *reply = mManager->post(request.request, QByteArray());
    URLConnection::limitSize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, attempt = mAttempt] {
        reply->deleteLater();
        if (attempt == mAttempt)
            ssoPollAnswered(reply);
    });
}

void KVBrowserSignIn::ssoPollAnswered(QNetworkReply *reply)
{
    if (const QString unreachable = ServiceUnreachable::reason(reply); !unreachable.isEmpty()) {
        KVAppTrace::log(QStringLiteral("Error while getting SSO credentials:%1").arg(reply->errorString()));
        fail(ServiceUnreachable::signInMessage(unreachable));
        return;
    }
    QJsonObject object;
    if (!readObject(reply, &object)) {
        fail(kSSOConnectionText);
        return;
    }
    const QString message = object.value(QStringLiteral("message")).toString();
    if (message == QLatin1String("SUCCESS") && object.value(QStringLiteral("code")).toInt() == 200) {
        KVAppTrace::log(QStringLiteral("Success response while getting SSO credentials"));
        const QString secret = object.value(QStringLiteral("result")).toObject().value(QStringLiteral("secret")).toString();
        endAttempt();
        emit credentialsReceived(mSSOUserName, secret, QStringLiteral("sso"));
        return;
    }
    const int errorCode = object.value(QStringLiteral("error_code")).toInt();
    if (errorCode == 400 || (errorCode == 0 && mRetries == kMaximumPolls)) {
        KVAppTrace::log(message);
        fail(message);
        return;
    }
    mPollTimer->start();
}

// ================= social sign-in

void KVBrowserSignIn::performingGoogleLogin()
{
    cancel();
    mRoad = Road::Social;
    mRetries = 0;
    mMachineId = TRUtility::machineID() + TRUtility::currentConsoleUserName();
    const QByteArray iv = KVSecurity::randomDataOfLength(16);
    mIvStr = iv.toBase64();
    mAuth = KVSecurity::base64Lines(
        KVSecurity::AES128Operation(KVSecurity::Encrypt, iv + mMachineId.toUtf8(), KVAppSettings::twoStepFieldKey(), mIvStr));
    if (iv.size() != 16 || mAuth.isEmpty()) {
        fail(QStringLiteral("Unable to generate random bytes"));
        return;
    }
    KVWebRequest::useProxy(*mManager, ProxyController());
    QNetworkReply *reply = postJson(KVAppSettings::serviceURL(QStringLiteral("/kavora/login/social/client_token")), socialBody());
    connect(reply, &QNetworkReply::finished, this, [this, reply, attempt = mAttempt] {
        reply->deleteLater();
        if (attempt == mAttempt)
            clientTokenReceived(reply);
    });
}

QByteArray KVBrowserSignIn::socialBody(bool remove) const
{
    QJsonObject body{{QStringLiteral("machineId"), mMachineId}, {QStringLiteral("auth"), mAuth}};
    if (remove)
        body.insert(QStringLiteral("delete"), QStringLiteral("YES"));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void KVBrowserSignIn::clientTokenReceived(QNetworkReply *reply)
{
    QJsonObject object;
    const bool transport = reply->error() != QNetworkReply::NoError && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0;
    if (transport || !readObject(reply, &object)) {
        KVAppTrace::log(QStringLiteral("Error while getting social login credentials:%1").arg(reply->errorString()));
        fail(failureText(reply));
        return;
    }
    const QJsonObject result = object.value(QStringLiteral("result")).toObject();
    if (object.value(QStringLiteral("error")).toBool()) {
        fail(result.value(QStringLiteral("message")).toString());
        return;
    }
    const QString token = result.value(QStringLiteral("token")).toString();
    if (token.isEmpty()) {
        mRoad = Road::None;
        return;
    }
    KVAppTrace::log(QStringLiteral("Google login URL opened."));
    if (!openServicePage(token))
        fail(kSocialGiveUpText);
}

void KVBrowserSignIn::getUserPassWordOfGoogleLogin()
{
    if (++mRetries >= kMaximumPolls + 1) {
        KVAppTrace::log(QStringLiteral("Google login exceeded retry:%1").arg(mRetries));
        invalidateGoogleLoginTimer();
        fail(kSocialGiveUpText);
        return;
    }
    QNetworkReply *reply = postJson(mTokenURL, socialBody());
    connect(reply, &QNetworkReply::finished, this, [this, reply, attempt = mAttempt] {
        reply->deleteLater();
        if (attempt == mAttempt)
            socialPollAnswered(reply);
    });
}

void KVBrowserSignIn::socialPollAnswered(QNetworkReply *reply)
{
    QJsonObject object;
    const bool transport = reply->error() != QNetworkReply::NoError && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0;
    if (transport || !readObject(reply, &object)) {
        KVAppTrace::log(QStringLiteral("Error while getting social login credentials:%1").arg(reply->errorString()));
        invalidateGoogleLoginTimer();
        fail(failureText(reply));
        return;
    }
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (result.isNull() || result.isUndefined()) {
        mPollTimer->start();
        return;
    }
    const QJsonObject fields = result.toObject();
    if (object.value(QStringLiteral("error")).toBool()) {
        if (mRetries == kMaximumPolls) {
            const QString message = fields.value(QStringLiteral("message")).toString();
            KVAppTrace::log(QStringLiteral("Error while getting social login credentials:%1").arg(message));
            invalidateGoogleLoginTimer();
            fail(message);
            return;
        }
        mPollTimer->start();
        return;
    }
    if (!fields.contains(QStringLiteral("username")) || !fields.contains(QStringLiteral("password"))) {
        mPollTimer->start();
        return;
    }
    const QByteArray sealed = QByteArray::fromBase64(fields.value(QStringLiteral("password")).toString().toLatin1());
    const QByteArray opened = KVSecurity::AES128Operation(KVSecurity::Decrypt, sealed, KVAppSettings::twoStepFieldKey(), mIvStr);
    KVAppTrace::log(QStringLiteral("******** Got Google sign in details ******"));
    invalidateGoogleLoginTimer();
    endAttempt();
    if (opened.size() <= 16) {
        fail(kSocialGiveUpText);
        return;
    }
    emit credentialsReceived(fields.value(QStringLiteral("username")).toString(), QString::fromUtf8(opened.mid(16)),
                             QStringLiteral("gamilLogin"));
}

void KVBrowserSignIn::invalidateGoogleLoginTimer()
{
    mPollTimer->stop();
    // The service forgets the token; its answer carries nothing.
    QNetworkReply *reply = postJson(mTokenURL, socialBody(true));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
