/*
 * Turns a proxy settings dictionary into credentials, a storage-tool option or a QNetworkProxy. A
 * holder works in one of two ways: load fills its record once at construction, or mFollowsFile
 * makes each of these queries read the file again. In the second way isProxyEnabled and
 * networkProxy ask a temporary holder of the first kind, while proxyArgument passes on the freshly
 * read dictionary.
 */
#include "CommonSources/Utility/ProxyController.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/KavoraRoot.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxySettingRules.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <map>

ProxyController::ProxyController(const QString &settingsPath) : mProxySettingFilePath(settingsPath)
{
    // Relies on the path already being set by the initialiser list, as ProxySetting reads from it.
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

ProxyController ProxyController::initWithProxySettingFilePath(const QString &settingsPath)
{
    ProxyController controller{QVariantMap()};
    controller.mProxySettingFilePath = settingsPath;
    controller.mFollowsFile = true;
    return controller;
}

const ProxyController &ProxyController::sharedProxyControllerForPath(const QString &settingsPath)
{
    // Entries are never removed, so a returned holder outlives every caller;
    // each is one account's file, so the map stays as small as the accounts.
    static QMutex mutex;
    static std::map<QString, ProxyController> controllers;
    // Different spellings of one path must share a holder: /a/../b/p and /b/p both become /b/p. An
    // empty path keeps the empty key, whose holder reads nothing.
    const QString key = settingsPath.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(settingsPath).absoluteFilePath());
    const QMutexLocker lock(&mutex);
    auto found = controllers.find(key);
    if (found == controllers.end())
        found = controllers.emplace(key, initWithProxySettingFilePath(key)).first;
    // std::map does not move its entries, so the reference stays valid after the lock is released
    // and other paths are added.
    return found->second;
}

QString ProxyController::defaultSettingsPath()
{
    return KavoraRoot::path(QDir::cleanPath(TRLocalizedString(QStringLiteral("ProxySetting"))));
}

QVariantMap ProxyController::ProxySetting() const
{
    if (mProxySettingFilePath.isEmpty())
        return {};
    return PropertyList::readFile(mProxySettingFilePath).toMap();
}

// Mode 1 (by hand) and mode 2 (copied from the system settings) both keep
// the address in the file; any other mode means no proxy.
void ProxyController::load(const QVariantMap &settings)
{
    mSettings = settings;
    // Cleared before the mode is looked at, so the early returns below leave no address or
    // credentials of earlier settings behind.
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
    // The key's presence decides, not its value: a stored empty password still authenticates, and
    // only a non-empty one is decrypted.
    mAuthenticates = settings.contains(ProxySettingRules::kPasswordKey);
    const QString scrambled = settings.value(ProxySettingRules::kPasswordKey).toString();
    mProxyData.setPassword(scrambled.isEmpty() ? QString() : KVStringExtensions::decryptedString(scrambled));
}

bool ProxyController::isProxyEnabled(QString *user, QString *password) const
{
    // The temporary holder has mFollowsFile false, so this goes one level deep and answers from a
    // single read of the file.
    if (mFollowsFile)
        return ProxyController(mProxySettingFilePath).isProxyEnabled(user, password);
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
    return ProxySettingRules::toolArgument(mFollowsFile ? ProxySetting() : mSettings, true);
}

QNetworkProxy ProxyController::networkProxy() const
{
    if (mFollowsFile)
        return ProxyController(mProxySettingFilePath).networkProxy();
    if (mProxyData.ipaddress().isEmpty())
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    // toUShort gives 0 for a port that is no number or lies above 65535, such as 70000.
    return QNetworkProxy(QNetworkProxy::HttpProxy, mProxyData.ipaddress(), mProxyData.port().toUShort(),
                         mProxyData.userName(), mProxyData.password());
}
