#include "Kavora/Restore/Backup.h"

#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kavora::app {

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
