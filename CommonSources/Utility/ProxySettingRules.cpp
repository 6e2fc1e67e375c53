#include "ProxySettingRules.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace ProxySettingRules {

namespace {

// A switch given as a number (or its text): the value, or -1 when it is
// anything else. A missing mode is an error (an empty request must not turn
// the proxy off); a missing authentication switch is off.
int switchValue(const QVariantMap &settings, const QString &key)
{
    const QVariant value = settings.value(key, key == kEnableKey ? QVariant() : QVariant(0));
    bool ok = false;
    const int number = value.toString().toInt(&ok);
    return ok ? number : -1;
}

} // namespace

bool isValidHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress address;
    if (address.setAddress(host))
        return true;
    static const QRegularExpression label(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?")));
    const QStringList labels = host.split(QLatin1Char('.'));
    return std::all_of(labels.cbegin(), labels.cend(), [](const QString &part) { return label.match(part).hasMatch(); });
}

bool isValidPort(const QString &port)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    if (!digits.match(port).hasMatch())
        return false;
    const int number = port.toInt();
    return number >= 1 && number <= 65535;
}

QString problemWith(const QVariantMap &settings)
{
    const int mode = switchValue(settings, kEnableKey);
    if (mode != NoProxy && mode != ManualProxy && mode != SystemProxy)
        return QStringLiteral("The proxy mode must be 0, 1 or 2.");
    const int auth = switchValue(settings, kAuthEnableKey);
    if (auth != 0 && auth != 1)
        return QStringLiteral("The proxy authentication switch must be 0 or 1.");
    if (mode == NoProxy)
        return QString();
    const QString address = settings.value(kAddressKey).toString();
    const QString port = settings.value(kPortKey).toString();
    if (address.isEmpty() || port.isEmpty())
        return QStringLiteral("Please enter the proxy address and port.");
    if (!isValidHost(address))
        return QStringLiteral("The proxy address is not a valid host name or IP address.");
    if (!isValidPort(port))
        return QStringLiteral("The proxy port must be a number from 1 to 65535.");
    if (auth == 1
        && (settings.value(kUserNameKey).toString().isEmpty() || settings.value(kPasswordKey).toString().isEmpty()))
        return QStringLiteral("Please enter the proxy user name and password.");
    return QString();
}

QVariantMap storedForm(const QVariantMap &settings)
{
    const int mode = switchValue(settings, kEnableKey);
    const int auth = mode == NoProxy ? 0 : switchValue(settings, kAuthEnableKey);
    QVariantMap stored{{kEnableKey, mode}, {kAuthEnableKey, auth}};
    if (mode == NoProxy)
        return stored;
    stored.insert(kAddressKey, settings.value(kAddressKey).toString());
    stored.insert(kPortKey, settings.value(kPortKey).toString());
    if (auth == 1) {
        stored.insert(kUserNameKey, settings.value(kUserNameKey).toString());
        stored.insert(kPasswordKey, settings.value(kPasswordKey).toString());
    }
    return stored;
}

} // namespace ProxySettingRules
