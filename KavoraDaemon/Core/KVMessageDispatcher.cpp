#include "KavoraDaemon/Core/KVMessageDispatcher.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVBindingRequests.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Core/KVJobRequests.h"
#include "KavoraDaemon/Core/KVLocalDatabaseRequests.h"
#include "KavoraDaemon/Core/KVReportAndSizeRequests.h"
#include "KavoraDaemon/Core/KVSettingsPageRequests.h"
#include "KavoraDaemon/Logging/ServiceJournal.h"
#include "CommonSources/Utility/KVAccountFolderName.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QTcpSocket>

#include <optional>

using namespace DaemonTrace;

KVMessageDispatcher::KVMessageDispatcher(KavoraDaemonController *controller, QObject *parent)
    : QObject(parent),
      mJobs(new KVJobRequests(*this, controller)),
      mSettings(new KVSettingsPageRequests(*this, controller)),
      mSizes(new KVReportAndSizeRequests(*this, controller)),
      mBinding(new KVBindingRequests(*this, controller)),
      mLocalDatabases(new KVLocalDatabaseRequests(*this, controller))
{
    // Names the daemon only sends, or that are used only inside data: they
    // have no handler here.
    KVMessageRoutes unhandled;
    for (const int code : {OpenDesktopNotification, ShowDesktopNotification, SetToolTip, ScheduledBackupStatus,
                           OpenWindowforUpgrade, OpenWindowToViewFile, SetPauseState, SetResumeState, InProgressLog,
                           logoutOnMachineDelete, FileEnumeration, EnumerationNow, ResetProfileUser, UpdateLoginItem})
        unhandled.append({code, {}, {}});
    addRoutes(unhandled);
    for (KVMessageHandlerGroup *group : std::initializer_list<KVMessageHandlerGroup *>{mJobs, mSettings, mSizes, mBinding, mLocalDatabases})
        addRoutes(group->routes());
}

void KVMessageDispatcher::addRoutes(const KVMessageRoutes &routes)
{
    for (KVMessageRoute route : routes) {
        // Two rows of one code would make one of them dead: the first holds.
        if (mRoutes.contains(route.code)) {
            daemonTrace(QStringLiteral("The message code %1 has two handlers: the second is left out").arg(route.code));
            continue;
        }
        if (!route.accountKeys.isEmpty() && route.profileKey.isEmpty())
            route.profileKey = route.accountKeys.contains(QStringLiteral("userName")) ? QStringLiteral("profileName")
                                                                                      : QStringLiteral("Profile");
        mRoutes.insert(route.code, route);
    }
}

const KVMessageRoute *KVMessageDispatcher::routeOf(int code) const
{
    const auto it = mRoutes.constFind(code);
    return it == mRoutes.cend() ? nullptr : &it.value();
}

// A request that acts for an account names one, the binding's own: its
// handler would otherwise make an empty name part of root's paths
// (databases, work folders) and act on what lies above them.
bool KVMessageDispatcher::namesOwnAccount(const KVMessageRoute &route, const QString &name, const QVariantMap &data,
                                          QTcpSocket *socket)
{
    QString account;
    for (const QString &key : route.accountKeys)
        if (account.isEmpty())
            account = data.value(key).toString();
    KVCommandChannel *channel = KVCommandChannel::shared();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    const bool userPeer = peer && *peer != 0;
    // A name that would make the account's folder one of the daemon's own
    // (or not one folder at all) is refused as well as another's; the
    // refusals of an empty or foreign name keep the words their callers know.
    const QString folderRefusal = KVAccountFolderName::refusal(account);
    const bool foreign = userPeer && account.compare(channel->boundAccount(socket), Qt::CaseInsensitive) != 0;
    if (foreign || !folderRefusal.isEmpty()) {
        const bool ownFolder = !foreign && TRUtility::isPlainName(account);
        daemonTrace(ownFolder ? QStringLiteral("Refused message %1: %2").arg(name, folderRefusal)
                              : QStringLiteral("Refused message %1: its %2 (\"%3\") is not an account the connection acts for")
                                    .arg(name, route.accountKeys.join(QLatin1Char('/')), account));
        const QString user = peer ? QString::number(*peer) : QStringLiteral("unknown");
        ServiceJournal::sayOften(QStringLiteral("request"),
                                 ownFolder ? QStringLiteral("Refused a request %1 of user id %2: %3").arg(name, user, folderRefusal)
                                           : QStringLiteral("Refused a request %1 of user id %2: it names account \"%3\", "
                                                            "not one the connection acts for")
                                                 .arg(name, user, account));
        return false;
    }
    return true;
}

// A user's connection acts for its binding only: the handlers read account
// and profile from the data, so the binding's names replace what the sender
// wrote there, and fill what it left out (a request without "Profile" would
// otherwise act for an empty profile, whose paths are nobody's).
void KVMessageDispatcher::actingFor(const KVMessageRoute &route, QVariantMap &data, KVMessageRequest &request)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const std::optional<uid_t> peer = channel && request.socket ? channel->peerUser(request.socket) : std::nullopt;
    request.fromRoot = !peer || *peer == 0;
    const QString boundAccount = channel && request.socket ? channel->boundAccount(request.socket) : QString();
    const QString boundProfile = channel && request.socket ? channel->boundProfile(request.socket) : QString();
    if (!request.fromRoot) {
        request.account = boundAccount;
        request.profile = boundProfile;
        if (route.accountKeys.isEmpty())
            return;
        for (const QString &key : route.accountKeys)
            if (data.contains(key) || key == route.accountKeys.constFirst())
                data.insert(key, request.account);
        data.insert(route.profileKey, request.profile);
        return;
    }
    // Root may act for any account and profile; what it leaves out is its
    // connection's own.
    for (const QString &key : route.accountKeys)
        if (request.account.isEmpty())
            request.account = data.value(key).toString();
    if (request.account.isEmpty())
        request.account = boundAccount;
    const QString profileKey = route.profileKey.isEmpty() ? QStringLiteral("Profile") : route.profileKey;
    request.profile = data.value(profileKey).toString();
    if (request.profile.isEmpty()) {
        request.profile = boundProfile;
        if (!route.accountKeys.isEmpty() && !boundProfile.isEmpty())
            data.insert(profileKey, boundProfile);
    }
}

void KVMessageDispatcher::didReceiveIPCMessage(const QVariantList &message)
{
    const QString name = message.value(0).toString();
    const QVariant rawData = message.value(1);
    auto *socket = qobject_cast<QTcpSocket *>(message.value(2).value<QObject *>());
    const int code = messageEnum(name);
    if (code == OpenDesktopNotification && name != QLatin1String("OpenDesktopNotification")) {
        daemonTrace(QStringLiteral("Ignored command message of unknown type %1").arg(name));
        return;
    }
    const KVMessageRoute *route = routeOf(code);
    if (!route || !route->handler) {
        emit messageRouted(code);
        return;
    }
    if (rawData.typeId() != QMetaType::QVariantMap && !route->anyData) {
        daemonTrace(QStringLiteral("Ignored command message %1: its data is not a dictionary").arg(name));
        return;
    }
    QVariantMap data = rawData.toMap();
    if (!route->accountKeys.isEmpty() && !namesOwnAccount(*route, name, data, socket))
        return;
    KVMessageRequest request{code, message, rawData, {}, socket};
    actingFor(*route, data, request);
    request.data = data;
    route->handler(request);
    emit messageRouted(code);
}
