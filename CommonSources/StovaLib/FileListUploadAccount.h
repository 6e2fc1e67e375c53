#pragma once
#include <QString>

// The account and places of one file-list upload, as its creator hands
// them over: the port argument (a whole "--port=" option), the server, the
// account's name and password, the source root the list's names are below,
// the error log (its folder takes the run's files), the account folder the
// files go to and whether the account uses the default key.
class FileListUploadAccount
{
public:
    void SetPort(const QString &value) { mPort = value; }
    void SetServerIP(const QString &value) { mServerIP = value; }
    void SetUserName(const QString &value) { mUserName = value; }
    void SetPassword(const QString &value) { mPassword = value; }
    void SetBackupSetPath(const QString &value) { mBackupSetPath = value; }
    void SetErrorFiles(const QString &value) { mErrorFiles = value; }
    void SetServerPath(const QString &value) { mServerPath = value; }
    void SetIsDefaultKey(bool value) { mIsDefaultKey = value; }

    QString Port() const { return mPort; }
    QString ServerIP() const { return mServerIP; }
    QString UserName() const { return mUserName; }
    QString BackupSetPath() const { return mBackupSetPath; }
    QString ErrorFiles() const { return mErrorFiles; }
    QString ServerPath() const { return mServerPath; }
    bool IsDefaultKey() const { return mIsDefaultKey; }

protected:
    QString mPort;
    QString mServerIP;
    QString mUserName;
    QString mPassword;
    QString mBackupSetPath;
    QString mErrorFiles;
    QString mServerPath;
    bool mIsDefaultKey = true;
};
