/*
 * Takes the connection, sign-in, sign-out and permission messages through a table of routes and
 * turns each into calls on the controller, the user registry and the other request groups. A ping
 * ties a socket to an account and profile and then replays the state the newly connected program
 * has missed. The sign-ins update the registry, reset remote management and schedule the
 * continuous backup, and a change of account goes on to a pool thread. For a request not sent by
 * root, the sign-in, sign-out and stop handlers take the profile from the connection's binding
 * rather than from the message. Slow or delayed work leaves the handler through runLater or
 * runOnGlobalQueue with its own copies of the names.
 */
#include "KavoraDaemon/Core/KVBindingRequests.h"

#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Logging/KVProfileNotices.h"
#include "KavoraDaemon/Core/KVJobRequests.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "KavoraDaemon/Core/KVLocalDatabaseRequests.h"
#include "KavoraDaemon/CoreOperation/KVOfflineLoginChecks.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Core/KVRemoteManageSwitch.h"
#include "KavoraDaemon/Core/KVReportAndSizeRequests.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDateTime>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace DaemonTrace;

KVBindingRequests::KVBindingRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller)
    : KVMessageHandlerGroup(dispatcher, controller)
{
}

// Each entry gives a message code, the names of its account fields and the handler. The sign-ins
// and the sync stop receive data already passed through withBoundProfile, while logout calls it
// itself because it also needs the whole request. The pings get the message's data as it stands. A
// new route that reads "profileName" for a user has to go through withBoundProfile too.
KVMessageRoutes KVBindingRequests::routes()
{
    const QStringList account{QStringLiteral("kavoraUserName")};
    const auto diskAccess = [this](const KVMessageRequest &r) { fullDiskAccess(r); };
    return {
        {PingMessage, {}, [this](const KVMessageRequest &r) { pingMessage(r.data, r.socket); }},
        {PingFromMonitor, {}, [this](const KVMessageRequest &r) { pingFromMonitor(r.data, r.socket); }},
        {Logout, account, [this](const KVMessageRequest &r) { logout(r); }},
        {AutoLogin, account, [this](const KVMessageRequest &r) { autoLogin(withBoundProfile(r), r.fromRoot); }},
        {NormalLogin, account, [this](const KVMessageRequest &r) { normalLogin(withBoundProfile(r), r.fromRoot); }},
        {StopSync, account,
         [this](const KVMessageRequest &r) {
             const QVariantMap data = withBoundProfile(r);
             stopSyncForUser(text(data, "kavoraUserName"), text(data, "profileName"));
         }},
        {StopAllChannel, {QStringLiteral("UserName")},
         [this](const KVMessageRequest &r) {
             // A user stops her own profile's channels: another user
             // signed in to the same account keeps his.
             runOnGlobalQueue([this, user = text(r.data, "UserName"), profile = r.fromRoot ? QString() : r.profile] {
                 // The work runs on the queue after this handler may have returned, so the account
                 // and profile are captured as values and not through the request reference. For
                 // root the profile is empty, which names no single profile.
                 stopConnectedChannelForUser(user, profile);
             });
         }},
        {SetPermisson, {},
         [this](const KVMessageRequest &) {
             // While the daemon has no current account yet, the folder check is put off by the
             // configured delay. Once there is one, it runs at once within the handler.
             if (mController->gKavoraUserName().isEmpty())
                 runLater(timings().permissionDelayMsecs, [this] { setPermission(); });
             else
                 setPermission();
         }},
        {FullDiskAccess, {}, diskAccess},
        {FDAMessage, {}, diskAccess},
        {LogReports, {},
         [this](const KVMessageRequest &r) {
             // Just the two names are taken over, under the capitalised keys the posted report
             // uses. The type is fixed here, so other fields of the request do not reach the
             // report.
             postOperationStatus({{QStringLiteral("UserName"), r.data.value(QStringLiteral("userName"))},
                                  {QStringLiteral("ProfileName"), r.data.value(QStringLiteral("profileName"))},
                                  {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
         }},
        {RegisterAlerts, {},
         [this](const KVMessageRequest &r) {
             // Unlike the report above, this one passes the request's fields on as they came. The
             // type is inserted last, so a "Type" in the request is overwritten.
             QVariantMap info = r.data;
             info.insert(QStringLiteral("Type"), QStringLiteral("RegisterAlerts"));
             postOperationStatus(info);
         }},
    };
}

// The sign-in, sign-out and stop handlers read the profile under
// "profileName", which the dispatcher does not fill: a user's request that
// leaves it out acts for her binding's profile, never for an empty one.
QVariantMap KVBindingRequests::withBoundProfile(const KVMessageRequest &request)
{
    // The insert replaces a name the user did send as well as filling in a missing one. A request
    // bound to profile "anna" that carries "ben" reaches the handler as "anna". Root has no such
    // limit: its "profileName" is kept, and stays missing if root left it out.
    QVariantMap data = request.data;
    if (!request.fromRoot)
        data.insert(QStringLiteral("profileName"), request.profile);
    return data;
}

void KVBindingRequests::remoteTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(text, true);
}

// The record lies in the profile's home: it is reached through no link, so
// a link there removes nothing of another user's.
void KVBindingRequests::removeLastOperationStatus(const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    if (home.isEmpty())
        return;
    // The failure text is built from errno, so no call that could change errno may come between
    // the removal and the trace.
    const bool removed = NoFollowFolder::removeFileAt(TRLocalizedPath(QStringLiteral("lastOperationStatus"), {home}));
    remoteTrace(removed ? QStringLiteral("Last operation status file of profile %1 removed").arg(profile)
                        : QStringLiteral("Last operation status file of profile %1 not removed: %2")
                              .arg(profile, QString::fromLocal8Bit(std::strerror(errno))));
}

void KVBindingRequests::sendProgressForOngoingCoreOperationToUser(const QString &user, const QString &profile, bool browser)
{
    KavoraDaemonControllerCoreOperations::shared()->sendProgressForOngoingCoreOperationToUser(user, profile, browser);
}

void KVBindingRequests::pingMessage(const QVariantMap &data, QTcpSocket *socket)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    sendToMonitors(QStringLiteral("PingMessage"), QString(QLatin1String("")), 3);
    daemonTrace(QStringLiteral("PingMessage Received Registering Client For User : %1 Profile : %2").arg(user, profile));
    // The socket is registered before the messages that follow. The last argument is true here and
    // false in pingFromMonitor, which is how the registry is told an application's connection from
    // a monitor's.
    registry->addEntryForUser(user, profile, socket, true);
    mDispatcher.jobs().UserpauseState(user);
    mDispatcher.jobs().UserRetryState(user);
    sendProgressForOngoingCoreOperationToUser(user, profile, false);
    // A continuous backup run is not announced as a scheduled one, which is why both flags are
    // looked at. pingFromMonitor makes the same distinction before it sends its start message.
    if (mController->mIsRunning() && !mController->mISCDPBackupRunning) {
        sendToMonitors(QStringLiteral("ScheduledBackupStatus"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Start")}}, 4);
        sendToMonitors(QStringLiteral("SetToolTip"),
                       QVariantMap{{QStringLiteral("message"), QStringLiteral("Scheduled Backup is in progress.")}}, 2);
    }
    tellMonitorsTheirAccounts();
    // No enumeration controller runs for the account yet: the application
    // gets the file details of its backup set.
    if (isDedupAccount(user))
        updateFileDetailsClient(profile, user, QStringLiteral("Online"), false);
    sendUpdateLockDetails(user);
    // A run the daemon's last stop cut short ends for the application as a
    // failed run does.
    for (const QVariantMap &notice : KVProfileNotices::shared().takeForApplication(profile, user))
        KVCommandChannel::writeMessage(socket, notice);
}

void KVBindingRequests::pingFromMonitor(const QVariantMap &data, QTcpSocket *socket)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    registry->addEntryForUser(user, profile, socket, false);
    // A monitor that reconnects may report what it was showing when its link dropped. The report
    // is kept under "account: profile", so account "acme" on profile "anna" is stored as "acme:
    // anna", and a later report of the same pair replaces the earlier one.
    if (data.contains(QStringLiteral("inProgress"))) {
        mController->incompleteInprogress.update([&](QVariantMap &map) {
            map.insert(user + QStringLiteral(": ") + profile, data.value(QStringLiteral("inProgress")));
        });
        daemonTrace(QStringLiteral("Monitor of profile %1 showed running when its link dropped: %2")
                        .arg(profile, data.value(QStringLiteral("inProgress")).toStringList().join(QStringLiteral(", "))));
    }
    // This is the common body of the start message and of the pause message when no paused state
    // was stored. "State" is left out because the two uses set it differently.
    const QVariantMap progress = {{QStringLiteral("type"), QStringLiteral("Progress")},
                                  {QStringLiteral("data"), QString(QLatin1String(""))},
                                  {QStringLiteral("operation"), mController->ScheduleOpType.get()},
                                  {QStringLiteral("UserName"), mController->CurrentSchedulerUser.get()}};
    // The start message is for a monitor that connects after a scheduled run began but before its
    // first progress. Once progress has started, this step sends nothing.
    if (mController->mIsRunning() && !mController->progressStarted && !mController->mISCDPBackupRunning) {
        QVariantMap start = progress;
        start.insert(QStringLiteral("State"), QStringLiteral("Start"));
        KVCommandChannel::writeMessage(socket, start);
    }
    // A monitor that connects during a pause has to show the pause at once. If the stored state
    // has data, that message is sent again with the pause mark added; otherwise the common body
    // goes out as "InProgress" with the mark as its whole data. Stored data of {"Percent": 40},
    // for instance, is sent as {"Percent": 40, "Pause": "pause"}. The mark goes into a copy, so
    // the controller's stored state stays as it was.
    if (mController->isPause) {
        const QVariantMap paused = mController->scPausestatedata.get();
        const QVariantMap pausedData = paused.value(QStringLiteral("data")).toMap();
        QVariantMap message = pausedData.isEmpty() ? progress : paused;
        if (pausedData.isEmpty())
            message.insert(QStringLiteral("State"), QStringLiteral("InProgress"));
        QVariantMap withPause = pausedData;
        withPause.insert(QStringLiteral("Pause"), QStringLiteral("pause"));
        message.insert(QStringLiteral("data"), withPause);
        KVCommandChannel::writeMessage(socket, message);
    }
    tellMonitorsTheirAccounts();
    // A message kept for a profile whose monitor was away is delivered once. It is sent, taken out
    // of the map and the map is written back, so the next ping does not repeat it. Entries of
    // other profiles stay until their own monitors connect.
    QVariantMap waiting = mController->monitorEnableDisable();
    if (waiting.contains(profile))
        registry->sendData(waiting.value(profile).toMap(), 1, profile);
    waiting.remove(profile);
    mController->setMonitorEnableDisable(waiting);
    sendProgressForOngoingCoreOperationToUser(user, profile, false);
    for (const QVariantMap &notice : KVProfileNotices::shared().takeForMonitor(profile, user))
        KVCommandChannel::writeMessage(socket, notice);
}

void KVBindingRequests::stopConnectedChannelForUser(const QString &user, const QString &onlyProfile)
{
    mController->stopConnectedChannelForUser(user, onlyProfile);
}

void KVBindingRequests::resetRemoteOnLoginForUser(const QString &user, const QString &profile)
{
    mController->resetRemoteOnLoginForUser(user, profile);
}

void KVBindingRequests::pullLockDetailsForUser(const QString &user, const QString &profile)
{
    mController->pullLockDetailsForUser(user, profile);
}

void KVBindingRequests::stopAndStartAdminChannelforUser(const QString &user, const QString &profile, const QString &previous)
{
    mController->stopAndStartAdminChannelforUser(user, profile, previous);
}

void KVBindingRequests::sendLastActivityStatusNotificationWithErrorString(const QString &error, const QString &user,
                                                                            const QString &profile)
{
    mController->sendLastActivityStatusNotificationWithErrorString(error, user, profile);
}

QString KVBindingRequests::remoteChannelAccountForProfile(const QString &profile) const
{
    return mController->remoteChannelAccountForProfile(profile);
}

void KVBindingRequests::stopPropagationChannelforUser(const QString &user, const QString &profile)
{
    KVRemoteManageSwitch::stopPropagationChannelforUser(user, profile);
}

// Signed out without "Remember me" (the application has already taken the
// password out of the profile's files), the account's password leaves
// root's copy in the local-database details too; the next backup's binding
// writes it again. The choice is read from the profile's own file, with
// its rights.
void KVBindingRequests::forgetPasswordUnlessRemembered(const QString &user, const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    // An unknown home, an unknown user or an account without stored details ends the work here,
    // and the stored password is left alone.
    if (home.isEmpty() || !access.isKnownUser() || !KVLDBDetails::exists(user))
        return;
    QVariantMap last;
    {
        // The inner block limits the profile's rights to the reading of her file. They have to end
        // before the details are changed below, since that copy is root's. If the rights cannot be
        // taken on, the file is not read at all.
        const KVProfileAccess::Scope scope(access);
        if (!scope.isActive())
            return;
        last = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    }
    // A missing or unreadable file gives an empty map and changes nothing. A file that has content
    // but no "RememberDetails" counts as 0, so the password is removed just as for an explicit 0.
    // A value of 1 keeps it.
    if (last.isEmpty() || last.value(QStringLiteral("RememberDetails")).toInt() != 0)
        return;
    KVLDBDetails::setLDBDetails(user, {}, {QStringLiteral("Password")});
}

void KVBindingRequests::logout(const KVMessageRequest &request)
{
    const QVariantMap data = withBoundProfile(request);
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    // The sign-out does not stop at a failed step: if the account cannot be taken off the profile,
    // that is traced and the password, size calculation and thin client steps still follow. The
    // size calculation gets the request as received, not the copy with the bound profile.
    UserDS::userDsObject()->removeDBManagerForUser(user);
    UserDS::userDsObject()->removeUserOnLogout(user, profile);
    // Signed out, she no longer reads the account's details; her next
    // accepted sign-in gives them back.
    if (const QString error = KVChannelAccounts::forgetProfile(profile, user); !error.isEmpty())
        daemonTrace(QStringLiteral("Account %1 could not be taken off profile %2 at its sign-out: %3").arg(user, profile, error));
    forgetPasswordUnlessRemembered(user, profile);
    mDispatcher.sizes().StopSizeCalculationOfUIDisplay(request);
    if (TRUtility::isThinClient())
        stopAllOperationsForUser(user, profile);
}

bool KVBindingRequests::isConsoleSignIn(const QString &profile, bool fromRoot) const
{
    // Root passes whatever profile it names. The console user is asked for on each call, and
    // normalLogin needs the answer twice: once for the current account and once, through
    // scheduleContinuousBackupStart, for the backup.
    return fromRoot || profile == mController->getConsoleUserName();
}

void KVBindingRequests::scheduleContinuousBackupStart(const QString &user, const QString &profile, bool fromRoot)
{
    // Started for her, it would stop the console user's watching and
    // replace it with hers.
    if (!isConsoleSignIn(profile, fromRoot)) {
        daemonTrace(QStringLiteral("The sign-in of account %1 profile %2 starts no continuous backup: it watches the console "
                                   "user's set")
                        .arg(user, profile));
        return;
    }
    const QVariantMap details = {{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), profile}};
    runLater(timings().continuousBackupStartMsecs, [this, details] { timerCallForInitilazeCDP(details); });
}

void KVBindingRequests::timerCallForInitilazeCDP(const QVariantMap &details)
{
    // The backup controller is looked up when the delay is over, not when the start is scheduled.
    // If there is none at that moment, the start is dropped.
    if (auto cdp = mController->stovaCDPBackupController())
        cdp->timerCallForInitilazeCDP(details);
}

void KVBindingRequests::dbControllerForUser(const QString &user, const QString &profile)
{
    KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices()->dbControllerForUser(user, profile);
}

void KVBindingRequests::autoLogin(const QVariantMap &data, bool fromRoot)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    // A request without "userType" leaves the registered type as it is. With it, 1 is stored as 2
    // and other values as 0; the dedup type 1 is set only by normalLogin.
    if (data.contains(QStringLiteral("userType")))
        registry->setUserType(data.value(QStringLiteral("userType")).toInt() == 1 ? 2 : 0, user);
    daemonTrace(QStringLiteral("AutoLogin Received User : %1 Profile : %2").arg(user, profile));

    const QString key = QStringLiteral("%1_%2").arg(user, profile);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The check and the new time stamp belong to one update of the map. A repeated sign-in inside
    // the window does not renew the stamp, so the window runs from the last one handled in full.
    // With a window of 10 seconds and sign-ins at 0, 6 and 12 seconds, the second is recent and
    // the third is handled again, as it is measured from 0. A difference of exactly the window
    // still counts as recent.
    const bool recent = mController->autoLoginDetails.update([&](QVariantMap &handled) {
        const QDateTime last = handled.value(key).toDateTime();
        if (last.isValid() && last.secsTo(now) <= timings().autoLoginWindowSecs)
            return true;
        handled.insert(key, now);
        return false;
    });
    // A recent repeat skips just the remote reset and the pull of the lock details. The progress,
    // file details, last activity and database steps below run either way.
    if (recent) {
        remoteTrace(QStringLiteral("AutoLogin less than 10 seconds found for user %1 profile %2\n").arg(user, profile));
    } else {
        resetRemoteOnLoginForUser(user, profile);
        // No administrator console channel runs yet, so the lock details
        // are pulled.
        pullLockDetailsForUser(user, profile);
    }
    sendProgressForOngoingCoreOperationToUser(user, profile, false);
    // A request without "Time" counts as the first. This value alone decides whether the
    // continuous backup is scheduled; the time window above has no part in it.
    const bool first = text(data, "Time") != QLatin1String("Second");
    if (isDedupAccount(user))
        updateFileDetailsClient(profile, user, QStringLiteral("Online"), false);
    sendLastActivityStatusNotificationWithErrorString(QString(), user, profile);
    dbControllerForUser(user, profile);
    if (first) {
        remoteTrace(QStringLiteral("Cdp can intialize as autologin not found within 10 secs for user %1 profile %2 "
                                   "Ignore starting CDP\n")
                        .arg(user, profile));
        scheduleContinuousBackupStart(user, profile, fromRoot);
    }
}

void KVBindingRequests::normalLogin(const QVariantMap &data, bool fromRoot)
{
    const QString user = text(data, "kavoraUserName");
    const QString profile = text(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    // The daemon's current account is the console user's: his files' paths,
    // the start's continuous backup, the scheduler's pause reset and his
    // sign-out entry read it. Another user's sign-in acts for her through the
    // names it carries and leaves it to him.
    if (isConsoleSignIn(profile, fromRoot)) {
        mController->setGKavoraUserName(user);
        mController->guserName.set(user);
    } else {
        daemonTrace(QStringLiteral("NormalLogin of account %1 profile %2 leaves the current account to the console user's")
                        .arg(user, profile));
    }
    if (data.contains(QStringLiteral("userType"))) {
        const bool dedupEnabled = data.value(QStringLiteral("dedup_enabled")).toBool();
        // Dedup takes precedence over the sent type. With "dedup_enabled" true the stored type is
        // 1 whatever "userType" says; without it, a "userType" of 1 becomes 2 and the rest become
        // 0.
        registry->setUserType(dedupEnabled ? 1 : data.value(QStringLiteral("userType")).toInt() == 1 ? 2 : 0, user);
    }
    daemonTrace(QStringLiteral("NormalLogin Received User : %1 Profile : %2").arg(user, profile));
    mController->writeCurrentLoggedInProfileName(profile);
    // A sign-in from a peer the channel let act for the account (the account
    // service accepted it, or the peer is root): local runs compare their key
    // list and account with this one from now on.
    if (!KVOfflineLoginChecks::createCheckSums(user))
        daemonTrace(QStringLiteral("The offline sign-in check files of %1 could not be written").arg(user));
    // The old account is read before the remote reset, because it comes from the hub that this
    // sign-in replaces. The name is kept for the stop of the old channel and for accountSwitch.
    const QString previous = remoteChannelAccountForProfile(profile);
    if (!previous.isEmpty() && previous != user)
        stopPropagationChannelforUser(previous, profile);
    resetRemoteOnLoginForUser(user, profile);
    // A profile without a hub has an empty previous account, which also differs from the new one.
    // So "acme" after "" runs accountSwitch but stops no channel, "acme" after "beta" does both,
    // and "acme" after "acme" does neither. The switch goes to a pool thread because it sleeps.
    if (previous != user) {
        runOnGlobalQueue([this, user, profile, previous] { accountSwitch(user, profile, previous); });
    }
    if (isDedupAccount(user)) {
        QVariantMap details = data;
        details.insert(QStringLiteral("BackupsetType"), QStringLiteral("Online"));
        mDispatcher.localDatabases().startEnumeration(details);
        mDispatcher.localDatabases().updateUI(details);
        // The sync check waits out its delay first and is then handed to the pool, so it does not
        // occupy the thread the timer fires on. The details are copied into both steps because
        // this method has long returned by then.
        runLater(timings().syncCheckDelayMsecs,
                 [this, details] { runOnGlobalQueue([this, details] { mDispatcher.localDatabases().callForPerformSyncCheck(details); }); });
    }
    dbControllerForUser(user, profile);
    scheduleContinuousBackupStart(user, profile, fromRoot);
}

// On a pool thread: the profile changed accounts.
void KVBindingRequests::accountSwitch(const QString &user, const QString &profile, const QString &previous)
{
    // A first sign-in on the profile has no earlier account, so it neither waits nor removes a
    // record. After a real switch, the old account's last operation record is removed before the
    // last activity notice goes out for the new one. The sleep blocks the calling thread, so this
    // must stay off the thread that handles messages.
    if (!previous.isEmpty()) {
        QThread::msleep(timings().accountSwitchWaitMsecs);
        remoteTrace(QStringLiteral("Removing last operation status file as account switch observed  previous user : "
                                   "%1 User : %2 Profile : %3")
                        .arg(previous, user, profile));
        removeLastOperationStatus(profile);
    }
    stopAndStartAdminChannelforUser(user, profile, previous);
    sendLastActivityStatusNotificationWithErrorString(QString(), user, profile);
    sendUpdateLockDetails(user);
}

// Every system version here has the question (answered as granted), so it
// is never skipped for an older one.
// A user's answer goes to her own application and monitor, named by her
// connection's binding: other users' monitors hear nothing of her request.
void KVBindingRequests::fullDiskAccess(const KVMessageRequest &request)
{
    TRBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("Recived 111 FullDiskAccess message in Daemon"), true);
    QVariantMap data = request.data;
    // Both names are overwritten from the binding, so names the user put in the request have no
    // effect. Root's request keeps its own, and its empty monitor profile below singles out no
    // monitor.
    if (!request.fromRoot) {
        data.insert(QStringLiteral("kavoraUserName"), request.account);
        data.insert(QStringLiteral("profileName"), request.profile);
    }
    const QString monitor = request.fromRoot ? QString() : request.profile;
    // Both disk-access codes share this handler, and the code is captured to tell them apart after
    // the delay. FullDiskAccess makes the daemon check its own permission, while the other code
    // sends the question to the monitor.
    runLater(timings().fullDiskAccessDelayMsecs, [this, code = request.code, data, monitor] {
        if (code == FullDiskAccess)
            CheckFullDiskAccessPermissionOfDaemon(data);
        else
            senndFDAMessageToMonitor(data, monitor);
    });
}

void KVBindingRequests::stopAllOperationsForUser(const QString &user, const QString &profile)
{
    mController->stopAllOperationsForUser(user, profile);
}

void KVBindingRequests::CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &details)
{
    mController->CheckFullDiskAccessPermissionOfDaemon(details);
}

void KVBindingRequests::senndFDAMessageToMonitor(const QVariantMap &details, const QString &monitorProfile)
{
    mController->senndFDAMessageToMonitor(details, monitorProfile);
}

// The application root folder stays as the daemon keeps it: owned by root
// and writable by nobody else. Write access for others is taken away from
// the folder itself when something gave it; nothing below it changes.
void KVBindingRequests::setPermission()
{
    const QString folder = mController->applicationFilePathRoot();
    const QByteArray root = QFile::encodeName(folder);
    struct stat info;
    if (root.isEmpty() || ::stat(root.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        daemonTrace(QStringLiteral("Application folder %1 not found: its permissions are left alone").arg(folder));
        return;
    }
    // The mask drops the file type and keeps the permission bits with the set-id and sticky bits,
    // so the chmod below gives those back unchanged. A mode of 0775 becomes 0755 and 1777 becomes
    // 1755, while 0755 has no write bit for others and is left alone.
    const mode_t mode = info.st_mode & 07777;
    if (!(mode & (S_IWGRP | S_IWOTH))) {
        daemonTrace(QStringLiteral("Application folder %1 is writable by its owner only (mode %2): nothing to change")
                        .arg(folder)
                        .arg(mode, 4, 8, QLatin1Char('0')));
    } else if (::chmod(root.constData(), mode & ~mode_t(S_IWGRP | S_IWOTH)) == 0) {
        daemonTrace(QStringLiteral("Removed write access for group and others from application folder %1 (mode %2 to %3)")
                        .arg(folder)
                        .arg(mode, 4, 8, QLatin1Char('0'))
                        .arg(mode & ~mode_t(S_IWGRP | S_IWOTH), 4, 8, QLatin1Char('0')));
    } else {
        daemonTrace(QStringLiteral("Cannot remove write access for others from application folder %1: %2")
                        .arg(folder, qt_error_string(errno)));
        return;
    }
    // The monitors are told both when write access was removed and when there was nothing to
    // remove. A missing folder or a failed chmod returns earlier, so no message goes out then.
    sendToMonitors(QStringLiteral("SetPermisson"), QString(QLatin1String("")), 9);
}

void KVBindingRequests::stopSyncForUser(const QString &user, const QString &profile)
{
    const QSet<QString> profiles = UserDS::userDsObject()->profilesForUser(user);
    for (const QString &other : profiles) {
        if (other == profile)
            continue;
        // The message goes to each other profile and carries that profile's name, not the name of
        // the one signing in.
        mController->sendTCPToClientSpecifiedProfileWithData(
            {{QStringLiteral("type"), QStringLiteral("StopSyncOnLogout")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), other}}}},
            100, other, user);
        daemonTrace(QStringLiteral("StopSync message sent to App on machine Delete from User : %1 profile: %2").arg(user, other));
    }
    // The signing-in profile is subtracted only if the registry lists it. With "anna", "ben" and
    // "cara" registered, a request from "ben" reports 3 - 1 = 2; a request from an unlisted "dora"
    // reports 3. This matches the number of messages the loop sent.
    daemonTrace(QStringLiteral("StopSync Received for account %1 profile %2: %3 other profile(s) told")
                    .arg(user, profile)
                    .arg(profiles.size() - (profiles.contains(profile) ? 1 : 0)));
}
