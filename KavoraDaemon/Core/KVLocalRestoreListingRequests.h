#pragma once
#include "CommonSources/Utility/KVDaemonMessageCodes.h"

#include <QString>
#include <QVariantMap>

#include <functional>

// The restore page's listings of a local backup ("LocalRestoreListing"): the
// children of one folder of the database a local backup keeps on an
// attached drive or a Wi-Fi device's volume. That database is opened with
// the daemon's database key, which the application does not hold, so the
// page asks the daemon. Only the database of the connection's own account
// is read, and only with the rights of the connection's profile user: a
// drive that user cannot read gives nothing.
//
// Request data: "Drive" (a mount point) and "Folder" (the
// item path in the database, no leading "/"; empty for the top).
// Answer data: "Drive" and "Folder" as asked, "Status" ("Success" or
// "Failed"), on failure "Reason", on success "Entries": one map per child
// with "name", "FileType" ("D" or "F") and, for files,
// "FileModificationDate", "FileSize" and "VersionInfo".
//
// The same drive's Get Info ("LocalRestoreProperties"): request data
// "Drive", "pathForInfo" (the item path, no leading "/") and "isFolder",
// which holds the restore set's is-file flag (true asks for a file's size
// and date, false for a folder's total size and file count). Answer data:
// the three as asked and "Status" ("Success" or "Failure"); on success
// "fileSize" with "lastModifiedDate" (a file) or "FileCount" (a folder), on
// failure "ErrorMssg".
//
// The search page's search of such a backup ("LocalRestoreSearch"): request
// data "Drive", "SearchKey" (a part of a name; a key with "*" and other
// text is a pattern of the whole name, letter case aside, in which "*"
// stands for any text; a key of only "*" finds every file) and "Folder" (the item path the
// search stays below, no leading "/"; empty for the whole backup). Answer
// data: the three as asked, "Status" ("Success" or "Failed"), on failure
// "Reason", on success "Entries": one map per file found, at most
// kSearchHitLimit, with "FileName" (its item path, leading "/"),
// "FileType" "F", "FileModificationDate" (month first), "FileSize",
// "VersionInfo", "encFilename", "folderID" and "mpcName"; and "Truncated"
// true when more files held the key than were sent.
// With "Folders" in place of "SearchKey" and "Folder" (a list of at most
// kSearchPathLimit item paths, no leading "/") the search is a look-up of
// the files directly in those folders, not below them: the answer holds
// "Drive" and "Folders" as asked and the rest as above. With "Files" (as
// many file item paths at most) it is a look-up of those files' own
// entries, the ones the drive's database holds: "Drive" and "Files" as
// asked, and a file the database does not hold is in no entry.
//
// The version panel of such a hit ("LocalRestoreVersions"): request data
// "Drive" and "FilePath" (the file's item path, no leading "/"). Answer
// data: the two as asked, "Status" ("Success" or "Failed"), on failure
// "Reason", on success "Versions": one map per version the drive holds,
// with "fileVersion", "SizeinBytes", "LMD" (the stored date) and "mpcName".
// A drive's backup keeps one copy of each file (its runs pass
// "--no-versions"), so a file on it has one version: the one that copy is.
//
// A drive whose database cannot be opened or read may still hold the folder
// structure another computer's client writes beside it
// (LocalTempStructureReader): the listing, the key search and a folder's
// size are then read from it, and their answers say so with
// "isDBConnectionFailed" true. A folder listed from it comes in answers of
// at most LocalTempStructureReader::kBatchSize entries with
// "isListingRunning" true while it is read, then one with the rest,
// "isListingRunning" false and "Truncated" (more entries were there than
// LocalTempStructureReader::kListingLimit). Its search hits and listed
// files carry no stored names ("encFilename", "folderID", "mpcName"): the
// structure holds none.
namespace KVLocalRestoreListingRequests {

inline const QString kMessageName = QStringLiteral("LocalRestoreListing");
inline const QString kPropertiesMessageName = QStringLiteral("LocalRestoreProperties");
inline const QString kSearchMessageName = QStringLiteral("LocalRestoreSearch");
inline const QString kVersionsMessageName = QStringLiteral("LocalRestoreVersions");
// One answer stays well below the channel's frame bound.
constexpr int kSearchHitLimit = KVDaemonMessageCodes::kSearchHitLimit;
// The folders, or files, one look-up names at most.
constexpr int kSearchPathLimit = KVDaemonMessageCodes::kSearchPathLimit;

// partial, when given, takes the answers sent before the last one (a
// folder listed from the structure); it is called on the reading thread.
using Partial = std::function<void(const QVariantMap &answer)>;
QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile, const Partial &partial = {});
QVariantMap propertiesAnswer(const QVariantMap &request, const QString &account, const QString &profile);
QVariantMap searchAnswer(const QVariantMap &request, const QString &account, const QString &profile);
QVariantMap versionsAnswer(const QVariantMap &request, const QString &account, const QString &profile);
// Why a drive named by a peer is not one root may act on for the account
// and profile (not a mount point, no bound account, an unknown user), as a
// sentence; empty when it is.
QString refusal(const QString &asked, const QString &account, const QString &profile);

} // namespace KVLocalRestoreListingRequests
