#include "Kavora/Restore/ThumbnailBackupManager.h"

#include "CommonSources/Imaging/ThumbnailBatch.h"
#include "Kavora/Restore/Backup.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/ProxyController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
        // The list lies in the preview folder, which the upload also takes
        // for its working files.
        if (const QString sourceFile = Backup::ListInFile(folder, names); !sourceFile.isEmpty()) {
            if (ThumbnailBackupHandler *delegate = mDelegate)
                delegate->didThumbnailBackupStarted(this);
            backupImageList({{QStringLiteral("BACKUP_SOURCE_FILE"), sourceFile},
                             {QStringLiteral("DESTINATION_PATH"), destination},
                             {QStringLiteral("RELATIVE_PATH"), QDir::cleanPath(folder + mSyncFolderPath)}});
            QFile::remove(sourceFile);
        } else {
            KVAppTrace::log(QStringLiteral("The previews' upload list could not be made in %1").arg(folder));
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
    const Runner run = mRunner ? mRunner : &ThumbnailBackupManager::uploadWithBackup;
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

void ThumbnailBackupManager::prepareUpload(Backup &upload, const QVariantMap &object, const QVariantMap &userDetails,
                                          const QString &keyFile)
{
    const auto detail = [&userDetails](const char *key) { return userDetails.value(QLatin1String(key)).toString(); };
    const QString port = detail("stovasrvrport");
    upload.SetTravineExecutorPath(TRLocalizedString(QStringLiteral("ExecuterPathStova")));
    upload.SetIsStovauser(true);
    upload.SetUserName(detail("KavoraUsername"));
    upload.SetServerIP(detail("serverName"));
    upload.SetPort(QStringLiteral("--port=%1").arg(port.isEmpty() ? QStringLiteral("443") : port));
    upload.SetPassword(KVStringExtensions::decryptedString(detail("Password")));
    upload.SetIsDefaultKey(keyFile.isEmpty());
    upload.SetPrivateKeyPath(keyFile);
    upload.SetErrorFiles(object.value(QStringLiteral("errorfile")).toString());
    upload.SetBackupSetPath(object.value(QStringLiteral("setpath")).toString());
    upload.SetServerPath(QLatin1Char('/') + object.value(QStringLiteral("filepath")).toString());
    upload.setThumbnailFlag(true);
}

QString ThumbnailBackupManager::uploadWithBackup(const QVariantMap &object, const QVariantMap &userDetails)
{
    // An account's own key reaches the tool in a file only its owner reads,
    // gone with the attempt; a default-key account keeps the word itself.
    const QString key = KVStringExtensions::decryptedString(userDetails.value(QStringLiteral("pvtkey")).toString());
    QTemporaryDir secrets;
    QString keyFile;
    if (!key.isEmpty() && key != QLatin1String("pvtkey")) {
        QFile file(secrets.filePath(QStringLiteral("key")));
        if (!secrets.isValid() || !file.open(QIODevice::WriteOnly))
            return QStringLiteral("The storage tool's key file could not be written");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(key.toUtf8());
        keyFile = file.fileName();
    }
    Backup upload;
    prepareUpload(upload, object, userDetails, keyFile);
    if (upload.BackupData(object.value(QStringLiteral("sourcefile")).toString()) == 0)
        return QString();
    return upload.lastError().isEmpty() ? QStringLiteral("The previews could not be sent") : upload.lastError();
}
