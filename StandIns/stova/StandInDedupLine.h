#pragma once
#include <QString>

#include <optional>

// The deduplicated form of a file the client hands the tool in its lists:
// "path:checksum$lmd$size$fileSeekId$folderSeekId$fullPathSeekId", the
// path ending at the last ":", lmd and size plain decimal digits (the client
// pads them with zeros). Also the form of the checksum lines the tool writes.
struct StandInDedupLine
{
    QString path;
    QString checksum;
    qint64 lmd = 0;
    qint64 size = 0;
    QString fileSeekId;
    QString folderSeekId;
    QString fullPathSeekId;

    // Empty for a line that is not in this form (a plain path).
    static std::optional<StandInDedupLine> parse(const QString &line);
    QString toString() const;
};
