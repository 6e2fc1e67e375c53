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
    qsizetype position = 0;
    TRSYNCParser::forEachXmlAttribute(line, [this, &position](QStringView key, QStringView value) {
        const qsizetype field = fieldAt(position++, key);
        if (field >= 0)
            setRaw(Field(field), value);
    });
}

// The tool writes its attributes in the same order on every line: the key
// at a place is most often the one the last line had there, and one
// comparison finds it where the look-up by name takes several.
qsizetype KavoraTransferLine::fieldAt(qsizetype position, QStringView key)
{
    if (position < kKeysKept && mKeyAt[position].field != kUnknownKey && key == mKeyAt[position].key)
        return mKeyAt[position].field;
    const qsizetype field = FileTransferData::transferFields().indexOf(key);
    if (position < kKeysKept) {
        // Into the kept string: its room is reused, no string made per miss.
        KeyAt &kept = mKeyAt[position];
        kept.key.resize(0);
        kept.key.append(key);
        kept.field = field;
    }
    return field;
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
