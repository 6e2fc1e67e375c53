#include "CommonSources/AppModels/KVAppSettings.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/PrivateFile.h"
#include "Platform/UserDefaults.h"

namespace {

const QString kDefaultWebSite = QStringLiteral("https://www.kavora.com");
const QString kDefaultWebApplication = QStringLiteral("https://app.kavora.com");
// The fixed key of the two-step request fields; the service decrypts with the
// same key, so a configured one must match the service's.
const QByteArray kDefaultFieldKey = QByteArrayLiteral("q7$Rm2!xT9@wK4#p");
// The share password the device is made with.
const QByteArray kDefaultWifiSharePassword = QByteArrayLiteral("vudad");

QString setting(const QString &key)
{
    return UserDefaults(KVAppSettings::defaultsPath()).value(key).toString();
}

} // namespace

QString KVAppSettings::defaultsPath()
{
    return KVAppUser::homePath(QStringLiteral("ApplicationUserDefault"));
}

QUrl KVAppSettings::accountServiceURL()
{
    const QString configured = setting(QStringLiteral("AccountServiceURL"));
    return QUrl(configured.isEmpty() ? KVWebRequest::kDefaultServiceURL : configured);
}

QString KVAppSettings::productWebSite()
{
    const QString configured = setting(QStringLiteral("ProductWebSite"));
    return configured.isEmpty() ? kDefaultWebSite : configured;
}

QString KVAppSettings::trustedCertificateFile()
{
    return setting(QStringLiteral("TrustedCertificateFile"));
}

namespace {

// A secret setting counts only from a defaults file no one else can change.
QByteArray secretSetting(const QString &key, const QByteArray &fallback)
{
    if (!PrivateFile::isTrusted(KVAppSettings::defaultsPath()))
        return fallback;
    const QByteArray configured = setting(key).toUtf8();
    return configured.isEmpty() ? fallback : configured;
}

} // namespace

QByteArray KVAppSettings::twoStepFieldKey()
{
    return secretSetting(QStringLiteral("TwoStepFieldKey"), kDefaultFieldKey);
}

QString KVAppSettings::wifiShareMountTool()
{
    const QString configured = setting(QStringLiteral("WifiShareMountTool"));
    return configured.isEmpty() ? QStringLiteral("/usr/bin/gio") : configured;
}

QByteArray KVAppSettings::wifiSharePassword()
{
    return secretSetting(QStringLiteral("WifiSharePassword"), kDefaultWifiSharePassword);
}

QString KVAppSettings::wifiDeviceAddress()
{
    const QString configured = setting(QStringLiteral("WifiDeviceLanAddress"));
    return configured.isEmpty() ? QStringLiteral("10.10.10.254") : configured;
}

QUrl KVAppSettings::wifiDeviceWebInterface()
{
    const QString configured = setting(QStringLiteral("WifiDeviceWebInterface"));
    return QUrl(configured.isEmpty() ? QStringLiteral("http://") + wifiDeviceAddress() : configured);
}

QString KVAppSettings::deviceDiscoveryAddress()
{
    const QString configured = setting(QStringLiteral("DeviceDiscoveryAddress"));
    return configured.isEmpty() ? QStringLiteral("239.255.255.250:1900") : configured;
}

bool KVAppSettings::restoresSearchHitsHere()
{
    return UserDefaults(defaultsPath()).value(QStringLiteral("RestoreSearchHitsHere")).toBool();
}

bool KVAppSettings::proposesDefaultSchedule()
{
    const QVariant configured = UserDefaults(defaultsPath()).value(QStringLiteral("ProposeDefaultSchedule"));
    return !configured.isValid() || configured.toBool();
}

namespace {

QUrl withPath(QUrl url, const QString &path)
{
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + path);
    return url;
}

} // namespace

QUrl KVAppSettings::serviceURL(const QString &path)
{
    return withPath(accountServiceURL(), path);
}

QUrl KVAppSettings::webApplicationURL(const QString &path)
{
    const QString configured = setting(QStringLiteral("WebApplicationURL"));
    return withPath(QUrl(configured.isEmpty() ? kDefaultWebApplication : configured), path);
}

QUrl KVAppSettings::olderWebApplicationURL(const QString &path)
{
    const QString configured = setting(QStringLiteral("OlderWebApplicationURL"));
    return configured.isEmpty() ? webApplicationURL(path) : withPath(QUrl(configured), path);
}

QUrl KVAppSettings::scriptHostURL(const QString &host, const QString &path)
{
    const QString mapped = UserDefaults(defaultsPath()).value(QStringLiteral("ScriptHostAddresses")).toMap().value(host).toString();
    QUrl url(QStringLiteral("https://") + (mapped.isEmpty() ? host : mapped));
    url.setPath(path);
    return url;
}
