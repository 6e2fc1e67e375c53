#pragma once
#include <QString>

// Desktop notices of the monitor through org.freedesktop.Notifications on
// the user's session bus; sent without waiting, dropped when no notice
// server runs.
namespace KVMonitorNotices {

void show(const QString &title, const QString &text);

} // namespace KVMonitorNotices
