#pragma once
#include "KavoraDaemon/Logging/KavoraUserData.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class SerialQueue;

// The per-account queue of images waiting for previews. A backup feeds it
// the images it has uploaded; every 25 distinct paths become one batch,
// and the end of a successful backup sends the rest as the final batch,
// then the picture metadata of all of the backup's images
// (ImageMDUploadController), as a classic backup does after its run.
// Batches run one after another on the queue's own thread: each gets a
// fresh folder "Thumbs_<time>_<n>" in the account's folder of the daemon,
// owned by the profile's user, where a ThumbnailController makes and
// uploads its previews.
//
// The registry keeps one queue per account; once the final batch of a
// backup has run, the queue tells the registry through the job-finished
// handler, which drops it.
class ThumbnailOperationManager
{
public:
    static constexpr int kBatchSize = 25;

    explicit ThumbnailOperationManager(const KavoraUserData &user);
    ~ThumbnailOperationManager();
    ThumbnailOperationManager(const ThumbnailOperationManager &) = delete;
    ThumbnailOperationManager &operator=(const ThumbnailOperationManager &) = delete;

    const KavoraUserData &mUser() const { return mUserRecord; }
    QString mDestinationPath() const;
    void setMDestinationPath(const QString &path);
    // The profile whose user owns the images (and so decodes and uploads
    // them), the account type and the proxy option of the storage tool.
    void setProfile(const QString &profile);
    void setAccountType(int type);
    void setProxyArgument(const QString &argument);
    void setJobFinishedHandler(std::function<void(const QString &user)> handler);
    // A new backup starts: its batches are not final until its end.
    void beginBackup();
    bool mLastUpload() const;

    void addImage(const QString &path);
    void addToCraeteThumbnail(const QString &path);
    void creatAndUploadResidualThumbnail();
    // The user-details dictionary a batch gives its controller.
    QVariantMap userDetails() const;
    // Waits until every batch queued so far has ended (shutdown, tests).
    void waitUntilIdle();
    // What runs one batch on the queue's thread (paths, final); by default
    // the previews are made and uploaded. A replaced runner also leaves out
    // the metadata upload.
    using BatchRunner = std::function<void(const QStringList &paths, bool final)>;
    void setBatchRunner(BatchRunner runner);

private:
    struct Settings
    {
        QString destinationPath;
        QString profile;
        QString proxyArgument;
        int accountType = 0;
    };
    QVariantMap userDetails(const Settings &settings) const;
    void queueBatch(const QStringList &paths, bool final);
    void updatePhotoMetaData(const QStringList &photos, const Settings &settings);
    void createAndUploadThumbnails(const QStringList &paths, bool final, const Settings &settings);
    QString batchFolderPath();
    Settings settings() const;

    const KavoraUserData mUserRecord;
    mutable QMutex mILock;
    QSet<QString> imageFiles;
    // Every image of the running backup, for its metadata upload at the end.
    QSet<QString> mPhotoMetaFiles;
    Settings mSettings;
    bool mLastUploadFlag = false;
    int mBatchNumber = 0;
    std::function<void(const QString &)> mJobFinished;
    BatchRunner mBatchRunner;
    std::unique_ptr<SerialQueue> mQueue;
};
