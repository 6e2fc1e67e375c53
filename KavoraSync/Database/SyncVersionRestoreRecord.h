#pragma once
#include <QString>
#include <QtGlobal>

// The versions tool's record of its restores, which the sync engine follows
// to tell the file manager that a version restore started and ended: the
// tool runs as its own program, and the engine alone holds the link to the
// file manager. The record keeps the time of the last start and of the last
// end, so that a start and an end that both fall between two looks of the
// engine are both told, in their order.
//
// Text of the file: "started <ms since epoch>\nended <ms since epoch>\n".
struct SyncVersionRestoreRecord
{
    qint64 startedMs = 0;
    qint64 endedMs = 0;

    // home + "/Downloads/.version.restore"; empty for a user without a home.
    static QString file(const QString &consoleUser);
    // A missing or unreadable file reads as no restore ever (both 0).
    static SyncVersionRestoreRecord read(const QString &path);
    // Notes a start or an end now, keeping the other time; false when the
    // file could not be written.
    static bool markStarted(const QString &path);
    static bool markEnded(const QString &path);

    bool operator==(const SyncVersionRestoreRecord &) const = default;

private:
    static bool mark(const QString &path, bool started);
};
