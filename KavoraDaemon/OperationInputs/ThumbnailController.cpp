#include "KavoraDaemon/OperationInputs/ThumbnailController.h"

#include "CommonSources/Imaging/ThumbnailBatch.h"
#include "Platform/AtomicFile.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>

ThumbnailController::ThumbnailController(const QString &destinationFolder, const QVariantMap &userDetails)
    : mDestinationFolder(destinationFolder),
      mUserDetails(userDetails)
{
    mThumbnailBackupManager.setUserDetails(userDetails);
    const QString deviceInfo =
        TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {userDetails.value(QStringLiteral("username")).toString()});
    mThumbnailBackupManager.setDeviceID(
        PropertyList::readFile(deviceInfo).toMap().value(QStringLiteral("device_id")).toString());
    mThumbnailGenerator.setDestinationFolder(destinationFolder);
}

void ThumbnailController::setProfile(const QString &profile)
{
    mProfile = profile;
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(profile);
    mThumbnailGenerator.setProfile(profile);
    mThumbnailGenerator.setCredentials(owner);
    mThumbnailBackupManager.setProfile(profile);
    mThumbnailBackupManager.setCredentials(owner);
}

void ThumbnailController::startThumbnailGenerationAndUploadForFiles(const QStringList &paths, bool final)
{
    for (const QString &path : paths)
        mThumbnailGenerator.saveSourceFilesList(path);
    if (final)
        mThumbnailGenerator.writeSourceFilesList();
    mLastResult = mThumbnailGenerator.generateThumbnailsSync();
    reportFailures();
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    mThumbnailBackupManager.setStartedHandler([this, &access] {
        const KVProfileAccess::Scope scope(access);
        AtomicFile::write(mDestinationFolder + QStringLiteral("/thumbnail_progress"), QByteArray());
    });
    const QString serverPath = QLatin1Char('/') + mUserDetails.value(QStringLiteral("destination")).toString();
    const bool uploaded = mThumbnailBackupManager.backupFolder(mDestinationFolder, serverPath);
    // A folder that listed nothing has nothing to keep either.
    if (uploaded || ThumbnailBatch::listFolder(mDestinationFolder, QStringLiteral("/"), {Backup::kToolFolder}).isEmpty())
        removeBatchFolder(mDestinationFolder, mProfile);
    else
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Thumbnail upload failed; the batch stays in %1").arg(mDestinationFolder), true);
    sweepStaleBatches(QFileInfo(mDestinationFolder).path(), mDestinationFolder, mProfile, QDateTime::currentDateTime());
}

void ThumbnailController::reportFailures() const
{
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    if (!mLastResult.finished)
        logger->logDaemonTrace(QStringLiteral("Thumbnails not made: %1").arg(mLastResult.error), true);
    for (const ThumbnailGenerator::Failure &failure : mLastResult.failures)
        logger->logDaemonTrace(QStringLiteral("Thumbnail not made for %1: %2").arg(failure.path, failure.reason), true);
}

// What the user may have changed inside goes with the user's rights; the
// emptied folder, an entry of the daemon's own folder, goes from that
// folder's checked descriptor.
void ThumbnailController::removeBatchFolder(const QString &folder, const QString &profile)
{
    const QFileInfo batch(QDir::cleanPath(folder));
    const NoFollowFolder parent = NoFollowFolder::open(batch.absolutePath());
    if (!parent.folder(batch.fileName()).isValid())
        return;
    {
        const KVProfileAccess access = KVProfileAccess::forUser(profile);
        const KVProfileAccess::Scope scope(access);
        QDir(batch.filePath()).removeRecursively();
    }
    parent.removeFolder(batch.fileName());
}

void ThumbnailController::sweepStaleBatches(const QString &parent, const QString &keep, const QString &profile,
                                            const QDateTime &now)
{
    const QFileInfoList entries =
        QDir(parent).entryInfoList({QStringLiteral("Thumbs_*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.filePath() == keep || entry.isSymLink())
            continue;
        if (ThumbnailBatch::isStale(entry.lastModified(), now))
            removeBatchFolder(entry.filePath(), profile);
    }
}
