#pragma once
#include <QWidget>

// The dark, rounded body of the monitor's small note windows: black at 85 %
// with corners of radius 7 on a see-through window.
class RoundedCornersView : public QWidget
{
public:
    explicit RoundedCornersView(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};
