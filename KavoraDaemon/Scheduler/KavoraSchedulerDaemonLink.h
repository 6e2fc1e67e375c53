#pragma once
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class KavoraAccountDetailsRefresh;

// What the schedule watcher asks of the rest of the daemon: the clock, the
// core-operation entries and questions, the account type, the console user
// and the machine's power. The daemon uses this class as it is; tests give
// the watcher a subclass that records the requests.
class KavoraSchedulerDaemonLink
{
public:
    KavoraSchedulerDaemonLink();
    virtual ~KavoraSchedulerDaemonLink();

    // The watcher's clock: the local time, moved by the daemon setting
    // "SchedulerClockOffsetSeconds" (read at every call; 0 when absent), so
    // that a test can put the watcher at any time of day.
    virtual QDateTime now() const;
    // Seconds between two ticks: the daemon setting "SchedulerTickSeconds"
    // when it is a number of 1 or more, else 30.
    virtual int tickSeconds() const;

    virtual QString consoleUser() const;
    // The account the profile's user last signed in to on this machine, as
    // the user's own file gives it (empty when none).
    virtual QString signedInAccount(const QString &profile) const;
    // The daemon's own record says the profile's user signed in to the
    // account on this machine (her file alone says nothing of it). Asked of
    // the check the daemon gives; without one, nobody has.
    using HolderCheck = std::function<bool(const QString &profile, const QString &account)>;
    void setHolderCheck(HolderCheck check) { mHolderCheck = std::move(check); }
    virtual bool hasSignedInTo(const QString &profile, const QString &account) const;
    // The account was signed out of the profile's application and its
    // password forgotten: its login details are there but hold no password,
    // so a scheduled run could not sign in. (No details at all is not this:
    // the run itself reports that.)
    virtual bool isSignedOutOfAccount(const QString &user, const QString &profile) const;
    // 0 no deduplication, 1 and 2 deduplicating, 3 the older account type.
    virtual int typeOfUser(const QString &user) const;
    // The login check of an account of the older type (a dry run of its
    // client against the server).
    virtual bool isValidOlderAccountUser(const QString &user, const QString &profile) const;
    // The older type's account status from the web services: 0 usable (also
    // when it cannot be asked), 1 expired, 2 cancelled.
    virtual int olderAccountStatus(const QString &user, const QString &profile) const;
    // Brings the older type's quota record up to date before its quota is
    // checked: recalculated when it has no total, a new total asked for
    // when 10 MB or less are left.
    virtual void refreshOlderAccountQuota(const QString &user, const QString &profile) const;
    // The daily refresh of the account's details before a scheduled start
    // (at most once a day per account, not in the first five minutes of the
    // watcher's clock); whether a refresh that ran succeeded.
    virtual bool refreshAccountDetails(const QString &user, const QString &profile);
    // Measures the account's upload rate with the storage tool and stores
    // it for the backup's pacing; whether a rate was stored.
    virtual bool fetchAndUpdateUploadTransferRateForUser(const QString &user, const QString &profile);

    // ---- core operations
    virtual void startScheduleOperation(const QVariantMap &details);
    virtual void stopOperation(const QVariantMap &details, int cancellationType);
    virtual bool isStovaCDPBackupRunning(const QVariantMap &details) const;
    virtual void stopStovaCDPBackup(const QVariantMap &details);
    // An operation of that type (0 backup, 2 restore) of the account runs
    // whatever its start type; its details (empty when none).
    virtual QVariantMap runningOperationForUser(const QString &user, int operationType) const;
    // The scheduled operation of the account and profile runs or waits to
    // start.
    virtual bool isScheduledOperationKnown(const QString &user, const QString &profile, int operationType) const;

    // ---- power
    virtual bool hasBattery() const;
    virtual QVariantMap firstPowerSource() const;
    // Asks the machine to power on at the time; true when accepted.
    virtual bool scheduleWake(const QDateTime &date);
    // Asks the machine to sleep now; true when accepted.
    virtual bool requestSleep();
    virtual void powerOff();

    // How long a continuous backup is waited for before a scheduled backup
    // starts anyway: polls of this many milliseconds (3000), at most 41.
    virtual int cdpStopPollMsecs() const { return 3000; }
    // How long after a job that woke the machine it is put back to sleep:
    // the daemon setting "SchedulerSleepDelaySeconds", else 60 seconds.
    virtual int sleepDelayMsecs() const;
    // When periodic cleanup first runs after start and how often it runs
    // again: the daemon settings "PeriodicCleanupDelaySeconds" (60) and
    // "PeriodicCleanupIntervalSeconds" (one day).
    static int periodicCleanupDelayMsecs();
    static int periodicCleanupIntervalMsecs();

protected:
    static QVariantMap daemonPreferences();

private:
    std::unique_ptr<KavoraAccountDetailsRefresh> mAccountDetails;
    HolderCheck mHolderCheck;
};
