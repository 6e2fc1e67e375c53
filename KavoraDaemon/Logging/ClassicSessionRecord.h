#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantMap>

// The end-of-operation report of a classic run: its upload record (one
// "<record>" of the day's upload records, with the report text joined by
// "!!!"), the word it ends with and the counts the upload folder keeps.
namespace ClassicSessionRecord {

struct Run
{
    QString userName;
    // The run's last message, as its session log ends.
    QString message;
    // 0 success, 1 partial success, 2 failure, as the run's counts say.
    int operationStatus = 2;
    bool scheduled = false;
    QString startTime;
    QDateTime ended;
    QString machineName;
    QString applicationName;
    QString version;
    int totalCount = 0;
    int successCount = 0;
    int failureCount = 0;
    int inSyncCount = 0;
    quint64 bytes = 0;
    // The name of the operation's session file; empty when there is none.
    QString sessionFileName;
};

struct Report
{
    QString record;
    // "Success", "Success*", "Failure", "Cancelled", or empty for a run that
    // had nothing to send.
    QString word;
    // "FileCount", "AlreadyPresent", "SuccessCount", "FailureCount".
    QVariantMap counts;
    // The message as the report gives it.
    QString message;
};

// The result word a message and the run's counts give.
QString resultWord(const QString &message, int operationStatus);
Report build(const Run &run);

} // namespace ClassicSessionRecord
