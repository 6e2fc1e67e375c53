#include "Kavora/Restore/Backup.h"

#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/NoFollowFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>

namespace kavora::app {

QString Backup::ListInFile(const QString &setPath, const QStringList &paths)
{
    if (paths.size() > kListInFileLimit)
        return QString();
    for (const QString &path : paths)
        if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')) || path.contains(QChar(0)))
            return QString();
    const NoFollowFolder folder = NoFollowFolder::open(setPath);
    if (!folder.isValid())
        return QString();
    const QByteArray text = paths.join(QLatin1Char('\n')).toUtf8();
    // A name another run holds, or anything planted under it, is passed
    // over: the file is always a new one of this user's.
    for (int number = 0; number < kListInFileNames; ++number) {
        const QString name = QStringLiteral("Backup_%1").arg(number);
        const int fd = folder.openFile(name, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return QString();
        }
        QFile file;
        const bool written = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) && file.write(text) == text.size()
                             && file.flush();
        file.close();
        if (written)
            return folder.path() + QLatin1Char('/') + name;
        folder.removeFile(name);
        return QString();
    }
    return QString();
}

void Backup::SetPrivateKeyPath(const QString &value)
{
    if (value != mPrivateKeyPath)
        mPrivateKeyPath = value;
}

QStringList Backup::argumentsForList(const QString &listFile, const QString &passwordFile)
{
    const QString folder = QFileInfo(mErrorFiles).path();
    const QString now = QDateTime::currentDateTime().toString();
    setOutFilePath(QStringLiteral("%1/outFile_%2").arg(folder, now));
    setErrorFilePath(QStringLiteral("%1/errorFile_%2").arg(folder, now));
    const QString filesFrom = QStringLiteral("--files-from=") + listFile;
    const QString user = mUserName.toLower();
    QString remote;
    if (mIsStovauser)
        remote = QStringLiteral("%1@%2::home%3").arg(user, mServerIP, mServerPath);
    else if (!mIsUseSSL)
        remote = QStringLiteral("%1@%2::travine%3").arg(user, mServerIP, mServerPath);
    else
        remote = QStringLiteral("%1@localhost::travine%2").arg(user, mServerPath);

    QStringList arguments;
    if (!mIsStovauser) {
        arguments = {QStringLiteral("--relative"), QStringLiteral("-z"), QStringLiteral("--compress"), QStringLiteral("-v"),
                     QStringLiteral("-t"), QStringLiteral("--inplace"), QStringLiteral("--bwlimit=32765"),
                     QStringLiteral("--timeout=900"), QStringLiteral("--port=") + TRLocalizedString(QStringLiteral("NonSSLPort")),
                     QStringLiteral("--errlog-from=") + mErrorFiles, QStringLiteral("--progress"),
                     QStringLiteral("--block-size=30720"), filesFrom, mBackupSetPath, remote};
    } else {
        if (mIsLocalBackup)
            arguments << QStringLiteral("--encode") << QStringLiteral("--no-versions")
                      << QStringLiteral("--portable-dest=") + mServerPath << QStringLiteral("--portable")
                      << QStringLiteral("--enc-opt");
        arguments << QStringLiteral("--attrib-ornt2") << QStringLiteral("--backup-log") << QStringLiteral("--relative")
                  << QStringLiteral("--add-progress") << QStringLiteral("--timeout=120");
        if (!mIsLocalBackup)
            arguments << QStringLiteral("--encode");
        arguments << mPort;
        if (!mIsDefaultKey)
            arguments << QStringLiteral("--pvt-key=") + mPrivateKeyPath;
        arguments << QStringLiteral("--password-file=") + passwordFile << QStringLiteral("--o=") + outFilePath_
                  << QStringLiteral("--e=") + errorFilePath_ << QStringLiteral("--thumbnail");
        // The tool takes no empty argument: without a proxy there is none.
        const QString proxy = mProxySettingFilePath.isEmpty() ? ProxyController().proxyArgument()
                                                              : ProxyController(mProxySettingFilePath).proxyArgument();
        if (!proxy.isEmpty())
            arguments << proxy;
        arguments << QStringLiteral("--temp=") + QFileInfo(listFile).path() << filesFrom << mBackupSetPath << remote;
    }
    return FileListUpload::withoutFlaggedOptions(arguments, mFlags, mBackupSetPath);
}

qint64 Backup::BackupData(const QString &listFile, const QString &serverPath)
{
    Q_UNUSED(serverPath);
    if (!mIsStovauser)
        return RunKVStovaCommand(argumentsForList(listFile, QString()));
    // The password goes into a file of a private folder, never onto the
    // command line, and the folder goes with the run.
    QTemporaryDir secrets;
    QFile password(secrets.filePath(QStringLiteral("pwd")));
    if (!secrets.isValid() || !password.open(QIODevice::WriteOnly))
        return -1;
    password.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = mPassword.toUtf8();
    if (password.write(bytes) != bytes.size())
        return -1;
    password.close();
    return RunKVStovaCommand(argumentsForList(listFile, password.fileName()));
}

qint64 Backup::RunKVStovaCommand(const QStringList &arguments)
{
    mUpload.setRunFiles(errorFilePath_, outFilePath_);
    return mUpload.run(mTravineExecutorPath, arguments, mIsStovauser ? QString() : mPassword);
}

} // namespace kavora::app
