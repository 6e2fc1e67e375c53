#pragma once
#include "KavoraDaemon/Foundations/KVAccountErrors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

// The desktop notices at the end of a classic backup or restore: why it did
// not run to its end, or its counts. The user chooses in their notification
// settings whether backups and restores end with a notice, and the
// account's administrator can switch notices off.
//
// The notice is the first rule of its chain that holds. A run whose set was
// cut to the account's remaining quota has a chain of its own, in which only
// a cancel, the account's maintenance, the cut-off time and an unauthorised
// account are told. A run that lost its connection to the server tells so in
// a further notice; a password that no longer matches is told to every
// profile signed in to the account.
namespace KVClassicEndNotice {

enum class Kind { Restore, Local, Online };

struct Outcome
{
    bool cancelled = false;
    bool connectionLost = false;
    int successCount = 0;
    int failureCount = 0;
    int inSyncCount = 0;
    int totalCount = 0;
    // Set when a scheduled run stopped at its cut-off time.
    QDateTime cutoff;
    // The account error the run ended on, if any.
    KVAccountErrors::Finding accountError;
    Kind kind = Kind::Online;
    // How the run ended, as its session log says it (the account error's
    // message when there is one).
    QString message;
    // The backup set was cut to the account's remaining quota.
    bool quotaLimited = false;
    bool emptySet = false;
    bool underMaintenance = false;
    bool unauthorised = false;
    bool destinationNotFound = false;
    // A local backup's destination went away while it ran.
    bool diskEjected = false;
    // A scheduled backup stopped for low battery.
    bool lowBattery = false;
    // A scheduled backup was stopped because its set changed: the ordinary
    // chain tells no cancel then.
    bool setChangedForSchedule = false;
    // The time of the next scheduled job, as the notice shows it.
    QString nextScheduled;
    QString sessionLogPath;
};

struct Notice
{
    QVariantMap details;
    // To every profile signed in to the account, not only the run's.
    bool everyProfileOfAccount = false;
};

// The notices of the run, when the user's settings and the administrator
// allow them; none otherwise.
QList<Notice> notices(const QString &account, const QString &profile, const Outcome &outcome);
// The first of them; empty when there is none.
QVariantMap details(const QString &account, const QString &profile, const Outcome &outcome);

} // namespace KVClassicEndNotice
