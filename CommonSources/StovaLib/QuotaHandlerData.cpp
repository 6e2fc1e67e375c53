/*
 * Collects quota figures, kept as text, from reply lines.
 */
#include "CommonSources/StovaLib/QuotaHandlerData.h"

#include "CommonSources/StovaLib/TRSYNCParser.h"

void QuotaHandlerData::Data(const QString &value, const QString &key)
{
    // Used space and file count each accept two key spellings; an unknown key is ignored.
    if (key == QLatin1String("quota_used") || key == QLatin1String("usedquota"))
        mUsed = value;
    else if (key == QLatin1String("files_count") || key == QLatin1String("filecount"))
        mFiles = value;
    else if (key == QLatin1String("totalquota"))
        mTotal = value;
}

QuotaHandlerData::Lines QuotaHandlerData::readLines(const QStringList &lines)
{
    Lines read;
    QuotaHandlerData record;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i).trimmed();
        // This message ends the reading, but figures from earlier lines stay in the result.
        if (line.contains(QLatin1String("Unable to retrieve the quota"), Qt::CaseInsensitive)) {
            read.unavailable = true;
            return read;
        }
        // An element broken across two lines is joined with a space, and ++i keeps its second half
        // from being parsed alone.
        if (line.startsWith(QLatin1Char('<')) && !line.endsWith(QLatin1Char('>')) && i + 1 < lines.size())
            line += QLatin1Char(' ') + lines.at(++i).trimmed();
        if (TRSYNCParser::ParseLineStr(line, &record, 5) != TRSYNCParser::Parsed)
            continue;
        // An empty value never erases a figure from an earlier line.
        if (!record.totalQuota().isEmpty())
            read.total = record.totalQuota();
        if (!record.usedQuota().isEmpty())
            read.used = record.usedQuota();
        if (!record.totalFilesCount().isEmpty())
            read.files = record.totalFilesCount();
    }
    return read;
}
