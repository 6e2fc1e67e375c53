/*
 * Answers questions about the files recorded in a user's master database, and makes a few changes
 * to it. Each function builds a Master for the call, which borrows the thread's kept connection or
 * opens its own, and runs its statement through it. Questions on one path go through firstRow,
 * lists through Master::paths, sums and counts through scalar. A master that is missing or does
 * not open gives an empty or neutral answer, as no function here creates one. A caller with many
 * questions holds a SharedConnection on the same thread around them, so that they share one
 * connection.
 */
#include "KavoraSync/Database/SyncSetQueries.h"

#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncCycleServices.h"
#include "KavoraSync/Database/SyncKeptConnection.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QSet>

namespace {

// The connection a SharedConnection keeps for its thread, and the master
// it is for.
struct KeptConnection
{
    // The cleaned master path, compared as text with the path each Master works out.
    QString path;
    SyncKeptConnection connection;
    // The master seen without its table of files (a second computer's
    // first sync, before the first merge made it): the opening of the
    // connection and the schema's version then. Until either changes every
    // path is known to have no row, and is not asked: a statement on a
    // table that is not there is parsed and refused anew each time, and a
    // first listing asks of thousands of paths.
    quint64 missingAtOpening = 0;
    // Below zero, nothing is noted.
    qint64 missingAtSchema = -1;
};
// One per thread, because SyncKeptConnection has no lock of its own. Null while the thread holds
// no SharedConnection.
thread_local KeptConnection *tKept = nullptr;

// A connection to a user's master database: the thread's kept one when a
// SharedConnection names this master, else one of its own for the call.
class Master
{
public:
    Master(const QString &folder, const QString &user, QString *error = nullptr)
    {
        const QString path = KVDatabaseWrapper::masterPath(QDir::cleanPath(folder), user);
        // A question about another user or folder inside a SharedConnection does not match and
        // falls through to its own connection, leaving the kept one as it is.
        if (tKept && tKept->path == path) {
            // Asking at() on each use also notices a master that was removed or replaced
            // meanwhile. It may give nullptr, so isOpen() must be checked before db() or any other
            // method is used.
            mDb = tKept->connection.at(path, false, error);
            mKept = tKept;
            return;
        }
        mDb = mOwn.at(path, false, error);
    }

    bool isOpen() const { return mDb != nullptr; }
    SqlDatabase &db() { return *mDb; }

    // Whether the kept connection saw this very master without its table of
    // files, and no schema change came since.
    bool knownWithoutFileTable()
    {
        if (!mKept || mKept->missingAtSchema < 0)
            return false;
        // Both must still hold: a reopened connection may stand on another file, and a table
        // created through any connection raises the schema version. For example, a note made at
        // opening 1 and version 0 ends once a merge creates the table and the version moves on.
        if (mKept->missingAtOpening == mKept->connection.openings() && schemaVersion() == mKept->missingAtSchema)
            return true;
        // The note is dropped, so the next questions are asked of the database again.
        mKept->missingAtSchema = -1;
        return false;
    }

    // After a failed question: notes a master without its table of files.
    void noteFailure()
    {
        // A question can fail for other reasons, such as a missing column; only a table that is
        // truly absent is noted. Without a kept connection there is nowhere to keep the note.
        if (!mKept || mDb->tableExists(kMainTable))
            return;
        const qint64 version = schemaVersion();
        // An unreadable version must not be stored, as a negative value means that nothing is
        // noted.
        if (version < 0)
            return;
        mKept->missingAtOpening = mKept->connection.openings();
        mKept->missingAtSchema = version;
    }

    // The first column of every row, each value once; paced lists pause
    // 0.1 s whenever their row counter reaches a multiple of 100 and then
    // restart it at 1.
    QStringList paths(const QString &statement, const QVariantList &binds, bool paced)
    {
        QStringList paths;
        QSet<QString> seen;
        int counter = 0;
        // The query has returned its rows before the loop starts, so the pauses fall between rows
        // already in memory.
        for (const QVariantList &row : mDb->query(statement, binds)) {
            const QString path = row.value(0).toString();
            if (!seen.contains(path)) {
                seen.insert(path);
                paths.append(path);
            }
            // With the restart at 1, the pauses come after rows 100, 199, 298 and so on. Repeated
            // paths count too, since the counter follows rows and not the entries added.
            if (paced && ++counter % 100 == 0) {
                SyncPacing::pause(0.1);
                counter = 1;
            }
        }
        return paths;
    }

private:
    qint64 schemaVersion()
    {
        // SQLite changes this number whenever the schema changes, whichever connection did it, so
        // it reveals a table created elsewhere.
        const QVariant version = mDb->scalar(QStringLiteral("PRAGMA schema_version"));
        return version.isValid() ? version.toLongLong() : -1;
    }

    SyncKeptConnection mOwn;
    SqlDatabase *mDb = nullptr;
    KeptConnection *mKept = nullptr;
};

QString select(const QString &table, const QString &condition)
{
    // Table and condition are pasted in as SQL text, so they must come from this code; values from
    // callers go in as binds.
    return QStringLiteral("SELECT FILEPATH FROM %1 WHERE %2").arg(table, condition);
}

QString sum(const QString &table, const QString &condition)
{
    return QStringLiteral("SELECT SUM(FILE_SIZE) FROM %1 WHERE %2").arg(table, condition);
}

// Rows whose path begins with the prefix, taken literally.
const QString kUnderPrefix = QStringLiteral("substr(FILEPATH, 1, length(?)) = ?");

QStringList listWithTotal(const QString &folder, const QString &user, double *totalSize, QString *error,
                          const QString &table, const QString &condition, const QVariantList &binds, bool withTotal)
{
    if (totalSize)
        *totalSize = 0;
    Master master(folder, user, error);
    if (!master.isOpen())
        return {};
    const QStringList paths = master.paths(select(table, condition), binds, true);
    if (withTotal && totalSize)
        *totalSize = master.db().scalar(sum(table, condition), binds).toDouble();
    return paths;
}

// failed (when given): the question could not be asked, as against a path
// without a row.
QVariantList firstRow(const QString &path, const QString &folder, const QString &user, const QString &columns,
                      bool *failed = nullptr)
{
    Master master(folder, user);
    if (!master.isOpen())
        return {};
    // Set only after the master opened: for a master that did not open, the caller's own starting
    // value stands.
    if (failed)
        *failed = false;
    // No table of files: no path has a row.
    if (master.knownWithoutFileTable())
        return {};
    const QList<QVariantList> rows =
        master.db().query(QStringLiteral("SELECT %1 FROM %2 WHERE FILEPATH = ?").arg(columns, kMainTable), {path});
    // An empty result alone does not say whether the path has no row or the statement was refused;
    // the error kind does. It is kept before noteFailure puts further statements to the same
    // connection.
    const bool refused = master.db().lastErrorKind() != SqlDatabase::ErrorKind::None;
    if (refused)
        master.noteFailure();
    // A missing table counts as an answer once it is noted: no path has a row, and asking again
    // with other columns would gain nothing. Without a kept connection nothing is noted, and the
    // same case reports a failure.
    if (failed)
        *failed = refused && !master.knownWithoutFileTable();
    return rows.isEmpty() ? QVariantList() : rows.first();
}

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QString firstPath(const QString &folder, const QString &user, const QString &condition, const QString &value)
{
    Master master(folder, user);
    if (!master.isOpen())
        return QString();
    // With no ORDER BY, which row is returned when several match is not fixed.
    const QList<QVariantList> rows = master.db().query(select(kMainTable, condition) + QStringLiteral(" LIMIT 1"), {value});
    return rows.isEmpty() ? QString() : rows.first().value(0).toString();
}

void handOverTotals(const QString &folder, const QString &user, const QString &statusColumn, bool backup)
{
    Master master(folder, user);
    if (!master.isOpen())
        return;
    const QList<QVariantList> rows = master.db().query(
        QStringLiteral("SELECT count(*), SUM(FILE_SIZE) FROM %1 WHERE %2 = '0'").arg(kMainTable, statusColumn));
    // An aggregate query gives one row even when nothing matches, so an empty result means the
    // query failed, and the controller's totals are left alone. With no matching files, 0 and 0
    // are handed over.
    if (rows.isEmpty())
        return;
    const qint64 count = rows.first().value(0).toLongLong();
    const qint64 size = rows.first().value(1).toLongLong();
    SyncCycleServices *cycle = SyncCycleServices::sharedController();
    if (!cycle)
        return;
    // Count and size go in first, then the reset, and the queried flag is raised last.
    if (backup) {
        cycle->SetTotalBackupCount(count);
        cycle->SetTotalBackupSize(size);
        cycle->ResetNecessaryVariablesForBackup();
        cycle->SetQueriedForBackup(true);
    } else {
        cycle->SetTotalRestoreCount(count);
        cycle->SetTotalRestoreSize(size);
        cycle->ResetNecessaryVariablesForRestore();
        cycle->SetQueriedForRestore(true);
    }
}

} // namespace

SyncSetQueries::SharedConnection::SharedConnection(const QString &folder, const QString &user)
    : mOuter(tKept == nullptr)
{
    // Only the outermost SharedConnection on a thread creates the kept state. A nested one changes
    // nothing, even when it names another master; questions on that master then open their own
    // connection. The database itself is opened by the first question, not here.
    if (mOuter)
        tKept = new KeptConnection{KVDatabaseWrapper::masterPath(QDir::cleanPath(folder), user), {}};
}

SyncSetQueries::SharedConnection::~SharedConnection()
{
    if (!mOuter)
        return;
    // Closes the connection. It must run on the thread that built the object, since tKept belongs
    // to that thread.
    delete tKept;
    tKept = nullptr;
}

// Takes the words "true" and "yes" in any case, or any whole number but 0. So " Yes ", "1" and "2"
// are true, while "0", NULL, an empty text and other words are false.
bool SyncSetQueries::statusFlag(const QVariant &value)
{
    if (isNull(value))
        return false;
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
}

// Returns the stored number, or 2 when there is no row or the status is NULL. A stored 2 therefore
// looks the same as a path that is not known. Text that is no number gives 0.
int SyncSetQueries::queryBackupStatusForFileDuringLmdMismatch(const QString &path, const QString &folder,
                                                              const QString &user)
{
    const QVariantList row = firstRow(path, folder, user, kColumnBackupStatus);
    if (row.isEmpty() || isNull(row.first()))
        return 2;
    return int(row.first().toString().trimmed().toLongLong());
}

bool SyncSetQueries::queryBackupStatusForFile(const QString &path, const QString &folder, const QString &user)
{
    // value(0) on an empty row is an invalid QVariant, so a path without a row counts as not
    // backed up. A status of 2 counts as true here.
    return statusFlag(firstRow(path, folder, user, kColumnBackupStatus).value(0));
}

bool SyncSetQueries::queryBackupStatusForGivenFile(const QString &path, const QString &folder, const QString &user)
{
    return queryBackupStatusForFile(path, folder, user);
}

// A NULL column leaves its key out, so callers can tell it from an empty text. An empty map means
// no row, no usable answer, or two NULLs.
QVariantMap SyncSetQueries::queryBackupStatusAndRefIDForFile(const QString &path, const QString &folder,
                                                             const QString &user)
{
    const QVariantList row =
        firstRow(path, folder, user, QStringLiteral("%1, %2").arg(kColumnBackupStatus, kColumnRefID));
    QVariantMap result;
    if (row.size() < 2)
        return result;
    if (!isNull(row.at(0)))
        result.insert(QStringLiteral("backupStatus"), row.at(0).toString());
    if (!isNull(row.at(1)))
        result.insert(QStringLiteral("ref_id"), row.at(1).toString());
    return result;
}

// Unlike queryBackupStatusAndRefIDForFile, the four text entries are present whenever a row was
// found, with NULL given as an empty string.
QVariantMap SyncSetQueries::querySyncStateForFile(const QString &path, const QString &folder, const QString &user)
{
    const QString columns =
        QStringLiteral("%1, %2, %3, %4").arg(kColumnBackupStatus, kColumnFileLMD, kColumnFileSize, kColumnRefID);
    bool failed = false;
    // Asks for all five columns at once, so a current database needs one statement per path. The
    // second statement runs only when the first was refused, not when it found no row.
    QVariantList row = firstRow(path, folder, user, columns + QStringLiteral(", ") + kColumnFileLMDNs, &failed);
    // A database not yet brought to the current layout has no FILE_LMD_NS;
    // a path without a row is asked once (a listing asks of every new file).
    if (failed)
        row = firstRow(path, folder, user, columns);
    if (row.size() < 4)
        return {};
    QVariantMap state = {{QStringLiteral("backupStatus"), row.at(0).toString()},
                         {QStringLiteral("lmd"), row.at(1).toString()},
                         {QStringLiteral("size"), row.at(2).toString()},
                         {QStringLiteral("ref_id"), row.at(3).toString()}};
    // The row of the second statement has four columns; value(4) then gives an invalid QVariant
    // where at(4) would be out of range. lmdNs is left out in that case and for NULL.
    if (!isNull(row.value(4)))
        state.insert(QStringLiteral("lmdNs"), row.at(4).toLongLong());
    return state;
}

// Reads the whole table in one query instead of asking path by path. Versions that are 0 or NULL
// fail the comparison, so a path absent from the result has either no row or no version above 0.
QHash<QString, qint64> SyncSetQueries::queryServerVersions(const QString &folder, const QString &user)
{
    QHash<QString, qint64> versions;
    Master master(folder, user);
    if (!master.isOpen())
        return versions;
    const QList<QVariantList> rows =
        master.db().query(QStringLiteral("SELECT FILEPATH, %1 FROM %2 WHERE %1 > 0").arg(kColumnFileVersion, kMainTable));
    for (const QVariantList &row : rows)
        versions.insert(row.value(0).toString(), row.value(1).toLongLong());
    return versions;
}

bool SyncSetQueries::queryRestoreStatusForFile(const QString &path, const QString &folder, const QString &user)
{
    return statusFlag(firstRow(path, folder, user, kColumnRestoreStatus).value(0));
}

QString SyncSetQueries::queryfileNameForGivenRefId(const QString &refId, const QString &folder, const QString &user)
{
    return firstPath(folder, user, QStringLiteral("REF_ID = ? AND RESTORE_STATUS = 0"), refId);
}

QString SyncSetQueries::queryFileNameForGivenCheckSum(const QString &checksum, const QString &folder,
                                                      const QString &user)
{
    // The checksum is matched against BKSET_LMD, the column a merge updates from a journal row
    // that carries one.
    return firstPath(folder, user, QStringLiteral("BKSET_LMD = ?"), checksum);
}

QString SyncSetQueries::queryFilePathforRefID(const QString &refId, const QString &folder, const QString &user)
{
    const QString path = firstPath(folder, user, QStringLiteral("REF_ID = ?"), refId);
    return path.isEmpty() ? QString() : path;
}

QStringList SyncSetQueries::SelectAllFilesTobackupFrom(const QString &folder, const QString &user, double *totalSize,
                                                       QString *error)
{
    return listWithTotal(folder, user, totalSize, error, kMainTable, QStringLiteral("BACKUP_STATUS = '0'"), {}, true);
}

// The total is not computed for this list: totalSize, when given, is set to 0.
QStringList SyncSetQueries::SelectAllFilesToRestore(const QString &folder, const QString &user, double *totalSize,
                                                    QString *error)
{
    return listWithTotal(folder, user, totalSize, error, kMainTable, QStringLiteral("RESTORE_STATUS = '0'"), {}, false);
}

QStringList SyncSetQueries::SelectAllFilesInSSync(const QString &folder, const QString &user, double *totalSize,
                                                  QString *error)
{
    return listWithTotal(folder, user, totalSize, error, kMainTable, QStringLiteral("BACKUP_STATUS = '2'"), {}, false);
}

// Runs without pauses, unlike the lists that go through listWithTotal, and does fill in the total.
QStringList SyncSetQueries::SlectAllBackedUpFilesFrom(const QString &folder, const QString &user, double *totalSize,
                                                       QString *error)
{
    if (totalSize)
        *totalSize = 0;
    Master master(folder, user, error);
    if (!master.isOpen())
        return {};
    const QString condition = QStringLiteral("BACKUP_STATUS = '1'");
    const QStringList paths = master.paths(select(kMainTable, condition), {}, false);
    if (totalSize)
        *totalSize = master.db().scalar(sum(kMainTable, condition)).toDouble();
    return paths;
}

QStringList SyncSetQueries::SelectAllFilesTobackupAndRestoreFrom(const QString &folder, const QString &user,
                                                                 QString *error)
{
    // A file waiting in both directions is one row matching both halves of the OR, so it is listed
    // once.
    return listWithTotal(folder, user, nullptr, error, kMainTable,
                         QStringLiteral("BACKUP_STATUS = '0' OR RESTORE_STATUS = '0'"), {}, false);
}

QStringList SyncSetQueries::SelectAllFilesbackedupAndRestoredFrom(const QString &folder, const QString &user,
                                                                  QString *error)
{
    return listWithTotal(folder, user, nullptr, error, kMainTable,
                         QStringLiteral("BACKUP_STATUS = '1' OR RESTORE_STATUS = '1'"), {}, false);
}

QStringList SyncSetQueries::SelectAllFilesWhichAreHavingBackupAndRestoreStateZero(const QString &folder,
                                                                                  const QString &user)
{
    // Both states must be '0', where SelectAllFilesTobackupAndRestoreFrom takes either. The
    // statement and the number of paths found are written to the trace.
    const QString condition = QStringLiteral("BACKUP_STATUS = '0' and RESTORE_STATUS = '0' ");
    SyncTrace::daemon(select(kMainTable, condition));
    const QStringList paths = listWithTotal(folder, user, nullptr, nullptr, kMainTable, condition, {}, false);
    SyncTrace::daemon(QStringLiteral("filesArray count:%1").arg(paths.size()));
    return paths;
}

QVariantList SyncSetQueries::getFileshavingBackupStatus1AndRestoreStatus0(const QString &folder, const QString &user)
{
    Master master(folder, user);
    if (!master.isOpen())
        return {};
    QVariantList result;
    int counter = 0;
    const QList<QVariantList> rows = master.db().query(
        QStringLiteral("SELECT FILEPATH, FILE_SIZE FROM %1 WHERE BACKUP_STATUS = '1' AND RESTORE_STATUS = '0'").arg(kMainTable));
    for (const QVariantList &row : rows) {
        // Each row becomes a map with one entry, path to size as text, which keeps the rows in the
        // order they were read; a single map would sort them by path.
        result.append(QVariantMap{{row.value(0).toString(), row.value(1).toString()}});
        // The same rhythm as in Master::paths: after rows 100, 199, 298.
        if (++counter % 100 == 0) {
            SyncPacing::pause(0.1);
            counter = 1;
        }
    }
    return result;
}

// The prefix is plain text, not a folder: "/a/b" also takes "/a/bc.txt", while "/a/b/" takes only
// what lies below the folder. It is bound twice, once for its length and once for the comparison.
// Wildcard characters such as % have no special meaning, and case counts.
QStringList SyncSetQueries::getBackedUpFilesFromtheFolder(const QString &prefix, const QString &folder,
                                                          const QString &user)
{
    Master master(folder, user);
    if (!master.isOpen())
        return {};
    return master.paths(select(kMainTable, kUnderPrefix + QStringLiteral(" AND BACKUP_STATUS = '1' ORDER BY 1")),
                        {prefix, prefix}, false);
}

bool SyncSetQueries::doesFolderContainsNonBackedUpFiles(const QString &prefix, const QString &folder,
                                                        const QString &user)
{
    Master master(folder, user);
    if (!master.isOpen())
        return false;
    const QVariant count = master.db().scalar(
        QStringLiteral("SELECT count(*) FROM %1 WHERE %2 AND BACKUP_STATUS = '0'").arg(kMainTable, kUnderPrefix),
        {prefix, prefix});
    // A failed count converts to 0, so false also covers a question that could not be answered.
    return count.toLongLong() > 0;
}

void SyncSetQueries::updateAsSelectiveSyncPartFor(const QString &prefix, const QString &folder, const QString &user)
{
    Master master(folder, user);
    if (master.isOpen()) {
        // Takes every row under the prefix whatever its status, so files waiting for upload leave
        // the '0' lists and appear in SelectAllFilesInSSync. RESTORE_STATUS is not touched.
        master.db().exec(QStringLiteral("UPDATE %1 SET BACKUP_STATUS = '2' WHERE %2").arg(kMainTable, kUnderPrefix),
                         {prefix, prefix});
    }
}

int SyncSetQueries::totalNumberOfFilesToBackup(const QString &folder, const QString &user)
{
    Master master(folder, user);
    if (!master.isOpen())
        return 0;
    // 0 stands for no waiting files as well as for a master that is missing or a query that
    // failed.
    return master.db().scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE BACKUP_STATUS = '0'").arg(kMainTable)).toInt();
}

// Returns nothing to the caller: count and size go to the shared controller, and are dropped when
// there is none.
void SyncSetQueries::totalNumberOfFilesAndSizeToBackup(const QString &folder, const QString &user)
{
    handOverTotals(folder, user, kColumnBackupStatus, true);
}

void SyncSetQueries::totalNumberOfFilesAndSizeToRestore(const QString &folder, const QString &user)
{
    handOverTotals(folder, user, kColumnRestoreStatus, false);
}

void SyncSetQueries::clearSyncData(const QString &folder, const QString &user)
{
    Master master(folder, user);
    // The table itself goes, not just its rows, so later questions are refused until it is made
    // again. The drop changes the schema version, which ends any note a kept connection holds.
    if (master.isOpen())
        master.db().exec(QStringLiteral("DROP TABLE %1").arg(kMainTable));
}

// Works as SelectAllFilesTobackupFrom does, on the table kOBMainTable.
QStringList SyncSetQueries::SelectAllOBFilesTobackupFrom(const QString &folder, const QString &user, double *totalSize,
                                                         QString *error)
{
    return listWithTotal(folder, user, totalSize, error, kOBMainTable, QStringLiteral("BACKUP_STATUS = '0'"), {}, true);
}

QStringList SyncSetQueries::SelectAllOBFilesToRestore(const QString &folder, const QString &user, double *totalSize,
                                                      QString *error)
{
    return listWithTotal(folder, user, totalSize, error, kOBMainTable, QStringLiteral("RESTORE_STATUS = '0'"), {},
                         false);
}

QStringList SyncSetQueries::SelectOBFilesTobackupFORSET(const QString &prefix, const QString &folder,
                                                        const QString &user, double *totalSize, QString *error)
{
    if (totalSize)
        *totalSize = 0;
    Master master(folder, user, error);
    if (!master.isOpen())
        return {};
    // ORDER BY 1 sorts by the only selected column, the path, so files of one folder stand close
    // together. The list is paced.
    const QStringList paths =
        master.paths(select(kOBMainTable, kUnderPrefix + QStringLiteral(" AND BACKUP_STATUS = '0' ORDER BY 1")),
                     {prefix, prefix}, true);
    if (totalSize)
        *totalSize = master.db().scalar(sum(kOBMainTable, QStringLiteral("BACKUP_STATUS = '0'"))).toDouble();
    return paths;
}
