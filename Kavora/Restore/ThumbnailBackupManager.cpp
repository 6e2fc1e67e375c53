#include "Kavora/Restore/ThumbnailBackupManager.h"

#include "CommonSources/Imaging/ThumbnailBatch.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/ProxyController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

using kavora::app::ThumbnailBackupManager;

void ThumbnailBackupManager::setUserDetails(const QVariantMap &details)
{
    mUserDetails = details;
    const QString sync = details.value(QStringLiteral("SyncFolderPath")).toString();
    mSyncFolderPath = sync.isEmpty() ? QStringLiteral("/") : sync;
}

void ThumbnailBackupManager::backupFolder(const QString &folder, const QString &destination)
{
    mSuccess = false;
    if (folder.isEmpty() || destination.isEmpty())
        return;
    const QStringList lines = ThumbnailBatch::listFolder(folder, mSyncFolderPath);
    if (lines.isEmpty()) {
        QDir(folder).removeRecursively();
    } else {
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString &line : lines) {
            QFile file(folder + line);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(now, QFileDevice::FileModificationTime);
        }
        // The names are below the sync folder's path, which they drop.
        QStringList names;
        for (const QString &line : lines)
            names << line.mid(mSyncFolderPath.size());
        const QString sourceFile = folder + QStringLiteral("/source.txt");
        if (AtomicFile::write(sourceFile, names.join(QLatin1Char('\n')).toUtf8())) {
            if (ThumbnailBackupHandler *delegate = mDelegate)
                delegate->didThumbnailBackupStarted(this);
            backupImageList({{QStringLiteral("BACKUP_SOURCE_FILE"), sourceFile},
                             {QStringLiteral("DESTINATION_PATH"), destination},
                             {QStringLiteral("RELATIVE_PATH"), QDir::cleanPath(folder + mSyncFolderPath)}});
        }
    }
    if (ThumbnailBackupHandler *delegate = mDelegate)
        delegate->didThumbnailBackupFinished(this);
}

bool ThumbnailBackupManager::backupImageList(const QVariantMap &list)
{
    const QString relative = list.value(QStringLiteral("RELATIVE_PATH")).toString();
    if (relative.isEmpty()) {
        mSuccess = true;
        return true;
    }
    QString destination = list.value(QStringLiteral("DESTINATION_PATH")).toString();
    while (destination.startsWith(QLatin1Char('/')))
        destination.remove(0, 1);
    const QString errorFile = relative + QStringLiteral("/error.rtf");
    const QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                                {QStringLiteral("sourcefile"), list.value(QStringLiteral("BACKUP_SOURCE_FILE"))},
                                {QStringLiteral("setpath"), relative + QLatin1Char('/')},
                                {QStringLiteral("errorfile"), errorFile},
                                {QStringLiteral("filepath"), destination}};
    const Runner run = mRunner ? mRunner : [](const QVariantMap &request, const QVariantMap &details) {
        const KVDeviceCommand::Result result = KVDeviceCommand::runNow(KVDeviceCommand::ThumbnailUpload, request, details);
        return result.error;
    };
    bool done = false;
    for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
        if (attempt > 0)
            QThread::msleep(ulong(mRetryWaitMsecs));
        AtomicFile::write(errorFile, QByteArray());
        done = run(object, mUserDetails).isEmpty();
    }
    mSuccess = done;
    return done;
}
