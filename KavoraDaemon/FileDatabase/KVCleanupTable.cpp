/*
 * Maintains trfile_cleanup, the table of files a cleanup works through, for one backup set at a
 * time. Rows come in from a list of paths or as a copy of trfile rows, are dated or removed by
 * path, and are read back for the entries of a backup set. Rows point to trfolder through DIRID,
 * so adding and dating first resolve the folder, creating its chain when needed. For account type
 * 0 folders are told apart by computer name as well, which is why many statements have one more
 * condition and one more bind.
 */
#include "KavoraDaemon/FileDatabase/KVCleanupTable.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetScope.h"
#include "KavoraDaemon/FileDatabase/KVBatchRows.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVFolderRows.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

QString mpcNameOf(const KVBackupSetScope &scope)
{
    // Other account types, and a scope whose callback is unset, get an empty name.
    return scope.accountType == 0 && scope.mpcName ? scope.mpcName() : QString();
}

// An entry on an attached disk counts only while that disk is mounted and
// writable.
bool isOnAbsentVolume(const QString &entry)
{
    static const QStringList areas{QStringLiteral("/media/"), QStringLiteral("/run/media/"), QStringLiteral("/mnt/")};
    const bool inArea = std::any_of(areas.cbegin(), areas.cend(), [&](const QString &area) { return entry.startsWith(area); });
    if (!inArea)
        return false;
    // Reached for entries in the three areas only; /home/u/a.txt has already been let through
    // without a look at the mounts. No volume root, or one that cannot be written, counts as
    // absent.
    const QString volume = MountTable::volumeRootFor(entry);
    return volume.isEmpty() || !QFileInfo(volume).isWritable();
}

// The folders of an entry: for a folder entry its stored name and all below
// it; for a file entry the stored name of its folder alone.
QString folderCondition(bool computer)
{
    // The pattern is bound first and the computer name second, and callers must add their binds in
    // that order. ESCAPE makes the backslash the escape character, so that a % or _ in a folder
    // name can be matched literally.
    return computer ? QStringLiteral("SELECT DIRID FROM trfolder WHERE NAME LIKE ? ESCAPE '\\' AND MPC_NAME = ?")
                    : QStringLiteral("SELECT DIRID FROM trfolder WHERE NAME LIKE ? ESCAPE '\\'");
}

// Whether the insert of an entry's values would be ignored: the test of its
// unique constraint on the folder, name and set, from the batch's read of
// the folder or else on its own. Most entries of a re-run are there
// already, and either is a fraction of the cost of an ignored insert.
bool hasEntry(SqlDatabase &db, KVBatchRows &stored, const KVBatchRows::Entry &entry, const QVariantList &values)
{
    static const QString present =
        QStringLiteral("SELECT 1 FROM trfile_cleanup WHERE DIRID = ? AND NAME = ? AND BKSET_NAME = ?");
    switch (stored.find(entry, values.at(0))) {
    case KVBatchRows::Stored::Present:
        return true;
    case KVBatchRows::Stored::Absent:
        return false;
    case KVBatchRows::Stored::Unknown:
        break;
    }
    // Positions 0, 1 and 7 of the insert's values are the folder id, the quoted name and the
    // backup set. This single query runs only when the batch's read gives no answer.
    return db.scalar(present, {values.at(0), values.at(1), values.at(7)}).isValid();
}

// An ignored insert still uses up the next id of the table. Entries found
// present skip their insert, so the ids those inserts would have used up
// are used up here, before the next insert and at the end: later rows get
// the ids, and so the order within a folder, they always had.
void useUpIds(SqlDatabase &db, qint64 &count)
{
    if (count == 0)
        return;
    // Starts from the larger of the sequence and the highest id in the table, then adds the count.
    // With both at 40 and three entries skipped, seq becomes 43 and the next insert gets 44. A
    // count above zero means an entry was found present, so the inner max has a row to work on.
    db.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, (SELECT max(FILEID) FROM trfile_cleanup)) + ? "
                           "WHERE name = 'trfile_cleanup'"),
            {count});
    count = 0;
}

} // namespace

// Looks the folder up, creates its chain if it is missing, and looks it up again, since the id is
// taken from the lookup and not from the insert. The cache is keyed by folder alone, so one hash
// must serve a single database and computer name; the callers make a new one for each call.
QString KVCleanupTable::folderId(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                                 QHash<QString, QString> &known, const QString &mpcName)
{
    const auto cached = known.constFind(folder);
    if (cached != known.cend())
        return *cached;
    auto lookUp = [&] {
        return scope.accountType == 0 ? KVFolderRows::fetchDiridForComputer(db, folder, mpcName)
                                      : KVFolderRows::fetchDirid(db, folder);
    };
    QString id = lookUp();
    if (id.isNull()) {
        if (scope.accountType == 0)
            KVFolderRows::insertChainForComputer(db, folder, mpcName);
        else
            KVFolderRows::insertChain(db, folder);
        id = lookUp();
    }
    // A failed lookup is not cached, so the next entry of the same folder tries again. Callers
    // skip an entry whose id is null.
    if (!id.isNull())
        known.insert(folder, id);
    return id;
}

bool KVCleanupTable::addEntries(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths)
{
    static const QString insert = QStringLiteral(
        "INSERT OR IGNORE INTO trfile_cleanup (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, "
        "BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, SEEK_ID, FULLPATHSEEK_ID, EXCLUDED, SYNC_DATE) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    const QString mpcName = mpcNameOf(scope);
    const QString empty(QLatin1String(""));
    const QString setDate = scope.accountType == 0 ? empty : QStringLiteral("NA");
    // One list of values for every entry: only the folder, the name and the thumb flag change.
    QVariantList binds{QString(), QString(), empty, empty, empty, setDate, 0, scope.backupSetName,
                       empty, QVariant(), empty, empty, empty, QStringLiteral("NA")};
    KVBatchRows stored(db, QStringLiteral("trfile_cleanup"), scope.backupSetName, paths);
    QHash<QString, QString> known;
    qint64 skipped = 0;
    bool result = true;
    for (const KVBatchRows::Entry &entry : stored.entries()) {
        const QString id = folderId(db, scope, stored.folderOf(entry), known, mpcName);
        if (id.isNull())
            continue;
        // Positions 0, 1 and 9 are the ones that change between entries. The thumb flag is filled
        // in only just before an insert, as the presence test does not need it.
        binds[0] = id;
        binds[1] = entry.quotedName;
        if (hasEntry(db, stored, entry, binds)) {
            ++skipped;
            // An entry already present counts as success, just as an ignored insert would.
            result = true;
            continue;
        }
        useUpIds(db, skipped);
        binds[9] = KVStoredForms::thumbFlag(entry.path);
        result = db.exec(insert, binds);
    }
    // Uses up the ids of entries skipped after the last insert; without it the next call's rows
    // would get lower ids.
    useUpIds(db, skipped);
    return result;
}

bool KVCleanupTable::copyBackedUpRows(SqlDatabase &db, const KVBackupSetScope &scope)
{
    const QString columns = QStringLiteral("DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, "
                                           "BACKUP_STATUS, BKSET_NAME, HASH_VALUE, THUMB, EXCLUDED, CONSIDERED, SEEK_ID, "
                                           "FULLPATHSEEK_ID");
    // The one column list fills both %1 places, so source and target columns cannot drift apart.
    // Rows with status 0 are copied, and those already in the cleanup table are left as they are.
    const bool copied = db.exec(QStringLiteral("INSERT OR IGNORE INTO trfile_cleanup (%1) SELECT %1 FROM trfile WHERE "
                                               "BACKUP_STATUS = ? AND BKSET_NAME = ?")
                                    .arg(columns),
                                {0, scope.backupSetName});
    if (!copied)
        logDedupTrace(QStringLiteral("updateCleanupTableForProfile  error %1 for path %2").arg(db.lastError(), db.path()));
    return copied;
}

bool KVCleanupTable::removeDeletedFiles(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths)
{
    const bool computer = scope.accountType == 0;
    const QString mpcName = mpcNameOf(scope);
    bool result = true;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        if (path.endsWith(QLatin1Char('/'))) {
            // The closing quote is cut off the stored form before it becomes a prefix, because the
            // names of folders further down go on where that quote stands. With the quote left in,
            // they would not match.
            QVariantList binds{KVStoredForms::likePrefix(KVStoredForms::quotedFolder(KVStoredForms::standardPath(path)).chopped(1))};
            if (computer)
                binds << mpcName;
            binds << scope.backupSetName;
            result = db.exec(QStringLiteral("DELETE FROM trfile_cleanup WHERE DIRID IN (%1) AND BKSET_NAME = ?")
                                 .arg(folderCondition(computer)),
                             binds);
            continue;
        }
        // The binds follow the placeholders: name, folder, computer name for account type 0, and
        // the backup set last.
        QVariantList binds{KVStoredForms::quotedName(path), KVStoredForms::quotedParentFolder(path)};
        if (computer)
            binds << mpcName;
        binds << scope.backupSetName;
        result = db.exec(QStringLiteral("DELETE FROM trfile_cleanup WHERE NAME = ? AND DIRID IN (SELECT DIRID FROM "
                                        "trfolder WHERE NAME = ?%1) AND BKSET_NAME = ?")
                             .arg(computer ? QStringLiteral(" AND MPC_NAME = ?") : QString()),
                         binds);
    }
    return result;
}

bool KVCleanupTable::updateSyncDates(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantList &records)
{
    const QString mpcName = mpcNameOf(scope);
    QHash<QString, QString> known;
    bool result = true;
    for (const QVariant &entry : records) {
        const QVariantMap record = entry.toMap();
        const QString path = record.value(QStringLiteral("fileName")).toString();
        if (path.isEmpty())
            continue;
        // This creates missing folder rows too, even though the statement after it only updates. A
        // file without a cleanup row is then simply not matched, which is no error.
        const QString id = folderId(db, scope, KVStoredForms::parentPath(path), known, mpcName);
        if (id.isNull())
            continue;
        result = db.exec(QStringLiteral("UPDATE trfile_cleanup SET SYNC_DATE = ? WHERE NAME = ? AND BKSET_NAME = ? AND DIRID = ?"),
                         {record.value(QStringLiteral("syncStatus")).toString(), KVStoredForms::quotedName(path),
                          scope.backupSetName, id});
    }
    return result;
}

QVariantList KVCleanupTable::fetchForPeriodicCleanup(SqlDatabase &db, const KVBackupSetScope &scope,
                                                     const QStringList &backupSet, const QString &timeStamp)
{
    QVariantList records;
    // The columns arrive in the order of the select in rowsUnder: folder, name, sync date, set
    // date. Passing the time stamp limits the rows to those whose BKSET_LMD differs from it; a
    // NULL date does not pass that test.
    for (const QVariantList &row : rowsUnder(db, scope, backupSet, &timeStamp)) {
        records.append(QVariantMap{
            {QStringLiteral("FILEPATH"), KVStoredForms::fullPath(row.value(0).toString(), row.value(1).toString())},
            {QStringLiteral("SYNC_DATE"), row.value(2).toString()},
            {QStringLiteral("BKSET_LMD"), row.value(3).toString()}});
    }
    return records;
}

QStringList KVCleanupTable::filesUnder(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &backupSet)
{
    QStringList paths;
    // The null pointer leaves out the date test, so rows come back whatever their BKSET_LMD.
    for (const QVariantList &row : rowsUnder(db, scope, backupSet, nullptr))
        paths.append(KVStoredForms::fullPath(row.value(0).toString(), row.value(1).toString()));
    return paths;
}

// Runs one query for each entry and joins the results in the order of the entries. An entry ending
// in a slash takes in the folder and what lies below it; any other entry is a single file. Rows
// are sorted by folder name within an entry only, and a file covered by two entries, such as
// /home/u/ and /home/u/a.txt, appears twice.
QList<QVariantList> KVCleanupTable::rowsUnder(SqlDatabase &db, const KVBackupSetScope &scope,
                                              const QStringList &backupSet, const QString *timeStamp)
{
    const bool computer = scope.accountType == 0;
    const QString mpcName = mpcNameOf(scope);
    const QString head = QStringLiteral(
        "SELECT trfolder.NAME, trfile_cleanup.NAME, trfile_cleanup.SYNC_DATE, trfile_cleanup.BKSET_LMD FROM "
        "trfile_cleanup INNER JOIN trfolder ON trfile_cleanup.DIRID = trfolder.DIRID WHERE %1trfile_cleanup.BKSET_NAME = ?")
                             .arg(timeStamp ? QStringLiteral("trfile_cleanup.BKSET_LMD <> ? AND ") : QString());
    QList<QVariantList> rows;
    for (const QString &entry : backupSet) {
        if (entry.isEmpty() || isOnAbsentVolume(entry))
            continue;
        QString sql;
        QVariantList binds;
        // The time stamp goes first because its test stands before the set's in the WHERE part.
        // The folder or file binds follow the set, and the computer name comes last in both forms.
        if (timeStamp)
            binds << *timeStamp;
        binds << scope.backupSetName;
        if (entry.endsWith(QLatin1Char('/'))) {
            sql = head + QStringLiteral(" AND trfile_cleanup.DIRID IN (%1) ORDER BY 1").arg(folderCondition(computer));
            binds << KVStoredForms::likePrefix(KVStoredForms::quotedFolder(KVStoredForms::standardPath(entry)).chopped(1));
        } else {
            sql = head + QStringLiteral(" AND trfile_cleanup.NAME = ? AND trfile_cleanup.DIRID IN (SELECT DIRID FROM "
                                        "trfolder WHERE NAME = ?%1) ORDER BY 1")
                             .arg(computer ? QStringLiteral(" AND MPC_NAME = ?") : QString());
            binds << KVStoredForms::quotedName(entry) << KVStoredForms::quotedParentFolder(entry);
        }
        if (computer)
            binds << mpcName;
        rows += db.query(sql, binds);
    }
    return rows;
}

qint64 KVCleanupTable::fileCount(SqlDatabase &db, const KVBackupSetScope &scope)
{
    // A query that gives no value is counted as 0.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM trfile_cleanup WHERE BKSET_NAME = ?"), {scope.backupSetName})
        .toLongLong();
}
