#include "KavoraDaemon/ClassicDriver/KVClassicEndNotice.h"

#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <functional>
#include <optional>

namespace KVClassicEndNotice {

namespace {

const QString kBlocked = QStringLiteral("The scheduled backup has failed. Reason: Your account has been blocked. Contact your Administrator.");
const QString kEjected = QStringLiteral("Local backup failed as the target disk was ejected. Load the disk to continue with backup.");
const QString kUnauthorised = QStringLiteral("Unable to continue the backup operation. Reason : Unexpected error.");

// The texts whose message the notice repeats as it is.
const QStringList kToldAsTheyAre = {
    QStringLiteral("Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information"),
    QStringLiteral("device is deleted/removed."),
    QStringLiteral("Unable to perform scheduled local backup as database re-indexing is in progress."),
    QStringLiteral("Unable to perform scheduled local backup as destination volume has been ejected or lack proper permissions. "
                   "Please choose another volume."),
    QStringLiteral("Your current plan allows data backup only from mobiles. Upgrade your account to backup unlimited computers and devices."),
    QStringLiteral("Backup has been skipped due to low battery"),
};

QString byKind(Kind kind, const QString &restore, const QString &local, const QString &online)
{
    return kind == Kind::Restore ? restore : kind == Kind::Local ? local : online;
}

// "Unable to perform the <restore|local backup|backup> operation. Reason: <reason>"
QString unable(Kind kind, const QString &reason)
{
    return QStringLiteral("Unable to perform the %1 operation. Reason: %2")
        .arg(byKind(kind, QStringLiteral("restore"), QStringLiteral("local backup"), QStringLiteral("backup")), reason);
}

QString cancelText(const Outcome &o)
{
    if (o.kind == Kind::Restore)
        return unable(o.kind, QStringLiteral("Operation has been cancelled."));
    if (o.lowBattery)
        return unable(o.kind, QStringLiteral("Operation has been cancelled due to low battery"));
    if (o.kind == Kind::Local && o.diskEjected)
        return kEjected;
    return unable(o.kind, QStringLiteral("Operation has been cancelled."));
}

QString cutoffText(const Outcome &o)
{
    return QStringLiteral("Backup stopped! Some files selected for backup may not have been backed up as the operation stopped "
                          "due to cut-off time (%1) set by you.")
        .arg(o.cutoff.toString(QStringLiteral("hh:mm:ss AP")));
}

bool isCanceledAccount(const Outcome &o, const QString &account)
{
    return o.message == QStringLiteral("Unable to connect to the server.\nReason: Account '%1' has been canceled.").arg(account)
           || o.message == QStringLiteral("Unable to perform the local backup operation.\nReason: Account '%1' has been canceled.").arg(account);
}

void addCounts(QVariantMap &notice, const Outcome &o)
{
    notice.insert(QStringLiteral("SuccessCount"), QString::number(o.successCount));
    if (o.failureCount > 0)
        notice.insert(QStringLiteral("FailureCount"), QString::number(o.failureCount));
    notice.insert(QStringLiteral("SyncFileCount"), QString::number(o.inSyncCount));
    notice.insert(QStringLiteral("TotalCount"), QString::number(o.totalCount));
    if (!o.sessionLogPath.isEmpty())
        notice.insert(QStringLiteral("SessionLogPath"), o.sessionLogPath);
}

// What a rule adds to the notice; no value: the rule holds but tells nothing.
struct Told
{
    std::optional<QVariantMap> keys;
    bool everyProfile = false;
};

struct Rule
{
    std::function<bool(const Outcome &, const QString &account)> holds;
    std::function<Told(const Outcome &)> tell;
};

Told error(const QString &text)
{
    return {QVariantMap{{QStringLiteral("ErrorMessage"), text}}};
}

// A cancel is not told when the scheduled backup stopped for a change of
// its set (it starts again).
Told cancelGated(const Outcome &o)
{
    return o.setChangedForSchedule ? Told{} : error(cancelText(o));
}

const QList<Rule> &ordinaryChain()
{
    static const QList<Rule> rules = {
        {[](const Outcome &o, const QString &) { return o.cancelled && o.message == kBlocked && o.kind != Kind::Restore && !o.lowBattery; },
         [](const Outcome &o) { return error(o.message); }},
        {[](const Outcome &o, const QString &) { return o.cancelled; }, cancelGated},
        {[](const Outcome &o, const QString &) { return o.destinationNotFound; },
         [](const Outcome &) { return error(unable(Kind::Restore, QStringLiteral("Restore location does not exist."))); }},
        {[](const Outcome &o, const QString &) { return o.message == kBlocked; }, [](const Outcome &o) { return error(o.message); }},
        {[](const Outcome &o, const QString &) { return o.underMaintenance; },
         [](const Outcome &o) { return error(unable(o.kind, QStringLiteral("Account is under maintenance."))); }},
        {[](const Outcome &o, const QString &) { return o.cutoff.isValid(); }, [](const Outcome &o) { return error(cutoffText(o)); }},
        {[](const Outcome &o, const QString &) { return o.emptySet; },
         [](const Outcome &o) {
             return error(unable(o.kind, byKind(o.kind, QStringLiteral("There are no items in the Restore set. Check the contents of the Restore set."),
                                                QStringLiteral("There are no items in the Backup set. Check the contents of the Backup set."),
                                                QStringLiteral("There are no items in the Backup set. Check the contents of the Backup set."))));
         }},
        {[](const Outcome &o, const QString &) {
             return o.accountError.passwordMismatch || o.message.contains(QLatin1String("Password mismatch."));
         },
         [](const Outcome &o) {
             Told told = error(unable(o.kind, QStringLiteral("Password mismatch")));
             told.everyProfile = true;
             return told;
         }},
        {[](const Outcome &o, const QString &account) { return isCanceledAccount(o, account); },
         [](const Outcome &o) {
             return Told{QVariantMap{{QStringLiteral("ErrorMessage"), o.message}, {QStringLiteral("shouldDisplayUpgrade"), 0}}};
         }},
        {[](const Outcome &o, const QString &) { return kToldAsTheyAre.contains(o.message); },
         [](const Outcome &o) { return error(o.message); }},
        {[](const Outcome &o, const QString &) { return o.message.contains(QLatin1String("encryption verification failed")); },
         [](const Outcome &) {
             return error(QStringLiteral("Unable to perform the Backup operation. Reason : Private encryption key verification has failed."));
         }},
        {[](const Outcome &o, const QString &) { return o.diskEjected; }, [](const Outcome &) { return error(kEjected); }},
        {[](const Outcome &o, const QString &) { return o.unauthorised; }, [](const Outcome &) { return error(kUnauthorised); }},
        // The server's word, or the account error it gives, which names the
        // account between the words.
        {[](const Outcome &o, const QString &account) {
             return o.message.contains(QLatin1String("account has been expired"), Qt::CaseInsensitive)
                    || o.message.contains(QStringLiteral("Account '%1' has been expired").arg(account));
         },
         [](const Outcome &) { return error(unable(Kind::Online, QStringLiteral("Account has been expired."))); }},
        // Any other account error names the reason the user acts on.
        {[](const Outcome &o, const QString &) { return o.accountError.found(); }, [](const Outcome &o) { return error(o.message); }},
        {[](const Outcome &, const QString &) { return true; },
         [](const Outcome &o) {
             QVariantMap keys;
             addCounts(keys, o);
             keys.insert(QStringLiteral("NextScheduledItem"), o.nextScheduled);
             return Told{keys};
         }},
    };
    return rules;
}

const QList<Rule> &quotaLimitedChain()
{
    static const QList<Rule> rules = {
        {[](const Outcome &o, const QString &) { return o.cancelled; }, [](const Outcome &o) { return error(cancelText(o)); }},
        {[](const Outcome &o, const QString &) { return o.destinationNotFound; },
         [](const Outcome &) { return error(unable(Kind::Restore, QStringLiteral("restore location does not exist."))); }},
        {[](const Outcome &o, const QString &) { return o.underMaintenance; },
         [](const Outcome &o) { return error(unable(o.kind, QStringLiteral("Account is under maintenance."))); }},
        {[](const Outcome &o, const QString &) { return o.cutoff.isValid(); },
         [](const Outcome &o) {
             QVariantMap keys{{QStringLiteral("StatusMessage"), cutoffText(o)}};
             addCounts(keys, o);
             return Told{keys};
         }},
        {[](const Outcome &o, const QString &) { return o.unauthorised; }, [](const Outcome &) { return error(kUnauthorised); }},
        {[](const Outcome &, const QString &) { return true; }, [](const Outcome &) { return Told{}; }},
    };
    return rules;
}

} // namespace

QList<Notice> notices(const QString &account, const QString &profile, const Outcome &given)
{
    Outcome outcome = given;
    if (outcome.message.isEmpty())
        outcome.message = outcome.accountError.message;
    const QString wanted = outcome.kind == Kind::Restore ? QStringLiteral("desktopNotfnStateOfRestore") : QStringLiteral("desktopNotfnState");
    if (!KVDesktopNotices::notificationSettings(profile, account).value(wanted).toBool())
        return {};
    const QVariantMap admin =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {account})).toMap();
    if (admin.value(QStringLiteral("adminNotificationEnableState")).toBool())
        return {};
    QVariantMap notice = KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(account);
    notice.insert(QStringLiteral("ScheduledType"), outcome.kind == Kind::Restore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
    if (outcome.kind != Kind::Restore)
        notice.insert(QStringLiteral("isLocalBackup"), outcome.kind == Kind::Local);

    QList<Notice> told;
    for (const Rule &rule : outcome.quotaLimited ? quotaLimitedChain() : ordinaryChain()) {
        if (!rule.holds(outcome, account))
            continue;
        const Told what = rule.tell(outcome);
        if (what.keys) {
            QVariantMap details = notice;
            details.insert(*what.keys);
            told.append({details, what.everyProfile});
        }
        break;
    }
    // Whatever else was told, a lost connection to the server is told too.
    if (outcome.connectionLost) {
        QVariantMap details = told.isEmpty() ? notice : told.constLast().details;
        details.insert(QStringLiteral("ErrorMessage"), QStringLiteral("Unable to establish connection with the server."));
        told.append({details, false});
    }
    return told;
}

QVariantMap details(const QString &account, const QString &profile, const Outcome &outcome)
{
    const QList<Notice> told = notices(account, profile, outcome);
    return told.isEmpty() ? QVariantMap() : told.constFirst().details;
}

} // namespace KVClassicEndNotice
