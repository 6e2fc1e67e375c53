#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>

// A round progress figure that is also a button: a ring that fills
// clockwise from twelve o'clock with the percentage, and the percentage
// ("45%") in its centre. A click is the button's clicked signal, which its
// page turns into "show me the progress".
class ProgressBarView : public QAbstractButton
{
    Q_OBJECT
public:
    // The ring's outer radius and its inner disc's: the ring is 3 wide.
    static constexpr int kOuterRadius = 25;
    static constexpr int kInnerRadius = 22;

    explicit ProgressBarView(QWidget *parent = nullptr);

    // A whole percentage; a value outside 0..100 shows as its nearer end.
    // The figure is redrawn with the new value.
    void setProgress(int progress);
    int progress() const { return mProgress; }
    // The ring's and the text's colour.
    QColor textColor() const { return mTextColor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int mProgress = 0;
    QFont mFont;
    QColor mTextColor;
};
