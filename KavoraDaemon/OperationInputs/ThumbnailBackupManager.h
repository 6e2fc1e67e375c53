#pragma once
#include "KavoraDaemon/OperationInputs/Backup.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Uploads one batch folder of previews with the storage tool: lists the
// folder's files into "source.txt" (one "/<relative path>" a line) and runs
// the tool with the thumbnail option on that list, up to five times, five
// seconds apart. The tool runs with the profile user's rights, in the batch
// folder that user owns; its secret options travel in files only that user
// can read, never on the command line. An attempt succeeds when the tool
// exits with 0 and writes nothing to its error output or its error file.
class ThumbnailBackupManager
{
public:
    static constexpr int kAttempts = 5;

    // Configured from the user-details dictionary of the batch.
    void setUserDetails(const QVariantMap &details);
    void setDeviceID(const QString &deviceID) { mDeviceID = deviceID; }
    QString deviceID() const { return mDeviceID; }
    // 1 and 2: a deduplicating account (nick name and device id, remote "/").
    void setAccountType(int type) { mAccountType = type; }
    void setProxyArgument(const QString &argument) { mProxyArgument = argument; }
    void setCredentials(const KavoraEngineCredentials &owner) { mOwner = owner; }
    void setProfile(const QString &profile) { mProfile = profile; }
    // The pause after a failed attempt (five seconds).
    void setRetryWaitMsecs(int msecs) { mRetryWaitMsecs = msecs; }
    bool isBackupSuccess() const { return mBackupStatus; }
    // Called once the listing is written, before the first attempt.
    void setStartedHandler(std::function<void()> handler) { mStarted = std::move(handler); }

    // Lists and uploads folder to serverPath; true when an attempt succeeded.
    // A folder with nothing to list is removed.
    bool backupFolder(const QString &folder, const QString &serverPath);

    // The tool's arguments for one attempt (the program first).
    QStringList uploadArguments(const QString &sourceFile, const QString &serverPath, const QString &relativePath) const;

private:
    Backup uploader(const QString &serverPath, const QString &relativePath) const;

    QString mUserName;
    QString mPassword;
    QString mServerIP;
    QString mNewServerIP;
    QString mPortStr;
    QString mPrivateKeyPath;
    QString mExecutorPath;
    QString mSyncFolderPath;
    QString mDeviceID;
    QString mProxyArgument;
    QString mProfile;
    bool mIsStovaUser = false;
    bool mIsDefaultKey = false;
    int mAccountType = 0;
    int mRetryWaitMsecs = 5000;
    bool mBackupStatus = false;
    KavoraEngineCredentials mOwner;
    std::function<void()> mStarted;
};
