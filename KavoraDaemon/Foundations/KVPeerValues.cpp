#include "KVPeerValues.h"

#include <QHostAddress>

namespace {

constexpr int kMaxHostNameLength = 253;
constexpr int kMaxLabelLength = 63;
constexpr int kMaxAccountNameLength = 256;

bool hasControlCharacter(const QString &value)
{
    for (const QChar c : value) {
        const char16_t code = c.unicode();
        if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) || code == 0x2028 || code == 0x2029)
            return true;
    }
    return false;
}

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > kMaxLabelLength || label.front() == u'-' || label.back() == u'-')
        return false;
    for (const QChar c : label) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-'))
            return false;
    }
    return true;
}

// Only the plain written forms: QHostAddress also takes a scope ("%eth0")
// or a bracketed form, which are no host names.
bool isAddress(const QString &value)
{
    for (const QChar c : value) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'.' || c == u':'))
            return false;
    }
    return !QHostAddress(value).isNull();
}

} // namespace

bool KVPeerValues::isHostName(const QString &value)
{
    if (value.isEmpty() || value.size() > kMaxHostNameLength)
        return false;
    if (isAddress(value))
        return true;
    const QStringView name = value.endsWith(u'.') ? QStringView(value).chopped(1) : QStringView(value);
    for (const QStringView label : name.split(u'.')) {
        if (!isLabel(label))
            return false;
    }
    return true;
}

bool KVPeerValues::isPort(const QString &value)
{
    if (value.isEmpty() || value.size() > 5)
        return false;
    for (const QChar c : value) {
        if (c < u'0' || c > u'9')
            return false;
    }
    const int port = value.toInt();
    return port >= 1 && port <= 65535;
}

bool KVPeerValues::isAccountName(const QString &value)
{
    if (value.isEmpty() || value.size() > kMaxAccountNameLength || value.startsWith(u'-') || hasControlCharacter(value))
        return false;
    for (const QChar c : value) {
        if (c.isSpace() || c == u'@' || c == u':' || c == u'/')
            return false;
    }
    return true;
}

bool KVPeerValues::isConfigurationText(const QString &value)
{
    return !value.isEmpty() && !hasControlCharacter(value);
}

QString KVPeerValues::refusalForAccount(const QString &accountName, const QString &server)
{
    if (!isAccountName(accountName))
        return QStringLiteral("the account name of the login details is not a valid account name");
    if (!isHostName(server))
        return QStringLiteral("the server name of the login details is not a host name or address");
    return {};
}
