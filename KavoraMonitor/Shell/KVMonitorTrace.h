#pragma once
#include <QString>

// The monitor's trace: "<date> : <message>" lines appended to the file of
// key "MonitorTraceFilePath" in the desktop user's own log folder. Safe from
// any thread; names and states only, never a secret.
namespace KVMonitorTrace {

void log(const QString &message);
QString path();

} // namespace KVMonitorTrace
