#include "Kavora/Controls/CustomHeaderView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTreeView>

#include <utility>

CustomHeaderView::CustomHeaderView(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
{
}

CustomHeaderView *CustomHeaderView::placeOn(QTreeView *list)
{
    if (auto *placed = qobject_cast<CustomHeaderView *>(list->header()))
        return placed;
    // The new header starts as the list's own did: the list's defaults and
    // whatever its owner set before.
    QHeaderView *old = list->header();
    auto *header = new CustomHeaderView(Qt::Horizontal, list);
    header->setSectionsMovable(old->sectionsMovable());
    header->setDefaultAlignment(old->defaultAlignment());
    header->setSectionsClickable(old->sectionsClickable());
    header->setSortIndicatorShown(old->isSortIndicatorShown());
    header->setStretchLastSection(old->stretchLastSection());
    list->setHeader(header);
    return header;
}

bool CustomHeaderView::continuesMultiClick(const QMouseEvent *press) const
{
    if (!mInMultiClick || press->button() != Qt::LeftButton || press->timestamp() < mLastPressMs)
        return false;
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    return press->timestamp() - mLastPressMs <= interval
        && (press->position().toPoint() - mLastPressAt).manhattanLength() <= QApplication::startDragDistance();
}

void CustomHeaderView::notePress(const QMouseEvent *press)
{
    mLastPressMs = press->timestamp();
    mLastPressAt = press->position().toPoint();
}

void CustomHeaderView::mousePressEvent(QMouseEvent *event)
{
    // The display ends its double click once it has delivered one, so the
    // third press of a quick triple click arrives as a plain press.
    const bool continues = continuesMultiClick(event);
    notePress(event);
    mDropRelease = continues;
    if (continues) {
        event->accept();
        return;
    }
    mInMultiClick = false;
    QHeaderView::mousePressEvent(event);
}

void CustomHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(mDropRelease, false)) {
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void CustomHeaderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A display delivers a double click in place of the second press: the
    // first press and release have already done what a click does.
    mInMultiClick = event->button() == Qt::LeftButton;
    notePress(event);
    event->accept();
}
