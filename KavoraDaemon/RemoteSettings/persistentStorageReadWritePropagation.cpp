// Administrator locks and the records of accepted propagated changes. Both
// files are root's, in the daemon's folder of the account: what decides
// whether a change is applied is never a file the profile's user writes.
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Turns lock strings and position lists into maps from setting key to lock state, stores such a
// map per account, and answers whether a remote or local change may go ahead. A lock question goes
// through the account's stored map, after the setting is translated to the lock that guards it.
// The propagation questions instead build a record key and end in acceptNewer, which compares the
// change's identity with the last accepted one and stores it in the same step. An account name
// that is not plain gives an empty path, which each caller must handle before touching a file.
constexpr int kLockPositions = 34;

// The setting each position of a lock string locks; empty for none.
const char *const kLockKeys[kLockPositions] = {
    "chk_cdp",      "chk_7dayalert", "chk_pwroff",   "chk_wake",          "chk_asksave",   "chk_update",   "chk_autopause",
    "",             "",              "exclude",      "nxttrftimeDB",      "freqDB",        "cutoffDB",     "emailDB",
    "desknotiDB",   "missschDB",     "nxttrftimeLB", "freqLB",            "cutoffLB",      "emailLB",      "desknotiLB",
    "missschLB",    "Default BackupSet", "LocalBackupSet", "arch_cleanup", "fail_val",     "",             "verify_bkset",
    "stop_schedule_backup", "notify_missing", "chk_multiupld", "start_monitor", "use_menuicons", "show_hidden"};

// The lock that guards a setting key.
QString guardingLock(const QString &key)
{
    // These settings have no position of their own in kLockKeys, so they follow the switch or list
    // they belong to: a lock on "exclude" also holds "lst_fullexclude".
    static const QMap<QString, QString> kGuards{{QStringLiteral("slide_pcnotuse"), QStringLiteral("chk_autopause")},
                                                {QStringLiteral("slide_pcuse"), QStringLiteral("chk_autopause")},
                                                {QStringLiteral("slide_throttle"), QStringLiteral("chk_autopause")},
                                                {QStringLiteral("cmb_cdp"), QStringLiteral("chk_cdp")},
                                                {QStringLiteral("lst_partexclude"), QStringLiteral("exclude")},
                                                {QStringLiteral("lst_fullexclude"), QStringLiteral("exclude")},
                                                {QStringLiteral("cmb_7dayalert"), QStringLiteral("chk_7dayalert")}};
    // A key without an entry is its own lock, so "freqDB" comes back as "freqDB".
    return kGuards.value(key, key);
}

QString lockFile(const QString &userName)
{
    return TRUtility::isPlainName(userName) ? TRLocalizedPath(QStringLiteral("lockDetailsPath"), {userName}) : QString();
}

// The record name selects the file, so each propagation channel keeps its own identities and they
// are never compared across channels.
QString acceptanceFile(const QString &userName, const char *record = "WebsockPropagationDetails")
{
    return TRUtility::isPlainName(userName) ? TRLocalizedPath(QLatin1String(record), {userName}) : QString();
}

} // namespace

// Each digit is kept as a number: "102" gives chk_cdp 1, chk_7dayalert 0 and chk_pwroff 2. A short
// string leaves the later keys out of the map, and characters past the last position are ignored.
QVariantMap persistentStorageReadWrite::getLockState(const QString &lockString)
{
    QVariantMap locks;
    for (int position = 0; position < qMin(int(lockString.size()), kLockPositions); ++position) {
        if (*kLockKeys[position] == '\0')
            continue;
        const QChar c = lockString.at(position);
        locks.insert(QLatin1String(kLockKeys[position]), c.isDigit() ? c.digitValue() : 0);
    }
    return locks;
}

// Gives every listed position the same flag: "9, 11" with true yields exclude and freqDB. Numbers
// out of range and unnamed positions are dropped; settings not listed are absent, not false.
QVariantMap persistentStorageReadWrite::fetchLockSettings(const QString &positions, bool flag)
{
    QVariantMap locks;
    for (const QString &text : positions.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int position = text.trimmed().toInt();
        if (position >= 0 && position < kLockPositions && *kLockKeys[position] != '\0')
            locks.insert(QLatin1String(kLockKeys[position]), flag);
    }
    return locks;
}

QString persistentStorageReadWrite::lockTabForKey(const QString &key)
{
    if (key.endsWith(QLatin1String("LB")) || key.endsWith(QLatin1String("DB")))
        return QStringLiteral("sch");
    if (key == QLatin1String("LocalBackupSet") || key == QLatin1String("Default BackupSet"))
        return QStringLiteral("bck");
    if (key == QLatin1String("exclude"))
        return QStringLiteral("exc");
    if (key == QLatin1String("arch_cleanup"))
        return QStringLiteral("periodic_Cleanup");
    return QStringLiteral("set");
}

// The map given is written as it is, without merging the stored locks, so it has to hold every
// lock that should remain. The folder is made first because the write needs it.
bool persistentStorageReadWrite::writeLockDetails(const QVariantMap &locks, const QString &userName)
{
    const QString path = lockFile(userName);
    return !path.isEmpty() && QDir().mkpath(QFileInfo(path).path()) && PropertyList::writeFile(path, locks);
}

QVariantMap persistentStorageReadWrite::lockDetails(const QString &userName) const
{
    const QString path = lockFile(userName);
    return path.isEmpty() ? QVariantMap() : PropertyList::readFile(path).toMap();
}

// The set's suffix is added before the guard is looked up, since schedule locks are named per set:
// "freq" with "LocalBackupSet" asks for "freqLB". A lock missing from the map reads as false, so
// the change is accepted; any non-zero number locks.
bool persistentStorageReadWrite::shouldAcceptPropagationChangesforOpForLock(const QString &key, const QString &userName,
                                                                           const QString &backupset) const
{
    QString lockKey = key;
    if (!backupset.isEmpty())
        lockKey += backupset == QLatin1String("LocalBackupSet") ? QStringLiteral("LB") : QStringLiteral("DB");
    return !lockDetails(userName).value(guardingLock(lockKey)).toBool();
}

QString persistentStorageReadWrite::lockRefusingLocalRequest(const QString &type, const QVariantMap &request, const QString &userName) const
{
    // The schedule requests check the locks of what a change touches
    // themselves (KVScheduleRequests).
    const QString action = request.value(QStringLiteral("Action")).toString();
    // Only requests that change the bandwidth settings can be refused here; reading them stays
    // possible under a lock. An empty answer means no refusal.
    if (type != QLatin1String("BandwidthSettings") || (action != QLatin1String("Save") && action != QLatin1String("Delete")))
        return {};
    if (!shouldAcceptPropagationChangesforOpForLock(QStringLiteral("chk_autopause"), userName, QString()))
        return QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");
    return {};
}

// True until the first WebSocket change is accepted for the profile, because acceptNewer then adds
// the profile's entry to this file.
bool persistentStorageReadWrite::checkCleanInstalForUser(const QString &userName, const QString &profile) const
{
    const QString path = acceptanceFile(userName);
    return path.isEmpty() || !PropertyList::readFile(path).toMap().contains(profile);
}

bool persistentStorageReadWrite::hasPropagationRecord(const QString &userName, const QString &profile, bool isAdmin) const
{
    const QString path = acceptanceFile(userName, isAdmin ? "AdminConsolePropagationDetails" : "PropagationDetails");
    return !path.isEmpty() && PropertyList::readFile(path).toMap().contains(profile);
}

// Asking also records: a second call with the same time stamp returns false, so ask once per
// change and apply it on true.
bool persistentStorageReadWrite::shouldAcceptWebsockPropagationChangesforKey(const QString &key, qint64 timeStamp,
                                                                            const QString &userName, const QString &backupset,
                                                                            const QString &profile)
{
    const QString path = acceptanceFile(userName);
    if (path.isEmpty())
        return false;
    QString recordKey = key;
    // Lock changes share one record whatever the backup set. For other keys the local set may be
    // named with or without the profile's name.
    if (key == QLatin1String("lock"))
        recordKey = QStringLiteral("lockinfo");
    else if (!backupset.isEmpty())
        recordKey += backupset == QLatin1String("LocalBackupSet") || backupset == QStringLiteral("LocalBackupSet_") + profile
                         ? QStringLiteral("LB")
                         : QStringLiteral("DB");
    return acceptNewer(path, recordKey, timeStamp, profile);
}

// Works as the WebSocket question does, with an id in place of the time stamp, and likewise
// records what it accepts.
bool persistentStorageReadWrite::shouldAcceptPropagationChangesforOp(const QString &key, qint64 id, const QString &userName,
                                                                    const QString &backupset, const QString &profile, bool isAdmin)
{
    const QString path = acceptanceFile(userName, isAdmin ? "AdminConsolePropagationDetails" : "PropagationDetails");
    if (path.isEmpty())
        return false;
    QString recordKey = key;
    if (!backupset.isEmpty())
        recordKey += backupset == QLatin1String("LocalBackupSet") ? QStringLiteral("LB") : QStringLiteral("DB");
    return acceptNewer(path, recordKey, id, profile);
}

bool persistentStorageReadWrite::shouldAcceptAdminInstallChangesforidNum(qint64 id, const QString &parentUser)
{
    // This file is not per account, so the parent user takes the profile's place as the outer key
    // and keeps each one's install ids apart.
    return !parentUser.isEmpty() && acceptNewer(TRLocalizedString(QStringLiteral("AdminRemoteInstallDetails")), QStringLiteral("install"), id, parentUser);
}

bool persistentStorageReadWrite::acceptNewer(const QString &path, const QString &recordKey, qint64 identity, const QString &profile)
{
    // Held from the read to the write: otherwise two threads could both accept one identity, or
    // one could write over the other's entry.
    QMutexLocker lock(&mRecordLock);
    QVariantMap all = PropertyList::readFile(path).toMap();
    QVariantMap ofProfile = all.value(profile).toMap();
    // With 120 stored, 120 and 119 are refused and 121 is accepted. The contains test matters
    // because a missing entry would read as 0 and refuse a first identity of 0.
    if (ofProfile.contains(recordKey) && ofProfile.value(recordKey).toLongLong() >= identity)
        return false;
    // The identity is stored before the caller applies anything, so a change that fails afterwards
    // needs a higher identity to be accepted again. The profile's other keys and the other
    // profiles are carried over.
    ofProfile.insert(recordKey, identity);
    all.insert(profile, ofProfile);
    QDir().mkpath(QFileInfo(path).path());
    PropertyList::writeFile(path, all);
    return true;
}
