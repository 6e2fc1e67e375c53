#pragma once
#include "SyncToolInvocation.h"
#include "User.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <QStringList>
#include <atomic>
#include <functional>

// What a transfer tells the sync cycle.
class StovaBackupManagerDelegate
{
public:
    virtual ~StovaBackupManagerDelegate() = default;
    // One file arrived whole: its relative path, the server's version and
    // reference id when the tool gave them, and whether the tool found it
    // already in sync.
    virtual void operationDidReceiveData(const QString &relativePath, const QString &version, const QString &refId,
                                         bool inSync) = 0;
    // A file the tool could not transfer (its relative path, the error line).
    virtual void operationDidReceiveErrors(const QString &relativePath, const QString &line)
    {
        Q_UNUSED(relativePath);
        Q_UNUSED(line);
    }
    virtual void operationStartedRetrying() {}
    // A progress record of the run under way, as the tool writes it:
    // "totalFileCount" (files of the run), "BackedUpFileCount" (finished so
    // far), "fileTransferedStatus" ("Done" for a finished file),
    // "tansferMode", "speed", "TotalTrasferedSize", "TotalBackup Size" and
    // "RestorePendingSize" (bytes).
    virtual void operationDidReceiveProgress(const QVariantMap &record) { Q_UNUSED(record); }
};

// Runs the uploads and downloads of the sync folder: the set of relative
// paths goes into the operation's set file and input list (in order, each
// path once), one run of the tool transfers them, and each file reported
// done goes to the delegate. A run that ends on a connection failure is run
// again, after a delay, on the files it did not finish, up to six times.
// Account failures end the operation at once with their code.
class StovaBackupManager
{
public:
    // Error codes of an operation.
    enum ErrorCode {
        NoError = 0,
        AccountEnded = 1001,        // cancelled or expired
        FailedVerification = 1002,
        ProtocolMismatch = 1003,
        Maintenance = 1004,
        PasswordMismatch = 1005,
        Blocked = 1006,
    };
    enum class Outcome { Done, PartlyFailed, OverQuota, Failed, Cancelled };

    explicit StovaBackupManager(bool restore) : mIsRestore(restore) {}

    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    void setDelegate(StovaBackupManagerDelegate *delegate) { mDelegate = delegate; }
    User &userInfo() { return mUser; }
    // The sync folder (source of uploads, destination of downloads).
    void setBackupSourceFolder(const QString &folder) { mSyncFolder = folder; }
    void setApplicationSupportFolder(const QString &folder) { mApplicationFolder = folder; }
    // The account's folder the uploads go into ("/" by default: the sync
    // folder's files keep their place in the account).
    void setRemoteFolder(const QString &folder) { mRemoteFolder = folder; }
    // Delay before a retry and the most retries (tests shorten the delay).
    void setRetryDelayMs(int msecs) { mRetryDelayMs = msecs; }

    // Transfers the files and returns when the operation has ended.
    Outcome start(const QStringList &relativePaths);
    void setCancel() { mCancel = true; }
    bool isRunning() const { return mIsRunning; }
    bool isRestore() const { return mIsRestore; }

    int errorCode() const { return mErrorCode; }
    QString lastError() const { return mLastError; }
    int failureFileCount() const { return mFailureCount; }
    int verificationFailedCount() const { return mVerificationFailedCount; }

    // Order-keeping removal of repeated paths.
    static QStringList withoutRepeats(const QStringList &paths);
    // The lists the two engines take one at a time, side by side: the files
    // in their order, kListSize to a list (one list, maybe empty, at least).
    static QList<QStringList> engineLists(const QStringList &paths);
    static constexpr int kListSize = 950;
    // The code an error text carries (NoError for none of the account texts).
    static int accountErrorCode(const QString &text);
    // Whether an error text is a connection failure worth a retry.
    static bool isConnectionError(const QString &text);

    static constexpr int kMaxRetries = 6;

private:
    // One run of an engine: its files, list, output and error files, and how
    // far its output was read for live progress.
    struct Engine
    {
        QStringList files;
        QString list;
        QString output;
        QString error;
        qint64 readUpTo = 0;
        SyncToolInvocation::Result result;
    };
    QStringList arguments(const SyncToolInvocation::OperationPaths &paths, const Engine &engine) const;
    // Two engines take the runs' lists one after another, side by side;
    // returns when both have ended. False when a list could not be written.
    bool runEngines(const SyncToolInvocation::OperationPaths &paths, QList<Engine> &runs);
    void readProgress(const QString &output, QStringList *remaining);
    // Hands the delegate the records of whole lines an engine added to its
    // output since the last call, counted over both engines.
    void readLiveProgress(Engine &engine);
    void readErrors(const QString &error, QStringList *remaining);

    bool mIsRestore;
    QString mExecutorPath;
    StovaBackupManagerDelegate *mDelegate = nullptr;
    User mUser;
    QString mSyncFolder;
    QString mApplicationFolder;
    QString mRemoteFolder = QStringLiteral("/");
    int mRetryDelayMs = 120000;
    std::atomic<bool> mCancel{false};
    std::atomic<bool> mIsRunning{false};
    int mErrorCode = NoError;
    QString mLastError;
    int mFailureCount = 0;
    int mVerificationFailedCount = 0;
    bool mOverQuota = false;
    // Both engines' live progress reaches the delegate one record at a time.
    QMutex mLiveLock;
    qint64 mLiveFiles = 0;
    qint64 mLiveDone = 0;
};
