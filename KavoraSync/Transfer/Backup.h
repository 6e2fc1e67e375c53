#pragma once
#include "CommonSources/StovaLib/FileListUpload.h"

#include <QString>
#include <QStringList>


namespace kavora::sync {

// The engine's upload of one file list (the previews and picture metadata of
// uploaded images): one blocking run of the storage tool with the arguments
// its caller built, judged by the tool's error file. It records nothing in
// the engine's databases and tells no one: the caller decides what a failed
// sending means. One run at a time; a second asked while one runs is refused.
class Backup
{
public:
    Backup() = default;

    // The executable first; then the account, the tool's error file, the
    // list and where it goes. Upload log on, thumbnail flag off.
    void initWith(const QString &executerPath, const QString &userName, const QString &password, const QString &port,
                  const QString &serverIP, const QString &errorFiles, const QString &backupSetPath,
                  const QString &serverPath, bool isSSL, bool isStovaUser, bool isDefaultKey,
                  const QString &privateKeyPath);

    void SetPort(const QString &value) { mPort = value; }
    void SetServerIP(const QString &value) { mServerIP = value; }
    void SetUserName(const QString &value) { mUserName = value; }
    void SetPassword(const QString &value) { mPassword = value; }
    void SetBackupSetPath(const QString &value) { mBackupSetPath = value; }
    void SetErrorFiles(const QString &value) { mErrorFiles = value; }
    void SetExecuterPath(const QString &value) { mExecuterPath = value; }
    void SetIsSSL(bool value) { mIsSSL = value; }
    void SetServerPath(const QString &value) { mServerPath = value; }
    void SetIsStovaUser(bool value) { mIsStovaUser = value; }
    void SetIsDefaultKey(bool value) { mIsDefaultKey = value; }
    // The encoded key's file as the tool's "--pvt-key=" takes it; kept as
    // given, no file is made here.
    void SetPrivateKeyPath(const QString &value) { mPrivateKeyPath = value; }
    void setUploadLogFlag(bool value) { mUploadLog = value; }
    void setThumbnailUploadFlag(bool value) { mThumbnail = value; }

    QString Port() const { return mPort; }
    QString ServerIP() const { return mServerIP; }
    QString UserName() const { return mUserName; }
    QString BackupSetPath() const { return mBackupSetPath; }
    QString ErrorFiles() const { return mErrorFiles; }
    QString ExecuterPath() const { return mExecuterPath; }
    bool IsSSL() const { return mIsSSL; }
    QString ServerPath() const { return mServerPath; }
    bool IsStovaUser() const { return mIsStovaUser; }
    bool IsDefaultKey() const { return mIsDefaultKey; }
    QString privateKeyPath() const { return mPrivateKeyPath; }
    bool uploadLogFlag() const { return mUploadLog; }
    bool thumbnailUploadFlag() const { return mThumbnail; }

    // Runs the tool with the arguments and waits for it: 0 when it exited
    // with 0 and left its error file empty, -1 otherwise, and -1 at once
    // while the previous run still goes. The error file goes afterwards;
    // lastError keeps its text (or what ended the tool).
    int RunKVSTOVACommand(const QStringList &arguments);
    QString lastError() const { return mUpload.lastError(); }

private:
    QString mPort;
    QString mServerIP;
    QString mUserName;
    QString mPassword;
    QString mBackupSetPath;
    QString mErrorFiles;
    QString mExecuterPath;
    bool mIsSSL = false;
    QString mServerPath;
    bool mIsStovaUser = false;
    bool mIsDefaultKey = false;
    QString mPrivateKeyPath;
    bool mUploadLog = false;
    bool mThumbnail = false;

    FileListUpload mUpload;
};

} // namespace kavora::sync
