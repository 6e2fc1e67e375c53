#pragma once
#include "CommonSources/StovaLib/FileListUpload.h"
#include "CommonSources/StovaLib/FileListUploadAccount.h"

#include <QString>
#include <QStringList>

namespace kavora::sync {

// The engine's upload of one file list (the previews and picture metadata of
// uploaded images, the session logs): one blocking run of the storage tool,
// judged by the tool's error file and exit. It records nothing in
// the engine's databases and tells no one: the caller decides what a failed
// sending means. One run at a time; a second asked while one runs is refused.
class Backup : public FileListUploadAccount
{
public:
    Backup() = default;

    // The executable first; then the account, the tool's error file, the
    // list and where it goes. Upload log on, thumbnail flag off.
    void initWith(const QString &executerPath, const QString &userName, const QString &password, const QString &port,
                  const QString &serverIP, const QString &errorFiles, const QString &backupSetPath,
                  const QString &serverPath, bool isSSL, bool isStovaUser, bool isDefaultKey,
                  const QString &privateKeyPath);

    void SetExecuterPath(const QString &value) { mExecuterPath = value; }
    void SetIsSSL(bool value) { mIsSSL = value; }
    void SetIsStovaUser(bool value) { mIsStovaUser = value; }
    // The encoded key's file as the tool's "--pvt-key=" takes it; kept as
    // given, no file is made here.
    void SetPrivateKeyPath(const QString &value) { mPrivateKeyPath = value; }
    void setUploadLogFlag(bool value) { mUploadLog = value; }
    void setThumbnailUploadFlag(bool value) { mThumbnail = value; }
    // The pictures' metadata lines ("--attrib-ornt2") instead of files.
    void setImageMetadataFlag(bool value) { mImageMetadata = value; }
    // The tool's "--proxy=" argument as the account's settings give it
    // (empty: none).
    void SetProxyArgument(const QString &value) { mProxyArgument = value; }

    QString ExecuterPath() const { return mExecuterPath; }
    bool IsSSL() const { return mIsSSL; }
    bool IsStovaUser() const { return mIsStovaUser; }
    QString privateKeyPath() const { return mPrivateKeyPath; }
    bool uploadLogFlag() const { return mUploadLog; }
    bool thumbnailUploadFlag() const { return mThumbnail; }

    // Uploads the files the list names, relative to the local base
    // (BackupSetPath), into serverPath, and waits: the result of
    // RunKVSTOVACommand. The tool's output and error streams go to files
    // beside the error file, which go afterwards.
    int BackupData(const QString &listFile, const QString &serverPath);
    // The arguments of that run.
    QStringList uploadArguments(const QString &listFile, const QString &serverPath, const QString &outFile,
                                const QString &errorFile) const;

    // Runs the tool with the arguments and waits for it: 0 when it exited
    // with 0 and left its error file empty, -1 otherwise, and -1 at once
    // while the previous run still goes. The error file goes afterwards;
    // lastError keeps its text (or what ended the tool).
    int RunKVSTOVACommand(const QStringList &arguments);
    QString lastError() const { return mUpload.lastError(); }

private:
    QString mExecuterPath;
    bool mIsSSL = false;
    bool mIsStovaUser = false;
    QString mPrivateKeyPath;
    bool mUploadLog = false;
    bool mThumbnail = false;
    bool mImageMetadata = false;
    QString mProxyArgument;

    FileListUpload mUpload;
};

} // namespace kavora::sync
