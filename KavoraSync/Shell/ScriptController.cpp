/*
 * Sends forms to the account web services in two ways. Blocking calls go through post() and
 * postTo() and hand back the reply body, or nothing. Asynchronous ones go through sendForm() and
 * setupConnectionForURL(), whose outcome is passed to the shared base class for reading and
 * reporting. serverAddressReply() joins the two by running an asynchronous request on a thread of
 * its own and waiting for it. Both ways refuse an address that is not https before anything is
 * sent, and read the settings files anew for each request.
 */
#include "KavoraSync/Shell/ScriptController.h"

#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <thread>

namespace kavora::sync {

namespace {

// The form of the requests that name the computer by its id alone.
QList<QPair<QString, QString>> deviceFields(const QString &user, const QString &password, const QString &systemID)
{
    // Serves unlinking and the status query; linkComputer builds its own list because it also
    // sends the computer's name and type.
    return {{QStringLiteral("username"), user},
            {QStringLiteral("password"), password},
            {QStringLiteral("device_id"), systemID},
            {QStringLiteral("app_type"), QStringLiteral("S")}};
}

QList<QPair<QString, QString>> loginFields(const QString &user, const QString &password)
{
    return {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}};
}

// What the shared reading reports of one request: every dictionary, or the
// failure, and the end of the wait.
class AnswerKeeper : public ScriptControllerDelegate
{
public:
    explicit AnswerKeeper(QEventLoop &loop) : mLoop(loop) {}
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *) override
    {
        // A reply that is no dictionary becomes an empty map, but still counts as an answer and
        // ends the wait.
        replies.append(reply.toMap());
        end();
    }
    void connectionError(const QString &message, kavora::app::ScriptController *) override
    {
        failure = message;
        end();
    }
    void parsingFailedWithError(const QString &description, kavora::app::ScriptController *) override
    {
        failure = description;
        end();
    }

    QList<QVariantMap> replies;
    QString failure;
    // Tells the caller that an outcome came before exec() was entered. quit() has no effect on a
    // loop that is not running yet, so without this flag the wait would last until its bound.
    bool done = false;

private:
    void end()
    {
        done = true;
        // quit() lets the current event handler finish first, so a second report made by the same
        // reading is still added to replies.
        mLoop.quit();
    }
    QEventLoop &mLoop;
};

} // namespace

ScriptController::ScriptController(const QString &settingsFile, const QString &proxySettingsFile, int timeoutMs)
    : mSettingsFile(settingsFile), mProxySettingsFile(proxySettingsFile), mTimeoutMs(timeoutMs)
{
    setReportsMissingJSON(true);
}

ScriptController::~ScriptController() = default;

void ScriptController::trace(const QString &line) const
{
    SyncTrace::interactive(line);
}

QSslConfiguration ScriptController::requestTls() const
{
    return KVWebRequest::tlsConfiguration(settings().value(QStringLiteral("TrustedCertificateFile")).toString());
}

ProxyController ScriptController::requestProxy() const
{
    return ProxyController::initWithProxyDetailsFilePath(mProxySettingsFile);
}

QVariantMap ScriptController::settings() const
{
    // Read from disk on each call, so a changed setting holds from the next request on. A file
    // that yields no dictionary gives an empty map, and every key then reads as an empty string.
    return PropertyList::readFile(mSettingsFile).toMap();
}

QUrl ScriptController::serviceURL(const QString &path) const
{
    return KVWebRequest::serviceURL(settings().value(QStringLiteral("AccountServiceURL")).toString(), path);
}

QUrl ScriptController::serverURL(const QString &server, const QString &path)
{
    // Only a host name or address with an optional port: nothing that would
    // carry the request elsewhere or put anything into its address.
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9.-]+(:[0-9]{1,5})?$|^\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?$"));
    // "storage1:8443" and "[::1]:443" pass; "storage1/x", "user@storage1" and an empty text do
    // not, and give an empty QUrl that sendForm reports as a failure.
    if (!host.match(server).hasMatch())
        return QUrl();
    const QUrl url(QStringLiteral("https://") + server + path);
    // The pattern lets any five digits through as a port. QUrl finds a number above 65535, such as
    // 99999, invalid, and the result is then empty as well.
    return url.isValid() ? url : QUrl();
}

// Nothing is returned both for a refused address and for a request without an answer; each case
// leaves its own line in the daemon trace. The fields go into the body alone, so the address can
// be traced without them.
std::optional<QByteArray> ScriptController::postTo(const QUrl &url, const QList<QPair<QString, QString>> &fields) const
{
    const QString address = url.toString();
    // Account credentials travel only over verified TLS.
    if (url.scheme() != QLatin1String("https")) {
        SyncTrace::daemon(QStringLiteral("No request to %1: the account service is not reached over https").arg(address));
        return std::nullopt;
    }
    const QSslConfiguration tls =
        KVWebRequest::tlsConfiguration(settings().value(QStringLiteral("TrustedCertificateFile")).toString());
    URLConnection connection;
    // Some of these forms change the account's state, such as linking and unlinking, so one call
    // sends one request.
    connection.setShouldRetry(false);
    connection.setProxy(ProxyController::initWithProxyDetailsFilePath(mProxySettingsFile));
    connection.setTrace([](const QString &line) { SyncTrace::daemon(line); });
    const URLConnection::Response response =
        connection.sendSynchronousRequest(KVWebRequest::formRequest(url, KVWebRequest::formBody(fields), tls, mTimeoutMs));
    if (!response.answered()) {
        SyncTrace::daemon(QStringLiteral("%1 did not answer: %2").arg(address, response.error));
        return std::nullopt;
    }
    // A null body becomes an empty, non-null one: the service did answer, and callers must be able
    // to tell that from no answer.
    return response.body.isNull() ? QByteArray("") : response.body;
}

// address must not be null. It is filled before the request goes out, so callers can trace it when
// no answer comes.
std::optional<QByteArray> ScriptController::post(const QString &path, const QList<QPair<QString, QString>> &fields,
                                                  QString *address) const
{
    const QUrl url = serviceURL(path);
    *address = url.toString();
    return postTo(url, fields);
}

// Blocks until the request is over, yet the outcome goes to the trace alone. A caller that needs
// to know whether the computer is linked has to ask getComputerStatus().
void ScriptController::linkComputer(const QString &user, const QString &password, const QString &systemName,
                                    const QString &systemID)
{
    SyncTrace::daemon(QStringLiteral("link called for user : %1 systemName:%2 systemID:%3").arg(user, systemName, systemID));
    QString address;
    const std::optional<QByteArray> reply = post(QStringLiteral("/kavoraweb/appjsp/kavoraLink.jsp"),
                                                 {{QStringLiteral("username"), user},
                                                  {QStringLiteral("password"), password},
                                                  {QStringLiteral("device_name"), systemName},
                                                  {QStringLiteral("device_id"), systemID},
                                                  {QStringLiteral("device_type"), QStringLiteral("1")},
                                                  {QStringLiteral("app_type"), QStringLiteral("S")}},
                                                 &address);
    if (reply)
        SyncTrace::daemon(QString::fromUtf8(*reply));
}

void ScriptController::unlinkComputer(const QString &user, const QString &password, const QString &systemName,
                                      const QString &systemID)
{
    Q_UNUSED(systemName); // the service knows the computer by its id alone
    SyncTrace::daemon(QStringLiteral("Unlink called for user : %1  systemID:%2").arg(user, systemID));
    QString address;
    // Like linking, this reports nothing to the caller: a refusal by the service shows only as the
    // traced reply.
    const std::optional<QByteArray> reply =
        post(QStringLiteral("/kavoraweb/appjsp/kavoraUnlink.jsp"), deviceFields(user, password, systemID), &address);
    SyncTrace::daemon(QStringLiteral("Unlink URL:%1").arg(address));
    if (reply)
        SyncTrace::daemon(QString::fromUtf8(*reply));
}

QVariantMap ScriptController::getComputerStatus(const QString &user, const QString &password, const QString &systemID)
{
    SyncTrace::interactive(QStringLiteral("devices/getStatus called for user : %1").arg(user));
    QString address;
    const std::optional<QByteArray> reply =
        post(QStringLiteral("/kavoraweb/appjsp/kavoraLinkStatus.jsp"), deviceFields(user, password, systemID), &address);
    SyncTrace::daemon(QStringLiteral("getstatus URL:%1").arg(address));
    if (!reply)
        return {};
    // Text that is not JSON gives a null document, and an array such as [1] is no object; both end
    // as an empty map. The caller therefore cannot tell an unreadable reply from a missing one.
    const QJsonDocument document = QJsonDocument::fromJson(*reply);
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

QVariantMap ScriptController::getAccountDetails(const QString &user, const QString &password)
{
    QString address;
    const std::optional<QByteArray> reply =
        post(QStringLiteral("/cgi-bin/get_kvsync_stova_details_xml_ip.cgi"), loginFields(user, password), &address);
    if (!reply)
        return {};
    TRXMLParserController parser(*reply);
    // A parse error is traced but does not end the method: whatever items the parser holds by then
    // are still used, and an empty list gives an empty map.
    if (!parser.parseXML())
        SyncTrace::daemon(QStringLiteral("setupConnectionForURL:parsingFailedWithError:%1").arg(address));
    const QVariantList items = parser.iTemArray();
    return items.isEmpty() ? QVariantMap() : items.first().toMap();
}

QVariantMap ScriptController::serverAddressReply(const QString &user, const QString &password) const
{
    QVariantMap answer;
    // The request answers on an event loop: one of its own on a thread of its
    // own, so that nothing of the caller's loop runs while it waits.
    std::thread([&] {
        // A second client is needed because the network manager and the delegate belong to one
        // thread and one request. It takes the same files and time-out, so it reaches the same
        // service, and this object's own delegate hears nothing.
        ScriptController client(mSettingsFile, mProxySettingsFile, mTimeoutMs);
        QEventLoop loop;
        AnswerKeeper keeper(loop);
        client.setDelegate(&keeper);
        client.getServerAddress(user, password);
        // The request may already have failed during the call, in which case entering the loop
        // would wait for an answer that has been given.
        if (!keeper.done) {
            // The request's own time-out ends it first; this only bounds the wait.
            QTimer::singleShot(kAsynchronousTimeoutMs + 5000, &loop, &QEventLoop::quit);
            // Ends with the first report or after 20000 + 5000 ms, that is 25 seconds. When the
            // bound ends it, there are no replies and no failure, and the answer stays empty.
            loop.exec();
        }
        if (!keeper.failure.isEmpty())
            SyncTrace::daemon(QStringLiteral("getServerAddress failed: %1").arg(keeper.failure));
        // A reply in a "root" element is reported twice, as its words and as
        // its element: the first that says SUCCESS serves.
        for (const QVariantMap &reply : std::as_const(keeper.replies)) {
            // The comparison ignores case, so "Success" serves too.
            if (reply.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0) {
                answer = reply;
                break;
            }
        }
        // Without a success the first reply is returned, so the caller still sees the service's
        // own message, for example the reason of a refusal.
        if (answer.isEmpty() && !keeper.replies.isEmpty())
            answer = keeper.replies.first();
    }).join();
    return answer;
}

// ---- the web pages of an item

QString ScriptController::tokenFromReply(const QString &reply)
{
    // "SUCCESS:abc" followed by a line feed splits into "SUCCESS" and "abc" with its line feed,
    // which is then cut off. "FAILURE:abc", "success:abc" and a text without a colon give an empty
    // token.
    const QStringList parts = reply.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.first() != QLatin1String("SUCCESS"))
        return QString();
    QString token = parts.at(1);
    while (token.startsWith(QLatin1Char('\n')))
        token.remove(0, 1);
    while (token.endsWith(QLatin1Char('\n')))
        token.chop(1);
    return token;
}

QString ScriptController::tokenRequest(const QList<QPair<QString, QString>> &fields)
{
    QString address;
    const std::optional<QByteArray> reply = post(QStringLiteral("/kavora/desktop/getToken"), fields, &address);
    const QString token = reply ? tokenFromReply(QString::fromUtf8(*reply)) : QString();
    // No answer, a refusal and an empty token all end here, so that no page address without a
    // token is ever handed out.
    if (token.isEmpty())
        return QString();
    QUrl page = serviceURL(QStringLiteral("/kavora/desktop/Auto"));
    // The token is escaped before it goes in, and StrictMode takes the text as already encoded
    // instead of correcting it. FullyEncoded below keeps the escapes in the returned text.
    page.setQuery(QStringLiteral("token=") + KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(token),
                  QUrl::StrictMode);
    return page.toString(QUrl::FullyEncoded);
}

QString ScriptController::shareFileOrFolder(const QString &user, const QString &password, const QString &path, bool folder)
{
    // The kind of item is told by the field's name, not by its value: the same path goes out as
    // folderPaths or as filePaths.
    return tokenRequest({{QStringLiteral("uid"), user},
                         {QStringLiteral("pwd"), password},
                         {QStringLiteral("op_type"), QStringLiteral("share")},
                         {folder ? QStringLiteral("folderPaths") : QStringLiteral("filePaths"), path},
                         {QStringLiteral("from"), QStringLiteral("sync")}});
}

QString ScriptController::webAcess(const QString &user, const QString &password, const QString &path)
{
    SyncTrace::daemon(QStringLiteral("webAcess for user:%1  path:%2").arg(user, path));
    // The path always goes out as a folder here, unlike in shareFileOrFolder, because the
    // operation browses one.
    return tokenRequest({{QStringLiteral("uid"), user},
                         {QStringLiteral("pwd"), password},
                         {QStringLiteral("op_type"), QStringLiteral("browseFolder")},
                         {QStringLiteral("folderPaths"), path},
                         {QStringLiteral("from"), QStringLiteral("sync")}});
}

// ---- asynchronous requests

void ScriptController::setupConnectionForURL(const QUrl &url, const QByteArray &body, const QString &outputFormat, bool retry)
{
    Q_UNUSED(retry); // the engine's requests are sent once
    // Kept also for an address that is refused just below.
    mLastURL = url;
    if (url.scheme() != QLatin1String("https")) {
        // This failure is reported during the call, not later from the event loop, so a caller
        // must have its delegate and its own state ready before it sends. The query is left out of
        // the message.
        connectionFailedWithError(QStringLiteral("%1 is not reached over https").arg(url.toString(QUrl::RemoveQuery)));
        return;
    }
    // Created once and reused. A QNetworkAccessManager may be used only from the thread it lives
    // on, so later asynchronous calls must come from the thread of the first, and that thread must
    // run an event loop.
    if (!mNetwork)
        mNetwork.reset(KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager));
    // The proxy settings as they are now: the daemon's answer at a start of
    // the engine may have changed them since the last request.
    KVWebRequest::useProxy(*mNetwork, requestProxy());
    // Uses the fixed 20 seconds; the constructor's time-out applies to the blocking requests
    // alone.
    KVHttpRequest request = KVWebRequest::formRequest(url, body, requestTls(), kAsynchronousTimeoutMs);
    QNetworkReply *reply = mNetwork->post(request.request, request.body);
    URLConnection::limitSize(reply);
    // The manager is the context of the connection: it is destroyed with this object, and the
    // lambda, which uses this object, is not called after that.
    QObject::connect(reply, &QNetworkReply::finished, mNetwork.get(), [this, reply, outputFormat] {
        // Asked for first so that each way out below frees the reply. It stays usable until
        // control is back in the event loop.
        reply->deleteLater();
        QByteArray data;
        QString reason;
        // Qt also sets an error for answers such as 404 or 500. Status 0 means that no HTTP answer
        // came at all, and only then does the request fail here; a 500 goes on with its body and
        // status, since the body may carry the service's message.
        if (reply->error() != QNetworkReply::NoError && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0) {
            connectionFailedWithError(KVWebRequest::failureText(reply));
            return;
        }
        // A body that cannot be taken over is reported with its reason and never reaches the
        // reading, not even in part.
        if (!URLConnection::takeBody(reply, &data, &reason)) {
            connectionFailedWithError(reason);
            return;
        }
        ConnectionDidReceivedData(data, outputFormat, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    });
}

// Both an unusable address and a failed connection reach the delegate by
// connectionFailedWithError, so callers have one failure path to handle.
void ScriptController::sendForm(const QUrl &url, const QList<QPair<QString, QString>> &fields, const QString &outputFormat)
{
    if (!url.isValid()) {
        connectionFailedWithError(QStringLiteral("no valid server to send to"));
        return;
    }
    setupConnectionForURL(url, KVWebRequest::formBody(fields), outputFormat, false);
}

// Returns at once; the reply is read as JSON, as for the three methods that follow.
void ScriptController::getAccountDetailsAppLogin(const QString &user, const QString &password)
{
    SyncTrace::interactive(QStringLiteral("login/appLogin called for user : %1").arg(user));
    sendForm(serviceURL(QStringLiteral("/login/appLogin")), loginFields(user, password), kJSONFormat);
}

void ScriptController::loginFBClient(const QString &accessToken)
{
    // The trace names the request alone; the access token is left out of it.
    SyncTrace::interactive(QStringLiteral("facebook/login called"));
    sendForm(serviceURL(QStringLiteral("/facebook/login")),
             {{QStringLiteral("access_token"), accessToken}, {QStringLiteral("v"), QStringLiteral("1")}}, kJSONFormat);
}

void ScriptController::linkFBAccount(const QString &accessToken, const QString &user, const QString &password)
{
    SyncTrace::interactive(QStringLiteral("facebook/linkFBAccount called for user : %1").arg(user));
    // The list type is spelled out because a bare braced list cannot be an operand of +. The
    // result holds the token first, then username and password.
    sendForm(serviceURL(QStringLiteral("/facebook/linkFBAccount")),
             QList<QPair<QString, QString>>{{QStringLiteral("access_token"), accessToken}} + loginFields(user, password),
             kJSONFormat);
}

void ScriptController::configureFBAccount(const QString &accessToken, const QString &configType, const QString &pvtKey,
                                          const QString &pvtConfKey)
{
    // Posts to the same path as loginFBClient, with the same token and "v" fields; the three added
    // fields make it a configuration request. The key and its confirmation are sent as given and
    // are not compared here.
    sendForm(serviceURL(QStringLiteral("/facebook/login")),
             {{QStringLiteral("access_token"), accessToken},
              {QStringLiteral("v"), QStringLiteral("1")},
              {QStringLiteral("configtype"), configType},
              {QStringLiteral("pvtkey"), pvtKey},
              {QStringLiteral("pvtkeyconfirm"), pvtConfKey}},
             kJSONFormat);
}

} // namespace kavora::sync
