#pragma once
#include "KavoraDaemon/FileDatabase/KVCleanupLists.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class KVProfileAccess;

class SqlDatabase;

namespace kavora::daemon {

// The merge side of an account's listing database ("<name>.tr", table
// FILE_TABLE: one row per path the account holds on the server). Its writers
// never change it in place: they leave closed journals ("*.trt", table
// FILE_TABLE_TEMP, each row an INSERT, DELETE, UPDATE or RENAME), and a
// merge applies one journal whole, in one transaction, in the order
// inserts, deletes, updates, renames, each kind in the journal's row order.
//
// Every path is a bound value: a folder prefix (a stored path ending in a
// backslash) matches by its characters, never as a LIKE pattern, so a name
// holding "%" or "_" touches nothing beside it.
class KVDatabaseWrapper
{
public:
    KVDatabaseWrapper();
    ~KVDatabaseWrapper();
    KVDatabaseWrapper(const KVDatabaseWrapper &) = delete;
    KVDatabaseWrapper &operator=(const KVDatabaseWrapper &) = delete;

    // The wrapper's own open database. listingCGI false: a new journal in
    // the folder, "<date>.trt.progress" (UTC to the millisecond, a later
    // free name when taken), with its table, whose path tempFilePath()
    // keeps; true: the folder's master "<name>.tr", its table made when
    // missing. The folder is made when missing.
    bool initializeDatabaseAtPath(const QString &folder, const QString &name, bool listingCGI, QString *error = nullptr);
    // Opens "<folder>/<fileName>", or the journal last made when fileName
    // is empty.
    bool openDatabaseAtPath(const QString &folder, const QString &fileName, QString *error = nullptr);
    QString tempFilePath() const { return mTempFilePath; }
    // A row into the open database: FILE_TABLE takes its 8 columns,
    // FILE_TABLE_TEMP its 9 (a later row of a path in a journal replaces
    // the earlier one); any other table or count writes nothing.
    bool insertValues(const QVariantList &values, const QString &table, QString *error = nullptr);
    // A whole row built by the caller ("RENAME": old path first, new path
    // second; "UPDATE"), its path scrambled when asked, into the master
    // (listingCGI) or the journal.
    bool renameRecord(const QVariantList &row, bool shouldEncrypt, bool listingCGI, QString *error = nullptr);
    bool updateRecord(const QVariantList &row, bool shouldEncrypt, bool listingCGI, QString *error = nullptr);
    // Closes the open database; a journal made by the wrapper loses
    // ".progress", ready for the next merge. False when it cannot.
    bool unInitializeDatabase(QString *error = nullptr);
    void closeDatabase();
    SqlDatabase *dataBaseHandle() const { return mDatabase.get(); }
    // A transaction of the open database: a journal's rows are all taken
    // or none.
    bool beginTransaction(QString *error = nullptr);
    bool commitTransaction(QString *error = nullptr);
    void rollbackTransaction();
    bool isInTransaction() const { return mInTransaction; }

    // The stored form of a local path under the computer folder: two
    // backslashes, the computer folder, then the path with backslashes for
    // separators; a backslash inside a name becomes "!%" and a single quote
    // is doubled, so no name ever turns into separators.
    static QString ldbWindowsPathWithString(const QString &mpcName, const QString &localPath);

    // "<folder>/<name>.tr"
    static QString masterPath(const QString &folder, const QString &name);

    // The local path a stored path names, without its leading "/" (callers
    // that need it absolute put it back): separators become "/", a doubled
    // quote one quote, and for a Stova account "!%" a backslash inside a
    // name. Empty for a text of fewer than three characters (the bare
    // prefix).
    static QString ldbMacPathForString(const QString &stored, bool isUserStova);

    // The reads of the listing of "<folder>/<name>.tr": every listed path
    // (SelectAllFiles), those whose stored form begins with a stored prefix
    // (SelectAllFilesForRsync), or with a computer's stored prefix
    // (SelectAllFilesForMPC), each as ldbMacPathForString gives it, once,
    // in stored order. The daemon's own writer keeps "!%" for a backslash in
    // every account, so it is read back as one. Nothing when there is no
    // listing there or it cannot be read (a read never makes the file).
    static std::optional<QStringList> SelectAllFiles(const QString &folder, const QString &name, QString *error = nullptr);
    static std::optional<QStringList> SelectAllFilesForRsync(const QString &folder, const QString &name,
                                                             const QString &storedPrefix, QString *error = nullptr);
    static std::optional<QStringList> SelectAllFilesForMPC(const QString &folder, const QString &name,
                                                           const QString &storedMpcPrefix, QString *error = nullptr);
    // The bytes of the listed rows inside a folder (its stored path; the
    // rows whose path is the folder's followed by a backslash, neither the
    // folder's own row nor a sibling's that merely begins the same), their
    // number in *filesCount when given; 0 with *error when the listing
    // cannot be read.
    static double getFolderSize(const QString &folder, const QString &storedFolderPath, qint64 *filesCount,
                                const QString &name, QString *error = nullptr);
    // The bytes of every listed row, folders and files alike; 0 with *error
    // when the listing cannot be read.
    static double usedQuotaForUser(const QString &folder, const QString &name, QString *error = nullptr);

    enum class MergeResult { Merged, JournalUnreadable, MasterUnavailable };
    // Applies the journal to the folder's master, creating FILE_TABLE when
    // missing and widening one of the older six-column layout. The journal
    // file is left where it is.
    static MergeResult mergeDatabase(const QString &journalPath, const QString &folder, const QString &name,
                                     QString *error = nullptr);

    // Merges every closed journal below the folder into the folder's
    // master, by name (their names are their dates) and deletes each one
    // merged. A journal that cannot be read is set aside beside itself and
    // the rest go on; when the master cannot be written, this journal and
    // those after it stay for a later call. True when a journal was there.
    static bool cleanupDatabaseAtPath(const QString &folder, const QString &name, QString *error = nullptr);

    // Adds rows (FILE_TABLE's eight columns) to the listing database at
    // path in one transaction, making its table when missing; a row whose
    // path is already there is passed over. False, with nothing added, when
    // the file cannot be written.
    static bool insertRows(const QString &path, const QList<QVariantList> &rows, QString *error = nullptr);
    // A closed journal in the folder that deletes each of these stored
    // paths ("<date>.trt", written under ".progress" first), for the next
    // merge. False, with no journal left, when it cannot be written.
    static bool writeDeleteJournal(const QString &folder, const QStringList &paths, QString *error = nullptr);
    // A closed journal that lists each row (FILE_TABLE's eight columns) as
    // an INSERT, for the next merge; the same rule on failure.
    static bool writeInsertJournal(const QString &folder, const QList<QVariantList> &rows, QString *error = nullptr);
    // Gives each row of the new listing the date, size and backup marks the
    // old listing held for the same path, where the old row carries any
    // backup information (a backup-set date, a sync date or an encryption
    // password other than "NA"). Rows of the old listing that the new one
    // does not hold are not brought over.
    static bool carryOverBackupInformation(const QString &oldPath, const QString &newPath, QString *error = nullptr);

    // The archive cleanup of an older account's listing: the listed files
    // under a stored prefix, read page by page, go to the considered-files
    // list, and those gone from the profile's disk (looked at with the
    // profile's rights; a file that cannot be looked at counts as there) to
    // the deleted-files list, with the thumbnail names of a gone image or
    // video in the thumbnail list. The lists are appended to, one path a
    // line, without following a link on the way; a list path left empty is
    // the profile's own (the cleanup list keys, with the listing's name).
    // The computer-name prefix (mpcName) is taken off each path first.
    // False when the listing cannot be read or the profile's rights cannot
    // be taken.
    static constexpr int kOldDbPageRows = 15000;
    QString mpcName() const { return mMpcName; }
    void setMpcName(const QString &name) { mMpcName = name; }
    void setCleanupListPaths(const QString &deleted, const QString &considered, const QString &thumbnails);
    QString oldDbCleanupFilePath() const { return mCleanupLists.gonePath; }
    QString oldDbConsideredFilePath() const { return mCleanupLists.consideredPath; }
    QString thumbNailFilePath() const { return mCleanupLists.thumbnailPath; }
    // The walk ends as soon as stopRequested (when given) answers true,
    // which it is asked before each listed file; false then ("stopped").
    bool SelectAllFilesWithPathLike(const QString &folder, const QString &name, const QString &storedPrefix,
                                    const QString &profile, QString *error = nullptr,
                                    const std::function<bool()> &stopRequested = {});
    // One page: the rows after lastRowId, which moves to the page's last
    // row; the rows read, -1 when stopped, kListsNotWritten when the
    // cleanup lists could not be written. The page's statement binds the
    // last row id, the stored prefix twice and the page's row count.
    int fetchFilesFromOldDb(SqlDatabase &listing, const QString &storedPrefix, const KVProfileAccess &profile,
                            qint64 &lastRowId, const std::function<bool()> &stopRequested = {});
    static QString oldDbPageQuery();
    static constexpr int kListsNotWritten = -2;
    // The path when it is gone from the disk (its thumbnail names then
    // listed), else an empty string.
    QString getFileToDelete(const QString &path, const KVProfileAccess &profile);

private:
    static bool openListing(SqlDatabase &listing, const QString &folder, const QString &name, QString *error);
    static std::optional<QStringList> selectPaths(const QString &folder, const QString &name, const QString &storedPrefix,
                                                  QString *error);
    // Journal rows are FILE_TABLE_TEMP's nine columns.
    static bool writeJournal(const QString &folder, const QList<QVariantList> &rows, QString *error);
    static bool prepareMaster(SqlDatabase &master, QString *error);

    bool insertRow(const QVariantList &row, bool shouldEncrypt, bool listingCGI, QString *error);

    std::unique_ptr<SqlDatabase> mDatabase;
    QString mTempFilePath;
    bool mInTransaction = false;
    QString mMpcName;
    KVCleanupLists mCleanupLists;
};

} // namespace kavora::daemon
