#pragma once
#include <QHeaderView>

class QTreeView;

// The column header of the lists that sort by a click: a double click is
// not a second command. Its first click sorts as any click does; the
// second neither sorts again nor fits a column to its contents, so a
// column the user sized keeps its width.
class CustomHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit CustomHeaderView(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    // Gives the list this header, keeping one it already has.
    static CustomHeaderView *placeOn(QTreeView *list);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
