#pragma once
#include <QString>

#include <utility>

// A new widget carrying its outlet name as its object name, so that tests
// and style sheets find it by that name.
template <typename Widget, typename... Arguments>
Widget *named(const char *name, Arguments &&...arguments)
{
    auto *widget = new Widget(std::forward<Arguments>(arguments)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}
