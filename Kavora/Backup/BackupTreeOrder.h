#pragma once
#include <QDateTime>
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
        QDateTime modified;
        // Worked out once by settle(): a local time's instant costs a look
        // at its zone each time it is asked.
        bool nightly = false;
        bool dated = false;
        qint64 instant = 0;
        void settle();
    };
    // A node's key, not settled yet (settling can wait for another thread).
    static Key keyOf(const TreeViewNode &node);

    // Each -1 (a first), 0 or 1. Names: the nightly backup folders
    // ("BackUp_nightly...") lead in both directions, in their own literal
    // order; then folders before files in both directions; then the whole
    // paths without regard to case; descending turns only the plain names
    // round. Sizes: files by their size, any pair with a folder alike.
    // Dates: two files or two folders by date, a file and a folder (or a
    // node without a date) alike. The keys must be settled.
    static int compareName(const Key &a, const Key &b);
    static int compareNameDescending(const Key &a, const Key &b);
    static int compareSize(const Key &a, const Key &b);
    static int compareDate(const Key &a, const Key &b);

    // The rows' places in the column's order (FileSystemController::Column):
    // the column's own order first, and where it sees two rows alike the
    // name order. The n-th of the answer is the place in the keys of the
    // row that comes n-th. The keys are settled here.
    static std::vector<size_t> of(std::vector<Key> &keys, int column, Qt::SortOrder order);
};
