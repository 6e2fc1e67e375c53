#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"

#include "KavoraDaemon/RemoteSession/DBReadWriteWebSocketConnection.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteChannels/DashboardLogFeed.h"
#include "KavoraDaemon/RemoteSession/DashboardRequestQueue.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NotificationCenter.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "KavoraDaemon/RemoteChannels/DashboardStatusRecord.h"
#include "KavoraDaemon/RemoteChannels/ProfileLogIndex.h"
#include "KavoraDaemon/RemoteSession/ProgressChannel.h"
#include "KavoraDaemon/RemoteSession/PropagationChannel.h"
#include "KavoraDaemon/RemoteSession/RequestChannel.h"
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"
#include "KavoraDaemon/RemoteSession/WebSockChannel.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

namespace {

// A browser whose last activity is this old no longer counts.
constexpr qint64 kInactiveBrowserSeconds = 300;
// A log index changed this recently is sent to the store again.
constexpr qint64 kLogChangeSeconds = 10;
// A store item's push the dashboard did not take goes again after this
// pause, this many times in all.
constexpr int kPushAttempts = 3;
constexpr int kPushPauseMs = 2000;
// The WebSocket flow renews a refused token at most this often.
constexpr qint64 kRenewalIntervalSeconds = 120;

QString textOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// The channel content of a browser poll: an object, or its JSON in the
// text transform.
QVariantMap contentObject(const QVariant &content)
{
    if (content.typeId() == QMetaType::QVariantMap)
        return content.toMap();
    if (content.typeId() != QMetaType::QString)
        return {};
    return QJsonDocument::fromJson(urlEncode::decodePerRequirement(content.toString()).toUtf8()).toVariant().toMap();
}

} // namespace

namespace {

QMutex gLookupLock;
std::function<std::shared_ptr<ConnectedChannels>(const QString &)> gLookup;
std::function<QStringList(const QString &)> gAccountProfiles;
std::function<void(const QString &, const QString &)> gRestartRequest;
std::function<void(const QString &, const QString &)> gAdoptionStep;
std::function<void(const QString &, const QString &, const QVariantMap &)> gMachineDeleteRequest;

} // namespace

void ConnectedChannels::setMachineDeleteRequest(std::function<void(const QString &, const QString &, const QVariantMap &)> request)
{
    QMutexLocker lock(&gLookupLock);
    gMachineDeleteRequest = std::move(request);
}

void ConnectedChannels::requestMachineDelete(const QVariantMap &data)
{
    std::function<void(const QString &, const QString &, const QVariantMap &)> request;
    {
        QMutexLocker lock(&gLookupLock);
        request = gMachineDeleteRequest;
    }
    if (request)
        request(userName(), profileName(), data);
}

void ConnectedChannels::setRestartRequest(std::function<void(const QString &, const QString &)> request)
{
    QMutexLocker lock(&gLookupLock);
    gRestartRequest = std::move(request);
}

void ConnectedChannels::setAdoptionStep(std::function<void(const QString &, const QString &)> step)
{
    QMutexLocker lock(&gLookupLock);
    gAdoptionStep = std::move(step);
}

void ConnectedChannels::pushDeviceInfoAndPullAllSettingsOnBucketAdoption()
{
    std::function<void(const QString &, const QString &)> step;
    {
        QMutexLocker lock(&gLookupLock);
        step = gAdoptionStep;
    }
    if (step)
        step(userName(), profileName());
}

std::shared_ptr<ConnectedChannels> ConnectedChannels::forProfile(const QString &profile)
{
    std::function<std::shared_ptr<ConnectedChannels>(const QString &)> lookup;
    {
        QMutexLocker lock(&gLookupLock);
        lookup = gLookup;
    }
    return lookup ? lookup(profile) : nullptr;
}

void ConnectedChannels::setHubLookup(std::function<std::shared_ptr<ConnectedChannels>(const QString &)> lookup)
{
    QMutexLocker lock(&gLookupLock);
    gLookup = std::move(lookup);
}

void ConnectedChannels::setAccountProfilesLookup(std::function<QStringList(const QString &)> lookup)
{
    QMutexLocker lock(&gLookupLock);
    gAccountProfiles = std::move(lookup);
}

std::shared_ptr<ConnectedChannels> ConnectedChannels::create()
{
    auto *hub = new ConnectedChannels;
    hub->moveToThread(DashboardNetwork::thread());
    return std::shared_ptr<ConnectedChannels>(hub, [](ConnectedChannels *released) {
        QMetaObject::invokeMethod(
            released,
            [released] {
                released->stopNow();
                delete released;
            },
            Qt::QueuedConnection);
    });
}

void ConnectedChannels::setParams(const QVariantMap &params)
{
    // Who the hub serves is known at once to the threads that look it up.
    {
        QMutexLocker lock(&mLock);
        mUserName = textOf(params, "userName");
        mProfileName = textOf(params, "profileName");
        mServerIP = params.contains(QStringLiteral("remote_manage_server_https")) ? textOf(params, "remote_manage_server_https")
                                                                                  : textOf(params, "remotemanageServer");
    }
    QMetaObject::invokeMethod(this, [this, params] { start(params); }, Qt::QueuedConnection);
}

void ConnectedChannels::setStopOperation(bool stop)
{
    mStopOperation = stop;
    if (stop)
        QMetaObject::invokeMethod(this, [this] { stopNow(); }, Qt::QueuedConnection);
}

void ConnectedChannels::forgetPassword()
{
    QMutexLocker lock(&mLock);
    mPasswd.clear();
}

QString ConnectedChannels::userName() const
{
    QMutexLocker lock(&mLock);
    return mUserName;
}

QString ConnectedChannels::profileName() const
{
    QMutexLocker lock(&mLock);
    return mProfileName;
}

QString ConnectedChannels::serverIP() const
{
    QMutexLocker lock(&mLock);
    return mServerIP;
}

QString ConnectedChannels::macID() const
{
    QMutexLocker lock(&mLock);
    return mMacID;
}

QString ConnectedChannels::machineName() const
{
    QMutexLocker lock(&mLock);
    return mMachineName;
}

std::pair<QString, QString> ConnectedChannels::machineAndComputerFolder() const
{
    QMutexLocker lock(&mLock);
    return {mMachineName, mMpc};
}

bool ConnectedChannels::validateUser(const QVariantMap &details)
{
    if (details.contains(QStringLiteral("ParentAccount")))
        return true;
    const QString plan = details.value(QStringLiteral("Plan")).toString();
    if (plan == QLatin1String("Unpaid"))
        return !details.value(QStringLiteral("planspecial")).toString().isEmpty();
    return plan != QLatin1String("Personal");
}

QString ConnectedChannels::getServerTime() const
{
    return mClockTime.token();
}

QStringList ConnectedChannels::connectedBrowsersList() const
{
    QMutexLocker lock(&mLock);
    return mConnectedBrowsers;
}

void ConnectedChannels::trace(const QString &line) const
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

QString ConnectedChannels::user() const
{
    return TRUtility::modifyTravineUserName(userName());
}

QString ConnectedChannels::channel(const QString &suffix) const
{
    return DashboardEnvelope::channelName(user() + suffix);
}

// ---------------------------------------------------------------- start

void ConnectedChannels::start(const QVariantMap &params)
{
    if (mStopOperation)
        return;
    mSettings = RemoteSessionSettings::read();
    const QString host = serverIP();
    {
        QMutexLocker lock(&mLock);
        mPasswd = textOf(params, "passwd");
        mParentName = textOf(params, "parentName");
        mMacID = TRUtility::machineIDForRemoteMange();
        mMachineName = TRUtility::machineName();
    }
    const QString mpc = persistentStorageReadWrite::persistenceInstance()->mpcName(userName());
    {
        QMutexLocker lock(&mLock);
        mMpc = mpc;
    }
    mDisableState = params.value(QStringLiteral("disableState")).toBool();
    mEnabledBySwitch = params.value(QStringLiteral("enabledBySwitch")).toBool();
    mShouldFollowPollingFlow = params.value(QStringLiteral("shouldFollowPollingFlow"), true).toBool();
    mNetworkReachable = params.value(QStringLiteral("networkReachable"), true).toBool();
    trace(QStringLiteral("Connected Channel started with new HTTPS flow with https  %1 for user %2 profile %3")
              .arg(host, userName(), profileName()));
    if (!mClockTime.start(textOf(params, "RemoteServerTime"))) {
        trace(QStringLiteral("Remote access not started as ST not available. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
        return;
    }
    // Heard before the hub counts as started: a sleep or a network change
    // that comes at once is not missed.
    observeNetworkAndPower();
    mWorking = true;
    DashboardNetwork::hubStarted();
    mClock = new QTimer(this);
    connect(mClock, &QTimer::timeout, this, &ConnectedChannels::tempServerTime);
    mClock->start(mSettings.clockStepSeconds * 1000);
    if (!mShouldFollowPollingFlow) {
        if (mDisableState) {
            trace(QStringLiteral("Remote access not started as disable state is YES \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
            return;
        }
        if (!mNetworkReachable) {
            trace(QStringLiteral("NO internet available \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
            return;
        }
        mRemoteAccessStarted = true;
        startWebsocketFlowUnlessDeleted();
        return;
    }
    startRemoteAccess();
    sendAlertStatusOnOverInstallation();
}

void ConnectedChannels::sendAlertStatusOnOverInstallation()
{
    QString parent;
    {
        QMutexLocker lock(&mLock);
        parent = mParentName;
    }
    if (mStopOperation || parent.isEmpty())
        return;
    const QVariantMap alerts = DashboardStatusRecord::installationAlerts(userName(), profileName());
    if (!alerts.isEmpty())
        NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"), alerts);
}

void ConnectedChannels::startRemoteAccess()
{
    mRemoteAccessStarted = true;
    trace(QStringLiteral("Connected Channels for remote web access start. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
    trace(QStringLiteral("Monitoring for Browsers. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
    mMonitor = new QTimer(this);
    connect(mMonitor, &QTimer::timeout, this, &ConnectedChannels::monitorConnectedBrowsers);
    mMonitor->start(mSettings.browserPollSeconds * 1000);
    // The dashboard shows the profile's records from the start, not only
    // after their next change.
    if (!mDisableState) {
        registerMac();
        initializePersistence();
    }
    monitorConnectedBrowsers();
    addLogChangesToPersistentQueue();
    updateLastBackupStatusToServer();
    pushDeviceInfoAndPullAllSettingsOnBucketAdoption();
}

void ConnectedChannels::observeNetworkAndPower()
{
    // The notices come on the daemon's threads; the hub acts on its own,
    // and only while it is still there.
    const std::weak_ptr<ConnectedChannels> weak = weak_from_this();
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("NetworkReachbilityNotificationForRemote"), this, [weak](const NotificationCenter::Notification &note) {
            const bool reachable = note.object.toMap().value(QStringLiteral("Rechability")).toInt() == 1;
            if (const std::shared_ptr<ConnectedChannels> hub = weak.lock())
                QMetaObject::invokeMethod(hub.get(), [hub, reachable] { hub->networkReachability(reachable); }, Qt::QueuedConnection);
        });
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("MachineSleepWakeNotificationForRemote"), this, [weak](const NotificationCenter::Notification &note) {
            const bool awake = note.object.toString() == QLatin1String("didWake");
            if (const std::shared_ptr<ConnectedChannels> hub = weak.lock())
                QMetaObject::invokeMethod(hub.get(), [hub, awake] { hub->machineSleepWake(awake); }, Qt::QueuedConnection);
        });
    // The computer was renamed (an administrator's channel noticed): the
    // dashboard learns the new name.
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("reregisterForAccountDashboard"), this, [weak](const NotificationCenter::Notification &) {
            if (const std::shared_ptr<ConnectedChannels> hub = weak.lock())
                QMetaObject::invokeMethod(hub.get(), [hub] { hub->registerAgain(); }, Qt::QueuedConnection);
        });
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("logOperationStatus"), this, [weak](const NotificationCenter::Notification &note) {
            if (const std::shared_ptr<ConnectedChannels> hub = weak.lock())
                QMetaObject::invokeMethod(
                    hub.get(), [hub, info = note.userInfo] { hub->logOperationStatus(info); }, Qt::QueuedConnection);
        });
}

void ConnectedChannels::settingsChanged()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (mStopOperation || mDisableState)
                return;
            const QString mpc = persistentStorageReadWrite::persistenceInstance()->mpcName(userName());
            {
                QMutexLocker lock(&mLock);
                if (mpc == mMpc)
                    return;
                mMpc = mpc;
            }
            trace(QStringLiteral("Computer renamed to %1 for User: %2 Profile: %3; registering again").arg(mpc, userName(), profileName()));
            registerAgain();
            NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"),
                                                                  {{QStringLiteral("UserName"), userName()},
                                                                   {QStringLiteral("ProfileName"), profileName()},
                                                                   {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
        },
        Qt::QueuedConnection);
}

void ConnectedChannels::registerAgain()
{
    if (mStopOperation || mDisableState || !mRemoteAccessStarted)
        return;
    if (mShouldFollowPollingFlow) {
        registerMac();
        return;
    }
    {
        QMutexLocker lock(&mLock);
        mMachineName = TRUtility::machineName();
    }
    registerMacUsingWebSocketConnectionWithDictionary();
}

void ConnectedChannels::networkReachability(bool reachable)
{
    if (!reachable) {
        mNetworkReachable = false;
        // The store's items wait for the network.
        if (mRequestQueue)
            mRequestQueue->setHeld(true);
        return;
    }
    if (mNetworkReachable && mRemoteAccessStarted)
        return;
    mNetworkReachable = true;
    if (mStopOperation)
        return;
    if (mRequestQueue)
        mRequestQueue->setHeld(false);
    if (!mRemoteAccessStarted) {
        mRemoteAccessStarted = true;
        trace(QStringLiteral("Restarting remote acces on internet rechability. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
        requestRestart();
        return;
    }
    if (!mShouldFollowPollingFlow)
        updateLastBackupStatusInDashboard();
    else
        updateLastBackupStatusToServer();
    if (mShouldFollowPollingFlow && !mChannelOperations.isEmpty())
        // The changes made while the network was away go now.
        mChannelOperations.first()->sendRequestQueueData();
}

void ConnectedChannels::machineSleepWake(bool awake)
{
    if (mShouldFollowPollingFlow)
        return;
    if (!awake) {
        // The channel and the clock stop with the computer; the wake
        // brings a new hub.
        // The hub itself stays, listening for the wake that replaces it.
        mMachineAwake = false;
        trace(QStringLiteral("Stopping remote access for the machine's sleep. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
        stopWebsocketChannel();
        mRemoteAccessStarted = false;
        if (mClock)
            mClock->stop();
        return;
    }
    if (mMachineAwake && mRemoteAccessStarted)
        return;
    mMachineAwake = true;
    if (!mRemoteAccessStarted) {
        mRemoteAccessStarted = true;
        trace(QStringLiteral("Resetting server time after Machine wake notification rechability. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
        requestRestart();
    }
}

void ConnectedChannels::requestRestart()
{
    // The daemon replaces the whole hub: one that is stopped, or whose
    // replacement is already on its way, asks nothing more, whatever its
    // channel reports meanwhile.
    if (mStopOperation || mReplacementRequested)
        return;
    mReplacementRequested = true;
    std::function<void(const QString &, const QString &)> request;
    {
        QMutexLocker lock(&gLookupLock);
        request = gRestartRequest;
    }
    if (request)
        request(userName(), profileName());
}

void ConnectedChannels::stopNow()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    stopWebsocketChannel();
    for (QTimer *timer : {mClock, mMonitor, mAlive}) {
        if (timer)
            timer->stop();
    }
    mTimeMacActive = false;
    if (mRequestQueue)
        mRequestQueue->clear();
    // The exchanges aborted answer nothing: the pushes waiting behind them go too.
    mPushes.clear();
    ++mPushRound;
    mExchanges.abortAll();
    for (const QString &browser : mBrowserChannels.keys())
        stopOperatonChannels(browser);
    endPropagationChannel(false);
    removeAllBrowsers();
    if (mWorking) {
        mWorking = false;
        DashboardNetwork::hubStopped();
        // Written once the hub can send nothing more: its timers, exchanges
        // and browser channels are gone.
        trace(QStringLiteral("Stop Connected Channels. \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
    }
}

// ---------------------------------------------------------------- token

void ConnectedChannels::tempServerTime()
{
    mClockTime.tick(mSettings.clockStepSeconds);
}

void ConnectedChannels::resetServerTime(std::function<void()> then)
{
    if (mStopOperation)
        return;
    if (then)
        mAfterRenewal.append(std::move(then));
    // One renewal at a time: a caller that comes meanwhile goes on with its
    // outcome.
    if (mRefreshing)
        return;
    QString passwd;
    {
        QMutexLocker lock(&mLock);
        passwd = mPasswd;
    }
    // Signed out: what waited for a new token would only be refused again.
    if (passwd.isEmpty()) {
        mAfterRenewal.clear();
        trace(QStringLiteral("Token not renewed for User: %1 Profile: %2: the profile is signed out on this computer")
                  .arg(userName(), profileName()));
        return;
    }
    if (!mShouldFollowPollingFlow && renewedRecently())
        return afterRenewal();
    mRefreshing = true;
    const KVHttpRequest request = DashboardNetwork::loginRequest(userName(), passwd, DashboardNetwork::kTokenTimeoutMs);
    mExchanges.post(this, request, [this](int failure, const QString &why, const QByteArray &body) {
        mRefreshing = false;
        if (failure != 0)
            trace(QStringLiteral("Error occurred while trying to reset ST after auth failed error : %1 User: %2 Profile: %3")
                      .arg(why, userName(), profileName()));
        trace(QStringLiteral("Reset Server time called due to user Auth failed. RemoteLogin User: %1 Profile: %2")
                  .arg(userName(), profileName()));
        QJsonParseError error{};
        const QVariant parsed = QJsonDocument::fromJson(body, &error).toVariant();
        if (error.error != QJsonParseError::NoError) {
            trace(QStringLiteral("Error occurred while trying to reset ST after auth failed ENCODE ERROR : %1 User: %2 Profile: %3")
                      .arg(error.errorString(), userName(), profileName()));
            return afterRenewal();
        }
        // The token is what the dashboard takes as a credential: it stays
        // out of the trace.
        const qint64 seconds = DashboardServerTime::serverSeconds(parsed.toMap().value(QStringLiteral("token")).toString());
        trace(QStringLiteral("Token recieved %1 User: %2 Profile: %3")
                  .arg(seconds > 0 ? QStringLiteral("(a token)") : QStringLiteral("(none)"), userName(), profileName()));
        mClockTime.renew(seconds);
        afterRenewal();
    });
}

bool ConnectedChannels::renewedRecently()
{
    // The WebSocket flow's channel and store exchanges may all meet one
    // refusal: the dashboard is asked once in 120 s.
    const QString key = QStringLiteral("%1_%2").arg(userName(), profileName());
    trace(QStringLiteral(" resetServerTime called : resetTimerDetailsKey = %1 ").arg(key));
    if (mLastRenewal.isValid() && mLastRenewal.elapsed() <= kRenewalIntervalSeconds * 1000) {
        trace(QStringLiteral("ResetServer timecalled in  less than 120 seconds found for user %1 profile %2\n").arg(userName(), profileName()));
        return true;
    }
    trace(QStringLiteral("ResetServer timecalled for more than 120 seconds"));
    mLastRenewal.start();
    return false;
}

void ConnectedChannels::afterRenewal()
{
    const QList<std::function<void()>> waiting = std::exchange(mAfterRenewal, {});
    for (const std::function<void()> &next : waiting)
        next();
}

// ---------------------------------------------------------------- exchanges

void ConnectedChannels::send(const QString &operation, const QString &body, DashboardExchanges::Done done)
{
    if (mStopOperation)
        return;
    QString host;
    {
        QMutexLocker lock(&mLock);
        host = mServerIP;
    }
    const KVHttpRequest request =
        DashboardNetwork::exchangeRequest(DashboardEnvelope::url(host, mSettings.port, operation), body.toUtf8());
    mExchanges.post(this, request, std::move(done));
}

void ConnectedChannels::exchange(const QString &operation, const QString &body, const QString &what,
                                 std::function<void(const DashboardReply &)> done)
{
    send(operation, body, [this, what, done = std::move(done)](int failure, const QString &, const QByteArray &body) {
        if (failure != 0)
            trace(what.arg(failure).arg(userName(), profileName()));
        const DashboardReply answer = DashboardReply::fromBody(body);
        if (done)
            done(answer);
    });
}

void ConnectedChannels::push(const QString &body, const QString &what, std::function<void()> gaveUp)
{
    if (mStopOperation)
        return;
    // A dashboard that takes nothing for a long time while backups come and
    // go must not grow this without bound: the oldest waiting (never the one
    // in flight) go, the newer states stay in their order.
    if (mPushes.size() > kMostPushesWaiting) {
        mPushes.removeAt(1);
        trace(QStringLiteral("Dashboard push dropped, %1 waiting User: %2 Profile: %3 ")
                  .arg(kMostPushesWaiting)
                  .arg(userName(), profileName()));
    }
    mPushes.append({body, what, std::move(gaveUp)});
    if (mPushes.size() == 1)
        sendFirstPush(0);
}

QStringList ConnectedChannels::waitingPushes() const
{
    QStringList bodies;
    for (const Push &push : mPushes)
        bodies << push.body;
    return bodies;
}

void ConnectedChannels::sendFirstPush(int attempt)
{
    if (mPushes.isEmpty())
        return;
    if (mStopOperation) {
        mPushes.clear();
        return;
    }
    // The item is the state of the moment (a backup's status, the settings):
    // one the dashboard missed would stay missing until the next change.
    // A stop drops the pushes waiting; an answer or a retry of one it
    // dropped must not go on with the pushes that came after it.
    const quint64 round = mPushRound;
    send(QStringLiteral("push"), mPushes.constFirst().body, [this, attempt, round](int failure, const QString &, const QByteArray &reply) {
        if (round != mPushRound || mPushes.isEmpty())
            return;
        if (failure == 0 && !reply.isEmpty())
            return endFirstPush();
        trace(mPushes.constFirst().what.arg(failure).arg(userName(), profileName())
              + QStringLiteral("(attempt %1 of %2)").arg(attempt + 1).arg(kPushAttempts));
        if (attempt + 1 < kPushAttempts) {
            QTimer::singleShot(kPushPauseMs, this, [this, attempt, round] {
                if (round == mPushRound)
                    sendFirstPush(attempt + 1);
            });
            return;
        }
        const std::function<void()> gaveUp = mPushes.constFirst().gaveUp;
        endFirstPush();
        if (gaveUp)
            gaveUp();
    });
}

void ConnectedChannels::endFirstPush()
{
    if (!mPushes.isEmpty())
        mPushes.removeFirst();
    if (!mPushes.isEmpty())
        sendFirstPush(0);
}

void ConnectedChannels::registerMac()
{
    {
        QMutexLocker lock(&mLock);
        mMachineName = TRUtility::machineName();
    }
    QString macID;
    QString machineName;
    {
        QMutexLocker lock(&mLock);
        macID = mMacID;
        machineName = mMachineName;
    }
    trace(QStringLiteral("Registering MacID: %1 User: %2 Profile: %3 machinename %4").arg(macID, userName(), profileName(), machineName));
    QString mpc;
    {
        QMutexLocker lock(&mLock);
        mpc = mMpc;
    }
    const QString name = DashboardEnvelope::channelName(user());
    const QString rest = QStringLiteral("pname=%1&mid=%2&ver=stova004&hname=%3&nname=%4&type=mac&st=%5&ct=0")
                             .arg(profileName(), macID, machineName, mpc, getServerTime());
    // Registered again: the record that the dashboard had deleted the
    // computer goes, whatever the answer.
    exchange(QStringLiteral("cdpush"), QStringLiteral("?cname=%1&aname=%1&").arg(name) + DashboardEnvelope::escapedPart(rest),
             QStringLiteral("Error (https)code : %1  while registering User: %2 Profile: %3 "),
             [this](const DashboardReply &) { removeMachineDeleteEntry(); });
}

// The deletion record lies in the profile's home: read and changed with the
// user's rights only, so that a link planted there leads root nowhere.
void ConnectedChannels::removeMachineDeleteEntry() const
{
    KVProfileAccess::inHomeOf(profileName(), [this](const QString &) {
        TRUtility::removeMachineDeleteEntryForUser(userName(), profileName());
    });
}

bool ConnectedChannels::isMachineDeleted() const
{
    bool deleted = false;
    KVProfileAccess::inHomeOf(profileName(), [this, &deleted](const QString &) {
        deleted = TRUtility::isMachineDeletedForUser(userName(), profileName());
    });
    return deleted;
}

void ConnectedChannels::monitorConnectedBrowsers()
{
    if (mStopOperation || mDisableState)
        return;
    exchange(QStringLiteral("sub"), QStringLiteral("?cname=%1&seq=1&ps=1&st=%2").arg(channel(QStringLiteral("_browser")), getServerTime()),
             QStringLiteral("Error code : %1  while monitoring browsers User: %2 Profile: %3 "),
             [this](const DashboardReply &reply) { browserPollAnswered(reply); });
}

void ConnectedChannels::browserPollAnswered(const DashboardReply &reply)
{
    switch (reply.kind) {
    case DashboardReply::NoReply:
        return;
    case DashboardReply::Refused:
        ++mAuthenticationFailures;
        trace(QStringLiteral("Retrying Remote script call for user :%1 due to user authentication failed with retry count %2 while "
                             "moniotring browsers : %3")
                  .arg(userName())
                  .arg(mAuthenticationFailures)
                  .arg(profileName()));
        if (mAuthenticationFailures == 1)
            resetServerTime();
        else
            QTimer::singleShot(mSettings.refusedTokenPauseSeconds * 1000, this, [this] { resetServerTime(); });
        return;
    default:
        break;
    }
    watchForLogChangesInPastHour();
    // A list is the older account type's form, whatever this hub's type.
    if (reply.wasList)
        return setMachineListWithJSONDataForTravine(reply.content.toString(), DashboardServerTime::serverSeconds(getServerTime()));
    const QVariantMap content = contentObject(reply.content);
    const QVariantList browsers = content.value(QStringLiteral("browser")).toList();
    if (!browsers.isEmpty())
        setMachineListWithJSONData(browsers, DashboardServerTime::serverSeconds(getServerTime()));
    const QVariantList devices = content.value(QStringLiteral("device")).toList();
    if (!devices.isEmpty())
        checkForDeviceInfo(devices);
}

void ConnectedChannels::setMachineListWithJSONDataForTravine(const QString &content, qint64 serverSeconds)
{
    QVariantList entries;
    for (const QString &piece : content.split(QStringLiteral("###"), Qt::SkipEmptyParts)) {
        const QVariantMap item = DashboardItem::firstAttributes(urlEncode::decodePerRequirement(piece));
        entries.append(QVariantMap{{QStringLiteral("bid"), item.value(QStringLiteral("browserid"))},
                                   {QStringLiteral("time"), item.value(QStringLiteral("time"))},
                                   {QStringLiteral("stage"), item.value(QStringLiteral("stage"))}});
    }
    setMachineListWithJSONData(entries, serverSeconds, true);
}

void ConnectedChannels::setMachineListWithJSONData(const QVariantList &entries, qint64 serverSeconds, bool olderType)
{
    // A browser list that was on its way when web access was switched off
    // starts nothing and records no browser: after the switch back on, the
    // next list starts them.
    if (mDisableState)
        return;
    QString macID;
    {
        QMutexLocker lock(&mLock);
        macID = mMacID;
    }
    const QString thisComputer = macID + profileName();
    QStringList activeElsewhere;
    QVariantList inactive;
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        if (entry.isEmpty())
            continue;
        const QString bid = textOf(entry, "bid");
        const qint64 time = entry.value(QStringLiteral("time")).toLongLong();
        if (time == 0 || serverSeconds == 0)
            continue;
        if (serverSeconds - time < kInactiveBrowserSeconds) {
            if (textOf(entry, "stage") == thisComputer) {
                bool added = false;
                {
                    QMutexLocker lock(&mLock);
                    if (!mConnectedBrowsers.contains(bid)) {
                        mConnectedBrowsers.append(bid);
                        added = true;
                    }
                }
                if (added) {
                    initializePersistence();
                    startMachineChannels();
                    startOperatonChannels(bid);
                }
            } else {
                activeElsewhere.append(bid);
                startMachineChannels();
            }
            // Any open browser of the account may propagate: the account
            // listens while one is there.
            startPropagationChannel();
        } else {
            trace(QStringLiteral("Difference between browser server time and self server time more than 5 mins %1")
                      .arg(QString::fromUtf8(QJsonDocument::fromVariant(entry).toJson(QJsonDocument::Compact))));
            bool removed = false;
            {
                QMutexLocker lock(&mLock);
                removed = mConnectedBrowsers.removeAll(bid) > 0;
            }
            if (removed) {
                inactive.append(entry);
                stopOperatonChannels(bid);
            }
        }
        if (activeElsewhere.isEmpty() && connectedBrowsersList().isEmpty() && mMonitor)
            mMonitor->setInterval(mSettings.browserPollSeconds * 1000);
        if (!inactive.isEmpty()) {
            if (olderType)
                removeInactiveBrowsersForTravine(inactive);
            else
                removeInactiveBrowsers(inactive);
        }
    }
}

void ConnectedChannels::removeInactiveBrowsersForTravine(const QVariantList &entries)
{
    QStringList browsers;
    for (const QVariant &entry : entries)
        browsers << textOf(entry.toMap(), "bid");
    trace(QStringLiteral("removing inactive browsers: %1 User: %2 Profile: %3").arg(browsers.join(QLatin1Char(',')), userName(), profileName()));
    // The older type keeps one browser list for the account, cleared whole.
    exchange(QStringLiteral("clear"), QStringLiteral("?cname=%1&seq=1&st=%2").arg(channel(QStringLiteral("_browsers")), getServerTime()),
             QStringLiteral("Error code : %1  while clearing inactive browsers User: %2 Profile: %3 "));
}

void ConnectedChannels::removeInactiveBrowsers(const QVariantList &entries)
{
    trace(QStringLiteral("Removing inactive browsers: %1 User: %2 Profile: %3")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(entries).toJson(QJsonDocument::Compact)), userName(), profileName()));
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        const QString bid = textOf(entry, "bid");
        const QString stage = textOf(entry, "stage");
        exchange(QStringLiteral("cbpush"),
                 QStringLiteral("?cname=%1&bid=%2&pname=%3&stage=%4&seq=1&ps=1&st=%5&rm=1")
                     .arg(channel(QStringLiteral("_browser")), DashboardEnvelope::channelName(bid),
                          DashboardEnvelope::channelName(profileName()), DashboardEnvelope::channelName(stage), getServerTime()),
                 QStringLiteral("Error code : %1  while removing browser info User: %2 Profile: %3 "),
                 [this, bid, stage](const DashboardReply &) {
                     trace(QStringLiteral("Removed browser info  \t\t User: %1 Profile: %2 browserID: %3 stage %4")
                               .arg(userName(), profileName(), bid, stage));
                 });
    }
}

void ConnectedChannels::removeAllBrowsers()
{
    QMutexLocker lock(&mLock);
    mConnectedBrowsers.clear();
}

// ---------------------------------------------------------------- alive time

void ConnectedChannels::startMachineChannels()
{
    if (mTimeMacActive || mStopOperation)
        return;
    mTimeMacActive = true;
    mAlive = mAlive ? mAlive : new QTimer(this);
    connect(mAlive, &QTimer::timeout, this, &ConnectedChannels::writeActiveTimeInServer, Qt::UniqueConnection);
    mAlive->start(mSettings.aliveSeconds * 1000);
    writeActiveTimeInServer();
}

void ConnectedChannels::writeActiveTimeInServer()
{
    if (!mTimeMacActive)
        return;
    QString macID;
    {
        QMutexLocker lock(&mLock);
        macID = mMacID;
    }
    const QString token = getServerTime();
    const QString item = QStringLiteral("<item alivetime=\"%1\"/>").arg(DashboardServerTime::decrtyptServerTime(token));
    exchange(QStringLiteral("push"),
             QStringLiteral("?cname=%1&content=%2&st=%3")
                 .arg(channel(macID + profileName() + QStringLiteral("_sysalive")), urlEncode::encodePerRequirement(item), token),
             QStringLiteral("Error (https)code : %1  while writing server Time User: %2 Profile: %3 "));
}

// ---------------------------------------------------------------- status

void ConnectedChannels::updateDashboardStatus(int inProgress, qint64 status)
{
    QMetaObject::invokeMethod(
        this,
        [this, inProgress, status] {
            const QString token = getServerTime();
            if (token.isEmpty() || mStopOperation)
                return;
            // A newer end replaces one kept for the dashboard.
            if (inProgress != 1)
                QFile::remove(lastBackupStatusPath());
            if (!mShouldFollowPollingFlow)
                return updateBackupStatusInDashboard(QStringLiteral("%1_%2").arg(QDateTime::currentSecsSinceEpoch()).arg(status),
                                                     inProgress, false);
            QString macID;
            {
                QMutexLocker lock(&mLock);
                macID = mMacID;
            }
            const QString item = QStringLiteral("<item inprogress=\"%1\" status=\"%2\" time=\"%3\"/>")
                                     .arg(inProgress)
                                     .arg(status)
                                     .arg(DashboardServerTime::decrtyptServerTime(token));
            // An end the dashboard did not take waits in the account's last
            // backup status file until the hub starts again or the network
            // comes back.
            std::function<void()> gaveUp;
            if (inProgress != 1)
                gaveUp = [this, item] { keepLastBackupStatus(item); };
            push(QStringLiteral("?cname=%1&content=%2&st=%3&ps=1")
                     .arg(channel(macID + profileName() + QStringLiteral("_bkpstatus")), urlEncode::encodePerRequirement(item), token),
                 QStringLiteral("Error code : %1  while updating the backup status User: %2 Profile: %3 "), gaveUp);
            // The ended operation's log record is written by now.
            if (inProgress != 1)
                addLogChangesToPersistentQueue();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- browser channels

void ConnectedChannels::startOperatonChannels(const QString &browserId)
{
    if (mStopOperation || mBrowserChannels.contains(browserId))
        return;
    trace(QStringLiteral("Start operation channels for browser: %1 User: %2 Profile: %3").arg(browserId, userName(), profileName()));
    auto *progress = new ProgressChannel(this, browserId);
    auto *requests = new WebSockChannel(this, browserId);
    auto *changes = new RequestChannel(this, browserId);
    mProgressChannels.append(progress);
    mBrowserChannels.insert(browserId, {progress, requests, changes});
    mChannelOperations << requests << changes << progress;
    progress->start();
    requests->start();
    changes->start();
}

void ConnectedChannels::stopOperatonChannels(const QString &browserId)
{
    for (LongPollChannel *channel : mBrowserChannels.take(browserId)) {
        channel->stop();
        mChannelOperations.removeAll(channel);
        mProgressChannels.removeIf([channel](const ProgressChannel *progress) { return progress == channel; });
        channel->deleteLater();
    }
}

void ConnectedChannels::enqueueProgressItem(const QString &item, bool replace)
{
    QMetaObject::invokeMethod(
        this,
        [this, item, replace] {
            for (ProgressChannel *channel : std::as_const(mProgressChannels)) {
                if (replace)
                    channel->clearQueue();
                channel->enqueueObject(item);
            }
        },
        Qt::QueuedConnection);
}

void ConnectedChannels::pushProgressDictionary(const QVariantMap &item)
{
    // The channel is the hub thread's: looked at there.
    QMetaObject::invokeMethod(
        this,
        [this, item] {
            if (mWebSocketChannel)
                mWebSocketChannel->pushDataForChannel(QStringLiteral("progress"), item);
            else
                trace(QStringLiteral("Push data failed as connected chanel's websockchanel not found"));
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- log feed

void ConnectedChannels::watchForLogChangesInPastHour()
{
    // Log records are written apart from the operation's end: a record
    // that lands after the final status still reaches the store within a
    // poll or two.
    if (ProfileLogIndex::changedSince(profileName(), QDateTime::currentDateTime().addSecs(-kLogChangeSeconds)))
        addLogChangesToPersistentQueue();
}

QStringList ConnectedChannels::accountProfiles() const
{
    std::function<QStringList(const QString &)> lookup;
    {
        QMutexLocker lock(&gLookupLock);
        lookup = gAccountProfiles;
    }
    QStringList profiles = lookup ? lookup(userName()) : QStringList();
    if (!profiles.contains(profileName()))
        profiles.append(profileName());
    return profiles;
}

namespace {

// The account's items of the given profiles, shared fairly between them.
QList<DashboardLogFeed::Item> accountLogs(const QStringList &profiles, const QString &user, const QString &mpc)
{
    QList<std::pair<QString, QList<DashboardLogFeed::Item>>> perProfile;
    for (const QString &profile : profiles)
        perProfile.append({profile, DashboardLogFeed::fetchLogsForProfile(profile, user, mpc)});
    return DashboardLogFeed::adjustLogs(perProfile, DashboardLogFeed::kMostItems);
}

} // namespace

QVariantList ConnectedChannels::logRecordsOfProfile() const
{
    return DashboardLogFeed::feedList(accountLogs({profileName()}, userName(), machineAndComputerFolder().second));
}

void ConnectedChannels::addLogChangesToPersistentQueue()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (mStopOperation || getServerTime().isEmpty())
                return;
            // A record without its computer's name shows the dashboard's
            // name of this one.
            const QList<DashboardLogFeed::Item> items = accountLogs(accountProfiles(), userName(), machineAndComputerFolder().second);
            requestQueue()->enqueue({QStringLiteral("Log"), mShouldFollowPollingFlow ? QVariant(DashboardLogFeed::feedContent(items))
                                                                                      : QVariant(DashboardLogFeed::feedList(items))});
        },
        Qt::QueuedConnection);
}

DashboardRequestQueue *ConnectedChannels::requestQueue()
{
    if (mRequestQueue)
        return mRequestQueue;
    // The polling flow's pushes are tried three times a round here; the
    // store exchanges of the WebSocket flow try three times themselves. A
    // failed round waits as long as the browser poll, which drains the
    // queue in the polling flow.
    DashboardRequestQueue::Pace pace;
    pace.attempts = mShouldFollowPollingFlow ? kPushAttempts : 1;
    pace.retryPauseMs = kPushPauseMs;
    pace.heldBackMs = mSettings.browserPollSeconds * 1000;
    mRequestQueue = new DashboardRequestQueue(
        [this](const DashboardRequestQueue::Item &item, const DashboardRequestQueue::Delivered &delivered) {
            sendQueuedItem(item.type, item.data, delivered);
        },
        pace, this,
        [this](const QString &type, int attempts) {
            trace(QStringLiteral("The %1 item did not reach the dashboard in %2 attempts; it waits in the request queue. User: %3 Profile: %4")
                      .arg(type)
                      .arg(attempts)
                      .arg(userName(), profileName()));
        });
    mRequestQueue->setHeld(!mNetworkReachable);
    return mRequestQueue;
}

void ConnectedChannels::sendQueuedItem(const QString &type, const QVariant &data, const std::function<void(bool)> &taken)
{
    if (mStopOperation)
        return;
    if (getServerTime().isEmpty())
        return taken(false);
    const bool log = type == QLatin1String("Log");
    const QVariantMap record = data.toMap();
    if (!mShouldFollowPollingFlow) {
        const QString table = log ? QStringLiteral("logs") : record.value(QStringLiteral("table")).toString();
        QVariantMap row = accountIdentity();
        row.insert(QStringLiteral("content"),
                   log ? QVariant(QVariantMap{{QStringLiteral("logdata"), QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact))}})
                       : QVariant(QVariantList{record.value(QStringLiteral("record"))}));
        return storeExchange(DBReadWriteWebSocketConnection::Write, table, row, [this, table, taken](const QVariantMap &reply) {
            if (reply.isEmpty())
                trace(QStringLiteral("The %1 record did not reach the dashboard's store. User: %2 Profile: %3").arg(table, userName(), profileName()));
            taken(!reply.isEmpty());
        });
    }
    // The log feed names the account and computer, and is transformed when
    // made; the account status and the records name the profile as well,
    // and are transformed only now.
    QString name;
    QString content;
    QString what;
    if (log) {
        name = macID() + QStringLiteral("_log");
        content = data.toString();
        what = QStringLiteral("logs");
    } else if (type == QLatin1String("AccountStatus")) {
        name = macID() + profileName() + QStringLiteral("_accstatus");
        content = urlEncode::encodePerRequirement(data.toString());
        what = QStringLiteral("account status");
    } else {
        name = record.value(QStringLiteral("channel")).toString();
        content = urlEncode::encodePerRequirement(record.value(QStringLiteral("content")).toString());
        what = record.value(QStringLiteral("table")).toString();
    }
    what = QStringLiteral("Error code : %1  while updating ") + what + QStringLiteral(" in remote User: %2 Profile: %3 ");
    send(QStringLiteral("push"), QStringLiteral("?cname=%1&content=%2&ps=1&st=%3").arg(channel(name), content, getServerTime()),
         [this, what, taken](int failure, const QString &, const QByteArray &reply) {
             // A refused token is renewed by the browser poll; the item
             // waits for it.
             const bool refused = DashboardReply::fromBody(reply).kind == DashboardReply::Refused;
             const bool delivered = failure == 0 && !reply.isEmpty() && !refused;
             if (!delivered)
                 trace(what.arg(failure).arg(userName(), profileName()) + (refused ? QStringLiteral("(token refused)") : QString()));
             taken(delivered);
         });
}
