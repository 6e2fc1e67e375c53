/*
 * Keeps up to two SQLite mirrors of a user's backed-up files, one for the account and one for the
 * repository, and answers which checksums they hold. An initialize call comes first, as it makes
 * the queue that a mirror's reads and writes run on. Downloaded pages go from openPage through
 * writePage to closePage; removals made meanwhile are noted, so that withoutRemovedSince can drop
 * stale rows before insertRecords stores the rest. The removal methods and the row count work on
 * the account mirror when it exists, else on the repository's.
 */
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"

#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString kMirrorBackupSet = QStringLiteral("Default Backupset");
// insertRecords compares this with lastErrorCode to tell a row that exists already, which it then
// updates, from other failures, which it only logs.
constexpr int kConstraintFailed = 19;

void mirrorTrace(const QString &message)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(message, false);
}

QString folderTableSql()
{
    return QStringLiteral(
        "CREATE table if not exists trfolder (DIRID integer primary key autoincrement, NAME char(1024) not null collate "
        "nocase,FILE_LMD char(256),FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,SEEK_ID char(50),SYNC_DATE "
        "char(50),MPC_NAME char(1024),UNIQUE(NAME));CREATE index if not exists trfolder_indx ON trfolder (NAME)");
}

// The account mirror holds one row per folder, name and backup set, so a changed file meets its
// old row. The repository's key includes the checksum as well, so one path can have a row for each
// content. NAME is "collate nocase" and the key follows it: "a.txt" and "A.TXT" in one folder
// count as the same name.
QString fileTableSql(bool repository)
{
    return QStringLiteral(
               "CREATE table if not exists trfile (FILEID integer primary key autoincrement, DIRID integer not null, "
               "NAME char(1024) not null collate nocase,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer "
               "DEFAULT 0,BKSET_LMD char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME "
               "char(50),HASH_VALUE char(80),THUMB integer DEFAULT 0,EXCLUDED integer DEFAULT 0,CONSIDERED integer "
               "DEFAULT 0 ,SEEK_ID char(50),FULLPATHSEEK_ID char(50),VERSION integer DEFAULT 0,REPO_NUMBER "
               "char(50),SAVE_TIME char(50),REF_ID char(50),SOFT_LINK char(50),foreign key (DIRID) references "
               "trfolder (DIRID),%1);CREATE index if not exists trfile_indx ON trfile (NAME)")
        .arg(repository ? QStringLiteral("UNIQUE(dirid, name, bkset_name,HASH_VALUE)")
                        : QStringLiteral("UNIQUE(dirid, name, bkset_name)"));
}

// The fallback stands in only for a key the record lacks; an empty text that is present stays
// empty.
QString textOr(const QVariantMap &record, const char *key, const QString &fallback)
{
    const QVariant value = record.value(QLatin1String(key));
    return value.isValid() ? value.toString() : fallback;
}

// The stored folder row of a folder, made with its ancestors when missing;
// its DIRID, or -1.
qint64 folderId(SqlDatabase &db, const QString &folder, QHash<QString, qint64> &cache)
{
    // The cache spares a query for each further file of the same folder. It belongs to one
    // insertRecords call, so a DIRID deleted by a later removal is never taken from it.
    if (const auto cached = cache.constFind(folder); cached != cache.cend())
        return *cached;
    const QString select = QStringLiteral("SELECT DIRID FROM trfolder WHERE NAME = ?");
    QVariant id = db.scalar(select, {KVStoredForms::quotedFolder(folder)});
    if (!id.isValid()) {
        // Ancestors first, from the highest missing one down.
        QStringList missing;
        // Climbs until a stored folder or the root is met. With "/a" stored, "/a/b/c" leaves
        // "/a/b" and "/a/b/c" to insert, in that order, because each step prepends. The root is
        // never added here; its row comes from initializeMirror.
        for (QString path = folder; path != QLatin1String("/"); path = KVStoredForms::parentPath(path)) {
            if (db.scalar(select, {KVStoredForms::quotedFolder(path)}).isValid())
                break;
            missing.prepend(path);
        }
        for (const QString &path : missing) {
            const KVStoredForms::FolderAttributes attributes = KVStoredForms::folderAttributes(path);
            db.exec(QStringLiteral("INSERT INTO trfolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO,SEEK_ID) VALUES(?,?,?,?,?)"),
                    {KVStoredForms::quotedFolder(path), attributes.dateText, attributes.size, 0, QString()});
        }
        id = db.scalar(select, {KVStoredForms::quotedFolder(folder)});
    }
    // A failure is not cached, so the next file of this folder tries again.
    const qint64 value = id.isValid() ? id.toLongLong() : -1;
    if (value >= 0)
        cache.insert(folder, value);
    return value;
}

// The values must keep the order of the 19 columns that the INSERT in insertRecords names. They
// are bound by position, so a column added there needs its value at the same place here.
QVariantList fileRowValues(qint64 dirId, const QString &path, const QVariantMap &record)
{
    // The record's own size wins. Without one the local file's size is taken, and an empty text
    // when there is no local file either, so an unknown size can be told from a size of 0.
    QVariant size = record.value(QStringLiteral("fileSize"));
    if (!size.isValid()) {
        const QFileInfo local(path);
        size = local.exists() ? QVariant(local.size()) : QVariant(QString());
    }
    return {dirId,
            KVStoredForms::quotedName(path),
            QString(),
            size,
            QString(),
            QStringLiteral("NA"),
            QStringLiteral("NA"),
            1,
            kMirrorBackupSet,
            record.value(QStringLiteral("CHECKSUM")).toString(),
            KVStoredForms::thumbFlag(path),
            QString(),
            record.value(QStringLiteral("FULLPATH_SEEKID")).toString(),
            0,
            textOr(record, "REF_ID", QStringLiteral("0")),
            record.value(QStringLiteral("VERSION")).toLongLong(),
            textOr(record, "SOFT_LINK", QString()),
            QString(),
            textOr(record, "REPO_NUMBER", QStringLiteral("NA"))};
}

// The folder of the mirrors keeps out everyone but root.
bool makePrivateFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // The mode is set by a call of its own because mkpath leaves an existing folder's mode alone
    // and gives a new one the process's default. Only the last folder of the path is changed, and
    // a failure here keeps the mirror from being opened.
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

} // namespace

KVServerDatabaseController::KVServerDatabaseController(const QString &userName, const QString &profileName)
    : mUserName(userName), mProfileName(profileName)
{
}

KVServerDatabaseController::~KVServerDatabaseController()
{
    // Either queue is null when its initialize call was never made.
    for (const auto &queue : {mAccountQueue, mRepoQueue}) {
        if (queue) {
            queue->stop();
            queue->close();
        }
    }
}

QString KVServerDatabaseController::mirrorFolder(const QString &userName)
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("LDB_NEW_DEDUP"), {userName}));
}

// Both mirrors of a user lie in the same folder and differ only in the file's ending.
// fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums builds this path again to attach the
// account mirror, so the name must be made in one place.
QString KVServerDatabaseController::accountMirrorPath(const QString &userName)
{
    return mirrorFolder(userName) + QLatin1Char('/') + userName + QStringLiteral("_account.tr");
}

QString KVServerDatabaseController::repoMirrorPath(const QString &userName)
{
    return mirrorFolder(userName) + QLatin1Char('/') + userName + QStringLiteral("_repo.tr");
}

bool KVServerDatabaseController::initializeAccountServerDatabase(bool)
{
    mAccountDBPath = accountMirrorPath(mUserName);
    // The queue is set before the opening is tried, and initializeMirror reads it from the member.
    // It stays set when the opening fails, so a non-null queue does not mean an open mirror; the
    // return value tells.
    mAccountQueue = std::make_shared<SqlDatabaseQueue>();
    return initializeMirror(mAccountDBPath, false);
}

bool KVServerDatabaseController::initializeRepoServerDatabase(bool)
{
    mRepoDBPath = repoMirrorPath(mUserName);
    mRepoQueue = std::make_shared<SqlDatabaseQueue>();
    return initializeMirror(mRepoDBPath, true);
}

bool KVServerDatabaseController::initializeMirror(const QString &path, bool repository)
{
    // Only the traces use the prefix; it names the public method that the call came through.
    const QString prefix = repository ? QStringLiteral("initializeRepoServerDatabase")
                                      : QStringLiteral("initializeAccountServerDatabase");
    const auto mirror = repository ? mRepoQueue : mAccountQueue;
    // The account names one folder of its own: an empty or climbing name
    // would put the mirror beside every account's, or outside them.
    if (!TRUtility::isPlainName(mUserName)) {
        mirrorTrace(QStringLiteral("%1 refused: the account \"%2\" is not a single path component").arg(prefix, mUserName));
        return false;
    }
    QString error;
    if (!makePrivateFolder(mirrorFolder(mUserName)) || !mirror->open(path, &error, KVDatabaseKey::databaseKey())) {
        mirrorTrace(QStringLiteral("%1 cannot open %2: %3").arg(prefix, path, error));
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    bool folderCreated = false;
    bool fileCreated = false;
    // The tables are made only when trfolder is missing, so opening an existing mirror keeps its
    // rows. The two flags then stay false, and the trace below logs 0 for both although nothing
    // failed.
    mirror->inTransaction([&](SqlDatabase &db) {
        if (db.tableExists(QStringLiteral("trfolder")))
            return true;
        mirrorTrace(QStringLiteral("%1 create trfolder path-%2").arg(prefix, mirrorFolder(mUserName)));
        QString message;
        folderCreated = db.exec(folderTableSql(), {}, &message);
        if (!folderCreated)
            mirrorTrace(QStringLiteral("%1 trfolder error %2 path-%3").arg(prefix, message, path));
        fileCreated = db.exec(fileTableSql(repository), {}, &message);
        if (!fileCreated)
            mirrorTrace(QStringLiteral("%1 trfile error %2 path-%3").arg(prefix, message, path));
        // Names are stored with single quotes as part of the text, so the root is '/' including
        // its quotes. folderId needs this row: it stops its climb at the root without adding it,
        // and files directly under "/" take their DIRID from here.
        if (!db.exec(QStringLiteral("INSERT INTO trfolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO) VALUES(?,?,?,?)"),
                     {QStringLiteral("'/'"), QString(), 1024, 0}, &message))
            mirrorTrace(QStringLiteral("%1  error %2 path-%3").arg(prefix, message, path));
        return folderCreated && fileCreated;
    });
    // Every look-up asks by checksum; mirrors made before this index get it too.
    mirror->inDatabase([](SqlDatabase &db) {
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS trfile_hash_indx ON trfile (HASH_VALUE)"));
    });
    mirrorTrace(QStringLiteral("%1 at Path : %2 trfile creation : %3 trfolder creation : %4")
                    .arg(prefix, path)
                    .arg(int(fileCreated))
                    .arg(int(folderCreated)));
    // The result says that the mirror is open, not that its tables were made; errors in creating
    // them show only in the trace.
    return mirror->isOpen();
}

// The account mirror goes first even when both exist, so the callers' removals and counts then
// leave the repository mirror as it is.
std::shared_ptr<SqlDatabaseQueue> KVServerDatabaseController::queue() const
{
    return mAccountQueue ? mAccountQueue : mRepoQueue;
}

bool KVServerDatabaseController::addFilesToServerDBWithFilePathDetails(const QVariantList &records, const QString &,
                                                                       const QString &, int databaseType)
{
    return writeRecords(records, databaseType, nullptr);
}

// The serial returned marks the moment before the page is read, and the caller hands it back to
// writePage. If it is 7 and a file is removed during the download, that removal gets 8, and the
// file's row is left out of the page. Each openPage needs one closePage, or the removals noted
// since pile up.
quint64 KVServerDatabaseController::openPage()
{
    QMutexLocker lock(&mRemovalsLock);
    ++mOpenPages;
    return mRemovalSerial;
}

bool KVServerDatabaseController::writePage(const QVariantList &records, quint64 openedAt, int databaseType)
{
    return writeRecords(records, databaseType, &openedAt);
}

void KVServerDatabaseController::closePage()
{
    QMutexLocker lock(&mRemovalsLock);
    // The notes go only with the last open page, as another page may have been opened before some
    // of them. The serial is not reset, so numbers handed out earlier still compare correctly.
    if (mOpenPages > 0 && --mOpenPages == 0)
        mRemovals.clear();
}

// The removals run on the mirror's queue too, so a removal is either noted
// before the page's rows are sifted or finds them written.
bool KVServerDatabaseController::writeRecords(const QVariantList &records, int databaseType, const quint64 *openedAt)
{
    // A database type other than these two finds no mirror, and the call returns false.
    const auto mirror = databaseType == AccountDatabase ? mAccountQueue
                        : databaseType == RepositoryDatabase ? mRepoQueue
                                                             : nullptr;
    if (!mirror || records.isEmpty())
        return false;
    // Holds the outcome of the last row tried, not of the whole batch: true does not mean that
    // every row was stored, and the failed ones are found only in the trace.
    bool lastWritten = false;
    mirror->inTransaction([&](SqlDatabase &db) {
        // The sifting must happen inside this block. Done before it, a removal could run on the
        // queue between the sifting and the insert, and its file would come back. A null openedAt
        // means rows that belong to no page, which are written unsifted.
        lastWritten = insertRecords(db, openedAt ? withoutRemovedSince(records, *openedAt) : records);
        return true;
    });
    // Asks SQLite to give back the cache memory that the batch made it take; it runs after the
    // transaction, once the rows are done.
    mirror->inDatabase([](SqlDatabase &db) { db.exec(QStringLiteral("PRAGMA shrink_memory;")); });
    return lastWritten;
}

// Called inside a removal's transaction, ahead of its deletes. Without an open page there are no
// rows on their way that could bring a removed file back, so nothing is kept. The serial is raised
// and stored under one lock, which keeps the list in rising order.
void KVServerDatabaseController::noteRemoval(Removal removal)
{
    QMutexLocker lock(&mRemovalsLock);
    if (mOpenPages == 0)
        return;
    removal.serial = ++mRemovalSerial;
    mRemovals.push_back(std::move(removal));
}

QVariantList KVServerDatabaseController::withoutRemovedSince(const QVariantList &records, quint64 openedAt) const
{
    QMutexLocker lock(&mRemovalsLock);
    // Serials rise along the list, so when the last one is not newer than the page, none is, and
    // the rows pass without being compared.
    if (mRemovals.empty() || mRemovals.back().serial <= openedAt)
        return records;
    QVariantList kept;
    for (const QVariant &entry : records) {
        const QVariantMap record = entry.toMap();
        // The removal lists are in lower case too, because the tables compare names without regard
        // to case; a row spelled differently from the removed path must still be caught.
        const QString path = KVStoredForms::standardPath(record.value(QStringLiteral("FILE_PATH")).toString()).toLower();
        const QString seekId = record.value(QStringLiteral("FULLPATH_SEEKID")).toString();
        // A row is dropped when its file, its seek id or a folder above it was removed after the
        // page was opened. The folder texts end in "/", so "/a/doc/" catches "/a/doc/x" but not
        // "/a/docs/x". An empty seek id is never compared: a removal noted with an empty id would
        // otherwise drop every row that has none.
        const bool removed = std::any_of(mRemovals.cbegin(), mRemovals.cend(), [&](const Removal &removal) {
            return removal.serial > openedAt
                   && (removal.files.contains(path) || (!seekId.isEmpty() && removal.seekIds.contains(seekId))
                       || std::any_of(removal.folders.cbegin(), removal.folders.cend(),
                                      [&](const QString &folder) { return path.startsWith(folder); }));
        });
        if (removed)
            mirrorTrace(QStringLiteral("A downloaded row of %1 is left out: the file was removed while the page was read").arg(path));
        else
            kept.append(entry);
    }
    return kept;
}

bool KVServerDatabaseController::updateDataIntoAccountDB(const QVariantList &records)
{
    return !records.isEmpty()
           && addFilesToServerDBWithFilePathDetails(records, mProfileName, QStringLiteral("Online"), AccountDatabase);
}

// Writes the records one by one inside the caller's transaction. A row that fails is logged and
// the loop goes on, so one bad record does not cost the others.
bool KVServerDatabaseController::insertRecords(SqlDatabase &db, const QVariantList &records)
{
    static const QString insert = QStringLiteral(
        "INSERT INTO trfile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE, BACKUP_STATUS, "
        "BKSET_NAME, HASH_VALUE,THUMB,SEEK_ID,FULLPATHSEEK_ID,EXCLUDED, REF_ID,VERSION,SOFT_LINK,SAVE_TIME,REPO_NUMBER) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    QHash<QString, qint64> folders;
    bool lastWritten = false;
    for (const QVariant &entry : records) {
        const QVariantMap record = entry.toMap();
        const QString path = KVStoredForms::standardPath(record.value(QStringLiteral("FILE_PATH")).toString());
        // A file needs an absolute path below the root. Skipped records leave lastWritten as it
        // was, so a batch made up of nothing else returns false.
        if (!path.startsWith(QLatin1Char('/')) || path == QLatin1String("/"))
            continue;
        const qint64 dirId = folderId(db, KVStoredForms::parentPath(path), folders);
        if (dirId < 0)
            continue;
        const QVariantList values = fileRowValues(dirId, path, record);
        QString message;
        lastWritten = db.exec(insert, values, &message);
        // The file is there already. In the account mirror this is the usual case of new content
        // under an old path, as the checksum is not part of its key. The seek id stored with the
        // row is read back and used to pick the row to update; status, version, checksum and link
        // mark change, while the size, the seek ids and the repository number stay as stored.
        if (!lastWritten && db.lastErrorCode() == kConstraintFailed) {
            const QString name = KVStoredForms::quotedName(path);
            const QVariant seekId = db.scalar(
                QStringLiteral("SELECT FULLPATHSEEK_ID FROM trfile WHERE NAME = ? AND BKSET_NAME = ? AND DIRID = ?"),
                {name, kMirrorBackupSet, dirId});
            lastWritten = db.exec(QStringLiteral("UPDATE trfile SET BACKUP_STATUS = ?,VERSION = ?, HASH_VALUE = ? , "
                                                 "SOFT_LINK = ? WHERE NAME = ? AND DIRID = ? AND FULLPATHSEEK_ID = ?"),
                                  {1, record.value(QStringLiteral("VERSION")).toLongLong(),
                                   record.value(QStringLiteral("CHECKSUM")).toString(),
                                   record.value(QStringLiteral("SOFT_LINK")), name, dirId, seekId},
                                  &message);
        }
        if (!lastWritten) {
            // The trace reports the last statement that ran, which is the update when the insert
            // hit an existing row.
            mirrorTrace(QStringLiteral("Server DB InsertRecords Error code - %1 ").arg(db.lastErrorCode()));
            mirrorTrace(QStringLiteral("Record values: %1 ").arg(KVStoredForms::describeValues(values)));
        }
    }
    return lastWritten;
}

// Reads the columns by position, so each select must give file name, folder name, checksum,
// repository number and version in this order, with %1 where the list of checksums goes.
QVariantMap KVServerDatabaseController::lookUp(SqlDatabase &db, const QString &select, const QStringList &checksums,
                                               bool withRepoNumber)
{
    QVariantMap matches;
    QVariantList list;
    for (const QString &checksum : checksums)
        list.append(checksum);
    for (const QVariantList &row : KVStoredForms::queryForList(db, select, {}, list)) {
        QVariantMap match{{QStringLiteral("FILE_PATH"), KVStoredForms::fullPath(row.value(1).toString(), row.value(0).toString())},
                          {QStringLiteral("CHECKSUM_VALUE"), row.value(2).toString()},
                          {QStringLiteral("VERSION"), row.value(4).toLongLong()}};
        if (withRepoNumber)
            match.insert(QStringLiteral("REPO_NUMBER"), row.value(3).toString());
        // The result is keyed by checksum. When several files share one, the row read last
        // replaces those before it, and the caller gets a single match for that content.
        matches.insert(row.value(2).toString(), match);
    }
    return matches;
}

QVariantMap KVServerDatabaseController::fetchRecordsFromAccountDBForChecksums(const QStringList &checksums,
                                                                            const QString &, const QString &)
{
    QVariantMap matches;
    if (!mAccountQueue || checksums.isEmpty())
        return matches;
    mAccountQueue->inDatabase([&](SqlDatabase &db) {
        // "IS NOT" is used since SOFT_LINK can be null: with "<>" a null would compare to null and
        // SQL would drop the row, while here only rows marked '1' are left out.
        matches = lookUp(db,
                         QStringLiteral("SELECT trfile.NAME, trfolder.NAME, trfile.HASH_VALUE, trfile.REPO_NUMBER,"
                                        "trfile.VERSION FROM trfile JOIN trfolder on trfile.DIRID=trfolder.DIRID "
                                        "WHERE HASH_VALUE IN (%1) AND trfile.SOFT_LINK IS NOT '1'"),
                         checksums, false);
    });
    return matches;
}

QVariantMap KVServerDatabaseController::fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums(
    const QStringList &checksums, const QString &, const QString &)
{
    QVariantMap matches;
    // The account mirror is reached by its path, not through mAccountQueue, so only the repository
    // mirror has to be opened in this object. A missing file ends the call before the attach.
    const QString account = accountMirrorPath(mUserName);
    if (!mRepoQueue || checksums.isEmpty() || !QFile::exists(account))
        return matches;
    mRepoQueue->inDatabase([&](SqlDatabase &db) {
        QString error;
        if (!db.attach(account, QStringLiteral("accountdbtrfile"), &error, KVDatabaseKey::databaseKey())) {
            mirrorTrace(QStringLiteral("DATABASE-ATTACH-ERROR: %1").arg(error));
            return;
        }
        // The repository's connection is the main database, so plain trfile and trfolder are the
        // repository's tables. The join keeps only files whose full path seek id the account has
        // as well; content known to the repository alone gives no match.
        matches = lookUp(db,
                         QStringLiteral("SELECT trfile.NAME, trfolder.NAME, trfile.HASH_VALUE,trfile.REPO_NUMBER,"
                                        "trfile.VERSION FROM trfile INNER join accountdbtrfile.trfile as accountdbtrfile "
                                        "on trfile.FULLPATHSEEK_ID = accountdbtrfile.FULLPATHSEEK_ID inner JOIN trfolder "
                                        "on trfile.DIRID=trfolder.DIRID WHERE trfile.HASH_VALUE IN (%1) AND "
                                        "trfile.SOFT_LINK IS NOT '1'"),
                         checksums, true);
        // The name has to be free again, as SQLite refuses to attach a second database under a
        // name in use and the next call would fail.
        if (!db.detach(QStringLiteral("accountdbtrfile"), &error))
            mirrorTrace(QStringLiteral("DATABASE-DETACH-ERROR: %1").arg(error));
    });
    return matches;
}

// Has two results: the names of the matching records are returned, and those records are changed
// in place, with CONSIDERED set to 1 and BACKUP_STATUS to 0. The others stay untouched.
QStringList KVServerDatabaseController::fetchMatchedFilesFromDBWith(const QString &, QVariantList &records,
                                                                    const QString &)
{
    QStringList matched;
    if (!mAccountQueue || records.isEmpty())
        return matched;
    const QString kChecksum = QStringLiteral("CHECKSUM_VALUE");
    const QString kSeekId = QStringLiteral("CHECKSUM_FULLPATHSEEKID");
    QVariantList checksums;
    for (const QVariant &record : std::as_const(records)) {
        const QString checksum = record.toMap().value(kChecksum).toString();
        // "NA" is a placeholder, not a checksum. Files that carry it have nothing in common, so it
        // is kept out of the query here and refused again in the loop below.
        if (checksum != QLatin1String("NA"))
            checksums.append(checksum);
    }
    // The pairs the mirror holds, found through its checksum index.
    QSet<QPair<QString, QString>> held;
    mAccountQueue->inDatabase([&](SqlDatabase &db) {
        for (const QVariantList &row : KVStoredForms::queryForList(
                 db, QStringLiteral("SELECT HASH_VALUE, FULLPATHSEEK_ID FROM trfile WHERE HASH_VALUE IN (%1)"), {},
                 checksums))
            held.insert({row.value(0).toString(), row.value(1).toString()});
    });
    for (QVariant &entry : records) {
        QVariantMap record = entry.toMap();
        // Checksum and seek id must match together. If the mirror holds checksum X under seek id
        // 1, a record with X and seek id 2 has the same content at another path and is not
        // matched.
        if (!held.contains({record.value(kChecksum).toString(), record.value(kSeekId).toString()})
            || record.value(kChecksum).toString() == QLatin1String("NA"))
            continue;
        record.insert(QStringLiteral("CONSIDERED"), 1);
        record.insert(QStringLiteral("BACKUP_STATUS"), 0);
        matched.append(record.value(QStringLiteral("CHECKSUM_FILENAME")).toString());
        // toMap gave a copy, so the changed record has to be stored back into the caller's list.
        entry = record;
    }
    return matched;
}

bool KVServerDatabaseController::updateRecordsAccountDBForIndexingWithFiles(const QVariantList &files, const QString &,
                                                                           const QString &)
{
    const auto mirror = queue();
    if (!mirror)
        return false;
    QVariantList seekIds;
    for (const QVariant &file : files)
        seekIds.append(file.toMap().value(QStringLiteral("fullPathSeekID")).toString());
    const bool ran = mirror->inTransaction([&](SqlDatabase &db) {
        Removal removal;
        for (const QVariant &seekId : std::as_const(seekIds))
            removal.seekIds.insert(seekId.toString());
        // Noted before the delete and on the mirror's queue. A page written earlier has its rows
        // deleted below, and one written later finds the note; the note also stays when the delete
        // fails.
        noteRemoval(std::move(removal));
        if (!KVStoredForms::execForList(db, QStringLiteral("DELETE FROM trfile WHERE FULLPATHSEEK_ID IN (%1)"), {}, seekIds))
            mirrorTrace(QStringLiteral("deleteFilesFromAccountFileTableWithFilePaths  error %1 for path %2")
                            .arg(db.lastError(), db.path()));
        return true;
    });
    mirror->inDatabase([](SqlDatabase &db) { db.exec(QStringLiteral("PRAGMA shrink_memory;")); });
    return ran;
}

// A folder the account lost takes everything below it with it, or a link
// could still find content of one of its subfolders.
bool KVServerDatabaseController::updateRecordsInTrfolderAndTrfileForFolderPaths(const QStringList &folders,
                                                                               const QString &, const QString &)
{
    const auto mirror = queue();
    if (!mirror)
        return false;
    const bool ran = mirror->inTransaction([&](SqlDatabase &db) {
        Removal removal;
        // The root and empty names are left out as in the delete loop below, so that the notes
        // cover the same folders as the deletes. The added "/" limits a note to what lies inside
        // the folder.
        for (const QString &folder : folders) {
            const QString standard = KVStoredForms::standardPath(folder);
            if (!folder.isEmpty() && standard != QLatin1String("/"))
                removal.folders.append(standard.toLower() + QLatin1Char('/'));
        }
        noteRemoval(std::move(removal));
        for (const QString &folder : folders) {
            // The root stands for the whole account: its files go one by one.
            const QString stored = KVStoredForms::quotedFolder(folder);
            if (folder.isEmpty() || stored == QLatin1String("'/'"))
                continue;
            // The closing quote is cut off, since the stored name of a subfolder goes on where
            // this one ends. The ESCAPE clause in the statements lets a "%" or "_" in a folder's
            // name stand for itself.
            const QString below = KVStoredForms::likePrefix(stored.chopped(1));
            if (!db.exec(QStringLiteral("DELETE FROM trfile WHERE DIRID IN (SELECT DIRID FROM trfolder WHERE NAME = ? "
                                        "OR NAME LIKE ? ESCAPE '\\')"),
                         {stored, below})) {
                mirrorTrace(QStringLiteral("fileResult deleteRecordFromTrfolderAccountFileTableWithFolderPaths  error %1 "
                                           "for path %2")
                                .arg(db.lastError(), db.path()));
                continue;
            }
            // The file rows must go first: they are found through the DIRID of these folder rows,
            // and with the folders gone no later call could reach them. For the same reason a
            // failed file delete skips this step and keeps the folders.
            if (!db.exec(QStringLiteral("DELETE FROM trfolder WHERE NAME = ? OR NAME LIKE ? ESCAPE '\\'"), {stored, below}))
                mirrorTrace(QStringLiteral("folderResult deleteRecordFromTrfolderAccountFileTableWithFolderPaths  error "
                                           "%1 for path %2")
                                .arg(db.lastError(), db.path()));
        }
        return true;
    });
    mirror->inDatabase([](SqlDatabase &db) { db.exec(QStringLiteral("PRAGMA shrink_memory;")); });
    return ran;
}

// A trailing "/" decides how a path is read: "/a/old/" removes the files of that folder and below,
// "/a/old" the single file of that name. Folder rows stay in both cases, and only rows of the
// mirror's own backup set are deleted.
bool KVServerDatabaseController::removeDeletedFilesFromAccountDBTrfile_cleanup(const QStringList &paths,
                                                                              const QString &, const QString &)
{
    const auto mirror = queue();
    if (!mirror)
        return false;
    return mirror->inTransaction([&](SqlDatabase &db) {
        Removal removal;
        for (const QString &path : paths) {
            // The path keeps its "/" and so serves as a prefix in withoutRemovedSince without
            // further change.
            if (path.endsWith(QLatin1Char('/')))
                removal.folders.append(path.toLower());
            else if (!path.isEmpty())
                removal.files.insert(KVStoredForms::standardPath(path).toLower());
        }
        noteRemoval(std::move(removal));
        for (const QString &path : paths) {
            if (path.isEmpty())
                continue;
            bool removed;
            if (path.endsWith(QLatin1Char('/'))) {
                // Only the opening quote is added, as this is the start of a stored name and not a
                // whole one.
                const QString folder = QStringLiteral("'%1").arg(path);
                removed = db.exec(QStringLiteral("DELETE FROM trfile WHERE DIRID IN (SELECT DIRID FROM trfolder WHERE "
                                                 "NAME LIKE ? ESCAPE '\\') AND BKSET_NAME = ?"),
                                  {KVStoredForms::likePrefix(folder), kMirrorBackupSet});
            } else {
                // Name and parent folder are both needed, because the same file name can occur in
                // many folders.
                removed = db.exec(QStringLiteral("DELETE FROM trfile WHERE NAME = ? AND DIRID=(select DIRID  from "
                                                 "trfolder where NAME = ?) AND BKSET_NAME = ?"),
                                  {KVStoredForms::quotedName(path), KVStoredForms::quotedParentFolder(path), kMirrorBackupSet});
            }
            if (!removed)
                mirrorTrace(QStringLiteral("Form accountDB deleteFilesFromFileTableWithFilePaths 1 error %1 ").arg(db.lastError()));
        }
        // A path whose delete failed is logged and passed over, so the remaining paths are still
        // handled.
        return true;
    });
}

qint64 KVServerDatabaseController::fileRowCount()
{
    const auto mirror = queue();
    // The -1 stays when no mirror was initialized, which sets that case apart from an empty mirror
    // with its count of 0.
    qint64 count = -1;
    if (mirror)
        mirror->inDatabase([&](SqlDatabase &db) { count = db.scalar(QStringLiteral("SELECT count(*) FROM trfile")).toLongLong(); });
    return count;
}
