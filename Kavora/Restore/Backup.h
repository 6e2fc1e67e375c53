#pragma once
#include "CommonSources/StovaLib/FileListUpload.h"
#include "CommonSources/StovaLib/FileListUploadAccount.h"

#include <QString>
#include <QStringList>

namespace kavora::app {

// The application's upload of the files one list names into a folder of
// the account, with one synchronous run of the executable its creator
// names: the storage tool for a storage-service account, the rsync-style
// client for an account of the older type. It carries the side uploads that
// are not backups of the user's set (previews of images, their metadata,
// session logs). The password reaches the storage tool in a file only its
// owner may read, made for the run and removed after it (the client of an
// older account gets it in its environment); the private key is a file the
// creator names. The run fails when its error file holds any text or the
// executable fails; one run at a time.
class Backup : public FileListUploadAccount
{
public:
    Backup() = default;
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;

    void SetTravineExecutorPath(const QString &value) { mTravineExecutorPath = value; }
    void SetProxySettingFilePath(const QString &value) { mProxySettingFilePath = value; }
    void SetIsUseSSL(bool value) { mIsUseSSL = value; }
    void SetIsStovauser(bool value) { mIsStovauser = value; }
    void SetIsLocalBackup(bool value) { mIsLocalBackup = value; }
    void SetPrivateKeyPath(const QString &value);
    void setUploadFlag(bool value) { mFlags.uploadLog = value; }
    void setThumbnailFlag(bool value) { mFlags.thumbnail = value; }
    void setshouldUpdateIMD(bool value) { mFlags.imageMetadata = value; }
    bool shouldUpdateIMD() const { return mFlags.imageMetadata; }
    void setTimeMachineBackup(bool value) { mFlags.timeMachine = value; }
    bool shouldTimeMachineBackup() const { return mFlags.timeMachine; }
    void setOutFilePath(const QString &value) { outFilePath_ = value; }
    void setErrorFilePath(const QString &value) { errorFilePath_ = value; }
    QString outFilePath() const { return outFilePath_; }
    QString errorFilePath() const { return errorFilePath_; }
    QString privateKeyPath() const { return mPrivateKeyPath; }

    // The executable's arguments for the list file, the password given by
    // the file that holds it; sets the run's output and error files.
    QStringList argumentsForList(const QString &listFile, const QString &passwordFile);
    // Writes the paths, one a line, to the first free "Backup_<n>" (n from
    // 0, below kListInFileNames) of the set path, the user's own folder of
    // the run (reached without following a link), made afresh and readable
    // by her alone, and returns its path. Empty when a path holds a line
    // break (it would name two items), there are more than kListInFileLimit
    // paths, or no file can be made. The caller removes the file after its
    // run.
    static QString ListInFile(const QString &setPath, const QStringList &paths);
    static constexpr qsizetype kListInFileLimit = 1000000;
    static constexpr int kListInFileNames = 10000;
    // Uploads the files the list names into the server path set before
    // (serverPath is not read): 0 on success, -1 on failure.
    qint64 BackupData(const QString &listFile, const QString &serverPath = QString());
    // Runs the executable with the arguments and waits for it: 0 or -1.
    qint64 RunKVStovaCommand(const QStringList &arguments);
    // Ends the run in progress, from any thread.
    void stopProcess() { mUpload.stopProcess(); }
    // What made the last run fail.
    QString lastError() const { return mUpload.lastError(); }

private:
    QString mTravineExecutorPath;
    QString mProxySettingFilePath;
    QString outFilePath_;
    QString errorFilePath_;
    bool mIsUseSSL = false;
    bool mIsStovauser = true;
    QString mPrivateKeyPath;
    bool mIsLocalBackup = false;
    FileListUpload::Flags mFlags;
    FileListUpload mUpload;
};

} // namespace kavora::app
