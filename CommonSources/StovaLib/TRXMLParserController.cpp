#include "TRXMLParserController.h"

#include <QVariantMap>
#include <QXmlStreamReader>

bool TRXMLParserController::parseXML()
{
    QXmlStreamReader reader(mData);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.attributes().isEmpty())
            continue;
        QVariantMap item;
        for (const auto &attribute : reader.attributes())
            item.insert(attribute.name().toString(), attribute.value().toString());
        mItemArray.append(item);
    }
    return !reader.hasError();
}
