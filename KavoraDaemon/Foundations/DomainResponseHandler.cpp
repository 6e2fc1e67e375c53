/*
 * Decides whether the current proxy may be used, trying the cheap answers before the network. The
 * saved settings are read once, checked for an enabled proxy, then compared with the last proxy
 * that passed. Only when neither settles it does a pinned request go out, and its success is
 * written back as the new white list.
 */
#include "KavoraDaemon/Foundations/DomainResponseHandler.h"

#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/NSURLSessionPinning.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kProxySettingKey = QStringLiteral("ProxySetting");
const QString kWhiteListKey = QStringLiteral("WhitelistedProxySetting");

QString proxySettingsFilePath(const QString &key)
{
    return KVStringExtensions::stringByStandardizingPath(TRLocalizedString(key));
}

} // namespace

QVariantMap DomainResponseHandler::getProxySettings(const QString &key)
{
    return PropertyList::readFile(proxySettingsFilePath(key)).toMap();
}

bool DomainResponseHandler::writeProxySettingsIntoPlistFile(const QString &key, const QVariantMap &settings)
{
    const QString path = proxySettingsFilePath(key);
    // The file's folder may not exist before the first write, so it is made first.
    QDir().mkpath(QFileInfo(path).path());
    return PropertyList::writeFile(path, settings);
}

bool DomainResponseHandler::isProxyWhiteListed(const QVariantMap &settings)
{
    const QVariantMap whiteList = getProxySettings(kWhiteListKey);
    // Without this check, settings that lack both keys would match an empty list, since two
    // missing values both read as empty text.
    if (whiteList.isEmpty())
        return false;
    // Values are compared as text, so a port stored as the number 8080 equals one stored as
    // "8080".
    for (const char *key : {"ProxyAddress", "ProxyPort"}) {
        if (whiteList.value(QLatin1String(key)).toString() != settings.value(QLatin1String(key)).toString())
            return false;
    }
    return true;
}

bool DomainResponseHandler::isCertificateMatchingUsingURLSession()
{
    NSURLSessionPinning pinning(KVDaemonWebService::serviceURL(QStringLiteral("/")),
                                KVDaemonWebService::pinnedRootCertificateFile(), ProxyController());
    pinning.setTrace(&KVDaemonWebService::appInterfaceTrace);
    pinning.setRootCertificateData();
    const ClientIdentity identity = KVDaemonWebService::clientIdentity();
    pinning.setClientIdentity(identity.certificate, identity.key);
    return pinning.synchronousRequest();
}

bool DomainResponseHandler::isValidResponseWithWhiteList(bool useWhiteList)
{
    const QVariantMap settings = getProxySettings(kProxySettingKey);
    const auto trace = &KVDaemonWebService::appInterfaceTrace;
    // A missing ProxyEnable also reads as 0 and counts as no proxy.
    if (useWhiteList && settings.value(QStringLiteral("ProxyEnable")).toInt() == 0) {
        trace(QStringLiteral("KAVORA-DOMAIN-CHEDCK :: No proxy setting enabled"));
        return true;
    }
    if (useWhiteList && isProxyWhiteListed(settings)) {
        trace(QStringLiteral("KAVORA-DOMAIN-CHEDCK :: Already done for current proxy settings"));
        return true;
    }
    if (!isCertificateMatchingUsingURLSession()) {
        trace(QStringLiteral("KAVORA-DOMAIN-CHEDCK :: FAILED"));
        return false;
    }
    // Saves the settings read before the ping, so a proxy changed meanwhile is not white-listed.
    // The answer stays true if the write fails.
    writeProxySettingsIntoPlistFile(kWhiteListKey, settings);
    trace(QStringLiteral("KAVORA-DOMAIN-CHEDCK :: SUCCESSFULL"));
    return true;
}
