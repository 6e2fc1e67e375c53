#pragma once
#include <QString>
#include <QVariantMap>

// What a proxy settings dictionary may hold before it is stored: the
// settings window checks the user's fields with it, and the daemon checks
// every dictionary it is asked to store, since the file it writes is read
// by every web request and every storage-tool run.
namespace ProxySettingRules {

// The keys of the proxy settings file, for every reader and writer of it.
inline const QString kEnableKey = QStringLiteral("ProxyEnable");
inline const QString kAuthEnableKey = QStringLiteral("ProxyAuthEnable");
inline const QString kAddressKey = QStringLiteral("ProxyAddress");
inline const QString kPortKey = QStringLiteral("ProxyPort");
inline const QString kUserNameKey = QStringLiteral("ProxyUserName");
inline const QString kPasswordKey = QStringLiteral("ProxyPassword");

// "ProxyEnable": no proxy, one given by hand, one taken from the system.
enum Mode { NoProxy = 0, ManualProxy = 1, SystemProxy = 2 };

// A host name of letters, digits and hyphens in dot-separated labels, or
// an IPv4 or IPv6 address.
bool isValidHost(const QString &host);
// Decimal digits only, 1 to 65535.
bool isValidPort(const QString &port);

// Why the dictionary may not be stored; empty when it may. A proxy in use
// needs a valid host and port; with authentication on, a user name and a
// password (still scrambled as stored).
QString problemWith(const QVariantMap &settings);

// The dictionary as it is stored: both switches as numbers, address and
// port only for a proxy in use, user name and scrambled password only when
// the proxy authenticates; any other key is dropped.
QVariantMap storedForm(const QVariantMap &settings);

} // namespace ProxySettingRules
