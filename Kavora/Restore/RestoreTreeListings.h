#pragma once
#include <QList>
#include <QObject>
#include <QVariantList>

class RSyncListingController;
class RestoreTreeModel;
namespace kavora::app { class StovaListingController; }
class StovaRESTListingController;

// The listings running for one check-box tree, by the storage web server,
// the storage tool or, for an account of the older type, by its web host's
// listing script: each
// folder's answer goes into the tree (an empty folder that may be asked
// again when the listing failed), and a tree listed afresh drops the
// answers still to come, which would land in the new one.
class RestoreTreeListings : public QObject
{
    Q_OBJECT
public:
    RestoreTreeListings(RestoreTreeModel *tree, QObject *parent);

    // Starts a configured listing; false (the folder shown empty) when it
    // could not start.
    bool start(kavora::app::StovaListingController *listing);
    bool start(RSyncListingController *listing);
    bool start(StovaRESTListingController *listing);
    void dropAll();
    // Frees a listing's entries (or a restore set's records) a slice at a
    // time, a slice a turn of the event loop: a folder of 100,000 entries
    // takes tens of milliseconds to free, which the window's thread would
    // otherwise stall for at once. Here, not on a worker: a block goes back
    // to the part of the allocator it was made in, under that part's lock.
    // A restore set's records read for a restore were made on the window's
    // thread, and a worker freeing them would take, free by free, the lock
    // the window's thread allocates under; a listing's entries made on the
    // listing's own thread, which has ended, cost no wait for a lock. What
    // the set's queue builds is freed on the queue, where it was made
    // (RestoreSetStore).
    static void letGo(QVariantList entries);

signals:
    // A folder's listing of so many entries ended, its answer in the
    // tree: empty error when it succeeded.
    void ended(const QString &folderPath, qsizetype entries, const QString &error);

private:
    template <typename Listing>
    bool begin(Listing *listing);
    void finish(QObject *listing, const QString &folder, QVariantList entries, const QString &error);

    RestoreTreeModel *mTree;
    QList<QObject *> mRunning;
};
