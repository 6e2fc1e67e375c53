#include "KavoraDaemon/Core/KVReportAndSizeRequests.h"

#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Logging/KavoraErrorReport.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Enumeration/TRSizeCalculationDelegate.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/User.h"
#include "Platform/UserDatabase.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QTcpSocket>

using kavora::daemon::User;

using namespace DaemonTrace;

KVReportAndSizeRequests::KVReportAndSizeRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller)
    : KVMessageHandlerGroup(dispatcher, controller)
{
}

KVMessageRoutes KVReportAndSizeRequests::routes()
{
    return {
        {SendErrorReport, {}, [this](const KVMessageRequest &r) { sendErrorReport(r.data, r.socket); }},
        {CalculateSize, {QStringLiteral("kavoraUserName")},
         [this](const KVMessageRequest &r) {
             CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin(text(r.data, "kavoraUserName"), r.socket);
         }},
        {StopSizeCalculation, {}, [this](const KVMessageRequest &r) { StopSizeCalculationOfUIDisplay(r); }},
        {BackupSetChanged, {QStringLiteral("UserName")}, [this](const KVMessageRequest &r) { backupSetChanged(r); }},
    };
}

// The texts a report must never carry: the signed-in account's password
// and keys, those of the named account's login details (read with the
// profile's rights) and the proxy password.
QStringList KVReportAndSizeRequests::errorReportSecrets(const QString &profile, const QString &userName)
{
    const User *account = User::sharedUser();
    QStringList secrets{account->Password(), account->EncodedPwd(), account->EncodedPrivKey(), account->LoggedPassword(),
                        account->PrivateKey()};
    if (!profile.isEmpty() && TRUtility::isPlainName(userName)) {
        const KVProfileAccess access = KVProfileAccess::forUser(profile);
        const KVProfileAccess::Scope scope(access);
        const QVariantMap login = scope.isActive() ? PropertyList::readFile(TRLocalizedPath(
            QStringLiteral("LoginDetailsFilePath"), {UserDatabase::homeDirectoryForUser(profile), userName})).toMap()
                                                   : QVariantMap();
        for (const char *plain : {"Password", "pvtkey"})
            secrets << text(login, plain);
        for (const char *scrambled : {"EPassword", "KavoraPassword", "encpvtkey"})
            secrets << KVStringExtensions::decryptedString(text(login, scrambled));
    }
    secrets.removeAll(QStringLiteral("pvtkey")); // the stand-in text of an account without a key
    QString proxyUser;
    QString proxyPassword;
    if (ProxyController().isProxyEnabled(&proxyUser, &proxyPassword))
        secrets << proxyPassword;
    return secrets;
}

// Sent on a thread of its own; the answer goes back on the asking
// connection. The secrets are named, so none of them can reach support in a
// log line. A user's report carries only the log lines that name that
// user's profile or accounts; root's carries the whole tails.
void KVReportAndSizeRequests::sendErrorReport(const QVariantMap &data, QTcpSocket *socket)
{
    KavoraErrorReport::Form form = KavoraErrorReport::formFromMessage(data);
    KVCommandChannel *channel = KVCommandChannel::shared();
    const QString profile = channel && socket ? channel->boundProfile(socket) : QString();
    const std::optional<uid_t> peer = channel && socket ? channel->peerUser(socket) : std::nullopt;
    // The binding's profile is the peer's own user (the channel checked it),
    // so a user's report holds the lines written for that user alone.
    if (peer != uid_t(0))
        form.ownProfile = profile;
    const QStringList secrets = errorReportSecrets(profile, form.userName);
    runOnGlobalQueue([form, secrets, target = UserDS::Socket(socket)] {
        const QString reason = KavoraErrorReport::sendError(form, secrets);
        QVariantMap answer{{QStringLiteral("Status"), reason.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failed")}};
        if (!reason.isEmpty())
            answer.insert(QStringLiteral("Reason"), reason);
        UserDS::writeFrame(target, UserDS::frameForMessage({{QStringLiteral("type"), QStringLiteral("SendErrorReport")},
                                                            {QStringLiteral("data"), answer}}));
    });
}

// Sizes go only to the profile the connection is bound to; the channel has
// admitted the message only when that profile holds the account it names
// (or the peer is root), so no one learns the sizes of another user's files.
void KVReportAndSizeRequests::CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin(const QString &user, QTcpSocket *socket)
{
    KVCommandChannel *channel = KVCommandChannel::shared();
    const QString profile = channel && socket ? channel->boundProfile(socket) : QString();
    if (profile.isEmpty() || user.isEmpty()) {
        daemonTrace(QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin refused for account %1: no profile "
                                   "or account")
                        .arg(user));
        return;
    }
    const auto receiver = mController->sizeResultReceiver();
    if (!receiver)
        return; // before start-up made the calculators
    // The background passes size the console user's lists: items added
    // later, still shown "--", get their sizes from them.
    if (profile == mController->getConsoleUserName())
        mController->scheduleSizeCalculationForUser(user);
    const auto calculator = receiver->calculator();
    if (calculator->isBackupSetSizeCalculationGoingOn()) {
        daemonTrace(QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin: a calculation is running"));
        return;
    }
    daemonTrace(QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin Recalcualte for online backup"));
    const QStringList backupSet = readBackupSetForDisplay(user, profile);
    calculator->setShouldOnlineBackupsetChanged(false);
    calculator->initializeExcludeControllerWithUserName(user, profile);
    receiver->setRecipient(user, profile, [target = UserDS::Socket(socket)](const QVariantMap &frame) {
        UserDS::writeFrame(target, UserDS::frameForMessage(frame));
    });
    receiver->setShouldCalculateSizeForUIDisplay(true);
    calculator->calculateSizeForFilePaths(backupSet);
    daemonTrace(QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin"));
}

// One calculator sizes every profile's set for the display, and the
// background passes size the console user's lists: a user's stop or set
// change reaches them only where they work for her profile, so that a
// second user of the computer cannot keep the first one's sizes from
// being made.
bool KVReportAndSizeRequests::actsForProfile(const KVMessageRequest &request, const QString &profile)
{
    return request.fromRoot || (!request.profile.isEmpty() && request.profile == profile);
}

bool KVReportAndSizeRequests::mayStopBackgroundPasses(const KVMessageRequest &request) const
{
    return actsForProfile(request, mController->getConsoleUserName());
}

bool KVReportAndSizeRequests::mayStopDisplayCalculation(const KVMessageRequest &request, const TRSizeCalculationDelegate &display)
{
    return actsForProfile(request, display.profileName());
}

void KVReportAndSizeRequests::StopSizeCalculationOfUIDisplay(const KVMessageRequest &request)
{
    daemonTrace(QStringLiteral("StopSizeCalculationOfUIDisplay"));
    if (mayStopBackgroundPasses(request))
        mController->stopBackgroundSizePasses();
    else
        daemonTrace(QStringLiteral("StopSizeCalculationOfUIDisplay of profile %1: the background passes size the console "
                                   "user's lists and go on")
                        .arg(request.profile));
    const auto receiver = mController->sizeResultReceiver();
    if (!receiver)
        return;
    if (!mayStopDisplayCalculation(request, *receiver)) {
        daemonTrace(QStringLiteral("StopSizeCalculationOfUIDisplay of profile %1: the display's calculation is another "
                                   "profile's and goes on")
                        .arg(request.profile));
        return;
    }
    if (receiver->shouldCalculateSizeForUIDisplay()) {
        daemonTrace(QStringLiteral("StopSizeCalculationOfUIDisplay online backup stop calculation"));
        receiver->calculator()->setShouldStopSizeCalculation(true);
    }
    receiver->setShouldCalculateSizeForUIDisplay(false);
}

// A change of a backup set ends the size calculation of that set at its
// next entry; the next calculation starts from the new set.
void KVReportAndSizeRequests::setShouldOnlineBackupsetChanged(bool changed, const KVMessageRequest &request)
{
    if (mayStopBackgroundPasses(request))
        mController->backgroundSizeCalculator(false)->setShouldOnlineBackupsetChanged(changed);
    // Sizes of the set as it was are of no use to the display any more.
    const auto display = mController->sizeResultReceiver();
    if (changed && display && mayStopDisplayCalculation(request, *display) && display->calculator()->isBackupSetSizeCalculationGoingOn())
        display->calculator()->setShouldStopSizeCalculation(true);
}

void KVReportAndSizeRequests::setShouldLocalBackupsetChanged(bool changed, const KVMessageRequest &request)
{
    if (mayStopBackgroundPasses(request))
        mController->backgroundSizeCalculator(true)->setShouldLocalBackupsetChanged(changed);
}

void KVReportAndSizeRequests::backupSetChanged(const KVMessageRequest &request)
{
    const QVariantMap &data = request.data;
    const QString change = text(data, "ChangeType");
    if (!mayStopBackgroundPasses(request))
        daemonTrace(QStringLiteral("BackupSetChanged %1 of profile %2: the background passes size the console user's lists "
                                   "and go on")
                        .arg(change, request.profile));
    if (change == QLatin1String("Online"))
        setShouldOnlineBackupsetChanged(true, request);
    else if (change == QLatin1String("Local"))
        setShouldLocalBackupsetChanged(true, request);
    const int type = UserDS::userDsObject()->typeOfUser(text(data, "UserName"));
    if (mController->stovaCDPBackupController() && (type == 1 || type == 2)) {
        updateCacheDBSkip(text(data, "UserName"), text(data, "Profile"));
        changeBackupSetArray();
    }
}
