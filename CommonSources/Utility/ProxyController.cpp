#include "CommonSources/Utility/ProxyController.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/KavoraRoot.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxySettingRules.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>

ProxyController::ProxyController(const QString &settingsPath) : mProxySettingFilePath(settingsPath)
{
    load(ProxySetting());
}

ProxyController::ProxyController(const QVariantMap &settings)
{
    load(settings);
}

ProxyController ProxyController::initWithProxyDetailsFilePath(const QString &settingsPath)
{
    return ProxyController(settingsPath);
}

QString ProxyController::defaultSettingsPath()
{
    return KavoraRoot::path(QDir::cleanPath(TRLocalizedString(QStringLiteral("ProxySetting"))));
}

QVariantMap ProxyController::ProxySetting() const
{
    return PropertyList::readFile(mProxySettingFilePath).toMap();
}

// Mode 1 (by hand) and mode 2 (copied from the system settings) both keep
// the address in the file; any other mode means no proxy.
void ProxyController::load(const QVariantMap &settings)
{
    mSettings = settings;
    mProxyData.clearProxyData();
    mAuthenticates = false;
    const int mode = settings.value(ProxySettingRules::kEnableKey).toInt();
    if (mode != 1 && mode != 2)
        return;
    mProxyData.setIpaddress(settings.value(ProxySettingRules::kAddressKey).toString());
    mProxyData.setPort(settings.value(ProxySettingRules::kPortKey).toString());
    if (settings.value(ProxySettingRules::kAuthEnableKey).toInt() != 1)
        return;
    mProxyData.setUserName(settings.value(ProxySettingRules::kUserNameKey).toString());
    mAuthenticates = settings.contains(ProxySettingRules::kPasswordKey);
    const QString scrambled = settings.value(ProxySettingRules::kPasswordKey).toString();
    mProxyData.setPassword(scrambled.isEmpty() ? QString() : KVStringExtensions::decryptedString(scrambled));
}

bool ProxyController::isProxyEnabled(QString *user, QString *password) const
{
    if (!mAuthenticates)
        return false;
    if (user)
        *user = mProxyData.userName();
    if (password)
        *password = mProxyData.password();
    return true;
}

QString ProxyController::proxyArgument() const
{
    return ProxySettingRules::toolArgument(mSettings, true);
}

QNetworkProxy ProxyController::networkProxy() const
{
    if (mProxyData.ipaddress().isEmpty())
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, mProxyData.ipaddress(), mProxyData.port().toUShort(),
                         mProxyData.userName(), mProxyData.password());
}
