#pragma once
#include <QString>
#include <QVariantMap>

#include <optional>

// One line of the storage tool's checksum output, and the checksum record
// the file database takes for it:
//   path:checksum$lmd$size$fileSeekId$folderSeekId$fullPathSeekId
// The path may hold ":" itself; the line's last ":" ends it.
class KVChecksumLine
{
public:
    KVChecksumLine() = delete;

    // The record of a line ("CHECKSUM_FILENAME", "CHECKSUM_VALUE",
    // "CHECKSUM_FILESIZE" without leading zeros, "CHECKSUM_FILELMD" as
    // "MM-dd-yyyy HH:mm:ss" local time, the three seek ids, "BACKUP_STATUS"
    // 1); nothing for a line without ":" or with fewer than six fields.
    static std::optional<QVariantMap> parse(const QString &line);

    // Seconds since 1970 (decimal text, fractions allowed) as
    // "MM-dd-yyyy HH:mm:ss" in local time; empty for text that is no number.
    static QString convertDateFormatToGMT(const QString &seconds);
    // "MM-dd-yyyy HH:mm:ss" local time as whole seconds since 1970; a null
    // text for a null or unreadable text.
    static QString convertDateFormatToUnix(const QString &text);
};
