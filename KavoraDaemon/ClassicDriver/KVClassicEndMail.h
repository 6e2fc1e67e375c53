#pragma once
#include <QDateTime>
#include <QString>

class KavoraUserData;

// The notice e-mail at the end of a classic backup, sent through the
// account web service's notification script when the user's notification
// settings ask for one after every run, or after a failed one. It carries
// the run's counts and how it ended.
namespace KVClassicEndMail {

struct Run
{
    QString profile;
    bool scheduled = false;
    // The time of the schedule job a scheduled run belongs to.
    QDateTime scheduleTime;
    // "Success", "Success*", "Failure" or "Cancelled".
    QString status;
    // How the run ended, as its session log says it.
    QString summary;
    QDateTime started;
    QDateTime ended;
    int successCount = 0;
    int failureCount = 0;
    int inSyncCount = 0;
    int totalCount = 0;
    quint64 backedUpBytes = 0;
    // The run's closing summary, for the summary file beside its details
    // log.
    QString transferSummary;
};

// Sends it on a thread of its own, so that the run's end waits for no web
// request; the outcome goes to the daemon trace.
void send(const KavoraUserData &user, const Run &run);

} // namespace KVClassicEndMail
