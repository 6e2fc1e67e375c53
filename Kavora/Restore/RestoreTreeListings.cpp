#include "RestoreTreeListings.h"

#include "RestoreTreeModel.h"
#include "StovaListingController.h"

RestoreTreeListings::RestoreTreeListings(RestoreTreeModel *tree, QObject *parent) : QObject(parent), mTree(tree)
{
}

bool RestoreTreeListings::start(StovaListingController *listing)
{
    listing->setParent(this);
    connect(listing, &StovaListingController::fileListingDidFinishSuccessfully, this,
            [this](StovaListingController *done) { finish(done, QString()); });
    connect(listing, &StovaListingController::fileListingDidFailWithError, this,
            [this](const QString &error, StovaListingController *done) { finish(done, error); });
    mRunning.append(listing);
    if (listing->startListing())
        return true;
    mRunning.removeAll(listing);
    listing->deleteLater();
    mTree->listingFailed(listing->rootPath());
    return false;
}

void RestoreTreeListings::dropAll()
{
    for (StovaListingController *listing : std::exchange(mRunning, {}))
        delete listing;
}

void RestoreTreeListings::finish(StovaListingController *listing, const QString &error)
{
    mRunning.removeAll(listing);
    listing->deleteLater();
    const QString folder = listing->rootPath();
    if (error.isEmpty())
        mTree->addChildren(folder, listing->fileList());
    else
        mTree->listingFailed(folder);
    emit ended(folder, listing->fileList(), error);
}
