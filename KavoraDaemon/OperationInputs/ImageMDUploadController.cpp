/*
 * Turns a batch of image paths into a metadata source file and uploads it. startToUpdateImageInfo
 * hands the pending paths to updateImageMDInfo, which writes them to a list, lets a child process
 * read the images, and passes the child's output through readValues and sourceLines. The position
 * in the batch is the sole link between an image and its values, so every step has to keep the
 * order. Owner, proxy argument and retry wait must be set before the batch is started.
 */
#include "KavoraDaemon/OperationInputs/ImageMDUploadController.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/OperationInputs/Backup.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/OperationInputs/ThumbnailController.h"
#include "KavoraDaemon/OperationInputs/ThumbnailGenerator.h"

#include <QDateTime>
#include <QDir>

ImageMDUploadController::ImageMDUploadController(const QVariantMap &userDetails)
    : mUserDetails(userDetails)
{
}

void ImageMDUploadController::setOwner(const QString &profile, const KavoraEngineCredentials &owner)
{
    mProfile = profile;
    mOwner = owner;
}

// The pending list is emptied before the work begins, so after a false result the images have to
// be added again to be retried.
bool ImageMDUploadController::startToUpdateImageInfo()
{
    const QStringList batch = mImageFiles;
    mImageFiles.clear();
    return batch.isEmpty() || updateImageMDInfo(batch);
}

// Returns exactly count elements whatever the output holds: lines.value(i) is empty beyond the
// last line, which becomes "no value". Without this padding one short answer would shift the
// values to the wrong images.
QList<std::optional<ImageMDUploadController::Values>> ImageMDUploadController::readValues(const QByteArray &output,
                                                                                          qsizetype count)
{
    QList<std::optional<Values>> values;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 0; i < count; ++i) {
        const QStringList fields = QString::fromUtf8(lines.value(i)).split(QLatin1Char('\t'));
        // A usable line is "ok" and four tab-separated fields. "ok" with four empty fields still
        // passes here and is dropped later by sourceLines.
        if (fields.size() == 5 && fields.at(0) == QLatin1String("ok"))
            values.append(Values{fields.at(1), fields.at(2), fields.at(3), fields.at(4)});
        else
            values.append(std::nullopt);
    }
    return values;
}

QStringList ImageMDUploadController::sourceLines(const QStringList &images, const QList<std::optional<Values>> &values,
                                                 const QString &syncFolderPath)
{
    QStringList lines;
    for (qsizetype i = 0; i < images.size() && i < values.size(); ++i) {
        const std::optional<Values> &value = values.at(i);
        // One value is enough to keep an image; with just a camera model "X" the line reads
        // "--a=|,|X", the separators holding the empty places.
        if (!value || (value->time.isEmpty() && value->latitude.isEmpty() && value->longitude.isEmpty()
                       && value->device.isEmpty()))
            continue;
        QString path = images.at(i);
        // With the sync folder "/home/u/Sync", the path "/home/u/Sync/p/a.jpg" becomes "/p/a.jpg".
        // A path outside the sync folder is kept in full.
        if (!syncFolderPath.isEmpty() && path.startsWith(syncFolderPath))
            path = QDir::cleanPath(path.mid(syncFolderPath.size()));
        // Adds two elements per image, so the size of the result is twice the number of images
        // kept. The four values share one arg() call, so a "%1" inside a value is not substituted
        // again.
        lines << QStringLiteral("--f=") + path
              << QStringLiteral("--a=%1|%2,%3|%4").arg(value->time, value->latitude, value->longitude, value->device);
    }
    return lines;
}

// Reads the clock at each call, so two calls can give different names; updateImageMDInfo calls it
// once and keeps the result for the whole batch.
QString ImageMDUploadController::workingFolder() const
{
    const QString user = mUserDetails.value(QStringLiteral("username")).toString();
    return QStringLiteral("%1/ImageMD_%2")
        .arg(QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {user})),
             QDateTime::currentDateTime().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss")));
}

bool ImageMDUploadController::updateImageMDInfo(const QStringList &paths)
{
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    logger->logDaemonTrace(QStringLiteral("updateImageMDInfo called Count:%1").arg(paths.size()), true);
    const QString folder = workingFolder();
    // The name is only exact to the second, so a folder from a batch started in the same second
    // could still be there.
    ThumbnailController::removeBatchFolder(folder, mProfile);
    // Handing over must come before the writes below, which run with the profile user's rights
    // inside this folder.
    if (!QDir().mkpath(folder) || !mOwner.handOverFolder(folder))
        return false;
    const QString listPath = folder + QStringLiteral("/ImageList.txt");
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    {
        const KVProfileAccess::Scope scope(access);
        AtomicFile::write(listPath, paths.join(QLatin1Char('\n')).toUtf8());
    }
    QByteArray output;
    QString error;
    // The child gets the path of the list file, not the images as arguments, so the batch size
    // does not lengthen the command line.
    if (!ThumbnailGenerator::runMaker({QStringLiteral("--metadata"), listPath}, folder, mOwner, &output, &error)) {
        logger->logDaemonTrace(QStringLiteral("Image metadata not read: %1").arg(error), true);
        ThumbnailController::removeBatchFolder(folder, mProfile);
        return false;
    }
    const QString syncFolder = mUserDetails.value(QStringLiteral("SyncFolderPath")).toString();
    const QStringList lines = sourceLines(paths, readValues(output, paths.size()), syncFolder);
    const QString sourceFile = folder + QStringLiteral("/source.txt");
    {
        const KVProfileAccess::Scope scope(access);
        AtomicFile::write(sourceFile, lines.join(QLatin1Char('\n')).toUtf8());
        AtomicFile::write(folder + QStringLiteral("/MDUpdateInProgress.txt"), QByteArray());
    }
    // When no image has any value there is nothing to send, and the batch counts as done without
    // contacting the server.
    bool uploaded = lines.isEmpty();
    if (!uploaded) {
        Backup::Account account;
        account.exePath = mUserDetails.value(QStringLiteral("ExePath")).toString();
        account.userName = mUserDetails.value(QStringLiteral("username")).toString();
        account.password = mUserDetails.value(QStringLiteral("password")).toString();
        account.serverIP = mUserDetails.value(QStringLiteral("server")).toString();
        account.port = mUserDetails.value(QStringLiteral("port")).toString();
        account.privateKey = mUserDetails.value(QStringLiteral("privateKeyPath")).toString();
        account.isDefaultKey = mUserDetails.value(QStringLiteral("isDefaultKey")).toBool();
        account.proxyArgument = mProxyArgument;
        // The sync folder is given here because sourceLines cut it off the paths in the source
        // file; the two have to match.
        Backup upload(account, folder + QStringLiteral("/error.rtf"), syncFolder + QLatin1Char('/'),
                      mUserDetails.value(QStringLiteral("destination")).toString() + QLatin1Char('/'));
        upload.setshouldUpdateIMD(true);
        upload.setOwner(mProfile, mOwner);
        // Blocks the calling thread through all attempts and the waits between them, 60000 ms each
        // unless setRetryWaitMsecs changed it.
        uploaded = upload.BackupDataWithRetries(sourceFile, kAttempts, mRetryWaitMsecs) == 0;
    }
    logger->logDaemonTrace(QStringLiteral("updateImageMDInfo %1 for %2 lines").arg(uploaded ? "done" : "failed").arg(lines.size()),
                           true);
    // Only now, since the source file and the error file of the upload lie in this folder.
    ThumbnailController::removeBatchFolder(folder, mProfile);
    return uploaded;
}
