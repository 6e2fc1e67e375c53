#include "ThumbnailBackupManager.h"

#include "AtomicFile.h"
#include "ChildProcess.h"
#include "KVProfileAccess.h"
#include "KavoraEngineCommandLine.h"
#include "TRLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// The tool's own work files go below this folder of the batch, which the
// listing skips.
const QString kToolFolder = QStringLiteral("stova_temp");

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
        if (relative.contains(kToolFolder) || walk.fileInfo().isSymLink())
            continue;
        const QString line = QLatin1Char('/') + relative;
        if (isListed(relative, line, syncFolderPath))
            lines << line;
    }
    lines.sort();
    return lines;
}

QStringList ThumbnailBackupManager::uploadArguments(const QString &sourceFile, const QString &serverPath,
                                                    const QString &relativePath) const
{
    const bool deduplicating = mAccountType == 1 || mAccountType == 2;
    const QString nickName = deduplicating ? QFileInfo(serverPath).fileName() : QString();
    const QString remoteFolder = deduplicating ? QStringLiteral("/") : serverPath;
    const bool keyList =
        QFileInfo::exists(QDir::cleanPath(TRLocalizedPath(QStringLiteral("EncKeyPath"), {mUserName})) + QStringLiteral("ENCL"));
    QStringList arguments = {mExecutorPath, QStringLiteral("--relative"), QStringLiteral("--timeout=90")};
    if (keyList)
        arguments << QStringLiteral("--encode") << QStringLiteral("--password-file=") + mPassword;
    if (!mIsDefaultKey)
        arguments << QStringLiteral("--pvt-key=") + mPrivateKeyPath;
    arguments << QStringLiteral("--errlog-from=") + QDir::cleanPath(QFileInfo(sourceFile).path() + QStringLiteral("/error.rtf"))
              << QStringLiteral("--thumbnail");
    // The tool takes no empty argument: no proxy, no entry.
    if (!mProxyArgument.isEmpty())
        arguments << mProxyArgument;
    arguments << QStringLiteral("--temp=") + QFileInfo(sourceFile).path() << QStringLiteral("--files-from=") + sourceFile
              << relativePath + QLatin1Char('/');
    if (!nickName.isEmpty())
        arguments << QStringLiteral("--nick-name=") + nickName << QStringLiteral("--device-id=") + mDeviceID;
    arguments << mPortStr << QStringLiteral("%1@%2::home%3").arg(mUserName.toLower(), mServerIP, remoteFolder);
    return arguments;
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
    const QString errorFile = folder + QStringLiteral("/error.rtf");
    {
        const KVProfileAccess::Scope scope(access);
        if (!AtomicFile::write(sourceFile, lines.join(QLatin1Char('\n')).toUtf8()) || !QDir(folder).mkpath(kToolFolder))
            return false;
    }
    if (mStarted)
        mStarted();
    const QStringList arguments = uploadArguments(sourceFile, serverPath, folder + mSyncFolderPath);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (runAttempt(arguments, folder, errorFile)) {
            mBackupStatus = true;
            break;
        }
        QThread::msleep(mRetryWaitMsecs);
    }
    return mBackupStatus;
}

bool ThumbnailBackupManager::runAttempt(const QStringList &arguments, const QString &folder, const QString &errorFile) const
{
    const QString argumentsPath = folder + QLatin1Char('/') + kToolFolder + QStringLiteral("/ArgData.txt");
    QStringList toolArguments = arguments.mid(1);
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    {
        const KVProfileAccess::Scope scope(access);
        AtomicFile::write(errorFile, QByteArray());
    }
    const QStringList command =
        KavoraEngineCommandLine::createUTF8CommandArguments(toolArguments, arguments.value(0), argumentsPath, mOwner);
    if (!KavoraEngineCommandLine::writeArgumentFile(toolArguments, argumentsPath, mOwner))
        return false;
    ChildProcess tool;
    tool.setArguments(command);
    tool.setWorkingDirectory(folder);
    if (mOwner.switchesUser())
        tool.setCredentials(mOwner.uid(), mOwner.gid(), mOwner.groups());
    tool.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Null);
    tool.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    bool succeeded = tool.start() && tool.waitForFinished() && tool.exitCode() == 0 && !tool.crashed()
                  && tool.readAllStandardError().trimmed().isEmpty();
    KavoraEngineCommandLine::removeSecretFiles(argumentsPath);
    const KVProfileAccess::Scope scope(access);
    succeeded = succeeded && QFileInfo(errorFile).size() == 0;
    return succeeded;
}
