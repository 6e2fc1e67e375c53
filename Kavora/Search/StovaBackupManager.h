#pragma once
#include "CommonSources/StovaLib/StovaBackupManager.h"
#include "Kavora/Restore/StovaSearchController.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kavora::app {

// The signed-in storage-service account as the shared two-engine manager
// takes it: the port, proxy and the two secrets' files (written into a
// private folder, never onto the command line), the remote of the account's
// module, and the application's trace.
class AppTransferSide : public kavora::stova::StovaTransferSide
{
public:
    // The account details of the restore page (KavoraUsername, serverName,
    // stovasrvrport, Password and pvtkey in their stored forms); false with
    // the reason when a secret file cannot be written or a value could be
    // taken for an option or a second remote.
    bool setAccount(const QVariantMap &userDetails, QString *refusal);
    QStringList accountArguments() const override { return mArguments; }
    QString remoteSpec(const QString &path) const override;
    // Beside the daemon's "Restore" of the same account folder, never in it:
    // each clears its folder as it starts.
    QString operationKind(bool restore) const override
    {
        return restore ? QStringLiteral("PageRestore") : QStringLiteral("PageBackup");
    }
    void trace(const QString &line, bool flush) const override;

private:
    QTemporaryDir mSecrets;
    QStringList mArguments;
    QString mUser;
    QString mServer;
};

// The application's download of a storage-service account's files through
// the shared two-engine manager of the storage tool, as the desktop user:
// the files named (search hits) come back below the folder chosen, each by
// its path in the account; a folder named is searched first, one after
// another, for every file below it, which comes back the same way (a folder
// that holds none is named in the session log, one whose search failed
// counts as failed). The manager runs on a thread of its own; what it
// tells (the start, the progress records, the elapsed time, the one
// outcome) comes back on the owner's thread as signals. A list the manager
// sets aside after a lost connection runs again once its wait is over, at
// most kRetryLimit times, within the same operation. Pause holds both
// engines where they are; Stop ends the operation as cancelled.
class StovaBackupManager : public QObject, private kavora::stova::StovaBackupRestoreHandlerProtocol
{
    Q_OBJECT
public:
    explicit StovaBackupManager(const QVariantMap &userDetails, QObject *parent = nullptr);
    ~StovaBackupManager() override;

    // The restore items: "FileName" (the path in the account), "FileType"
    // ("File" or "Folder"; any other item is refused) and "fileSize".
    void setFileFolderSetForOperation(const QVariantList &items) { mFileFolderSetForOperation = items; }
    void setBackupSourceFolder(const QString &folder) { mBackupSourceFolder = folder; }
    void setExecutorPath(const QString &path) { mTravineExecutorPath = path; }
    // The operation folder goes below it ("Operation/Restore").
    void setApplicationSupportFolder(const QString &folder) { mApplicationSupportFolderPath = folder; }
    // The wait before a list set aside runs again (a minute unless a test says).
    void setRetryDelayMs(int msecs) { mRetryDelayMs = msecs; }

    // ExecuteRestore: false with the refusal (nothing started, no signal)
    // when the inputs are not what they must be.
    bool startRestore(QString *refusal = nullptr);
    void pause(bool paused);
    bool isPaused() const { return mManager && mManager->mPauseState(); }
    void CancelBackupProcess();
    bool isRunning() const { return mIsRunning; }

    qint64 filesConsidered() const { return mFilesConsidered; }
    int successCount() const { return mSuccessCount; }
    int failureCount() const { return mFailureCount; }
    // The reasons of the files not restored, one a line.
    QStringList failures() const { return mFailures; }
    // Lists run again after a lost connection.
    int retries() const { return mRetries; }
    QDateTime startTime() const { return mStartTime; }

    // The name of a restore item as the tool's list takes it ("/" first);
    // empty for a name that could leave the restore folder.
    static QString listedName(const QString &fileName);

signals:
    void restoreDidStart();
    // The manager's progress record: "filename", "percentage",
    // "tansferMode", "averageSpeed" (bytes a second), "estimatedTime"
    // (seconds left) and the other keys it carries.
    void progressReceived(const QVariantMap &record);
    void elapsedTimeChanged(const QString &elapsed);
    // The one end: the manager's outcome (an Outcome) and its message (empty when files
    // failed without one; the reasons are in failures()).
    void restoreEnded(int outcome, const QString &message);

private:
    // StovaBackupRestoreHandlerProtocol, on the manager's thread.
    void operationDidStart(kavora::stova::StovaBackupManager *) override;
    void operationDidReceiveData(const QString &relativePath, const QString &version, const QString &refId,
                                 bool inSync) override;
    void operationDidReceiveErrors(const QString &relativePath, const QString &message) override;
    void operationDidReceiveProgress(const QVariantMap &record) override;
    void operationElapsedTimeString(const QString &elapsed) override;
    void operationStartedRetrying() override;
    void operationDidFinishSuccessfully(kavora::stova::StovaBackupManager *) override;
    void operationDidFailWithError(const QString &message, kavora::stova::StovaBackupManager *) override;
    void operationDidFailWithOverQuota(const QString &message) override;
    void operationDidCancel(kavora::stova::StovaBackupManager *) override;

    void run(QStringList paths);
    // The tool's search of the next folder of the set for every file below
    // it (on the owner's thread), its hits collected with their sizes;
    // once the last folder is searched, the set goes to the engines.
    void remoteRestoreEnumeratorAtPathStova();
    void folderSearched(const QString &failure);
    // The collected set, repeats dropped, shared between the two engines
    // and handed to the manager's thread, which writes the engines' lists;
    // an empty set ends the restore as failed.
    void writeRestoreObjectsToFile();
    // Waits until a list set aside is due, or the operation is stopped.
    bool waitForRetry();

    QVariantMap mUserDetails;
    AppTransferSide mSide;
    std::unique_ptr<kavora::stova::StovaBackupManager> mManager;
    QVariantList mFileFolderSetForOperation;
    QString mBackupSourceFolder;
    QString mTravineExecutorPath;
    QString mApplicationSupportFolderPath;
    int mRetryDelayMs = 60000;
    std::thread mWorker;
    std::mutex mWaitLock;
    std::condition_variable mWait;
    std::atomic<bool> mIsBackupCancel{false};
    std::atomic<bool> mIsRunning{false};
    bool mStarted = false;
    // Of the manager's thread until the end is told.
    QString mOutcomeMessage;
    QStringList mPaths;
    QList<qint64> mSizes;
    QStringList mFolders;
    qsizetype mFolderIndex = 0;
    qint64 mFolderFiles = 0;
    int mSearchFailures = 0;
    QPointer<StovaSearchController> mSearch;
    qint64 mFilesConsidered = 0;
    qint64 mTotalBytes = 0;
    std::atomic<int> mSuccessCount{0};
    std::atomic<int> mRetries{0};
    int mFailureCount = 0;
    QStringList mFailures;
    QDateTime mStartTime;
};

} // namespace kavora::app
