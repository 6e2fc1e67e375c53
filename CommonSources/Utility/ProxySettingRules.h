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
// an IPv4 or IPv6 address in its plain written form.
bool isValidHost(const QString &host);
// Decimal digits only, 1 to 65535.
bool isValidPort(const QString &port);
// Text without control characters or line and paragraph separators: it
// stays one line of whatever file or argument it goes into.
bool isLineText(const QString &text);

// The storage tool's proxy option, for every program that starts the tool:
// "--proxy=" unless the mode is 1 or 2 (number or text) with a valid host
// and port; "--proxy=user:password@host:port" when withCredentials, the
// authentication switch is 1 and a user name is stored (the password may be
// empty) that the tool can tell apart (no ':' or '@' in the user name, no
// '@' in the password, no control characters in either); else
// "--proxy=:@host:port".
QString toolArgument(const QVariantMap &settings, bool withCredentials);

// Why the dictionary may not be stored; empty when it may. A proxy in use
// needs a valid host and port; with authentication on, a user name and a
// password (still scrambled as stored).
QString problemWith(const QVariantMap &settings);

// The dictionary as it is stored: both switches as numbers, address and
// port only for a proxy in use, user name and scrambled password only when
// the proxy authenticates; any other key is dropped.
QVariantMap storedForm(const QVariantMap &settings);

} // namespace ProxySettingRules
