/*
 * Walks the reply once as a token stream and gathers two results: a map for each start element
 * with attributes, and an address for each network name. A parse adds to both without clearing
 * them, so a second run on the same object appends its items again.
 */
#include "CommonSources/StovaLib/TRXMLParserController.h"

#include <QUrl>
#include <QVariantMap>
#include <QXmlStreamReader>

bool TRXMLParserController::parseXML()
{
    QXmlStreamReader reader(mData);
    // The network list of a Wi-Fi storage device pairs the "SSID" and "ip"
    // texts of each "ap" element.
    QString inside;
    QString ssid;
    QString ip;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == QLatin1String("SSID") || reader.name() == QLatin1String("ip"))
                inside = reader.name().toString();
        } else if (token == QXmlStreamReader::Characters && !inside.isEmpty()) {
            (inside == QLatin1String("SSID") ? ssid : ip) = QUrl::fromPercentEncoding(reader.text().toUtf8());
        } else if (token == QXmlStreamReader::EndElement) {
            // Pairs are stored at the closing tag, so the order of the two texts inside does not
            // matter; a repeated name keeps the last address.
            if (reader.name() == QLatin1String("ap")) {
                if (!ssid.isEmpty() && !ip.isEmpty())
                    mSsidIP.insert(ssid, ip);
                ssid.clear();
                ip.clear();
            }
            // Any end tag stops the capture, so white space between elements is not taken as a
            // name or an address.
            inside.clear();
        }
        if (token != QXmlStreamReader::StartElement || reader.attributes().isEmpty())
            continue;
        QVariantMap item;
        for (const auto &attribute : reader.attributes())
            item.insert(attribute.name().toString(), attribute.value().toString());
        mItemArray.append(item);
    }
    return !reader.hasError();
}
