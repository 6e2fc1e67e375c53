#include "KavoraSync/Transfer/Backup.h"

#include "KavoraSync/Database/SyncTrace.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace kavora::sync {

void Backup::initWith(const QString &executerPath, const QString &userName, const QString &password, const QString &port,
                      const QString &serverIP, const QString &errorFiles, const QString &backupSetPath,
                      const QString &serverPath, bool isSSL, bool isStovaUser, bool isDefaultKey,
                      const QString &privateKeyPath)
{
    SetPort(port);
    SetServerIP(serverIP);
    SetUserName(userName);
    SetPassword(password);
    SetBackupSetPath(backupSetPath);
    SetErrorFiles(errorFiles);
    SetExecuterPath(executerPath);
    SetIsSSL(isSSL);
    SetServerPath(serverPath);
    SetIsStovaUser(isStovaUser);
    SetIsDefaultKey(isDefaultKey);
    SetPrivateKeyPath(privateKeyPath);
    setUploadLogFlag(true);
    setThumbnailUploadFlag(false);
}

QStringList Backup::uploadArguments(const QString &listFile, const QString &serverPath, const QString &outFile,
                                    const QString &errorFile) const
{
    QStringList arguments{QStringLiteral("--encode"), QStringLiteral("--relative"), QStringLiteral("--add-progress"),
                          QStringLiteral("--timeout=120"), QStringLiteral("--errlog-from=") + mErrorFiles,
                          QStringLiteral("--o=") + outFile, QStringLiteral("--e=") + errorFile};
    if (mThumbnail)
        arguments << QStringLiteral("--thumbnail");
    if (mImageMetadata)
        arguments << QStringLiteral("--attrib-ornt2");
    if (!mProxyArgument.isEmpty())
        arguments << mProxyArgument;
    arguments << (mPort.isEmpty() ? QStringLiteral("--port=443") : mPort) << QStringLiteral("--password-file=") + mPassword;
    // The account's key file is named even for the built-in key: every other
    // run of the account's session names it too.
    if (!mPrivateKeyPath.isEmpty())
        arguments << QStringLiteral("--pvt-key=") + mPrivateKeyPath;
    QString base = mBackupSetPath;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    arguments << QStringLiteral("--temp=") + QFileInfo(listFile).absolutePath() << QStringLiteral("--files-from=") + listFile
              << base << QStringLiteral("%1@%2::travine%3").arg(mUserName.toLower(), mServerIP, serverPath);
    return arguments;
}

int Backup::BackupData(const QString &listFile, const QString &serverPath)
{
    const QString folder = QFileInfo(mErrorFiles).absolutePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy-HH-mm-ss-zzz"));
    const QString outFile = QStringLiteral("%1/outFile_%2").arg(folder, stamp);
    const QString errorFile = QStringLiteral("%1/errorFile_%2").arg(folder, stamp);
    const int result = RunKVSTOVACommand(uploadArguments(listFile, serverPath, outFile, errorFile));
    // A tool that stopped before its error list was open said why on its
    // error stream.
    QFile stream(errorFile);
    if (result != 0 && stream.open(QIODevice::ReadOnly))
        mUpload.addToLastError(QString::fromUtf8(stream.read(4096)));
    stream.close();
    QFile::remove(outFile);
    QFile::remove(errorFile);
    return result;
}

int Backup::RunKVSTOVACommand(const QStringList &arguments)
{
    SyncTrace::daemon(QStringLiteral(" executeThumbnailBackup calling from RunKVSTOVACommand"));
    // The key file stays: every other run of the account's session names it
    // too.
    mUpload.setRunFiles(mErrorFiles, QString());
    // The tool takes its password from the arguments' file: none goes
    // into its environment.
    return mUpload.run(mExecuterPath, arguments, QString());
}

} // namespace kavora::sync
