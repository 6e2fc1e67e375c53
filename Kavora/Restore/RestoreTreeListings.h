#pragma once
#include <QList>
#include <QObject>
#include <QVariantList>

class RestoreTreeModel;
class StovaListingController;

// The storage-tool listings running for one check-box tree: each folder's
// answer goes into the tree (an empty folder that may be asked again when
// the listing failed), and a tree listed afresh drops the answers still
// to come, which would land in the new one.
class RestoreTreeListings : public QObject
{
    Q_OBJECT
public:
    RestoreTreeListings(RestoreTreeModel *tree, QObject *parent);

    // Starts a configured listing; false (the folder shown empty) when it
    // could not start.
    bool start(StovaListingController *listing);
    void dropAll();

signals:
    // A folder's listing ended, its answer in the tree: empty error when
    // it succeeded.
    void ended(const QString &folderPath, const QVariantList &entries, const QString &error);

private:
    void finish(StovaListingController *listing, const QString &error);

    RestoreTreeModel *mTree;
    QList<StovaListingController *> mRunning;
};
