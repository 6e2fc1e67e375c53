#pragma once
#include <QString>
#include <QStringList>

// The closing summary of a classic backup: the bandwidth it ran with and
// its file counts, as lines for the daemon's session log, the run's session
// file and the summary file that the log view shows beside it.
namespace KVClassicTransferCounts {

struct Counts
{
    int total = 0;
    int success = 0;
    int inSync = 0;
    int failure = 0;
    // Files whose copy failed verification (their copies are not in the
    // account), taken out of the files backed up.
    int verificationFailed = 0;
    quint64 backedUpBytes = 0;
};

struct Settings
{
    // The in-use and idle limits, when the two-limit switch is on.
    bool twoLimits = false;
    QString inUseLimit;
    QString idleLimit;
    // The limit in force as the run ended.
    QString currentLimit;
    // The account holds files the computer never sent (its trash may have
    // them): the count of files already present says so with a mark.
    bool presentMayComeFromTrash = false;
    bool underMaintenance = false;
    int excludedCount = 0;
    // Drives holding entries of the set were not there or left during the run.
    bool drivesDisconnected = false;
};

struct Lines
{
    QStringList sessionLog;
    QStringList sessionFile;
    QStringList summary;
};

// Corrects the counts (none negative, no more backed up than considered,
// the failures those neither backed up nor present) and gives the lines.
Lines lines(Counts &counts, const Settings &run);

} // namespace KVClassicTransferCounts
