#include "KavoraDaemon/CoreOperation/KavoraTransferLine.h"

#include "CommonSources/StovaLib/TRSYNCParser.h"

void KavoraTransferLine::clear()
{
    mPresent.fill(false);
    mViews.fill(QStringView());
}

void KavoraTransferLine::readXml(QStringView line)
{
    clear();
    TRSYNCParser::forEachXmlAttribute(line, [this](QStringView key, QStringView value) {
        const qsizetype field = FileTransferData::transferFields().indexOf(key);
        if (field >= 0)
            setRaw(Field(field), value);
    });
}

void KavoraTransferLine::setRaw(Field field, QStringView raw)
{
    mPresent[field] = true;
    if (raw.contains(QLatin1Char('&')))
        setOwned(field, TRSYNCParser::stringByDecodingXMLEntities(raw));
    else
        mViews[field] = raw;
}

void KavoraTransferLine::setOwned(Field field, const QString &value)
{
    mOwned[field] = value;
    mViews[field] = mOwned[field];
}

void KavoraTransferLine::readRecord(const FileTransferData &record)
{
    clear();
    for (int field = 0; field < FieldCount; ++field) {
        const QString value = record.field(field);
        if (value.isNull())
            continue;
        mPresent[field] = true;
        setOwned(Field(field), value);
    }
}

QString KavoraTransferLine::text(Field field) const
{
    if (!mPresent[field])
        return {};
    // An empty value is a text all the same.
    return mViews[field].isEmpty() ? QStringLiteral("") : mViews[field].toString();
}
