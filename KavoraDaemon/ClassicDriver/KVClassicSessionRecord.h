#pragma once
#include "KavoraDaemon/ClassicDriver/KVClassicEndMail.h"

#include <QString>
#include <QVariantMap>

// The end-of-operation report of a classic run: its upload record (one
// "<record>" of the day's upload records, with the report text joined by
// "!!!"), the word it ends with and the counts the upload folder keeps.
namespace KVClassicSessionRecord {

// What the report names beside the run's own counts.
struct Context
{
    QString userName;
    QString startTime;
    QString machineName;
    QString applicationName;
    QString version;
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

// The result word a message and the run's status (0 success, 1 partial
// success, 2 failure, as its counts say) give.
QString resultWord(const QString &message, int operationStatus);
// The run's summary is its message.
Report build(const KVClassicEndMail::Run &run, const Context &context);

} // namespace KVClassicSessionRecord
