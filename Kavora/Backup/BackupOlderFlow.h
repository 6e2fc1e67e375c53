#pragma once
#include <QString>
#include <QVariantMap>

// The older engine's "Progress" frames of an online backup, read in the
// terms of the core operations' reports, so that the backup page shows
// both with the one progress panel and summary. The older statistics come
// under the names of the older callbacks ("succesFileCount",
// "filesConsideredForBackup", "incSuccessFileCount", "TotalBackedupSize",
// "failureFileCount", "ErrorString") or, from the classic driver's end
// frame, "SuccessCount", "InSyncCount", "FailureCount", "TotalFileCount"
// and "Status" (a refused run's reason under "ErrorMessage").
namespace BackupOlderFlow {

// A state word of the frame and what it asks of the page.
enum class Step { Start, SizeCalculated, InProgress, Retry, Resume, Success, Failure, Cancel, OverQuota, BandwidthChanged, Other };
Step stepFor(const QString &state);

// The progress data of an "InProgress" frame as the newer flow's data:
// "progressData" without "Pause", "pauseState" when it was there, and
// "enumCompleted" when percentages may be shown ("showPercentage", or a
// run this page saw start).
QVariantMap progressData(const QVariantMap &older, bool sawStart);

// The older statistics of an end frame in the newer names
// ("fileCountConsideredForEngine", ..., "startTime", "endTime" now).
QVariantMap statistics(const QVariantMap &older);

// The line the summary gives under its figures for the end: a
// cancellation's, a failure's reason "\nUnable to continue the operation.
// \nReason: %1." (none when the error is shorter than 6 characters), none
// for a success.
QString operationText(const QVariantMap &older, Step step);

// The end frame as a completion report: "completionStatus" (0 success,
// 1 failure, 2 cancel), "statsData" in the newer names, the report's
// "profileName" and "operationData" "shouldShowDisplaySummary" (the
// user's own run, not started from the dashboard). A failure's reason is
// "\nUnable to continue the operation. \nReason: %1." with the error.
QVariantMap completionReport(const QVariantMap &older, Step step, const QString &ownProfile);

} // namespace BackupOlderFlow
