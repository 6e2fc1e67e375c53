#pragma once
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>


// The database a local backup keeps on its destination (an attached volume
// or a Wi-Fi storage device), shared with the main application as a file
// format: in a database folder, the master "<user>.trenc" with a folder table
// (trfolder) and a file table (trfile), and journals. While a backup runs,
// its rows go into a journal, a small database with one table
// FILE_TABLE_TEMP, written as "<date>.trt.progress" (or
// "<date>.trt.wifi_<n>.progress" for batch n of a Wi-Fi device) and renamed
// without ".progress" when closed; a closed ".trt" journal is merged into the
// master and then deleted. Every file is opened with the daemon's database
// key.
//
// A merge runs in one transaction of the master: a merge cut short leaves
// the master as it was and the journal in place, so running it again loses
// no row. Names are matched exactly as stored, never as patterns.
//
// One wrapper is used by one thread at a time.
class LocalKVDatabaseWrapper
{
public:
    static constexpr int kNoWifiIndex = -1;
    static constexpr int kJournalColumns = 13;
    // Stands in the hash column of every row: these accounts keep no hash.
    static const QString kHashPlaceholder;
    static const QString kJournalTable;

    LocalKVDatabaseWrapper();
    ~LocalKVDatabaseWrapper();
    LocalKVDatabaseWrapper(const LocalKVDatabaseWrapper &) = delete;
    LocalKVDatabaseWrapper &operator=(const LocalKVDatabaseWrapper &) = delete;

    void setIsDedupServer(bool value) { mIsDedupServer = value; }
    void setWifzAravevIndex(int index) { mWifzAravevIndex = index; }

    // listingCGI true: makes the folder and the user's master with its
    // tables and root folder row when they are missing, and keeps no handle.
    // false: opens a new journal in the folder, with its table, as the
    // wrapper's handle.
    bool initializeDatabaseAtPath(const QString &folder, const QString &user, bool listingCGI,
                                  QString *error = nullptr);
    // Each initialization first gives a database of the older name
    // "<user>_Dedup.trenc" the current name (never over a database of that
    // name), and the destination's index "dbpaths.xml", two folders up,
    // the current names of the databases it lists.
    static void migrateDedupName(const QString &folder, const QString &user);
    // The largest index read.
    static constexpr qint64 kMaxIndexBytes = 4 * 1024 * 1024;
    QString tempFilePath() const { return mTempFilePath; }
    // The open journal's name for a time stamp: "<date>.trt.progress", or
    // "<date>.trt.wifi_<n>.progress" with a Wi-Fi index, the date in UTC to
    // the millisecond.
    static QString journalName(const QString &folder, int wifiIndex, const QDateTime &stamp);
    // Makes the journal file of the first free name from stamp on (a taken
    // name moves the stamp on by a millisecond); empty with *error when
    // none can be made.
    static QString claimJournalName(const QString &folder, int wifiIndex, const QDateTime &stamp, QString *error);
    static constexpr int kJournalNameAttempts = 1000;

    // A row of the open journal from 12 values (path, date, size, two
    // encryption fields, directory flag, two dates, version, folder id,
    // computer name, name on the storage service): "INSERT" goes in as its
    // operation type. Any other count writes nothing.
    bool insertRecord(const QVariantList &values, QString *error = nullptr);
    // A row of the open journal written as given: 13 values with their
    // operation type, the path scrambled when asked. The merge makes an
    // "UPDATE" row, as it does an "INSERT" one, the file's row of the master
    // (refreshed when the master holds it). Any other count writes nothing.
    bool updateRecord(const QVariantList &row, bool shouldEncrypt, QString *error = nullptr);
    bool renameRecord(const QVariantList &row, bool shouldEncrypt, QString *error = nullptr);
    // The delete row of a path in the open journal ("/" at the end: the
    // folder and all below it), its path scrambled when asked.
    bool deleteRecord(const QString &path, bool shouldEncrypt, QString *error = nullptr);

    // The path scrambler: every character moves a fixed step within the
    // printable characters below the surrogates, leaving out the
    // apostrophe, the slash and the backslash, which stay as they are, as
    // do control characters and those from the surrogates up. The length
    // never changes; decryptPath undoes encryptPath. The daemon's own
    // databases hold plain paths.
    static QString encryptPath(const QString &path);
    static QString decryptPath(const QString &stored);
    // Closes the journal; it loses ".progress" and is ready to be merged
    // (a deduplicated account's journal keeps its open name).
    void unInitializeDatabase();
    // Gives the journal last made its closed name (its last extension
    // dropped: "<date>.trt.progress" becomes "<date>.trt") and forgets it;
    // a journal that cannot be renamed keeps its open name.
    void renameTrtProgressToTrt();

    // Opens "<folder>/<name>" as the wrapper's handle.
    bool openDatabaseAtPath(const QString &folder, const QString &name, QString *error = nullptr);
    // Merges the rows of the open journal into "<folder><user>.trenc"
    // (folder with its trailing "/"): inserts and updates become file rows
    // (with the folders on the way), deletes take a file or a folder tree
    // away. False, with the master unchanged, when it cannot be done.
    bool updateMasterDatabase(const QString &folder, const QString &user, QString *error = nullptr);
    // Writes records straight into "<folder>/<user>.trenc" in one
    // transaction, making the master when it is missing. "Insert" takes
    // records of 12 values (path, date, size, "NA", "NA", directory flag,
    // "NA", "NA", version, folder id, computer name, name on the
    // destination), or 13 with the checksum second for a deduplicated
    // account; a record of another length is passed over. "Delete" takes
    // paths ("/" at the end for a folder and all below it). False with
    // *error, and the master as it was, when the master cannot be written.
    bool updateMasterDatabaseTable(const QString &folder, const QString &user, const QVariantList &records,
                                   const QString &operationType, QString *error = nullptr);
    // Takes paths ("/" at the end for a folder and all below it) out of
    // "<folder>/<user>.trenc" as a backup's journal does: their delete rows
    // go into a journal of their own, which is merged at once and then
    // deleted. The journal is merged under its open name, so no other
    // merge of the folder takes it meanwhile; a merge that fails leaves the
    // master as it was and the journal gone (false with *error).
    bool deleteThroughJournal(const QString &folder, const QString &user, const QStringList &paths,
                              QString *error = nullptr);
    // A rebuild of a drive's database from what the drive holds, written
    // whole or not at all. initializeReIndex opens "<folder>/<name>.trenc"
    // (a file the caller has just cleared away) as the wrapper's handle,
    // begins the rebuild's transaction and makes the tables and the root
    // folder row in it; addReIndexRecords puts records of
    // updateMasterDatabaseTable's "Insert" form in; concludeReIndex commits
    // and closes. A rebuild that is not concluded (a failure, a handle
    // closed first) leaves the file without a table or row. False with
    // *error when a step fails.
    bool initializeReIndex(const QString &folder, const QString &name, QString *error = nullptr);
    bool addReIndexRecords(const QVariantList &records, QString *error = nullptr);
    bool concludeReIndex(QString *error = nullptr);
    // Closes the handle and deletes the file.
    void removeDataBaseAtPath(const QString &path);
    // Closes the handle and deletes the journal this wrapper opened
    // (tempFilePath), which is then forgotten: a journal given up unmerged.
    void removeDataBase();
    // The files of "<folder>/<user>.trenc" by full path, in path order, with
    // the sum of their stored sizes in *totalSize when given: those still to
    // be backed up (a row the backup has not marked as done, or one marked
    // as never backed up), or those backed up. False with *error when the
    // master cannot be read.
    static bool SlectAllFilesTobackupFrom(const QString &folder, const QString &user, QStringList *files,
                                          double *totalSize, QString *error = nullptr);
    static bool SlectAllBackedUpFilesFrom(const QString &folder, const QString &user, QStringList *files,
                                           double *totalSize, QString *error = nullptr);
    void closeDatabase();
    SqlDatabase *dataBaseHandle() const { return mDatabase.get(); }

    // Restore searches of a master database (the file at masterPath; false
    // with *error when there is none or it cannot be read). Each found file
    // is a record "FileModificationDate", "FileSize", "VersionInfo",
    // "folderID", "mpcName", "encFilename"; rows marked as never backed up
    // are left out.
    // The named files of each folder ({folder: [names]}), each record with
    // its full path as "FileName".
    static bool searchEncryptedNameForPaths(const QString &masterPath, const QVariantMap &group, QVariantList *records,
                                            QString *error);
    // The folders and files directly inside a folder ("/" for the top),
    // folders first, each by name: "FileName" (its path, a folder's with a
    // trailing "/"), "FileType" ("D" or "F"), and for files
    // "FileModificationDate", "FileSize" and "VersionInfo".
    static bool fetchChildrenForPath(const QString &masterPath, const QString &folder, QVariantList *records, QString *error);
    // The files directly in each of the folders (a folder named twice is
    // read once), folder after folder, each record with its full path as
    // "FileName", until *records holds atMost (no row past them is read).
    static bool searchEncryptedNameInsidePaths(const QString &masterPath, const QStringList &folders, qsizetype atMost,
                                               QVariantList *records, QString *error);
    // Every file below a folder.
    static bool searchEncryptedNameInsidePath(const QString &masterPath, const QString &folder, QVariantList *records,
                                              QString *error);
    // Every file below a folder whose version is above the given one, in
    // the order the rows were written: what a folder-version restore brings
    // back.
    static bool searchEncryptedNameInsidePathForFolderVersion(const QString &masterPath, const QString &folder,
                                                              qint64 version, QVariantList *records, QString *error);
    // Files below a folder whose name, or whose path below that folder,
    // holds the key (letter case aside, as a person searching expects);
    // each record also has its full path as "FileName".
    static bool searchForKeyInsidePath(const QString &masterPath, const QString &key, const QString &folder,
                                       QVariantList *records, QString *error);

    // The records of one of the three searches above, in the same order,
    // read from the master a piece at a time: a drive's whole tree (a
    // hundred thousand files and more) is never held at once, as rows or
    // as records. The master stays open, and its read consistent, until
    // the reader goes.
    class RecordReader
    {
    public:
        ~RecordReader();
        RecordReader(const RecordReader &) = delete;
        RecordReader &operator=(const RecordReader &) = delete;
        // Appends up to most records to *records; false when none was left
        // to append, or when the read failed (failed(), with *error).
        bool next(qsizetype most, QVariantList *records, QString *error);
        bool failed() const { return mFailed; }

    private:
        friend class LocalKVDatabaseWrapper;
        RecordReader();
        // Declared first, let go last: the rows' statement goes before the
        // connection closes.
        std::unique_ptr<SqlDatabase> mMaster;
        SqlDatabase::Rows mRows;
        bool mWithFileName = false;
        bool mFailed = false;
    };
    // Every record a reader has left (false with *error when there is no
    // reader, or its read failed).
    static bool readAll(std::unique_ptr<RecordReader> reader, QVariantList *records, QString *error);
    // Null with *error when the master cannot be opened or read.
    static std::unique_ptr<RecordReader> readInsidePath(const QString &masterPath, const QString &folder, QString *error);
    static std::unique_ptr<RecordReader> readInsidePathForFolderVersion(const QString &masterPath, const QString &folder,
                                                                        qint64 version, QString *error);
    static std::unique_ptr<RecordReader> readForKeyInsidePath(const QString &masterPath, const QString &key,
                                                              const QString &folder, QString *error);
    // The bytes of the files below a folder ("/" for all) as stored, rows
    // never backed up left out; nothing when the master cannot be read.
    static std::optional<qint64> storedSizeInsidePath(const QString &masterPath, const QString &folder, QString *error);
    // What Get Info shows of an item ("/" path). A file (isFile): its stored
    // "fileSize" and "lastModifiedDate"; a folder: "fileSize" and "FileCount"
    // of the files below it; with "Status" "Success". "Failure" with
    // "ErrorMssg" when the master cannot be read or holds no such file.
    static QVariantMap getProperties(const QString &masterPath, const QString &path, bool isFile);
    // Every file below a folder ("/" path, "/" for all) by its full path,
    // then the folder and every folder below it ("/" at the end); rows never
    // backed up left out; nothing when the master cannot be read.
    static QStringList getAllFilesInside(const QString &masterPath, const QString &folder);
    // Whether the master holds a backed-up row of the file ("/" path).
    static bool doesFileExistOnPortable(const QString &masterPath, const QString &path);
    // "/" and the folder id stored with the first backed-up row inside the
    // folder ("/" path); nothing without such a row or when the master
    // cannot be read.
    static QString searchTimeMachineFolderForPath(const QString &masterPath, const QString &folder);

    // Row-by-row search of the master open as the wrapper's handle
    // (openDatabaseAtPath): the backed-up files whose whole name matches
    // pattern, in which "*" stands for any text (any other character,
    // "%" and "_" too, for itself, letter case aside), in the folder
    // searchPattern ("/" path, "/" for all) and below, by path. findFirst
    // runs the search and reads its first file, findNext the next one; each
    // fills the outputs given (the file's full path, its stored date and
    // size, false for a file) and currentSearchRecord() holds the whole
    // record of the file read (the fields of the searches above with
    // "FileName"). False, the search ended and *error "No Records", when no
    // file is left; false without a handle.
    bool findFirst(const QString &pattern, const QString &searchPattern, QString *itemPath, QString *lstModifiedDate,
                   QString *size, bool *fileTypeFlag, bool shouldEncrypt, QString *error = nullptr);
    bool findNext(const QString &pattern, const QString &searchPattern, QString *itemPath, QString *lstModifiedDate,
                  QString *size, bool *fileTypeFlag, bool shouldEncrypt, QString *error = nullptr);
    QVariantMap currentSearchRecord() const { return mSearchRecord; }

    // Tests: called after each journal row written into the master, with
    // the number of rows so far.
    static void setRowObserver(std::function<void(qint64)> observer);

private:
    bool openHandle(const QString &path, QString *error);
    // One full row into the open journal's table.
    bool writeJournalRow(const QVariantList &row, QString *error);
    bool writeGivenRow(const QVariantList &row, bool shouldEncrypt, QString *error);
    bool createMasterTables(SqlDatabase &master);
    bool openOrMakeMaster(SqlDatabase &master, const QString &folder, const QString &path, QString *error);
    bool mergeRow(SqlDatabase &master, const QVariantList &row, const QVariant &checksum = {});
    bool insertDirectRecord(SqlDatabase &master, const QVariantList &record);
    // The folder's DIRID; the folders on its way the master lacks are added
    // first. Invalid when one cannot be written.
    static QVariant folderIdAddingPath(SqlDatabase &master, const QString &folder);
    bool deletePath(SqlDatabase &master, const QString &path);
    static bool openMaster(SqlDatabase &master, const QString &masterPath, QString *error);
    static QString insidePathPattern(const QString &folder);
    // The bytes and number of the files below a folder, rows never backed up
    // left out.
    static std::optional<std::pair<qint64, qint64>> filesInsidePath(SqlDatabase &master, const QString &folder,
                                                                   QString *error);
    static void appendFileRecords(QList<QVariantList> &&rows, QVariantList *records, bool withFileName = false);
    // The record of one row as appendFileRecords makes it; none for a row
    // never backed up.
    static std::optional<QVariantMap> fileRecordOf(const QVariantList &row, bool withFileName);
    static std::unique_ptr<RecordReader> openReader(const QString &masterPath, const QString &sql, const QVariantList &binds,
                                                    bool withFileName, QString *error);

    static bool selectFiles(const QString &folder, const QString &user, bool backedUp, QStringList *files,
                            double *totalSize, QString *error);

    bool readSearchRow(QString *itemPath, QString *lstModifiedDate, QString *size, bool *fileTypeFlag, QString *error);

    std::unique_ptr<SqlDatabase> mDatabase;
    // The rows of the row-by-row search and the next one to read; -1 when
    // no search is open.
    QList<QVariantList> mSearchResultSet;
    qsizetype mSearchIndex = -1;
    QVariantMap mSearchRecord;
    QString mTempFilePath;
    int mWifzAravevIndex = kNoWifiIndex;
    bool mIsDedupServer = false;
    // The handle holds a rebuild's transaction (initializeReIndex).
    bool mReIndexOpen = false;
};
