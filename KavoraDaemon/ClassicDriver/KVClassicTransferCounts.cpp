/*
 * Brings a run's counts into line with one another, then writes them out as three sets of lines
 * with slightly different wording. The corrections come first because the later lines, and the
 * choice of which to show, rest on them. The caller's Counts object is changed in place, so it
 * holds the corrected figures afterwards.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicTransferCounts.h"

#include "CommonSources/Utility/TRUtility.h"

#include <QVariant>

#include <algorithm>

namespace KVClassicTransferCounts {

Lines lines(Counts &counts, const Settings &run)
{
    counts.success = std::max(counts.success, 0);
    counts.total = std::max(counts.total, 0);
    counts.failure = std::max(counts.failure, 0);
    counts.inSync = std::max(counts.inSync, 0);
    // This cap comes before the verification failures are taken off: with 12 successes of 10 files
    // and 2 failed verifications, 10 and then 8 remain.
    counts.success = std::min(counts.success, counts.total);
    // When more verifications failed than files succeeded, the success count stays as it is, so
    // the subtraction cannot make it negative.
    if (counts.success >= counts.verificationFailed)
        counts.success -= counts.verificationFailed;

    Lines out;
    const auto logAndSummary = [&out](const QString &line) {
        out.sessionLog << line;
        out.summary << line;
    };
    // The two limits go to both session texts but not to the summary; the current limit below goes
    // to the session file alone.
    if (run.twoLimits) {
        const QString limits = QStringLiteral("\nBandwidth throttle value - When the computer is in use: %1; When the computer is not in use: %2\n")
                                   .arg(run.inUseLimit, run.idleLimit);
        out.sessionLog << limits;
        out.sessionFile << limits;
    }
    out.sessionFile << QStringLiteral("Current bandwidth throttle value: %1").arg(run.currentLimit)
                    << QStringLiteral("\n%1\n").arg(QString(50, QLatin1Char('-')));
    if (run.excludedCount > 0)
        logAndSummary(QStringLiteral("Some of the files/folders selected for backup may have been excluded from the operation. "
                                     "To view excluded files / folders, go to the \"Exclude Files / Folders from backup\" "
                                     "section of Settings tab in Kavora application.\n"));

    logAndSummary(QStringLiteral("Files considered for backup: %1 ").arg(counts.total));
    // A present count above the total contradicts it, so the line is left out rather than shown;
    // under maintenance it is left out as well.
    const bool presentCounted = counts.inSync <= counts.total && !run.underMaintenance;
    if (presentCounted) {
        out.sessionLog << QStringLiteral("Files already present in your account: %1 ").arg(counts.inSync);
        // The star points to the note about the Trash further down, which is added under the same
        // conditions, so that neither appears without the other.
        out.summary << (run.presentMayComeFromTrash && counts.inSync != 0
                            ? QStringLiteral("Files already present* in your account: %1 ")
                            : QStringLiteral("Files already present in your account: %1 "))
                           .arg(counts.inSync);
    }
    const QString size = TRUtility::formatedFileSizeAsString(QVariant::fromValue(counts.backedUpBytes));
    out.sessionLog << QStringLiteral("Files backed up now: %1 Size: %2").arg(counts.success).arg(size);
    out.summary << QStringLiteral("Files backed up now: %1, Size: %2 ").arg(counts.success).arg(size);
    if (counts.verificationFailed != 0)
        logAndSummary(QStringLiteral("\nNote: Backup of one or more files has failed due to \"failed verification -- update "
                                     "retained\" error. This indicates that copies of these files are not present in your account."));
    // The reported failures only decide whether there is a failure line; the number is worked out
    // anew. With 100 files, 90 backed up, 6 present and 7 reported failures, the line says 4.
    // Files taken off the successes for failed verification are part of that remainder. If nothing
    // remains, the line is dropped.
    if (counts.failure != 0 && counts.failure <= counts.total && !run.underMaintenance) {
        counts.failure = std::max(counts.total - counts.success - counts.inSync, 0);
        if (counts.failure > 0) {
            out.sessionLog << QStringLiteral("Files failed to backup: %1 \n").arg(counts.failure);
            out.summary << QStringLiteral("Files failed to backup: %1 ").arg(counts.failure);
        }
    }
    if (run.presentMayComeFromTrash && counts.inSync > 0 && presentCounted)
        out.summary << QStringLiteral("\n\n* If files are in Trash, they may be restored directly to the account if the files "
                                      "match your backup set items during backup. These files will be included in the "
                                      "'Files already present' count.");
    // Only the summary carries this note; the session log and the session file do not.
    if (run.drivesDisconnected)
        out.summary << QStringLiteral("\n\nNOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.");
    return out;
}

} // namespace KVClassicTransferCounts
