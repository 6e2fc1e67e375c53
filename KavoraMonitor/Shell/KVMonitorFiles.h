#pragma once
#include <QString>

namespace KVMonitorFiles {

// A small text file's content, trimmed; empty when it cannot be read.
QString text(const QString &path);

} // namespace KVMonitorFiles
