#include "CommonSources/Utility/ProxySettingRules.h"

#include "CommonSources/Utility/KVStringExtensions.h"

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
    // An address in its plain written form only: the parser also takes a
    // scope ("%eth0") with any text after it.
    static const QRegularExpression addressCharacters(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f.:]+")));
    if (addressCharacters.match(host).hasMatch() && !QHostAddress(host).isNull())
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

bool isLineText(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

QString toolArgument(const QVariantMap &settings, bool withCredentials)
{
    static const QString none = QStringLiteral("--proxy=");
    const int mode = switchValue(settings, kEnableKey);
    const QString address = settings.value(kAddressKey).toString();
    const QString port = settings.value(kPortKey).toString();
    // A proxy the tool could not reach is no proxy: half an option would
    // fail every run, or be read as something else.
    if ((mode != ManualProxy && mode != SystemProxy) || !isValidHost(address) || !isValidPort(port))
        return none;
    const QString user = settings.value(kUserNameKey).toString();
    const QString scrambled = settings.value(kPasswordKey).toString();
    const QString password = scrambled.isEmpty() ? QString() : KVStringExtensions::decryptedString(scrambled);
    // The tool splits "user:password@host:port" at the first ':' and the
    // last '@': credentials it would split elsewhere, or with a line break
    // that would end a line of an argument file, are left out.
    const bool credentials = withCredentials && switchValue(settings, kAuthEnableKey) == 1 && !user.isEmpty()
                             && isLineText(user) && isLineText(password) && !user.contains(QLatin1Char(':'))
                             && !user.contains(QLatin1Char('@')) && !password.contains(QLatin1Char('@'));
    if (credentials)
        return QStringLiteral("--proxy=%1:%2@%3:%4").arg(user, password, address, port);
    return QStringLiteral("--proxy=:@%1:%2").arg(address, port);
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
    // (The password comes scrambled; where it is used, one that would not
    // stay on its line is left out.)
    if (auth == 1 && !isLineText(settings.value(kUserNameKey).toString()))
        return QStringLiteral("The proxy user name must not hold line breaks or control characters.");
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
