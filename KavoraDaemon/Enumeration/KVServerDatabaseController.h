#pragma once
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

class SqlDatabase;
class SqlDatabaseQueue;

// A local mirror of what a deduplicated account holds on the storage
// service: the account mirror ("<user>_account.tr") lists every file of the
// account with its checksum and seek ids, the repository mirror
// ("<user>_repo.tr") the rows of the account's deduplication repository. A
// backup asks them which checksums the service already holds, so that it can
// link those files instead of uploading them again.
//
// Both mirrors are keyed database files of the daemon (the key of
// KVDatabaseKey), in a folder only root may enter. A controller opens one of
// them; all its writes and look-ups run through that file's queue, one at a
// time. Every value from the service (names, checksums, seek ids) is a bound
// value; lists of them go through a temporary table, never into SQL text.
//
// Stored forms, shared with the file database's queries: a folder row's NAME
// is its path with a closing slash in single quotes ('/a/b/'; the root is
// '/'), a file row's NAME its last component in single quotes ('c.txt'), and
// every row belongs to the backup set "Default Backupset".
class KVServerDatabaseController
{
public:
    enum DatabaseType { AccountDatabase = 0, RepositoryDatabase = 1 };

    KVServerDatabaseController(const QString &userName, const QString &profileName);
    ~KVServerDatabaseController();

    QString userName() const { return mUserName; }
    QString profileName() const { return mProfileName; }

    // Opens the mirror, creating its folder, file and tables (with the root
    // folder row) when missing. True when the mirror is open.
    bool initializeAccountServerDatabase(bool create);
    bool initializeRepoServerDatabase(bool create);
    QString accountDBPath() const { return mAccountDBPath; }
    QString repoDBPath() const { return mRepoDBPath; }
    // The mirror files of a user.
    static QString mirrorFolder(const QString &userName);
    static QString accountMirrorPath(const QString &userName);
    static QString repoMirrorPath(const QString &userName);

    // Writes file records ("FILE_PATH" required; "CHECKSUM",
    // "FULLPATH_SEEKID", "VERSION", "REF_ID", "SOFT_LINK", "REPO_NUMBER",
    // "fileSize" optional) in one transaction, creating the folder rows they
    // need. A file the mirror already holds gets its status, version,
    // checksum and link mark updated. Returns whether the last record was
    // written; false for an empty list or another database type.
    bool addFilesToServerDBWithFilePathDetails(const QVariantList &records, const QString &profileName,
                                               const QString &backupType, int databaseType);

    // A download reads a page from the service before it writes the page
    // here, and a removal may land in between: the page's rows would bring
    // back what the account just lost. A page opened before it is read
    // (openPage) is written with writePage, which leaves out every row a
    // removal took out since the page was opened; closePage ends it.
    quint64 openPage();
    bool writePage(const QVariantList &records, quint64 openedAt, int databaseType);
    void closePage();
    bool updateDataIntoAccountDB(const QVariantList &records);

    // Link look-ups: for each checksum the mirror holds (links left out),
    // {"FILE_PATH", "CHECKSUM_VALUE", "VERSION"[, "REPO_NUMBER"]} keyed by the
    // checksum; the last row read wins. The repository look-up (on the
    // repository controller) counts a row only when the account mirror holds
    // a file with the same full-path seek id.
    QVariantMap fetchRecordsFromAccountDBForChecksums(const QStringList &checksums, const QString &profileName,
                                                      const QString &backupType);
    QVariantMap fetchMatchedRecordsFromAccountDBAndRepoDBForChecksums(const QStringList &checksums,
                                                                      const QString &profileName,
                                                                      const QString &backupType);

    // Sync-check match of a batch of checksum records ("CHECKSUM_VALUE",
    // "CHECKSUM_FULLPATHSEEKID", "CHECKSUM_FILENAME"): every record whose
    // checksum and full-path seek id the account mirror holds, and whose
    // checksum is not "NA", gets "CONSIDERED" 1 and "BACKUP_STATUS" 0 in
    // place. Returns the names of those files; empty when the mirror is not
    // open.
    QStringList fetchMatchedFilesFromDBWith(const QString &profileName, QVariantList &records,
                                            const QString &backupType);

    // The removals of a sync check, on the mirror the controller opened (a
    // repository row counts for a link only beside an account row of its
    // seek id, so a stale one could come back with a re-used path).
    // Removes the files with the given full-path seek ids ("fullPathSeekID"
    // of each dictionary); true when the removal ran.
    bool updateRecordsAccountDBForIndexingWithFiles(const QVariantList &files, const QString &profileName,
                                                    const QString &backupType);
    // Removes folders the account no longer holds: the files of each folder
    // and of every folder below it, then those folder rows (the root row
    // stays). A path is a folder's local path, with or without its closing
    // slash. True when the removal ran.
    bool updateRecordsInTrfolderAndTrfileForFolderPaths(const QStringList &folders, const QString &profileName,
                                                        const QString &backupType);
    // Removes files deleted from the backup set, from the mirror the
    // controller opened: a path ending in "/" takes every file below that
    // folder, any other path that one file. Folder rows stay.
    bool removeDeletedFilesFromAccountDBTrfile_cleanup(const QStringList &paths, const QString &profileName,
                                                       const QString &backupType);

    // The row count of the mirror's file table (-1 when it is not open).
    qint64 fileRowCount();

private:
    // What the removals took out while pages were open, in order.
    struct Removal
    {
        quint64 serial = 0;
        QSet<QString> files;    // standard paths, lower case
        QStringList folders;    // standard paths with a closing slash, lower case
        QSet<QString> seekIds;  // full-path seek ids
    };
    bool writeRecords(const QVariantList &records, int databaseType, const quint64 *openedAt);
    void noteRemoval(Removal removal);
    QVariantList withoutRemovedSince(const QVariantList &records, quint64 openedAt) const;

    bool initializeMirror(const QString &path, bool repository);
    std::shared_ptr<SqlDatabaseQueue> queue() const;
    bool insertRecords(SqlDatabase &db, const QVariantList &records);
    QVariantMap lookUp(SqlDatabase &db, const QString &select, const QStringList &checksums, bool withRepoNumber);

    QString mUserName;
    QString mProfileName;
    QString mAccountDBPath;
    QString mRepoDBPath;
    std::shared_ptr<SqlDatabaseQueue> mAccountQueue;
    std::shared_ptr<SqlDatabaseQueue> mRepoQueue;
    mutable QMutex mRemovalsLock;
    quint64 mRemovalSerial = 0;
    int mOpenPages = 0;
    std::vector<Removal> mRemovals;
};
