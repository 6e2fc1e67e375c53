#pragma once
#include "CommonSources/StovaLib/VersionData.h"

#include <QList>
#include <QString>

// One stored version of a synced file: a row of the version history.
struct KVVersion
{
    QString fileName;     // path relative to the sync folder
    QString LMD;          // modification time as the tool prints it
    QString size;         // size for display
    QString version;      // version number as the tool prints it
    qint64 versionID = 0; // its value
    double mSizeinBytes = 0;
};

// Reading the tool's version listing.
namespace KVVersionListing {

struct Result
{
    QList<KVVersion> versions; // newest first
    int rejectedLines = 0;     // lines that were no version record
};

// Every line of the output that holds a version's number becomes a row of
// relativePath; the tool lists them oldest first.
Result parse(const QString &output, const QString &relativePath);

// "1023 bytes", "1.00 KB", "1.00 MB", "1.00 GB"; empty for a value that is
// not a number.
QString formatedFileSizeForOutlineView(double bytes);

// The modification time of a version for a reader, in local time; the
// tool's text when it is no date.
QString displayDate(const QString &toolDate);

// The download-list line of a version: "<path>_TRVER" and the number with
// at least three digits.
QString versionedListLine(const QString &relativePath, qint64 version);

} // namespace KVVersionListing
