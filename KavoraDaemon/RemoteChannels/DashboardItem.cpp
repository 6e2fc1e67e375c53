#include "KavoraDaemon/RemoteChannels/DashboardItem.h"

#include <QXmlStreamReader>

QList<QVariantMap> DashboardItem::attributedElements(const QString &xml)
{
    QList<QVariantMap> elements;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.attributes().isEmpty())
            continue;
        QVariantMap attributes;
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            attributes.insert(attribute.name().toString(), attribute.value().toString());
        elements.append(attributes);
    }
    return elements;
}

QVariantMap DashboardItem::firstAttributes(const QString &xml)
{
    const QList<QVariantMap> elements = attributedElements(xml);
    return elements.isEmpty() ? QVariantMap() : elements.first();
}

QString DashboardItem::xmlEscapeCharacters(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    return escaped;
}

QString DashboardItem::item(const QList<std::pair<QString, QString>> &attributes)
{
    QString text = QStringLiteral("<item");
    for (const auto &[name, value] : attributes)
        text += QStringLiteral(" %1=\"%2\"").arg(name, xmlEscapeCharacters(value));
    return text + QStringLiteral("/>");
}
