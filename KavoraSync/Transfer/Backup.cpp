#include "KavoraSync/Transfer/Backup.h"

#include "CommonSources/StovaLib/KVCommandExcecuter.h"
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
    if (mRunning.exchange(true))
        return -1;
    QString error;
    int status = 0;
    bool crashed = false;
    {
        KVCommandExcecuter runner;
        runner.setCommandString(mExecuterPath);
        runner.setCommandArguments(arguments);
        runner.setPassword(mPassword);
        runner.shouldShowprogress(false);
        runner.setDelegate(this);
        // An engine that is killed takes its upload with it.
        runner.setEndsWithCaller(true);
        SyncTrace::daemon(QStringLiteral(" executeThumbnailBackup calling from RunKVSTOVACommand"));
        runner.executeThumbnailBackup(error);
        status = runner.terminationStatus();
        crashed = runner.crashed();
    }
    // The key file stays: every other run of the account's session names it
    // too. A tool that failed without a word in its error file has failed
    // all the same.
    if (error.trimmed().isEmpty() && (status != 0 || crashed))
        error = QStringLiteral("kvstova error: the tool ended with status %1%2")
                    .arg(status)
                    .arg(crashed ? QStringLiteral(" (stopped by a signal or not started)") : QString());
    {
        QMutexLocker lock(&mErrorLock);
        mLastError = error.trimmed();
    }
    const int result = error.trimmed().isEmpty() ? 0 : -1;
    mRunning = false;
    return result;
}

QString Backup::lastError() const
{
    QMutexLocker lock(&mErrorLock);
    return mLastError;
}

} // namespace kavora::sync
