/*
 * Gathers the paths of uploaded images and turns them, batch by batch, into previews and metadata
 * lines that the storage tool sends. add and resolveForRenameFrom keep the waiting set right
 * between batches; run works on the whole set and empties it once both sendings went through or
 * the attempts are used up. render and metadataLines each look at the disk again, so an image gone
 * meanwhile is left out. The executor path and the user must be set before run, since send passes
 * them to the tool.
 */
#include "KavoraSync/Engine/SyncThumbnails.h"

#include "CommonSources/Imaging/ThumbnailBatch.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/Imaging/ImageProperties.h"
#include "KavoraSync/Transfer/Backup.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Imaging/ThumbnailRenditions.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

SyncThumbnails::SyncThumbnails(const QString &syncRoot, const QString &workFolder)
    : mSyncRoot(syncRoot), mWorkFolder(workFolder)
{
}

bool SyncThumbnails::isSupportedFileType(const QString &path)
{
    return ThumbnailBatch::isSupportedFileType(path);
}

void SyncThumbnails::add(const QString &relativePath)
{
    // Other file types are dropped silently, and a path added twice waits once, as this is a set.
    if (isSupportedFileType(relativePath))
        mWaiting.insert(relativePath);
}

void SyncThumbnails::resolveForRenameFrom(const QString &oldRelativePath, const QString &newRelativePath)
{
    // The slash keeps neighbours out: renaming "a/b" moves "a/b" and "a/b/c.jpg", but not
    // "a/bc.jpg".
    const QString below = oldRelativePath + QLatin1Char('/');
    // New paths are gathered apart, because inserting into the set during the loop could
    // invalidate the iterator, and a folder moved below its old path would be met again.
    QSet<QString> moved;
    for (auto it = mWaiting.begin(); it != mWaiting.end();) {
        if (*it != oldRelativePath && !it->startsWith(below)) {
            ++it;
            continue;
        }
        // Keeps what follows the old path: "a/b/c.jpg" with "a/b" renamed to "x" becomes
        // "x/c.jpg".
        moved.insert(newRelativePath + it->mid(oldRelativePath.size()));
        it = mWaiting.erase(it);
    }
    // add checks the type again, so an image renamed to an unsupported extension no longer waits.
    for (const QString &path : std::as_const(moved))
        add(path);
}

void SyncThumbnails::run()
{
    if (mWaiting.isEmpty())
        return;
    const QString folder = mWorkFolder + QStringLiteral("/Thumbs_")
        + QDateTime::currentDateTime().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss"));
    // The name is exact only to the second, so a folder of that name may exist; its files must not
    // mix with this batch.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        SyncTrace::daemon(QStringLiteral("Thumbnails: the batch folder %1 cannot be made").arg(folder));
        // The images keep waiting and no attempt is counted.
        return;
    }
    const QStringList images(mWaiting.cbegin(), mWaiting.cend());
    const QStringList previews = render(folder, images);
    // An empty list needs no tool run and counts as sent, so images that yield neither previews
    // nor metadata are not tried again. If the previews fail, the metadata is not sent; if only
    // the metadata fails, the next batch makes and sends both again.
    const QStringList metadata = metadataLines(mSyncRoot, images);
    // The metadata names the images, whose previews are there first.
    const bool sent = (previews.isEmpty() || send(folder, previews, QStringLiteral("--thumbnail")))
        && (metadata.isEmpty() || send(folder, metadata, QStringLiteral("--attrib-ornt2")));
    QDir(folder).removeRecursively();
    // The count rises only on a failure and belongs to the whole set: the fifth failure in a row
    // drops all waiting images, including those added last.
    if (sent || ++mAttempts >= kMaxAttempts) {
        if (!sent)
            SyncTrace::daemon(QStringLiteral("Thumbnails and metadata of %1 image(s) not sent after %2 attempts")
                                  .arg(mWaiting.size())
                                  .arg(mAttempts));
        mWaiting.clear();
        mAttempts = 0;
    }
}

QStringList SyncThumbnails::render(const QString &folder, const QStringList &images) const
{
    QStringList previews;
    for (const QString &relative : images) {
        // Joined without a separator, so the root must end with a slash or the relative path begin
        // with one.
        const QString source = mSyncRoot + relative;
        if (!QFileInfo(source).isFile())
            continue; // gone since its upload
        QString failure;
        const QString subfolder = ThumbnailBatch::createDestinationHeirarchy(folder, relative, &failure);
        if (!subfolder.isEmpty())
            failure = ThumbnailRenditions::render(source, subfolder);
        // An empty failure text means success.
        if (!failure.isEmpty()) {
            SyncTrace::daemon(QStringLiteral("Thumbnails: %1 gave none: %2").arg(relative, failure));
            continue;
        }
        // The list names each preview by the image's full file name plus the kind's suffix. For an
        // image at the top, path() gives ".", and cleanPath turns "./b.jpg" into "b.jpg".
        for (const ThumbnailRenditions::Kind &kind : ThumbnailRenditions::kinds())
            previews.append(QDir::cleanPath(QFileInfo(relative).path() + QLatin1Char('/') + QFileInfo(relative).fileName() + kind.suffix));
    }
    return previews;
}

QStringList SyncThumbnails::metadataLines(const QString &syncRoot, const QStringList &images)
{
    const auto orMissing = [](const QString &value) { return value.isEmpty() ? QStringLiteral("--") : value; };
    QStringList lines;
    for (const QString &relative : images) {
        const QString path = syncRoot + relative;
        if (!QFileInfo(path).isFile())
            continue;
        const QString time = ImageProperties::getImageDigitizedTime(path);
        QString latitude;
        QString longitude;
        ImageProperties::getGPSLocation(path, latitude, longitude);
        const QString device = ImageProperties::getImageCapturedDeviceInfo(path);
        if (time.isEmpty() && latitude.isEmpty() && longitude.isEmpty() && device.isEmpty())
            continue;
        // The two lines of an image must stay together and in this order. An image with only a
        // time gives "Dt:<time>|Lt:--,Lg:--|Dev:--". One arg call fills all four places, so a "%1"
        // inside a device name is not taken for a placeholder.
        lines << QStringLiteral("--f=") + QDir::cleanPath(relative)
              << QStringLiteral("--a=Dt:%1|Lt:%2,Lg:%3|Dev:%4")
                     .arg(orMissing(time), orMissing(latitude), orMissing(longitude), orMissing(device));
    }
    return lines;
}

bool SyncThumbnails::send(const QString &folder, const QStringList &lines, const QString &option) const
{
    // Both files lie in the batch folder, so they go when run removes it; the metadata run
    // overwrites the list of the preview run.
    const QString list = folder + QStringLiteral("/source.txt");
    const QString errors = folder + QStringLiteral("/error.rtf");
    // The run's list and error file, made again for every run: not waited
    // for on disk.
    if (!AtomicFile::writeWorkingFile(list, lines.join(QLatin1Char('\n')).toUtf8())
        || !AtomicFile::writeWorkingFile(errors, QByteArray())) {
        SyncTrace::daemon(QStringLiteral("Thumbnails: the list cannot be written in %1").arg(folder));
        return false;
    }
    kavora::sync::Backup upload;
    upload.initWith(mExecutorPath, mUser.UserName(), mUser.encPassword(), mUser.Port(), mUser.StovaServerIP(), errors,
                    folder, QStringLiteral("/"), true, mUser.isDedup(), mUser.isDefaultKey(), mUser.encPvtPassword());
    upload.SetProxyArgument(SyncToolInvocation::proxyArgument(mUser.ProxySettingsFile()));
    // The two flags exclude each other, as each is set from the same option; BackupData returns 0
    // for success.
    upload.setThumbnailUploadFlag(option == QLatin1String("--thumbnail"));
    upload.setImageMetadataFlag(option == QLatin1String("--attrib-ornt2"));
    if (upload.BackupData(list, QStringLiteral("/")) == 0)
        return true;
    SyncTrace::daemon(QStringLiteral("Thumbnails (%1) not sent: %2").arg(option, upload.lastError()));
    return false;
}
