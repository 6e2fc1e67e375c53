#include "Kavora/Shell/KVMainTableView.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

const QColor KVMainTableView::kMarkerColor(0x2d, 0x54, 0x78);

namespace {

// Draws the marker under the row's text in place of the style's selection.
class MarkerDelegate : public QStyledItemDelegate
{
public:
    explicit MarkerDelegate(KVMainTableView *list) : QStyledItemDelegate(list), mList(list) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain(option);
        if (option.state & QStyle::State_Selected) {
            plain.state &= ~QStyle::State_Selected;
            if (mList->isLoggedIn()) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->fillPath(KVMainTableView::markerPath(option.rect), KVMainTableView::kMarkerColor);
                painter->fillPath(KVMainTableView::notchPath(option.rect), mList->window()->palette().color(QPalette::Window));
                painter->restore();
            }
        }
        QStyledItemDelegate::paint(painter, plain, index);
    }

private:
    KVMainTableView *mList;
};

} // namespace

KVMainTableView::KVMainTableView(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new MarkerDelegate(this));
}

void KVMainTableView::setIsLoggedIn(bool loggedIn)
{
    if (mIsLoggedIn == loggedIn)
        return;
    mIsLoggedIn = loggedIn;
    viewport()->update();
}

namespace {

// The bar fills the row but a thin edge above and below.
QRectF barOf(const QRect &row)
{
    return QRectF(row).adjusted(0, 2, 0, -2);
}

} // namespace

QPainterPath KVMainTableView::notchPath(const QRect &row)
{
    // A triangle with its base on the bar's right end and its tip in the row.
    const QRectF bar = barOf(row);
    const qreal half = bar.height() * 0.3;
    QPainterPath notch;
    notch.moveTo(bar.right() + 1, bar.center().y() - half);
    notch.lineTo(bar.right() + 1 - half, bar.center().y());
    notch.lineTo(bar.right() + 1, bar.center().y() + half);
    notch.closeSubpath();
    return notch;
}

QPainterPath KVMainTableView::markerPath(const QRect &row)
{
    QPainterPath marker;
    marker.addRect(barOf(row));
    return marker.subtracted(notchPath(row));
}
