#pragma once
#include "Platform/KVProfileAccess.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The folder structure a backup destination may hold beside its database:
// under the account's folder on the drive (the parent of its database
// folder), a folder named after the first component of each backed-up path,
// in it the folder "6D8E774E749", in that the rest of the path; each
// backed-up file is there a small property list under its own name with
// "FileModificationDate" (seconds since 1970) and "Filesize". Another
// computer's client writes it; the daemon reads it when the drive's
// database cannot be opened or read, for the restore tree's listing of a
// folder, the search and a folder's size.
//
// Every read is the daemon's folder walker's (FolderEnumerator) with the
// rights of the profile's user: no link is followed, and a folder of the
// structure whose way from the account's folder holds a link, a "." or a
// ".." is refused before it is read. A file's list is read only when it is a
// regular file of at most kInfoListBytes, and parsed within the property
// lists' nesting bound; any other file is left out, and told in the trace.
namespace LocalTempStructureReader {

// The folder between each first component and the rest of the path.
inline const QString kMirrorFolderName = QStringLiteral("6D8E774E749");
// A file's list holds two numbers: far below this.
constexpr qint64 kInfoListBytes = 64 * 1024;
// Entries handed over at once while a folder is listed.
constexpr int kBatchSize = 20;
// The entries of one folder's listing at most: a folder someone fills
// costs the daemon no more than these.
constexpr int kListingLimit = 100000;

// The structure's folder of an item path ("a/b/c", no leading "/" needed):
// base/a/6D8E774E749/b/c; base/a/6D8E774E749 for one component; empty for
// none or for a path with a "." or ".." component.
QString getMPCNameForFolder(const QString &base, const QString &itemPath);

// The entries of the structure's folder of rootPath, handed over in batches
// of kBatchSize while the folder is read (running true) and the rest when it
// ends: maps with "name", "FileType" ("D" or "F") and, for files,
// "FileModificationDate" (month first), "FileSize" and "VersionInfo" "1".
// An empty rootPath lists the first components the structure holds. At
// most limit entries: *cut, when given, tells whether more were left
// unread. False (with *error) when the structure holds no such folder
// or it, or a file's list in it, cannot be read; what was handed over
// before is no listing then.
using Batch = std::function<void(const QVariantList &entries)>;
bool readDataFromTempStructureAsDBConnectionFailed(const QString &base, const QString &rootPath,
                                                   const KVProfileAccess &access, const Batch &batch,
                                                   QVariantList *rest, QString *error, bool *cut = nullptr,
                                                   int limit = kListingLimit);

// The files below the structure's folder of folder (the whole structure for
// an empty one) whose item path holds one of the parts of key split at "%"
// ("*" in a part stands for any text, so it is left out; no part left
// matches every file), letter case aside. Hits: "FileName" (the item path,
// leading "/"), "FileModificationDate", "FileSize", "VersionInfo"; at most
// limit + 1, so that a cut is seen. False (with *error) when the structure
// holds no such folder or a file's list in it cannot be read.
bool performSearchUsingTempFolderStructure(const QString &base, const QString &key, const QString &folder,
                                           const KVProfileAccess &access, int limit, QVariantList *hits,
                                           QString *error);

// The bytes ("Filesize" summed) and files below the structure's folder of
// path (the whole structure for an empty one): {"fileSize", "FileCount"
// (numbers, as the database's answer), "Status" "Success"}, or {"Status" "Failure", "ErrorMssg"} when the
// structure holds no such folder, with "Unread" (how many) when some of its
// folders could not be read, or "Refused" (how many) when some files' lists
// could not.
QVariantMap calculateFolderSize(const QString &base, const QString &path, const KVProfileAccess &access);

// Whether the account's folder holds the structure's folder of the item
// path (a folder reached through no link).
bool holdsFolder(const QString &base, const QString &itemPath, const KVProfileAccess &access);

} // namespace LocalTempStructureReader
