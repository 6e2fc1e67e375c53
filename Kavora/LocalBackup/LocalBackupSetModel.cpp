#include "Kavora/LocalBackup/LocalBackupSetModel.h"

#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "Kavora/LocalBackup/LocalBackupSetList.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

namespace {

const QColor kCannotBackUpColour(239, 86, 88);

} // namespace

LocalBackupSetModel::LocalBackupSetModel(QObject *parent) : QAbstractItemModel(parent) {}

LocalBackupSetModel::Rows LocalBackupSetModel::reset(Rows rows)
{
    beginResetModel();
    std::swap(mRows, rows);
    endResetModel();
    return rows;
}

LocalBackupSetModel::Rows LocalBackupSetModel::reorder(const Rows &from, Rows ordered, const std::vector<int> &newRow)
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

QModelIndex LocalBackupSetModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= count() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex LocalBackupSetModel::parent(const QModelIndex &) const
{
    return {};
}

int LocalBackupSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int LocalBackupSetModel::columnCount(const QModelIndex &) const
{
    return 3;
}

bool LocalBackupSetModel::hasChildren(const QModelIndex &parent) const
{
    // The rows are a flat list: the view asks this of every row it lays out.
    return !parent.isValid() && count() > 0;
}

QVariant LocalBackupSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row &item = row(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == LocalBackupSetList::NameColumn)
            return KVDisplayPath::shown(item.path);
        if (column == LocalBackupSetList::SizeColumn) {
            if (item.missing)
                return tr("File/Folder is missing");
            if (!item.readable)
                return QString();
            return BackupsetViewController::sizeText(item.size < 0 ? QStringLiteral("--") : QString::number(item.size));
        }
        if (column == LocalBackupSetList::DateColumn && !item.missing)
            return LocalBackupSetList::dateText(QDateTime::fromMSecsSinceEpoch(item.modified));
        return QString();
    case Qt::ToolTipRole:
        if (column != LocalBackupSetList::NameColumn)
            return {};
        return item.readable ? item.path : tr("%1\nThe backup service cannot read this item.").arg(item.path);
    case Qt::ForegroundRole:
        if (column == LocalBackupSetList::NameColumn && !item.readable)
            return QBrush(kCannotBackUpColour);
        return {};
    case Qt::TextAlignmentRole:
        if (column == LocalBackupSetList::SizeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case PathRole:
        return column == LocalBackupSetList::NameColumn ? QVariant(item.path) : QVariant();
    default:
        return {};
    }
}

QVariant LocalBackupSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case LocalBackupSetList::NameColumn:
        return tr("Name");
    case LocalBackupSetList::SizeColumn:
        return tr("Size");
    case LocalBackupSetList::DateColumn:
        return tr("Date Modified");
    default:
        return {};
    }
}

Qt::ItemFlags LocalBackupSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
