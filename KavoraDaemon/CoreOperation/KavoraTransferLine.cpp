#include "KavoraTransferLine.h"

#include "FileTransferData.h"
#include "TRSYNCParser.h"

namespace {

// The attribute names, by field number.
const FileTransferData::Fields &fieldNames()
{
    static const FileTransferData::Fields names(
        {QLatin1String("offset"), QLatin1String("size"), QLatin1String("tottrf_sz"), QLatin1String("per"),
         QLatin1String("rate_trf"), QLatin1String("trf_type"), QLatin1String("fname"), QLatin1String("file_ver"),
         QLatin1String("mpc"), QLatin1String("enc_name"), QLatin1String("folder_id"), QLatin1String("chk"),
         QLatin1String("checksum_changed"), QLatin1String("initial_checksum"), QLatin1String("version"),
         QLatin1String("complete_seekid")});
    return names;
}

} // namespace

void KavoraTransferLine::clear()
{
    mPresent.fill(false);
    mViews.fill(QStringView());
}

void KavoraTransferLine::readXml(QStringView line)
{
    clear();
    TRSYNCParser::forEachXmlAttribute(line, [this](QStringView key, QStringView value) {
        const qsizetype field = fieldNames().indexOf(key);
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
    const QString values[FieldCount] = {record.offset(),     record.size(),      record.tottrf_sz(),
                                        record.per(),        record.rate_trf(),  record.trf_type(),
                                        record.fname(),      record.file_ver(),  record.mpc(),
                                        record.enc_name(),   record.folder_id(), record.chk(),
                                        record.checksum_changed(), record.initial_checksum(), record.version(),
                                        record.complete_seekid()};
    for (int field = 0; field < FieldCount; ++field) {
        if (values[field].isNull())
            continue;
        mPresent[field] = true;
        setOwned(Field(field), values[field]);
    }
}

QString KavoraTransferLine::text(Field field) const
{
    if (!mPresent[field])
        return {};
    // An empty value is a text all the same.
    return mViews[field].isEmpty() ? QStringLiteral("") : mViews[field].toString();
}
