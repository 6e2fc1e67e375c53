#pragma once
#include <QHeaderView>
#include <QPoint>

class QTreeView;

// The column header of the lists that sort by a click: a double click is
// not a second command. Its first click sorts as any click does; the
// second neither sorts again nor fits a column to its contents, so a
// column the user sized keeps its width. A quick third click at the same
// place belongs to the same gesture: the display delivers it as a plain
// press, and it sorts nothing either.
class CustomHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit CustomHeaderView(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    // Gives the list this header, keeping one it already has.
    static CustomHeaderView *placeOn(QTreeView *list);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Whether a press continues the double click before it: the left
    // button, within the double-click interval of the last press and
    // near where it was.
    bool continuesMultiClick(const QMouseEvent *press) const;
    void notePress(const QMouseEvent *press);

    bool mInMultiClick = false;
    bool mDropRelease = false;
    quint64 mLastPressMs = 0;
    QPoint mLastPressAt;
};
