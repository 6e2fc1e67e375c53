#include "Kavora/Restore/RestoreTreeListings.h"

#include "Kavora/Restore/RSyncListingController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/StovaListingController.h"
#include "Kavora/Restore/StovaRESTListingController.h"

#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <memory>


using kavora::app::StovaListingController;

namespace {

// So many entries are freed in one turn of the event loop (a few
// milliseconds' work).
constexpr qsizetype kFreedAtOnce = 5000;
// A request the allocator serves from its large blocks.
constexpr size_t kLargeRequest = 4096;

} // namespace

RestoreTreeListings::RestoreTreeListings(RestoreTreeModel *tree, QObject *parent) : QObject(parent), mTree(tree)
{
}

// Every kind of listing tells its end with the same signals.
template <typename Listing>
bool RestoreTreeListings::begin(Listing *listing)
{
    listing->setParent(this);
    connect(listing, &Listing::fileListingDidFinishSuccessfully, this,
            [this](Listing *done) { finish(done, done->rootPath(), done->takeFileList(), QString()); });
    connect(listing, &Listing::fileListingDidFailWithError, this,
            [this](const QString &error, Listing *done) { finish(done, done->rootPath(), done->takeFileList(), error); });
    mRunning.append(listing);
    if (listing->startListing())
        return true;
    mRunning.removeAll(listing);
    listing->deleteLater();
    mTree->listingFailed(listing->rootPath(), RestoreTreeModel::listingFailureText(QString()));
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

bool RestoreTreeListings::start(StovaRESTListingController *listing)
{
    return begin(listing);
}

void RestoreTreeListings::dropAll()
{
    for (QObject *listing : std::exchange(mRunning, {}))
        delete listing;
}

void RestoreTreeListings::finish(QObject *listing, const QString &folder, QVariantList entries, const QString &error)
{
    mRunning.removeAll(listing);
    listing->deleteLater();
    if (!error.isEmpty()) {
        mTree->listingFailed(folder, RestoreTreeModel::listingFailureText(error));
        emit ended(folder, entries.size(), error);
        letGo(std::move(entries));
        return;
    }
    // A long listing is in the tree some turns later: its end is told
    // then, and not at all when the tree dropped it (a Refresh), as for a
    // listing still running then. The tree has the entries' one share: a
    // long listing's are freed where its nodes are made, off the window's
    // thread (they were made on the listing's).
    const qsizetype count = entries.size();
    mTree->addChildren(folder, std::move(entries), [self = QPointer<RestoreTreeListings>(this), folder, count](bool inTree) {
        if (self && inTree)
            emit self->ended(folder, count, QString());
    });
}

void RestoreTreeListings::letGo(QVariantList entries)
{
    // Shared with another holder, the list is not freed here at all.
    if (entries.size() <= kFreedAtOnce || !entries.isDetached())
        return;
    auto held = std::make_shared<QVariantList>(std::move(entries));
    auto *turns = new QTimer;
    turns->setInterval(0);
    connect(turns, &QTimer::timeout, turns, [held, turns] {
        held->resize(std::max<qsizetype>(0, held->size() - kFreedAtOnce));
        // The allocator merges the small blocks freed lazily, all of them
        // at this thread's next request of a large block: asked for here,
        // a slice's are merged, not a whole listing's at some later
        // moment (200 ms). No trim of the heap: it walks every free block
        // of every arena, 100-140 ms a slice with a tree of 100,000 nodes
        // let go beside it.
        // (Through a volatile pointer: a block asked for and freed unused
        // may otherwise never be asked for at all.)
        void *volatile block = ::malloc(kLargeRequest);
        ::free(block);
        if (held->isEmpty())
            turns->deleteLater();
    });
    turns->start();
}
