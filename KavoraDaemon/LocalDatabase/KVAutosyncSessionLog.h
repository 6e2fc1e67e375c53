#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantMap>

// The end of an autosync run that chose files for deletion: its session
// file in the profile's session logs gets the outcome and the end time, the
// profile's daily log index a record of the run (as a periodic cleanup, so
// the log viewers list it), and the record with the session text goes to
// the account's logs folder of this computer
// ("/backup_restore_logs_do_not_delete/<computer>") through an operation's
// session-file controller and the storage tool.
//
// The session logs lie in the profile's home and are written with the
// profile's rights; the copy that is uploaded is the daemon's own, below its
// folder of the account.
class KVAutosyncSessionLog
{
public:
    KVAutosyncSessionLog() = delete;

    struct Run
    {
        QString user;
        QString profile;
        QString status; // "Success" or "Failure"
        QString startTime; // "MM-dd-yyyy HH:mm:ss"
        int files = 0;  // paths chosen for deletion
        QString sessionText; // what the run wrote so far
    };

    // The record the account's logs keep of the run.
    static QString uploadRecord(const Run &run, const QVariantMap &details, const QString &sessionFileName,
                                const QDateTime &now);
    // The same record as the profile's daily log index keeps it.
    static QString indexRecord(const QString &uploadRecord, const Run &run, const QString &sessionFile,
                               const QString &indexFile, const QString &endTime, const QDateTime &now);

    // Closes the session file, adds the index record and sends the run to
    // the account. details: {"opType": the operation's name}.
    static void sessionLogsUploadWithOperationsDetails(const QVariantMap &details, Run run);
};
