#pragma once
#include "CommonSources/Utility/DailyLogIndex.h"

#include <QString>

class ClientOnlineLogController;

// The end of a run that removes from the account what was deleted on the
// computer (the daily periodic cleanup, autosync): its record in the
// profile's daily log index, as a periodic cleanup the log viewers list,
// and the same record, with the run's session file, staged for the
// account's logs folder of this computer
// ("/backup_restore_logs_do_not_delete/<computer>"). Both records share
// their head: the account, the outcome, the reference text and the session
// file's name.
namespace CleanupRunReport {

struct Run
{
    QString account;
    QString status;    // "Success" or "Failure"
    QString startTime; // session-log time ("MM-dd-yyyy HH:mm:ss")
    QString endTime;
    qint64 files = 0;      // paths chosen for deletion
    QString sessionFile;   // the run's session file in the profile's session logs
    QString sessionsFolder; // the profile's session logs folder
    QString accountFolder;  // the daemon's folder of the account
    QString computerFolder; // the account's folder of this computer
};

// The operation's name in the uploaded record ("Automatic Sync") and its
// number in the index ("10").
QString operationName();
QString operationCode();

// Adds the index record; the caller holds the rights the session logs
// need. False when it could not be written.
bool appendIndexRecord(const Run &run, const QString &uploadedSessionName);
// Stages the record and the log's session file for the account.
void upload(ClientOnlineLogController &log, const Run &run);

} // namespace CleanupRunReport
