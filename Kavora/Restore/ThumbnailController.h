#pragma once
#include "Kavora/Restore/ThumbnailBackupManager.h"
#include "Kavora/Restore/ThumbnailGenerator.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace kavora::app {

class ThumbnailController;

// Told once the previews of a run are made and sent (or given up).
class ThumbnailControllerHandler
{
public:
    virtual ~ThumbnailControllerHandler() = default;
    virtual void didThumbnailOperationFinished(ThumbnailController *) {}
};

// The previews of chosen images, made and uploaded for one working folder
// and one account: the generator makes them in the working folder, the
// uploader sends the folder to the account folder of the user details'
// "destination" (where the web pages look for them), and the folder goes
// once sent. The end also clears the parent of stale working folders
// ("Thumbs_...") that an upload sent but could not remove. Generation and
// upload run off the window's thread; the handler hears on it.
class ThumbnailController : public QObject, public Thumbnailhandler, public ThumbnailBackupHandler
{
    Q_OBJECT
public:
    // The plain preset (400 x 400, 100 x 100, none).
    explicit ThumbnailController(QObject *parent = nullptr);
    // The upload's preset (1280 x 960, 135 x 135, 40 x 40): the working
    // folder is made afresh (its parent must exist).
    ThumbnailController(const QString &destinationFolder, const QVariantMap &userDetails, QObject *parent = nullptr);
    // Only the upload of a working folder made before.
    static std::unique_ptr<ThumbnailController> onlyThumbnailBackup(const QString &destinationFolder,
                                                                    const QVariantMap &userDetails);
    ~ThumbnailController() override;

    void setDelegate(ThumbnailControllerHandler *delegate) { mDelegate = delegate; }
    void setUserDetais(const QVariantMap &details);
    QVariantMap userDetails() const { return mUserDetails; }
    QString destinationFolder() const { return mDestinationFolder; }
    void setDestinationFolder(const QString &folder);
    ThumbnailGenerator *generator() const { return mThumbnailGenerator.get(); }
    ThumbnailBackupManager &backupManager() { return mThumbnailBackupManager; }
    bool isOnlyBackup() const { return mOnlyBackup; }
    bool isRunning() const { return mRunning; }
    // "Generating", "Uploading", "Finished" or "Failed".
    QString status() const { return mStatus; }

    // The previews of each base folder + name, generated and then uploaded.
    void startThumbnailGenerationAndUploadForFiles(const QStringList &fileNames, const QString &baseFolder);
    // The image picker ("Browse images"): several image files of folder;
    // their previews (1280 x 960, 150 x 150) are made in the working
    // folder afresh. The chooser stands in for the dialog in tests.
    using ImageChooser = std::function<QStringList(const QString &folder)>;
    QStringList selectTheImages(const QString &folder, const ImageChooser &chooser = {});
    static QStringList chooseImagesInDialog(QWidget *parent, const QString &folder);

    void initialiseWithsetDestinationFolder(const QString &folder);
    void initialiseThumbnailGenerator();
    void generateAndBackupThumbnails();
    void checkAndConstructSourceFiles(const QStringList &paths);
    void removeThumbnailFolder();
    void startThumbnailBackup();
    bool resolveForRenameFrom(const QString &from, const QString &to);

    void didThumbnailGeneratorFinished(ThumbnailGenerator *generator) override;
    void didThumbnailGenerationFailed(ThumbnailGenerator *generator) override;
    void didThumbnailBackupStarted(ThumbnailBackupManager *manager) override;
    void didThumbnailBackupFinished(ThumbnailBackupManager *manager) override;

    // Removes the entries "Thumbs_*" of parent at least four hours old that
    // hold "thumbnail_success" and lie below root (the application's own
    // data folder).
    static void sweepStaleFolders(const QString &parent, const QString &root, const QDateTime &now);

signals:
    void operationFinished(bool success);

private:
    void finish();

    QString mStatus;
    std::unique_ptr<ThumbnailGenerator> mThumbnailGenerator;
    QVariantMap mUserDetails;
    QString mDestinationFolder;
    ThumbnailControllerHandler *mDelegate = nullptr;
    bool mOnlyBackup = false;
    bool mRunning = false;
    ThumbnailBackupManager mThumbnailBackupManager;
    // The upload's run, which uses the uploader: waited for when the
    // controller goes first.
    QFuture<void> mUpload;
};

} // namespace kavora::app
