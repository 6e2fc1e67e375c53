#include "KVClassicEndNotice.h"

#include "KVDesktopNotices.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"

namespace KVClassicEndNotice {

QVariantMap details(const QString &account, const QString &profile, const Outcome &outcome)
{
    if (!KVDesktopNotices::notificationSettings(profile, account).value(QStringLiteral("desktopNotfnState")).toBool())
        return {};
    const QVariantMap admin =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {account})).toMap();
    if (admin.value(QStringLiteral("adminNotificationEnableState")).toBool())
        return {};
    QVariantMap notice = KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(account);
    notice.insert(QStringLiteral("ScheduledType"), QStringLiteral("Backup"));
    notice.insert(QStringLiteral("isLocalBackup"), false);
    if (outcome.cutoff.isValid()) {
        notice.insert(QStringLiteral("ErrorMessage"),
                      QStringLiteral("Backup stopped! Some files selected for backup may not have been backed up as the operation "
                                     "stopped due to cut-off time (%1) set by you.")
                          .arg(outcome.cutoff.toString(QStringLiteral("hh:mm:ss AP"))));
        return notice;
    }
    if (outcome.accountError.found()) {
        notice.insert(QStringLiteral("ErrorMessage"), outcome.accountError.passwordMismatch
                                                          ? QStringLiteral("Unable to perform the backup operation. Reason: Password mismatch.")
                                                          : outcome.accountError.message);
        return notice;
    }
    if (outcome.cancelled) {
        notice.insert(QStringLiteral("ErrorMessage"), QStringLiteral("Unable to perform the backup operation. Reason: Operation has been cancelled."));
        return notice;
    }
    if (outcome.connectionLost) {
        notice.insert(QStringLiteral("ErrorMessage"), QStringLiteral("Unable to establish connection with the server."));
        return notice;
    }
    notice.insert(QStringLiteral("SuccessCount"), QString::number(outcome.successCount));
    if (outcome.failureCount > 0)
        notice.insert(QStringLiteral("FailureCount"), QString::number(outcome.failureCount));
    notice.insert(QStringLiteral("SyncFileCount"), QString::number(outcome.inSyncCount));
    notice.insert(QStringLiteral("TotalCount"), QString::number(outcome.totalCount));
    return notice;
}

} // namespace KVClassicEndNotice
