#include "Kavora/Restore/RestoreTreeRelease.h"

namespace {

// So many nodes are freed in one turn of the event loop (a few
// milliseconds' work).
constexpr qsizetype kNodesFreedAtOnce = 8000;

} // namespace

RestoreTreeRelease::RestoreTreeRelease(QObject *parent) : QObject(parent)
{
    mTurns.setInterval(0);
    connect(&mTurns, &QTimer::timeout, this, &RestoreTreeRelease::freeSlice);
}

RestoreTreeRelease::~RestoreTreeRelease() = default;

void RestoreTreeRelease::letGo(std::unique_ptr<Node> node)
{
    if (!node)
        return;
    mWaiting.push_back(std::move(node));
    if (!mTurns.isActive())
        mTurns.start();
}

void RestoreTreeRelease::letGo(std::vector<std::unique_ptr<Node>> nodes)
{
    if (nodes.empty())
        return;
    if (mWaiting.empty())
        mWaiting = std::move(nodes);
    else
        std::move(nodes.begin(), nodes.end(), std::back_inserter(mWaiting));
    if (!mTurns.isActive())
        mTurns.start();
}

void RestoreTreeRelease::freeSlice()
{
    // A node's children wait their own turn: a folder is freed without
    // what lies below it.
    for (qsizetype freed = 0; freed < kNodesFreedAtOnce && !mWaiting.empty(); ++freed) {
        std::unique_ptr<Node> node = std::move(mWaiting.back());
        mWaiting.pop_back();
        std::move(node->children.begin(), node->children.end(), std::back_inserter(mWaiting));
        node->children.clear();
    }
    // No trim of the heap here: with the tree's 100,000 nodes freed it took
    // 60-70 ms a slice. (A slice of a listing's entries has its freed blocks
    // merged by asking for a 4 KiB block instead.)
    if (mWaiting.empty()) {
        mTurns.stop();
        // The list of waiting nodes grew to the largest folder's size.
        mWaiting.shrink_to_fit();
    }
}
