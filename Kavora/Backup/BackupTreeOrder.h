#pragma once
#include <QString>

#include <Qt>

#include <vector>

class TreeViewNode;

// The order of a folder's rows in the backup tree by one of its columns,
// made from copies of what the rows sort by, so that it can be made on
// any thread while the tree itself stays on the window's. The same
// comparisons order a listing made on a loader's thread, a header click's
// rows and the nodes compared one pair at a time.
class BackupTreeOrder
{
public:
    struct Key
    {
        QString name; // the node's own name
        QString path; // its whole path
        bool isFile = false;
        qint64 size = 0;
        // Milliseconds since the epoch, or TreeViewNode::kUndated.
        qint64 modified = 0;
        // One of the nightly backup folders ("BackUp_nightly...").
        bool nightly = false;
    };
    static Key keyOf(const TreeViewNode &node);

    // Each -1 (a first), 0 or 1. Sizes: files by their size, any pair with a folder alike.
    // Dates: two files or two folders by date, a file and a folder (or a
    // node without a date) alike.
    static int compareSize(const Key &a, const Key &b);
    static int compareDate(const Key &a, const Key &b);

    // The rows' places in the column's order (FileSystemController::Column):
    // the column's own order first, and where it sees two rows alike the
    // name order. The n-th of the answer is the place in the keys of the
    // row that comes n-th. The name order: the nightly backup folders lead
    // in both directions, in their own literal order; then folders before
    // files in both directions; then the whole paths without regard to
    // case; descending turns only the plain names round.
    static std::vector<size_t> of(const std::vector<Key> &keys, int column, Qt::SortOrder order);
};
