// Remote management's start-up and session control: the start pass, the
// login reset and restarts build the hubs of the polling flow and the
// administrator channels. The daemon's side of a device take-over is here.
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"

#include "KavoraDaemon/RemoteSession/AdminConsoleChannel.h"
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "KavoraDaemon/Core/KVReportAndSizeRequests.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Scheduler/KavoraAccountDetailsRefresh.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/Logging/KavoraErrorReport.h"
#include "KavoraDaemon/RemoteSession/RemoteAccountStatus.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "KavoraDaemon/RemoteSession/RemoteSessionSettings.h"
#include "KavoraDaemon/Core/KVAdminChannelRegistry.h"
#include "KavoraDaemon/Core/KVRemoteManageStarts.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "CommonSources/Utility/ExpendCollapseFile.h"
#include "Platform/NotificationCenter.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Core/KVRemoteManageSwitch.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <algorithm>
#include <chrono>
#include <optional>

#include <sys/stat.h>

using DaemonTrace::daemonTrace;

namespace {

// The take-over details of an account whose hub was not there yet, kept in
// the daemon's own folder of the account until the hub starts.
QString pendingAdoptionPath(const QString &user)
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("PendingAdoptionDetails"), {user}));
}

// Calls of the step from the application and from a hub's start take one
// file at a time: the device record goes once.
QMutex &adoptionLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

void KavoraDaemonController::pushDeviceInfoAndPullAllSettingsOnBucketAdoption(const QString &user, const QString &profile)
{
    const QString path = QDir::cleanPath(TRLocalizedPath(QStringLiteral("RemoteManageAdoptDetails"), {homeOf(profile), user}));
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (user.isEmpty() || !access.isKnownUser())
        return;
    QMutexLocker locked(&adoptionLock());
    // The file lies in the user's home: it is read and removed with the
    // user's rights, and only a plain file of the user's own (or root's) is
    // believed.
    QVariantMap details;
    bool left = false;
    {
        const KVProfileAccess::Scope scope(access);
        struct stat status {};
        left = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
        if (left && (!S_ISREG(status.st_mode) || (status.st_uid != access.uid() && status.st_uid != 0))) {
            daemonTrace(QStringLiteral("RemoteManageAdoptDetails of %1 ignored: not a file of the profile").arg(profile));
            return;
        }
        if (left)
            details = PropertyList::readFile(path).toMap();
    }
    // Root's own record is read with root's rights.
    if (!left)
        return takePendingAdoption(user, profile);
    // The dashboard is told that the device has a new computer whatever
    // the user chose, so that the old computer stops; the old computer's
    // sets, settings and schedules come from it, by the profile's hub,
    // unless the user chose to keep this computer's own. Without a hub yet
    // (the sign-in has just started it, or it waits for the network) both
    // wait for the hub's start.
    const auto hub = UserDS::userDsObject()->connChannelForProfile(profile);
    const bool ownHub = hub && hub->userName() == user;
    if (ownHub)
        hub->pushDeviceInfo(details);
    else
        keepPendingAdoption(user, profile, details);
    if (details.value(QStringLiteral("isPropogationSkip")).toInt() != 0) {
        daemonTrace(QStringLiteral("Adopt machine setting skipped."));
    } else {
        daemonTrace(QStringLiteral("Pull AllSettingsOnBucketAdoption started for User:%1  : Profile  %2").arg(user, profile));
        if (ownHub)
            hub->pullAdoptedSettings(details.value(QStringLiteral("Profile")).toString(), details.value(QStringLiteral("uid")).toString());
        cancelAllServerDBDownloadOperationForUserName(user);
        UserDS::userDsObject()->setShouldRecreateAccountDB(true);
        initiateAccountServerOperationWithUsername(user, profile);
        if (!TRUtility::isRepoDBDownloadedForUser(user)) {
            UserDS::userDsObject()->setShouldRecreateRepoDB(true);
            initiateRepoServerOperationWithUsername(user, profile);
        }
    }
    {
        const KVProfileAccess::Scope scope(access);
        QFile::remove(path);
    }
    daemonTrace(QStringLiteral("RemoteManageAdoptDetails file removed for  \t\t\tUser: %1 Profile: %2").arg(user, profile));
}

void KavoraDaemonController::keepPendingAdoption(const QString &user, const QString &profile, QVariantMap details)
{
    details.insert(QStringLiteral("AdoptedOnProfile"), profile);
    const QString pending = pendingAdoptionPath(user);
    QDir().mkpath(QFileInfo(pending).path());
    if (!PropertyList::writeFile(pending, details)) {
        daemonTrace(QStringLiteral("Adoption details of User: %1 Profile: %2 could not be kept for the dashboard hub").arg(user, profile));
        return;
    }
    QFile::setPermissions(pending, QFile::ReadOwner | QFile::WriteOwner);
    daemonTrace(QStringLiteral("Adoption waits for the dashboard hub of User: %1 Profile: %2").arg(user, profile));
}

void KavoraDaemonController::takePendingAdoption(const QString &user, const QString &profile)
{
    const auto hub = UserDS::userDsObject()->connChannelForProfile(profile);
    const QString pending = pendingAdoptionPath(user);
    const QVariantMap details = PropertyList::readFile(pending).toMap();
    if (!hub || hub->userName() != user || details.value(QStringLiteral("AdoptedOnProfile")).toString() != profile)
        return;
    // The databases were rebuilt when the take-over was made; the hub
    // tells the dashboard and takes the old computer's settings.
    hub->pushDeviceInfo(details);
    if (details.value(QStringLiteral("isPropogationSkip")).toInt() == 0)
        hub->pullAdoptedSettings(details.value(QStringLiteral("Profile")).toString(), details.value(QStringLiteral("uid")).toString());
    QFile::remove(pending);
    daemonTrace(QStringLiteral("Adoption that waited handed to the dashboard hub of User: %1 Profile: %2").arg(user, profile));
}

namespace {

// A start within this many seconds of the recorded one holds remote
// management back (for "RemoteHoldBackSeconds").
constexpr qint64 kQuickRestartSeconds = 120;
constexpr int kTokenAttempts = 3;

void remoteTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

// The profile's last-login details and its flow, read with the profile's
// rights; nothing when the file is not there.
struct ProfileLogin
{
    QVariantMap details;
    bool pollingFlow = true;
};

// Signed out without "Remember me", or by a block: no password is kept to
// ask the dashboard for a token with, and none is asked for.
bool isSignedOut(const ProfileLogin &login, const QString &user, const QString &profile, const char *what)
{
    if (!login.details.value(QStringLiteral("Password")).toString().isEmpty())
        return false;
    remoteTrace(QStringLiteral("%1 not started for user %2 profile %3: the profile is signed out on this computer")
                    .arg(QLatin1String(what), user, profile));
    return true;
}

std::optional<ProfileLogin> readProfileLogin(const QString &profile, const QString &home)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.isKnownUser() || home.isEmpty())
        return std::nullopt;
    ProfileLogin login;
    {
        const KVProfileAccess::Scope scope(access);
        const QString path = TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home});
        if (!QFileInfo::exists(path))
            return std::nullopt;
        login.details = PropertyList::readFile(path).toMap();
    }
    // Her file names the account: no hub, channel or token is had for one
    // her Linux user never signed in to here. The daemon's record is
    // root's, read with root's rights.
    const QString user = login.details.value(QStringLiteral("Username")).toString();
    if (!user.isEmpty() && !KavoraDaemonController::signedInToFileAccount(profile, user, QStringLiteral("remote management")))
        return std::nullopt;
    const KVProfileAccess::Scope scope(access);
    const QVariantMap flow =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user})).toMap();
    login.pollingFlow = flow.value(QStringLiteral("remote_manage_websock_server")).toString() != QLatin1String("yes");
    return login;
}

// One dashboard login for the token: the reply, or nothing.
std::optional<QVariant> fetchServerTimeForRemoteAccess(const QString &user, const QString &profile, const QVariantMap &login)
{
    const URLConnection::Response response = DashboardNetwork::sendAndWait(DashboardNetwork::loginRequest(
        login.value(QStringLiteral("Username")).toString(), login.value(QStringLiteral("Password")).toString(),
        DashboardNetwork::kTokenTimeoutMs));
    QJsonParseError error{};
    const QVariant reply = QJsonDocument::fromJson(response.body, &error).toVariant();
    // The reply holds the token, which the dashboard takes as a credential:
    // only whether one came goes to the trace.
    remoteTrace(QStringLiteral("Fetching ST data for remote access :  \t\t\tUser: %1 Profile: %2 ::: %3 | error while fetching from "
                               "server : %4 | error while parsing :  %5")
                    .arg(user, profile,
                         reply.toMap().contains(QStringLiteral("token")) ? QStringLiteral("(token)") : QStringLiteral("(no token)"),
                         response.error, error.error == QJsonParseError::NoError ? QString() : error.errorString()));
    if (response.body.isEmpty() || error.error != QJsonParseError::NoError)
        return std::nullopt;
    return reply;
}

// Up to three attempts, the retry pause apart; an attempt ends the loop
// when its reply is not an object, or holds a token that is not text or is
// not empty.
std::optional<QVariant> fetchServerTimeForRemoteAccessForUserWithRetry(KVRemoteManageStarts &starts, const QString &user,
                                                                      const QString &profile, const QVariantMap &login,
                                                                      int pauseSeconds)
{
    std::optional<QVariant> reply;
    for (int attempt = 0; attempt < kTokenAttempts; ++attempt) {
        if (attempt > 0) {
            remoteTrace(QStringLiteral("Fetch ST with retry time for remote access Username:%1 profile:%2 retryCount:%3")
                            .arg(user, profile)
                            .arg(attempt));
            if (!starts.pause(pauseSeconds))
                break;
        }
        reply = fetchServerTimeForRemoteAccess(user, profile, login);
        if (!reply)
            continue;
        if (reply->typeId() != QMetaType::QVariantMap)
            break;
        const QVariant token = reply->toMap().value(QStringLiteral("token"));
        if (token.isValid() && (token.typeId() != QMetaType::QString || !token.toString().isEmpty()))
            break;
    }
    return reply;
}

} // namespace

void KavoraDaemonController::startRemoteManage()
{
    WebSocketChannel::setProfileBlockHandler([](const QString &user, const QString &profile) {
        UserDS *registry = UserDS::userDsObject();
        registry->blockForProfile(profile, true, user);
        // Signed out by the block, with the application open or not: root's
        // copy of the password goes as well (the next backup's binding
        // writes it again), and the profile's hub asks for no new token
        // with the one it was started with.
        if (KVLDBDetails::exists(user))
            KVLDBDetails::setLDBDetails(user, {}, {QStringLiteral("Password")});
        if (const auto hub = registry->connChannelForProfile(profile); hub && hub->userName() == user)
            hub->forgetPassword();
    });
    const RemoteSessionSettings settings = RemoteSessionSettings::read();
    // The dashboard's commands reach the core operations on the main
    // thread, in the order they came, and its notices the profile's
    // programs.
    RemoteDaemonLink::set({[](const QVariantMap &details) {
                               QMetaObject::invokeMethod(
                                   QCoreApplication::instance(),
                                   [details] { KavoraDaemonControllerCoreOperations::shared()->receivedCoreOperationMessageWithDetails(details); },
                                   Qt::QueuedConnection);
                           },
                           [](const QVariantMap &message, int tag, const QString &profile, const QString &user) {
                               if (tag == 1)
                                   UserDS::userDsObject()->sendData(message, tag, profile);
                               else
                                   UserDS::userDsObject()->sendData(message, tag, profile, user);
                           },
                           [](const QString &user) { return UserDS::userDsObject()->typeOfUser(user); },
                           [](const QString &user, const QString &profile, const QVariantMap &request) {
                               // Only what the profile's own user may see of the logs, and
                               // none of the account's secrets.
                               if (!TRUtility::isEmailID(request.value(QStringLiteral("email")).toString()))
                                   remoteTrace(QStringLiteral("Proxy Failure:EmailID not found"));
                               KavoraErrorReport::Form form{user,
                                                            request.value(QStringLiteral("email")).toString(),
                                                            request.value(QStringLiteral("cno")).toString(),
                                                            request.value(QStringLiteral("tno")).toString(),
                                                            QString(),
                                                            request.value(QStringLiteral("msg")).toString(),
                                                            profile};
                               return KavoraErrorReport::sendError(form, KVReportAndSizeRequests::errorReportSecrets(profile, user));
                           },
                           [](const QString &profile) { return UserDS::userDsObject()->isProfileBlocked(profile); },
                           [](const QString &user, const QString &deviceID) {
                               if (const auto services = KavoraCoreOperationsCoordinator::sharedCoordinator()->daemonServices())
                                   services->stopAllOperationOnMachineAdoptforUser(user, deviceID);
                           }});
    // Before the quick-restart test: a channel a sign-in starts while the
    // start is held back registers its sub-accounts too.
    AdminConsoleChannel::setRegistry([](const QString &parent) {
        UserDS *registry = UserDS::userDsObject();
        QHash<QString, QStringList> subs;
        for (const QString &sub : registry->addedSubAccountsForParentAccount(parent))
            subs.insert(sub, registry->profilesForSubAccount(sub).values());
        return subs;
    });
    ConnectedChannels::setHubLookup(
        [](const QString &profile) { return UserDS::userDsObject()->connChannelForProfile(profile); });
    // A hub whose channel went with the network, or with the computer's
    // sleep, asks to be replaced once it is back.
    ConnectedChannels::setMachineDeleteRequest([this](const QString &user, const QString &profile, const QVariantMap &data) {
        mRemoteStarts.start([this, user, profile, data] { stopAllOperationOnMachineDeleteForUser(user, profile, data); });
    });
    ConnectedChannels::setRestartRequest(
        [this](const QString &user, const QString &profile) { restartRemoteManageAfterNetworkRechabilityForUser(user, profile); });
    // The step reads the user's files with the user's rights, off the hub's
    // thread.
    ConnectedChannels::setAdoptionStep([this](const QString &user, const QString &profile) {
        mRemoteStarts.start([this, user, profile] { pushDeviceInfoAndPullAllSettingsOnBucketAdoption(user, profile); });
    });
    ConnectedChannels::setAccountProfilesLookup([](const QString &user) {
        QStringList profiles;
        UserDS *registry = UserDS::userDsObject();
        for (const QString &profile : registry->allConnectedChannels().keys()) {
            const auto hub = registry->connChannelForProfile(profile);
            if (hub && !hub->stopOperation() && hub->userName() == user)
                profiles.append(profile);
        }
        return profiles;
    });
    const QString startFile = TRLocalizedString(QStringLiteral("RemoteLoginCount"));
    const QDateTime lastStart =
        PropertyList::readFile(startFile).toMap().value(QStringLiteral("lastTimeDaemonStarted")).toDateTime();
    if (lastStart.isValid() && lastStart.secsTo(QDateTime::currentDateTimeUtc()) <= kQuickRestartSeconds) {
        remoteTrace(QStringLiteral("Daemon restarted within  2 mins."));
        remoteTrace(QStringLiteral("Skipping Remote Manage due to Daemon Quit within  2 mins."));
        mRemoteStarts.holdBack(settings.holdBackSeconds, [this] { startRemoteMangeAdminPostSkipping(); });
        return;
    }
    PropertyList::writeFile(startFile, QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc()}});
    // In the profiles' order, so that a trace reads the same at each start.
    // A profile whose hub another road already built is passed over; the
    // pass goes on, or the profiles after it would get none.
    QStringList profiles = homeDirProfile().values();
    profiles.sort();
    mRemoteStarts.start([this, profiles] {
        for (const QString &profile : profiles)
            startRemoteForProfile(QString(), profile, RemoteStart::Start);
    });
    startAdminChannel();
}

bool KavoraDaemonController::stopRemoteStartsForExit()
{
    return mRemoteStarts.stopAndWait(kExitWaitMsecs);
}

void KavoraDaemonController::startRemoteMangeAdminPostSkipping()
{
    remoteTrace(QStringLiteral("Resetting isDaemonStartedWithin5mins to NO for login script call "));
    // Profile by profile, in name order as the start pass: its hub and then
    // its administrator channel, none of either for an account another
    // computer took over.
    QStringList profiles = homeDirProfile().values();
    profiles.sort();
    mRemoteStarts.start([this, profiles] {
        for (const QString &profile : profiles) {
            const std::optional<ProfileLogin> login = readProfileLogin(profile, homeOf(profile));
            if (!login || !login->details.value(QStringLiteral("isStova")).toBool())
                continue;
            const QString user = login->details.value(QStringLiteral("Username")).toString();
            if (QFileInfo::exists(TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {user}))) {
                daemonTrace(QStringLiteral("Machine adopted. Hence, not started Remote manage Admin post skip  for user : %1 ").arg(user));
                continue;
            }
            resetRemoteForUser(user, profile);
            stopAndStartAdminChannelforUser(user, profile, QString(), AdminChannelRestart::LeaveAndStart);
        }
    });
}

void KavoraDaemonController::startRemoteForProfile(const QString &argumentUser, const QString &profile, RemoteStart variant)
{
    const bool restart = variant == RemoteStart::Restart;
    const std::optional<ProfileLogin> login = readProfileLogin(profile, homeOf(profile));
    if (!login || !login->details.value(QStringLiteral("isStova")).toBool())
        return;
    const QVariantMap &details = login->details;
    const QString user = restart ? argumentUser : details.value(QStringLiteral("Username")).toString();
    if (QFileInfo::exists(TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {user}))) {
        daemonTrace(restart                          ? QStringLiteral("Machine adopted. Hence, not reset the  remote manage for user : %1 ").arg(user)
                    : variant == RemoteStart::Enable ? QStringLiteral("Machine adopted. Hence, not enabled the remote manage for user : %1 ").arg(user)
                                                     : QStringLiteral("Machine adopted. Hence, not started remote manage for user : %1 ").arg(user));
        return;
    }
    if (isSignedOut(*login, user, profile, "Remote manage"))
        return;
    const RemoteSessionSettings settings = RemoteSessionSettings::read();
    const std::optional<QVariant> reply =
        fetchServerTimeForRemoteAccessForUserWithRetry(mRemoteStarts, user, profile, details, settings.tokenRetryPauseSeconds);
    // The daemon is ending: it builds no hub.
    if (mRemoteStarts.stopping())
        return;
    const QString token = reply ? reply->toMap().value(QStringLiteral("token")).toString() : QString();
    const QString host = details.value(QStringLiteral("remote_manage_server_https")).toString();
    if (host.isEmpty()) {
        // A restart's line has two blanks: the trace tells a restart from a
        // start by it.
        remoteTrace((restart ? QStringLiteral("Remote Manage server  not found (is new flow ) for user %1 profile %2")
                             : QStringLiteral("Remote Manage server not found (is new flow ) for user %1 profile %2"))
                        .arg(user, profile));
        return;
    }
    // Switched on by its user: enabled, without asking the dashboard.
    bool disabled = false;
    if (login->pollingFlow && variant != RemoteStart::Enable) {
        const RemoteAccountStatus status = RemoteAccountStatus::checkAccStatus(
            token, user, profile, TRUtility::machineIDForRemoteMange(), host, settings.port);
        disabled = !status.enabled;
        if (!status.notice.isEmpty()) {
            const QVariantMap message{{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), status.notice}};
            QVariantMap waiting = monitorEnableDisable();
            waiting.insert(profile, message);
            setMonitorEnableDisable(waiting);
            UserDS::userDsObject()->sendData(message, 1, profile);
        }
    }
    const QString parent = details.value(QStringLiteral("ParentAccount"), details.value(QStringLiteral("Username"))).toString();
    UserDS *registry = UserDS::userDsObject();
    if (variant == RemoteStart::Start) {
        const auto running = registry->connChannelForProfile(profile);
        if (running && running->userName() == user) {
            remoteTrace(QStringLiteral("ConnectedChannel already created for user %1 profile %2").arg(user, profile));
            return;
        }
    }
    // The parameters stop at the first missing one, as the hub reads them.
    QVariantMap info{{QStringLiteral("userName"), details.value(QStringLiteral("Username"))},
                     {QStringLiteral("profileName"), profile},
                     {QStringLiteral("remote_manage_server_https"), host},
                     {QStringLiteral("shouldFollowPollingFlow"), login->pollingFlow},
                     {QStringLiteral("networkReachable"), isNetworkRechable()}};
    if (details.contains(QStringLiteral("Password"))) {
        info.insert(QStringLiteral("passwd"), details.value(QStringLiteral("Password")));
        info.insert(QStringLiteral("disableState"), disabled);
        info.insert(QStringLiteral("parentName"), parent.toLower());
        if (!token.isEmpty())
            info.insert(QStringLiteral("RemoteServerTime"), token);
    }
    if (variant == RemoteStart::Enable)
        info.insert(QStringLiteral("enabledBySwitch"), true);
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::create();
    registry->addConnChannel(hub, profile);
    hub->setParams(info);
    // What other accounts propagated while this computer did not listen.
    if (login->pollingFlow)
        hub->pullAccountPropagatedData({profile}, true);
}

bool KavoraDaemonController::replaceRemoteForProfile(const QString &profile, const QString &trace)
{
    UserDS *registry = UserDS::userDsObject();
    if (const auto hub = registry->connChannelForProfile(profile)) {
        if (!trace.isEmpty())
            remoteTrace(trace);
        hub->setStopOperation(true);
        registry->removeConnChannelsforProfile(profile);
    }
    return mRemoteStarts.pause(RemoteSessionSettings::read().restartPauseSeconds);
}

void KavoraDaemonController::resetRemoteForUser(const QString &user, const QString &profile)
{
    QMutexLocker lock(&mRemoteStarts.restartLock());
    if (replaceRemoteForProfile(profile, QStringLiteral("resetRemoteForUser stopping and removing previous connected channel")))
        startRemoteForProfile(user, profile, RemoteStart::Restart);
}

void KavoraDaemonController::enableRemoteForUser(const QString &user, const QString &profile)
{
    remoteTrace(QStringLiteral("enableRemoteForUser %1 profile %2: web access switched on for an account the profile's hub does not serve")
                    .arg(user, profile));
    // It waits out the pause and the dashboard's token where restarts do.
    mRemoteStarts.start([this, user, profile] {
        if (replaceRemoteForProfile(profile, QString()))
            startRemoteForProfile(user, profile, RemoteStart::Enable);
    });
}

namespace {
bool adminChannelMoved(KVAdminChannelRegistry &admins, const QVariantMap &details);
}

void KavoraDaemonController::resetRemoteOnLoginForUser(const QString &user, const QString &profile)
{
    const auto hub = UserDS::userDsObject()->connChannelForProfile(profile);
    if (hub && hub->userName() == user) {
        const std::optional<ProfileLogin> login = readProfileLogin(profile, homeOf(profile));
        if (login && login->details.value(QStringLiteral("remote_manage_server_https")).toString() == hub->serverIP()) {
            // The hub stays and takes a take-over made at this sign-in; the
            // administrator's console may have moved.
            mRemoteStarts.start([this, user, profile] { pushDeviceInfoAndPullAllSettingsOnBucketAdoption(user, profile); });
            if (adminChannelMoved(mAdminChannels, login->details))
                mRemoteStarts.start([this, profile] { startAdminChannelforUser(profile, true); });
            return;
        }
        remoteTrace(QStringLiteral("resetRemoteOnLoginForUser %1 profile %2\n").arg(user, profile));
    } else {
        remoteTrace(QStringLiteral("resetRemoteOnLoginForUser (Different User Case On normal login) %1 profile %2\n").arg(user, profile));
    }
    mRemoteStarts.start([this, user, profile] {
        resetRemoteForUser(user, profile);
        startAdminChannelforUser(profile, true);
    });
}

void KavoraDaemonController::stopConnectedChannelForUser(const QString &user, const QString &onlyProfile)
{
    UserDS *registry = UserDS::userDsObject();
    const QHash<QString, UserDS::Object> hubs = registry->allConnectedChannels();
    for (auto it = hubs.cbegin(); it != hubs.cend(); ++it) {
        const auto hub = registry->connChannelForProfile(it.key());
        if (!hub || hub->userName().compare(user, Qt::CaseInsensitive) != 0 || (!onlyProfile.isEmpty() && it.key() != onlyProfile))
            continue;
        remoteTrace(QStringLiteral("Machine adopted :stopping and removing connected channel for User:%1 in Profile:%2 ").arg(user, it.key()));
        hub->setStopOperation(true);
        registry->removeConnChannelsforProfile(it.key());
    }
    if (onlyProfile.isEmpty())
        stopAdminChannelForUser(user);
    else
        stopAdminChannelForUser(user, onlyProfile);
}

QString KavoraDaemonController::remoteChannelAccountForProfile(const QString &profile) const
{
    const auto hub = UserDS::userDsObject()->connChannelForProfile(profile);
    return hub ? hub->userName() : QString();
}

void KavoraDaemonController::sendLastActivityStatusNotificationWithErrorString(const QString &error, const QString &user,
                                                                               const QString &profile)
{
    QVariantMap info{{QStringLiteral("UserName"), user},
                     {QStringLiteral("ProfileName"), profile},
                     {QStringLiteral("Type"), QStringLiteral("LastActivity")}};
    if (!error.isEmpty())
        info.insert(QStringLiteral("Data"), QVariantMap{{QStringLiteral("AlertString"), error}});
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"), info);
}

namespace {

// The administrator's host of a profile's last-login details.
QString adminHostOf(const QVariantMap &details)
{
    return details.value(QStringLiteral("parent_remote_manage_server_https"), details.value(QStringLiteral("remote_manage_server_https")))
        .toString();
}

// The parent account a login is under: its "ParentAccount", or the account
// itself for an administrator's own login.
QString parentOf(const QVariantMap &details)
{
    return details.value(QStringLiteral("ParentAccount"), details.value(QStringLiteral("Username"))).toString();
}

// Whether the running channel of the login's parent listens to another
// host than the login names.
bool adminChannelMoved(KVAdminChannelRegistry &admins, const QVariantMap &details)
{
    const QString parent = parentOf(details);
    const QString host = adminHostOf(details);
    QMutexLocker lock(&admins.lock());
    const std::shared_ptr<AdminConsoleChannel> channel = admins.channelOf(parent);
    return channel && !host.isEmpty() && channel->serverIP() != host;
}

// The administrator's host the account service names for the account when
// it says the account is the parent's (or the parent itself); empty when
// the service does not answer, refuses the credentials or names no host.
QString accountServiceAdminHost(const QString &user, const QString &scrambledPassword, const QString &parent)
{
    QString error;
    const std::optional<QByteArray> reply = KVDaemonWebService::postAccountForm(
        QStringLiteral("/cgi-bin/v1/user-details.cgi"),
        {{QStringLiteral("username"), user}, {QStringLiteral("password"), KVStringExtensions::decryptedString(scrambledPassword)}},
        DashboardNetwork::kTokenTimeoutMs, &error);
    const std::optional<QVariantMap> details = reply ? KavoraAccountDetailsRefresh::detailsFromReply(*reply) : std::nullopt;
    if (!details || details->value(QStringLiteral("message")).toString() == QLatin1String("FAILURE")) {
        remoteTrace(QStringLiteral("The account service gave no admin host for %1 %2").arg(user, error));
        return {};
    }
    const QString serviceParent = details->value(QStringLiteral("parent_account"), user).toString();
    return serviceParent == parent ? adminHostOf(*details) : QString();
}

// The host of the parent's administrator channel. The channel is shared by
// every profile signed in under the parent, each login file written by its
// own user: a host is followed only when every such profile names it, else
// the account service's answer holds, so that no one user's file picks
// where the others' channel goes.
QString agreedAdminHost(const QHash<QString, QString> &profiles, const QVariantMap &details)
{
    const QString parent = parentOf(details);
    const QString named = adminHostOf(details);
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        const std::optional<ProfileLogin> other = readProfileLogin(it.value(), it.key());
        if (!other || !other->details.value(QStringLiteral("isStova")).toBool() || parentOf(other->details) != parent)
            continue;
        if (adminHostOf(other->details) != named) {
            remoteTrace(QStringLiteral("Profiles under %1 name different admin hosts: asking the account service").arg(parent));
            return accountServiceAdminHost(details.value(QStringLiteral("Username")).toString(),
                                           details.value(QStringLiteral("Password")).toString(), parent);
        }
    }
    return named;
}

// The parent of a sub-account in the registry; empty when none.
QString registeredParentOf(const QString &user)
{
    UserDS *registry = UserDS::userDsObject();
    for (const QString &parent : registry->adminUserNames())
        if (registry->addedSubAccountsForParentAccount(parent).contains(user))
            return parent;
    return {};
}

// The profile left its parent's channel: stopped when it was the last.
void stopAdminChannelWhenUnused(KVAdminChannelRegistry &admins, const QString &parent, const QString &why)
{
    if (parent.isEmpty() || UserDS::userDsObject()->adminUserNames().contains(parent))
        return;
    if (const std::shared_ptr<AdminConsoleChannel> channel = admins.channelOf(parent)) {
        remoteTrace(why);
        channel->setStopOperation(true);
        admins.remove(channel);
    }
}

} // namespace

void KavoraDaemonController::checkForRemoteManageIpChangeWithUserInfo(const QVariantMap &login, const QString &profile)
{
    const QString user = login.value(QStringLiteral("KavoraUsername")).toString();
    if (user.isEmpty())
        return;
    if (const auto hub = UserDS::userDsObject()->connChannelForProfile(profile)) {
        // A hub of another account, or one already on this address, stays.
        if (hub->userName() == user && login.value(QStringLiteral("remote_manage_server_https")).toString() != hub->serverIP())
            resetPropagationAndRemoteManageChannelsForUser(user, profile);
    } else {
        remoteTrace(QStringLiteral("Creating connected channel from Reset Method for user %1 profile %2 \n").arg(user, profile));
        mRemoteStarts.start([this, user, profile] { resetRemoteForUser(user, profile); });
    }
    if (!ConnectedChannels::validateUser(login))
        return;
    // The administrator channel's start moves a running channel of the
    // parent to the host the profiles agree on, or starts one.
    bool running = false;
    {
        QMutexLocker lock(&mAdminChannels.lock());
        running = mAdminChannels.channelOf(parentOf(login)) != nullptr;
    }
    if (running && !adminChannelMoved(mAdminChannels, login))
        return;
    if (!running)
        remoteTrace(QStringLiteral("Creating Admin channel from Reset Method for user %1 profile %2 parentAccount %3\n")
                        .arg(user, profile, parentOf(login)));
    mRemoteStarts.start([this, profile] { startAdminChannelforUser(profile, true); });
}

void KavoraDaemonController::resetPropagationAndRemoteManageChannelsForUser(const QString &user, const QString &profile)
{
    remoteTrace(QStringLiteral("resetPropagationAndRemoteManageChannelsForUser %1 Profile %2").arg(user, profile));
    KVRemoteManageSwitch::stopPropagationChannelforUser(user, profile);
    mRemoteStarts.start([this, user, profile] { resetRemoteForUser(user, profile); });
}

void KavoraDaemonController::startAdminChannel()
{
    // Profiles start in name order, so that a start is the same every time.
    QStringList profiles = homeDirProfile().values();
    profiles.sort();
    mRemoteStarts.start([this, profiles] {
        for (const QString &profile : profiles)
            startAdminChannelforUser(profile, false);
    });
}

void KavoraDaemonController::startAdminChannelforUser(const QString &profile, bool onLogin, const QString &adminHost)
{
    const std::optional<ProfileLogin> login = readProfileLogin(profile, homeOf(profile));
    if (!login || !login->details.value(QStringLiteral("isStova")).toBool())
        return;
    const QVariantMap &details = login->details;
    const QString user = details.value(QStringLiteral("Username")).toString();
    if (!login->pollingFlow) {
        remoteTrace(QStringLiteral("Skipping admin channel for user %1 profile %2 (new flow)").arg(user, profile));
        return;
    }
    if (QFileInfo::exists(TRLocalizedPath(QStringLiteral("MachineAdoptStatus"), {user}))) {
        daemonTrace(QStringLiteral("Machine adopted. Hence, not started Admin channel  for user : %1 ").arg(user));
        return;
    }
    if (!ConnectedChannels::validateUser(details) || !TRUtility::isPlainName(user) || isSignedOut(*login, user, profile, "Admin channel"))
        return;
    const QString parent = details.value(QStringLiteral("ParentAccount"), user).toString();
    const bool own = parent == user;
    const QString password = details.value(QStringLiteral("Password")).toString();
    // Without an administrator's host there is no console to ask a token of.
    if (adminHost.isEmpty() && adminHostOf(details).isEmpty()) {
        remoteTrace(QStringLiteral("No admin ip observed for enterprise account, subAccount %1, Parent Account %2, profile %3")
                        .arg(user, parent, profile));
        return;
    }
    const QString host = adminHost.isEmpty() ? agreedAdminHost(homeDirProfile(), details) : adminHost;
    const URLConnection::Response response = DashboardNetwork::sendAndWait(
        own ? DashboardNetwork::loginRequest(user, password, DashboardNetwork::kTokenTimeoutMs)
            : DashboardNetwork::adminTokenRequest(user, password, parent));
    QJsonParseError error{};
    const QString token = QJsonDocument::fromJson(response.body, &error).object().value(QStringLiteral("token")).toString();
    // The reply's token is a credential: only whether one came is traced.
    remoteTrace(QStringLiteral("Fetching ST data for admin access on %1:  \t\t\tUser: %2 Profile: %3 ::: %4 | error while fetching from "
                               "server : %5 | error while parsing : %6")
                    .arg(onLogin ? QStringLiteral("login,etc..") : QStringLiteral("daemon start"), user, profile,
                         token.isEmpty() ? QStringLiteral("(no token)") : QStringLiteral("(token)"), response.error,
                         error.error == QJsonParseError::NoError ? QString() : error.errorString()));
    if (token.isEmpty())
        return;
    QMutexLocker lock(&mAdminChannels.lock());
    UserDS *registry = UserDS::userDsObject();
    std::shared_ptr<AdminConsoleChannel> channel = mAdminChannels.channelOf(parent);
    const bool joins = channel && registry->adminUserNames().contains(parent);
    if (joins && !host.isEmpty() && channel->serverIP() != host) {
        lock.unlock();
        resetAdminChannelForAdmin(parent, user, host);
        return;
    }
    if (joins && host.isEmpty())
        remoteTrace(QStringLiteral("Admin channel of %1 stays on its host: it serves other profiles than %2").arg(parent, profile));
    if (!joins && host.isEmpty()) {
        remoteTrace(QStringLiteral("Admin channel of %1 not started: its profiles name different hosts and the account service "
                                   "named none")
                        .arg(parent));
        return;
    }
    registry->addSubaccountName(user, profile, parent);
    if (!joins) {
        remoteTrace(QStringLiteral("AdminConsoleChannel started with new HTTPS flow with https ip %1 for admin account %2").arg(host, parent));
        channel = AdminConsoleChannel::create({parent, host, user, password, token});
        mAdminChannels.add(channel);
    } else {
        remoteTrace(QStringLiteral("Profile %1 of %2 joins the AdminConsoleChannel of admin account %3").arg(profile, user, parent));
        channel->registerLastActivity(user, profile);
    }
    // What the administrator set for the account while this computer was
    // not listening.
    channel->pullAdminPropagationData(user, profile, false);
}

void KavoraDaemonController::resetAdminChannelForAdmin(const QString &parent, const QString &subAccount, const QString &host)
{
    remoteTrace(QStringLiteral("resetAdminChannelForAdmin %1 SubAccount = %2 Host %3").arg(parent, subAccount, host));
    QList<std::pair<QString, QString>> served;
    {
        QMutexLocker lock(&mAdminChannels.lock());
        UserDS *registry = UserDS::userDsObject();
        for (const QString &sub : registry->addedSubAccountsForParentAccount(parent))
            for (const QString &profile : registry->profilesForSubAccount(sub))
                served.append({sub, profile});
        for (const auto &[sub, profile] : std::as_const(served))
            registry->removeSubaccountName(sub, profile, parent);
        registry->removeAdminUser(parent);
        if (const std::shared_ptr<AdminConsoleChannel> channel = mAdminChannels.channelOf(parent)) {
            channel->setStopOperation(true);
            mAdminChannels.remove(channel);
        }
    }
    // The other profiles' login files keep the host they have (they are
    // their users' files); the new host is handed to their starts instead.
    // The first start makes the new channel, the others join it.
    for (const auto &[sub, profile] : std::as_const(served))
        startAdminChannelforUser(profile, true, host);
}

void KavoraDaemonController::stopAndStartAdminChannelforUser(const QString &user, const QString &profile, const QString &previous,
                                                             AdminChannelRestart how)
{
    // At a sign-in the profile joins the new account's channel with the
    // login's own reset (resetRemoteOnLoginForUser), which rebuilds the
    // profile's hub for another account; here it leaves the previous
    // account's. A restart has no such reset: it starts the channel too,
    // after the restart pause, for the account the profile's login details
    // name.
    Q_UNUSED(user)
    if (how == AdminChannelRestart::LeaveAndStart && !mRemoteStarts.pause(RemoteSessionSettings::read().restartPauseSeconds))
        return;
    if (!previous.isEmpty())
        stopAdminChannelForUser(previous, profile);
    if (how == AdminChannelRestart::LeaveAndStart)
        startAdminChannelforUser(profile, false);
}

void KavoraDaemonController::pullLockDetailsForUser(const QString &user, const QString &profile)
{
    if (!TRUtility::isPlainName(user) || QFileInfo::exists(TRLocalizedPath(QStringLiteral("lockDetailsPath"), {user})))
        return;
    const std::optional<ProfileLogin> login = readProfileLogin(profile, homeOf(profile));
    // Only the account the profile is signed in to.
    if (!login || !login->details.value(QStringLiteral("isStova")).toBool() || !ConnectedChannels::validateUser(login->details)
        || login->details.value(QStringLiteral("Username")).toString() != user)
        return;
    std::shared_ptr<AdminConsoleChannel> channel;
    {
        QMutexLocker lock(&mAdminChannels.lock());
        const QString parent = registeredParentOf(user);
        channel = parent.isEmpty() ? nullptr : mAdminChannels.channelOf(parent);
    }
    if (!channel)
        return;
    if (adminHostOf(login->details).isEmpty()) {
        remoteTrace(QStringLiteral("No admin ip 3rd"));
        return;
    }
    remoteTrace(QStringLiteral("Pulling lock details for user %1 profile %2").arg(user, profile));
    channel->pullAdminPropagationData(user, profile, true);
}

void KavoraDaemonController::stopAdminChannelForUser(const QString &user, const QString &profile)
{
    QMutexLocker lock(&mAdminChannels.lock());
    const QString parent = registeredParentOf(user);
    UserDS::userDsObject()->removeSubaccountName(user, profile, parent.isEmpty() ? QString() : parent);
    stopAdminChannelWhenUnused(mAdminChannels, parent, QStringLiteral("Stopping Admin channel for parent account %1").arg(parent));
}

void KavoraDaemonController::stopAdminChannelForUser(const QString &user)
{
    QMutexLocker lock(&mAdminChannels.lock());
    const QString parent = registeredParentOf(user);
    UserDS::userDsObject()->removeSubaccountName(user, parent.isEmpty() ? QString() : parent);
    stopAdminChannelWhenUnused(mAdminChannels, parent, QStringLiteral("Machine adopted :stopping and removing Admin channel for User:%1 ").arg(user));
}

void KavoraDaemonController::receiveWakeNotification()
{
    remoteTrace(QStringLiteral("Recieved wake notification:%1 ").arg(QStringLiteral("didWake")));
    setIsMachineAwake(true);
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("MachineSleepWakeNotificationForRemote"), {},
                                                          QStringLiteral("didWake"));
    pullPropagatedDataForAllUsersAndPropfilesAfterNetworkRechabilityAndMachineWake();
}

void KavoraDaemonController::receiveSleepNotification()
{
    remoteTrace(QStringLiteral("Recieved sleep notification:%1 ").arg(QStringLiteral("willSleep")));
    setIsMachineAwake(false);
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("MachineSleepWakeNotificationForRemote"), {},
                                                          QStringLiteral("willSleep"));
}

void KavoraDaemonController::networkReachability(const QVariantMap &object)
{
    const int state = object.value(QStringLiteral("Rechability")).toInt();
    remoteTrace(QStringLiteral("networkReachability:%1  self.isNetworkRechable:%2 ").arg(state).arg(isNetworkRechable() ? 1 : 0));
    setIsNetworkRechable(state == 1);
    // The hubs restart or resend for themselves.
    NotificationCenter::defaultCenter()->postNotification(QStringLiteral("NetworkReachbilityNotificationForRemote"), {}, object);
    if (state == 1)
        pullPropagatedDataForAllUsersAndPropfilesAfterNetworkRechabilityAndMachineWake();
}

void KavoraDaemonController::pullPropagatedDataForAllUsersAndPropfilesAfterNetworkRechabilityAndMachineWake()
{
    mRemoteStarts.start([this] {
        // The hubs' own restarts on the same event go first.
        if (!mRemoteStarts.pause(1))
            return;
        remoteTrace(QStringLiteral("PULL PERSISTENCE DATA ON NETWORK RECHABILITY:%1 OR Machine Awake:%2")
                        .arg(isNetworkRechable() ? 1 : 0)
                        .arg(isMachineAwake() ? 1 : 0));
        UserDS *registry = UserDS::userDsObject();
        QStringList hubProfiles = registry->allConnectedChannels().keys();
        hubProfiles.sort();
        remoteTrace(QStringLiteral("Fetching accounts to pull account propagated data after network connectivity for accounts on "
                                   "profiles %1")
                        .arg(hubProfiles.join(QLatin1Char(','))));
        // One pull per account, by its first hub, for all the profiles its
        // hubs serve; an account whose first hub runs the WebSocket flow
        // reads its store there instead.
        QHash<QString, std::pair<std::shared_ptr<ConnectedChannels>, QStringList>> accounts;
        QSet<QString> excluded;
        for (const QString &profile : std::as_const(hubProfiles)) {
            const auto hub = registry->connChannelForProfile(profile);
            if (!hub || hub->stopOperation())
                continue;
            const QString user = hub->userName();
            if (excluded.contains(user))
                continue;
            if (accounts.contains(user)) {
                accounts[user].second.append(profile);
            } else if (hub->getServerTime().isEmpty() || hub->serverIP().isEmpty()) {
                remoteTrace(QStringLiteral("Fetching accounts to pull account propagated data after network connectivity failed as "
                                           "ST/Ip not available for account %1 on profile %2")
                                .arg(user, profile));
            } else if (hub->followsPollingFlow()) {
                accounts.insert(user, {hub, {profile}});
            } else {
                excluded.insert(user);
            }
        }
        for (const auto &[hub, profiles] : std::as_const(accounts))
            hub->pullAccountPropagatedData(profiles);
        QList<std::shared_ptr<AdminConsoleChannel>> channels;
        {
            QMutexLocker lock(&mAdminChannels.lock());
            channels = mAdminChannels.all();
        }
        for (const std::shared_ptr<AdminConsoleChannel> &channel : std::as_const(channels)) {
            if (channel->serverTime().isEmpty())
                remoteTrace(QStringLiteral("Pulling admin data after network connectivity failed ad ST not available for parent account %1")
                                .arg(channel->parentAccountName()));
            else
                channel->pullAdminPropagationDataForAllSubAccounts();
        }
        for (const QString &profile : std::as_const(hubProfiles))
            if (const auto hub = registry->connChannelForProfile(profile))
                hub->initializePersistence();
    });
}

namespace {

// How the account signed in on the profile, as a deletion record keeps it:
// 1 single sign-on, 2 a Google account, else 0. The caller holds the
// profile's rights.
int loginTypeOf(const QString &home, const QString &user)
{
    const QVariantMap login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user})).toMap();
    return login.value(QStringLiteral("LoginTypeSSO")).toBool() ? 1 : login.value(QStringLiteral("LoginTypeGoogle")).toBool() ? 2 : 0;
}

// The profile no longer holds the account on this computer: its user stops
// reading the account's details whether or not her files can be reached, so
// this comes before anything that needs her home or her rights.
void forgetAccountOfDeletedComputer(const QString &user, const QString &profile)
{
    if (const QString error = KVChannelAccounts::forgetProfile(profile, user); !error.isEmpty())
        remoteTrace(QStringLiteral("Account %1 could not be taken off profile %2: %3").arg(user, profile, error));
}

} // namespace

void KavoraDaemonController::stopAllOperationOnMachineDeleteForUser(const QString &user, const QString &profile,
                                                                   const QVariantMap &data)
{
    if (data.isEmpty())
        return;
    remoteTrace(QStringLiteral("Delete Computer Request handled for User:%1  Profile: %2 Content:%3")
                    .arg(user, profile, QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact))));
    forgetAccountOfDeletedComputer(user, profile);
    const QString home = homeOf(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (home.isEmpty() || !access.canActAsUser() || !TRUtility::isPlainName(user)) {
        remoteTrace(QStringLiteral("Delet computer request is not handled for User:%1 Profile : %2").arg(user, profile));
        return;
    }
    QVariantMap record = data;
    {
        // The profile's files are removed with its user's rights: links
        // planted among them lead nowhere.
        const KVProfileAccess::Scope scope(access);
        record.insert(QStringLiteral("loginType"), loginTypeOf(home, user));
        saveRemoteManageInfo(TRLocalizedPath(QStringLiteral("RemoteManageInfoPath"), {home}), record);
    }
    remoteTrace(QStringLiteral("Stopping and removing connected channel for User:%1 Profile : %2").arg(user, profile));
    stopAllOperationsForUser(user, profile);
    removeDeletedComputersFiles(user, profile, access);
    // The account's locks are root's own file.
    QFile::remove(TRLocalizedPath(QStringLiteral("lockDetailsPath"), {user}));
    for (int check = 0; check < 10; ++check)
        if (!KavoraDaemonControllerCoreOperations::shared()->doesOperationExistForUser(user, profile) || !mRemoteStarts.pause(1))
            break;
    UserDS *registry = UserDS::userDsObject();
    if (const auto hub = registry->connChannelForProfile(profile); hub && hub->userName() == user) {
        hub->setStopOperation(true);
        registry->removeConnChannelsforProfile(profile);
    }
    stopAdminChannelForUser(user, profile);
    TRUtility::updateTrustInfoForUser(user, 0);
    sendLogoutOnMachineDelete(user, profile);
    remoteTrace(QStringLiteral("logoutOnMachineDelete message sent to App  on machine Delete for user : %1  profile: %2").arg(user, profile));
}

void KavoraDaemonController::removeDeletedComputersFiles(const QString &user, const QString &profile, const KVProfileAccess &access)
{
    const QString home = homeOf(profile);
    if (home.isEmpty() || !access.canActAsUser())
        return;
    {
        const KVProfileAccess::Scope scope(access);
        const QString support = home + TRLocalizedString(QStringLiteral("ApplicationSupportFolderPath")) + QLatin1Char('/') + user;
        for (const QString &path : {TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}),
                                    TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user}),
                                    support + QStringLiteral("/backupReferenceFile.plist"),
                                    support + QStringLiteral("/localBackupReferenceFile.plist"),
                                    TRLocalizedPath(QStringLiteral("BackupsetPath"), {home, user}),
                                    TRLocalizedPath(QStringLiteral("LocalBackupsetPath"), {home, user}),
                                    TRLocalizedPath(QStringLiteral("DedupBackupsetOrder"), {home, user}),
                                    TRLocalizedPath(QStringLiteral("NetworkBackupsetPath"), {home, user})})
            QFile::remove(path);
        // With its network-drive set gone, the backup tab shows the online
        // page alone; the tab's other layout entries stay.
        const ExpendCollapseFile layout(TRLocalizedPath(QStringLiteral("ExpendCollapse"), {home, user}));
        if (QFileInfo(QFileInfo(layout.path()).path()).isDir()
            && !layout.write({{ExpendCollapseFile::kMappedDriveSelected, ExpendCollapseFile::yesNo(false)},
                              {ExpendCollapseFile::kExpanded, ExpendCollapseFile::yesNo(true)}}))
            remoteTrace(QStringLiteral("The backup tab's layout record %1 could not be rewritten").arg(layout.path()));
    }
    // The propagations taken for the profile are root's own record.
    const QString taken = TRLocalizedPath(QStringLiteral("WebsockPropagationDetails"), {user});
    if (QFile::exists(taken)) {
        QVariantMap all = PropertyList::readFile(taken).toMap();
        all.remove(profile);
        PropertyList::writeFile(taken, all);
    }
    // A take-over still waiting for the profile's hub would otherwise be
    // sent by the next hub of the account, for a computer no longer in it.
    QMutexLocker locked(&adoptionLock());
    const QString pending = pendingAdoptionPath(user);
    if (PropertyList::readFile(pending).toMap().value(QStringLiteral("AdoptedOnProfile")).toString() == profile
        && QFile::remove(pending))
        daemonTrace(QStringLiteral("Adoption that waited for the dashboard hub of User: %1 Profile: %2 removed with the computer").arg(user, profile));
}

QStringList KavoraDaemonController::getProfileListForUser(const QString &user) const
{
    QStringList profiles;
    const QHash<QString, QString> homes = homeDirProfile();
    for (auto it = homes.cbegin(); it != homes.cend(); ++it)
        if (const std::optional<ProfileLogin> login = readProfileLogin(it.value(), it.key());
            login && login->details.value(QStringLiteral("Username")).toString() == user)
            profiles.append(it.value());
    profiles.sort();
    return profiles;
}

void KavoraDaemonController::removeAllSettingFilesForUser(const QString &user, bool shouldSendLogoutMessage, const QString &onlyProfile)
{
    if (!TRUtility::isPlainName(user)) {
        remoteTrace(QStringLiteral("The settings of the account %1 are not removed: it names no account folder").arg(user));
        return;
    }
    UserDS *registry = UserDS::userDsObject();
    QStringList profiles;
    const QHash<QString, UserDS::Object> hubs = registry->allConnectedChannels();
    for (auto it = hubs.cbegin(); it != hubs.cend(); ++it) {
        const auto hub = registry->connChannelForProfile(it.key());
        if (!hub || hub->userName() != user || (!onlyProfile.isEmpty() && it.key() != onlyProfile))
            continue;
        remoteTrace(QStringLiteral("Machine deleted from classic view :stopping and removing connected channel for User:%1 in Profile:%2 ")
                        .arg(user, it.key()));
        profiles.append(it.key());
        // The account's propagation channel goes with the hub that runs it.
        KVRemoteManageSwitch::stopPropagationChannelforUser(user, it.key());
        hub->setStopOperation(true);
        registry->removeConnChannelsforProfile(it.key());
    }
    QFile::remove(TRLocalizedPath(QStringLiteral("lockDetailsPath"), {user}));
    if (profiles.isEmpty())
        for (const QString &profile : getProfileListForUser(user))
            if (onlyProfile.isEmpty() || profile == onlyProfile)
                profiles.append(profile);
    for (const QString &profile : std::as_const(profiles))
        removeSettingsOfProfile(user, profile, shouldSendLogoutMessage);
}

void KavoraDaemonController::removeSettingsOfProfile(const QString &user, const QString &profile, bool shouldSendLogoutMessage)
{
    UserDS *registry = UserDS::userDsObject();
    const QString online = QStringLiteral("Online");
    if (registry->isDedupServerForUserName(user))
        if (const auto enumerator = registry->getEnumerationControllerForProfile(profile, user, online)) {
            enumerator->stopEnumeration();
            registry->removeEnumerationControllerForProfile(profile, online);
        }
    if (const auto cdp = stovaCDPBackupController(); cdp && cdp->userName() == user && cdp->profileName() == profile)
        cdp->stopCDPController();
    if (const auto scheduler = schedulerController())
        scheduler->removeAllSchJobFromAllProfileForAUserFromPlist(user, profile);
    stopAdminChannelForUser(user, profile);
    forgetAccountOfDeletedComputer(user, profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const QString home = homeOf(profile);
    if (!home.isEmpty() && access.canActAsUser()) {
        const KVProfileAccess::Scope scope(access);
        saveRemoteManageInfo(TRLocalizedPath(QStringLiteral("RemoteManageInfoPath"), {home}),
                             {{QStringLiteral("loginType"), loginTypeOf(home, user)},
                              {QStringLiteral("cname"), user},
                              {QStringLiteral("pname"), profile},
                              {QStringLiteral("mid"), TRUtility::machineID()},
                              {QStringLiteral("hname"), TRUtility::machineName()}});
    }
    removeDeletedComputersFiles(user, profile, access);
    TRUtility::updateTrustInfoForUser(user, 0);
    if (!shouldSendLogoutMessage)
        return;
    sendLogoutOnMachineDelete(user, profile);
    remoteTrace(QStringLiteral("logoutOnMachineDelete message sent to App  on machine Delete from cloud or user : %1  profile: %2").arg(user, profile));
}

void KavoraDaemonController::sendUpdateProgress()
{
    const QString console = getConsoleUserName();
    if (console.isEmpty())
        return;
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                      {QStringLiteral("data"), QVariantMap{{QStringLiteral("profile"), console},
                                                                           {QStringLiteral("ChannelType"), QStringLiteral("updateprogress")},
                                                                           {QStringLiteral("opType"), QStringLiteral("updateprogress")}}}},
                                     1, console);
}

void KavoraDaemonController::sendLogoutOnMachineDelete(const QString &user, const QString &profile)
{
    UserDS *registry = UserDS::userDsObject();
    const QVariantMap logout{{QStringLiteral("type"), QStringLiteral("logoutOnMachineDelete")},
                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), profile}}}};
    registry->sendData(logout, 100, profile, user);
    registry->sendData(logout, 1, profile);
}

void KavoraDaemonController::saveRemoteManageInfo(const QString &path, const QVariantMap &record)
{
    QVariantList records = PropertyList::readFile(path).toList();
    if (records.contains(record))
        return;
    records.append(record);
    if (!PropertyList::writeFile(path, records))
        remoteTrace(QStringLiteral("The deletion record could not be written to %1").arg(path));
}

void KavoraDaemonController::restartRemoteManageAfterNetworkRechabilityForUser(const QString &user, const QString &profile)
{
    mRemoteStarts.start([this, user, profile] { resetRemoteForUser(user, profile); });
}
