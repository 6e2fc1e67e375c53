/*
 * Merges one job's notification choices into the account's property list: the whole dictionary is
 * read, the keys for the job's kind are replaced, and everything is written back. The suffix from
 * suffixOf selects the e-mail keys, so the choices of the other kinds stay as they were.
 */
#include "CommonSources/ScheduleArchive/KavoraNotificationDetails.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString suffixOf(const KavoraScheduleItem &job)
{
    // The schedule type is tested first, so a restore job gets its suffix whatever its backup type
    // says. A job that matches no test uses the keys without a suffix.
    if (job.scheduleType() == KavoraScheduleItem::kRestoreJob)
        return QStringLiteral("OfRestore");
    if (job.backupType() == KavoraScheduleItem::kLocalBackup)
        return QStringLiteral("OfLocal");
    if (job.backupType() == KavoraScheduleItem::kNetworkDriveBackup)
        return QStringLiteral("OfNetworkDrive");
    return QString();
}

} // namespace

namespace KavoraNotificationDetails {

bool write(const QString &path, const KavoraScheduleItem &job, QString *reason)
{
    const QVariant stored = PropertyList::readFile(path);
    // A missing file is no error and starts from the defaults below; only one that exists without
    // holding a dictionary stops the save.
    if (QFile::exists(path) && stored.typeId() != QMetaType::QVariantMap) {
        *reason = TRLocalizedString(QStringLiteral("The notification settings in %1 could not be read; nothing was saved.")).arg(path);
        return false;
    }
    QVariantMap details = stored.toMap();
    // The defaults are for a new file only; keys absent from an existing file are not added.
    if (!QFile::exists(path))
        details = {{QStringLiteral("emailEnableState"), 0}, {QStringLiteral("desktopNotfnState"), 1},
                   {QStringLiteral("startMissedJobState"), 1}, {QStringLiteral("emailEnableStateOfLocal"), 0},
                   {QStringLiteral("emailEnableStateOfNetworkDrive"), 0}, {QStringLiteral("emailIDs"), QString()},
                   {QStringLiteral("emailIDsOfLocal"), QString()}, {QStringLiteral("emailIDsOfNetworkDrive"), QString()}};
    const QString suffix = suffixOf(job);
    // For a network drive job with e-mail on, this sets emailEnableStateOfNetworkDrive to 1 and
    // leaves emailEnableState alone.
    details.insert(QStringLiteral("emailEnableState") + suffix, job.sendEmailNotification() ? 1 : 0);
    details.insert(QStringLiteral("emailIDs") + suffix, job.emailids());
    details.insert(QStringLiteral("notifyMe") + suffix, int(job.notifyMe()));
    // The restore schedule has its own notice and missed-job choices; the
    // backups share theirs.
    const bool restore = job.scheduleType() == KavoraScheduleItem::kRestoreJob;
    details.insert(restore ? QStringLiteral("desktopNotfnStateOfRestore") : QStringLiteral("desktopNotfnState"),
                   job.displayDesktopNotification() ? 1 : 0);
    // The restore key is a name of its own, not the shared key plus "OfRestore", so the suffix
    // cannot be used here.
    details.insert(restore ? QStringLiteral("restoreStartMissedJobState") : QStringLiteral("startMissedJobState"),
                   job.shouldStartMissedScheduleBackup() ? 1 : 0);
    // On a first save the folder may not exist yet; mkpath does nothing when it does.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::writeFile(path, details, reason);
}

} // namespace KavoraNotificationDetails
