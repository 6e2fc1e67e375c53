/*
 * Presents one page of search hits as a flat table with a checkbox in the name column. The rows
 * come from the shared base, and the ticks lie in a vector beside them, one entry for each row at
 * the same position. Hits that cannot be restored are never ticked, and each way of setting a tick
 * checks this for itself. A click in the view only asks for a change through a signal; the tick
 * itself changes when the owner calls back.
 */
#include "Kavora/Search/SearchHitModel.h"

#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Search/SearchViewController.h"

SearchHitModel::SearchHitModel(QObject *parent) : SharedRowsModel(parent) {}

SearchHitModel::Rows SearchHitModel::showPage(Rows hits, std::vector<bool> ticked)
{
    // Read once for each page rather than for each cell, so a changed date format shows from the
    // next page on.
    mDatePattern = KVDisplayFormat::dateTimePattern();
    // Fits the ticks to the rows: missing entries become unticked, surplus ones are cut, and a
    // null page leaves none. This has to come before hits is moved away below.
    ticked.resize(hits ? hits->size() : 0, false);
    for (size_t at = 0; at < ticked.size(); ++at)
        ticked[at] = ticked[at] && hits->at(at).restorable;
    // The ticks go in with the rows: the view asks for neither in between.
    mTicked = std::move(ticked);
    return reset(std::move(hits));
}

void SearchHitModel::setTicked(int row, bool ticked)
{
    // An unchanged tick returns early as well, so the view is not told of a change that did not
    // happen.
    if (row < 0 || row >= count() || !this->row(row).restorable || isTicked(row) == ticked)
        return;
    mTicked[size_t(row)] = ticked;
    const QModelIndex name = index(row, NameColumn);
    emit dataChanged(name, name, {Qt::CheckStateRole});
}

void SearchHitModel::setAllTicked(bool ticked)
{
    // Clearing touches every row, while ticking passes over hits that cannot be restored. One
    // signal then covers the whole column instead of one for each row.
    for (int at = 0; at < count(); ++at)
        mTicked[size_t(at)] = ticked && row(at).restorable;
    // An empty page has no first or last row to name in the signal.
    if (count() > 0)
        emit dataChanged(index(0, NameColumn), index(count() - 1, NameColumn), {Qt::CheckStateRole});
}

QString SearchHitModel::text(int at, int column) const
{
    if (at < 0 || at >= count())
        return {};
    const SearchHit &hit = row(at);
    switch (column) {
    case NameColumn: {
        const QString shown = RestoreTreeModel::displayName(hit.path);
        return hit.restorable ? shown : shown + tr(" (cannot be restored)");
    }
    case SizeColumn:
        return hit.folder ? QStringLiteral("-") : TRUtility::formatedFileSizeAsString(hit.size);
    case DateColumn: {
        // A time that cannot be read is shown as the text it came in, not as an empty cell.
        const QDateTime date = SearchViewController::hitTime(hit.modified);
        return date.isValid() ? KVDisplayFormat::dateTime(date, mDatePattern) : hit.modified;
    }
    case VersionColumn:
        return hit.version;
    default:
        return {};
    }
}

int SearchHitModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SearchHitModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const SearchHit &hit = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() != NameColumn)
            return {};
        return hit.restorable ? RestoreTreeModel::displayName(hit.path)
                              : tr("This name cannot be restored safely: it holds \"..\", \"/\" or a line break.");
    case Qt::CheckStateRole:
        // Returning no value, rather than Unchecked, keeps the view from drawing a checkbox at
        // all.
        if (index.column() != NameColumn || !hit.restorable)
            return {};
        return isTicked(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool SearchHitModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != NameColumn || index.row() >= count()
        || !row(index.row()).restorable)
        return false;
    // Nothing is stored here: the true result means the request was passed on, and the box follows
    // once setTicked() announces the change. Any state other than Checked asks for unticking.
    emit tickAsked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant SearchHitModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return tr("Name");
    case SizeColumn:
        return tr("Size");
    case DateColumn:
        return tr("Date Modified");
    case VersionColumn:
        return tr("Version");
    default:
        return {};
    }
}

Qt::ItemFlags SearchHitModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Must agree with the conditions in setData(), otherwise a box could look clickable and refuse
    // the click.
    if (index.column() == NameColumn && index.row() < count() && row(index.row()).restorable)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
