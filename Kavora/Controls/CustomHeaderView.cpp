#include "Kavora/Controls/CustomHeaderView.h"

#include <QMouseEvent>
#include <QTreeView>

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

void CustomHeaderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A display delivers a double click in place of the second press: the
    // first press and release have already done what a click does.
    event->accept();
}
