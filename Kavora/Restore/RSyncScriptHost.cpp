#include "Kavora/Restore/RSyncScriptHost.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"

const QString RSyncScriptHost::kFirstClassicWebHost = QStringLiteral("web1.kavora.com");
const QString RSyncScriptHost::kSecondClassicWebHost = QStringLiteral("web2.kavora.com");
const QString RSyncScriptHost::kClassicApplicationHost = QStringLiteral("apps.kavora.com");
const QString RSyncScriptHost::kClassicFallbackWebHost = QStringLiteral("webfb.kavora.com");

RSyncScriptHost::RSyncScriptHost(const QVariantMap &userDetails)
    : mWebServerIP(userDetails.value(QStringLiteral("quotaServername")).toString()),
      mLoggedUserName(userDetails.value(QStringLiteral("KavoraUsername")).toString()),
      mLoggedPassword(KVStringExtensions::decryptedString(userDetails.value(QStringLiteral("KavoraPassword")).toString()))
{
}

QString RSyncScriptHost::appHost() const
{
    return QString(mWebServerIP).replace(QLatin1String("web"), QLatin1String("app"));
}

QString RSyncScriptHost::listingHost() const
{
    const bool classic = mWebServerIP == kFirstClassicWebHost || mWebServerIP == kSecondClassicWebHost;
    return classic ? kClassicApplicationHost : appHost();
}

QString RSyncScriptHost::requestHost() const
{
    return mWebServerIP == kFirstClassicWebHost ? kClassicApplicationHost : appHost();
}

QString RSyncScriptHost::retryHost() const
{
    return mWebServerIP == kFirstClassicWebHost ? kClassicFallbackWebHost : mWebServerIP;
}

QNetworkRequest RSyncScriptHost::scriptRequest(const QString &host, const QString &scriptPath)
{
    return ScriptURLConnection::formRequest(KVAppSettings::scriptHostURL(host, scriptPath));
}

QString RSyncScriptHost::escapedPath(QString path, bool escapeStar)
{
    path.replace(QLatin1String("+"), QLatin1String("plus_encode_mac")).replace(QLatin1String("&"), QLatin1String("and_encode_mac"));
    if (escapeStar)
        path.replace(QLatin1String("*"), QLatin1String("star_encode_mac"));
    return path;
}
