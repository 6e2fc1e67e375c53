#pragma once
#include "Platform/SerialQueue.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// Appends text to a file in UTF-8. Nothing happens when the path or the text
// is empty. A missing file is created for its folder's owner alone (0600:
// the root daemon's traces name every user's paths and accounts); a missing
// folder is not, and the text is then dropped without report, as it is when
// the path names a symbolic link (never followed, so a root writer cannot be
// led to append elsewhere). Each call is
// one append of the whole text under an exclusive lock on the file, so texts
// of concurrent writers (threads of this process or other processes that
// append through this function) never interleave; an append that fails part
// way (a full disk) is cut back, so the file never ends in half a text. The
// file stays open between appends while it is still the one at its name
// (OpenLogFiles).
void writeToFile(const QString &path, const QString &text);

// The shared buffered logger of a program: one in-memory buffer per log,
// appended to the log's file when it reaches 51200 characters (UTF-16 units)
// or when the caller asks for a flush.
//
// A null QString is a missing message; an empty one is a present message
// without text (it adds no line but lets a flush write the pending buffer).
//
// Seven traces (daemon, interactive, application interface, operation,
// remote, deduplication, schedule) each run synchronously on a serial queue:
// the caller returns when its line is buffered and, when due, written (on
// its own thread when the queue is idle, see SerialQueue::SyncRuns). Trace
// and session-log files are named by keys of the key resource, looked up at
// every call. After each call (but the remote trace's) a log of 204801 bytes
// or more is emptied unless logs are to be retained (KVRetainSettings).
//
// Session logs and session files keep one buffer per file, so a line is
// only ever written to the file its call named. They all run on the
// "daemon_session" queue.
//
// The process owns the one instance (progressLogger); it is never destroyed.
// Lines still buffered when the process ends are lost unless flushAll runs.
class TRBackupProgressLogger
{
public:
    static constexpr qsizetype kWriteThreshold = 51200;
    static constexpr qint64 kLogSizeCap = 204801;

    // The profile (Linux user) the calling thread works for while it lives:
    // every trace and session line the thread writes then carries the field
    // "[profile=<name>] " before its text, written here and not by the
    // caller, so a report for one user can pick that user's lines exactly
    // (a user named like a word of another user's line gets none of them).
    // An empty name, or none, writes no field. Scopes nest.
    class Subject
    {
    public:
        explicit Subject(const QString &profile);
        ~Subject();
        Subject(const Subject &) = delete;
        Subject &operator=(const Subject &) = delete;
        static QString current();

    private:
        QString mPrevious;
    };
    // "[profile=<name>] ".
    static QString subjectField(const QString &profile);
    // The lines of a trace or session log that carry the profile's field
    // (after the date and, in session lines, "Information : ").
    static QString linesOfProfile(const QString &text, const QString &profile);

    static TRBackupProgressLogger *progressLogger();

    // Traces: "%@ : %@ \n" lines (date, message).
    void logDaemonTrace(const QString &message, bool flush);
    void logInteractiveTrace(const QString &message, bool flush);
    void logAppInterfaceTrace(const QString &message, bool flush);
    void logOperationTrace(const QString &message, bool flush);
    // The same for many lines at once: written as the lines one by one
    // would be, for one pass through the trace queue.
    void logOperationTraces(const QStringList &messages);
    void logDedupTrace(const QString &message, bool flush);
    void logScheduleTrace(const QString &message, bool flush);
    // No module-name substitution and no size cap; a flush with a missing
    // message still writes what is pending.
    void logRemoteTrace(const QString &message, bool flush);
    // Its own buffer, written to PostRequestTraceFilePath; no size cap.
    void postRequestTrace(const QString &message, bool flush);

    // Session logs: "%@ : Information : %@ \n" lines. A missing message
    // makes the first two calls do nothing at all.
    void logDaemonSession(const QString &message, bool flush);    // ScheduledBackupLog
    void logTravineSession(const QString &message, bool flush);   // InteractiveSessionLog
    // SyncInteractiveSessionLogFilePath (standardized); adds a line even for
    // a missing message and also renames "in travine" to the program's name.
    void logSyncInteractiveSession(const QString &message, bool flush);
    // Cleanup variants: a line even for a missing message; the user changes
    // neither the line nor the file.
    void logDaemonSessionforTRCleanup(const QString &message, bool flush, const QString &user);
    void logTravineSessionforTRCleanup(const QString &message, bool flush, const QString &user);

    // Session files named by the caller: "%@\n" lines. A missing message is
    // a flush request for that file; no size cap.
    void writeSessionLog(const QString &message, const QString &path, bool flush);
    void writeSessionLogforTRCleanup(const QString &message, const QString &path, bool flush,
                                     const QString &user);
    // Drops the pending lines of every caller-named session file unwritten.
    void refreshSessionLogBuffer();

    // The size cap: empties the file at path when it holds kLogSizeCap bytes
    // or more, unless logs are to be retained. A smaller or missing file, or
    // one whose size cannot be read, is left alone.
    void clearLogs(const QString &path);
    // Writes the pending daemon trace now (and empties its buffer).
    void writeUsingMainThread();
    // Writes every pending buffer of every log now; for a clean exit.
    void flushAll();

    // Line formats.
    // "EEE LLL d yyyy hh:mm:ss a" in English, whatever the process locale:
    // "Tue Mar 5 2024 02:07:09 PM".
    static QString formattedDate(const QDateTime &when);
    // Without a time, the current one (its text is made once a second).
    static QString traceLine(const QString &message);
    static QString traceLine(const QString &message, const QDateTime &when);
    static QString sessionLine(const QString &message);
    static QString sessionLine(const QString &message, const QDateTime &when);
    static QString plainLine(const QString &message);
    // Every "::travine", in any case, becomes "::" and the lower-cased
    // value of ApplicationName.
    static QString substituteModuleName(const QString &text);

private:
    TRBackupProgressLogger();

    void bufferTrace(QString &buffer, const QString &path, const QString &message, bool flush);
    void logTrace(SerialQueue &queue, QString &buffer, const char *fileKey, const QString &message,
                  bool flush);
    void appendSessionText(QHash<QString, QString> &buffers, const QString &path, const QString &text,
                           bool writeNow, bool capped);
    void logKeyedSession(const char *fileKey, const QString &line, bool flush);
    static void writeBuffer(const QString &path, QString &buffer);

    QString mInteractiveTraceMsgs;
    QString mOperationTraceMsgs;
    QString mAppInterfaceTraceMsgs;
    QString mDaemonTraceMsgs;
    QString mDedupTraceMsgs;
    QString mRemoteTraceMsgs;
    QString mScheduleTraceMsgs;
    QString mPostRequestTraceMsgs;
    // Pending lines per file: the session logs named by keys, and the
    // session files named by callers.
    QHash<QString, QString> mSessionLogBuffers;
    QHash<QString, QString> mSessionFileBuffers;

    SerialQueue remoteTraceQueue;
    SerialQueue daemonTraceQueue;
    SerialQueue interactiveTraceQueue; // interactive and application-interface traces
    SerialQueue operationsTraceQueue;
    SerialQueue dedupTraceQueue;
    SerialQueue daemonSessionQueue;
    SerialQueue scheduleTraceQueue;
};
