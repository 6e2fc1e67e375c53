#include "KavoraSync/Shell/ScriptController.h"

#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"
#include "CommonSources/Utility/URLConnection.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The form of the requests that name the computer by its id alone.
QList<QPair<QString, QString>> deviceFields(const QString &user, const QString &password, const QString &systemID)
{
    return {{QStringLiteral("username"), user},
            {QStringLiteral("password"), password},
            {QStringLiteral("device_id"), systemID},
            {QStringLiteral("app_type"), QStringLiteral("S")}};
}

} // namespace

ScriptController::ScriptController(const QString &settingsFile, const QString &proxySettingsFile, int timeoutMs)
    : mSettingsFile(settingsFile), mProxySettingsFile(proxySettingsFile), mTimeoutMs(timeoutMs)
{
}

std::optional<QByteArray> ScriptController::post(const QString &path, const QList<QPair<QString, QString>> &fields,
                                                  QString *address) const
{
    const QVariantMap settings = PropertyList::readFile(mSettingsFile).toMap();
    const QUrl url = KVWebRequest::serviceURL(settings.value(QStringLiteral("AccountServiceURL")).toString(), path);
    *address = url.toString();
    // Account credentials travel only over verified TLS.
    if (url.scheme() != QLatin1String("https")) {
        SyncTrace::daemon(QStringLiteral("No request to %1: the account service is not reached over https").arg(*address));
        return std::nullopt;
    }
    const QSslConfiguration tls =
        KVWebRequest::tlsConfiguration(settings.value(QStringLiteral("TrustedCertificateFile")).toString());
    URLConnection connection;
    connection.setShouldRetry(false);
    connection.setProxy(ProxyController(mProxySettingsFile));
    connection.setTrace([](const QString &line) { SyncTrace::daemon(line); });
    const URLConnection::Response response =
        connection.sendSynchronousRequest(KVWebRequest::formRequest(url, KVWebRequest::formBody(fields), tls, mTimeoutMs));
    if (!response.answered()) {
        SyncTrace::daemon(QStringLiteral("%1 did not answer: %2").arg(*address, response.error));
        return std::nullopt;
    }
    return response.body.isNull() ? QByteArray("") : response.body;
}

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
    const QJsonDocument document = QJsonDocument::fromJson(*reply);
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

QVariantMap ScriptController::getAccountDetails(const QString &user, const QString &password)
{
    QString address;
    const std::optional<QByteArray> reply =
        post(QStringLiteral("/cgi-bin/get_kvsync_stova_details_xml_ip.cgi"),
             {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}}, &address);
    if (!reply)
        return {};
    TRXMLParserController parser(*reply);
    if (!parser.parseXML())
        SyncTrace::daemon(QStringLiteral("setupConnectionForURL:parsingFailedWithError:%1").arg(address));
    const QVariantList items = parser.iTemArray();
    return items.isEmpty() ? QVariantMap() : items.first().toMap();
}
