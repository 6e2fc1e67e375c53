#pragma once
#include <QString>
#include <QVariantMap>

// Re-indexing the database a local backup keeps on an attached drive
// ("LocalDatabaseReindex", from the application's restore page): the
// storage tool lists, from the backup on the drive alone, every file kept
// there, and a new database made of those rows takes the place of the
// drive's database. The database is opened with the daemon's key, which the
// application does not hold, so the daemon writes it. The tool runs as the
// connection's profile user and every file on the drive is touched with that
// user's rights; only the connection's own account is rebuilt.
//
// Request data: "Drive" (a mount point). Answer data: "Drive" as asked,
// "Status" ("Success" or "Failed"), "Reason" on failure, "Files" (the rows
// written) on success. A run that fails leaves the drive's database as it
// was.
namespace KVLocalReindexRequests {

inline const QString kMessageName = QStringLiteral("LocalDatabaseReindex");

// Runs the whole rebuild; long for a large backup, so never on the daemon's
// main thread.
QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile);

// Stops the storage tool of the rebuild under way on the drive (a mount
// point) for the account; the rebuild then fails and the drive keeps its
// database as it was. False when no rebuild of that account runs there (a
// rebuild another account asked for is left running).
bool stop(const QString &drive, const QString &account);

} // namespace KVLocalReindexRequests
