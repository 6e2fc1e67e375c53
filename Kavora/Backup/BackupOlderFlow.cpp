/*
 * Translates the older engine's frames into the newer report's maps, without keeping state between
 * calls. stepFor() classifies the frame's state word, and the caller passes that step on with the
 * frame. progressData() serves running frames, while completionReport() serves end frames and
 * draws its figures from statistics() and its text from operationText().
 */
#include "Kavora/Backup/BackupOlderFlow.h"

#include "CommonSources/Utility/TRUtility.h"

#include <QHash>

namespace BackupOlderFlow {

Step stepFor(const QString &state)
{
    static const QHash<QString, Step> steps = {
        {QStringLiteral("Start"), Step::Start},
        {QStringLiteral("SizeCalculated"), Step::SizeCalculated},
        {QStringLiteral("InProgress"), Step::InProgress},
        {QStringLiteral("Retry"), Step::Retry},
        {QStringLiteral("Resume"), Step::Resume},
        {QStringLiteral("Success"), Step::Success},
        {QStringLiteral("FailWithError"), Step::Failure},
        {QStringLiteral("Cancel"), Step::Cancel},
        {QStringLiteral("FailWithOverQuota"), Step::OverQuota},
        {QStringLiteral("BandwidthChanged"), Step::BandwidthChanged},
    };
    // The match is exact, including case, and an unknown or empty word gives Other.
    return steps.value(state, Step::Other);
}

QVariantMap progressData(const QVariantMap &older, bool sawStart)
{
    QVariantMap progress = older;
    // The presence of "Pause" decides, not its value, so it is read before the key is removed.
    const bool paused = progress.contains(QStringLiteral("Pause"));
    progress.remove(QStringLiteral("Pause"));
    return {{QStringLiteral("progressData"), progress},
            {QStringLiteral("pauseState"), paused},
            {QStringLiteral("enumCompleted"), sawStart || older.contains(QStringLiteral("showPercentage"))}};
}

namespace {

QVariant first(const QVariantMap &older, const char *name, const char *driverName)
{
    // The first name wins whenever it is present, even with a value of 0; the driver's name is
    // read only when the first is absent.
    const QVariant value = older.value(QLatin1String(name));
    return value.isValid() ? value : older.value(QLatin1String(driverName));
}

} // namespace

QVariantMap statistics(const QVariantMap &older)
{
    const qint64 success = first(older, "succesFileCount", "SuccessCount").toLongLong();
    const qint64 present = first(older, "incSuccessFileCount", "InSyncCount").toLongLong();
    const qint64 failed = first(older, "failureFileCount", "FailureCount").toLongLong();
    const QVariant considered = first(older, "filesConsideredForBackup", "TotalFileCount");
    // Without a total from the frame the counts are added up: 5 backed up, 3 already present and 1
    // failed give 9 considered.
    QVariantMap stats{{QStringLiteral("fileCountConsideredForEngine"), considered.isValid() ? considered.toLongLong() : success + present + failed},
                      {QStringLiteral("fileCountSuccessForEngine"), success},
                      {QStringLiteral("fileCountSyncForEngine"), present},
                      {QStringLiteral("fileCountFailureForEngine"), failed},
                      {QStringLiteral("totalBackedUpFileSizeForEngine"), older.value(QStringLiteral("TotalBackedupSize")).toLongLong()},
                      {QStringLiteral("endTime"), TRUtility::getSessionLogTime()}};
    if (older.contains(QStringLiteral("StartTime")))
        stats.insert(QStringLiteral("startTime"), older.value(QStringLiteral("StartTime")));
    return stats;
}

QString operationText(const QVariantMap &older, Step step)
{
    if (step == Step::Cancel)
        return QStringLiteral("\nUnable to continue the operation. \nReason: Backup operation cancelled by the user.");
    if (step == Step::Success)
        return QString();
    // The refusal of a run names its reason apart from its status line.
    QString error = first(older, "ErrorString", "ErrorMessage").toString();
    if (error.isEmpty())
        error = older.value(QStringLiteral("Status")).toString();
    // The text below adds its own full stop, so one at the end is removed first. The length is
    // measured after that: "Disk full." gives "Reason: Disk full.", while "Error." shrinks to 5
    // characters and gives no line.
    if (error.endsWith(QLatin1Char('.')))
        error.chop(1);
    return error.size() >= 6 ? QStringLiteral("\nUnable to continue the operation. \nReason: %1.").arg(error) : QString();
}

QVariantMap completionReport(const QVariantMap &older, Step step, const QString &ownProfile)
{
    // Every step other than Success and Cancel counts as a failure, OverQuota included.
    const int status = step == Step::Success ? 0 : step == Step::Cancel ? 2 : 1;
    QVariantMap stats = statistics(older);
    if (const QString text = operationText(older, step); !text.isEmpty())
        stats.insert(QStringLiteral("errorString"), text);
    const QString profile = older.value(QStringLiteral("Profile"), ownProfile).toString();
    // A frame that names no profile is taken as the user's own, so it gets a summary unless it was
    // started remotely.
    const bool summary = profile == ownProfile && !older.value(QStringLiteral("isRemoteStart")).toBool();
    QVariantMap report{{QStringLiteral("profileName"), profile},
                       {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("completionStatus"), status},
                                                                     {QStringLiteral("statsData"), stats},
                                                                     {QStringLiteral("shouldShowDisplaySummary"), summary ? 1 : 0}}}};
    // The key is passed on only when the frame carries it, so a reader can tell an absent value
    // from a false one.
    if (older.contains(QStringLiteral("IsBackupSetChange")))
        report.insert(QStringLiteral("IsBackupSetChange"), older.value(QStringLiteral("IsBackupSetChange")));
    return report;
}

} // namespace BackupOlderFlow
