#pragma once
#include "CommonSources/StovaLib/FileListUpload.h"
#include "CommonSources/StovaLib/FileListUploadAccount.h"

#include <QString>
#include <QStringList>

namespace kavora::sync {

// The engine's upload of one file list (the previews and picture metadata of
// uploaded images): one blocking run of the storage tool with the arguments
// its caller built, judged by the tool's error file. It records nothing in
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

    QString ExecuterPath() const { return mExecuterPath; }
    bool IsSSL() const { return mIsSSL; }
    bool IsStovaUser() const { return mIsStovaUser; }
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
    QString mExecuterPath;
    bool mIsSSL = false;
    bool mIsStovaUser = false;
    QString mPrivateKeyPath;
    bool mUploadLog = false;
    bool mThumbnail = false;

    FileListUpload mUpload;
};

} // namespace kavora::sync
