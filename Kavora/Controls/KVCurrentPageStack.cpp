/*
 * Answers a page stack's size questions from the current page alone, and has the layouts measure
 * again when that page or its wrapping width changes.
 */
#include "Kavora/Controls/KVCurrentPageStack.h"

#include <QResizeEvent>

KVCurrentPageStack::KVCurrentPageStack(QWidget *parent)
    : QStackedWidget(parent)
{
    // The hints change with the page shown: the layouts above measure again.
    connect(this, &QStackedWidget::currentChanged, this, &QWidget::updateGeometry);
}

QSize KVCurrentPageStack::sizeHint() const
{
    const QWidget *page = currentWidget();
    return page ? page->sizeHint().expandedTo(minimumSizeHint()) : QSize(0, 0);
}

QSize KVCurrentPageStack::minimumSizeHint() const
{
    const QWidget *page = currentWidget();
    if (!page)
        return QSize(0, 0);
    QSize least = page->minimumSizeHint().expandedTo(page->minimumSize());
    // Wrapped text can need more than the page's plain minimum: with a minimum height of 40 and 90
    // needed at this width, 90 is answered.
    if (page->hasHeightForWidth() && width() > 0)
        least.setHeight(qMax(least.height(), page->heightForWidth(width())));
    return least;
}

void KVCurrentPageStack::resizeEvent(QResizeEvent *event)
{
    QStackedWidget::resizeEvent(event);
    const QWidget *page = currentWidget();
    // Height changes are left out, since a new height does not alter the wrapping.
    if (page && page->hasHeightForWidth() && event->size().width() != event->oldSize().width())
        updateGeometry();
}
