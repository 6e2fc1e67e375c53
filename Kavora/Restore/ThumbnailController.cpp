#include "Kavora/Restore/ThumbnailController.h"

#include "CommonSources/Imaging/ThumbnailBatch.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

using kavora::app::ThumbnailController;

namespace {

const QString kSuccessMark = QStringLiteral("thumbnail_success");

} // namespace

ThumbnailController::ThumbnailController(QObject *parent)
    : QObject(parent), mThumbnailGenerator(std::make_unique<ThumbnailGenerator>())
{
    mThumbnailGenerator->setDelegate(this);
}

ThumbnailController::ThumbnailController(const QString &destinationFolder, const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
    mThumbnailBackupManager.setUserDetails(userDetails);
    mThumbnailBackupManager.setDelegate(this);
    initialiseWithsetDestinationFolder(destinationFolder);
}

std::unique_ptr<ThumbnailController> ThumbnailController::onlyThumbnailBackup(const QString &destinationFolder,
                                                                              const QVariantMap &userDetails)
{
    auto controller = std::make_unique<ThumbnailController>();
    controller->mThumbnailGenerator.reset();
    controller->mUserDetails = userDetails;
    controller->mThumbnailBackupManager.setUserDetails(userDetails);
    controller->mThumbnailBackupManager.setDelegate(controller.get());
    controller->mDestinationFolder = destinationFolder;
    controller->mOnlyBackup = true;
    return controller;
}

ThumbnailController::~ThumbnailController()
{
    mThumbnailBackupManager.setDelegate(nullptr);
    mUpload.waitForFinished();
}

void ThumbnailController::setUserDetais(const QVariantMap &details)
{
    mUserDetails = details;
    mThumbnailBackupManager.setUserDetails(details);
}

void ThumbnailController::setDestinationFolder(const QString &folder)
{
    mDestinationFolder = folder;
    if (mThumbnailGenerator)
        mThumbnailGenerator->setDestinationFolder(folder);
}

void ThumbnailController::initialiseThumbnailGenerator()
{
    mThumbnailGenerator = std::make_unique<ThumbnailGenerator>();
    mThumbnailGenerator->setDelegate(this);
    mThumbnailGenerator->setInternediateSize1({1280, 960});
    mThumbnailGenerator->setIntermediateSize2({135, 135});
    mThumbnailGenerator->setIntermediateSize3({40, 40});
}

// The working folder starts empty; its parent is not made here.
void ThumbnailController::initialiseWithsetDestinationFolder(const QString &folder)
{
    initialiseThumbnailGenerator();
    setDestinationFolder(folder);
    removeThumbnailFolder();
    QDir().mkdir(folder);
    mOnlyBackup = false;
}

void ThumbnailController::removeThumbnailFolder()
{
    if (!mDestinationFolder.isEmpty() && !QFileInfo(mDestinationFolder).isSymLink())
        QDir(mDestinationFolder).removeRecursively();
}

void ThumbnailController::checkAndConstructSourceFiles(const QStringList &paths)
{
    if (!mThumbnailGenerator)
        initialiseThumbnailGenerator();
    for (const QString &path : paths)
        mThumbnailGenerator->saveSourceFilesList(path);
}

void ThumbnailController::startThumbnailGenerationAndUploadForFiles(const QStringList &fileNames, const QString &baseFolder)
{
    QStringList paths;
    const QString base = baseFolder.endsWith(QLatin1Char('/')) ? baseFolder : baseFolder + QLatin1Char('/');
    for (const QString &name : fileNames)
        paths << base + name;
    checkAndConstructSourceFiles(paths);
    generateAndBackupThumbnails();
}

void ThumbnailController::generateAndBackupThumbnails()
{
    if (mRunning || !mThumbnailGenerator)
        return;
    mRunning = true;
    mStatus = QStringLiteral("Generating");
    mThumbnailGenerator->generateThumbnails();
}

QStringList ThumbnailController::chooseImagesInDialog(QWidget *parent, const QString &folder)
{
    QFileDialog picker(parent, tr("Browse images"), folder);
    picker.setObjectName(QStringLiteral("browseImagesPanel"));
    picker.setFileMode(QFileDialog::ExistingFiles);
    picker.setLabelText(QFileDialog::Accept, tr("Choose"));
    picker.setOption(QFileDialog::ReadOnly, true);
    picker.setOption(QFileDialog::DontUseNativeDialog, true);
    return picker.exec() == QDialog::Accepted ? picker.selectedFiles() : QStringList();
}

QStringList ThumbnailController::selectTheImages(const QString &folder, const ImageChooser &chooser)
{
    if (mRunning)
        return {};
    const QStringList chosen = chooser ? chooser(folder) : chooseImagesInDialog(nullptr, folder);
    if (chosen.isEmpty())
        return {};
    // The picker's preset: no tiny preview.
    initialiseWithsetDestinationFolder(mDestinationFolder);
    mThumbnailGenerator->setIntermediateSize2({150, 150});
    mThumbnailGenerator->setIntermediateSize3({0, 0});
    checkAndConstructSourceFiles(chosen);
    generateAndBackupThumbnails();
    return chosen;
}

bool ThumbnailController::resolveForRenameFrom(const QString &from, const QString &to)
{
    return !mThumbnailGenerator || mThumbnailGenerator->regenarateThumbnailSetWith({{from, to}});
}

void ThumbnailController::didThumbnailGeneratorFinished(ThumbnailGenerator *)
{
    startThumbnailBackup();
}

void ThumbnailController::didThumbnailGenerationFailed(ThumbnailGenerator *)
{
    // What was made still goes up; the stopped list waits for the next run.
    startThumbnailBackup();
}

void ThumbnailController::startThumbnailBackup()
{
    mRunning = true;
    mStatus = QStringLiteral("Uploading");
    const QString folder = mDestinationFolder;
    const QString destination = QLatin1Char('/') + mUserDetails.value(QStringLiteral("destination")).toString();
    mUpload = QtConcurrent::run([this, folder, destination] { mThumbnailBackupManager.backupFolder(folder, destination); });
}

void ThumbnailController::didThumbnailBackupStarted(ThumbnailBackupManager *)
{
}

// On the upload's thread: the end goes to the window's thread.
void ThumbnailController::didThumbnailBackupFinished(ThumbnailBackupManager *manager)
{
    if (manager->isSuccess())
        QFile(mDestinationFolder + QLatin1Char('/') + kSuccessMark).open(QIODevice::WriteOnly);
    QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
}

void ThumbnailController::finish()
{
    const bool success = mThumbnailBackupManager.isSuccess();
    if (success)
        removeThumbnailFolder();
    const QString parent = QFileInfo(QDir::cleanPath(mDestinationFolder)).path();
    sweepStaleFolders(parent, parent, QDateTime::currentDateTime());
    mRunning = false;
    mStatus = success ? QStringLiteral("Finished") : QStringLiteral("Failed");
    if (mDelegate)
        mDelegate->didThumbnailOperationFinished(this);
    emit operationFinished(success);
}

void ThumbnailController::sweepStaleFolders(const QString &parent, const QString &root, const QDateTime &now)
{
    const QString below = QDir::cleanPath(root) + QLatin1Char('/');
    const QFileInfoList entries =
        QDir(parent).entryInfoList({QStringLiteral("Thumbs_*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !QDir::cleanPath(entry.absoluteFilePath()).startsWith(below)
            || !ThumbnailBatch::isStale(entry.lastModified(), now) || !QFileInfo::exists(entry.filePath() + QLatin1Char('/') + kSuccessMark))
            continue;
        QDir(entry.filePath()).removeRecursively();
    }
}
