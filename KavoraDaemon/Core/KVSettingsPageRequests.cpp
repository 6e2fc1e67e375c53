/*
 * Serves the settings, scheduler and monitor messages that arrive on the local command channel:
 * routes() ties each message type to a handler taking the message's data and its socket. Page
 * requests run from answerForBinding() through answerFor(), which picks the class that does the
 * work, to finishLocalAnswer(), which passes on the side effects and writes the answer. Account
 * and profile come from the connection's binding there, while proxy and schedule-switch requests
 * are judged by the peer's user id. Slow work leaves the channel's thread and returns to it before
 * a socket is written to.
 */
#include "KavoraDaemon/Core/KVSettingsPageRequests.h"
#include "KavoraDaemon/Core/ArchiveCleanupController.h"

#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/Core/KVBandwidthSettingsRequests.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Core/KVComputerNameRequests.h"
#include "KavoraDaemon/Core/KVContinuousBackupRequests.h"
#include "KavoraDaemon/Core/KVDeduplicationSettingsRequests.h"
#include "KavoraDaemon/Core/KVDeviceNickUpdate.h"
#include "KavoraDaemon/Core/KVLocalDatabaseRequests.h"
#include "KavoraDaemon/Core/KVLocalRestoreListingRequests.h"
#include "KavoraDaemon/LocalDatabase/KVLocalBackupDetails.h"
#include "KavoraDaemon/Core/KVProxySettingStore.h"
#include "KavoraDaemon/Core/KVRemoteManageSwitch.h"
#include "KavoraDaemon/Core/KVScheduleRequests.h"
#include "KavoraDaemon/Core/KVSchedulerStatusRequests.h"
#include "KavoraDaemon/Core/KVUpdateOrderRequests.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>

using namespace DaemonTrace;

KVSettingsPageRequests::KVSettingsPageRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller)
    : KVMessageHandlerGroup(dispatcher, controller)
{
}

// Five page types share answerForBinding() and differ only in the type string they hand it; the
// others have a handler of their own. A new page type needs both a route here and a branch in
// answerFor(), or it is answered with "Unknown request."
KVMessageRoutes KVSettingsPageRequests::routes()
{
    // Builds one handler per page type. The inner lambda holds its own copy of the type, because
    // the handler is called long after this function and its reference parameter are gone.
    const auto page = [this](const QString &type) {
        return [this, type](const KVMessageRequest &r) { answerForBinding(type, r.data, r.socket); };
    };
    // The handler for "GetProxySetting" passes on the socket alone: nothing in that message's data
    // has an influence on the answer.
    return {
        {ScheduleDetails, {}, page(KVScheduleRequests::kMessageName)},
        {BandwidthSettings, {}, page(KVBandwidthSettingsRequests::kMessageName)},
        {ContinuousBackupSettings, {}, page(KVContinuousBackupRequests::kMessageName)},
        {ComputerName, {}, page(KVComputerNameRequests::kMessageName)},
        {DeduplicationSettings, {}, page(KVDeduplicationSettingsRequests::kMessageName)},
        {RemoteManage, {}, [this](const KVMessageRequest &r) { invokeConnectedChannels(r.data, r.socket); }},
        {SaveProxySetting, {}, [this](const KVMessageRequest &r) { saveProxySetting(r.data, r.socket); }},
        {GetProxySetting, {}, [this](const KVMessageRequest &r) { sendProxySetting(r.socket); }},
        {SchedulerStatus, {}, [this](const KVMessageRequest &r) { switchAllSchedules(r.data, r.socket); }},
        {UpdateOrder, {}, [this](const KVMessageRequest &r) { takeUpdateOrder(r.data, r.socket); }},
    };
}

// The sender is told the outcome; the trace names the sender and the mode,
// never the credentials.
void KVSettingsPageRequests::saveProxySetting(const QVariantMap &data, QTcpSocket *socket)
{
    // Without a channel or a socket there is no peer user. The empty optional still goes to the
    // store, which decides what to do with it; "unknown" is wording for the trace only.
    KVCommandChannel *channel = KVCommandChannel::shared();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    const QString sender = peer ? QString::number(*peer) : QStringLiteral("unknown");
    // An empty reason means the setting was stored. Any other text is the refusal, used for the
    // trace and for the answer alike.
    const QString reason = KVProxySettingStore::save(data, peer, ProxyController::defaultSettingsPath());
    if (reason.isEmpty())
        daemonTrace(QStringLiteral("SaveProxySetting Received from user %1: stored mode %2").arg(sender, text(data, "ProxyEnable")));
    else
        daemonTrace(QStringLiteral("SaveProxySetting Received from user %1: refused, %2").arg(sender, reason));
    // Checked only after the save, so a request without a socket is still carried out and traced
    // and merely gets no answer.
    if (!socket)
        return;
    // "Reason" is added only on failure, so a reader has to go by "Status" and not expect both
    // keys.
    QVariantMap answer{{QStringLiteral("Status"), reason.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failed")}};
    if (!reason.isEmpty())
        answer.insert(QStringLiteral("Reason"), reason);
    KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), QStringLiteral("SaveProxySetting")}, {QStringLiteral("data"), answer}});
}

// The answer carries the scrambled password to the sender only; the trace
// names the sender and the mode.
void KVSettingsPageRequests::sendProxySetting(QTcpSocket *socket)
{
    // The user is looked up anew for each request from the socket itself, so the message cannot
    // claim to come from somebody else.
    KVCommandChannel *channel = KVCommandChannel::shared();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    const QString sender = peer ? QString::number(*peer) : QStringLiteral("unknown");
    // Filled by the store when it returns no settings, and read only in that case.
    QString refusal;
    const std::optional<QVariantMap> settings = KVProxySettingStore::load(peer, ProxyController::defaultSettingsPath(), &refusal);
    QVariantMap answer;
    // Only the "ProxyEnable" value is picked out for the trace. Writing out the whole map would
    // put the password into it.
    if (settings) {
        daemonTrace(QStringLiteral("GetProxySetting Received from user %1: sent mode %2").arg(sender, text(*settings, "ProxyEnable")));
        answer = {{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("ProxySetting"), *settings}};
    } else {
        daemonTrace(QStringLiteral("GetProxySetting Received from user %1: refused, %2").arg(sender, refusal));
        answer = {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), refusal}};
    }
    // Success and refusal share this one message form; the settings are nested under
    // "ProxySetting" so that their keys cannot collide with "Status" and "Reason".
    if (socket)
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), QStringLiteral("GetProxySetting")}, {QStringLiteral("data"), answer}});
}

// The trace names the sender and the outcome; the answer goes to the
// sender only.
void KVSettingsPageRequests::switchAllSchedules(const QVariantMap &data, QTcpSocket *socket)
{
    // Like the proxy requests, this one depends on the peer's user id and not on a bound account
    // or profile, since the switch covers the schedules as a whole.
    KVCommandChannel *channel = KVCommandChannel::shared();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    const QString sender = peer ? QString::number(*peer) : QStringLiteral("unknown");
    const QVariantMap answer =
        KVSchedulerStatusRequests::answer(data, peer, TRLocalizedString(QStringLiteral("SchedulerStatusFilePath")));
    // The value traced comes from the answer, not from the request, so the trace shows what the
    // request class reports as stored.
    if (answer.value(QStringLiteral("Status")) == QLatin1String("Success"))
        daemonTrace(QStringLiteral("SchedulerStatus Received from user %1: stored %2").arg(sender, text(answer, "SchedulerStatus")));
    else
        daemonTrace(QStringLiteral("SchedulerStatus Received from user %1: refused, %2").arg(sender, text(answer, "Reason")));
    if (socket)
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), KVSchedulerStatusRequests::kMessageName}, {QStringLiteral("data"), answer}});
}

// The package is taken from the bound profile's own folder; the trace
// names the profile and the outcome. Reading and verifying a package of up
// to 512 MiB takes its time: it runs on a thread of its own, so the channel
// goes on serving every other connection. A user's orders are taken one at
// a time, in order; a few wait their turn, more are refused.
void KVSettingsPageRequests::takeUpdateOrder(const QVariantMap &data, QTcpSocket *socket)
{
    // Unlike the proxy handlers, this one gives up at once without a channel or socket: the
    // profile whose folder is read can only come from the binding.
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString profile = channel->boundProfile(socket);
    // The connection may close while the package is being verified. The guarded pointer then turns
    // null, where a plain one would be left dangling.
    const QPointer<QTcpSocket> peer(socket);
    // The work lambda gets copies of everything it needs; home folder, root folder and version are
    // worked out here, on the calling thread, so the worker never touches the controller or the
    // socket. The queue is keyed by user id, and peers whose id cannot be told share the one queue
    // of uid_t(-1). With four allowed to wait, a user's first order runs, the second to fifth
    // wait, and a sixth finds five pieces queued and is turned down.
    const bool queued = mUpdateOrders.add(
        channel->peerUser(socket).value_or(uid_t(-1)),
        [data, profile, home = UserDatabase::homeDirectoryForUser(profile), rootFolder = mController->applicationFilePathRoot(),
         version = QCoreApplication::applicationVersion()] {
            return KVUpdateOrderRequests::answer(data, profile, home, rootFolder, version);
        },
        [this, data, profile, peer](const QVariantMap &answer) { answerUpdateOrder(data, profile, peer, answer); });
    // A refused order never reaches the queue, so its done callback will not run. The answer is
    // given directly here, through the same function, so that it is traced and sent like the
    // others.
    if (!queued)
        answerUpdateOrder(data, profile, peer,
                          {{QStringLiteral("Status"), QStringLiteral("Failed")},
                           {QStringLiteral("Reason"), QStringLiteral("Too many update orders of this user are waiting.")}});
}

// Reached in two ways: from the queue once the work has ended, and straight from takeUpdateOrder()
// when the queue is full. Both are on the channel's thread, which the write to the socket needs.
void KVSettingsPageRequests::answerUpdateOrder(const QVariantMap &request, const QString &profile, const QPointer<QTcpSocket> &peer,
                                            const QVariantMap &answer)
{
    if (answer.value(QStringLiteral("Status")) == QLatin1String("Success"))
        daemonTrace(QStringLiteral("UpdateOrder from profile %1: %2 ordered").arg(profile, text(request, "SetupName")));
    else
        daemonTrace(QStringLiteral("UpdateOrder from profile %1: refused, %2").arg(profile, text(answer, "Reason")));
    // The outcome is traced even if the asker has gone; only the message is dropped then. An order
    // that succeeded stays in force.
    if (peer)
        KVCommandChannel::writeMessage(peer, {{QStringLiteral("type"), KVUpdateOrderRequests::kMessageName},
                                              {QStringLiteral("data"), answer}});
}

// Schedules and limits are those of the connection's binding; the message
// names no owner. A changed limit goes to the bound profile's running
// backup, never to another profile's.
void KVSettingsPageRequests::answerForBinding(const QString &type, const QVariantMap &data, QTcpSocket *socket)
{
    // No binding can be looked up without both, and there would be nobody to answer, so nothing is
    // read or changed.
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    const QString account = channel->boundAccount(socket);
    // What the administrator locked stays as the dashboard set it: the
    // computer's own pages cannot change it.
    const QString locked = persistentStorageReadWrite::persistenceInstance()->lockRefusingLocalRequest(type, data, account);
    // An empty text means that no lock applies. Otherwise the request ends here, before
    // answerFor() runs, so a locked setting is neither written nor reported to the dashboard.
    if (!locked.isEmpty()) {
        daemonTrace(QStringLiteral("%1 %2 for account %3 refused: %4").arg(type, text(data, "Action"), account, locked));
        // The action is echoed from the request, so the page can tell which of its requests was
        // refused.
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), type},
                                                {QStringLiteral("data"), QVariantMap{{QStringLiteral("Action"), data.value(QStringLiteral("Action"))},
                                                                                     {QStringLiteral("Status"), QStringLiteral("Failed")},
                                                                                     {QStringLiteral("Reason"), locked}}}});
        return;
    }
    const QString profile = channel->boundProfile(socket);
    // A deduplicating account's new computer name waits for the storage
    // service to rename the device: that runs on a worker, and the answer
    // follows on the main thread when the tool has ended.
    if (type == KVComputerNameRequests::kMessageName && text(data, "Action") == QLatin1String("Save") && isDedupAccount(account)) {
        // The guarded pointer is made here on the channel's thread and only carried through the
        // worker. The worker itself calls answerFor(), which needs no socket.
        runOnGlobalQueue([this, type, data, account, profile, peer = QPointer<QTcpSocket>(socket)] {
            const QVariantMap answer = answerFor(type, data, account, profile);
            // Queued onto this object's thread, because the steps that follow use the hub and the
            // socket, which must not be touched from the worker.
            QMetaObject::invokeMethod(
                this, [this, type, data, account, profile, answer, peer] { finishLocalAnswer(type, data, account, profile, answer, peer); },
                Qt::QueuedConnection);
        });
        return;
    }
    // The answer is computed completely before finishLocalAnswer() is entered, so its side effects
    // find the change already stored.
    finishLocalAnswer(type, data, account, profile, answerFor(type, data, account, profile), socket);
}

// Runs the follow-ups of an answer in a fixed order: the daemon's own parts first, then the
// dashboard, and last the reply to the page. It is called directly for quick requests and through
// a queued call for a computer name that a worker saved.
void KVSettingsPageRequests::finishLocalAnswer(const QString &type, const QVariantMap &data, const QString &account,
                                            const QString &profile, const QVariantMap &answer, const QPointer<QTcpSocket> &socket)
{
    // "Changed" is set by the request class. Reads and saves that altered nothing lack it or carry
    // false, so the continuous backup is not disturbed for them.
    if (type == KVContinuousBackupRequests::kMessageName && answer.value(QStringLiteral("Changed")).toBool())
        receivedCDPUpdateMessageWithDetails({{QStringLiteral("userName"), account}, {QStringLiteral("profileName"), profile}});
    // The new state is taken from the answer, not from the request, so the local databases follow
    // what the request class reports.
    if (type == KVDeduplicationSettingsRequests::kMessageName && answer.value(QStringLiteral("Changed")).toBool())
        mDispatcher.localDatabases().deduplicationSwitched(account, profile, answer.value(QStringLiteral("deduplicationEnabled")).toBool());
    // A change the pages made goes to the dashboard's store as well.
    // The dashboard keeps the online and local backup schedules only.
    const QString action = text(data, "Action");
    // Requests without a "Schedule" give an empty map here, and both numbers read from it are then
    // 0.
    const QVariantMap schedule = data.value(QStringLiteral("Schedule")).toMap();
    const int backupType = schedule.value(QStringLiteral("backupType")).toInt();
    // Only schedules are filtered. One with scheduleType 0 and backupType 1 goes to the dashboard;
    // one with backupType 2, or with scheduleType 1, stays local. Bandwidth, computer name and the
    // other settings always pass.
    const bool shown = type != KVScheduleRequests::kMessageName
                       || (schedule.value(QStringLiteral("scheduleType")).toInt() == 0 && backupType <= 1);
    // A profile may have no hub, and its hub may be signed in with another account than the
    // connection's. In both cases nothing is pushed, so one account's change is not stored under
    // another.
    const auto hub = ConnectedChannels::forProfile(profile);
    if (hub && hub->userName() == account && shown && text(answer, "Status") == QLatin1String("Success")
        && (action == QLatin1String("Save") || action == QLatin1String("Delete"))) {
        const QString kind = type == KVScheduleRequests::kMessageName ? QStringLiteral("Scheduler") : QStringLiteral("Settings");
        // The store is written before the browsers are told, so that a browser reloading on the
        // notice can find the new record. For settings without a schedule backupType is 0.
        hub->pushDataToDBForChannelType(kind, backupType);
        hub->pushChangeToBrowsers(kind);
    }
    // Sent whatever the status was, and regardless of whether a hub took the change.
    KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), type}, {QStringLiteral("data"), answer}});
}

// A notice gets no answer on the socket. It is either handled as the web-access switch on a worker
// or given to the profile's hub.
void KVSettingsPageRequests::invokeConnectedChannels(const QVariantMap &data, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    if (!channel || !socket)
        return;
    // Whose record it is comes from the binding, never from the message.
    const QString account = channel->boundAccount(socket);
    // The profile selects the hub, while the account goes along with the data, so the hub can tell
    // whose change it is.
    const QString profile = channel->boundProfile(socket);
    const QString type = text(data, "ChannelType");
    // The monitor's web-access switch; the sign-in's own report of the
    // account ("OnLogin") leaves the hub as its start made it.
    if (type == QLatin1String("EnableDisable") && !data.contains(QStringLiteral("OnLogin"))) {
        // It may wait on the dashboard for the account status.
        runOnGlobalQueue([controller = mController, account, profile] {
            // The worker holds copies of the names and the controller's pointer, not this object.
            // enableRemoteForUser() is handed over as a callback, so followKeepAlive() decides if
            // and when it is called.
            KVRemoteManageSwitch::followKeepAlive(account, profile, UserDatabase::homeDirectoryForUser(profile),
                                                  [controller, account, profile] { controller->enableRemoteForUser(account, profile); });
        });
        // The switch must not also reach the hub as an ordinary change. An "EnableDisable" that
        // carries "OnLogin" does go on to the hub below.
        return;
    }
    if (const auto hub = ConnectedChannels::forProfile(profile))
        hub->forwardLocalChange(account, data);
}

// Picks the request class by message type and returns its answer without writing to a socket,
// which is why it can be static and run on a worker. The caller must have checked the
// administrator's locks. With fromDashboard set, the listing, search, versions and backup-details
// types fall through to the "Unknown request." answer, as they serve the computer's own pages
// only.
QVariantMap KVSettingsPageRequests::answerFor(const QString &type, const QVariantMap &data, const QString &account, const QString &profile,
                                           bool fromDashboard)
{
    QVariantMap answer;
    // Schedules are the one type whose class is told where the request came from, through the last
    // argument; for the others fromDashboard only decides whether they are answered.
    if (type == KVScheduleRequests::kMessageName)
        answer = KVScheduleRequests::answer(data, account, profile, TRLocalizedString(QStringLiteral("SchedulerSettingsFile")),
                                            KVScheduleRequests::cutoffPath(account), !fromDashboard);
    else if (type == KVBandwidthSettingsRequests::kMessageName)
        answer = KVBandwidthSettingsRequests::answer(data, account, KavoraBandwidthThrottle::daemonPreferencePath());
    else if (type == KVComputerNameRequests::kMessageName)
        // Both the dashboard's renames and the settings page's saves of a
        // deduplicating account run on a worker: they may wait for the
        // storage service.
        answer = KVComputerNameRequests::answer(data, account, UserDS::userDsObject()->isDedupServerForUserName(account),
                                                TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")),
                                                [account, profile](const QString &name) {
                                                    return KVDeviceNickUpdate::invokeMPCNameUpdateCommand(name, account, profile);
                                                });
    else if (type == KVContinuousBackupRequests::kMessageName)
        answer = KVContinuousBackupRequests::answer(data, account, KVContinuousBackupRequests::settingsPath(account));
    else if (type == KVDeduplicationSettingsRequests::kMessageName)
        answer = KVDeduplicationSettingsRequests::answer(data, account, KVDeduplicationSettingsRequests::settingsPath(account));
    else if (type == KVLocalRestoreListingRequests::kMessageName && !fromDashboard)
        answer = KVLocalRestoreListingRequests::answer(data, account, profile);
    else if (type == KVLocalRestoreListingRequests::kPropertiesMessageName && !fromDashboard)
        answer = KVLocalRestoreListingRequests::propertiesAnswer(data, account, profile);
    else if (type == KVLocalRestoreListingRequests::kSearchMessageName && !fromDashboard)
        answer = KVLocalRestoreListingRequests::searchAnswer(data, account, profile);
    else if (type == KVLocalRestoreListingRequests::kVersionsMessageName && !fromDashboard)
        answer = KVLocalRestoreListingRequests::versionsAnswer(data, account, profile);
    else if (type == ArchiveCleanupController::kListingMessageName && !fromDashboard)
        answer = ArchiveCleanupController::olderAccountListingAnswer(data, account, profile);
    else if (type == KVLocalBackupDetails::kMessageName && !fromDashboard)
        answer = KVLocalBackupDetails::answer(account);
    else
        answer = {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), QStringLiteral("Unknown request.")}};
    // Traced in one place for every type, the unknown ones included.
    daemonTrace(QStringLiteral("%1 %2 for account %3 profile %4: %5 %6")
                    .arg(type, text(data, "Action"), account, profile, text(answer, "Status"), text(answer, "Reason")));
    // The running backup is told on the main thread, whichever thread asked.
    if (answer.value(QStringLiteral("Changed")).toBool() && type == KVBandwidthSettingsRequests::kMessageName)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [account, profile] {
                // Posted to the application object, as a static method has no object of its own.
                // Being queued, it runs after answerFor() has returned even when that was called
                // on the main thread, hence the copies of account and profile.
                KavoraDaemonControllerCoreOperations::shared()->receivedBandwidthThrottleChangedMessageWithDetails(
                    {{QStringLiteral("userName"), account}, {QStringLiteral("profileName"), profile}});
            },
            Qt::QueuedConnection);
    return answer;
}
