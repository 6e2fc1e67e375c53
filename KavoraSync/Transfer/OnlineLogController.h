#pragma once
#include "KavoraSync/Transfer/User.h"

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>

// The keeper of the engine's session logs in the account: a session log that
// a run finished is copied into a staging folder of its own and sent up with
// the storage tool into the account's log folder ("/" kLogsFolder "/<computer>/"),
// one upload at a time on a thread of its own. The log folder is the
// engine's own: the listing passes it over, so no log ever comes down into
// a sync folder.
// The one shared instance lives as long as the process; the engine sets its
// account at start.
class OnlineLogController
{
public:
    // The account's folder that holds the computers' session logs.
    static const QString kLogsFolder;

    static OnlineLogController *SharedOnlineLogController();

    // The account and the storage tool the uploads use, and the folder below
    // which staging folders are made.
    void setAccount(const kavora::sync::User &user, const QString &executorPath, const QString &sessionPath);

    void SetUserName(const QString &value);
    void SetPassword(const QString &value);
    void SetServerIP(const QString &value);
    void SetPort(const QString &value);
    void SetExecuterPath(const QString &value);
    void SetPrivateKeyPath(const QString &value);
    void SetSessionPath(const QString &value);
    void SetTempSessionFilelocation(const QString &value);
    void SetBackupFileLocation(const QString &value);
    void SetServerPath(const QString &value);
    void SetOperationSessionFile(const QString &value);
    QString UserName() const;
    QString Password() const;
    QString ServerIP() const;
    QString Port() const;
    QString ExecuterPath() const;
    QString privateKeyPath() const;
    QString SessionPath() const;
    QString TempSessionFilelocation() const;
    QString BackupFileLocation() const;
    QString ServerPath() const;
    QString OperationSessionFile() const;

    // Today's session file of the folder ("MM-dd-yyyy" in its name), else a
    // new name "<MM-dd-yyyy>_<MMddyyyyHHmmss>.xml". Every other file of the
    // folder but "BackupTime.txt" is deleted: the folder is a staging
    // folder of this controller's, never the engine's own log folder.
    static QString SessionFile(const QString &folder);

    // Copies a session file into a staging folder, to a name not yet there,
    // without waiting for the disk: the staging folder serves one upload and
    // never outlives the next start. False (no copy left) when the file
    // cannot be read whole or the name is taken.
    static bool stageCopy(const QString &from, const QString &to);
    // Stages a copy of the session file and sends it into serverPath (a
    // folder of the account); returns at once. A request made while an
    // upload runs goes after it.
    void AppendMessageSessionUpload(const QString &sessionFile, const QString &serverPath);
    // One upload of a staged request: "Seesion file" (the list file naming
    // the staged files, one a line), "Server Path", "Relative Path" (the
    // staging folder). Returns when the tool has ended.
    void backupSessionFile(const QVariantMap &request);
    // 1: the upload has finished (either way); the staging folder goes.
    void OperationState(int state);
    int state() const { return mState; }
    int counter() const { return mCounter; }
    // Tests wait for the uploads under way to end.
    bool isUploading() const { return mUploading.load(); }
    // The computer's log folder of the account.
    static QString serverFolder(const QString &machineName);

private:
    OnlineLogController() = default;
    void drain();

    mutable QMutex mLock;
    QString mBackupFileLocation;
    QString mTempSessionFilelocation;
    QString mServerPath;
    std::atomic<int> mCounter{0};
    kavora::sync::User mUser;
    QString mExecuterPath;
    QString mPrivateKeyPath;
    QString mSessionPath;
    QString mOperationSessionFile;
    std::atomic<int> mState{0};
    QList<QVariantMap> mPending;
    std::atomic<bool> mUploading{false};
};
