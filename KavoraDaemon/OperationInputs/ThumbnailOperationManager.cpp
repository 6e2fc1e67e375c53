#include "KavoraDaemon/OperationInputs/ThumbnailOperationManager.h"

#include "KavoraDaemon/OperationInputs/ImageMDUploadController.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "Platform/SerialQueue.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/OperationInputs/ThumbnailController.h"

#include <QDir>
#include <QFileInfo>

ThumbnailOperationManager::ThumbnailOperationManager(const KavoraUserData &user)
    : mUserRecord(user),
      mQueue(std::make_unique<SerialQueue>(QStringLiteral("thumbnails.") + user.userName()))
{
}

// The queue's destruction runs the batches still queued.
ThumbnailOperationManager::~ThumbnailOperationManager() = default;

QString ThumbnailOperationManager::mDestinationPath() const
{
    QMutexLocker locker(&mILock);
    return mSettings.destinationPath;
}

void ThumbnailOperationManager::setMDestinationPath(const QString &path)
{
    QMutexLocker locker(&mILock);
    mSettings.destinationPath = path;
}

void ThumbnailOperationManager::setProfile(const QString &profile)
{
    QMutexLocker locker(&mILock);
    mSettings.profile = profile;
}

void ThumbnailOperationManager::setAccountType(int type)
{
    QMutexLocker locker(&mILock);
    mSettings.accountType = type;
}

void ThumbnailOperationManager::setProxyArgument(const QString &argument)
{
    QMutexLocker locker(&mILock);
    mSettings.proxyArgument = argument;
}

void ThumbnailOperationManager::setJobFinishedHandler(std::function<void(const QString &)> handler)
{
    QMutexLocker locker(&mILock);
    mJobFinished = std::move(handler);
}

void ThumbnailOperationManager::beginBackup()
{
    QMutexLocker locker(&mILock);
    mLastUploadFlag = false;
    mPhotoMetaFiles.clear();
}

bool ThumbnailOperationManager::mLastUpload() const
{
    QMutexLocker locker(&mILock);
    return mLastUploadFlag;
}

ThumbnailOperationManager::Settings ThumbnailOperationManager::settings() const
{
    QMutexLocker locker(&mILock);
    return mSettings;
}

void ThumbnailOperationManager::addImage(const QString &path)
{
    QMutexLocker locker(&mILock);
    imageFiles.insert(path);
}

// The count is read and the set emptied under the lock that guards the
// additions, so no path added meanwhile is lost.
void ThumbnailOperationManager::addToCraeteThumbnail(const QString &path)
{
    QStringList batch;
    {
        QMutexLocker locker(&mILock);
        imageFiles.insert(path);
        mPhotoMetaFiles.insert(path);
        if (imageFiles.size() < kBatchSize)
            return;
        batch = imageFiles.values();
        imageFiles.clear();
    }
    queueBatch(batch, false);
}

// The final batch, then the metadata of every image of the backup; the
// job ends once both have run.
void ThumbnailOperationManager::creatAndUploadResidualThumbnail()
{
    QStringList batch;
    QStringList photos;
    {
        QMutexLocker locker(&mILock);
        batch = imageFiles.values();
        imageFiles.clear();
        photos = mPhotoMetaFiles.values();
        mPhotoMetaFiles.clear();
        mLastUploadFlag = true;
    }
    if (!batch.isEmpty())
        queueBatch(batch, true);
    photos.sort();
    const Settings current = settings();
    mQueue->async([this, photos, current] {
        std::function<void(const QString &)> finished;
        bool replaced = false;
        {
            QMutexLocker locker(&mILock);
            finished = mJobFinished;
            replaced = bool(mBatchRunner);
        }
        if (!replaced)
            updatePhotoMetaData(photos, current);
        if (finished)
            finished(mUserRecord.userName());
    });
}

void ThumbnailOperationManager::updatePhotoMetaData(const QStringList &photos, const Settings &settings)
{
    if (photos.isEmpty() || !TRUtility::isSafeFileName(mUserRecord.userName()))
        return;
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(settings.profile);
    if (!owner.error().isEmpty())
        return;
    QVariantMap details = userDetails(settings);
    details.insert(QStringLiteral("destination"), QStringLiteral("/"));
    ImageMDUploadController uploader(details);
    uploader.setOwner(settings.profile, owner);
    uploader.setProxyArgument(settings.proxyArgument);
    uploader.addImages(photos);
    uploader.startToUpdateImageInfo();
}

void ThumbnailOperationManager::setBatchRunner(BatchRunner runner)
{
    QMutexLocker locker(&mILock);
    mBatchRunner = std::move(runner);
}

void ThumbnailOperationManager::waitUntilIdle()
{
    mQueue->sync([] {});
}

void ThumbnailOperationManager::queueBatch(const QStringList &paths, bool final)
{
    QStringList sorted = paths;
    sorted.sort();
    const Settings current = settings();
    mQueue->async([this, sorted, final, current] {
        BatchRunner runner;
        {
            QMutexLocker locker(&mILock);
            runner = mBatchRunner;
        }
        if (runner)
            runner(sorted, final);
        else
            createAndUploadThumbnails(sorted, final, current);
    });
}

QVariantMap ThumbnailOperationManager::userDetails() const
{
    return userDetails(settings());
}

QVariantMap ThumbnailOperationManager::userDetails(const Settings &settings) const
{
    const int type = settings.accountType;
    const bool deduplicating = type == 1 || type == 2;
    return {{QStringLiteral("username"), mUserRecord.userName()},
            {QStringLiteral("password"), mUserRecord.encodedPwd()},
            {QStringLiteral("server"), mUserRecord.stovaServerIP()},
            {QStringLiteral("port"), mUserRecord.port()},
            {QStringLiteral("isStovaUser"), true},
            {QStringLiteral("isDefaultKey"), mUserRecord.isDefaultKeyAccount()},
            {QStringLiteral("privateKeyPath"), mUserRecord.encodedPrivKey()},
            {QStringLiteral("ExePath"), TRLocalizedString(deduplicating ? QStringLiteral("ExecuterPathDedupStova")
                                                                         : QStringLiteral("ExecuterPathStova"))},
            {QStringLiteral("destination"), settings.destinationPath},
            {QStringLiteral("SyncFolderPath"), QStringLiteral("/")},
            {QStringLiteral("serverIP"), mUserRecord.serverIP()}};
}

QString ThumbnailOperationManager::batchFolderPath()
{
    return QStringLiteral("%1/Thumbs_%2_%3")
        .arg(QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {mUserRecord.userName()})),
             TRUtility::getLogTimeWithMiliSeconds())
        .arg(mBatchNumber++);
}

// The batch folder belongs to the profile's user, who decodes the images
// into it and whose storage tool reads it.
void ThumbnailOperationManager::createAndUploadThumbnails(const QStringList &paths, bool final, const Settings &settings)
{
    if (paths.isEmpty() || mUserRecord.userName().isEmpty() || !TRUtility::isSafeFileName(mUserRecord.userName()))
        return;
    const QString folder = batchFolderPath();
    ThumbnailController::removeBatchFolder(folder, settings.profile);
    if (!QDir().mkpath(folder))
        return;
    const KavoraEngineCredentials owner = KavoraEngineCredentials::forProfile(settings.profile);
    if (!owner.error().isEmpty() || !owner.handOverFolder(folder)) {
        QDir().rmdir(folder);
        return;
    }
    ThumbnailController controller(folder, userDetails(settings));
    controller.setProfile(settings.profile);
    controller.backupManager().setAccountType(settings.accountType);
    controller.backupManager().setProxyArgument(settings.proxyArgument);
    controller.startThumbnailGenerationAndUploadForFiles(paths, final);
}
