#pragma once
#include <QBoxLayout>
#include <QProgressBar>
#include <QWidget>

// Small pieces the application's forms and windows share: controls carry
// the outlet names that controllers and tests find them by.
namespace WidgetParts {

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A thin bar that runs while something is under way; hidden until then.
inline QProgressBar *busyIndicator(const char *name)
{
    auto *bar = named(new QProgressBar, name);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    bar->hide();
    return bar;
}

// A dialog's button row: the dismissing button left, the action right.
inline QHBoxLayout *buttonRow(QWidget *dismiss, QWidget *action)
{
    auto *row = new QHBoxLayout;
    row->addWidget(dismiss);
    row->addStretch(1);
    row->addWidget(action);
    return row;
}

} // namespace WidgetParts
