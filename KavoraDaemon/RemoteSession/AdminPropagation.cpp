#include "KavoraDaemon/RemoteSession/AdminPropagation.h"

#include "KavoraDaemon/RemoteSession/DashboardChange.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteChannels/RemoteInstallOrder.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/RemoteSettings/adminConsoleDataParseOperation.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace {

void trace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

QString compact(const QVariant &value)
{
    return TRUtility::getJSONstringFromObject(value);
}

QString source(bool isAdmin)
{
    return isAdmin ? QStringLiteral("Admin console") : QStringLiteral("Propagation");
}

QString text(const QVariantMap &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

QString setNameOf(const QVariantMap &item)
{
    return item.contains(QStringLiteral("bksetname")) ? text(item, "bksetname") : text(item, "backupSet");
}

// The set name a change's id is recorded under: a schedule field's set
// (the online set when it names none); none for other kinds.
QString recordedSetName(const QVariantMap &item)
{
    if (text(item, "type") != QLatin1String("sch"))
        return {};
    const QString set = setNameOf(item);
    return set.isEmpty() ? QStringLiteral("Default BackupSet") : set;
}

// Item lines as items; a line that is not one is traced and left out.
QList<QVariantMap> itemsOfLines(const QString &lines)
{
    QList<QVariantMap> items;
    for (const QString &line : lines.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        const QVariantMap item = DashboardItem::firstAttributes(line);
        if (item.isEmpty())
            trace(QStringLiteral("dataForPropagation nil  %1 ").arg(line));
        else
            items.append(item);
    }
    return items;
}

// An administrator's backup-set text: "path\1" adds, "path\0" removes, one
// per line (or run together); default folder names and ":" paths are the
// profile's home's. setKey is "defaultbackupset" or "localbackupset".
QList<std::pair<QString, bool>> backupsetChanges(QString value, const QString &setKey, const QString &profile)
{
    value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    value.replace(QStringLiteral("\\1 "), QStringLiteral("\\1"));
    value.replace(QStringLiteral("\\0 "), QStringLiteral("\\0"));
    if (!value.contains(QLatin1Char('\n'))) {
        value.replace(QStringLiteral("\\1"), QStringLiteral("\\1\n"));
        value.replace(QStringLiteral("\\0"), QStringLiteral("\\0\n"));
    }
    TRUtility::updateListOfNetworkDevices();
    QList<std::pair<QString, bool>> changes;
    for (const QString &line : value.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype slash = line.indexOf(QLatin1Char('\\'));
        const QString path = slash >= 0 ? line.left(slash) : line.chopped(1);
        if (const std::optional<QString> local = persistentStorageReadWrite::localPathOfPropagatedPath(path, setKey, profile))
            changes.append({*local, line.back() != QLatin1Char('0')});
        else if (!path.isEmpty())
            trace(QStringLiteral("\"%1\" stays out of the %2: it lies on a network drive or an external disk").arg(path, setKey));
    }
    return changes;
}

// The accepted items of one kind applied for the account and profile.
void applyKind(const QString &type, const QList<QVariantMap> &items, const QString &user, const QString &profile, const QString &who)
{
    if (type == QLatin1String("set") || type == QLatin1String("arch_cleanup")) {
        QVariantMap values;
        for (const QVariantMap &item : items)
            values.insert(text(item, "key"), text(item, "value"));
        if (!values.isEmpty())
            DashboardChange::apply(type == QLatin1String("set") ? QStringLiteral("settings") : QStringLiteral("archivecleanup"), values,
                                   user, profile, who);
        return;
    }
    if (type == QLatin1String("noti")) {
        // The last switch given holds.
        DashboardChange::apply(QStringLiteral("notification"), text(items.last(), "value"), user, profile, who);
        return;
    }
    if (type == QLatin1String("sch")) {
        QMap<QString, QVariantMap> sets;
        for (const QVariantMap &item : items) {
            const QString set = setNameOf(item) == QLatin1String("LocalBackupSet") ? QStringLiteral("LocalBackupSet")
                                                                                   : QStringLiteral("Default BackupSet");
            QString key = text(item, "key");
            if (key == QLatin1String("misssch") || key == QLatin1String("desknoti"))
                key += QStringLiteral("_mac");
            sets[set].insert(key, text(item, "value"));
        }
        for (auto it = sets.begin(); it != sets.end(); ++it) {
            QVariantMap schedule = it.value();
            schedule.insert(QStringLiteral("bksetname"), it.key() + QLatin1Char('_') + profile);
            if (schedule.contains(QStringLiteral("freq")) && schedule.value(QStringLiteral("freq")).toString().isEmpty())
                schedule.remove(QStringLiteral("nxttrftime"));
            DashboardChange::apply(QStringLiteral("scheduler"), QVariantList{schedule}, user, profile, who);
        }
        return;
    }
    for (const QVariantMap &item : items) {
        const QString key = text(item, "key");
        const bool online = key == QLatin1String("DefaultBackupSet") || key == QLatin1String("Default BackupSet");
        if (!online && key != QLatin1String("LocalBackupSet")) {
            trace(QStringLiteral("Unexpected key observed %1 ").arg(key));
            continue;
        }
        const QString kind = online ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet");
        const QList<std::pair<QString, bool>> changes =
            backupsetChanges(text(item, "value"), online ? QStringLiteral("defaultbackupset") : QStringLiteral("localbackupset"), profile);
        const QStringList current = persistentStorageReadWrite::persistenceInstance()->currentBackupset(kind, profile, user);
        trace(QStringLiteral("BackupsertReceived %1 existing %2 ").arg(text(item, "value"), current.join(QLatin1Char(','))));
        QVariantList paths;
        for (const QString &path : persistentStorageReadWrite::addToBackupset(changes, current))
            paths.append(QVariantMap{{QStringLiteral("path"), path}});
        DashboardChange::apply(online ? QStringLiteral("defaultbackupset") : QStringLiteral("localbackupset"), paths, user, profile, who);
    }
}

// Items ("type", "key", "value", "id", set name) for the account on each
// profile: each taken once by its id and, unless an administrator sends
// it, only when the administrator's locks leave its setting free; then
// applied kind by kind. With skip set (the lock pull at a sign-in) the
// settings, schedules and backup sets are only recorded; the notice switch
// and the cleanup options are applied all the same.
void applyItems(const QList<QVariantMap> &items, const QString &user, const QStringList &profiles, bool skip, bool isAdmin = true)
{
    static const QStringList kKinds{QStringLiteral("set"), QStringLiteral("sch"), QStringLiteral("bkpset_mac"), QStringLiteral("noti"),
                                    QStringLiteral("arch_cleanup")};
    static const QStringList kHeldOnSkip{QStringLiteral("set"), QStringLiteral("sch"), QStringLiteral("bkpset_mac")};
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    for (const QString &profile : profiles) {
        QMap<QString, QList<QVariantMap>> accepted;
        for (const QVariantMap &item : items) {
            const QString type = text(item, "type");
            if (text(item, "value") == QLatin1String("Hourly") || type == QLatin1String("bkpset"))
                continue;
            if (!kKinds.contains(type)) {
                // Install orders run only as signed updates: their ids stay
                // untaken.
                trace(QStringLiteral("%1: %2 items are not applied on this computer User: %3 Profile: %4").arg(source(isAdmin), type, user, profile));
                continue;
            }
            const QString setName = recordedSetName(item);
            const QString key = text(item, "key");
            if (!store->shouldAcceptPropagationChangesforOp(key, text(item, "id").toLongLong(), user, setName, profile, isAdmin)) {
                trace(QStringLiteral("%1: %2 is not newer than the change already taken User: %3 Profile: %4")
                          .arg(source(isAdmin), key, user, profile));
                continue;
            }
            // Every periodic-cleanup option falls under the one lock.
            const QString lockName = type == QLatin1String("arch_cleanup") ? type
                                     : type == QLatin1String("bkpset_mac") && key == QLatin1String("DefaultBackupSet") ? QStringLiteral("Default BackupSet")
                                                                                                                        : key;
            if (!isAdmin && !store->shouldAcceptPropagationChangesforOpForLock(lockName, user, setName)) {
                trace(QStringLiteral("%1: %2 is locked by the administrator User: %3 Profile: %4").arg(source(isAdmin), key, user, profile));
                continue;
            }
            accepted[type].append(item);
        }
        // Settings first, then schedules, then backup sets.
        for (const QString &type : kKinds)
            if (accepted.contains(type) && !(skip && kHeldOnSkip.contains(type)))
                applyKind(type, accepted.value(type), user, profile, source(isAdmin));
    }
}

// One notice per changed lock: the application reloads the locks of the
// page it names.
void announceLocks(const QVariantMap &locks, const QString &user)
{
    for (auto it = locks.cbegin(); it != locks.cend(); ++it)
        RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                                                                              {QStringLiteral("profile"), TRUtility::currentConsoleUserName()},
                                                                              {QStringLiteral("UserName"), user},
                                                                              {QStringLiteral("tabType"), persistentStorageReadWrite::lockTabForKey(it.key())},
                                                                              {QStringLiteral("Key"), it.key()},
                                                                              {QStringLiteral("Value"), it.value()}}}},
                                        100, QString(), user);
}

// After the parent's data for a profile: every page of the account's
// application reloads its locks.
void announceAllLocks(const QString &user, const QString &profile)
{
    const QString console = TRUtility::currentConsoleUserName();
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                                                                          {QStringLiteral("profile"), console.isEmpty() ? profile : console},
                                                                          {QStringLiteral("UserName"), user},
                                                                          {QStringLiteral("tabType"), QStringLiteral("AllTabs")}}}},
                                    100, QString(), user);
}

QStringList nameList(const QString &names)
{
    QStringList list;
    for (const QString &name : names.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.append(name.trimmed());
    return list;
}

// The packed text unpacked; null when it is not one.
QString unpacked(const QString &packed, const QString &parent)
{
    const QString text = TRUtility::decompressedStringFromString(packed);
    if (text.isNull())
        trace(QStringLiteral("Admin Console Propagation Data of ParentAccount: %1 refused: not a packed text").arg(parent));
    return text;
}

} // namespace

void AdminPropagation::remoteInstallFromAdmin(const QVariantMap &item, const QString &parent, const QString &user, const QString &profile,
                                              bool pulled)
{
    bool numbered = false;
    const qint64 id = text(item, "id").toLongLong(&numbered);
    // Each order of the administrator is carried out once.
    if (!numbered || !persistentStorageReadWrite::persistenceInstance()->shouldAcceptAdminInstallChangesforidNum(id, parent)) {
        trace(QStringLiteral("Remote install order %1 of ParentAccount: %2 already taken or not numbered").arg(text(item, "id"), parent));
        return;
    }
    // The daemon the installation restarts is not to take its start for a
    // quick restart, which would hold remote management back.
    if (pulled)
        QFile::remove(TRLocalizedString(QStringLiteral("RemoteLoginCount")));
    trace(QStringLiteral("Installing app from admin propagation for parent account : %1").arg(parent));
    RemoteInstallOrder::executeInstallOperation(user, profile, [](const QString &line) { trace(QStringLiteral("Prop:") + line); });
}

void AdminPropagation::parsePropagationDataForAdminAcc(const QString &packed, const QString &parent,
                                                        const QHash<QString, QStringList> &subAccounts)
{
    const QString data = unpacked(packed, parent);
    if (data.isNull())
        return;
    trace(QStringLiteral("Admin Console Propagation Data received for ParentAccount: %1\nData : %2").arg(parent, data));
    QStringList lockUsers;
    QString lockKey;
    QStringList unlockUsers;
    QString unlockKey;
    bool allUsers = false;
    QStringList targets;
    QList<QVariantMap> items;
    QVariantMap installItem;
    for (const QString &line : data.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        const QVariantMap item = DashboardItem::firstAttributes(line);
        if (line.contains(QLatin1String("ulusers"))) {
            unlockUsers = nameList(text(item, "ulusers"));
            unlockKey = text(item, "key");
        } else if (line.contains(QLatin1String("lousers"))) {
            lockUsers = nameList(text(item, "lousers"));
            lockKey = text(item, "key");
        }
        if (line.contains(QLatin1String("pusers"))) {
            const QString list = line.section(QLatin1Char('"'), 1, 1);
            if (list == QLatin1String("all"))
                allUsers = true;
            else
                targets = nameList(list);
        }
        const QString type = text(item, "type");
        if (type == QLatin1String("install")) {
            installItem = item;
        } else if (!type.isEmpty() && !item.contains(QStringLiteral("pusers"))) {
            QVariantMap taken = item;
            if (type == QLatin1String("bkpset_mac") && text(item, "key") == QLatin1String("Default BackupSet"))
                taken.insert(QStringLiteral("key"), QStringLiteral("DefaultBackupSet"));
            items.append(taken);
        }
    }
    QStringList subs = subAccounts.keys();
    subs.sort();
    bool someTarget = false;
    std::pair<QString, QString> firstTarget;
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    for (const QString &sub : std::as_const(subs)) {
        const QString name = sub.toLower();
        if (allUsers || targets.contains(name)) {
            if (!someTarget)
                firstTarget = {sub, subAccounts.value(sub).value(0)};
            someTarget = true;
            applyItems(items, sub, subAccounts.value(sub), false);
            continue;
        }
        QVariantMap locks;
        if (!lockUsers.isEmpty() && !lockKey.isEmpty() && (lockUsers.contains(name) || lockUsers.contains(QStringLiteral("all")))) {
            trace(QStringLiteral("Locks received on data pull for Settings : %1  User: %2").arg(lockKey, sub));
            locks = persistentStorageReadWrite::fetchLockSettings(lockKey, true);
        } else if (!unlockUsers.isEmpty() && !unlockKey.isEmpty()
                   && (unlockUsers.contains(name) || unlockUsers.contains(QStringLiteral("all")))) {
            trace(QStringLiteral("UnLocks received on data pull for Settings : %1  User: %2").arg(unlockKey, sub));
            locks = persistentStorageReadWrite::fetchLockSettings(unlockKey, false);
        } else {
            trace(QStringLiteral("Skipping admin Propagation for user : %1").arg(sub));
            continue;
        }
        QVariantMap merged = store->lockDetails(sub);
        merged.insert(locks);
        if (!store->writeLockDetails(merged, sub)) {
            trace(QStringLiteral("The administrator's locks could not be stored for User: %1").arg(sub));
            continue;
        }
        announceLocks(locks, sub);
    }
    if (!installItem.isEmpty() && someTarget)
        remoteInstallFromAdmin(installItem, parent, firstTarget.first, firstTarget.second);
}

void AdminPropagation::parseTotalAdminPropagationData(const QString &packed, const QString &parent, const QString &user,
                                                       const QString &profile, bool skip)
{
    const QString data = unpacked(packed, parent);
    if (data.isNull())
        return;
    const adminConsoleDataParseOperation parsed(data.toUtf8());
    const QVariantMap ofUser = parsed.parsedDict().value(user.toLower()).toMap();
    trace(QStringLiteral("Admin Console Propagation Data pulled for user : %1 profile: %2\nData : %3").arg(user, profile, compact(ofUser)));
    QList<QVariantMap> items;
    QVariantMap installItem;
    for (auto it = ofUser.cbegin(); it != ofUser.cend(); ++it) {
        QVariantMap item = it.value().toMap();
        if (it.key() == QLatin1String("install")) {
            installItem = item;
            continue;
        }
        if (it.key() == QLatin1String("lock")) {
            if (!persistentStorageReadWrite::persistenceInstance()->writeLockDetails(
                    persistentStorageReadWrite::getLockState(text(item, "value")), user))
                trace(QStringLiteral("The administrator's locks could not be stored for User: %1").arg(user));
            continue;
        }
        // The element's key names the setting; a schedule field's key
        // carries its set after "_".
        item.insert(QStringLiteral("key"), text(item, "type") == QLatin1String("sch") ? it.key().section(QLatin1Char('_'), 0, 0) : it.key());
        items.append(item);
    }
    applyItems(items, user, {profile}, skip);
    announceAllLocks(user, profile);
    // The install order holds at the lock pull of a sign-in too.
    const QString newInstall = TRLocalizedString(QStringLiteral("NewInstall"));
    if (!installItem.isEmpty()) {
        trace(QStringLiteral("Admin Console Propagation Remote install Data pulled for parent account : %1 profile: %2\nData : %3")
                  .arg(parent, profile, compact(installItem)));
        // The package just installed is what the waiting order asks for:
        // it is recorded as carried out.
        if (QFile::exists(newInstall)) {
            bool numbered = false;
            const qint64 id = text(installItem, "id").toLongLong(&numbered);
            if (numbered)
                persistentStorageReadWrite::persistenceInstance()->shouldAcceptAdminInstallChangesforidNum(id, parent);
            QFile::remove(newInstall);
            trace(QStringLiteral("Skipping remoteInstall as new installation already performed"));
        } else {
            remoteInstallFromAdmin(installItem, parent, user, profile, true);
        }
    }
    // The first pull after the installation takes the marker, order or not.
    QFile::remove(newInstall);
}

void AdminPropagation::parsePropagationData(const QString &lines, const QString &user, const QStringList &profiles)
{
    trace(QStringLiteral("Data received by account to account propagation : %1. \t\t\tUser: %2 Profile: %3").arg(lines, user, profiles.join(QLatin1Char(','))));
    applyItems(itemsOfLines(lines), user, profiles, false, false);
}

void AdminPropagation::parseTotalPropagationData(const QString &lines, const QString &user, const QString &profile)
{
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    if (!store->hasPropagationRecord(user, profile, false)) {
        // What was propagated before this profile ever listened is taken
        // as seen: only later changes are applied.
        trace(QStringLiteral("Propagation Data pulled on first contact for user:  %1 in profile: %2; the changes are recorded, not applied")
                  .arg(user, profile));
        for (const QVariantMap &item : itemsOfLines(lines))
            if (text(item, "value") != QLatin1String("Hourly") && text(item, "type") != QLatin1String("bkpset"))
                store->shouldAcceptPropagationChangesforOp(text(item, "key"), text(item, "id").toLongLong(), user, recordedSetName(item),
                                                           profile, false);
        return;
    }
    trace(QStringLiteral("Propagation Data pulled for user:  %1 in profile: %2\nData : %3").arg(user, profile, lines));
    // A notice switch or a cleanup option changed while the computer was
    // away reaches it only through this pull: they follow the three lists
    // instead of being dropped, or the change would be lost.
    static const QLatin1String kListTypes[] = {QLatin1String("type=\"set\""), QLatin1String("type=\"sch\""),
                                               QLatin1String("type=\"bkpset_mac\""), QLatin1String("type=\"noti\""),
                                               QLatin1String("type=\"arch_cleanup\"")};
    QStringList lists[std::size(kListTypes)];
    for (const QString &line : lines.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts))
        for (size_t list = 0; list < std::size(kListTypes); ++list)
            if (line.contains(kListTypes[list])) {
                lists[list].append(line);
                break;
            }
    for (const QStringList &list : lists)
        parsePropagationData(list.join(QStringLiteral("\r\n")), user, {profile});
}
