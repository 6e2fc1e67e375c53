// Changes the dashboard propagates to many computers at once, named by
// account ("cname") and group ("grp"): only a change newer than the last
// one accepted for its key, and not locked by the administrator (unless an
// administrator makes it), reaches the ordinary dispatch; lock changes are
// stored at once.
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"

#include "KavoraDaemon/RemoteSession/DashboardChange.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "KavoraDaemon/RemoteChannels/RemoteInstallOrder.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString valueText(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// Every value that is the JSON text of an object becomes that object.
QVariantMap fetchValuesFromContent(const QVariantMap &content)
{
    // Only the top level is unwrapped. The text {"value":"1","time":5} becomes a map that isRecord
    // can recognise, while "12" or "[1]" stays text, since neither is an object.
    QVariantMap values;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        const QJsonDocument parsed = QJsonDocument::fromJson(it.value().toString().toUtf8());
        values.insert(it.key(), it.value().typeId() == QMetaType::QString && parsed.isObject() ? parsed.object().toVariantMap() : it.value());
    }
    return values;
}

// A propagated change is a map with both "value" and "time". Presence is what counts: an empty
// value is still a change, but without a time it could not be weighed against the last one.
bool isRecord(const QVariant &value)
{
    const QVariantMap record = value.toMap();
    return value.typeId() == QMetaType::QVariantMap && record.contains(QStringLiteral("value")) && record.contains(QStringLiteral("time"));
}

// Text that is no whole number, like a missing time, gives 0.
qint64 recordTime(const QVariant &value)
{
    // A number, or its decimal text.
    const QVariant time = value.toMap().value(QStringLiteral("time"));
    return time.typeId() == QMetaType::QString ? time.toString().toLongLong() : time.toLongLong();
}

} // namespace

// A frame of these types that carries "cname" or "grp" must pass parsePropagationdata. Other types
// with such names go through addressedToThisAccount instead.
bool WebSocketChannel::isPropagationChannel(const QString &type)
{
    return type == QLatin1String("settings") || type == QLatin1String("scheduler") || type == QLatin1String("lockinfo")
           || type == QLatin1String("defaultbackupset") || type == QLatin1String("localbackupset")
           || type == QLatin1String("archivecleanup") || type == QLatin1String("policy") || type == QLatin1String("startstop");
}

// One match is enough: the account's name, the group "all", a group of this account, or, for locks
// alone, the empty group. Both sides are compared in lower case, so "Anna" in "cname" reaches the
// account "anna".
bool WebSocketChannel::propagationConcernsThisAccount(const QVariantMap &frame) const
{
    const QString type = valueText(frame, "channeltype");
    QSet<QString> users;
    for (const QString &name : valueText(frame, "cname").split(QLatin1Char(','), Qt::SkipEmptyParts))
        users.insert(name.trimmed().toLower());
    QSet<QString> groups;
    // Empty parts are kept on purpose: an empty "grp" becomes a set holding one empty name, which
    // the last condition of this method looks for.
    for (const QString &name : valueText(frame, "grp").split(QLatin1Char(',')))
        groups.insert(name.trimmed().toLower());
    // An absent "grp" also splits into one empty name. Were it not cleared, a lock change sent to
    // a single account by "cname" would concern every account.
    if (!frame.contains(QStringLiteral("grp")))
        groups.clear();
    trace(QStringLiteral("Inside Parse Propagation: Recieved group names : %1 \n for   User: %2 Profile: %3  group: %4")
              .arg(QStringList(groups.values()).join(QLatin1Char(',')), mParams.userName, mParams.profileName, valueText(frame, "grp")));
    trace(QStringLiteral("Inside Parse Propagation: Current user groups : %1 \n for   User: %2 Profile: %3  group: %4")
              .arg(QStringList(mGroupNames.values()).join(QLatin1Char(',')), mParams.userName, mParams.profileName, valueText(frame, "grp")));
    return users.contains(mParams.userName.toLower()) || groups.contains(QStringLiteral("all")) || groups.intersects(mGroupNames)
           || (groups.contains(QString()) && type == QLatin1String("lockinfo"));
}

// Turns a propagated frame into one that parseData can take: records lose their times, and only
// accepted ones remain. If "mailnoti" was last taken at time 100, {"value":"1","time":200} leaves
// as plain "1". No value is returned when nothing is left to dispatch, also where the change has
// been applied here.
std::optional<QVariantMap> WebSocketChannel::parsePropagationdata(const QVariantMap &frame)
{
    const QString type = valueText(frame, "channeltype");
    if (!propagationConcernsThisAccount(frame)) {
        trace(QStringLiteral("Websocket propagation of type %1 is for other accounts for   User: %2 Profile: %3")
                  .arg(type, mParams.userName, mParams.profileName));
        return std::nullopt;
    }
    // A policy carries the store's lists ("settings", "scheduler",
    // "backupset", "config") and is taken as the store's own propagation,
    // each change when newer.
    if (type == QLatin1String("policy")) {
        // Passing true keeps the clean-install check out of play, so a policy is applied on a
        // fresh computer as well.
        parseWebsockPropagationData(frame, true);
        return std::nullopt;
    }
    // A frame without the flag counts as not sent by an administrator, so the locks apply to it.
    const bool isAdmin = frame.value(QStringLiteral("isAdmin")).toBool();
    const QVariantList content = frame.value(QStringLiteral("content")).toList();
    // Only the first element of the list is read, and it must be a map. Anything else is refused
    // here, before the store is asked.
    if (content.isEmpty() || content.first().typeId() != QMetaType::QVariantMap) {
        trace(QStringLiteral("Websocket propagation of type %1 refused: its content is not a list of records for   User: %2 Profile: %3")
                  .arg(type, mParams.userName, mParams.profileName));
        return std::nullopt;
    }
    const QVariantMap given = fetchValuesFromContent(content.first().toMap());
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    // An install order for named machines goes on as it came: the order
    // itself says which computers it is for.
    if (type == QLatin1String("startstop")
        && !given.value(QStringLiteral("install")).toMap().value(QStringLiteral("machines")).toString().section(QLatin1Char(','), 0, 0).isEmpty())
        return QVariantMap{{QStringLiteral("channeltype"), type}, {QStringLiteral("content"), given}};

    // Both names stay empty for types other than backup sets and schedules; the store is then
    // asked about the key alone.
    QString setName;
    QString setKind;
    QStringList untested;
    const bool backupset = type == QLatin1String("defaultbackupset") || type == QLatin1String("localbackupset");
    if (backupset) {
        // A backup set meant for another kind of system is left alone; its frame ends here without
        // a trace.
        if (valueText(frame, "type") != QLatin1String("mac"))
            return std::nullopt;
        // Any name but this one is taken as the local set.
        const bool online = valueText(given, "bkpsetname") == QLatin1String("Default BackupSet_MAC");
        setName = setKind = online ? QStringLiteral("DefaultBackupSet") : QStringLiteral("LocalBackupSet");
        untested = {QStringLiteral("bkpsetname")};
    } else if (type == QLatin1String("scheduler")) {
        // The frequency is still a record at this point, hence the inner "value". An hourly
        // schedule is refused as a whole, not just its frequency.
        if (given.value(QStringLiteral("freq")).toMap().value(QStringLiteral("value")).toString() == QLatin1String("Hourly"))
            return std::nullopt;
        // The dashboard's name lacks the profile: "Default BackupSet" for profile "anna" becomes
        // "Default BackupSet_anna", of the kind DefaultBackupSet.
        setName = valueText(given, "bksetname") + QLatin1Char('_') + mParams.profileName;
        setKind = setName.contains(QLatin1String("Default BackupSet")) ? QStringLiteral("DefaultBackupSet") : QStringLiteral("LocalBackupSet");
        // These keys never reach the accepted values. The set's name is put back further down in
        // its full form; the other two are left out of the result.
        untested = {QStringLiteral("bksetname"), QStringLiteral("misssch_mac"), QStringLiteral("desknoti_mac")};
    }
    // Only accepted values go on: a refused or plain one changes nothing.
    QVariantMap accepted;
    // For settings, schedules and cleanup each key stands alone: one that is too old or locked is
    // passed over and the rest go on.
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (untested.contains(it.key()) || !isRecord(it.value()))
            continue;
        // A backup set's time and lock are the set's own, not its fields'.
        const QString recordKey = backupset ? setKind : it.key();
        // Locks go by other names than the keys they guard: all cleanup fields share
        // "arch_cleanup", "mailnoti" is locked as "email", and the online set carries a space in
        // its lock's name.
        const QString lockName = backupset ? (setKind == QLatin1String("DefaultBackupSet") ? QStringLiteral("Default BackupSet") : setKind)
                                 : type == QLatin1String("archivecleanup") ? QStringLiteral("arch_cleanup")
                                 : it.key() == QLatin1String("mailnoti")   ? QStringLiteral("email")
                                                                           : it.key();
        if (!store->shouldAcceptWebsockPropagationChangesforKey(recordKey, recordTime(it.value()), mParams.userName, setName,
                                                                mParams.profileName)) {
            trace(QStringLiteral("Websocket propagation: %1 is not newer than the change already taken for   User: %2 Profile: %3")
                      .arg(it.key(), mParams.userName, mParams.profileName));
            // Time and lock belong to the set, so a refusal of one field holds for the entire
            // frame.
            if (backupset)
                return std::nullopt;
            continue;
        }
        // Lock changes skip this test; otherwise an existing lock could stand in the way of the
        // change that lifts it. An administrator's frame passes the locks, but not the time test
        // above.
        if (type != QLatin1String("lockinfo") && !isAdmin
            && !store->shouldAcceptPropagationChangesforOpForLock(lockName, mParams.userName, backupset ? QString() : setKind)) {
            trace(QStringLiteral("Websocket propagation: %1 is locked by the administrator for   User: %2 Profile: %3")
                      .arg(it.key(), mParams.userName, mParams.profileName));
            if (backupset)
                return std::nullopt;
            continue;
        }
        accepted.insert(it.key(), it.value().toMap().value(QStringLiteral("value")));
    }
    // Locks are written to the store here and produce no frame, so parseData never sees this type
    // from a propagation.
    if (type == QLatin1String("lockinfo")) {
        for (const QVariant &value : std::as_const(accepted))
            parseLockData(value.toString());
        return std::nullopt;
    }
    // Tested before the schedule's name is added below; with the name inside, a schedule without
    // one accepted change would look like a change.
    if (accepted.isEmpty())
        return std::nullopt;
    QVariantMap result{{QStringLiteral("channeltype"), type}};
    if (backupset) {
        // The store knows the contents of the online set as OnlineBackupSet, while its times were
        // asked for under DefaultBackupSet. The two names are not interchangeable.
        const QString kind = type == QLatin1String("defaultbackupset") ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet");
        result.insert(QStringLiteral("content"), appendToExistingBackupset(accepted.value(QStringLiteral("bkpcontent")), kind));
    } else if (type == QLatin1String("scheduler")) {
        // The content differs by type: a schedule is a list of one map with the set's full name, a
        // backup set the list of its merged paths, and the rest one plain map.
        accepted.insert(QStringLiteral("bksetname"), setName);
        result.insert(QStringLiteral("content"), QVariantList{accepted});
    } else {
        result.insert(QStringLiteral("content"), accepted);
    }
    return result;
}

// Every configuration change of this channel ends here, whether direct, propagated or adopted.
// Nothing is tested for age or locks at this point; that has to be done before the call.
void WebSocketChannel::parseConfigurationData(const QString &type, const QVariant &content)
{
    DashboardChange::apply(type, content, mParams.userName, mParams.profileName, QStringLiteral("Websock"), mHub);
}

// Gives the path under which an entry of another computer is kept on this one, or nothing if it
// has no place here. The refusal is traced here, so callers simply leave the entry out.
std::optional<QString> WebSocketChannel::localPathOfPropagatedEntry(const QVariantMap &entry, const QString &backupsetType) const
{
    const QString given = entry.value(QStringLiteral("path")).toString();
    // The set is called by its store name here and by its channel name there: OnlineBackupSet
    // becomes "defaultbackupset", any other "localbackupset".
    const std::optional<QString> local = persistentStorageReadWrite::localPathOfPropagatedPath(
        given, backupsetType == QLatin1String("OnlineBackupSet") ? QStringLiteral("defaultbackupset") : QStringLiteral("localbackupset"),
        mParams.profileName);
    if (!local)
        trace(QStringLiteral("Websocket propagation: \"%1\" stays out of the %2 (no path, or one on a network drive or an external disk) for   User: %3 Profile: %4")
                  .arg(given, backupsetType, mParams.userName, mParams.profileName));
    return local;
}

// Merges changes into the set this account already has and returns the complete new list, not just
// the additions. The result can therefore be applied as the whole set.
QVariantList WebSocketChannel::appendToExistingBackupset(const QVariant &changes, const QString &backupsetType) const
{
    QVariant entries = changes;
    // The entries may still be JSON text, because fetchValuesFromContent unwraps objects but not
    // lists. Text that does not parse gives no entries, and so no changes to fold in.
    if (changes.typeId() == QMetaType::QString)
        entries = QJsonDocument::fromJson(changes.toString().toUtf8()).toVariant();
    // Refreshed before the paths are looked at, since an entry on a network drive is to be left
    // out.
    TRUtility::updateListOfNetworkDevices();
    // Each path goes with whether it is selected. Only a "chk" of "0" deselects, a missing one
    // selects: /a with "1" and /b with "0" give (/a, true) and (/b, false).
    QList<std::pair<QString, bool>> localChanges;
    for (const QVariant &entry : entries.toList())
        if (const std::optional<QString> local = localPathOfPropagatedEntry(entry.toMap(), backupsetType))
            localChanges.append({*local, entry.toMap().value(QStringLiteral("chk")).toString() != QLatin1String("0")});
    // Folded as the item lines of accounts and administrators are: a set
    // holds no path below another of its paths.
    const QStringList paths = persistentStorageReadWrite::addToBackupset(
        localChanges, persistentStorageReadWrite::persistenceInstance()->currentBackupset(backupsetType, mParams.profileName, mParams.userName));
    QVariantList merged;
    for (const QString &path : paths)
        merged.append(QVariantMap{{QStringLiteral("path"), path}});
    return merged;
}

// Brings the settings of an adopted computer to this one by way of parseConfigurationData. The
// values are taken without the tests of time and lock that propagated changes pass.
void WebSocketChannel::applyAdoptedSettings(const QVariantMap &content)
{
    for (const QVariant &element : content.value(QStringLiteral("backupset")).toList()) {
        const QVariantMap set = element.toMap();
        const QString name = set.value(QStringLiteral("bkpsetname")).toString();
        // The part after the underscore may be another profile's, so only the beginning of the
        // name is looked for. A set of neither kind is passed over.
        const bool online = name.contains(QLatin1String("Default BackupSet_"));
        if (!online && !name.contains(QLatin1String("LocalBackupSet_")))
            continue;
        // Adopted paths are added to those already in the set here; they do not replace them.
        parseConfigurationData(online ? QStringLiteral("defaultbackupset") : QStringLiteral("localbackupset"),
                               appendToExistingBackupset(set.value(QStringLiteral("bkpcontent")),
                                                         online ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet")));
    }
    const QVariantList settings = content.value(QStringLiteral("settings")).toList();
    // Only the first row of settings is used, whereas every schedule and every cleanup row below
    // is gone through.
    if (!settings.isEmpty())
        parseConfigurationData(QStringLiteral("settings"), DashboardChange::adoptedSettings(settings.first().toMap()));
    for (const QVariant &element : content.value(QStringLiteral("scheduler")).toList())
        parseConfigurationData(QStringLiteral("scheduler"), DashboardChange::adoptedSchedule(element.toMap(), mParams.profileName));
    // The other computer's cleanup options, in the order it wrote them.
    for (const QVariant &element : content.value(QStringLiteral("config")).toList())
        if (const QVariantMap cleanup = DashboardChange::adoptedCleanup(element.toMap()); !cleanup.isEmpty())
            parseConfigurationData(QStringLiteral("archivecleanup"), cleanup);
}

// Applies the store's lists of changes row by row: settings, schedules, backup sets, then the
// configuration rows with locks, notifications, cleanup and update orders. A change counts only if
// it is newer than the last one taken, and each list may be missing.
void WebSocketChannel::parseWebsockPropagationData(const QVariantMap &content, bool isSubAccount)
{
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    const QString &user = mParams.userName;
    const QString &profile = mParams.profileName;
    trace(QStringLiteral("Parse Websock propagationData for User : %1 Profile:%2").arg(user, profile));
    // On a clean install the ordinary changes are held back, while locks and the notification
    // switch still take effect. For a policy the store is not even asked, as the first condition
    // is already false.
    const bool skip = !isSubAccount && store->checkCleanInstalForUser(user, profile);
    // The values of a row whose change is newer than the last one taken.
    const auto accepted = [&](const QVariantMap &row, const QString &set, const QStringList &untested) {
        // The result maps each accepted key to its bare value. An empty result means that nothing
        // in the row was new, and the callers then dispatch nothing.
        QVariantMap values;
        const QVariantMap decoded = fetchValuesFromContent(row);
        for (auto it = decoded.cbegin(); it != decoded.cend(); ++it)
            if (!untested.contains(it.key()) && isRecord(it.value())
                && store->shouldAcceptWebsockPropagationChangesforKey(it.key(), recordTime(it.value()), user, set, profile))
                values.insert(it.key(), it.value().toMap().value(QStringLiteral("value")));
        return values;
    };
    for (const QVariant &row : content.value(QStringLiteral("settings")).toList()) {
        const QVariantMap values = accepted(row.toMap(), QString(), {});
        if (!skip && !values.isEmpty())
            parseConfigurationData(QStringLiteral("settings"), values);
    }
    for (const QVariant &row : content.value(QStringLiteral("scheduler")).toList()) {
        const QString set = row.toMap().value(QStringLiteral("bksetname")).toString();
        QVariantMap values = accepted(row.toMap(), set, {QStringLiteral("bksetname"), QStringLiteral("misssch_mac"), QStringLiteral("desknoti_mac")});
        // The values are already bare here, so the frequency is compared directly, without the
        // inner "value" that parsePropagationdata has to open.
        if (skip || values.isEmpty() || values.value(QStringLiteral("freq")).toString() == QLatin1String("Hourly"))
            continue;
        // The name is added only after the test for emptiness, so that it cannot pass for a
        // change. Set "LocalBackupSet" of profile "anna" goes on as "LocalBackupSet_anna".
        values.insert(QStringLiteral("bksetname"), set + QLatin1Char('_') + profile);
        // An accepted but empty frequency takes "nxttrftime" out with it. If the row brought no
        // new frequency, the field stays.
        if (values.contains(QStringLiteral("freq")) && values.value(QStringLiteral("freq")).toString().isEmpty())
            values.remove(QStringLiteral("nxttrftime"));
        parseConfigurationData(QStringLiteral("scheduler"), values);
    }
    for (const QVariant &row : content.value(QStringLiteral("backupset")).toList()) {
        const QString name = row.toMap().value(QStringLiteral("bkpsetname")).toString();
        if (name != QLatin1String("Default BackupSet_MAC") && name != QLatin1String("LocalBackupSet_MAC"))
            continue;
        const bool online = name == QLatin1String("Default BackupSet_MAC");
        const QString key = online ? QStringLiteral("DefaultBackupSet") : QStringLiteral("LocalBackupSet");
        // The content may be a map or the JSON text of one; wrapping it in a map of one key lets
        // fetchValuesFromContent handle both.
        const QVariantMap record = fetchValuesFromContent({{QStringLiteral("bkpcontent"), row.toMap().value(QStringLiteral("bkpcontent"))}})
                                       .value(QStringLiteral("bkpcontent"))
                                       .toMap();
        // The store is asked before skip is looked at, on a clean install too, just as the rows of
        // settings and schedules are.
        if (!isRecord(record) || !store->shouldAcceptWebsockPropagationChangesforKey(key, recordTime(record), user, key, profile) || skip)
            continue;
        // The set becomes the selected paths.
        TRUtility::updateListOfNetworkDevices();
        // Here the list replaces the set, unlike in appendToExistingBackupset: if the set held /a
        // and /b and the row selects only /c, /c alone remains. Deselected entries and those
        // without a place on this computer are simply missing from it.
        QVariantList selected;
        for (const QVariant &entry : record.value(QStringLiteral("value")).toList()) {
            if (entry.toMap().value(QStringLiteral("chk")).toString() == QLatin1String("0"))
                continue;
            if (const std::optional<QString> local =
                    localPathOfPropagatedEntry(entry.toMap(), online ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet")))
                selected.append(QVariantMap{{QStringLiteral("path"), *local}});
        }
        parseConfigurationData(online ? QStringLiteral("defaultbackupset") : QStringLiteral("localbackupset"), selected);
    }
    for (const QVariant &row : content.value(QStringLiteral("config")).toList()) {
        const QVariantMap values = accepted(row.toMap(), QString(), {});
        // Locks and the notification switch hold from the first contact on.
        if (values.contains(QStringLiteral("lock")))
            parseLockData(values.value(QStringLiteral("lock")).toString());
        // Sent on even when skip is set, as the locks are.
        if (values.contains(QStringLiteral("chk_noti")))
            parseConfigurationData(QStringLiteral("notification"), values.value(QStringLiteral("chk_noti")));
        // The accepted cleanup fields of a row are gathered into one change, so that they are
        // applied together. Other keys of the row do not get in.
        QVariantMap cleanup;
        for (const char *key : {"arch_cleanup_checked", "freq_days", "freq_percent"})
            if (values.contains(QLatin1String(key)))
                cleanup.insert(QLatin1String(key), values.value(QLatin1String(key)));
        if (!skip && !cleanup.isEmpty())
            parseConfigurationData(QStringLiteral("archivecleanup"), cleanup);
        // The untouched row goes along with the accepted values, because those have lost whatever
        // stood beside "value" in a record, such as the names of machines.
        softwareUpdateOrder(row.toMap(), values, skip);
    }
}

// Runs for each configuration row, but most of its work is finding out whether the row is an order
// at all.
void WebSocketChannel::softwareUpdateOrder(const QVariantMap &row, const QVariantMap &accepted, bool skip)
{
    // A software-update order is the change object of an accepted key that
    // names machines; it is carried out as the start-stop install order.
    QVariantMap order = accepted;
    const QVariantMap decoded = fetchValuesFromContent(row);
    // The fields of such a record are laid over the order. An accepted "install" of
    // {"value":"1","time":200,"machines":"mac1,mac2"} yields install "1" together with machines
    // "mac1,mac2". A record whose first machine name is empty adds nothing.
    for (auto it = decoded.cbegin(); it != decoded.cend(); ++it)
        if (accepted.contains(it.key()) && !it.value().toMap().value(QStringLiteral("machines")).toString().section(QLatin1Char(','), 0, 0).isEmpty())
            order.insert(it.value().toMap());
    // A row that names no machines and whose "install" is absent or 0 is no order; the usual lock
    // and cleanup rows end here.
    if (!order.contains(QStringLiteral("machines")) && order.value(QStringLiteral("install")).toLongLong() == 0)
        return;
    const auto traced = [this](const QString &line) {
        trace(QStringLiteral("Prop:%1 User: %2 Profile: %3").arg(line, mParams.userName, mParams.profileName));
    };
    // Tested only once the row is known to be an order, so that the trace does not appear for
    // ordinary rows.
    if (skip)
        return traced(QStringLiteral("Skipping software update on clean install"));
    RemoteInstallOrder::processMachineInfoForInstallFromPropagation(order, mParams.userName, mParams.profileName, traced);
}

// Serves both ways in which locks arrive, the "lockinfo" frame and the "lock" key of a
// configuration row. The locks are kept by account name.
void WebSocketChannel::parseLockData(const QString &lockString)
{
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    // If the locks cannot be written, the profile is not told of a change: the message below would
    // announce locks that are not in the store.
    if (!store->writeLockDetails(persistentStorageReadWrite::getLockState(lockString), mParams.userName)) {
        trace(QStringLiteral("The administrator's locks could not be stored for   User: %1 Profile: %2").arg(mParams.userName, mParams.profileName));
        return;
    }
    trace(QStringLiteral("Administrator locks stored: %1 for   User: %2 Profile: %3").arg(lockString, mParams.userName, mParams.profileName));
    // The message names the profile and the account but carries no locks, so it must follow the
    // writing and not precede it.
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                                                                          {QStringLiteral("profile"), mParams.profileName},
                                                                          {QStringLiteral("UserName"), mParams.userName},
                                                                          {QStringLiteral("tabType"), QStringLiteral("AllTabs")}}}},
                                    100, QString(), mParams.userName);
}
