#pragma once
#include <QAbstractItemModel>

#include <memory>
#include <utility>
#include <vector>

// A flat list's rows as plain values, held in one shared block so that a
// worker can read (or free) them while the view goes on showing them. New
// rows come in at once with one model reset; a new order of the same rows
// moves them in one layout change that the view's selection and current
// row follow. The cells' texts are the concrete model's, made when the view
// asks for them, for the rows in sight. Window's thread only.
template <typename Row>
class SharedRowsModel : public QAbstractItemModel
{
public:
    using Rows = std::shared_ptr<const std::vector<Row>>;

    // The rows as they stand, shared.
    const Rows &rows() const { return mRows; }
    int count() const { return mRows ? int(mRows->size()) : 0; }
    const Row &row(int at) const { return mRows->at(size_t(at)); }

    // New rows in place of all: the rows they replace are handed back, for
    // their owner to let go where it likes.
    Rows reset(Rows rows)
    {
        beginResetModel();
        std::swap(mRows, rows);
        endResetModel();
        return rows;
    }

    // The same rows in a new order: the row that stood at n stands at
    // newRow[n] of `ordered`. Handed back as reset() does; nothing happens
    // (and `ordered` comes back) when the rows changed since the order was
    // made from them.
    Rows reorder(const Rows &from, Rows ordered, const std::vector<int> &newRow)
    {
        if (from != mRows || !ordered || ordered->size() != newRow.size() || ordered->size() != size_t(count()))
            return ordered;
        // The view's selection keeps one index a row for a vertical sort, and
        // maps it through the persistent indexes below: the selection and the
        // current row go with their rows.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &index : before)
            after << createIndex(newRow[size_t(index.row())], index.column());
        changePersistentIndexList(before, after);
        std::swap(mRows, ordered);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return ordered;
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() || row < 0 || row >= count() || column < 0 || column >= columnCount())
            return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    // The rows are a flat list: a tree view asks this of every row it lays out.
    bool hasChildren(const QModelIndex &parent = {}) const override { return !parent.isValid() && count() > 0; }

protected:
    explicit SharedRowsModel(QObject *parent = nullptr) : QAbstractItemModel(parent) {}

private:
    Rows mRows;
};
