#pragma once
#include <QStackedWidget>

// A stack of pages that is as large as the page it shows, not as the
// largest of them: a short page keeps its window free of a scroll bar that
// only a hidden, taller page asked for. A page that wraps its text asks
// for the height it needs at the stack's width in its minimum size (the
// stack's own layout would answer the tallest page's height for a width).
class KVCurrentPageStack : public QStackedWidget
{
    Q_OBJECT
public:
    explicit KVCurrentPageStack(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent *event) override;
};
