#pragma once
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>

#include <functional>

// Tells a model's views that the rows of a folder changed, a slice of rows
// a turn of the event loop: a view walks every row a change names (its
// height, whether it has children, where it stands on screen), which for a
// folder of 100,000 shown rows holds the window's thread for tens of
// milliseconds at once. A folder of at most kRowsAtOnce rows is told at
// once, as is the first slice of a larger one.
class RowChangeSlices : public QObject
{
public:
    static constexpr int kRowsAtOnce = 4000;

    // tellRows names rows first..last of parent (invalid: the top level) to
    // the views; it may tell about folders among them in turn.
    using TellRows = std::function<void(const QModelIndex &parent, int first, int last, const QList<int> &roles)>;
    RowChangeSlices(QAbstractItemModel *model, TellRows tellRows);

    // Every row of parent changed in roles (all of them when empty). A
    // folder still being told starts again from its first row, told now.
    void tell(const QModelIndex &parent, const QList<int> &roles);

private:
    struct Pending
    {
        QPersistentModelIndex parent;
        bool top = false;
        int next = 0;
        QList<int> roles;
    };
    // Tells the next slice of the first folder waiting; false when that
    // folder is gone or has no rows left.
    bool tellSlice(Pending &pending);
    void nextTurn();

    QAbstractItemModel *mModel;
    TellRows mTellRows;
    QList<Pending> mPending;
    QTimer mTurns;
};
