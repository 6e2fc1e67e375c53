#pragma once
#include <QString>

#include <optional>

// The "_.chk" companion the tool leaves beside each file it stages for a
// storage device. Its first line is the file's checksum; the next two hold
// the file's modification time and its path as it was backed up, so that a
// restore from the device can put the file back under its own name:
//
//   <md5 in hexadecimal>
//   <seconds since 1970>
//   /<path>
struct StandInDeviceCompanion
{
    QString checksum;
    qint64 mtime = 0;
    QString path;

    static QString companionPath(const QString &file) { return file + QStringLiteral("_.chk"); }
    bool write(const QString &file) const;
    // The companion of a file on the device; nothing when it is missing or
    // does not hold the three lines, or its path is not absolute or climbs.
    static std::optional<StandInDeviceCompanion> read(const QString &file);
};
