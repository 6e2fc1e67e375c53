#pragma once
#include <QString>

// How the stand-in names content and places: the content checksum (MD5 in
// hexadecimal) and the three seek ids of a file, its folder and its full
// path. Seek ids depend only on the path below the device's server root, so
// a checksum run and a later upload of the same file agree on them.
namespace StandInContentId {

// Checksum of a file's content; empty (and *error set) when unreadable.
QString checksum(const QString &path, QString *error);

struct SeekIds
{
    QString file;
    QString folder;
    QString fullPath;
};
// Seek ids of an account path ("/<server root>/<path>").
SeekIds seekIds(const QString &accountPath);

} // namespace StandInContentId
