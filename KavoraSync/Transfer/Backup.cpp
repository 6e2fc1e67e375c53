#include "KavoraSync/Transfer/Backup.h"

#include "KavoraSync/Database/SyncTrace.h"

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
