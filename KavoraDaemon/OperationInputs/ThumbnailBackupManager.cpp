#include "KavoraDaemon/OperationInputs/ThumbnailBackupManager.h"

#include "Platform/AtomicFile.h"
#include "Platform/KVProfileAccess.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

bool isListed(const QString &relative, const QString &line, const QString &syncFolderPath)
{
    return line.size() > syncFolderPath.size() && !line.endsWith(QLatin1String("chk"))
        && !line.endsWith(QLatin1String(".rtf")) && relative != QLatin1String("thumbnail_progress")
        && relative != QLatin1String("source.txt");
}

} // namespace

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

QStringList ThumbnailBackupManager::listFolder(const QString &folder, const QString &syncFolderPath)
{
    QStringList lines;
    const QDir base(folder);
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = base.relativeFilePath(walk.next());
        if (relative.contains(Backup::kToolFolder) || walk.fileInfo().isSymLink())
            continue;
        const QString line = QLatin1Char('/') + relative;
        if (isListed(relative, line, syncFolderPath))
            lines << line;
    }
    lines.sort();
    return lines;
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
        lines = listFolder(folder, mSyncFolderPath);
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
