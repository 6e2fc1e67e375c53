#pragma once
#include <QString>
#include <functional>

// The sync engine's trace lines: the daemon trace and the interactive trace
// of the engine (path ids 20 and 21), each line "<date> : <text> \n" with the
// date as "EEE LLL d yyyy hh:mm:ss a" in English. Lines are buffered and
// written when the buffer passes 51199 characters or when a line asks for a
// flush. Until files are set, lines are dropped; tests install a writer of
// their own to read them.
class SyncTrace
{
public:
    enum class Kind { Daemon, Interactive };

    SyncTrace() = delete;

    static void daemon(const QString &line, bool flush = true);
    static void interactive(const QString &line, bool flush = true);

    static void setTraceFiles(const QString &daemonTracePath, const QString &interactiveTracePath);
    // Writes what is buffered.
    static void flush();

    using Writer = std::function<void(Kind kind, const QString &line, bool flush)>;
    // Replaces where lines go; an empty writer restores the trace files.
    static void setWriter(Writer writer);

    static QString traceLine(const QString &text);
};
