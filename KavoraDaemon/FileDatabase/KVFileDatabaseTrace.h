#pragma once
#include <QString>

// Trace lines of the file database: errors go to the deduplication trace,
// written at once (a flush with every line).
void logDedupTrace(const QString &message);
// Lines that belong to a core operation go to the interactive trace.
void logInteractiveTrace(const QString &message);
