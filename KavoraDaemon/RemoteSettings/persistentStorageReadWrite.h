#pragma once
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

class KavoraDaemonController;

// The settings store of the process: settings, schedules and backup sets
// shared with the dashboard. Made on first use; never destroyed.
//
// A change the dashboard sends is applied through the same requests the
// application's pages make of the daemon ("ScheduleDetails",
// "BandwidthSettings"), so it meets the same checks and the same file locks
// and lands in the files the pages read. The daemon hands those requests
// in at start (setLocalRequestHandler); without them nothing is applied.
// Who a change is for is always the caller's channel's account and
// profile; the dashboard's values never name them.
//
// Every apply returns an empty text when done, else why the change was
// refused (nothing is then changed).
class persistentStorageReadWrite
{
public:
    static persistentStorageReadWrite *persistenceInstance();

    void setDaemonControllerInstance(KavoraDaemonController *controller) { mDaemonController = controller; }
    KavoraDaemonController *daemonControllerInstance() const { return mDaemonController; }

    // A local request ("ScheduleDetails" or "BandwidthSettings") answered
    // for the account and profile, as the daemon answers the application.
    using LocalRequestHandler =
        std::function<QVariantMap(const QString &type, const QVariantMap &request, const QString &account, const QString &profile)>;
    void setLocalRequestHandler(LocalRequestHandler handler);

    // What a settings record changed that others must act on.
    struct SettingsEffects
    {
        // The full exclusions or the hidden-file exclusion.
        bool exclusionsChanged = false;
        // "StartBackupTimer" or its delay; backupTimerOn is the new switch.
        bool backupTimerChanged = false;
        bool backupTimerOn = false;
        // The monitor's start with the session, when one was stored.
        bool monitorStartChanged = false;
        // "verify_now": the backup set is to be walked now.
        bool verifyNow = false;
    };
    // Settings ("settings" records). The bandwidth attributes
    // ("chk_autopause", "slide_pcuse", "slide_pcnotuse", "slide_throttle"),
    // the continuous backup's ("chk_cdp", "cmb_cdp"), the administrator's
    // notice switch ("chk_noti"), the computer's name ("txt_mpc"), the full
    // exclusions ("lst_fullexclude") and those of the account's
    // application settings are kept on this computer; others are left as
    // they are, with a trace line. effects, when given, says what changed.
    QString updateSettingsInClient(const QString &profile, const QString &userName, const QVariantMap &content,
                                   SettingsEffects *effects = nullptr);
    // The computer's name for the account on the dashboard: the one the
    // account gave it, else the computer's own.
    QString mpcName(const QString &userName);
    // The settings record of the account as the dashboard shows it; the
    // WebSocket flow's (not inXmlFormat) carries a deduplicating account's
    // processor choice ("chk_optcpu") and database version as well.
    QVariantMap updateSettingsInPresesistance(const QString &profile, const QString &userName, bool inXmlFormat);
    // "chk_optcpu" ("1" spares the processor and turns deduplication off,
    // "0" turns it on) for an account the profile signed in to with
    // deduplication; others keep theirs, with a trace line.
    void updateOptimizeCpuValue(const QString &value, const QString &userName, const QString &profile);

    // Schedules ("scheduler" records: "bksetname", "freq", "nxttrftime",
    // "email", "mailnoti", "cutoff", "desknoti(_mac)", "misssch(_mac)"). An
    // empty "freq" removes the schedule of the backup set.
    QString updateSchedulerDetailsInClient(const QString &profile, const QString &userName, const QVariant &content);
    // The record of the profile's schedule of one kind (0 online, 1 local);
    // without one, the set's record with no time, days or cut-off and the
    // notices of the profile's notification settings.
    QVariantMap updateSchedulerInPresesistance(const QString &profile, const QString &userName, int backupType);

    // Backup sets ("OnlineBackupSet" or "LocalBackupSet"): the set is
    // replaced whole, or not at all when any path is not one the profile's
    // user can read; the size calculator is asked to size its new paths,
    // and the online set's order for a deduplicated walk follows.
    QString updateBackupset(const QStringList &paths, const QString &backupsetType, const QString &profile,
                            const QString &userName);
    // The profile's current set of the kind.
    QStringList currentBackupset(const QString &backupsetType, const QString &profile, const QString &userName) const;
    // The set as the dashboard keeps it: "bksetname" and "content" (one
    // line per path, a folder with a trailing "/", each ended by CR LF).
    QVariantMap backupsetRecord(const QString &backupsetType, const QString &profile, const QString &userName) const;
    // The set's size records for the dashboard ("path", a folder's with a
    // trailing "/"; "size", empty while not counted; "count"), from the
    // size list the size calculator keeps, read with the profile's rights;
    // an item that is gone says so in both. The online set of a
    // deduplicated account (accountType 1 or 2) reports the walk's records
    // instead: size and file count ("scanning" while not counted), and
    // "Folder is missing" or "File is missing".
    QVariantList getBackupSetSizeDetailsForBackupType(const QString &backupsetType, const QString &profile, const QString &userName,
                                                      int accountType) const;
    // The store's row of the set's sizes: "bkpsetname" (the set's name on
    // the dashboard) and "bkpcontent" (the JSON text of the size records);
    // empty while the set has no size list.
    QVariantMap backupsetSizeRecord(const QString &backupsetType, const QString &profile, const QString &userName,
                                    int accountType) const;
    // A dashboard path made local: the dashboard's leading name before the
    // first "/" and every backslash go, and the path is made clean.
    static QString localPathOfDashboardPath(const QString &path);
    // Paths a propagation names for a set ("defaultbackupset" for the
    // online set, "localbackupset" for the local one), made paths of the
    // profile's computer. Whether the relative path is one of the set's
    // default folders of the home.
    static bool isPartOfDefaultBackupSet(const QString &setKey, const QString &path);
    // A path whose first component holds ":" names a place in the profile's
    // home: every ":" goes and the rest is joined under the home. Any other
    // path comes back as it is.
    static QString macroDefinedForPath(const QString &path, const QString &profile);
    // The local path of a propagated one (a trailing backslash dropped): a
    // default folder of the set and a ":" path in the home, any other under
    // "/". Nothing for an empty path, nor, in the online set, for a path
    // under "/" on a network share or an external disk (those go in the
    // set of their own): the caller refreshes the device list first.
    static std::optional<QString> localPathOfPropagatedPath(QString path, const QString &setKey, const QString &profile);
    // A propagated change merged into a set: changes (local path, whether
    // it is added) are taken in ascending order of path; a removal takes
    // the path out; an added path below an entry of the set is in it
    // already, and an added folder takes the place of the entries below it.
    static QStringList addToBackupset(QList<std::pair<QString, bool>> changes, QStringList existing);

    // Periodic cleanup ("arch_cleanup_checked", "freq_days",
    // "freq_percent"; -1 keeps a number as it is) in the profile's
    // settings file of the account, made when the profile has none yet.
    QString updatePeriodicCleanupDetailsInClient(const QString &profile, const QString &userName, const QVariantMap &content);
    // The cleanup options as the dashboard keeps them: the XML item (all
    // three, 0 when not set), or the record, which ends at the first
    // option not set.
    QVariant updatePeriodicCleanupSettingsInPresesistance(const QString &profile, const QString &userName, bool inXmlFormat) const;
    // Partial-file exclusions from a propagated text ("name1" checked,
    // "name0" not, one per line or "\n"-separated): they replace the
    // account's list, except the default entries, which keep this
    // computer's state. changed says whether the list changed.
    QString updatePartialExcludefromPropagation(const QString &text, const QString &profile, const QString &userName,
                                                bool *changed = nullptr);
    static QStringList getDefaultPartialExclude();
    static QVariantMap partialExclusionsFromText(QString text, const QVariantMap &stored);
    // The backup-set verification schedule ("verify_bkset"): "00:h:m"
    // every h hours, "d:h:m" every d days, at h:m. Written (and the next
    // verification counted from now) only when it changed.
    QString parseAndWriteVerifyBackupsetSettingWithData(const QString &text, const QString &profile, const QString &userName);
    // The schedule's text; every two days at the current time without one.
    QString fetchAndCreateVerifyBackupsetSettingForProfile(const QString &profile, const QString &userName) const;
    // The entry a text gives on the day of now; empty for a text that is
    // no schedule.
    static QVariantMap verifyEntryFromText(const QString &text, const QDateTime &now);
    static QString verifyTextOfEntry(const QVariantMap &entry, const QDateTime &now);
    // The administrator's switch of all the account's notifications (a
    // null value leaves it as it is).
    QString disableAllNotificationswithDetails(const QString &value, const QString &profile, const QString &userName);

    // Administrator locks: the account's lock file (root's) maps a setting
    // key to a true value when the setting is locked.
    // A 34-position lock string as the key -> number of each position.
    static QVariantMap getLockState(const QString &lockString);
    // Positions ("0,9,22") as the key -> flag of each named position.
    static QVariantMap fetchLockSettings(const QString &positions, bool flag);
    // The application's page a lock key belongs to, as its lock notice names
    // it ("tabType"): the page reloads its locks from that notice.
    static QString lockTabForKey(const QString &key);
    bool writeLockDetails(const QVariantMap &locks, const QString &userName);
    QVariantMap lockDetails(const QString &userName) const;
    // Whether a change of the setting (for a schedule field, of the set
    // kind "LocalBackupSet" or another) is not locked.
    bool shouldAcceptPropagationChangesforOpForLock(const QString &key, const QString &userName, const QString &backupset) const;
    // Why the administrator's locks refuse an application's change of
    // "BandwidthSettings" (a "Save" or "Delete"); empty when they do not.
    QString lockRefusingLocalRequest(const QString &type, const QVariantMap &request, const QString &userName) const;
    // Whether a propagated change is newer than the last one accepted for
    // the key, account and profile; an accepted one is recorded (in the
    // daemon's own folder of the account).
    // Whether a numbered change (an administrator's, or another account's
    // of the same owner: each has its own record) is newer than the last
    // one accepted for the key (for a schedule field, of the set kind
    // "LocalBackupSet" or another), account and profile; an equal id is a
    // repeat. An accepted one is recorded, in the daemon's own folder of
    // the account.
    bool shouldAcceptPropagationChangesforOp(const QString &key, qint64 id, const QString &userName, const QString &backupset,
                                             const QString &profile, bool isAdmin);
    // Whether an administrator's install order is newer than the last one
    // taken from that parent account (root's record of the computer).
    bool shouldAcceptAdminInstallChangesforidNum(qint64 id, const QString &parentUser);
    // Whether no propagated change was ever taken for the account on the
    // profile (a first contact).
    bool checkCleanInstalForUser(const QString &userName, const QString &profile) const;
    // Whether a numbered change (an administrator's, or another account's)
    // was ever recorded for the account on the profile.
    bool hasPropagationRecord(const QString &userName, const QString &profile, bool isAdmin) const;
    bool shouldAcceptWebsockPropagationChangesforKey(const QString &key, qint64 timeStamp, const QString &userName,
                                                     const QString &backupset, const QString &profile);

    // Dates of the dashboard's schedules. Days text: a digit per weekday,
    // 1 Sunday to 7 Saturday; any other character gives -1.
    static QList<int> getDaysFromServerUI(const QString &days);
    // The next run of a schedule at the time of day of d, after now.
    // Frequency: 1 hourly, 2 daily, 3 weekly, 4 monthly, 5 the weekdays
    // (0 Sunday to 6 Saturday) of days; any other at today's time of d.
    static QDateTime nextTransferDate(const QDateTime &d, int frequency, const QList<int> &days, const QDateTime &now);
    // The time of day in a dashboard's time text, in any of the forms it
    // sends ("_" between date parts included); nothing when it names no
    // real time of day.
    static std::optional<QTime> dashboardTimeOfDay(const QString &text);

private:
    persistentStorageReadWrite() = default;
    // The account's dictionary of the profile's settings file, changed with
    // the profile's rights and written when change says so; the refusal,
    // empty when done. A missing file is refused, or, with createMissing,
    // made (private to the profile's user).
    static QString changeUserSettings(const QString &profile, const QString &userName,
                                      const std::function<bool(QVariantMap &userSettings)> &change, bool createMissing = false);
    QVariantMap userSettings(const QString &profile, const QString &userName) const;
    QVariantMap localRequest(const QString &type, const QVariantMap &request, const QString &account, const QString &profile);
    // "chk_cdp" (on or off) and "cmb_cdp" ("Real-time", "10 Minutes", "30
    // Minutes" or "60 Minutes"; other words leave the frequency) through
    // the daemon's continuous backup requests; a change is posted as
    // "RemoteContinuousBackupChanged" ({"userName", "profileName"}).
    QString updateContinuousBackupInClient(const QString &profile, const QString &userName, const QVariantMap &content);
    // The attributes kept in the account's dictionary of the profile's
    // application settings (alerts, power, updates, battery, notices,
    // uploads, hidden files, menu icon, monitor start), written with the
    // profile's rights; a profile whose settings cannot be written keeps
    // them as they are, with a trace line.
    SettingsEffects updateUserAttributesInClient(const QString &profile, const QString &userName, const QVariantMap &content);
    // "txt_mpc" through the application's computer-name request (empty:
    // left as it is); the outcome is traced.
    void updateComputerNameInClient(const QString &profile, const QString &userName, const QString &name);
    // A changed set's sizes: the list marks its new paths as not sized yet
    // (with the profile's rights held), and the size calculator is asked
    // to size them.
    static void writeSizeList(const QStringList &set, bool local, const QString &home, const QString &userName);
    // The online set's order and records that a deduplicated walk reads
    // (with the profile's rights held).
    static void saveDedupBackupsetData(const QStringList &set, const QString &home, const QString &userName);
    static void askForSizes(bool local, const QString &home, const QString &userName);
    // The identity recorded under the profile and key of a record file
    // when it is newer than the one there.
    bool acceptNewer(const QString &path, const QString &recordKey, qint64 identity, const QString &profile);

    std::atomic<KavoraDaemonController *> mDaemonController{nullptr};
    // The store's lock: one dashboard change at a time is applied.
    QMutex mLock;
    QMutex mHandlerLock;
    QMutex mRecordLock;
    LocalRequestHandler mLocalRequestHandler;
};
