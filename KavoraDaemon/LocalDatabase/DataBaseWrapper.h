#pragma once
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class LocalKVDatabaseWrapper;

namespace kavora::daemon {

// The daemon's side of the local-backup databases on backup destinations:
// merges the closed ".trt" journals a local backup leaves in a database
// folder into the folder's master database of the account.
//
// The facade owns one reader of the local-backup database, its wrapped
// database, from construction until unInitializeDatabase or removeDataBase
// gives it up; after that, the calls that go through it do nothing. mLock
// makes the merges and the calls on the wrapped database exclusive.
class DataBaseWrapper
{
public:
    // Paths per list file of the file-set writers.
    static constexpr qsizetype kBackupFileSetChunk = 1000;
    static constexpr qsizetype kBackedUpFileSetChunk = 10000;

    // Posted in the daemon, with the account as "UserName", after a call that
    // looked at one or more ".trt" files, whatever came of them.
    static inline const QString kUpdateRestoreView = QStringLiteral("updateRestoreView");

    DataBaseWrapper();
    ~DataBaseWrapper();
    DataBaseWrapper(const DataBaseWrapper &) = delete;
    DataBaseWrapper &operator=(const DataBaseWrapper &) = delete;

    // The wrapped reader, or null once given up.
    LocalKVDatabaseWrapper *databaseInterface() const { return FlEnumDatabaseInterface.get(); }
    // Closes the wrapped reader's journal (it becomes a closed journal,
    // ready to merge) and gives the reader up.
    void unInitializeDatabase();
    // Closes the wrapped reader and deletes its open journal unmerged, and
    // gives the reader up.
    void removeDataBase();

    void setIsDedupServer(bool value) { mIsDedupServer = value; }

    // folder: the database folder with its trailing "/". Every ".trt" file
    // in it with the journal layout is merged and then deleted; a file that
    // cannot be merged stays for the next call. True when at least one was
    // merged; false at once when another merge runs anywhere in the daemon.
    // Either way, kUpdateRestoreView follows when a ".trt" file was there.
    bool updateMasterDataBase(const QString &folder, const QString &user);

    // The folder the file-set writers write their list files into. They
    // write nothing while it is unset: a list file is never put into a
    // shared folder by default.
    void setFileSetFolder(const QString &folder) { mFileSetFolder = folder; }
    // The files of the master of folder and user still to be backed up
    // (generateBackupFileSetFor), or backed up (generateBackedupFilesetFor),
    // written as numbered list files "<n>.txt", one path a line, in chunks
    // of kBackupFileSetChunk (kBackedUpFileSetChunk) paths: every full chunk
    // is a file, and what is left after the last full chunk one more file,
    // empty when nothing is left. The numbers go on from the last file this
    // facade wrote. False when nothing could be read or a file could not be
    // written (the numbering then goes on after the files written).
    bool generateBackupFileSetFor(const QString &folder, const QString &user);
    bool generateBackedupFilesetFor(const QString &folder, const QString &user);
    // The number the next list file gets.
    qint64 backupsetFileCount() const { return mBackupsetFileCount; }

private:
    bool writeFileSet(const QStringList &paths, qsizetype chunk);

    std::unique_ptr<LocalKVDatabaseWrapper> FlEnumDatabaseInterface;
    QString mFileSetFolder;
    qint64 mBackupsetFileCount = 0;
    QMutex mLock;
    bool mIsDedupServer = false;
};

} // namespace kavora::daemon
