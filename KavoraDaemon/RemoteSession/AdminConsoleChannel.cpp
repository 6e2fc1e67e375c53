#include "KavoraDaemon/RemoteSession/AdminConsoleChannel.h"

#include "KavoraDaemon/RemoteSession/AdminPropagation.h"
#include "KavoraDaemon/RemoteChannels/DashboardAlerts.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "KavoraDaemon/RemoteChannels/DashboardStatusRecord.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

QMutex gRegistryLock;
AdminConsoleChannel::Registry gRegistry;

// The computer's dashboard name for an account.
QString mpcNameForUserName(const QString &user)
{
    const QString folder = PropertyList::readFile(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")))
                               .toMap()
                               .value(user)
                               .toMap()
                               .value(QStringLiteral("MultipleMacFolderName"))
                               .toString();
    return folder.isEmpty() ? TRUtility::machineName() : folder;
}

QString orSpace(const QString &text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

} // namespace

void AdminConsoleChannel::setRegistry(Registry registry)
{
    QMutexLocker lock(&gRegistryLock);
    gRegistry = std::move(registry);
}

QHash<QString, QStringList> AdminConsoleChannel::subAccounts() const
{
    Registry registry;
    {
        QMutexLocker lock(&gRegistryLock);
        registry = gRegistry;
    }
    return registry ? registry(mParams.parentAccountName) : QHash<QString, QStringList>();
}

AdminConsoleChannel::AdminConsoleChannel(const Params &params)
    : mParams(params)
{
}

std::shared_ptr<AdminConsoleChannel> AdminConsoleChannel::create(const Params &params)
{
    auto *channel = new AdminConsoleChannel(params);
    channel->moveToThread(DashboardNetwork::thread());
    std::shared_ptr<AdminConsoleChannel> shared(channel, [](AdminConsoleChannel *released) {
        QMetaObject::invokeMethod(
            released,
            [released] {
                released->stopNow();
                delete released;
            },
            Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(channel, [channel] { channel->start(); }, Qt::QueuedConnection);
    return shared;
}

void AdminConsoleChannel::trace(const QString &line) const
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

QString AdminConsoleChannel::serverTime() const
{
    return mClockTime.token();
}

void AdminConsoleChannel::setStopOperation(bool stop)
{
    mStopOperation = stop;
    if (stop)
        QMetaObject::invokeMethod(this, [this] { stopNow(); }, Qt::QueuedConnection);
}

void AdminConsoleChannel::start()
{
    if (mStopOperation)
        return;
    mSettings = RemoteSessionSettings::read();
    mClockTime.start(mParams.token);
    {
        QMutexLocker lock(&mLock);
        mMachineName = TRUtility::machineName();
    }
    DashboardNetwork::hubStarted();
    // Reports come on the daemon's threads; the channel acts on its own,
    // and only while it is still there.
    const std::weak_ptr<AdminConsoleChannel> weak = weak_from_this();
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("logOperationStatus"), this, [weak](const NotificationCenter::Notification &note) {
            if (const std::shared_ptr<AdminConsoleChannel> channel = weak.lock())
                QMetaObject::invokeMethod(
                    channel.get(), [channel, info = note.userInfo] { channel->logOperationStatus(info); }, Qt::QueuedConnection);
        });
    mClock = new QTimer(this);
    connect(mClock, &QTimer::timeout, this, &AdminConsoleChannel::tempServerTime);
    mClock->start(mSettings.clockStepSeconds * 1000);
    registerAdminUser();
    mRegister = new QTimer(this);
    connect(mRegister, &QTimer::timeout, this, &AdminConsoleChannel::registerAdminUser);
    mRegister->start(mSettings.adminRegisterSeconds * 1000);
    mPoll = new QTimer(this);
    mPoll->setSingleShot(true);
    connect(mPoll, &QTimer::timeout, this, &AdminConsoleChannel::startPolling);
    // The shared channel serves no one browser.
    trace(QStringLiteral("AdminConsole channel Start. \t\t\tbrowser:  ParentAccount: %1 ").arg(mParams.parentAccountName));
    startPolling();
    sendAlertStatusOnOverInstallation();
}

void AdminConsoleChannel::sendAlertStatusOnOverInstallation()
{
    // Posted now that the channel hears the reports: each comes back to it
    // (and to the profile's hub) and is kept and registered.
    const QHash<QString, QStringList> subs = subAccounts();
    for (auto it = subs.cbegin(); it != subs.cend(); ++it) {
        for (const QString &profile : it.value()) {
            const QVariantMap alerts = DashboardStatusRecord::installationAlerts(it.key(), profile);
            if (!alerts.isEmpty())
                NotificationCenter::defaultCenter()->postNotification(QStringLiteral("logOperationStatus"), alerts);
        }
    }
}

void AdminConsoleChannel::stopNow()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    for (QTimer *timer : {mClock, mRegister, mPoll}) {
        if (timer)
            timer->stop();
    }
    mExchanges.abortAll();
    if (mClock) {
        trace(QStringLiteral("Stop AdminConsole Channel. \t\t\tParentAccount: %1").arg(mParams.parentAccountName));
        mClock = nullptr;
        DashboardNetwork::hubStopped();
    }
}

// ---------------------------------------------------------------- token

void AdminConsoleChannel::tempServerTime()
{
    mClockTime.tick(mSettings.clockStepSeconds);
}

void AdminConsoleChannel::resetServerTime()
{
    if (mRefreshing || mStopOperation)
        return;
    mRefreshing = true;
    trace(QStringLiteral("Admin Channel Reset Server time called due to user Auth failed for parent account %1").arg(mParams.parentAccountName));
    const bool own = mParams.parentAccountName.compare(mParams.loginUser, Qt::CaseInsensitive) == 0;
    const KVHttpRequest request =
        own ? DashboardNetwork::loginRequest(mParams.loginUser, mParams.scrambledPassword, DashboardNetwork::kTokenTimeoutMs)
            : DashboardNetwork::adminTokenRequest(mParams.loginUser, mParams.scrambledPassword, mParams.parentAccountName);
    mExchanges.post(this, request, [this](int, const QString &, const QByteArray &body) {
        mRefreshing = false;
        const qint64 seconds =
            DashboardServerTime::serverSeconds(QJsonDocument::fromJson(body).object().value(QStringLiteral("token")).toString());
        // The token is a credential: only whether one came is traced.
        trace(QStringLiteral("Reset server time for admin channel : %1 User: %2 ")
                  .arg(seconds > 0 ? QStringLiteral("(a token)") : QStringLiteral("(none)"), mParams.loginUser));
        if (seconds > 0)
            mClockTime.renew(seconds);
    });
}

// ---------------------------------------------------------------- exchanges

void AdminConsoleChannel::exchange(const QString &operation, const QString &body, const QString &what,
                                   std::function<void(const DashboardReply &)> done, int timeoutMs)
{
    if (mStopOperation)
        return;
    const KVHttpRequest request =
        DashboardNetwork::exchangeRequest(DashboardEnvelope::url(mParams.serverIP, mSettings.port, operation), body.toUtf8(), timeoutMs);
    mExchanges.post(this, request, [this, what, done = std::move(done)](int failure, const QString &, const QByteArray &body) {
        if (failure != 0)
            trace(what.arg(failure));
        if (done)
            done(DashboardReply::fromBody(body));
    });
}

// ---------------------------------------------------------------- registration

void AdminConsoleChannel::registerAdminUser()
{
    if (mStopOperation)
        return;
    const QString current = TRUtility::machineName();
    bool renamed = false;
    {
        QMutexLocker lock(&mLock);
        renamed = mMachineName != current;
        mMachineName = current;
    }
    if (renamed) {
        trace(QStringLiteral("Machine name changed, updating machine name in account dashboard from admin timer"));
        NotificationCenter::defaultCenter()->postNotification(QStringLiteral("reregisterForAccountDashboard"));
    }
    const QHash<QString, QStringList> subs = subAccounts();
    for (auto it = subs.cbegin(); it != subs.cend(); ++it) {
        for (const QString &profile : it.value())
            registerAdminForUser(it.key(), profile, false);
    }
}

void AdminConsoleChannel::registerAdminForUser(const QString &user, const QString &profile, bool isLastActivity)
{
    if (mStopOperation)
        return;
    const QString token = serverTime();
    const QString seconds = DashboardServerTime::decrtyptServerTime(token);
    // Web access is on while the channel serves the profile; the block is
    // the dashboard's own order.
    const QString aliveTime = seconds + DashboardAlerts::accountStatusSuffix(true, RemoteDaemonLink::isProfileBlocked(profile));
    const QString lastStatus = orSpace(DashboardStatusRecord::getLastBackupStatusForProfile(profile));
    const QString alerts = DashboardAlerts::getAlertsForProfile(profile);
    QString machineName;
    {
        QMutexLocker lock(&mLock);
        machineName = mMachineName;
    }
    QString fields = QStringLiteral("pname=%1&hname=%2&nname=%3&mid=%4&at=%5&lbs=%6&st=%7&type=mac&as=%8")
                         .arg(profile, machineName, mpcNameForUserName(user), TRUtility::machineIDForRemoteMange(), aliveTime,
                              lastStatus, token, orSpace(urlEncode::encodePerRequirement(alerts)));
    if (isLastActivity)
        fields += QStringLiteral("&la=") + seconds;
    fields += QStringLiteral("&ver=stova004&ct=0");
    trace(QStringLiteral("Update admin dashboard for Event Occurred/Registration . \t\t User: %1 Profile: %2 AliveTime: %3 BackupStatus: %4 "
                         "alertString: %5 isUserActivity %6")
              .arg(user, profile, aliveTime, lastStatus, alerts)
              .arg(isLastActivity ? 1 : 0));
    exchange(QStringLiteral("cdpush"),
             QStringLiteral("?cname=%1&aname=%2&")
                     .arg(DashboardEnvelope::channelName(user.toLower()), DashboardEnvelope::channelName(mParams.parentAccountName.toLower()))
                 + DashboardEnvelope::escapedPart(fields),
             QStringLiteral("Error code %1 Register to AdminConsole \t\t User: ") + user + QStringLiteral(" Profile: ") + profile);
}

void AdminConsoleChannel::registerLastActivity(const QString &user, const QString &profile)
{
    QMetaObject::invokeMethod(this, [this, user, profile] { registerAdminForUser(user, profile, true); }, Qt::QueuedConnection);
}

void AdminConsoleChannel::logOperationStatus(const QVariantMap &info)
{
    if (mStopOperation)
        return;
    const QString user = info.value(QStringLiteral("UserName")).toString();
    const QString profile = info.value(QStringLiteral("ProfileName")).toString();
    // Only a profile the channel registers is reported, whatever the
    // report names.
    if (!subAccounts().value(user).contains(profile))
        return;
    // The result and the alerts are kept in the profile's record, so that
    // every later registration (also after a restart) carries them.
    bool lastActivity = false;
    if (!DashboardStatusRecord::logOperationStatus(profile, info, DashboardServerTime::decrtyptServerTime(serverTime()), &lastActivity))
        trace(QStringLiteral("The dashboard status record of profile %1 could not be written").arg(profile));
    registerAdminForUser(user, profile, lastActivity);
}

// ---------------------------------------------------------------- group poll

void AdminConsoleChannel::startPolling()
{
    if (mStopOperation)
        return;
    const QString group = DashboardEnvelope::channelName(mParams.parentAccountName + QStringLiteral("_master_prop_grp"));
    exchange(QStringLiteral("sub"), QStringLiteral("?cname=%1&seq=1&st=%2").arg(group, serverTime()),
             QStringLiteral("Error code : %1  while polling admin server ParentAccount: ") + mParams.parentAccountName,
             [this](const DashboardReply &reply) {
                 pollAnswered(reply);
                 if (!mStopOperation)
                     mPoll->start(mSettings.adminPollSeconds * 1000);
             },
             mSettings.adminPollTimeoutSeconds * 1000);
}

void AdminConsoleChannel::pollAnswered(const DashboardReply &reply)
{
    const qint64 sequence = reply.sequence.toLongLong();
    switch (reply.kind) {
    case DashboardReply::Data:
        // A sequence taken before is the same message again.
        if (sequence != mSequence)
            AdminPropagation::parsePropagationDataForAdminAcc(reply.decodedContent(), mParams.parentAccountName, subAccounts());
        mSequence = sequence;
        break;
    case DashboardReply::Nothing:
        mSequence = sequence;
        break;
    case DashboardReply::Refused:
        ++mAuthenticationFailures;
        trace(QStringLiteral("Admin channel User authentication failed error occurred for parent account : %1, retry count %2")
                  .arg(mParams.parentAccountName)
                  .arg(mAuthenticationFailures));
        if (mAuthenticationFailures == 1)
            resetServerTime();
        else
            QTimer::singleShot(mSettings.refusedTokenPauseSeconds * 1000, this, &AdminConsoleChannel::resetServerTime);
        break;
    default:
        break;
    }
}

void AdminConsoleChannel::pullServerData(const QString &what, std::function<void(const QString &content)> apply)
{
    QMetaObject::invokeMethod(
        this,
        [this, what, apply = std::move(apply)] {
            const QString group = DashboardEnvelope::channelName(mParams.parentAccountName + QStringLiteral("_master_prop_serv_grp"));
            exchange(QStringLiteral("sub"), QStringLiteral("?cname=%1&seq=1&st=%2&ps=1").arg(group, serverTime()),
                     QStringLiteral("Error code : %1  while pulling admin data ") + what, [apply](const DashboardReply &reply) {
                         if (reply.kind == DashboardReply::File)
                             apply(reply.decodedContent());
                     });
        },
        Qt::QueuedConnection);
}

void AdminConsoleChannel::pullAdminPropagationData(const QString &user, const QString &profile, bool skip)
{
    pullServerData(QStringLiteral("User: ") + user + QStringLiteral(" Profile: ") + profile, [this, user, profile, skip](const QString &content) {
        AdminPropagation::parseTotalAdminPropagationData(content, mParams.parentAccountName, user, profile, skip);
    });
}

void AdminConsoleChannel::pullAdminPropagationDataForAllSubAccounts()
{
    trace(QStringLiteral("Attempting to pull admin data after network connectivity for parent account %1").arg(mParams.parentAccountName));
    pullServerData(QStringLiteral("ParentAccount: ") + mParams.parentAccountName, [this](const QString &content) {
        // Every sub-account profile the channel serves now, not when the
        // pull was asked for.
        const QHash<QString, QStringList> subs = subAccounts();
        for (auto it = subs.cbegin(); it != subs.cend(); ++it)
            for (const QString &profile : it.value())
                AdminPropagation::parseTotalAdminPropagationData(content, mParams.parentAccountName, it.key(), profile, false);
    });
}
