#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The questions the sync engine asks of a user's master database
// ("<folder>/<user>.tr"): status of one path, the paths waiting for upload or
// download, counts and totals, folder contents and the selective-sync mark.
// Each call opens a connection of its own and closes it before returning, so
// it never meets the journal a KVDatabaseWrapper may have open; while a
// SharedConnection lives on the calling thread, that thread's calls share
// its one connection instead (a listing asks a question per listed file, and
// opening the database costs more than the question).
//
// Every value is bound to the statement: pass paths, reference ids and
// checksums as they are (no doubled quotes). Folder prefixes match the
// leading characters exactly, case included. A master that is missing or
// cannot be opened gives the empty result (and the error text where there
// is an error argument); totals are then 0.
class SyncSetQueries
{
public:
    SyncSetQueries() = delete;

    // The calling thread's questions of the master of folder and user share
    // one connection until this ends. A master replaced meanwhile (removed,
    // set aside, made anew) is opened anew; a master that is missing gives
    // the empty results as always. One made while another lives on the
    // thread leaves the outer one in place.
    class SharedConnection
    {
    public:
        SharedConnection(const QString &folder, const QString &user);
        ~SharedConnection();
        SharedConnection(const SharedConnection &) = delete;
        SharedConnection &operator=(const SharedConnection &) = delete;

    private:
        bool mOuter = false;
    };

    // ---- one path
    // BACKUP_STATUS as a number; 2 when there is no row or no value.
    static int queryBackupStatusForFileDuringLmdMismatch(const QString &path, const QString &folder, const QString &user);
    static bool queryBackupStatusForFile(const QString &path, const QString &folder, const QString &user);
    static bool queryBackupStatusForGivenFile(const QString &path, const QString &folder, const QString &user);
    // {"backupStatus", "ref_id"}; empty when there is no row.
    static QVariantMap queryBackupStatusAndRefIDForFile(const QString &path, const QString &folder, const QString &user);
    // {"backupStatus", "lmd", "size", "ref_id"} of the file's row; empty without a row.
    static QVariantMap querySyncStateForFile(const QString &path, const QString &folder, const QString &user);
    // Path -> the server's version of the copy last synced there, for every
    // row that knows one.
    static QHash<QString, qint64> queryServerVersions(const QString &folder, const QString &user);
    static bool queryRestoreStatusForFile(const QString &path, const QString &folder, const QString &user);
    // The path of a reference id among rows waiting for download; "" when none.
    static QString queryfileNameForGivenRefId(const QString &refId, const QString &folder, const QString &user);
    static QString queryFileNameForGivenCheckSum(const QString &checksum, const QString &folder, const QString &user);
    // The path of a reference id in any row; a null string when none.
    static QString queryFilePathforRefID(const QString &refId, const QString &folder, const QString &user);

    // ---- lists (each path once; totals in bytes, written only when given)
    static QStringList SelectAllFilesTobackupFrom(const QString &folder, const QString &user, double *totalSize,
                                                  QString *error = nullptr);
    static QStringList SelectAllFilesToRestore(const QString &folder, const QString &user, double *totalSize,
                                               QString *error = nullptr);
    static QStringList SelectAllFilesInSSync(const QString &folder, const QString &user, double *totalSize,
                                             QString *error = nullptr);
    static QStringList SlectAllBackedUpFilesFrom(const QString &folder, const QString &user, double *totalSize,
                                                  QString *error = nullptr);
    static QStringList SelectAllFilesTobackupAndRestoreFrom(const QString &folder, const QString &user,
                                                            QString *error = nullptr);
    static QStringList SelectAllFilesbackedupAndRestoredFrom(const QString &folder, const QString &user,
                                                             QString *error = nullptr);
    static QStringList SelectAllFilesWhichAreHavingBackupAndRestoreStateZero(const QString &folder, const QString &user);
    // One-entry maps: path -> size as text.
    static QVariantList getFileshavingBackupStatus1AndRestoreStatus0(const QString &folder, const QString &user);

    // ---- folders (prefix taken literally)
    static QStringList getBackedUpFilesFromtheFolder(const QString &prefix, const QString &folder, const QString &user);
    static bool doesFolderContainsNonBackedUpFiles(const QString &prefix, const QString &folder, const QString &user);
    static void updateAsSelectiveSyncPartFor(const QString &prefix, const QString &folder, const QString &user);

    // ---- counts and totals
    static int totalNumberOfFilesToBackup(const QString &folder, const QString &user);
    // Hand count and size to the sync cycle.
    static void totalNumberOfFilesAndSizeToBackup(const QString &folder, const QString &user);
    static void totalNumberOfFilesAndSizeToRestore(const QString &folder, const QString &user);

    static void clearSyncData(const QString &folder, const QString &user);

    // ---- out-of-box rows (FILE_TABLE_OB)
    static QStringList SelectAllOBFilesTobackupFrom(const QString &folder, const QString &user, double *totalSize,
                                                    QString *error = nullptr);
    static QStringList SelectAllOBFilesToRestore(const QString &folder, const QString &user, double *totalSize,
                                                 QString *error = nullptr);
    static QStringList SelectOBFilesTobackupFORSET(const QString &prefix, const QString &folder, const QString &user,
                                                   double *totalSize, QString *error = nullptr);

    // A stored status text read as a flag: "1" and "2" are true; "0", "NA",
    // empty and missing are false.
    static bool statusFlag(const QVariant &value);
};
