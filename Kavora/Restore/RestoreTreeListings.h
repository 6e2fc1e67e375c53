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
    // otherwise stall for at once. (A worker thread freeing them would
    // hold the allocator's lock the window's thread needs as long.)
    static void letGo(QVariantList entries);

signals:
    // A folder's listing ended, its answer in the tree: empty error when
    // it succeeded.
    void ended(const QString &folderPath, const QVariantList &entries, const QString &error);

private:
    template <typename Listing>
    bool begin(Listing *listing);
    void finish(QObject *listing, const QString &folder, QVariantList entries, const QString &error);

    RestoreTreeModel *mTree;
    QList<QObject *> mRunning;
};
