#pragma once
#include <QHash>
#include <QModelIndex>
#include <QModelIndexList>

#include <cstddef>
#include <vector>

// Orders made aside going into a tree model's folders, in one layout
// change: each folder met in the walk whose order still holds for its rows
// takes the order, and the persistent indexes of its rows follow them. A
// folder gone is never met (its pointer is only a key here). What makes a
// folder's rows and an order still holding is the model's own.
template <typename Node>
class RowMoves
{
public:
    // Each order has its folder and its places (the n-th is the row now of
    // the one that comes n-th). The walk starts at folders;
    // below(folder, folders) adds a folder's opened subfolders to the
    // walk; holds(order, folder) tells whether the order is still for the
    // folder's rows; reorder(folder, places) moves them.
    template <typename Order, typename Holds, typename Reorder, typename Below>
    RowMoves(const std::vector<Order> &orders, std::vector<Node *> folders, Holds holds, Reorder reorder, Below below)
    {
        QHash<const Node *, const Order *> wanted;
        wanted.reserve(qsizetype(orders.size()));
        for (const Order &order : orders)
            wanted.insert(order.folder, &order);
        while (!folders.empty()) {
            Node *folder = folders.back();
            folders.pop_back();
            const Order *order = wanted.value(folder);
            if (order && holds(*order, folder)) {
                std::vector<int> &rows = mMoved[folder];
                rows.resize(order->places.size());
                for (size_t row = 0; row < order->places.size(); ++row)
                    rows[order->places[row]] = int(row);
                reorder(folder, order->places);
            }
            below(folder, folders);
        }
    }

    // The persistent indexes after the moves: parentOf(index) is the
    // folder of the index's node (nullptr for none), makeIndex(row,
    // column, pointer) the model's createIndex.
    template <typename ParentOf, typename MakeIndex>
    QModelIndexList moved(const QModelIndexList &before, ParentOf parentOf, MakeIndex makeIndex) const
    {
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &index : before) {
            const Node *parent = index.isValid() ? parentOf(index) : nullptr;
            const auto rows = parent ? mMoved.constFind(parent) : mMoved.cend();
            after.append(rows == mMoved.cend() ? index
                                               : makeIndex(rows->at(size_t(index.row())), index.column(), index.internalPointer()));
        }
        return after;
    }

private:
    // Each moved folder's rows: old row to new.
    QHash<const Node *, std::vector<int>> mMoved;
};
