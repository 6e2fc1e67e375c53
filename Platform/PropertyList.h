#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sys/stat.h>

// Property lists as QVariant trees, read from XML or binary and written as
// standard XML.
//
// Types: dict <-> QVariantMap, array <-> QVariantList, string <-> QString,
// integer <-> qlonglong, real <-> double, bool <-> bool,
// date <-> QDateTime (UTC), data <-> QByteArray.
// On writing, other integer types become integers, QStringList an array,
// QVariantHash a dict, and any other value that converts to text a string;
// null entries of a dict or array are left out (a plist has no null).
// A keyed-archive reference (binary "UID") reads as {"CF$UID": n}, which is
// also how XML spells it.
// Dates are kept to the millisecond in memory; the XML form carries whole
// seconds, and the format's range (1933 to 2069 around its 2001 epoch) bounds
// what can be written: dates beyond it are clamped to the nearest end.
namespace PropertyList {

// Reads a property list file. A missing, unreadable or corrupt file gives an
// invalid QVariant and a message in *error. Root reads it as NoFollowFolder
// does: a link on the way (other than root's own) or a file of a third
// owner is refused, since root reads settings in homes users can write.
QVariant readFile(const QString &path, QString *error = nullptr);

// Parses XML or binary property-list bytes; invalid QVariant on failure.
QVariant fromData(const QByteArray &data, QString *error = nullptr);

// XML text of a value; empty for an invalid value. Written in one pass over
// the value, in the list library's layout byte for byte (the library's
// reader and other programs read these files), so a dictionary of 100,000
// entries costs no more per entry than one of ten.
QByteArray toXml(const QVariant &value);

// Writes the XML form atomically: a temporary file in the same folder is
// written and synced, then renamed over the target, so a reader sees the old
// file or the new one, never a part. The old file keeps its place when
// anything fails. A replaced file's mode (and, for root, owner) is kept.
bool writeFile(const QString &path, const QVariant &value, QString *error = nullptr);

// The same replacement without the wait for the disk, for a state file its
// writer sets again when it starts (see AtomicFile::writeWorkingFile).
bool writeWorkingFile(const QString &path, const QVariant &value, QString *error = nullptr);

// The same write, left out when the file holds these bytes already (read
// without following a link, since the write would replace one). *written
// says whether the file was written; the result is true when the file holds
// the value afterwards. *made, when given and the file was written, is the
// new file's status as written (AtomicFile::write). Not synced, the
// replacement does not wait for the disk (AtomicFile::writeWorkingFile): for
// a file its writer makes again from other files when it is lost.
bool writeFileIfChanged(const QString &path, const QVariant &value, bool *written = nullptr, QString *error = nullptr,
                        struct stat *made = nullptr, bool synced = true);

} // namespace PropertyList
