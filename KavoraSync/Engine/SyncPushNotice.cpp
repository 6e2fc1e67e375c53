/*
 * Turns one push message into flags and a monitor text, without acting on any of them. read()
 * deals with the keep-alive first, then picks the text and the account flags by id, and decides
 * last whether a listing is wanted, since that also decides whether the text stays.
 */
#include "KavoraSync/Engine/SyncPushNotice.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>

namespace {

// The service may give a message's id under any of these keys.
constexpr const char *kIdKeys[] = {"id", "Id", "ID"};

} // namespace

// Plus signs are replaced before the escapes are decoded, so that an escaped plus survives:
// "a+b%2Bc" gives "a b+c". An escape cut short, as in "100%", gives an empty string.
QString SyncPushNotice::URLDecode(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    for (qsizetype i = bytes.indexOf('%'); i >= 0; i = bytes.indexOf('%', i + 1)) {
        if (i + 2 >= bytes.size() || !isxdigit(uchar(bytes.at(i + 1))) || !isxdigit(uchar(bytes.at(i + 2))))
            return QString();
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// A missing or non-numeric value reads as 0, so asking for id 0 would match nearly every message.
// An id sent as text, "1001", matches like a number.
bool SyncPushNotice::hasId(const QVariantMap &message, int id)
{
    return std::any_of(std::begin(kIdKeys), std::end(kIdKeys),
                       [&message, id](const char *key) { return message.value(QLatin1String(key)).toInt() == id; });
}

bool SyncPushNotice::isOwnUpload(const QVariantMap &message, const QString &machineName)
{
    // Without the check for an empty name, a message lacking "UID" would match a computer whose
    // name is not set.
    return !machineName.isEmpty() && message.value(QStringLiteral("UID")).toString() == machineName && hasId(message, 1001);
}

SyncPushNotice SyncPushNotice::read(const QVariantMap &message, const QString &machineId, bool rebuilding)
{
    SyncPushNotice notice;
    // A message's id under any of the keys the service may use (0: none).
    const auto idUnder = [&message](const char *key) { return message.value(QLatin1String(key)).toInt(); };
    const QString path = URLDecode(message.value(QStringLiteral("path")).toString()).toLower();
    const bool outOfBox = path.contains(QLatin1String("out of box"));
    const int id = idUnder("id");
    const auto any = [&message](std::initializer_list<int> wanted) {
        return std::any_of(wanted.begin(), wanted.end(), [&message](int w) { return hasId(message, w); });
    };
    if (any({1})) {
        notice.keepAlive = true;
        return notice;
    }
    notice.unlinked = id == 1203 && message.value(QStringLiteral("path")).toString() == machineId && !rebuilding;
    if ((id == 1002 || any({1008})) && !rebuilding)
        notice.toolTip = QStringLiteral("Creating Folder..");
    // The first match wins. A path containing "out of box" gets no text from this block, but the
    // message can still ask for a listing.
    if (!outOfBox && !rebuilding) {
        if (any({1003, 1004}))
            notice.toolTip = QStringLiteral("Deleting file(s)..");
        else if (any({1001}))
            notice.toolTip = QStringLiteral("Performing Sync Down...");
        else if (any({1005, 1006}))
            notice.toolTip = QStringLiteral("Renaming file(s)..");
        else if (any({1016, 1017}))
            notice.toolTip = QStringLiteral("T1008");
        else if (any({1013}))
            notice.toolTip = QStringLiteral("T1016");
    }
    // A rebuild mutes the quota flag, while a changed password and a cancelled account are
    // reported even then.
    if (id == 1205 && !rebuilding)
        notice.recalculateQuota = true;
    else if (id == 1202)
        notice.passwordChanged = true;
    else if (id == 1201)
        notice.accountCancelled = true;
    const bool namesAnAccount =
        !message.value(QStringLiteral("UID")).toString().isEmpty() || !message.value(QStringLiteral("TOPIC")).toString().isEmpty();
    // Example: id 1003 with UID "PC2" gives a listing and "Deleting file(s).."; the same message
    // with neither UID nor TOPIC gives no listing, and its text is cleared.
    notice.listing = namesAnAccount && !notice.passwordChanged && !rebuilding;
    if (!notice.listing)
        notice.toolTip.clear();
    return notice;
}
