#include "KavoraDaemon/OperationInputs/ThumbnailBackupManager.h"

#include "CommonSources/Imaging/ThumbnailBatch.h"
#include "Platform/AtomicFile.h"
#include "Platform/KVProfileAccess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>


void ThumbnailBackupManager::setUserDetails(const QVariantMap &details)
{
    mUserName = details.value(QStringLiteral("username")).toString();
    mPassword = details.value(QStringLiteral("password")).toString();
    mServerIP = details.value(QStringLiteral("server")).toString();
    mNewServerIP = details.value(QStringLiteral("serverIP")).toString();
    mPortStr = details.value(QStringLiteral("port")).toString();
    mIsStovaUser = details.value(QStringLiteral("isStovaUser")).toBool();
    mIsDefaultKey = details.value(QStringLiteral("isDefaultKey")).toBool();
    mPrivateKeyPath = details.value(QStringLiteral("privateKeyPath")).toString();
    mExecutorPath = details.value(QStringLiteral("ExePath")).toString();
    mSyncFolderPath = details.value(QStringLiteral("SyncFolderPath")).toString();
}

Backup ThumbnailBackupManager::uploader(const QString &serverPath, const QString &relativePath) const
{
    const bool deduplicating = mAccountType == 1 || mAccountType == 2;
    Backup::Account account;
    account.exePath = mExecutorPath;
    account.userName = mUserName;
    account.password = mPassword;
    account.serverIP = mServerIP;
    account.port = mPortStr;
    account.privateKey = mPrivateKeyPath;
    account.isDefaultKey = mIsDefaultKey;
    account.proxyArgument = mProxyArgument;
    account.nickName = deduplicating ? QFileInfo(serverPath).fileName() : QString();
    account.deviceID = mDeviceID;
    Backup upload(account, QDir::cleanPath(relativePath + QStringLiteral("/error.rtf")), relativePath + QLatin1Char('/'),
                  deduplicating ? QStringLiteral("/") : serverPath);
    upload.setThumbnailUploadFlag(true);
    upload.setOwner(mProfile, mOwner);
    return upload;
}

QStringList ThumbnailBackupManager::uploadArguments(const QString &sourceFile, const QString &serverPath,
                                                    const QString &relativePath) const
{
    return uploader(serverPath, relativePath).arguments(sourceFile);
}

bool ThumbnailBackupManager::backupFolder(const QString &folder, const QString &serverPath)
{
    mBackupStatus = false;
    if (folder.isEmpty() || serverPath.isEmpty())
        return false;
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    QStringList lines;
    {
        const KVProfileAccess::Scope scope(access);
        lines = ThumbnailBatch::listFolder(folder, mSyncFolderPath, {Backup::kToolFolder});
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString &line : std::as_const(lines)) {
            QFile file(folder + line);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(now, QFileDevice::FileModificationTime);
        }
    }
    if (lines.isEmpty())
        return false;
    const QString sourceFile = folder + QStringLiteral("/source.txt");
    {
        const KVProfileAccess::Scope scope(access);
        if (!AtomicFile::write(sourceFile, lines.join(QLatin1Char('\n')).toUtf8()))
            return false;
    }
    if (mStarted)
        mStarted();
    Backup upload = uploader(serverPath, folder + mSyncFolderPath);
    mBackupStatus = upload.BackupDataWithRetries(sourceFile, kAttempts, mRetryWaitMsecs) == 0;
    return mBackupStatus;
}
