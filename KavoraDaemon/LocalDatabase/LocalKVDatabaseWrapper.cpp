/*
 * Keeps the master database of a local backup, its folders in trfolder and its files in trfile,
 * and answers searches from it. A writer begins a journal with initializeDatabaseAtPath, adds
 * rows, and then merges it with updateMasterDatabase or closes it under its final name with
 * unInitializeDatabase. Direct updates and the rebuild (initializeReIndex, addReIndexRecords,
 * concludeReIndex) skip the journal but end in the same mergeRow. One handle, mDatabase, serves
 * journal, rebuild and findFirst in turn, so opening one closes the other. Searches by master path
 * open a connection of their own.
 */
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"

#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "Platform/NoFollowFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// Stored in HASH_VALUE or CHECKSUM when a new row comes without a checksum, as every row merged
// from a journal does.
const QString LocalKVDatabaseWrapper::kHashPlaceholder = QStringLiteral("7340915");
// The CREATE, INSERT and SELECT statements below spell this table name out themselves, so a new
// name has to go into them too.
const QString LocalKVDatabaseWrapper::kJournalTable = QStringLiteral("FILE_TABLE_TEMP");

namespace {

// Guards the observer below, which is shared by all wrappers of the process and may be set on one
// thread while a merge calls it on another.
QMutex gLocalRowObserverLock;
std::function<void(qint64)> gLocalRowObserver;

void localDatabaseTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

// The two account kinds differ in one column only, CHECKSUM or HASH_VALUE, and mergeRow picks the
// column by the same mIsDedupServer flag. UNIQUE(dirid, name) allows one row per file in a folder,
// and since NAME is collated nocase, "A.txt" and "a.txt" in one folder count as the same name.
QString masterTrfileStatement(bool dedup)
{
    return QStringLiteral(
               "CREATE table if not exists trfile (FILEID integer primary key autoincrement, DIRID integer not null, "
               "NAME char(1024) not null collate nocase,FILE_LMD char(256),FILE_SIZE __int64,FILE_OR_FOLDER integer "
               "DEFAULT 0,BKSET_LMD char(50), SYNC_DATE char(50),BACKUP_STATUS integer DEFAULT 0,BKSET_NAME char(50),%1,"
               "THUMB integer DEFAULT 0, FOLDER_ID char(1024),MPC char(50),ENC_NAME char(1024),foreign key (DIRID) "
               "references trfolder (DIRID),UNIQUE(dirid, name))")
        .arg(dedup ? QStringLiteral("CHECKSUM char(256)") : QStringLiteral("HASH_VALUE __int64"));
}

// Journal columns by name, as the merge reads them.
enum JournalColumn { JournalFilePath = 0, JournalFileLmd = 1, JournalFileSize = 2, JournalOperationType = 6,
                     // These positions must match the column order of the CREATE TABLE in
                     // initializeDatabaseAtPath, because the merge reads the journal with SELECT
                     // *. A column added in the middle there moves all the later ones here.
                     JournalVersion = 9, JournalFolderId = 10, JournalMpc = 11, JournalEncName = 12 };

} // namespace

LocalKVDatabaseWrapper::LocalKVDatabaseWrapper() = default;

// Only closes the handle. A journal not ended with unInitializeDatabase keeps its ".progress"
// name.
LocalKVDatabaseWrapper::~LocalKVDatabaseWrapper()
{
    closeDatabase();
}

// Replaces the observer for the whole process; an empty function turns it off. The observer runs
// with the lock held, so it must not call this method itself: the mutex is not recursive and the
// thread would wait for itself.
void LocalKVDatabaseWrapper::setRowObserver(std::function<void(qint64)> observer)
{
    QMutexLocker locker(&gLocalRowObserverLock);
    gLocalRowObserver = std::move(observer);
}

// Leaves mDatabase either open or null, never half open, which is why the other methods need only
// test the pointer. A handle already open is closed first, and with it an unfinished rebuild is
// dropped.
bool LocalKVDatabaseWrapper::openHandle(const QString &path, QString *error)
{
    closeDatabase();
    mDatabase = std::make_unique<SqlDatabase>();
    if (mDatabase->open(path, error, KVDatabaseKey::databaseKey()))
        return true;
    mDatabase.reset();
    return false;
}

void LocalKVDatabaseWrapper::closeDatabase()
{
    // Without this reset, addReIndexRecords could take a handle opened later for a rebuild that is
    // still running.
    mReIndexOpen = false;
    if (mDatabase)
        mDatabase->close();
    mDatabase.reset();
}

// Makes both tables, their indexes and the root row in one transaction, so a master never has only
// some of them. That is what lets the test for trfolder alone stand for the whole set.
bool LocalKVDatabaseWrapper::createMasterTables(SqlDatabase &master)
{
    return master.transaction([&] {
        // The index statements carry no "if not exists" and the root row may go in only once, so a
        // master that has its tables must leave here.
        if (master.tableExists(QStringLiteral("trfolder")))
            return true;
        // Names are stored with single quotes around them, and folders end in a slash: the root is
        // '/' and the folder /a/b is '/a/b/', quotes included. Every look-up has to build its
        // value in that form. The root row made here is where folderIdAddingPath stops its walk
        // upwards.
        return master.exec(QStringLiteral(
                   "CREATE table if not exists trfolder (DIRID integer primary key autoincrement, NAME char(1024) not "
                   "null collate nocase,FILE_LMD char(256),FILE_SIZE __int64,LEVEL_NO integer DEFAULT 0,UNIQUE(NAME))"))
            && master.exec(QStringLiteral("CREATE index trfolder_indx ON trfolder (NAME)"))
            && master.exec(masterTrfileStatement(mIsDedupServer))
            && master.exec(QStringLiteral("CREATE index trfile_indx ON trfile (NAME)"))
            && master.exec(QStringLiteral("INSERT INTO trfolder (NAME, FILE_LMD, FILE_SIZE, LEVEL_NO) VALUES(?,?,?,?)"),
                           {QStringLiteral("'/'"), QString(), 1024, 0});
    });
}

// Opens the user's master, made with its tables and root folder row when
// missing. The writers keep this connection for their rows: each open of
// the encrypted file derives its key anew, which costs more than a batch of
// a thousand rows.
bool LocalKVDatabaseWrapper::openOrMakeMaster(SqlDatabase &master, const QString &folder, const QString &path,
                                              QString *error)
{
    // Opening the database can make the file but not the folders above it. A failure here is not
    // looked at, since the open that follows then fails and reports it.
    QDir().mkpath(folder);
    // A master under the older name is the one to write, never a new one
    // beside it.
    migrateDedupName(folder, QFileInfo(path).completeBaseName());
    if (!master.open(path, error, KVDatabaseKey::databaseKey())) {
        localDatabaseTrace(QStringLiteral("DB Error while Opening Main DB %1 code %2").arg(master.lastError()).arg(master.lastErrorCode()));
        return false;
    }
    if (createMasterTables(master))
        return true;
    // A file that is no database of ours stays as it is, and nothing is
    // written on it.
    localDatabaseTrace(QStringLiteral("DB Error while commiting local database: %1 code: %2")
                           .arg(master.lastError())
                           .arg(master.lastErrorCode()));
    if (error)
        *error = master.lastError();
    return false;
}

// Brings an older "_Dedup.trenc" master and the index entries over to the current name. It runs
// before each open for writing, so it must cost little and change nothing once the work is done. A
// failure is only traced; the caller goes on to open the current name.
void LocalKVDatabaseWrapper::migrateDedupName(const QString &folder, const QString &user)
{
    const QString older = QDir::cleanPath(folder + QStringLiteral("/%1_Dedup.trenc").arg(user));
    const QString current = QDir::cleanPath(folder + QStringLiteral("/%1.trenc").arg(user));
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link under the older name is left alone, as is
    // a folder.
    if (::lstat(QFile::encodeName(older).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        // A database under the current name is never replaced: the older
        // one then stays as it is.
        if (::renameat2(AT_FDCWD, QFile::encodeName(older).constData(), AT_FDCWD, QFile::encodeName(current).constData(),
                        RENAME_NOREPLACE)
            == 0)
            localDatabaseTrace(QStringLiteral("The local database %1 takes its current name %2").arg(older, current));
        else
            localDatabaseTrace(QStringLiteral("The local database %1 keeps its older name: %2")
                                   .arg(older, errno == EEXIST ? QStringLiteral("%1 exists").arg(current)
                                                               : QString::fromLocal8Bit(strerror(errno))));
    }
    // The destination's index of the computers' databases names them by the
    // current name too.
    const QString index = QDir::cleanPath(folder + QStringLiteral("/../../dbpaths.xml"));
    // On her drive: the look and the open are one step, so that a pipe put
    // at the name between them holds nothing.
    QByteArray bytes;
    // No index, or one that cannot be read within kMaxIndexBytes, simply leaves nothing to
    // rewrite.
    if (!NoFollowFolder::readFileAt(index, &bytes, kMaxIndexBytes))
        return;
    QString text = QString::fromUtf8(bytes);
    // Keeps the index from being written anew at each open once its names are current.
    if (!text.contains(QLatin1String("_Dedup.trenc")))
        return;
    // The index lies two levels above the databases: for the folder /d/x/y it is /d/dbpaths.xml.
    // The replacement covers all its entries, not just this user's.
    text.replace(QLatin1String("_Dedup.trenc"), QLatin1String(".trenc"));
    // QSaveFile writes beside the index and puts the new text in place only at commit, so a full
    // or unplugged drive leaves the old index whole.
    QSaveFile out(index);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        localDatabaseTrace(QStringLiteral("The index %1 could not be rewritten with the databases' current names").arg(index));
}

// Works in two ways. With listingCGI set it only makes sure that the master exists with its
// tables, and opens no journal, so rows cannot be written through this object afterwards.
// Otherwise it begins a new journal, which stays open in mDatabase with its path in mTempFilePath
// until it is merged, closed or removed.
bool LocalKVDatabaseWrapper::initializeDatabaseAtPath(const QString &folder, const QString &user, bool listingCGI,
                                                      QString *error)
{
    migrateDedupName(folder, user);
    if (listingCGI) {
        // A local connection, closed on return: this branch leaves mDatabase and mTempFilePath as
        // they were.
        SqlDatabase master;
        return openOrMakeMaster(master, folder, QDir::cleanPath(folder + QStringLiteral("/%1.trenc").arg(user)), error);
    }
    QDir().mkpath(folder);
    // The name is taken by an empty file that already exists when the database is opened on it.
    // Each failure below therefore has to remove that file, or empty journals would gather in the
    // folder.
    mTempFilePath = claimJournalName(folder, mWifzAravevIndex, QDateTime::currentDateTimeUtc(), error);
    if (mTempFilePath.isEmpty())
        return false;
    if (!openHandle(mTempFilePath, error)) {
        localDatabaseTrace(QStringLiteral("DB Error While Opening Temp Table %1").arg(error ? *error : QString()));
        QFile::remove(mTempFilePath);
        return false;
    }
    // FILEPATH is the primary key and ignores the case of ASCII letters, so a journal holds one
    // row per path. A second row for a path fails to insert instead of replacing the first.
    if (mDatabase->exec(QStringLiteral(
            "CREATE TABLE FILE_TABLE_TEMP(FILEPATH char(1024) primary key collate nocase,FILE_LMD char(256),FILE_SIZE "
            "__int64, ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool, OPERATION_TYPE char(32),BKSET_LMD "
            "char(50), SYNC_DATE char(50),VERSION integer(3),FOLDER_ID char(1024),MPC char(50),ENC_NAME char(1024))"),
                        {}, error))
        return true;
    localDatabaseTrace(QStringLiteral("DB Error While Creating temp table in file %1  %2").arg(mDatabase->lastError()).arg(mDatabase->lastErrorCode()));
    closeDatabase();
    QFile::remove(mTempFilePath);
    mTempFilePath.clear();
    return false;
}

// The stamp comes first, in UTC and with fixed widths, so journals sorted by name are also sorted
// by time, and a change of the local clock for summer time cannot reverse two of them. The
// ".progress" at the end marks a journal still being written.
QString LocalKVDatabaseWrapper::journalName(const QString &folder, int wifiIndex, const QDateTime &stamp)
{
    // No ":" in the name: the destination may be a FAT volume.
    const QString date = stamp.toUTC().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz")) + QLatin1String(" +0000");
    return QDir::cleanPath(wifiIndex == kNoWifiIndex ? folder + QStringLiteral("/%1.trt.progress").arg(date)
                                                     : folder + QStringLiteral("/%1.trt.wifi_%2.progress").arg(date).arg(wifiIndex));
}

// Two journals begun in the same millisecond (two writers of one
// destination, or one writer's journals in a row) get names of their own:
// the name is taken by creating the file exclusively, and a taken one moves
// the stamp on by a millisecond, so the names keep the order in which the
// journals were begun and no writer ever opens another's journal.
QString LocalKVDatabaseWrapper::claimJournalName(const QString &folder, int wifiIndex, const QDateTime &stamp,
                                                 QString *error)
{
    QDateTime at = stamp;
    // If the stamp ending in 123 milliseconds is taken, 124 is tried next, and so on for
    // kJournalNameAttempts names. The bound keeps a crowded folder from holding the writer here
    // without end.
    for (int attempt = 0; attempt < kJournalNameAttempts; ++attempt, at = at.addMSecs(1)) {
        const QString path = journalName(folder, wifiIndex, at);
        // O_CREAT with O_EXCL makes the test and the creation one step. Checking for the file
        // first and creating it afterwards would let two writers take the same name.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another try. A missing folder, a full drive or a refused
        // permission would fail the same way for each later stamp.
        if (errno != EEXIST) {
            if (error)
                *error = QStringLiteral("the journal %1 cannot be made: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
            return {};
        }
    }
    if (error)
        *error = QStringLiteral("no free journal name in %1").arg(folder);
    return {};
}

// The one place that inserts into the journal. The row must hold a value for each column in table
// order. A row of another length, or a call with no open database, returns false without touching
// error, so a caller cannot count on a text there.
bool LocalKVDatabaseWrapper::writeJournalRow(const QVariantList &row, QString *error)
{
    if (row.size() != kJournalColumns || !mDatabase)
        return false;
    return mDatabase->exec(QStringLiteral("INSERT INTO FILE_TABLE_TEMP  ( FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, "
                                          "ENC_PSWD, FILE_OR_FOLDER, OPERATION_TYPE, BKSET_LMD, SYNC_DATE,VERSION,"
                                          "FOLDER_ID,MPC,ENC_NAME ) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                           row, error);
}

// Takes the row without its operation type, one value short of a full row.
bool LocalKVDatabaseWrapper::insertRecord(const QVariantList &values, QString *error)
{
    if (values.size() != kJournalColumns - 1)
        return false;
    QVariantList row = values;
    // The value goes in at position 6 and pushes what follows up by one: the version given at
    // position 8 lands at 9, where the merge reads it.
    row.insert(JournalOperationType, QStringLiteral("INSERT"));
    return writeJournalRow(row, error);
}

// The caller's row already names its operation, and it is that column, not the method called, that
// decides what the merge does: DELETE removes the path, anything else adds or updates it.
bool LocalKVDatabaseWrapper::writeGivenRow(const QVariantList &row, bool shouldEncrypt, QString *error)
{
    if (row.size() != kJournalColumns)
        return false;
    QVariantList written = row;
    if (shouldEncrypt)
        written[JournalFilePath] = encryptPath(row.at(JournalFilePath).toString());
    return writeJournalRow(written, error);
}

bool LocalKVDatabaseWrapper::updateRecord(const QVariantList &row, bool shouldEncrypt, QString *error)
{
    return writeGivenRow(row, shouldEncrypt, error);
}

bool LocalKVDatabaseWrapper::renameRecord(const QVariantList &row, bool shouldEncrypt, QString *error)
{
    return writeGivenRow(row, shouldEncrypt, error);
}

namespace {

// The characters the scrambler moves: U+0020 to U+D7FF without the three
// that stay.
constexpr char16_t kScrambledFirst = 0x20;
// Stopping at U+D7FF leaves the surrogates from U+D800 on unmoved, so the pairs that form
// characters beyond 16 bits stay valid.
constexpr char16_t kScrambledLast = 0xD7FF;
// Must stay in ascending order, since characterAt steps over them one after the other. The slash
// stays so that a scrambled path keeps its components, and a folder's closing slash can still be
// recognised.
constexpr char16_t kKept[] = {u'\'', u'/', u'\\'};
// Names already stored in scrambled form can be read back only with the same step, the same range
// and the same kept characters.
constexpr int kScrambleStep = 7;
// 0xD7FF - 0x20 + 1 is 55264, less the three kept characters gives 55261 places, numbered 0 to
// 55260.
constexpr int kScrambledCount = kScrambledLast - kScrambledFirst + 1 - int(std::size(kKept));

bool isScrambled(char16_t c)
{
    return c >= kScrambledFirst && c <= kScrambledLast && std::find(std::begin(kKept), std::end(kKept), c) == std::end(kKept);
}

// The place of a moved character among the moved ones, and back.
int placeOf(char16_t c)
{
    // Closes the gaps left by the kept characters, so that the moved ones are numbered without
    // holes. For "a" (97): 97 - 32 = 65, less the three kept characters below it, gives place 62.
    int place = c - kScrambledFirst;
    for (char16_t kept : kKept)
        place -= c > kept ? 1 : 0;
    return place;
}

// The inverse of placeOf. Place 69 starts as 32 + 69 = 101 and is raised by one at each of the
// three kept characters, giving 104, which is "h". Comparing with the value already raised is what
// makes the result land past a kept character and never on it.
char16_t characterAt(int place)
{
    char16_t c = char16_t(kScrambledFirst + place);
    for (char16_t kept : kKept)
        c += c >= kept ? 1 : 0;
    return c;
}

// Moves each character by step places around the ring and leaves the others as they are, so the
// length never changes. With step 7, "/a" becomes "/h", and with step -7 it comes back.
QString shifted(const QString &text, int step)
{
    QString result = text;
    for (QChar &unit : result) {
        const char16_t c = unit.unicode();
        // The % of a negative number is negative in C++. Place 3 moved by -7 is -4; adding the
        // count and taking the remainder again gives 55257, which is on the ring.
        if (isScrambled(c))
            unit = QChar(characterAt(((placeOf(c) + step) % kScrambledCount + kScrambledCount) % kScrambledCount));
    }
    return result;
}

} // namespace

QString LocalKVDatabaseWrapper::encryptPath(const QString &path)
{
    return shifted(path, kScrambleStep);
}

QString LocalKVDatabaseWrapper::decryptPath(const QString &stored)
{
    return shifted(stored, -kScrambleStep);
}

// Writes a request to delete, carried out only when the journal is merged. A path ending in "/"
// stands for the folder and all below it, and scrambling keeps that slash.
bool LocalKVDatabaseWrapper::deleteRecord(const QString &path, bool shouldEncrypt, QString *error)
{
    if (!mDatabase || path.isEmpty())
        return false;
    // Of a DELETE row the merge reads only the path and the operation; the other values just fill
    // the columns.
    const QVariantList row{shouldEncrypt ? encryptPath(path) : path, QStringLiteral("NA"), 0, QString(), QString(), false,
                           QStringLiteral("DELETE"), QString(), QString(), QString(), QString(), QString(), QString()};
    return writeJournalRow(row, error);
}

// Ends a journal and hands it over. The handle is closed before the rename, so the file that
// appears under the closed name is complete. A deduplicated account's journal is not renamed, and
// mTempFilePath stays set for it.
void LocalKVDatabaseWrapper::unInitializeDatabase()
{
    closeDatabase();
    if (mTempFilePath.isEmpty() || mIsDedupServer)
        return;
    renameTrtProgressToTrt();
}

// A journal that cannot take its closed name stays under its open one,
// which no merge takes: its rows wait rather than go in half written.
void LocalKVDatabaseWrapper::renameTrtProgressToTrt()
{
    if (mTempFilePath.isEmpty())
        return;
    // completeBaseName drops only the last suffix: "X.trt.progress" becomes "X.trt", and
    // "X.trt.wifi_3.progress" becomes "X.trt.wifi_3".
    const QString closed = QFileInfo(mTempFilePath).path() + QLatin1Char('/') + QFileInfo(mTempFilePath).completeBaseName();
    // QFile::rename does not overwrite, so a journal already closed under that name is kept and
    // this one stays open-named.
    if (!QFile::rename(mTempFilePath, closed))
        localDatabaseTrace(QStringLiteral("unInitializeDatabase %1 ext %2 could not be renamed").arg(mTempFilePath, closed));
    // Cleared after a failed rename as well: from here on this object no longer knows the journal
    // and cannot remove it.
    mTempFilePath.clear();
}

bool LocalKVDatabaseWrapper::openDatabaseAtPath(const QString &folder, const QString &name, QString *error)
{
    // An empty name reopens this object's own journal, for example to merge it after its handle
    // was closed. With a name, a database in the folder is opened, which is how findFirst gets the
    // master it searches.
    const QString path = name.isEmpty() ? mTempFilePath : QDir::cleanPath(folder + QLatin1Char('/') + name);
    if (openHandle(path, error))
        return true;
    localDatabaseTrace(QStringLiteral("DB Error while Opening tempDatabase %1").arg(error ? *error : path));
    return false;
}

// Deletes paths from the master at once by way of a journal of its own, which is gone on return
// whether or not the merge succeeded. After a false the caller has to give the paths again, as
// nothing is left for a later merge. No path may be given twice, since the journal's primary key
// refuses the second.
bool LocalKVDatabaseWrapper::deleteThroughJournal(const QString &folder, const QString &user, const QStringList &paths,
                                                  QString *error)
{
    if (paths.isEmpty())
        return true;
    if (!initializeDatabaseAtPath(folder, user, false, error))
        return false;
    const QString journal = mTempFilePath;
    // One transaction for all the rows saves a write to disk per path.
    const bool written = mDatabase->transaction([&] {
        for (const QString &path : paths)
            if (!deleteRecord(path, false, error))
                return false;
        return true;
    }, error);
    // updateMasterDatabase joins folder and file name without a separator, so the slash has to be
    // there.
    const QString master = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const bool merged = written && updateMasterDatabase(master, user, error);
    // Closes mDatabase, which is open on this very file, before deleting it. Clearing the path
    // afterwards keeps a later unInitializeDatabase from trying to rename a file that is gone.
    removeDataBaseAtPath(journal);
    mTempFilePath.clear();
    return merged;
}

void LocalKVDatabaseWrapper::removeDataBaseAtPath(const QString &path)
{
    closeDatabase();
    QFile::remove(path);
}

// Gives up the journal in progress: its rows are lost and no merge will see them. Without one it
// only closes the handle.
void LocalKVDatabaseWrapper::removeDataBase()
{
    closeDatabase();
    if (!mTempFilePath.isEmpty())
        QFile::remove(mTempFilePath);
    mTempFilePath.clear();
}

// Lists the files backed up or those still to be backed up, by one condition and its negation.
// Paths are added to what files already holds. An empty list with true means there are none; false
// means the master is missing or could not be read.
bool LocalKVDatabaseWrapper::selectFiles(const QString &folder, const QString &user, bool backedUp, QStringList *files,
                                         double *totalSize, QString *error)
{
    if (totalSize)
        *totalSize = 0;
    SqlDatabase master;
    if (!openMaster(master, QDir(folder).filePath(user + QStringLiteral(".trenc")), error))
        return false;
    // Both parts are needed: a row with status 1 but the all-zero date still counts as not backed
    // up.
    const QString done = QStringLiteral("(trfile.BACKUP_STATUS = 1 AND trfile.FILE_LMD <> '0000/00/00 00:00:00')");
    const QList<QVariantList> rows = master.query(
        QStringLiteral("SELECT trfolder.NAME, trfile.NAME, trfile.FILE_SIZE FROM trfile JOIN trfolder USING (DIRID) "
                       "WHERE %1%2 ORDER BY 1, 2")
            .arg(backedUp ? QString() : QStringLiteral("NOT "), done),
        {}, error);
    // An empty result is also what a query without matches gives, so only the error code tells a
    // failure from an empty answer.
    if (master.lastErrorCode() != 0)
        return false;
    for (const QVariantList &row : rows) {
        files->append(KVStoredForms::fullPath(row.value(0).toString(), row.value(1).toString()));
        if (totalSize)
            *totalSize += row.value(2).toDouble();
    }
    return true;
}

bool LocalKVDatabaseWrapper::SlectAllFilesTobackupFrom(const QString &folder, const QString &user, QStringList *files,
                                                       double *totalSize, QString *error)
{
    return selectFiles(folder, user, false, files, totalSize, error);
}

bool LocalKVDatabaseWrapper::SlectAllBackedUpFilesFrom(const QString &folder, const QString &user, QStringList *files,
                                                        double *totalSize, QString *error)
{
    return selectFiles(folder, user, true, files, totalSize, error);
}

// Merges the open journal into the master, all rows or none. The folder must exist and end in "/",
// and mDatabase must be open on a journal. The journal itself is left as it is; removing it is the
// caller's part.
bool LocalKVDatabaseWrapper::updateMasterDatabase(const QString &folder, const QString &user, QString *error)
{
    if (!QFileInfo::exists(folder) || !mDatabase)
        return false;
    // Sorting by path puts a folder before what lies in it. A DELETE of "/a/" is thus carried out
    // before an INSERT of "/a/f.txt", and the new file survives whichever row was written first.
    const QList<QVariantList> rows = mDatabase->query(
        QStringLiteral("SELECT * FROM FILE_TABLE_TEMP ORDER BY FILEPATH"), {}, error);
    if (mDatabase->lastErrorCode() != 0)
        return false;
    SqlDatabase master;
    if (!openOrMakeMaster(master, folder, folder + user + QStringLiteral(".trenc"), error))
        return false;
    qint64 written = 0;
    return master.transaction(
        [&] {
            for (const QVariantList &row : rows) {
                // A table with other columns would put values at the wrong positions, so the merge
                // stops before it writes such a row.
                if (row.size() != kJournalColumns)
                    return false;
                const QString operation = row.at(JournalOperationType).toString();
                const bool done = operation == QLatin1String("DELETE") ? deletePath(master, row.at(JournalFilePath).toString())
                                                                        : mergeRow(master, row);
                if (!done)
                    return false;
                // The observer is told of rows handled inside a transaction that is still open.
                // Its count includes rows mergeRow passed over, and a later failure can still undo
                // them all.
                QMutexLocker locker(&gLocalRowObserverLock);
                if (gLocalRowObserver)
                    gLocalRowObserver(++written);
            }
            return true;
        },
        error);
}

// Writes straight to the master without a journal. For "Insert" each record is a list of values,
// for "Delete" each is a path. One failing record undoes the whole call.
bool LocalKVDatabaseWrapper::updateMasterDatabaseTable(const QString &folder, const QString &user,
                                                       const QVariantList &records, const QString &operationType,
                                                       QString *error)
{
    // These words are compared with case, and differ from the journal's "INSERT" and "DELETE". Any
    // other word returns true without opening or making a master.
    const bool inserting = operationType == QLatin1String("Insert");
    if (!inserting && operationType != QLatin1String("Delete"))
        return true;
    SqlDatabase master;
    if (!openOrMakeMaster(master, folder, QDir::cleanPath(folder + QStringLiteral("/%1.trenc").arg(user)), error))
        return false;
    return master.transaction(
        [&] {
            for (const QVariant &record : records) {
                if (!(inserting ? insertDirectRecord(master, record.toList()) : deletePath(master, record.toString())))
                    return false;
            }
            return true;
        },
        error);
}

// Begins a rebuild: opens the master in mDatabase and starts a transaction that lasts over all the
// addReIndexRecords calls until concludeReIndex. Rows already in the master are not removed here;
// the added records update them or stand beside them.
bool LocalKVDatabaseWrapper::initializeReIndex(const QString &folder, const QString &name, QString *error)
{
    QDir().mkpath(folder);
    migrateDedupName(folder, name);
    if (!openHandle(QDir::cleanPath(folder + QStringLiteral("/%1.trenc").arg(name)), error)) {
        localDatabaseTrace(QStringLiteral("DB Error initializeReIndex %1").arg(error ? *error : name));
        return false;
    }
    // IMMEDIATE takes the write lock now, so another writer in the way shows up here and not after
    // thousands of records. It also keeps other writers out until the rebuild ends.
    mReIndexOpen = mDatabase->exec(QStringLiteral("BEGIN IMMEDIATE"), {}, error) && createMasterTables(*mDatabase);
    if (mReIndexOpen)
        return true;
    // The error is read before closeDatabase, which destroys the object that holds it.
    localDatabaseTrace(QStringLiteral("DB Error initializeReIndex %1 code %2").arg(mDatabase->lastError()).arg(mDatabase->lastErrorCode()));
    if (error && error->isEmpty())
        *error = mDatabase->lastError();
    // Closing inside the transaction rolls it back.
    closeDatabase();
    return false;
}

// May be called any number of times between initializeReIndex and concludeReIndex. After a false,
// the records added before the failing one are still in the transaction: concludeReIndex would
// commit them, while closeDatabase drops everything.
bool LocalKVDatabaseWrapper::addReIndexRecords(const QVariantList &records, QString *error)
{
    if (!mDatabase || !mReIndexOpen) {
        if (error)
            *error = QStringLiteral("no rebuild is open");
        return false;
    }
    for (const QVariant &record : records) {
        if (!insertDirectRecord(*mDatabase, record.toList())) {
            if (error)
                *error = mDatabase->lastError();
            return false;
        }
    }
    return true;
}

// Ends the rebuild in either case. If the COMMIT fails, closing the handle rolls the records back,
// so false means the master is as it was before initializeReIndex.
bool LocalKVDatabaseWrapper::concludeReIndex(QString *error)
{
    const bool committed = mDatabase && mReIndexOpen && mDatabase->exec(QStringLiteral("COMMIT"), {}, error);
    if (!committed && error && error->isEmpty())
        *error = QStringLiteral("no rebuild is open");
    closeDatabase();
    return committed;
}

// A record of the direct update as a journal row; the checksum of a
// deduplicated account's record goes in place of the hash.
bool LocalKVDatabaseWrapper::insertDirectRecord(SqlDatabase &master, const QVariantList &record)
{
    QVariantList row = record;
    QVariant checksum;
    // A deduplicated record carries its checksum at position 1, right after the path. Taking it
    // out brings the rest into the order of an ordinary record, to which the operation type is
    // then added at 6. Such a record may also come without a checksum, one value shorter, and is
    // used as it is.
    if (mIsDedupServer && row.size() == kJournalColumns)
        checksum = row.takeAt(1);
    // A record of any other length is passed over and does not stop the batch.
    if (row.size() != kJournalColumns - 1)
        return true;
    row.insert(JournalOperationType, QStringLiteral("INSERT"));
    return mergeRow(master, row, checksum);
}

// The row of one file, with the folders on its way; a row the master holds
// already is brought up to date (a version of 1 keeps the stored version).
bool LocalKVDatabaseWrapper::mergeRow(SqlDatabase &master, const QVariantList &row, const QVariant &checksum)
{
    const QString path = KVStoredForms::standardPath(row.at(JournalFilePath).toString());
    // A row without a date, folder id, computer or stored name, or one for the root itself, is
    // skipped as a success. Returning false would make the caller undo the whole batch for it.
    if (row.at(JournalFileLmd).isNull() || row.at(JournalFolderId).isNull() || row.at(JournalMpc).isNull() || row.at(JournalEncName).isNull()
        || path == QLatin1String("/"))
        return true;
    // The folder comes first because the file row refers to its DIRID.
    const QVariant dirId = folderIdAddingPath(master, KVStoredForms::parentPath(path));
    if (!dirId.isValid())
        return false;
    const QString name = KVStoredForms::quotedName(path);
    const QVariant version = row.at(JournalVersion);
    const QString thumb = KVStoredForms::thumbFlag(path);
    // Looked up within its folder: the same file name in two folders is two rows.
    const QVariant existing = master.scalar(QStringLiteral("SELECT FILEID FROM trfile WHERE DIRID = ? AND NAME = ?"),
                                            {dirId, name});
    // The version goes into FILE_OR_FOLDER, and the searches read it back from there as
    // VersionInfo. BACKUP_STATUS 1 with a real date is what selectFiles counts as backed up.
    if (!existing.isValid())
        return master.exec(QStringLiteral("INSERT INTO trfile (DIRID, NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER, "
                                          "BKSET_LMD, SYNC_DATE, BACKUP_STATUS, BKSET_NAME, %1,THUMB,FOLDER_ID,MPC,"
                                          "ENC_NAME) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                               .arg(mIsDedupServer ? QStringLiteral("CHECKSUM") : QStringLiteral("HASH_VALUE")),
                           {dirId, name, row.at(JournalFileLmd), row.at(JournalFileSize), version, QStringLiteral("NA"),
                            QStringLiteral("NA"), 1, QStringLiteral("Default Backupset"),
                            checksum.toString().isEmpty() ? QVariant(kHashPlaceholder) : checksum, thumb,
                            row.at(JournalFolderId), row.at(JournalMpc), row.at(JournalEncName)});
    // With 5 stored, an incoming version 6 writes 6, and an incoming 1 leaves the 5. The statement
    // and its list of values have to change together, as the version's placeholder is present in
    // one case only.
    const bool keepVersion = version.toLongLong() == 1;
    return master.exec(QStringLiteral("UPDATE trfile SET FILE_LMD=?,FILE_SIZE=?,%1BKSET_LMD='NA',SYNC_DATE='NA',"
                                      "BACKUP_STATUS=1,BKSET_NAME='Default Backupset',THUMB=?,FOLDER_ID=?,MPC=?,"
                                      "ENC_NAME=? WHERE FILEID=?")
                           .arg(keepVersion ? QString() : QStringLiteral("FILE_OR_FOLDER=?,")),
                       keepVersion ? QVariantList{row.at(JournalFileLmd), row.at(JournalFileSize), thumb, row.at(JournalFolderId),
                                                  row.at(JournalMpc), row.at(JournalEncName), existing}
                                   : QVariantList{row.at(JournalFileLmd), row.at(JournalFileSize), version, thumb, row.at(JournalFolderId),
                                                  row.at(JournalMpc), row.at(JournalEncName), existing});
}

// Most files of a batch share a folder the master knows: one look-up finds
// it, and only a new folder's way is walked up.
QVariant LocalKVDatabaseWrapper::folderIdAddingPath(SqlDatabase &master, const QString &folder)
{
    const QString select = QStringLiteral("SELECT DIRID FROM trfolder WHERE NAME = ?");
    const QVariant known = master.scalar(select, {KVStoredForms::quotedFolder(folder)});
    if (known.isValid())
        return known;
    // Inserts from the folder upwards and stops at the first ancestor that has a row. For /a/b/c
    // with only /a known, it adds /a/b/c and then /a/b. Stopping there is right only while each
    // stored folder has all its ancestors stored too, so folders must not be inserted by another
    // way.
    for (QString missing = folder; missing != QLatin1String("/"); missing = KVStoredForms::parentPath(missing)) {
        // The folder itself was just looked up and not found, so its first turn skips the query.
        if (missing != folder && master.scalar(select, {KVStoredForms::quotedFolder(missing)}).isValid())
            break;
        if (!master.exec(QStringLiteral("INSERT INTO trfolder (NAME, FILE_LMD, FILE_SIZE,LEVEL_NO) VALUES(?,?,?,?)"),
                         {KVStoredForms::quotedFolder(missing), QString(), 1024, 0}))
            return {};
    }
    // The last row inserted may be an ancestor's, so the folder's own id is asked for by name.
    return master.scalar(select, {KVStoredForms::quotedFolder(folder)});
}

// A path ending in "/" takes its folder and everything below it away.
bool LocalKVDatabaseWrapper::deletePath(SqlDatabase &master, const QString &path)
{
    if (path.endsWith(QLatin1Char('/'))) {
        // The opening quote ties the pattern to the start of the name, and the closing slash in
        // path keeps "/ab/" out when "/a/" is deleted. The path is used as given here, so it has
        // to begin with "/".
        const QString pattern = KVStoredForms::likePrefix(QLatin1Char('\'') + path);
        // Files go first: their statement finds the folders through trfolder, and with those rows
        // deleted it would match nothing and leave the files behind.
        return master.exec(QStringLiteral("DELETE FROM trfile WHERE DIRID IN (SELECT DIRID FROM trfolder WHERE NAME "
                                          "LIKE ? ESCAPE '\\')"),
                           {pattern})
            && master.exec(QStringLiteral("DELETE FROM trfolder WHERE NAME LIKE ? ESCAPE '\\'"), {pattern});
    }
    const QString file = KVStoredForms::standardPath(path);
    // Deleting a file the master does not hold succeeds and changes nothing, so a delete can be
    // repeated.
    return master.exec(QStringLiteral("DELETE FROM trfile WHERE NAME = ? AND DIRID = (SELECT DIRID FROM trfolder "
                                      "WHERE NAME = ?)"),
                       {KVStoredForms::quotedName(file), KVStoredForms::quotedFolder(KVStoredForms::parentPath(file))});
}

// ================= restore searches

namespace {

// fileRecordOf reads these columns by position. A query that also wants the file's path must add
// trfolder.NAME and trfile.NAME after them, as positions 6 and 7.
const QString kFileRecordColumns = QStringLiteral("trfile.FILE_LMD, trfile.FILE_SIZE, trfile.FILE_OR_FOLDER, "
                                                  "trfile.FOLDER_ID, trfile.MPC, trfile.ENC_NAME");

} // namespace

bool LocalKVDatabaseWrapper::openMaster(SqlDatabase &master, const QString &masterPath, QString *error)
{
    // Never made by a search: a missing master is an answer, not a new file.
    if (!QFileInfo(masterPath).isFile()) {
        if (error)
            *error = QStringLiteral("unable to open database %1").arg(masterPath);
        return false;
    }
    // Opening would create a missing file, which is why the test above has to come first.
    return master.open(masterPath, error, KVDatabaseKey::databaseKey());
}

// Rows of kFileRecordColumns, followed by the stored folder and file names
// when withFileName is set.
std::optional<QVariantMap> LocalKVDatabaseWrapper::fileRecordOf(const QVariantList &row, bool withFileName)
{
    // The all-zero date marks a file that is not backed up yet; it has nothing to restore and
    // gives no record.
    if (row.value(0).toString() == QLatin1String("0000/00/00 00:00:00"))
        return std::nullopt;
    QVariantMap record{{QStringLiteral("FileModificationDate"), row.value(0)},
                       {QStringLiteral("FileSize"), row.value(1)},
                       {QStringLiteral("VersionInfo"), row.value(2)},
                       {QStringLiteral("folderID"), row.value(3)},
                       {QStringLiteral("mpcName"), row.value(4)},
                       {QStringLiteral("encFilename"), row.value(5)}};
    if (withFileName)
        record.insert(QStringLiteral("FileName"), KVStoredForms::fullPath(row.value(6).toString(), row.value(7).toString()));
    return record;
}

// Each row is let go once its record is made: rows and records of a large
// answer are not held twice over.
void LocalKVDatabaseWrapper::appendFileRecords(QList<QVariantList> &&rows, QVariantList *records, bool withFileName)
{
    for (QVariantList &held : rows) {
        if (std::optional<QVariantMap> record = fileRecordOf(std::exchange(held, QVariantList()), withFileName))
            records->append(std::move(*record));
    }
    rows.clear();
}

LocalKVDatabaseWrapper::RecordReader::RecordReader() = default;
LocalKVDatabaseWrapper::RecordReader::~RecordReader() = default;

// Appends up to most records and returns true while there may be more. False means the end or a
// failure, and failed() tells which; records appended before a failure stay in the list.
bool LocalKVDatabaseWrapper::RecordReader::next(qsizetype most, QVariantList *records, QString *error)
{
    qsizetype appended = 0;
    QVariantList row;
    // The limit counts records, not rows. With most at 100 and 30 rows of the all-zero date among
    // them, 130 rows are read. That way a call that returns no record has truly reached the end.
    while (appended < most && mRows.next(&row, error)) {
        if (std::optional<QVariantMap> record = fileRecordOf(row, mWithFileName)) {
            records->append(std::move(*record));
            ++appended;
        }
    }
    mFailed = mRows.failed();
    return appended > 0 && !mFailed;
}

std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>
LocalKVDatabaseWrapper::openReader(const QString &masterPath, const QString &sql, const QVariantList &binds,
                                   bool withFileName, QString *error)
{
    // The reader owns its connection along with the rows, because the rows are read from it step
    // by step long after this method returns.
    std::unique_ptr<RecordReader> reader(new RecordReader);
    reader->mMaster = std::make_unique<SqlDatabase>();
    // Must agree with the statement: true only when the two name columns follow
    // kFileRecordColumns.
    reader->mWithFileName = withFileName;
    if (!openMaster(*reader->mMaster, masterPath, error))
        return nullptr;
    reader->mRows = reader->mMaster->rows(sql, binds, error);
    if (reader->mRows.failed())
        return nullptr;
    return reader;
}

// Takes the null reader of a failed open as a failure, so callers can pass the result of a read
// method straight in; error then already holds the reason.
bool LocalKVDatabaseWrapper::readAll(std::unique_ptr<RecordReader> reader, QVariantList *records, QString *error)
{
    if (!reader)
        return false;
    // The first call reads everything, and the next finds the end and returns false, which ends
    // the loop.
    while (reader->next(std::numeric_limits<qsizetype>::max(), records, error)) {
    }
    return !reader->failed();
}

// The group maps each folder to a list of file names. A name the master does not hold adds no
// record and is no error, so the answer may be shorter than the request.
bool LocalKVDatabaseWrapper::searchEncryptedNameForPaths(const QString &masterPath, const QVariantMap &group,
                                                         QVariantList *records, QString *error)
{
    SqlDatabase master;
    if (!openMaster(master, masterPath, error))
        return false;
    for (auto it = group.cbegin(); it != group.cend(); ++it) {
        const QString folder = KVStoredForms::quotedFolder(KVStoredForms::standardPath(it.key()));
        for (const QVariant &name : it.value().toList()) {
            QList<QVariantList> rows = master.query(
                QStringLiteral("SELECT %1, trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder USING (DIRID) WHERE "
                               "trfolder.NAME = ? AND trfile.NAME = ?")
                    .arg(kFileRecordColumns),
                {folder, KVStoredForms::quotedName(name.toString())}, error);
            if (master.lastErrorCode() != 0)
                return false;
            appendFileRecords(std::move(rows), records, true);
        }
    }
    return true;
}

// Lists one level only: first the subfolders as type "D", sorted, with a closing slash in the
// name, then the files as type "F". An unknown folder gives an empty list and true.
bool LocalKVDatabaseWrapper::fetchChildrenForPath(const QString &masterPath, const QString &folder, QVariantList *records,
                                                  QString *error)
{
    SqlDatabase master;
    if (!openMaster(master, masterPath, error))
        return false;
    const QString path = KVStoredForms::standardPath(QLatin1Char('/') + folder);
    // The root already ends in its slash; adding another would give "//", which no stored name
    // begins with.
    const QString base = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    // A folder below shows as the first component past the listed one,
    // whether or not a row of its own was written for it.
    const QList<QVariantList> folders = master.query(QStringLiteral("SELECT NAME FROM trfolder WHERE NAME LIKE ? ESCAPE '\\'"),
                                                     {KVStoredForms::likePrefix(QLatin1Char('\'') + base, QStringLiteral("_%"))}, error);
    if (master.lastErrorCode() != 0)
        return false;
    QStringList children;
    for (const QVariantList &row : folders) {
        // LIKE ignores case; names do not.
        const QString stored = KVStoredForms::unquoted(row.value(0).toString());
        if (!stored.startsWith(base))
            continue;
        // With base "/a/", the stored "/a/b/c/" leaves "b/c/" and so the child "b". The listed
        // folder's own row leaves an empty text, which the next test drops, and further folders
        // below "b" give the same child again, which is added once.
        const QString child = stored.mid(base.size()).section(QLatin1Char('/'), 0, 0);
        if (!child.isEmpty() && !children.contains(child))
            children.append(child);
    }
    std::sort(children.begin(), children.end());
    for (const QString &child : children)
        records->append(QVariantMap{{QStringLiteral("FileName"), base + child + QLatin1Char('/')}, {QStringLiteral("FileType"), QStringLiteral("D")}});
    const QList<QVariantList> files = master.query(
        QStringLiteral("SELECT trfile.NAME, trfile.FILE_LMD, trfile.FILE_SIZE, trfile.FILE_OR_FOLDER FROM trfile JOIN trfolder "
                       "USING (DIRID) WHERE trfolder.NAME = ? ORDER BY trfile.NAME"),
        {KVStoredForms::quotedFolder(path)}, error);
    if (master.lastErrorCode() != 0)
        return false;
    for (const QVariantList &row : files) {
        if (row.value(1).toString() == QLatin1String("0000/00/00 00:00:00"))
            continue;
        records->append(QVariantMap{{QStringLiteral("FileName"), base + KVStoredForms::unquoted(row.value(0).toString())},
                                    {QStringLiteral("FileType"), QStringLiteral("F")},
                                    {QStringLiteral("FileModificationDate"), row.value(1)},
                                    {QStringLiteral("FileSize"), row.value(2)},
                                    {QStringLiteral("VersionInfo"), row.value(3)}});
    }
    return true;
}

// Finds the files lying directly in each folder, not those further down. atMost bounds the whole
// list, including records it held before the call, so 100 with 40 already there allows 60 more.
bool LocalKVDatabaseWrapper::searchEncryptedNameInsidePaths(const QString &masterPath, const QStringList &folders,
                                                            qsizetype atMost, QVariantList *records, QString *error)
{
    SqlDatabase master;
    if (!openMaster(master, masterPath, error))
        return false;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        if (records->size() >= atMost)
            break;
        // A bare folder ("a/b") and its slash form name the same folder.
        const QString path = folder.startsWith(QLatin1Char('/')) ? folder : QLatin1Char('/') + folder;
        // Comparing the stored form catches the same folder given in two spellings, whose files
        // would otherwise be listed twice.
        const QString stored = KVStoredForms::quotedFolder(KVStoredForms::standardPath(path));
        if (seen.contains(stored))
            continue;
        seen.insert(stored);
        // The rows are read one by one: a folder of the drive's database
        // holding any number of files costs no more than the answer holds.
        SqlDatabase::Rows rows = master.rows(
            QStringLiteral("SELECT %1, trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder USING (DIRID) WHERE "
                           "trfolder.NAME = ? ORDER BY trfile.NAME")
                .arg(kFileRecordColumns),
            {stored}, error);
        QVariantList row;
        while (records->size() < atMost && rows.next(&row, error)) {
            if (std::optional<QVariantMap> record = fileRecordOf(std::exchange(row, QVariantList()), true))
                records->append(std::move(*record));
        }
        // Running out of rows and failing both end the loop, so the failure has to be asked for.
        if (rows.failed())
            return false;
    }
    return true;
}

bool LocalKVDatabaseWrapper::searchEncryptedNameInsidePath(const QString &masterPath, const QString &folder,
                                                           QVariantList *records, QString *error)
{
    return readAll(readInsidePath(masterPath, folder, error), records, error);
}

std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>
LocalKVDatabaseWrapper::readInsidePath(const QString &masterPath, const QString &folder, QString *error)
{
    // The pattern also matches the folder's own name, so the files directly in it come with those
    // at any depth below.
    return openReader(masterPath,
                      QStringLiteral("SELECT %1, trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder USING (DIRID) WHERE "
                                     "trfolder.NAME LIKE ? ESCAPE '\\' ORDER BY trfolder.NAME, trfile.NAME")
                          .arg(kFileRecordColumns),
                      {insidePathPattern(folder)}, true, error);
}

bool LocalKVDatabaseWrapper::searchEncryptedNameInsidePathForFolderVersion(const QString &masterPath, const QString &folder,
                                                                           qint64 version, QVariantList *records,
                                                                           QString *error)
{
    return readAll(readInsidePathForFolderVersion(masterPath, folder, version, error), records, error);
}

std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>
LocalKVDatabaseWrapper::readInsidePathForFolderVersion(const QString &masterPath, const QString &folder, qint64 version,
                                                       QString *error)
{
    // FILE_OR_FOLDER holds the file's version, and only greater ones are taken: for version 3, a
    // file at 4 is returned and one at 3 is not. The cast makes the comparison numeric even if the
    // value was stored as text. These records carry no FileName.
    return openReader(masterPath,
                      QStringLiteral("SELECT %1 FROM trfile JOIN trfolder USING (DIRID) WHERE trfolder.NAME LIKE ? ESCAPE "
                                     "'\\' AND CAST(trfile.FILE_OR_FOLDER AS INTEGER) > ? ORDER BY trfile.rowid")
                          .arg(kFileRecordColumns),
                      {insidePathPattern(folder), version}, false, error);
}

bool LocalKVDatabaseWrapper::searchForKeyInsidePath(const QString &masterPath, const QString &key, const QString &folder,
                                                    QVariantList *records, QString *error)
{
    return readAll(readForKeyInsidePath(masterPath, key, folder, error), records, error);
}

std::unique_ptr<LocalKVDatabaseWrapper::RecordReader>
LocalKVDatabaseWrapper::readForKeyInsidePath(const QString &masterPath, const QString &key, const QString &folder,
                                             QString *error)
{
    // For the folder "/a" and the key "b", a file matches if its name contains "b" or if its
    // folder is like '/a/%b%. Testing the key against the whole folder name would let a key found
    // in "/a" itself match every file below it.
    const QString under = insidePathPattern(folder);
    const QString anywhere = QLatin1Char('%') + KVStoredForms::likePrefix(key);
    // The folder part below the root: the root's own pattern without its
    // closing "%", then the key anywhere after it.
    return openReader(masterPath,
                      QStringLiteral("SELECT %1, trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder USING (DIRID) WHERE "
                                     "trfolder.NAME LIKE ? ESCAPE '\\' AND (trfile.NAME LIKE ? ESCAPE '\\' OR "
                                     "trfolder.NAME LIKE ? ESCAPE '\\') ORDER BY trfolder.NAME, trfile.NAME")
                          .arg(kFileRecordColumns),
                      {under, anywhere, under.chopped(1) + anywhere}, true, error);
}

// Gives the pattern for a folder and everything in it: "/a" becomes '/a/%. The slash before the
// wildcard keeps "/ab" out, and the root is treated apart so that its slash is not doubled.
QString LocalKVDatabaseWrapper::insidePathPattern(const QString &folder)
{
    const QString path = KVStoredForms::standardPath(folder);
    return KVStoredForms::likePrefix(path == QLatin1String("/") ? QStringLiteral("'/") : QStringLiteral("'%1/").arg(path));
}

// Returns the size in bytes and the number of backed-up files below the folder. An empty or
// unknown folder gives 0 and 0; no value at all means the query failed.
std::optional<std::pair<qint64, qint64>> LocalKVDatabaseWrapper::filesInsidePath(SqlDatabase &master, const QString &folder,
                                                                                   QString *error)
{
    // TOTAL gives 0.0 where SUM would give NULL for no rows, and it adds in floating point, so a
    // large sum cannot stop the query with an integer overflow.
    const QList<QVariantList> rows = master.query(
        QStringLiteral("SELECT TOTAL(trfile.FILE_SIZE), COUNT(*) FROM trfile JOIN trfolder USING (DIRID) WHERE trfolder.NAME "
                       "LIKE ? ESCAPE '\\' AND trfile.FILE_LMD <> '0000/00/00 00:00:00'"),
        {insidePathPattern(folder)}, error);
    if (master.lastErrorCode() != 0 || rows.isEmpty())
        return std::nullopt;
    return std::make_pair(qint64(rows.first().value(0).toDouble()), rows.first().value(1).toLongLong());
}

std::optional<qint64> LocalKVDatabaseWrapper::storedSizeInsidePath(const QString &masterPath, const QString &folder,
                                                                   QString *error)
{
    SqlDatabase master;
    if (!openMaster(master, masterPath, error))
        return std::nullopt;
    const auto files = filesInsidePath(master, folder, error);
    return files ? std::optional<qint64>(files->first) : std::nullopt;
}

// Returns the full paths of all backed-up files below the folder, followed by its folders with
// their closing slash. A master that cannot be opened gives an empty list, the same as an empty
// folder.
QStringList LocalKVDatabaseWrapper::getAllFilesInside(const QString &masterPath, const QString &folder)
{
    SqlDatabase master;
    QString error;
    if (!openMaster(master, masterPath, &error))
        return {};
    const QString path = KVStoredForms::standardPath(folder);
    const QString stored = path == QLatin1String("/") ? QStringLiteral("'/") : QStringLiteral("'%1/").arg(path);
    const QString pattern = insidePathPattern(folder);
    // LIKE ignores case; names do not.
    const auto unquoted = [](const QString &name) { return name.mid(1).chopped(1); };
    QStringList files;
    for (const QVariantList &row : master.query(QStringLiteral("SELECT trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder USING "
                                                                "(DIRID) WHERE trfolder.NAME LIKE ? ESCAPE '\\' AND "
                                                                "trfile.FILE_LMD <> '0000/00/00 00:00:00' ORDER BY 1, 2"),
                                                 {pattern}, &error)) {
        // Asked for "/a", the query may also return "/A/"; this exact comparison drops it. A
        // folder '/a/' and a name 'f.txt' lose their quotes and join to "/a/f.txt" without a
        // separator, as the folder brings its own slash.
        if (row.value(0).toString().startsWith(stored))
            files << unquoted(row.value(0).toString()) + unquoted(row.value(1).toString());
    }
    QStringList folders;
    for (const QVariantList &row : master.query(QStringLiteral("SELECT NAME FROM trfolder WHERE NAME LIKE ? ESCAPE '\\' AND "
                                                                "FILE_LMD <> '0000/00/00 00:00:00' ORDER BY 1"),
                                                 {pattern}, &error)) {
        if (row.value(0).toString().startsWith(stored))
            folders << unquoted(row.value(0).toString());
    }
    return files + folders;
}

// Says whether a backed-up row exists for the file in just this folder. False also stands for a
// master that is missing or cannot be read.
bool LocalKVDatabaseWrapper::doesFileExistOnPortable(const QString &masterPath, const QString &path)
{
    SqlDatabase master;
    QString error;
    if (!openMaster(master, masterPath, &error))
        return false;
    const QString file = KVStoredForms::standardPath(path);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    // Without a slash there is no folder to look in, and with the slash at the end there is no
    // file name.
    if (slash < 0 || slash == file.size() - 1)
        return false;
    // "/a/f.txt" is looked up as folder '/a/' and name 'f.txt'. For "/f.txt" the part before the
    // slash is empty, and the root is written out.
    const QString parent = slash == 0 ? QStringLiteral("'/'") : QStringLiteral("'%1/'").arg(file.left(slash));
    return !master
                .query(QStringLiteral("SELECT 1 FROM trfile JOIN trfolder USING (DIRID) WHERE trfile.NAME = ? AND trfolder.NAME = ? "
                                      "AND trfile.FILE_LMD <> '0000/00/00 00:00:00' LIMIT 1"),
                       {QStringLiteral("'%1'").arg(file.mid(slash + 1)), parent}, &error)
                .isEmpty();
}

// Takes the folder id from the earliest added backed-up file lying directly in the folder and puts
// a slash before it. A folder with files only further down gives an empty text, as a failure does.
QString LocalKVDatabaseWrapper::searchTimeMachineFolderForPath(const QString &masterPath, const QString &folder)
{
    SqlDatabase master;
    QString error;
    if (!openMaster(master, masterPath, &error)) {
        localDatabaseTrace(
            QStringLiteral("DB Error searchTimeMachineFolderForPath %1 code %2").arg(error).arg(master.lastErrorCode()));
        return {};
    }
    const QList<QVariantList> rows = master.query(
        QStringLiteral("SELECT trfile.FOLDER_ID FROM trfile WHERE trfile.DIRID IN (SELECT DIRID FROM trfolder WHERE NAME = ?) "
                       "AND trfile.FILE_LMD <> '0000/00/00 00:00:00' ORDER BY trfile.rowid LIMIT 1"),
        {KVStoredForms::quotedFolder(folder)}, &error);
    if (!error.isEmpty())
        localDatabaseTrace(QStringLiteral("DB Error searchTimeMachineFolderForPath %1 code %2").arg(error).arg(master.lastErrorCode()));
    if (rows.isEmpty())
        return {};
    return QLatin1Char('/') + rows.constFirst().value(0).toString();
}

// Starts a search in the database that openDatabaseAtPath opened and returns its first hit;
// findNext gives the others. The whole result is held in mSearchResultSet, so the hits do not
// change while the caller steps through them. A new call drops the previous search.
bool LocalKVDatabaseWrapper::findFirst(const QString &pattern, const QString &searchPattern, QString *itemPath,
                                       QString *lstModifiedDate, QString *size, bool *fileTypeFlag, bool shouldEncrypt,
                                       QString *error)
{
    // The daemon's databases hold plain names.
    Q_UNUSED(shouldEncrypt);
    mSearchResultSet.clear();
    mSearchIndex = -1;
    mSearchRecord.clear();
    if (!mDatabase)
        return false;
    // A star is any text; what the user typed besides stands for itself.
    QStringList parts = pattern.split(QLatin1Char('*'));
    // The text is split at the stars before it is escaped, so the wildcards put in by the join are
    // not escaped with it. "*.txt" becomes '%.txt', while a "%" the user typed matches only
    // itself. Without a star the whole name has to match.
    for (QString &part : parts)
        part = SqlDatabase::escapeLike(part);
    const QString like = QLatin1Char('\'') + parts.join(QLatin1Char('%')) + QLatin1Char('\'');
    // An empty start folder means the whole database.
    const QString folder = searchPattern.isEmpty() ? QStringLiteral("/") : searchPattern;
    mSearchResultSet = mDatabase->query(
        QStringLiteral("SELECT %1, trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder USING (DIRID) WHERE trfile.NAME LIKE ? "
                       "ESCAPE '\\' AND trfolder.NAME LIKE ? ESCAPE '\\' AND trfile.FILE_LMD <> '0000/00/00 00:00:00' "
                       "ORDER BY trfolder.NAME, trfile.NAME")
            .arg(kFileRecordColumns),
        {like, insidePathPattern(folder)}, error);
    if (mDatabase->lastErrorCode() != 0) {
        mSearchResultSet.clear();
        return false;
    }
    mSearchIndex = 0;
    return readSearchRow(itemPath, lstModifiedDate, size, fileTypeFlag, error);
}

// Goes on with the search findFirst began; the pattern and folder given here are not used.
bool LocalKVDatabaseWrapper::findNext(const QString &pattern, const QString &searchPattern, QString *itemPath,
                                      QString *lstModifiedDate, QString *size, bool *fileTypeFlag, bool shouldEncrypt,
                                      QString *error)
{
    Q_UNUSED(pattern);
    Q_UNUSED(searchPattern);
    Q_UNUSED(shouldEncrypt);
    // After the end or a failed search the index is -1 and stays there, so further calls keep
    // returning false instead of starting over.
    if (mSearchIndex >= 0)
        ++mSearchIndex;
    return readSearchRow(itemPath, lstModifiedDate, size, fileTypeFlag, error);
}

bool LocalKVDatabaseWrapper::readSearchRow(QString *itemPath, QString *lstModifiedDate, QString *size, bool *fileTypeFlag,
                                           QString *error)
{
    mSearchRecord.clear();
    // The end of the hits is reported as false with "No Records", the same answer findFirst gives
    // for no match. The result is freed here, since it may be large.
    if (mSearchIndex < 0 || mSearchIndex >= mSearchResultSet.size()) {
        mSearchResultSet.clear();
        mSearchIndex = -1;
        if (error)
            *error = QStringLiteral("No Records");
        return false;
    }
    QVariantList records;
    // The query left out rows with the all-zero date, so this one row is sure to give a record.
    appendFileRecords({mSearchResultSet.at(mSearchIndex)}, &records, true);
    mSearchRecord = records.value(0).toMap();
    if (itemPath)
        *itemPath = mSearchRecord.value(QStringLiteral("FileName")).toString();
    if (lstModifiedDate)
        *lstModifiedDate = mSearchRecord.value(QStringLiteral("FileModificationDate")).toString();
    if (size)
        *size = mSearchRecord.value(QStringLiteral("FileSize")).toString();
    if (fileTypeFlag)
        *fileTypeFlag = false;
    return true;
}

// Answers with a map whose "Status" tells success from failure. A folder gives the size and count
// of the backed-up files at any depth below it, a file its own size and date.
QVariantMap LocalKVDatabaseWrapper::getProperties(const QString &masterPath, const QString &path, bool isFile)
{
    const auto failed = [](const QString &reason) {
        return QVariantMap{{QStringLiteral("Status"), QStringLiteral("Failure")}, {QStringLiteral("ErrorMssg"), reason}};
    };
    SqlDatabase master;
    QString error;
    if (!openMaster(master, masterPath, &error)) {
        localDatabaseTrace(QStringLiteral("DB Error getProperties %1").arg(error));
        return failed(QStringLiteral("LDB cannot be accessed"));
    }
    if (!isFile) {
        // A folder without files, or one the master does not know, is a success with size 0 and
        // count 0, unlike a missing file, which is a failure.
        const auto files = filesInsidePath(master, path, &error);
        if (!files)
            return failed(QStringLiteral("LDB cannot be accessed"));
        return {{QStringLiteral("fileSize"), files->first},
                {QStringLiteral("FileCount"), files->second},
                {QStringLiteral("Status"), QStringLiteral("Success")}};
    }
    // The file in its own folder: a name alone would take a namesake's
    // size and date from any other folder.
    const QString standard = KVStoredForms::standardPath(path);
    const QList<QVariantList> rows = master.query(
        QStringLiteral("SELECT trfile.FILE_SIZE, trfile.FILE_LMD FROM trfile JOIN trfolder USING (DIRID) WHERE trfolder.NAME = ? "
                       "AND trfile.NAME = ? AND trfile.FILE_LMD <> '0000/00/00 00:00:00'"),
        {KVStoredForms::quotedParentFolder(standard), KVStoredForms::quotedName(standard)}, &error);
    if (master.lastErrorCode() != 0)
        return failed(QStringLiteral("LDB cannot be accessed"));
    if (rows.isEmpty())
        return failed(QStringLiteral("The local backup holds no file %1").arg(standard));
    return {{QStringLiteral("fileSize"), rows.first().value(0).toLongLong()},
            {QStringLiteral("lastModifiedDate"), rows.first().value(1).toString()},
            {QStringLiteral("Status"), QStringLiteral("Success")}};
}
