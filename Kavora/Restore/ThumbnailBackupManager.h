#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace kavora::app {

class Backup;
class ThumbnailBackupManager;

// What an upload of previews tells its owner, on the upload's thread.
class ThumbnailBackupHandler
{
public:
    virtual ~ThumbnailBackupHandler() = default;
    virtual void didThumbnailBackupStarted(ThumbnailBackupManager *) {}
    virtual void didThumbnailBackupFinished(ThumbnailBackupManager *) {}
};

// Uploads a working folder of previews with the storage tool's thumbnail
// option: its files, by their names below the folder, listed one a line in
// "source.txt", go to the account folder given, in up to five attempts
// five seconds apart, each one run of the file-list upload (Backup). The
// password and key reach the tool in 0600 files only. Runs on the caller's
// thread (the upload's own).
class ThumbnailBackupManager
{
public:
    static constexpr int kAttempts = 5;

    // The user details of the controller: "SyncFolderPath" (what the names
    // drop in front), "destination", and the account's sign-in details the
    // tool's runs take.
    void setUserDetails(const QVariantMap &details);
    QVariantMap userDetails() const { return mUserDetails; }
    QString syncFolderPath() const { return mSyncFolderPath; }
    void setSyncFolderPath(const QString &path) { mSyncFolderPath = path; }
    void setDelegate(ThumbnailBackupHandler *delegate) { mDelegate = delegate; }
    bool isSuccess() const { return mSuccess; }
    void setRetryWaitMsecs(int msecs) { mRetryWaitMsecs = msecs; }

    // Lists folder and uploads it to destination; a folder with nothing to
    // list is deleted. The delegate hears of the start (once listed) and of
    // the end, whatever it was.
    void backupFolder(const QString &folder, const QString &destination);
    // One upload: "BACKUP_SOURCE_FILE", "DESTINATION_PATH", "RELATIVE_PATH";
    // true when an attempt succeeded (a missing relative path succeeds).
    bool backupImageList(const QVariantMap &list);
    // Nothing is stopped: an upload of previews is short.
    bool cancelThumbnailBackup() { return true; }

    // How one attempt runs the tool (tests give their own); the error text,
    // empty on success.
    using Runner = std::function<QString(const QVariantMap &object, const QVariantMap &userDetails)>;
    void setRunner(Runner runner) { mRunner = std::move(runner); }
    // The attempt's upload as an attempt's object ("sourcefile", "setpath",
    // "errorfile", "filepath") and the account's details name it; keyFile
    // is the account's own key's file, empty for the default key.
    static void prepareUpload(Backup &upload, const QVariantMap &object, const QVariantMap &userDetails, const QString &keyFile);
    // The attempt as it runs unless a test gives its own: the error text,
    // empty on success.
    static QString uploadWithBackup(const QVariantMap &object, const QVariantMap &userDetails);

private:
    QVariantMap mUserDetails;
    QString mSyncFolderPath = QStringLiteral("/");
    // Cleared from the window's thread while an upload may run.
    std::atomic<ThumbnailBackupHandler *> mDelegate{nullptr};
    std::atomic<bool> mSuccess{false};
    int mRetryWaitMsecs = 5000;
    Runner mRunner;
};

} // namespace kavora::app
