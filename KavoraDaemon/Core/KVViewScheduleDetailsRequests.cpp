/*
 * Keeps a per-account flag in a property list that asks for the schedule details to be shown:
 * "Set" raises it and "Take" reads and lowers it in one step. A raised flag is thus handed out
 * once, and raising it needs a scheduled job of the account.
 */
#include "KavoraDaemon/Core/KVViewScheduleDetailsRequests.h"

#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace KVViewScheduleDetailsRequests {

namespace {

const QString kKey = QStringLiteral("ViewScheduleDetails");

QVariantMap failed(const QString &action, const QString &reason)
{
    return {{QStringLiteral("Action"), action}, {QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

QVariantMap succeeded(const QString &action, bool view)
{
    return {{QStringLiteral("Action"), action}, {QStringLiteral("Status"), QStringLiteral("Success")}, {kKey, view}};
}

// An archive that cannot be read counts as one without jobs, so "Set" is then refused.
bool hasScheduledJob(const QString &account, const QString &scheduleArchive)
{
    const QList<KavoraScheduleItem> jobs = KavoraScheduleArchive::read(scheduleArchive).value_or(QList<KavoraScheduleItem>());
    return std::any_of(jobs.cbegin(), jobs.cend(), [&](const KavoraScheduleItem &job) { return job.kavoraUserName() == account; });
}

} // namespace

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &recordPath, const QString &scheduleArchive)
{
    const QString action = request.value(QStringLiteral("Action")).toString();
    if (account.isEmpty())
        return failed(action, QStringLiteral("No account is signed in on this connection"));
    // A missing record gives an empty map, and the flag reads as false.
    QVariantMap record = PropertyList::readFile(recordPath).toMap();
    const bool asked = record.value(kKey).toBool();
    if (action == QLatin1String("Set")) {
        if (!hasScheduledJob(account, scheduleArchive))
            return failed(action, QStringLiteral("The account has no scheduled job"));
        // Already raised, so nothing is written.
        if (asked)
            return succeeded(action, true);
        record.insert(kKey, true);
    } else if (action == QLatin1String("Take")) {
        if (!asked)
            return succeeded(action, false);
        // Only this key changes; the record's other entries are written back as read.
        record.insert(kKey, false);
    } else {
        return failed(action, QStringLiteral("Unknown action"));
    }
    QDir().mkpath(QFileInfo(recordPath).path());
    if (!PropertyList::writeFile(recordPath, record))
        return failed(action, QStringLiteral("The account's failure record could not be written"));
    // True for both actions: "Set" has just raised the flag, and "Take" reports the value it found
    // before lowering it. A second "Take" gets false above.
    return succeeded(action, true);
}

} // namespace KVViewScheduleDetailsRequests
