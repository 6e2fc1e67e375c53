#include "KavoraSync/Engine/SyncDeletionLook.h"

#include <QDir>

void SyncDeletionLook::setFolder(const QString &folder)
{
    mListing.setDelegate(this);
    mListing.setFiles(folder, QDir(folder).filePath(QStringLiteral("look.out")),
                      QDir(folder).filePath(QStringLiteral("look.err")));
}

bool SyncDeletionLook::look(quint64 afterIndex)
{
    mPresent.clear();
    mTrashed.clear();
    const SynListingController::Outcome outcome = mListing.startListingWithIndexNumber(afterIndex);
    // "No data" is a listing that found no change since the row, unless the
    // server said it could not answer.
    return outcome == SynListingController::Outcome::Done
        || (outcome == SynListingController::Outcome::NoData && !mListing.serverCouldNotAnswer());
}

bool SyncDeletionLook::lookBefore(quint64 afterIndex)
{
    if (!look(afterIndex))
        return false;
    mLookedTo = latestIndex();
    return true;
}

QStringList SyncDeletionLook::landedSinceLookBefore(const QStringList &paths) const
{
    // A copy's reference id is the row of its upload.
    QStringList landed;
    for (const QVariantMap &item : trashedAt(paths)) {
        if (item.value(QStringLiteral("ref_id")).toULongLong() > mLookedTo)
            landed.append(item.value(QStringLiteral("fname")).toString());
    }
    return landed;
}

void SyncDeletionLook::validateFiles(const QVariantMap &item, const QString &operation)
{
    // Present copies, renamed there or uploaded, and deleted ones.
    (operation == QLatin1String("2") ? mTrashed : mPresent).append(item);
}

QList<QVariantMap> SyncDeletionLook::below(const QList<QVariantMap> &items, const QStringList &paths)
{
    QList<QVariantMap> found;
    for (const QVariantMap &copy : items) {
        const QString name = copy.value(QStringLiteral("fname")).toString();
        for (const QString &path : paths) {
            if (name == path || name.startsWith(path + QLatin1Char('/'))) {
                found.append(copy);
                break;
            }
        }
    }
    return found;
}
