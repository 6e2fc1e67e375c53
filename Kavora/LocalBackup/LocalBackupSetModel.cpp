/*
 * Answers the table's questions about the local backup set, by role first and column second, from
 * the rows that SharedRowsModel holds. A row's two flags steer the answers: a missing item gets a
 * text in place of its size and no date, an unreadable one a red name and a longer tooltip. The
 * column numbers come from LocalBackupSetList and must agree with columnCount and headerData.
 */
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

LocalBackupSetModel::LocalBackupSetModel(QObject *parent) : SharedRowsModel(parent) {}

int LocalBackupSetModel::columnCount(const QModelIndex &) const
{
    return 3;
}

QVariant LocalBackupSetModel::data(const QModelIndex &index, int role) const
{
    // An index past the rows now held answers with nothing instead of reading beyond them.
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row &item = row(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == LocalBackupSetList::NameColumn)
            return KVDisplayPath::shown(item.path);
        if (column == LocalBackupSetList::SizeColumn) {
            // Missing is tested before unreadable, so an item that is both says that it is
            // missing.
            if (item.missing)
                return tr("File/Folder is missing");
            if (!item.readable)
                return QString();
            // A negative size is one not known yet and goes in as "--"; 2048 goes in as the text
            // "2048".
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
    // Rows carry no drop flag: a drop is for the list as a whole, which the invalid index stands
    // for.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
