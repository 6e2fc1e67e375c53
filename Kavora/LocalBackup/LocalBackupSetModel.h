#pragma once
#include "Kavora/LocalBackup/LocalBackupSetOrder.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

// The rows of the local backup set's list as plain values, one a chosen
// file or folder, in the order shown. The rows are made whole elsewhere (a
// worker) and come in at once: a new set of rows resets the model, a new
// order of the same rows moves them in one layout change that the view's
// selection and current row follow. What a cell shows (the path with "~",
// the size and date texts) is made when the view asks for it, for the rows
// in sight. Window's thread only.
class LocalBackupSetModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    struct Row : LocalBackupSetOrder::Key
    {
        bool missing = false;
        // The daemon could read it (its last status record).
        bool readable = true;
    };
    using Rows = std::shared_ptr<const std::vector<Row>>;
    // A row's path in its name column.
    static constexpr int PathRole = Qt::UserRole;

    explicit LocalBackupSetModel(QObject *parent = nullptr);

    // The rows as they stand, shared: an order or a refresh made aside
    // reads them there while the view goes on showing them.
    const Rows &rows() const { return mRows; }
    int count() const { return mRows ? int(mRows->size()) : 0; }
    const Row &row(int at) const { return mRows->at(size_t(at)); }
    // New rows in place of all: the rows they replace are handed back, for
    // their owner to let go where it likes.
    Rows reset(Rows rows);
    // The same rows in a new order: the row that stood at n stands at
    // newRow[n] of `ordered`. Handed back as reset() does; nothing happens
    // (and `ordered` comes back) when the rows changed since the order was
    // made from them.
    Rows reorder(const Rows &from, Rows ordered, const std::vector<int> &newRow);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    Rows mRows;
};
