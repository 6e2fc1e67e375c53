#include "Kavora/Backup/RowChangeSlices.h"

#include <QAbstractItemModel>

RowChangeSlices::RowChangeSlices(QAbstractItemModel *model, TellRows tellRows)
    : QObject(model), mModel(model), mTellRows(std::move(tellRows))
{
    mTurns.setInterval(0);
    connect(&mTurns, &QTimer::timeout, this, &RowChangeSlices::nextTurn);
    // A model laid out anew has no rows left to tell about.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        mPending.clear();
        mTurns.stop();
    });
}

void RowChangeSlices::tell(const QModelIndex &parent, const QList<int> &roles)
{
    const bool top = !parent.isValid();
    // A folder already waiting starts again, its first slice told now like
    // any other's, and keeps its place among the folders waiting. It is
    // taken out while its rows are told (a folder among them may be added).
    qsizetype place = mPending.size();
    Pending pending{QPersistentModelIndex(parent), top, 0, roles};
    for (qsizetype i = 0; i < mPending.size(); ++i) {
        if (mPending.at(i).top == top && (top || mPending.at(i).parent == parent)) {
            if (mPending.at(i).roles != roles)
                pending.roles.clear();
            mPending.removeAt(i);
            place = i;
            break;
        }
    }
    if (!tellSlice(pending))
        return;
    mPending.insert(std::min(place, mPending.size()), pending);
    mTurns.start();
}

bool RowChangeSlices::tellSlice(Pending &pending)
{
    if (!pending.top && !pending.parent.isValid())
        return false;
    const QModelIndex parent = pending.top ? QModelIndex() : QModelIndex(pending.parent);
    const int rows = mModel->rowCount(parent);
    if (pending.next >= rows)
        return false;
    const int last = std::min(rows, pending.next + kRowsAtOnce) - 1;
    const int first = pending.next;
    pending.next = last + 1;
    mTellRows(parent, first, last, pending.roles);
    return pending.next < rows;
}

void RowChangeSlices::nextTurn()
{
    if (mPending.isEmpty()) {
        mTurns.stop();
        return;
    }
    // The entry may move while rows are told (a folder among them is
    // added): it is taken out first and put back when rows are left.
    Pending pending = mPending.takeFirst();
    if (tellSlice(pending))
        mPending.prepend(pending);
    if (mPending.isEmpty())
        mTurns.stop();
}
