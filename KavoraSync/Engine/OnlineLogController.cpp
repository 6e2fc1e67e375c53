#include "OnlineLogController.h"

#include "SyncTrace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

OnlineLogController::OnlineLogController(StovaBackupManager *runner, const QString &stagingRoot,
                                         const QString &machineName, qint64 intervalMs)
    : mRunner(runner), mStagingRoot(stagingRoot), mIntervalMs(intervalMs)
{
    mRunner->setRemoteFolder(serverFolder(machineName));
    mRunner->setDelegate(nullptr);
}

QString OnlineLogController::serverFolder(const QString &machineName)
{
    return QStringLiteral("/backup_restore_logs_do_not_delete/") + machineName + QLatin1Char('/');
}

void OnlineLogController::logWritten(const QString &path)
{
    if (!path.isEmpty())
        mWaiting.insert(path);
}

void OnlineLogController::backupSessionFiles(qint64 nowMs)
{
    if (mWaiting.isEmpty() || (mLastMs >= 0 && nowMs - mLastMs < mIntervalMs))
        return;
    mLastMs = nowMs;
    const QStringList logs(mWaiting.cbegin(), mWaiting.cend());
    if (backupSessionFile(logs))
        mWaiting.clear();
}

bool OnlineLogController::backupSessionFile(const QStringList &logs)
{
    const QString staging = mStagingRoot + QStringLiteral("/TEMP")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging)) {
        SyncTrace::daemon(QStringLiteral("The session logs cannot be staged in %1").arg(staging));
        return false;
    }
    QStringList names;
    for (const QString &log : logs) {
        const QString name = QFileInfo(log).fileName();
        if (QFile::copy(log, staging + QLatin1Char('/') + name))
            names.append(QLatin1Char('/') + name);
    }
    mRunner->setBackupSourceFolder(staging);
    const StovaBackupManager::Outcome outcome =
        names.isEmpty() ? StovaBackupManager::Outcome::Done : mRunner->start(names);
    QDir(staging).removeRecursively();
    if (outcome != StovaBackupManager::Outcome::Done) {
        SyncTrace::daemon(QStringLiteral("The session logs did not go up: %1").arg(mRunner->lastError()));
        return false;
    }
    return true;
}
