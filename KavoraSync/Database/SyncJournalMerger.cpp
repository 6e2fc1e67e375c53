/*
 * Replays the rows of one journal, in the order they were written, into a master database inside a
 * single exclusive transaction. mergeInto() brings the schema up to date, checks whether the
 * journal's name is already recorded, applies the rows and records the name, so a journal takes
 * effect as a whole or not at all. applyRow() sends each row to the insert, delete, update or
 * rename handler, and these share the master connection, its column list and mOutcome. Helpers
 * return false after noting the error through fail(), which unwinds to the rollback.
 */
#include "KavoraSync/Database/SyncJournalMerger.h"

#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Database/SyncPacing.h"
#include "KavoraSync/Database/SyncPathRange.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <exception>

namespace {

constexpr int kRowsPerRead = 1000;

QMutex gObserverLock;
std::function<void(qint64)> gRowObserver;

void notifyRowApplied(qint64 rows)
{
    // The observer is copied and then called without the lock, so it may itself call
    // setRowObserver() without a deadlock.
    std::function<void(qint64)> observer;
    {
        QMutexLocker lock(&gObserverLock);
        observer = gRowObserver;
    }
    if (observer)
        observer(rows);
}

// Missing and null values become "NA", but an empty text can pass through, which is why the delete
// and rename handlers test for both.
QString textOrNA(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toString() : kNotAvailable;
}

// A reference id that says nothing ("NA", empty, blanks) reads as "NA".
QString refOrNA(const QVariant &value)
{
    const QString text = textOrNA(value);
    return text.trimmed().isEmpty() ? kNotAvailable : text;
}

// A whole number (a time in nanoseconds, a server version), or null where
// the row did not carry one.
QVariant numberOrNull(const QVariant &value)
{
    // "NA" or an empty text fails to parse and gives null, which keeps "not known" apart from a
    // real 0.
    bool ok = false;
    const qint64 ns = value.toString().trimmed().toLongLong(&ok);
    return ok ? QVariant(ns) : QVariant();
}

qint64 sizeOf(const QVariant &value)
{
    // Text that is not a number, such as "NA", counts as size 0.
    return value.toString().trimmed().toLongLong();
}

bool flagOf(const QVariant &value)
{
    const QString text = value.toString().trimmed().toLower();
    // "1", "TRUE" and " yes " are true; "0", "NA" and an empty text are false, because text that
    // does not parse yields 0.
    return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
}

// SQLite ignores case in column names but the lookups in Row and QStringList do not, so names are
// brought to one case before they are compared or used as keys.
QString upper(const QString &name)
{
    return name.toUpper();
}

// Columns of the current layout, in insert order, with what ADD COLUMN needs
// to bring an older table up to date.
struct Column
{
    QString name;
    QString definition;
};
// The order must match the values built by masterValues(). The first ten columns are written to
// either kind of table, the last three when hasRefId() holds, hence the counts 13 and 10 used
// below. The path column has no definition because migrateMainTable() refuses a table without it
// instead of adding it.
const QList<Column> kMainColumns = {
    {kColumnFilePath, QString()},
    {kColumnFileLMD, QStringLiteral("char(256) DEFAULT 'NA'")},
    {kColumnFileSize, QStringLiteral("__int64 DEFAULT 0")},
    {kColumnEncMethod, QStringLiteral("char(3) DEFAULT 'NA'")},
    {kColumnEncEnabled, QStringLiteral("char(300) DEFAULT 'NA'")},
    {kColumnFileType, QStringLiteral("bool DEFAULT 0")},
    {kColumnBackupsetLMD, QStringLiteral("char(50) DEFAULT 'NA'")},
    {kColumnSyncDate, QStringLiteral("char(50) DEFAULT 'NA'")},
    {kColumnBackupStatus, QStringLiteral("bool DEFAULT '0'")},
    {kColumnRestoreStatus, QStringLiteral("bool DEFAULT '1'")},
    {kColumnRefID, QStringLiteral("char(1024) DEFAULT 'NA'")},
    {kColumnFileLMDNs, QStringLiteral("__int64")},
    {kColumnFileVersion, QStringLiteral("__int64")},
};

QString joinedNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(kMainColumns.at(i).name);
    return names.join(QStringLiteral(", "));
}

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QLatin1Char(','));
}

} // namespace

// The journal is kept by reference and must outlive the merger. The name identifies the journal in
// MERGED_JOURNALS, so a repeated merge has to pass the same name to be recognised.
SyncJournalMerger::SyncJournalMerger(SqlDatabase &journal, const QString &journalName, Target target)
    : mJournal(journal)
    , mJournalName(journalName)
    , mTarget(target)
{
}

void SyncJournalMerger::setRowObserver(std::function<void(qint64)> observer)
{
    QMutexLocker lock(&gObserverLock);
    gRowObserver = std::move(observer);
}

QString SyncJournalMerger::mainTable() const
{
    return mTarget == Target::Main ? kMainTable : kOBMainTable;
}

QString SyncJournalMerger::tempTable() const
{
    return mTarget == Target::Main ? kTempTable : kOBTempTable;
}

SyncJournalMerger::Outcome SyncJournalMerger::mergeInto(const QString &masterFile)
{
    mOutcome = Outcome();
    SqlDatabase master;
    if (!master.open(masterFile, &mOutcome.error)) {
        mOutcome.errorKind = master.lastErrorKind();
        return mOutcome;
    }
    QFile::setPermissions(masterFile, QFile::ReadOwner | QFile::WriteOwner);
    return mergeInto(master);
}

SyncJournalMerger::Outcome SyncJournalMerger::mergeInto(SqlDatabase &master)
{
    mOutcome = Outcome();
    mMaster = &master;
    // Taking the write lock at the start keeps other connections from writing between the check
    // for an earlier merge and the commit. If this fails no transaction has begun, so there is
    // nothing to roll back.
    if (!mMaster->exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        fail(*mMaster);
        return mOutcome;
    }
    bool ok = false;
    bool merged = false;
    try {
        // The order matters: the schema step creates MERGED_JOURNALS, which the check then reads.
        // The name is inserted in the same transaction as the rows, so an interruption leaves both
        // or neither, and merging the same journal again changes no file rows.
        ok = prepareSchema() && alreadyMerged(&merged)
             && (merged
                 || (applyRows()
                     && (mMaster->exec(QStringLiteral("INSERT INTO MERGED_JOURNALS(NAME) VALUES(?)"), {mJournalName})
                         || fail(*mMaster))));
    } catch (const std::exception &exception) {
        SyncTrace::daemon(QStringLiteral("updateMasterDatabaseWorker-Exception:%1").arg(QString::fromUtf8(exception.what())));
        // An exception becomes an ordinary failure here, so the rollback below still runs.
        ok = fail(QStringLiteral("exception: ") + QString::fromUtf8(exception.what()));
    }
    if (ok && !mMaster->exec(QStringLiteral("COMMIT")))
        ok = fail(*mMaster);
    // The error was copied into mOutcome before this point, so the rollback cannot overwrite it.
    if (!ok)
        mMaster->exec(QStringLiteral("ROLLBACK"));
    // Success is reported after the commit has gone through. rowsApplied and uploadSetChanged may
    // already have been raised by rows that were then rolled back, so a caller has to look at the
    // status first.
    if (ok)
        mOutcome.status = merged ? Outcome::Status::AlreadyMerged : Outcome::Status::Merged;
    return mOutcome;
}

bool SyncJournalMerger::prepareSchema()
{
    if (!mMaster->tableExists(mainTable())) {
        const QString create = mTarget == Target::Main ? SyncSchema::kCreateMaster : SyncSchema::kCreateOBMaster;
        if (!mMaster->exec(create))
            return fail(*mMaster);
    } else if (mTarget == Target::Main && !migrateMainTable()) {
        return false;
    }
    if (!mMaster->exec(SyncSchema::kCreateMergedJournals))
        return fail(*mMaster);
    // Read after the table was created or migrated, because readMasterRow() pairs these names by
    // position with the values of SELECT *.
    mMasterColumns = mMaster->tableColumns(mainTable());
    for (QString &column : mMasterColumns)
        column = upper(column);
    return true;
}

// Adds, by name, every column of the current layout that the table lacks,
// whatever older layout it has.
bool SyncJournalMerger::migrateMainTable()
{
    // A table that stops at RESTORE_STATUS gains REF_ID, FILE_LMD_NS and FILE_VER; its existing
    // rows read 'NA' for the first and null for the other two. SQLite appends added columns at the
    // end, so the table's order can differ from kMainColumns, and the statements here name their
    // columns for that reason.
    QStringList present = mMaster->tableColumns(kMainTable);
    for (QString &column : present)
        column = upper(column);
    if (!present.contains(kColumnFilePath))
        return fail(QStringLiteral("FILE_TABLE has no FILEPATH column"));
    for (const Column &column : kMainColumns) {
        if (present.contains(column.name))
            continue;
        if (!mMaster->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(kMainTable, column.name, column.definition)))
            return fail(*mMaster);
    }
    return true;
}

bool SyncJournalMerger::alreadyMerged(bool *merged)
{
    // count(*) yields a row even for an empty table, so an invalid result means the query failed,
    // not that the journal is new.
    const QVariant count = mMaster->scalar(QStringLiteral("SELECT count(*) FROM MERGED_JOURNALS WHERE NAME = ?"),
                                          {mJournalName});
    if (!count.isValid())
        return fail(*mMaster);
    *merged = count.toLongLong() > 0;
    return true;
}

bool SyncJournalMerger::applyRows()
{
    // A journal without its table is treated as having no rows: the merge succeeds and the name is
    // still recorded. An error while looking for the table is blamed on the journal.
    if (!mJournal.tableExists(tempTable()))
        return mJournal.lastErrorKind() == SqlDatabase::ErrorKind::None || fail(mJournal, true);
    QStringList columns = mJournal.tableColumns(tempTable());
    for (QString &column : columns)
        column = upper(column);
    // Row order is write order, so a later row for a path is applied on top of an earlier one.
    // Each read continues after the last rowid seen instead of using an offset. With 2500 rows
    // numbered from 1, the reads start after 0, 1000, 2000 and 2500, and the last, empty one ends
    // the loop.
    const QString select =
        QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid > ? ORDER BY rowid LIMIT %2").arg(tempTable()).arg(kRowsPerRead);
    qint64 lastRowId = 0;
    for (;;) {
        const QList<QVariantList> rows = mJournal.query(select, {lastRowId});
        if (mJournal.lastErrorKind() != SqlDatabase::ErrorKind::None)
            return fail(mJournal, true);
        if (rows.isEmpty())
            return true;
        for (const QVariantList &values : rows) {
            lastRowId = values.value(0).toLongLong();
            Row row;
            // Value 0 is the rowid selected in front of the columns, so column i sits at i + 1.
            for (int i = 0; i < columns.size(); ++i)
                row.insert(columns.at(i), values.value(i + 1));
            if (!applyRow(row))
                return false;
            notifyRowApplied(++mOutcome.rowsApplied);
            pace(mOutcome.rowsApplied);
        }
    }
}

void SyncJournalMerger::pace(qint64 rowsRead) const
{
    // The pause is taken while the master's exclusive transaction is open, so larger values here
    // also keep other writers waiting longer.
    if (mTarget == Target::Main)
        SyncPacing::pauseAfter(rowsRead, 50, 0.5);
    else
        SyncPacing::pauseAfter(rowsRead, 100, 0.1);
}

bool SyncJournalMerger::applyRow(const Row &row)
{
    const QString operation = textOrNA(row.value(kColumnOperationType));
    if (operation == kOperationTypeInsert)
        return applyInsert(row);
    if (operation == kOperationTypeDelete)
        return applyDelete(textOrNA(row.value(kColumnFilePath)));
    if (operation == kOperationTypeUpdate)
        return applyUpdate(row);
    if (operation == kOperationTypeRename)
        return applyRename(row);
    // An unknown operation is logged and counted as handled, so one such row does not hold back
    // the rest of the journal.
    SyncTrace::daemon(QStringLiteral("Journal %1: row of unknown operation \"%2\" left out").arg(mJournalName, operation));
    return true;
}

// Path, encryption fields and file type come from the path argument and row, the sync state from
// source. An insert passes the same row twice; a move passes the master's old row as source, so
// the item keeps its times, checksum and status under the new path.
QVariantList SyncJournalMerger::masterValues(const QString &path, const Row &row, const Row &source) const
{
    QVariantList values = {path,
                           textOrNA(source.value(kColumnFileLMD)),
                           sizeOf(source.value(kColumnFileSize)),
                           textOrNA(row.value(kColumnEncMethod)),
                           textOrNA(row.value(kColumnEncEnabled)),
                           int(flagOf(row.value(kColumnFileType))),
                           textOrNA(source.value(kColumnBackupsetLMD)),
                           textOrNA(source.value(kColumnSyncDate)),
                           textOrNA(source.value(kColumnBackupStatus)),
                           textOrNA(source.value(kColumnRestoreStatus))};
    if (hasRefId())
        values << refOrNA(source.value(kColumnRefID)) << numberOrNull(source.value(kColumnFileLMDNs))
               << numberOrNull(source.value(kColumnFileVersion));
    return values;
}

bool SyncJournalMerger::applyInsert(const Row &row)
{
    const QString path = textOrNA(row.value(kColumnFilePath));
    Row master;
    bool found = false;
    if (!readMasterRow(path, &master, &found))
        return false;
    // FILEPATH already has a row, so the journal's insert is weighed against it instead of being
    // written blindly.
    if (found)
        return reconcile(row, master);
    const int count = hasRefId() ? 13 : 10;
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES(%3)").arg(mainTable(), joinedNames(count), placeholders(count));
    return mMaster->exec(insert, masterValues(path, row, row)) || fail(*mMaster);
}

bool SyncJournalMerger::reconcile(const Row &row, const Row &master)
{
    const QString path = textOrNA(row.value(kColumnFilePath));
    const QVariant cdpValue = row.value(kColumnCDP);
    // Out-of-box rows without a mark replace the master's; main rows compare times.
    const bool missingCdp = !cdpValue.isValid() || cdpValue.isNull();
    // A mark of "1" replaces the master's state whatever the times say. Any other mark goes on to
    // the time comparison, for out-of-box rows too.
    const bool replaces = missingCdp ? mTarget == Target::OutOfBox : textOrNA(cdpValue) == QLatin1String("1");
    const QString lmd = textOrNA(row.value(kColumnFileLMD));
    const QString checksum = textOrNA(row.value(kColumnBackupsetLMD));
    const QString refId = refOrNA(row.value(kColumnRefID));
    const qint64 size = sizeOf(row.value(kColumnFileSize));
    const QVariant lmdNs = numberOrNull(row.value(kColumnFileLMDNs));
    const QVariant version = numberOrNull(row.value(kColumnFileVersion));
    const QString syncDate = textOrNA(row.value(kColumnSyncDate));
    if (replaces) {
        return updateState(path, {lmd, size, checksum, syncDate, textOrNA(row.value(kColumnBackupStatus)),
                                  textOrNA(row.value(kColumnRestoreStatus)), refId, lmdNs, version});
    }
    // Without a readable time in the journal row there is nothing to compare, and the master row
    // stays as it is.
    const QDateTime journalTime = SyncDateText::dateFromString(lmd);
    if (!journalTime.isValid())
        return true;
    // A master time that cannot be read counts as not later, so the journal's row is accepted.
    const QDateTime masterTime = SyncDateText::dateFromString(textOrNA(master.value(kColumnFileLMD)));
    // Times are kept to the second: a change within the second of the last
    // sync carries the same time and must still count as a change.
    const bool notEarlier = !masterTime.isValid() || journalTime >= masterTime;
    // With a master time of 10:00:05, a checksum row of 10:00:05 is stored and one of 10:00:04 is
    // dropped as describing older content. Either way the function returns here, leaving the
    // status columns and uploadSetChanged alone.
    if (mTarget == Target::Main && checksum != kNotAvailable) {
        // A checksum of the content on record, not a change of the file.
        return !notEarlier
               || mMaster->exec(QStringLiteral("UPDATE %1 SET BKSET_LMD = ? WHERE FILEPATH = ?").arg(mainTable()),
                               {checksum, path})
               || fail(*mMaster);
    }
    // The row is what the folder's watcher or walk found at the path (the
    // records of the engine's own transfers replace the state above). A
    // time that went back is a change all the same: a version put back, a
    // copy that kept its own time, an archive unpacked or a file moved in
    // over it. The echo of the engine's own write that passes for a change
    // is known by its content seal before anything goes up. Only a row that
    // still waits for its download takes an earlier time for the old copy
    // the download replaces: sent, it would go over the server's newer one.
    if (!notEarlier && waitsForDownload(master))
        return true;
    // Backup status "0" with restore status "1" marks the file as waiting for upload and not for
    // download. For a master time of 12:00 and a journal time of 11:00 this point is reached when
    // the master's restore status is "1"; with "0" the row was left alone above.
    mOutcome.uploadSetChanged = true;
    return updateState(path, {lmd, size, checksum, syncDate, QStringLiteral("0"), QStringLiteral("1"), refId, lmdNs, version});
}

// A missing or "NA" status does not count as waiting.
bool SyncJournalMerger::waitsForDownload(const Row &master)
{
    return textOrNA(master.value(kColumnRestoreStatus)).trimmed() == QLatin1String("0");
}

// state: FILE_LMD, FILE_SIZE, BKSET_LMD, SYNC_DATE, BACKUP_STATUS, RESTORE_STATUS, REF_ID[, FILE_LMD_NS
// [, FILE_VER]] (a state without FILE_LMD_NS leaves it empty: the old value no
// longer describes the file; one without FILE_VER keeps the version known, as
// "NA" keeps the id: a local change says nothing of the server's copy)
bool SyncJournalMerger::updateState(const QString &path, const QVariantList &state)
{
    // Binds must follow the order of the question marks, so each optional part adds its text and
    // its values together. A path without a row changes nothing and still counts as success.
    QString statement = QStringLiteral("UPDATE %1 SET FILE_LMD = ?, FILE_SIZE = ?, BKSET_LMD = ?, SYNC_DATE = ?, "
                                       "BACKUP_STATUS = ?, RESTORE_STATUS = ?")
                            .arg(mainTable());
    QVariantList binds = state.mid(0, 6);
    if (hasRefId()) {
        statement += QStringLiteral(", REF_ID = CASE WHEN ? = 'NA' THEN REF_ID ELSE ? END");
        // The id is bound twice because the CASE has two placeholders, one for the test and one
        // for the new value.
        binds << state.value(6) << state.value(6);
        statement += QStringLiteral(", FILE_LMD_NS = ?, FILE_VER = coalesce(?, FILE_VER)");
        // Reading past the end of a shorter state gives an invalid QVariant, which is bound as
        // null: the nanosecond time is cleared and coalesce() keeps the version.
        binds << state.value(7) << state.value(8);
    }
    statement += QStringLiteral(" WHERE FILEPATH = ?");
    binds << path;
    return mMaster->exec(statement, binds) || fail(*mMaster);
}

// Removes the item's row and every row below it: a folder goes with its content.
bool SyncJournalMerger::applyDelete(const QString &path)
{
    // A row without a usable path is skipped before it can be turned into a range that deletes.
    if (path.isEmpty() || path == kNotAvailable)
        return true;
    const QString statement =
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(mainTable(), SyncPathRange::kAtOrBelow);
    return mMaster->exec(statement, SyncPathRange::atOrBelow(path)) || fail(*mMaster);
}

// Unlike an insert that meets an existing row, an update overwrites the state without comparing
// times, and it does not add a row for an unknown path.
bool SyncJournalMerger::applyUpdate(const Row &row)
{
    return updateState(textOrNA(row.value(kColumnFilePath)),
                       {textOrNA(row.value(kColumnFileLMD)), sizeOf(row.value(kColumnFileSize)),
                        textOrNA(row.value(kColumnBackupsetLMD)), textOrNA(row.value(kColumnSyncDate)),
                        textOrNA(row.value(kColumnBackupStatus)), textOrNA(row.value(kColumnRestoreStatus)),
                        refOrNA(row.value(kColumnRefID)), numberOrNull(row.value(kColumnFileLMDNs)),
                        numberOrNull(row.value(kColumnFileVersion))});
}

// The moved item's rows take the new path and replace whatever rows stood
// there: on disk the new path now holds the moved item.
bool SyncJournalMerger::applyRename(const Row &row)
{
    const QString oldPath = textOrNA(row.value(kColumnFilePath));
    // In a rename row the FILE_LMD column carries the new path, not a time.
    const QString newPath = textOrNA(row.value(kColumnFileLMD));
    if (oldPath == newPath || newPath == kNotAvailable || newPath.isEmpty() || oldPath.isEmpty())
        return true;
    bool moved = false;
    // The item's own row goes first and the rows below it follow in a separate statement, since
    // kBelow leaves the item itself out. Renaming a/x to a/y moves a/x first and then turns
    // a/x/1.txt into a/y/1.txt.
    if (!moveOwnRow(oldPath, newPath, row, &moved))
        return false;
    const QString moveBelow = QStringLiteral("UPDATE OR REPLACE %1 SET FILEPATH = %2 WHERE %3")
                                  .arg(mainTable(), SyncPathRange::kMovedPath, SyncPathRange::kBelow);
    // The values for the new path come before those for the range, as their placeholders do in the
    // statement.
    if (!mMaster->exec(moveBelow, SyncPathRange::moved(newPath, oldPath) + SyncPathRange::below(oldPath)))
        return fail(*mMaster);
    // Must be read before another statement runs on the master, as that would replace the count.
    const bool movedBelow = mMaster->changes() > 0;
    // A folder the master did not know needs no row of its own here; only a file goes on to be
    // recorded.
    if (moved || movedBelow || flagOf(row.value(kColumnFileType)))
        return true;
    // A file the master did not know: record it under its new name, to be uploaded.
    if (mTarget == Target::OutOfBox && !QFileInfo(newPath).isFile())
        return true;
    return recordUnknownTarget(newPath, row);
}

bool SyncJournalMerger::moveOwnRow(const QString &oldPath, const QString &newPath, const Row &row, bool *moved)
{
    Row master;
    if (!readMasterRow(oldPath, &master, moved))
        return false;
    if (!*moved)
        return true;
    Row movedRow = row;
    // The type is true if either side says so, so a rename row that lacks the flag does not turn a
    // known folder into a file.
    movedRow.insert(kColumnFileType, int(flagOf(row.value(kColumnFileType)) || flagOf(master.value(kColumnFileType))));
    const int count = hasRefId() ? 13 : 10;
    const QString insert = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES(%3)")
                               .arg(mainTable(), joinedNames(count), placeholders(count));
    // The insert replaces a row already at the new path, then the old row goes. The two paths must
    // differ, which applyRename() has checked, or the delete would remove the row just written.
    return (mMaster->exec(insert, masterValues(newPath, movedRow, master))
            && mMaster->exec(QStringLiteral("DELETE FROM %1 WHERE FILEPATH = ?").arg(mainTable()), {oldPath}))
           || fail(*mMaster);
}

bool SyncJournalMerger::recordUnknownTarget(const QString &newPath, const Row &row)
{
    // The journal row's FILE_LMD holds the new path, so it must not be stored as a time. The state
    // is reset to unknown values and to the status pair that asks for an upload.
    Row unknown = row;
    unknown.insert(kColumnFileLMD, kNotAvailable);
    unknown.insert(kColumnFileSize, 0);
    unknown.insert(kColumnBackupsetLMD, kNotAvailable);
    unknown.insert(kColumnSyncDate, kNotAvailable);
    unknown.insert(kColumnBackupStatus, QStringLiteral("0"));
    unknown.insert(kColumnRestoreStatus, QStringLiteral("1"));
    Row existing;
    bool found = false;
    if (!readMasterRow(newPath, &existing, &found))
        return false;
    if (found) {
        // The state has seven values: without a nanosecond time or a version, the first is cleared
        // and the known version is kept. An id of "NA" likewise leaves the stored one.
        return updateState(newPath, {kNotAvailable, 0, kNotAvailable, kNotAvailable, QStringLiteral("0"),
                                     QStringLiteral("1"), refOrNA(row.value(kColumnRefID))});
    }
    const int count = hasRefId() ? 13 : 10;
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES(%3)").arg(mainTable(), joinedNames(count), placeholders(count));
    return mMaster->exec(insert, masterValues(newPath, unknown, unknown)) || fail(*mMaster);
}

bool SyncJournalMerger::readMasterRow(const QString &path, Row *row, bool *found)
{
    const QList<QVariantList> rows =
        mMaster->query(QStringLiteral("SELECT * FROM %1 WHERE FILEPATH = ?").arg(mainTable()), {path});
    // An empty result can also come from a failed query, so the error is checked before it is read
    // as "not found". When no row is found, the caller's row is left untouched.
    if (mMaster->lastErrorKind() != SqlDatabase::ErrorKind::None)
        return fail(*mMaster);
    *found = !rows.isEmpty();
    if (*found) {
        for (int i = 0; i < mMasterColumns.size(); ++i)
            row->insert(mMasterColumns.at(i), rows.first().value(i));
    }
    return true;
}

// Returns false so that callers can write "exec(...) || fail(...)". It has to run before the next
// statement on the same database, which could replace the last error. journalAtFault tells the
// caller which of the two databases failed.
bool SyncJournalMerger::fail(SqlDatabase &db, bool journalAtFault)
{
    mOutcome.error = db.lastError();
    mOutcome.errorKind = db.lastErrorKind();
    mOutcome.journalAtFault = journalAtFault;
    return false;
}

bool SyncJournalMerger::fail(const QString &message, SqlDatabase::ErrorKind kind)
{
    mOutcome.error = message;
    mOutcome.errorKind = kind;
    return false;
}
