#pragma once
#include <QString>

#include <Qt>

#include <vector>

// The order of the local backup set's rows by a column of its list, made
// from copies of what the rows sort by: on any thread, while the list
// itself stays on the window's.
class LocalBackupSetOrder
{
public:
    struct Key
    {
        QString path;
        bool folder = false;
        // Bytes; -1 while unknown or for an item that is missing.
        qint64 size = -1;
        // Milliseconds since the epoch; 0 for an item that is missing.
        qint64 modified = 0;
    };
    // The rows' places in the column's order (LocalBackupSetList::Column):
    // by name folders before files, each by path without regard to case
    // (descending turns the whole round); by size or date as numbers. Rows
    // alike keep the order they had, and so do all of them for a column
    // the list does not have (-1, no column). The n-th of the answer is the place
    // in the keys of the row that comes n-th.
    static std::vector<size_t> of(const std::vector<Key> &keys, int column, Qt::SortOrder order);
};
