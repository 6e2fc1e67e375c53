#pragma once
#include "Kavora/Restore/ThumbnailController.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QWidget;

// The restore page's previews of backed-up images: the web pages show each
// image of the account by three small previews, which a backup uploads; for
// an image of this computer whose previews are missing or stale, the page
// makes them again from the image on this computer and uploads them beside
// the image's backup (ThumbnailController). One run at a time; the page's
// status line tells its end. Window's thread.
class RestorePreviewUpload : public QObject
{
    Q_OBJECT
public:
    explicit RestorePreviewUpload(QObject *parent = nullptr);

    // The image on this computer that an item of the account's tree was
    // backed up from ("/<computer>/<path>"): empty when the item is another
    // computer's, or no file of a supported image type is there.
    static QString localImageOf(const QString &itemPath, const QString &computerFolder);
    // The folder on this computer an item's folder was backed up from;
    // empty when there is none.
    static QString localFolderOf(const QString &itemPath, const QString &computerFolder);

    // Makes and uploads the previews of the named images of a folder of
    // this computer to the account folder of this computer; empty, or why
    // it did not start.
    QString uploadPreviews(const QStringList &names, const QString &baseFolder, const QVariantMap &accountDetails,
                           const QString &account, const QString &computerFolder);
    // The picker on a folder of this computer, then the same for the
    // images chosen; empty, or why nothing started.
    QString choosePreviewImages(QWidget *parent, const QString &folder, const QVariantMap &accountDetails,
                                const QString &account, const QString &computerFolder,
                                const kavora::app::ThumbnailController::ImageChooser &chooser = {});
    bool isRunning() const { return mController != nullptr; }
    // The working folder of the running upload.
    QString workingFolder() const;

signals:
    // The run ended: the page's status line text.
    void finished(bool success, const QString &message);

private:
    std::unique_ptr<kavora::app::ThumbnailController> makeController(const QVariantMap &accountDetails, const QString &account,
                                                                     const QString &computerFolder, QString *refusal);
    void watch(int images);

    std::unique_ptr<kavora::app::ThumbnailController> mController;
};
