#pragma once
#include "Kavora/Restore/RestoreTreeModel.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

// The nodes a tree lets go (all of them at a Refresh, a folder's when it is
// listed again), freed a slice a turn of the event loop: the 100,000 nodes
// of a large folder take some 40 ms to free, which the window's thread
// would otherwise stall for at once. They are freed here, on the window's
// thread that made them, not on a worker: a block goes back to the part of
// the allocator it came from, under the lock the window's thread takes for
// every allocation. The tree hands nodes over only once no view can name
// them (after its reset or its rows' removal); the tree going frees the
// rest with it.
class RestoreTreeRelease : public QObject
{
public:
    using Node = RestoreTreeModel::Node;

    explicit RestoreTreeRelease(QObject *parent);
    ~RestoreTreeRelease() override;

    void letGo(std::unique_ptr<Node> node);
    void letGo(std::vector<std::unique_ptr<Node>> nodes);
    // The nodes handed over and not freed yet (their own children not
    // counted until their turn comes).
    qsizetype waiting() const { return qsizetype(mWaiting.size()); }

private:
    void freeSlice();

    std::vector<std::unique_ptr<Node>> mWaiting;
    QTimer mTurns;
};
