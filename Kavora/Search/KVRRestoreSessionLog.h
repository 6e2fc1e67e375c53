#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The session log of a restore the application ran itself (an older
// account's two-engine transfer): a log file the log page shows, with the
// reason of each item not restored as a person reads it, a summary beside
// it, and the record of the day's log index that names them.
class KVRRestoreSessionLog
{
public:
    struct Summary
    {
        QDateTime start;
        QDateTime end;
        qint64 considered = 0;
        qint64 restored = 0;
        qint64 failed = 0;
        QString destination;
        // The end as the page told it.
        QString outcome;
        bool success = false;
    };

    // The summary's lines.
    static QString summaryText(const Summary &summary);
    // Writes "<folder>/Restore_<start>.log" (the summary, then each line
    // of lines) and its ".summary" beside it, the user's own; the log's
    // path, or empty with *error.
    static QString write(const QString &folder, const Summary &summary, const QStringList &lines, QString *error);
    // The log index record's details for the page's host: "opType"
    // "Restore", "status", "startTime", the counts and "logFilePath".
    static QVariantMap recordDetails(const Summary &summary, const QString &logPath);
};
