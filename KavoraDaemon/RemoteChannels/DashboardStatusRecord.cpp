#include "KavoraDaemon/RemoteChannels/DashboardStatusRecord.h"

#include "KavoraDaemon/RemoteChannels/DashboardAlerts.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <set>

namespace {

const QString kAlertsArray = QStringLiteral("AlertsArray");
const QString kBackupAlerts = QStringLiteral("BackupAlerts");

QString recordPath(const QString &home)
{
    return TRLocalizedPath(QStringLiteral("lastOperationStatus"), {home});
}

std::set<qint64> codesOf(const QVariant &list)
{
    std::set<qint64> codes;
    for (const QVariant &code : list.toList()) {
        bool isNumber = false;
        const qint64 value = code.toLongLong(&isNumber);
        if (isNumber && value > 0)
            codes.insert(value);
    }
    return codes;
}

QVariantList listOf(const std::set<qint64> &codes)
{
    QVariantList list;
    for (const qint64 code : codes)
        list.append(code);
    return list;
}

void setAlert(QVariantMap &record, const QString &alert, bool raise)
{
    std::set<qint64> codes = codesOf(record.value(kAlertsArray));
    const qint64 code = DashboardAlerts::getAlertCodeForAlert(alert);
    if (raise)
        codes.insert(code);
    else
        codes.erase(code);
    record.insert(kAlertsArray, listOf(codes));
}

} // namespace

bool DashboardStatusRecord::applyOperationStatus(QVariantMap &record, const QVariantMap &info, const QString &serverSeconds)
{
    const QString type = info.value(QStringLiteral("Type")).toString();
    if (type == QLatin1String("BackupStatus")) {
        const QVariantMap data = info.value(QStringLiteral("Data")).toMap();
        const QString status = data.value(QStringLiteral("Status")).toString();
        record.insert(QStringLiteral("LastBackupStatus"), serverSeconds + QLatin1Char('_') + status);
        // A success or a cancel leaves nothing to fix; a failure without a
        // text keeps the alert it had.
        if (status.startsWith(QLatin1Char('0')) || status.startsWith(QLatin1Char('2')))
            record.remove(kBackupAlerts);
        else if (data.contains(QStringLiteral("AlertString")))
            record.insert(kBackupAlerts,
                          QVariantList{DashboardAlerts::getAlertCodeForAlert(data.value(QStringLiteral("AlertString")).toString())});
        return true;
    }
    if (type == QLatin1String("RegisterAlerts")) {
        for (const QVariant &entry : info.value(QStringLiteral("Data")).toList()) {
            const QVariantMap alert = entry.toMap();
            if (alert.contains(QStringLiteral("AlertString")))
                setAlert(record, alert.value(QStringLiteral("AlertString")).toString(),
                         alert.value(QStringLiteral("AlertOperation")).toBool());
        }
        return false;
    }
    return type == QLatin1String("LastActivity");
}

bool DashboardStatusRecord::logOperationStatus(const QString &profile, const QVariantMap &info, const QString &serverSeconds,
                                               bool *lastActivity)
{
    const QString type = info.value(QStringLiteral("Type")).toString();
    if (lastActivity)
        *lastActivity = type == QLatin1String("LastActivity") || type == QLatin1String("BackupStatus");
    if (type != QLatin1String("BackupStatus") && type != QLatin1String("RegisterAlerts"))
        return true;
    bool written = false;
    const bool acted = KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        const QString path = recordPath(home);
        QVariantMap record = PropertyList::readFile(path).toMap();
        applyOperationStatus(record, info, serverSeconds);
        // Only the daemon (with the user's rights) and the user read it.
        written = PropertyList::writeFile(path, record)
                  && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    return acted && written;
}

QVariantMap DashboardStatusRecord::installationAlerts(const QString &user, const QString &profile)
{
    if (!TRUtility::isPlainName(user))
        return {};
    bool recorded = true;
    QVariantMap options;
    KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        // Any entry there counts, a link too (even one that leads nowhere
        // the user may look).
        const QFileInfo record(recordPath(home));
        recorded = record.exists() || record.isSymLink();
        options = PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {home, user})).toMap();
    });
    if (recorded)
        return {};
    QStringList alerts;
    if (!options.value(QStringLiteral("desktopNotfnState")).toBool())
        alerts << QStringLiteral("Show desktop notification option is not selected");
    if (!options.value(QStringLiteral("startMissedJobState")).toBool())
        alerts << QStringLiteral("Start the missed backup when computer is turned on option is not selected");
    const QString owner = user + QStringLiteral(": ") + profile;
    const QList<KavoraScheduleItem> jobs =
        KavoraScheduleArchive::read(TRLocalizedString(QStringLiteral("SchedulerSettingsFile"))).value_or(QList<KavoraScheduleItem>());
    if (std::none_of(jobs.cbegin(), jobs.cend(), [&](const KavoraScheduleItem &job) { return job.username() == owner; }))
        alerts << QStringLiteral("There are no scheduled jobs");
    if (alerts.isEmpty())
        return {};
    QVariantList data;
    for (const QString &alert : std::as_const(alerts))
        data.append(QVariantMap{{QStringLiteral("AlertString"), alert}, {QStringLiteral("AlertOperation"), true}});
    return {{QStringLiteral("UserName"), user},
            {QStringLiteral("ProfileName"), profile},
            {QStringLiteral("Type"), QStringLiteral("RegisterAlerts")},
            {QStringLiteral("Data"), data}};
}

QVariantMap DashboardStatusRecord::read(const QString &profile)
{
    QVariantMap record;
    KVProfileAccess::inHomeOf(profile, [&](const QString &home) { record = PropertyList::readFile(recordPath(home)).toMap(); });
    return record;
}

QString DashboardStatusRecord::getLastBackupStatusForProfile(const QString &profile)
{
    return read(profile).value(QStringLiteral("LastBackupStatus")).toString();
}

QList<qint64> DashboardStatusRecord::alertCodes(const QVariantMap &record)
{
    std::set<qint64> codes = codesOf(record.value(kAlertsArray));
    codes.merge(codesOf(record.value(kBackupAlerts)));
    return QList<qint64>(codes.begin(), codes.end());
}
