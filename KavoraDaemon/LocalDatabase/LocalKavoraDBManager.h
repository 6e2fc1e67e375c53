#pragma once
#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWaitCondition>

#include <functional>

// Records every file a backup to an attached drive has written in the
// database the drive keeps for the account (LocalKVDatabaseWrapper), so that
// a local restore can find it there. One manager per account user, kept by
// UserDS for the daemon's life and bound again by each local backup.
//
// The engines report each finished file with its details record
// ("filename", "VersionNumber", "checkSum", "folderID", "mpcName",
// "encFilename", "fileSizeInBytes"); the records wait in memory and go to the
// drive in batches of more than 1000, each on a thread of its own, plus the
// rest when the backup ends. The drive may be writable by the profile's
// user: everything on it is done with that user's rights, so no link
// planted there can make root write elsewhere.
class LocalKavoraDBManager
{
public:
    static constexpr int kBatchSize = 1000;

    // Writes records (operation 0) or deletes paths (operation 1) in the
    // database file "<folder>/<user>.trenc" on the caller's thread; false
    // with *error, and the file as it was, when it cannot be done.
    using DatabaseWriter = std::function<bool(const QString &databasePath, bool isDedupServer,
                                              const QVariantList &records, int operationType, QString *error)>;
    // The daemon writes through its serial queue per database file, so that
    // batches of two backups and a delete reaching one drive at once lose
    // nothing; until one is set each write updates the file directly.
    static void setDatabaseWriter(DatabaseWriter writer);

    void setIsDedupServer(bool value) { mIsDedupServer = value; }
    bool isDedupServer() const { return mIsDedupServer; }

    // Binds a local backup of the account for a profile (whose Linux user's
    // rights are used on the drive): the database folder on the drive
    // (pathToUpdate) and the computer's folder name there.
    void setCoreOperationUserObject(const QString &userName, const QString &profile, const QString &databaseFolder,
                                    const QString &mpcName);
    // Forgets the bound backup; batches still running finish their files,
    // which are on the drive.
    void backupOperationFinished();

    // Queues one finished file; the 1001st waiting file starts a batch.
    void addBackedUpFile(const QVariantMap &record);
    // Starts a batch with whatever waits.
    void addFilesToDB();
    // The computer's folder name of the bound backup.
    QString computerFolder() const;
    // Waits until every batch started so far has ended; the reasons of the
    // batches that could not be written since the last call (empty when all
    // were).
    QStringList waitForBatches();

    // A local path as the drive's database stores it: below the computer's
    // folder.
    QString ldbWindowsPathWithString(const QString &path, bool forBackup) const;

    // The rows of a batch as the database's direct update takes them.
    QVariantList rowsForBatch(const QMap<QString, QString> &files, const QMap<QString, QVariantMap> &details) const;

    // A deduplicated account keeps one database per computer on the drive,
    // below "LDBNEW" beside the account's database folder (localFolder), in
    // a folder named after the computer's folder; each of its stored paths
    // starts with that computer folder, which so names the database.
    static QString dedupDatabaseFolder(const QString &localFolder, const QString &computer);
    // The computer folder a stored path of a deduplicated account starts
    // with; empty when it names none that may stand as a folder.
    static QString computerOfStoredPath(const QString &path);

    // The drive the profile's text file names (the profile's destination),
    // read with the profile's rights; empty with the reason when there is
    // none.
    static QString destinationDriveNamedIn(const QString &profile, const QString &driveFile, QString *error);
    // Takes paths (stored forms, "/" at the end for a folder and all below
    // it) out of the account's database on the drive mounted at drive, with
    // the profile's rights; a deduplicated account's paths out of the
    // database of the computer each names. Only a mounted drive that holds
    // the database is changed; false with the reason otherwise.
    static bool deleteRecordOnDrive(const QString &profile, const QString &user, const QString &drive,
                                    bool isDedupServer, const QStringList &paths, QString *error);
    // Why the paths cannot be taken out of the drive's database, read with
    // the profile's rights: the drive holds no database for one of them, or
    // its database holds no backed-up row of a file or nothing below a
    // folder ("/" at the end). Empty when every path is there. Asked before
    // anything of a deletion is done, so that a listing gone stale since the
    // page showed it is refused instead of answered as done.
    static QString missingOnDrive(const QString &profile, const QString &user, const QString &drive, bool isDedupServer,
                                  const QStringList &paths);

    // What the drive's database holds of a stored path: a folder's ("/" at
    // the end) files and folders below it, as getAllFilesInside gives them;
    // a file's path alone when a backed-up row of it is there; else nothing.
    // Folder or file is said by the path itself, never by looking at a disk.
    static QStringList getAllEntriesFromMainDBWithPathLike(const QString &masterPath, const QString &path);
    // The same of the bound backup's database, read with the profile's
    // rights; nothing when no backup is bound or the rights cannot be taken.
    QStringList getAllEntriesFromMainDBWithPathLike(const QString &path) const;

    // Tests: how many files wait for the next batch.
    int waitingFileCount();

private:
    // Called with the profile's rights.
    static bool deleteRecordsBelow(const QString &drive, const QString &user, bool isDedupServer,
                                   const QStringList &paths, QString *error);
    // The database folder of the drive that holds each path; empty with
    // *error when a path names none or a folder holds no database.
    static QMap<QString, QStringList> databasesOfPaths(const QString &drive, const QString &user, bool isDedupServer,
                                                       const QStringList &paths, QString *error);
    static bool writeDatabase(const QString &folder, const QString &user, bool isDedupServer,
                              const QVariantList &records, int operationType, QString *error);
    void threadToUpDateBackupFiles(const QMap<QString, QString> &files, const QMap<QString, QVariantMap> &details);
    QString databaseFolderForBatch(const QMap<QString, QVariantMap> &details) const;

    QRecursiveMutex mBLock;
    QMap<QString, QString> mFilesToBackup;      // path -> version number
    QMap<QString, QVariantMap> mStovaInfo;      // path -> details record

    mutable QMutex mBindingLock;
    QString pathToUpdate;
    QString userName;
    QString profileName;
    QString mpcName;
    bool mIsDedupServer = false;

    QMutex mBatchLock;
    QWaitCondition mBatchesDone;
    int mRunningBatches = 0;
    QStringList mBatchErrors;
};
