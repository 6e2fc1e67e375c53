#pragma once
#include <QString>
#include <QStringList>

// What a quota run of the storage tool ("--get-quota") answered, as the sync
// engine and the monitor read it.
struct StovaQuotaReading
{
    enum class State { Read, Unavailable, Failed };
    State state = State::Failed;
    QString used;  // bytes, the tool's text
    QString total; // bytes, the tool's text
    QString error;

    // The tool's output lines: an element cut over two lines is joined
    // first; the last values given win. "Unable to retrieve the quota" makes
    // the reading unavailable (worth a retry); no value at all fails it.
    static StovaQuotaReading fromLines(const QStringList &lines);
};
