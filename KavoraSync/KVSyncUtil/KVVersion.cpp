/*
 * Turns the storage tool's version listing into rows for the history window and formats their
 * sizes, dates and download names. The functions keep no state: parse works from its arguments
 * alone, so the controller can call it on a listing thread.
 */
#include "KavoraSync/KVSyncUtil/KVVersion.h"
#include "CommonSources/Utility/KVVersionNames.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"

#include "KavoraSync/Database/SyncDateText.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {
// The column list of a flat version line.
constexpr int kVersionColumns = 3;
} // namespace

namespace KVVersionListing {

Result parse(const QString &output, const QString &relativePath)
{
    Result result;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        VersionData data;
        bool isNumber = false;
        const bool parsed = TRSYNCParser::ParseLineStr(line, &data, kVersionColumns) == TRSYNCParser::Parsed;
        // An empty or partly numeric text leaves isNumber false, so the line is counted as
        // rejected below and the listing goes on.
        const qint64 number = data.version.toLongLong(&isNumber);
        // A line cut off by a tool that died, or anything else that names no
        // version, is no row: a row without a number could not be restored.
        if (!parsed || !isNumber || number < 0) {
            ++result.rejectedLines;
            continue;
        }
        KVVersion version;
        version.fileName = relativePath;
        version.LMD = data.LMD;
        version.mSizeinBytes = data.mSizeinBytes;
        version.size = formatedFileSizeForOutlineView(std::floor(data.mSizeinBytes));
        version.version = data.version;
        version.versionID = number;
        result.versions.append(version);
    }
    // The controller counts on this order: it takes the first row as the server's current copy.
    std::reverse(result.versions.begin(), result.versions.end());
    return result;
}

QString formatedFileSizeForOutlineView(double bytes)
{
    if (std::isnan(bytes))
        return QString();
    if (bytes < 1024)
        return QString::asprintf("%.0lf bytes", bytes);
    // The unit is chosen from the unrounded value, and each limit belongs to the larger unit:
    // 1048576 is already "1.00 MB", and 1572864 / 1048576 prints as "1.50 MB".
    if (bytes < 1048576)
        return QString::asprintf("%.2lf KB", bytes / 1024);
    if (bytes < 1073741824)
        return QString::asprintf("%.2lf MB", bytes / 1048576);
    return QString::asprintf("%.2lf GB", bytes / 1073741824);
}

QString displayDate(const QString &toolDate)
{
    const QDateTime date = SyncDateText::dateFromString(toolDate);
    // A text that is no date is shown as it came rather than as an empty cell.
    if (!date.isValid())
        return toolDate;
    return KVDisplayFormat::dateTime(date.toLocalTime());
}

QString versionedListLine(const QString &relativePath, qint64 version)
{
    return KVVersionNames::versionedName(relativePath, version);
}

} // namespace KVVersionListing
