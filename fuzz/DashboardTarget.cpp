// What the dashboard sends the daemon: the replies of the long-poll flow
// with their transformed contents, the time tokens and the XML items.
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "fuzz/FuzzInput.h"

#include <QRegularExpression>

#include <cstdlib>

namespace {

// Whether an attribute survives being written into an item as it stands:
// a plain name, and a value without control characters (XML turns line
// breaks in attributes into blanks and cannot carry the others).
bool plainAttribute(const QString &name, const QString &value)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plainName.match(name).hasMatch())
        return false;
    return std::none_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() < 0x20 || c.isSurrogate(); });
}

// The items the daemon reads from the dashboard, and the ones it writes
// back: what it writes of what it read must read the same again.
void itemsRoundTrip(const QString &xml)
{
    for (const QVariantMap &element : DashboardItem::attributedElements(xml)) {
        QList<std::pair<QString, QString>> attributes;
        QVariantMap plain;
        for (auto it = element.cbegin(); it != element.cend(); ++it) {
            if (plainAttribute(it.key(), it.value().toString())) {
                attributes.append({it.key(), it.value().toString()});
                plain.insert(it.key(), it.value().toString());
            }
        }
        if (attributes.isEmpty())
            continue;
        if (DashboardItem::firstAttributes(DashboardItem::item(attributes)) != plain)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    switch (input.choice % 4) {
    case 0:
        DashboardReply::fromBody(input.rest).decodedContent();
        break;
    case 1:
        DashboardServerTime::serverSeconds(input.text());
        DashboardServerTime::decrtyptServerTime(input.text());
        break;
    case 2:
        DashboardServerTime::timePermutationFrom(input.text());
        break;
    default:
        itemsRoundTrip(input.text());
        break;
    }
    return 0;
}
