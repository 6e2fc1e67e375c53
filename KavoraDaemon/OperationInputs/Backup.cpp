#include "Backup.h"

#include "AtomicFile.h"
#include "ChildProcess.h"
#include "KVProfileAccess.h"
#include "KavoraEngineCommandLine.h"
#include "TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>

const QString Backup::kToolFolder = QStringLiteral("stova_temp");

Backup::Backup(const Account &account, const QString &errorFile, const QString &backupSetPath, const QString &serverPath)
    : mAccount(account),
      mErrorFiles(errorFile),
      mBackupSetPath(backupSetPath),
      mServerPath(serverPath)
{
}

void Backup::setOwner(const QString &profile, const KavoraEngineCredentials &owner)
{
    mProfile = profile;
    mOwner = owner;
}

QStringList Backup::arguments(const QString &listFile) const
{
    const bool keyList = QFileInfo::exists(
        QDir::cleanPath(TRLocalizedPath(QStringLiteral("EncKeyPath"), {mAccount.userName})) + QStringLiteral("ENCL"));
    QStringList arguments = {mAccount.exePath};
    if (!mIsIMDUpload)
        arguments << QStringLiteral("--relative");
    arguments << QStringLiteral("--timeout=90");
    if (keyList)
        arguments << QStringLiteral("--encode") << QStringLiteral("--password-file=") + mAccount.password;
    if (!mAccount.isDefaultKey)
        arguments << QStringLiteral("--pvt-key=") + mAccount.privateKey;
    arguments << QStringLiteral("--errlog-from=") + QDir::cleanPath(mErrorFiles);
    if (mIsThumbnail)
        arguments << QStringLiteral("--thumbnail");
    if (mIsIMDUpload)
        arguments << QStringLiteral("--attrib-ornt2");
    // The tool takes no empty argument: no proxy, no entry.
    if (!mAccount.proxyArgument.isEmpty())
        arguments << mAccount.proxyArgument;
    arguments << QStringLiteral("--temp=") + QFileInfo(listFile).path() << QStringLiteral("--files-from=") + listFile;
    if (!mIsIMDUpload)
        arguments << mBackupSetPath;
    if (!mAccount.nickName.isEmpty())
        arguments << QStringLiteral("--nick-name=") + mAccount.nickName << QStringLiteral("--device-id=") + mAccount.deviceID;
    arguments << mAccount.port
              << QStringLiteral("%1@%2::home%3").arg(mAccount.userName.toLower(), mAccount.serverIP, mServerPath);
    return arguments;
}

int Backup::BackupData(const QString &listFile)
{
    const QString folder = QFileInfo(listFile).path();
    const QString argumentsPath = folder + QLatin1Char('/') + kToolFolder + QStringLiteral("/ArgData.txt");
    const QStringList all = arguments(listFile);
    QStringList toolArguments = all.mid(1);
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    QStringList command;
    {
        // The folder belongs to the user: everything in it is written with
        // the user's rights, so no link the user put there leads a write of
        // the daemon elsewhere.
        const KVProfileAccess::Scope scope(access);
        if (!QDir(folder).mkpath(kToolFolder) || !AtomicFile::write(mErrorFiles, QByteArray()))
            return -1;
        command = KavoraEngineCommandLine::createUTF8CommandArguments(toolArguments, all.value(0), argumentsPath, mOwner);
        if (!KavoraEngineCommandLine::writeArgumentFile(toolArguments, argumentsPath, mOwner))
            return -1;
    }
    ChildProcess tool;
    tool.setArguments(command);
    tool.setWorkingDirectory(folder);
    if (mOwner.switchesUser())
        tool.setCredentials(mOwner.uid(), mOwner.gid(), mOwner.groups());
    tool.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Null);
    tool.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    bool succeeded = tool.start() && tool.waitForFinished() && tool.exitCode() == 0 && !tool.crashed()
                  && tool.readAllStandardError().trimmed().isEmpty();
    const KVProfileAccess::Scope scope(access);
    KavoraEngineCommandLine::removeSecretFiles(argumentsPath);
    succeeded = succeeded && QFileInfo(mErrorFiles).size() == 0;
    return succeeded ? 0 : -1;
}
