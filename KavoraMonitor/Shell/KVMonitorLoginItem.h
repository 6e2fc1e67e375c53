#pragma once
#include <QString>

// The monitor's start with the desktop session: the XDG autostart entry
// "KavoraMonitor.desktop" in the user's autostart folder, made from the
// entry that ships with the monitor and naming this program.
namespace KVMonitorLoginItem {

// home: the user's home folder; the entry goes to <home>/.config/autostart.
QString entryPath(const QString &home);
// Adds (on) or removes (off) the entry; false when it could not be written.
bool set(const QString &home, bool on, const QString &programPath);

} // namespace KVMonitorLoginItem
