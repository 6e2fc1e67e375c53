/*
 * Builds the cleanup's list by walking the account's folders through a queue of lookups. start()
 * turns each entry into a folder and a wanted name, listNext() takes one lookup at a time and
 * starts its listing, and the answer goes to take(), which counts files and queues subfolders. The
 * queue, the count and the list of gone files are shared by these steps, so the walk ends with
 * finished() when the queue is empty or a listing fails.
 */
#include "Kavora/ArchiveCleanup/RSyncCleanupListing.h"

#include "Kavora/Restore/RSyncListingController.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

RSyncCleanupListing::RSyncCleanupListing(const QVariantMap &userDetails, const QString &computerFolder, QObject *parent)
    : QObject(parent), mUserDetails(userDetails), mComputerFolder(computerFolder == QLatin1String("/") ? QString() : computerFolder)
{
}

bool RSyncCleanupListing::isGoneLocally(const QString &localPath)
{
    struct stat status {};
    // lstat does not follow links, so a link whose target is missing still counts as present.
    // ENOTDIR covers a parent folder that has since become a file.
    return ::lstat(QFile::encodeName(localPath).constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

void RSyncCleanupListing::start(const QStringList &entries)
{
    mPending.clear();
    mConsidered = 0;
    mGone.clear();
    // An entry is looked up in its folder's listing, which says whether
    // it is a file or a folder on the account.
    for (const QString &entry : entries) {
        // With the computer folder "/pc", the entry "/home/a/" becomes "pc/home/a" and is looked
        // up as the name "a" in "pc/home".
        QString item = mComputerFolder + (entry.startsWith(QLatin1Char('/')) ? entry : QLatin1Char('/') + entry);
        while (item.endsWith(QLatin1Char('/')))
            item.chop(1);
        item.remove(0, 1);
        const QPair<QString, QString> lookup{item.section(QLatin1Char('/'), 0, -2), item.section(QLatin1Char('/'), -1)};
        if (!lookup.second.isEmpty() && !mPending.contains(lookup))
            mPending.append(lookup);
    }
    listNext();
}

void RSyncCleanupListing::listNext()
{
    if (mPending.isEmpty()) {
        emit finished(mConsidered, mGone, QString());
        return;
    }
    const auto [folder, onlyName] = mPending.takeFirst();
    auto *listing = new RSyncListingController(mUserDetails, this);
    listing->setPathRoot(folder);
    connect(listing, &RSyncListingController::fileListingDidFinishSuccessfully, this,
            [this, onlyName = onlyName](RSyncListingController *done) {
                // The listing is still emitting its signal here, so it is deleted later. take()
                // runs before listNext() so that subfolders it finds are queued before the queue
                // is tested for being empty.
                done->deleteLater();
                take(done->rootPath(), onlyName, done->takeFileList());
                listNext();
            });
    connect(listing, &RSyncListingController::fileListingDidFailWithError, this,
            [this](const QString &error, RSyncListingController *done) {
                done->deleteLater();
                mPending.clear();
                emit finished(mConsidered, mGone, error);
            });
    listing->startListing();
}

void RSyncCleanupListing::take(const QString &folder, const QString &onlyName, const QVariantList &entries)
{
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const QString name = entry.value(QStringLiteral("FileName")).toString().mid(folder.size() + 1);
        if ((!onlyName.isEmpty() && name != onlyName) || name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
            continue;
        const QString item = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        if (entry.value(QStringLiteral("FileType")).toString() == QLatin1String("D")) {
            // The empty name asks for everything in the subfolder, where an entry's own lookup
            // wants one name.
            mPending.append({item, QString()});
            continue;
        }
        ++mConsidered;
        // The local path is the item without the computer folder: "pc/home/a.txt" with "/pc" gives
        // "/home/a.txt".
        const QString local = (QLatin1Char('/') + item).mid(mComputerFolder.size());
        if (isGoneLocally(local))
            mGone << local;
    }
}
