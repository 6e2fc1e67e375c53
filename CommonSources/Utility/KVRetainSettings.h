#pragma once
#include <QString>

// The retain switches of the property list at RetainDetailsFile, written
// with both switches "0" by the daemon at start. Each switch is on only when
// its entry is the text "1"; a missing file, a missing entry or any other
// value means off. The file is read at every call, so a change takes effect
// at once.
class KVRetainSettings
{
public:
    KVRetainSettings() = delete;

    // "ShouldRetainLogs": while on, the loggers never empty or cut a log.
    static bool shouldRetainLogs();
    // "ShouldRetainCoreOperationFiles": while on, engine runs keep their
    // output, error and argument files.
    static bool shouldRetainCoreOperationFiles();

    // The text stored under the entry ("" when the file or the entry is missing).
    static QString retainSetting(const QString &entry);
};
