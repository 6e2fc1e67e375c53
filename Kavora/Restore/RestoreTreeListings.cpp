#include "RestoreTreeListings.h"

#include "RSyncListingController.h"
#include "RestoreTreeModel.h"
#include "StovaListingController.h"

RestoreTreeListings::RestoreTreeListings(RestoreTreeModel *tree, QObject *parent) : QObject(parent), mTree(tree)
{
}

// Both kinds of listing tell their end with the same signals.
template <typename Listing>
bool RestoreTreeListings::begin(Listing *listing)
{
    listing->setParent(this);
    connect(listing, &Listing::fileListingDidFinishSuccessfully, this,
            [this](Listing *done) { finish(done, done->rootPath(), done->fileList(), QString()); });
    connect(listing, &Listing::fileListingDidFailWithError, this,
            [this](const QString &error, Listing *done) { finish(done, done->rootPath(), done->fileList(), error); });
    mRunning.append(listing);
    if (listing->startListing())
        return true;
    mRunning.removeAll(listing);
    listing->deleteLater();
    mTree->listingFailed(listing->rootPath());
    return false;
}

bool RestoreTreeListings::start(StovaListingController *listing)
{
    return begin(listing);
}

bool RestoreTreeListings::start(RSyncListingController *listing)
{
    return begin(listing);
}

void RestoreTreeListings::dropAll()
{
    for (QObject *listing : std::exchange(mRunning, {}))
        delete listing;
}

void RestoreTreeListings::finish(QObject *listing, const QString &folder, const QVariantList &entries, const QString &error)
{
    mRunning.removeAll(listing);
    listing->deleteLater();
    if (error.isEmpty())
        mTree->addChildren(folder, entries);
    else
        mTree->listingFailed(folder);
    emit ended(folder, entries, error);
}
