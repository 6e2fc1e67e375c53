#pragma once
#include <QString>
#include <QVariantMap>

// Whether the restore page may show the running restore's percentage
// (shouldDisplayRestorePercentage). Until the daemon has listed every file
// of the run a percentage says nothing: the page shows its busy indicator
// instead. Both kinds of report open the gate: the core operation's by its
// enumeration (progress type 2, or enumCompleted on the report that brings
// the page up to date), the job-state report's by "SizeCalculated" (or
// showPercentage, which the daemon puts on its lines once the size is
// known: on the line that brings the page up to date it decides, on a later
// one it opens the gate); a file
// version restore's progress (FileVersionRestore) opens it at once.
//
// mOtherClient: the page has seen the run's first report and has not been
// brought up to date yet (a run another client started, or one the page
// joins late); the report that does it decides from what it carries.
class RestorePercentageGate
{
public:
    // A report of the core operation (progress type 0 to 3) with its
    // operationData; firstReport when it is the first the page has of the run.
    void takeOperationReport(int progressType, const QVariantMap &operationData, bool firstReport);
    // A job-state report (its state word and data); firstReport as above.
    void takeJobState(const QString &state, const QVariantMap &data, bool firstReport);
    // The run ended, or a new one is asked for on the page.
    void reset();

    bool shouldDisplayRestorePercentage() const { return mShouldDisplayRestorePercentage; }

private:
    // A file version restore's progress needs no enumeration.
    void takeProgress(const QVariantMap &progress);

    bool mShouldDisplayRestorePercentage = false;
    bool mOtherClient = false;
};
