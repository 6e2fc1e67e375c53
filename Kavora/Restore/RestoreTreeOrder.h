#pragma once
#include <QDateTime>
#include <QString>

#include <Qt>

#include <vector>

// The order of a folder's rows by a column of the restore tree, made from
// copies of what the rows sort by: made on any thread, while the tree
// itself is only ever touched on the window's.
class RestoreTreeOrder
{
public:
    struct Key
    {
        QString name;
        qint64 size = 0;
        QDateTime modified;
        qint64 version = 0;
    };
    // The rows' places in the column's order (RestoreTreeModel::Column):
    // names, sizes, dates or version numbers, equal values in name order
    // and equal names in the rows' own order. The n-th of the answer is the
    // place in the keys of the row that comes n-th.
    static std::vector<size_t> of(const std::vector<Key> &keys, int column, Qt::SortOrder order);
};
