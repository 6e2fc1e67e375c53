#pragma once
#include "KavoraSync/Transfer/User.h"

#include <QSet>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

// What the dedup runner tells the sync cycle.
class StovaSyncDedupDelegate
{
public:
    virtual ~StovaSyncDedupDelegate() = default;
    // The account now holds the file by a link: it is in sync.
    virtual void dedupFileLinked(const QString &relativePath) = 0;
    // A line of the sync-up session log of deduplicated uploads.
    virtual void WriteDedupSyncUpLog(const QString &line) = 0;
    // The server refused deduplication: no file goes this way until the
    // server allows it again.
    virtual void setDedupBackupAlowedStatusNO() = 0;
    // Progress for the monitor: a checksum run starts (an empty record), and
    // each link result ("BackedUpFileCount": files of the run so far,
    // "TotalTrasferedSize": their bytes). A link run begins and ends
    // between setToolTipForDedup and removeToolTipForDedup.
    virtual void updateDedupProgressForCheksum(const QVariantMap &progress) = 0;
    virtual void updateDedupProgress(const QVariantMap &progress) = 0;
    virtual void setToolTipForDedup() = 0;
    virtual void removeToolTipForDedup() = 0;
};

// On a deduplicated account a large file whose content the account already
// holds is not uploaded again: the storage tool makes a link on the server
// to the stored copy instead. The runner takes the files the upload pass
// hands over, has the tool compute their checksums, looks each checksum up
// in the account's dedup checksum database, links what is found under
// another backed-up path, and hands every other file back for a normal
// upload through the dedup-backup queue ("11").
//
// A whole run (checksums, look-ups, links, hand-back) happens on the calling
// thread, the sync cycle's, which starts no upload meanwhile; so no other
// thread meets the runner's lists.
class StovaSyncDedupController
{
public:
    // Files from 5 MiB to 4 GiB, both included, go this way.
    static constexpr qint64 kSmallestDedupFile = 5 * 1024 * 1024;
    static constexpr qint64 kLargestDedupFile = 4LL * 1024 * 1024 * 1024;
    static constexpr int kFilesPerRun = 1000;

    struct Files
    {
        QString checksumList;    // input of the checksum run
        QString checksumOutput;
        QString checksumError;
        QString linkList;        // input of the link run
        QString linkOutput;
        QString linkError;
        QString pendingChecksumList; // left by an older engine; removed
        QString pendingLinkList;     // left by an older engine; removed
        QString backupQueueFolder;   // the dedup-backup queue ("11")
        QString dedupDatabaseFolder; // the dedup checksum database
    };

    // One checksum line of the tool, cut to the sync folder.
    struct ChecksumLine
    {
        QString relativePath;
        QString checksum;
        QString line; // the tool's line without the sync folder's path
    };

    struct Match
    {
        QString checksum;
        QString existing;    // relative path that holds the content
        QString version;
        QString current;     // relative path of the new file
        QString line;        // the checksum line of the new file
        QString repoNumber;
    };

    // What a pass of the upload makes of its files.
    struct Split
    {
        QStringList direct;  // relative paths uploaded as they are
        QStringList dedup;   // full paths for the dedup runner
    };

    StovaSyncDedupController() = default;

    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    kavora::sync::User &userInfo() { return mUser; }
    void setFiles(const Files &files) { mFiles = files; }
    void setKavoraUser(const QString &user) { mKavoraUser = user; }
    void setMContainerpath(const QString &path) { mContainerpath = path; }
    void setDelegate(StovaSyncDedupDelegate *delegate) { mDelegate = delegate; }
    // Whether the sync database records a relative path as backed up.
    void setBackupStatusLookup(std::function<bool(const QString &)> lookup) { mIsBackedUp = std::move(lookup); }

    // Files a run of an older engine left behind are of no use: removed.
    void clearDedupRelatedFiles() const;

    // The files of an upload pass: those recorded as backed up and those
    // outside the size band go up directly, the others to this runner.
    static Split splitBySizeBand(const QStringList &relativePaths, const QString &root,
                                 const std::function<bool(const QString &)> &isBackedUp);

    void setCalculateChksumList(const QStringList &fullPaths);
    // Checksums, look-ups and links of the handed-over files, in sets of at
    // most 1000 per tool run; blocks until done.
    void calculateCheckSumForTheList();
    bool isDedupControllerRunning() const { return mRunning; }

    // The tool's checksums of files of the sync folder (relative path ->
    // checksum), the kind the server lists with each copy; a file the run
    // gave none for is left out. Blocks until the tool ends.
    QHash<QString, QString> checksumsOf(const QStringList &fullPaths);

    // Folds the finished journals of the dedup checksum database into its
    // master.
    void updateMasterDataBase() const;

    // ---- the pieces of a run
    static std::optional<ChecksumLine> parseChecksumLine(const QString &outputLine, const QString &root);
    static QString linkLine(const Match &match);
    // Looks the checksum lines up; the matches become link lines, every other
    // file is handed back for upload, except a file whose content another
    // file of the same output also brings: that one waits for a later pass.
    // Returns the files the lines answered for.
    QSet<QString> handleChesumData(const QStringList &lines);
    void handleCreateLinkData(const QStringList &lines);
    void handleCreateLinkErrorData(const QStringList &lines);
    // Link lines waiting for a link run, and files waiting to go back to
    // the upload.
    QStringList waitingLinkLines() const { return mDedupCheksumExistList; }
    QStringList waitingUploads() const { return mUploadList; }
    // Writes the files waiting for upload as an entry of queue "11".
    void writeBackupQueueEntry();

private:
    bool checkCheckSumExistForGivenFileInDatabase(const ChecksumLine &line);
    void calculateChekSumUsingStova(const QStringList &fullPaths);
    // One checksum run's output lines; none when the list cannot be written.
    std::optional<QStringList> runChecksumTool(const QStringList &fullPaths);
    void createLinkFileUsingStova(const QStringList &linkLines);
    void runLinks();
    QStringList accountArguments() const;
    void addUpload(const QString &relativePath);

    QString mExecutorPath;
    kavora::sync::User mUser;
    Files mFiles;
    QString mKavoraUser;
    QString mContainerpath;
    StovaSyncDedupDelegate *mDelegate = nullptr;
    std::function<bool(const QString &)> mIsBackedUp;
    std::atomic<bool> mRunning{false};
    QStringList mBackupFileList;
    QList<Match> mCheckSumMatchingList;
    QStringList mDedupCheksumExistList;
    QStringList mUploadList;
    QSet<QString> mUploadSet;
};
