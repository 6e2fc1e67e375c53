/*
 * Reads a reply in one pass over its XML tokens, collecting attributes and texts as elements open
 * and reporting to the delegate as the reply elements close. Reports can therefore come before a
 * later part of the same document proves malformed. Each failure goes through fail() and ends the
 * reading, so a document brings at most one parse error.
 */
#include "CommonSources/AppModels/TravineEventsXMLParser.h"

#include <QXmlStreamReader>

namespace {

QVariantMap attributesOf(const QXmlStreamReader &reader)
{
    QVariantMap attributes;
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        attributes.insert(attribute.name().toString(), attribute.value().toString());
    return attributes;
}

} // namespace

void TravineEventsXMLParser::fail(const QString &error)
{
    if (mDelegate)
        mDelegate->parseError(error, mParseData);
}

void TravineEventsXMLParser::parseXMLFile(const QByteArray &data)
{
    // Stored before the size check, because fail() hands this data to the delegate.
    setParseData(data);
    if (data.size() > kMaximumBytes) {
        fail(QStringLiteral("The reply of %1 bytes is past the bound of %2 bytes").arg(data.size()).arg(kMaximumBytes));
        return;
    }
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            fail(QStringLiteral("A document type declaration is not taken in a reply"));
            return;
        }
        if (token == QXmlStreamReader::StartElement) {
            // The depth counts open elements: the 64th nested one is still read, the 65th stops
            // the reading.
            if (++depth > kMaximumDepth) {
                fail(QStringLiteral("Elements are nested past the bound of %1").arg(kMaximumDepth));
                return;
            }
            currentElement = reader.name().toString();
            if (currentElement == QLatin1String("tree") || currentElement == QLatin1String("accountconfigure")
                || currentElement == QLatin1String("root"))
                myData = attributesOf(reader);
            else if (currentElement == QLatin1String("item") || currentElement == QLatin1String("message1"))
                item.append(attributesOf(reader));
        } else if (token == QXmlStreamReader::Characters) {
            const QString text = reader.text().toString();
            // Text that begins with a line break is taken for the indentation between elements and
            // dropped. "<name>abc</name>" is listed as {"name": "abc"}.
            if (!text.isEmpty() && !text.startsWith(QLatin1Char('\n')))
                item.append(QVariantMap{{currentElement, text}});
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            const QStringView name = reader.name();
            if (name == QLatin1String("tree")) {
                if (mDelegate) {
                    // The attributes are reported before the list, so the delegate knows the
                    // reply's own data when the items arrive.
                    mDelegate->parsedData(myData);
                    mDelegate->parsedListingOutput(item);
                }
            } else if (name == QLatin1String("accountconfigure") || name == QLatin1String("root")) {
                if (mDelegate)
                    mDelegate->parsedData(myData);
            } else if (name == QLatin1String("notification")) {
                if (mDelegate)
                    mDelegate->parsedListingOutput(item);
            }
        }
        // Checked after each token, and a token adds at most one entry, so the list passes the
        // bound by one at most. Entries kept from earlier documents count too unless resetArray()
        // was called.
        if (item.size() > kMaximumItems) {
            fail(QStringLiteral("The reply lists more than %1 entries").arg(kMaximumItems));
            return;
        }
    }
    // atEnd() also turns true on an error, so malformed or cut-off XML leaves the loop and is
    // reported here.
    if (reader.hasError())
        fail(reader.errorString());
}
