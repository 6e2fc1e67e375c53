#pragma once
#include "KavoraDaemon/OperationInputs/ThumbnailBackupManager.h"
#include "KavoraDaemon/OperationInputs/ThumbnailGenerator.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One batch of previews from start to end: the generator makes them in the
// batch folder, the uploader sends the folder to the account's computer
// folder, and the folder goes once its upload succeeded. Images that gave
// no preview are written to the daemon trace. Whatever the outcome, the
// batch ends with a sweep of its parent folder: batch folders ("Thumbs_...")
// left by earlier failed uploads go once they are four hours old.
class ThumbnailController
{
public:
    ThumbnailController(const QString &destinationFolder, const QVariantMap &userDetails);

    QString destinationFolder() const { return mDestinationFolder; }
    ThumbnailGenerator &generator() { return mThumbnailGenerator; }
    ThumbnailBackupManager &backupManager() { return mThumbnailBackupManager; }
    void setProfile(const QString &profile);

    // Generates the previews of paths (the final batch also when short) and
    // uploads them; returns once the upload has ended.
    void startThumbnailGenerationAndUploadForFiles(const QStringList &paths, bool final);
    ThumbnailGenerator::Result lastResult() const { return mLastResult; }

    // Removes the stale batch folders of parent older than now minus four
    // hours, except keep.
    static void sweepStaleBatches(const QString &parent, const QString &keep, const QString &profile,
                                  const QDateTime &now);
    // Removes a batch folder the profile's user owns: its contents with the
    // user's rights, the empty folder itself as the daemon.
    static void removeBatchFolder(const QString &folder, const QString &profile);

private:
    void reportFailures() const;

    QString mDestinationFolder;
    QVariantMap mUserDetails;
    QString mProfile;
    ThumbnailGenerator mThumbnailGenerator;
    ThumbnailBackupManager mThumbnailBackupManager;
    ThumbnailGenerator::Result mLastResult;
};
