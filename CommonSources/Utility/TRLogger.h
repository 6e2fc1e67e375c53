#pragma once
#include <QDateTime>
#include <QString>

// A logger of class functions only: no buffer, no state. Each call appends
// one line straight to a file (writeToFile), after the user-name mapping and
// the module-name substitution every logger applies.
//
// Log lines are plain: the message and a line feed, no date, no kind word
// (the kind is accepted and not written). Its trace lines carry the date as
// "EEE LLL d yyyy h:m:s a" (no leading zeros) and, but for the monitor
// trace, no line feed.
//
// It also names the per-operation session-log files, returns the tail of a
// log for reports, and merges a continuous-backup session file into the
// day's session log.
class TRLogger
{
public:
    enum Kind { Information = 0, Success = 1, Error = 2, Warning = 3 };

    // Size from which clearLogs empties a file.
    static constexpr qint64 kLogSizeCap = 512001;
    // How much of a log getUTT8StringFromFile returns (UTF-16 units).
    static constexpr qsizetype kTailCharacters = 13312;

    // Nothing for a null message.
    static void logMsg(const QString &message, int kind, const QString &path);
    static void logInfoToFile(const QString &path, const QString &message);
    static void logSuccessToFile(const QString &path, const QString &message);
    static void logErrorToFile(const QString &path, const QString &message);
    static void logWarningToFile(const QString &path, const QString &message);

    static void logDaemonSession(const QString &message);
    // Then, always, the size cap on that log.
    static void logTravineSession(const QString &message);
    static void writeSessionLog(const QString &message, const QString &path);
    // The target ends up holding the session file's text, then its own
    // former text; the session file takes the target's place.
    static void insertCDPSessionLogFile(const QString &sessionFile, const QString &target);

    // "Backup", "Restore", ... by operation code (1 to 11) directly followed
    // by the time as "LL-d-yyyy-H-m-s"; empty for other codes.
    static QString constructSessionFileNameforOperarion(int operationCode,
                                                        const QDateTime &when = QDateTime::currentDateTime());
    // Empties the file when it holds kLogSizeCap bytes or more.
    static void clearLogs(const QString &path);

    static void clearErrorLogForScheduledBackup();
    static void writeErrorMessageForScheduledBackup(const QString &message);
    static QString getErrorLogContentForScheduledBackup();
    // The file's text, at most its last kTailCharacters; empty when unreadable.
    static QString getUTT8StringFromFile(const QString &path);

    static void logInteractiveTrace(const QString &message);
    static void logAppInterfaceTrace(const QString &message);
    static void logDaemonTrace(const QString &message);
    // With a line feed; then, always, the size cap on the monitor trace.
    static void logMonitorTrace(const QString &message);

    // The two sides of the user-name mapping (both empty in this program).
    static QString mappedUserName() { return QString(); }
    static QString actualUserName() { return QString(); }

    static QString traceDate(const QDateTime &when);

private:
    static QString mapped(const QString &line);
    static void appendTrace(const char *fileKey, const QString &message, bool lineFeed);
};
