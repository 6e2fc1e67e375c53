/*
 * Maps an item of the account's tree back to a path on this computer, and runs one
 * ThumbnailController at a time to make and upload previews. Both ways to start a run get their
 * controller from makeController(), move it into mController, connect it in watch() and only then
 * start it, so that an end signalled during the start is still heard. mController is also the
 * running flag: set just before the start, emptied when the run ends. A run that cannot start is
 * told by the returned text, the end of a started one by finished().
 */
#include "Kavora/Restore/RestorePreviewUpload.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Imaging/ThumbnailBatch.h"
#include "Kavora/Restore/RestoreTreeModel.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using kavora::app::ThumbnailController;

RestorePreviewUpload::RestorePreviewUpload(QObject *parent)
    : QObject(parent)
{
}

namespace {

// The item's path on this computer, when the item is this computer's.
QString localPathOf(const QString &itemPath, const QString &computerFolder)
{
    // Both paths lose their leading slashes, so that "/desk/pics/a.png" and a computer folder of
    // "desk" or "/desk" compare alike.
    QString computer = computerFolder;
    while (computer.startsWith(QLatin1Char('/')))
        computer.remove(0, 1);
    QString item = itemPath;
    while (item.startsWith(QLatin1Char('/')))
        item.remove(0, 1);
    // The slash added to the name keeps "desk" from matching "desk2/a.png"; the computer's folder
    // itself, with nothing after it, gives an empty path too.
    if (computer.isEmpty() || !item.startsWith(computer + QLatin1Char('/')))
        return {};
    // The parts are checked before cleanPath(), which would fold a ".." away before it could be
    // judged.
    for (const QString &part : item.split(QLatin1Char('/')))
        if (!RestoreTreeModel::isSafeName(part))
            return {};
    // The cut keeps the slash after the computer's name: "desk/pics/a.png" without "desk" is
    // "/pics/a.png", an absolute path.
    return QDir::cleanPath(item.mid(computer.size()));
}

} // namespace

QString RestorePreviewUpload::localImageOf(const QString &itemPath, const QString &computerFolder)
{
    const QString local = localPathOf(itemPath, computerFolder);
    const QFileInfo info(local);
    // isFile() follows a symbolic link to its target, so links need the test of their own.
    return !local.isEmpty() && info.isFile() && !info.isSymLink() && ThumbnailBatch::isSupportedFileType(local) ? local : QString();
}

QString RestorePreviewUpload::localFolderOf(const QString &itemPath, const QString &computerFolder)
{
    const QString local = localPathOf(itemPath, computerFolder);
    return !local.isEmpty() && QFileInfo(local).isDir() ? local : QString();
}

QString RestorePreviewUpload::workingFolder() const
{
    return mController ? mController->destinationFolder() : QString();
}

std::unique_ptr<ThumbnailController> RestorePreviewUpload::makeController(const QVariantMap &accountDetails,
                                                                          const QString &account,
                                                                          const QString &computerFolder, QString *refusal)
{
    // Refused before anything is made on disk, so a second request leaves the running upload's
    // folder alone.
    if (mController) {
        *refusal = tr("Previews are being uploaded: try again once they are.");
        return nullptr;
    }
    const QString parent = KVAppUser::homePath(QStringLiteral("UserFolder"), {account});
    // An empty account is tested first, so no folder is made for it; mkpath() also succeeds when
    // the folder is there already.
    if (account.isEmpty() || !QDir().mkpath(parent)) {
        *refusal = tr("The previews' folder could not be made.");
        return nullptr;
    }
    QString computer = computerFolder;
    while (computer.startsWith(QLatin1Char('/')))
        computer.remove(0, 1);
    // The additions go into a copy; the caller's account details stay as they were.
    QVariantMap details = accountDetails;
    details.insert(QStringLiteral("destination"), computer);
    details.insert(QStringLiteral("SyncFolderPath"), QStringLiteral("/"));
    // The time down to the millisecond keeps the working folders of successive runs apart.
    const QString folder = QStringLiteral("%1/Thumbs_%2").arg(parent, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    return std::make_unique<ThumbnailController>(folder, details);
}

void RestorePreviewUpload::watch(int images)
{
    // release() empties mController before finished() is emitted, so a slot of that signal finds
    // isRunning() false and may start the next run.
    connect(mController.get(), &ThumbnailController::operationFinished, this, [this, images](bool success) {
        // The controller goes once its signal has returned.
        if (ThumbnailController *ended = mController.release())
            ended->deleteLater();
        const QString sent = images == 1 ? tr("The image's previews were uploaded.")
                                         : tr("The previews of %1 images were uploaded.").arg(images);
        emit finished(success, success ? sent : tr("The previews could not be uploaded; try again later."));
    });
}

QString RestorePreviewUpload::uploadPreviews(const QStringList &names, const QString &baseFolder, const QVariantMap &accountDetails,
                                             const QString &account, const QString &computerFolder)
{
    QString refusal;
    if (names.isEmpty() || baseFolder.isEmpty())
        return tr("Choose an image of this computer.");
    std::unique_ptr<ThumbnailController> controller = makeController(accountDetails, account, computerFolder, &refusal);
    if (!controller)
        return refusal;
    mController = std::move(controller);
    watch(int(names.size()));
    mController->startThumbnailGenerationAndUploadForFiles(names, baseFolder);
    return {};
}

QString RestorePreviewUpload::choosePreviewImages(QWidget *parent, const QString &folder, const QVariantMap &accountDetails,
                                                  const QString &account, const QString &computerFolder,
                                                  const ThumbnailController::ImageChooser &chooser)
{
    QString refusal;
    // Made before the picker opens, so a refusal comes before the person has chosen anything. It
    // stays local until images are chosen: a cancelled pick leaves isRunning() false.
    std::unique_ptr<ThumbnailController> controller = makeController(accountDetails, account, computerFolder, &refusal);
    if (!controller)
        return refusal;
    const ThumbnailController::ImageChooser pick =
        chooser ? chooser : [parent](const QString &where) { return ThumbnailController::chooseImagesInDialog(parent, where); };
    QStringList images;
    // What the chooser returns is filtered here, so the count told at the end covers just the
    // files handed on.
    for (const QString &path : pick(folder))
        if (ThumbnailBatch::isSupportedFileType(path) && QFileInfo(path).isFile())
            images << path;
    if (images.isEmpty()) {
        // This controller never runs and goes with the return, so its working folder is removed
        // here.
        controller->removeThumbnailFolder();
        return tr("No image was chosen.");
    }
    mController = std::move(controller);
    watch(int(images.size()));
    // The choice is already made: this chooser ignores its folder and hands back the filtered
    // list, so nobody is asked twice.
    mController->selectTheImages(folder, [images](const QString &) { return images; });
    return {};
}
