#pragma once
#include <QString>
#include <QVariantMap>

// The end of an autosync run that chose files for deletion: its session
// file in the profile's session logs gets the outcome and the end time, and
// the run's records go to the profile's daily log index and, with the
// session text, to the account's logs of this computer, as the daily
// periodic cleanup's do (CleanupRunReport).
//
// The session logs lie in the profile's home and are written with the
// profile's rights; the copy of the session text that is uploaded is the
// daemon's own, below its folder of the account.
class KVAutosyncSessionLog
{
public:
    KVAutosyncSessionLog() = delete;

    struct Run
    {
        QString user;
        QString profile;
        QString status;      // "Success" or "Failure"
        QString startTime;   // "MM-dd-yyyy HH:mm:ss"
        int files = 0;       // paths chosen for deletion
        QString sessionText; // what the run wrote so far
    };

    // Closes the session file, adds the index record and sends the run to
    // the account. details: {"opType": the operation's name}.
    static void sessionLogsUploadWithOperationsDetails(const QVariantMap &details, Run run);
};
