/*
 * Works out from the login details which host and port the account's storage requests go to, and
 * builds the URL for them. server() yields the "host" or "host:port" text that url() later takes
 * apart again.
 */
#include "CommonSources/AppModels/StovaWebServer.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/Utility/TRUtility.h"

namespace {

QString text(const QVariantMap &login, const QString &key)
{
    return login.value(key).toString();
}

} // namespace

bool StovaWebServer::isPrivateCloud(const QVariantMap &login)
{
    return login.contains(QStringLiteral("stovasrvrport"));
}

QString StovaWebServer::webServerPort(const QVariantMap &login)
{
    return text(login, QStringLiteral("stovawebsrvrport"));
}

QString StovaWebServer::webServerAddressIP(const QVariantMap &login)
{
    return text(login, QStringLiteral("webServerName"));
}

QString StovaWebServer::webServerAddress(const QVariantMap &login)
{
    // Sign-in keeps the web host's name under its address.
    return TRUtility::getWebSvrIP(login, webServerAddressIP(login));
}

QString StovaWebServer::server(const QVariantMap &login)
{
    QString address = webServerAddressIP(login);
    if (isPrivateCloud(login))
        address = TRUtility::getWebSvrIP(login, address);
    const QString port = webServerPort(login);
    // The address chosen above is used only together with a port; without one, the host name
    // looked up by webServerAddress() is returned for either kind of account.
    return port.isEmpty() ? webServerAddress(login) : address + QLatin1Char(':') + port;
}

QUrl StovaWebServer::url(const QString &server, const QString &path)
{
    // Parsing the text as a URL splits it: "host:8443" gives host "host" and port 8443.
    const QUrl given(QStringLiteral("https://") + server);
    QUrl url = KVAppSettings::scriptHostURL(given.host(), path);
    // A port already set by scriptHostURL() wins; the server's own port is added only when there
    // is none (-1).
    if (url.port() == -1 && given.port() != -1)
        url.setPort(given.port());
    return url;
}
