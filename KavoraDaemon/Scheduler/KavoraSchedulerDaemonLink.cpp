/*
 * Answers the schedule watcher's questions and carries out its requests, mostly by passing them to
 * the shared coordinator, the daemon controller, the account helpers and the power functions.
 * Timing settings are read from the daemon's preference list at each call, so a changed value
 * takes effect without a restart. Files in a user's home are read under that user's rights, and a
 * failure there gives a neutral answer instead of an error. The object itself keeps only the daily
 * account refresh and the holder check, which has to be set before hasSignedInTo can answer yes.
 */
#include "KavoraDaemon/Scheduler/KavoraSchedulerDaemonLink.h"

#include "Platform/AtomicFile.h"
#include "Platform/ConsoleSession.h"
#include "KavoraDaemon/Scheduler/KavoraAccountDetailsRefresh.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationDaemonServices.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/CoreOperation/KavoraOlderAccountLogin.h"
#include "KavoraDaemon/CoreOperation/KavoraOlderAccountRefresh.h"
#include "KavoraDaemon/Foundations/KavoraQuotaRefresh.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Scheduler/KavoraUploadRateCheck.h"
#include "Platform/PowerEvents.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

// Used when the setting is absent, is not a number or is below 1.
constexpr int kDefaultTickSeconds = 30;
// Where the sign-in keeps the account's password, plain or encoded.
constexpr const char *kPasswordKeys[] = {"Password", "KavoraPassword", "EPassword"};

// The shared coordinator is fetched at each use, so the link holds no pointer to it.
KavoraCoreOperationsCoordinator *coordinator()
{
    return KavoraCoreOperationsCoordinator::sharedCoordinator();
}

} // namespace

// The refresh counts its quiet start from the watcher's clock when the link
// is made, at the daemon's start.
KavoraSchedulerDaemonLink::KavoraSchedulerDaemonLink()
    : mAccountDetails(std::make_unique<KavoraAccountDetailsRefresh>(
          QDateTime::currentDateTime(),
          [](const QVariantMap &details) { coordinator()->daemonServices()->deduplicationCheckMethodWithDetails(details); },
          [](const QVariantMap &login, const QString &profile) {
              // As with the check above, the services are looked up when the refresh calls this,
              // not when the link is made.
              coordinator()->daemonServices()->checkForRemoteManageIpChangeWithUserInfo(login, profile);
          }))
{
}

// Defined here and not in the header because the header only declares KavoraAccountDetailsRefresh,
// and unique_ptr needs the complete type to delete it.
KavoraSchedulerDaemonLink::~KavoraSchedulerDaemonLink() = default;

bool KavoraSchedulerDaemonLink::refreshAccountDetails(const QString &user, const QString &profile)
{
    // The clock passed in is the virtual one, so a subclass that sets its own time also decides
    // which day the refresh counts.
    return mAccountDetails->makeScriptCallPerDay(user, profile, now());
}

bool KavoraSchedulerDaemonLink::fetchAndUpdateUploadTransferRateForUser(const QString &user, const QString &profile)
{
    return KavoraUploadRateCheck(user, profile, typeOfUser(user)).fetchAndUpdateUploadTransferRate();
}

QVariantMap KavoraSchedulerDaemonLink::daemonPreferences()
{
    // Content that is not a map becomes an empty one, and each reader then falls back to its
    // default.
    return PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath"))).toMap();
}

QDateTime KavoraSchedulerDaemonLink::now() const
{
    // An absent or unreadable offset converts to 0 and leaves the local time as it is. An offset
    // of 3600 turns 10:00 into 11:00, and a negative one moves the clock back.
    const qint64 offset = daemonPreferences().value(QStringLiteral("SchedulerClockOffsetSeconds")).toLongLong();
    return QDateTime::currentDateTime().addSecs(offset);
}

int KavoraSchedulerDaemonLink::tickSeconds() const
{
    bool ok = false;
    const int seconds = daemonPreferences().value(QStringLiteral("SchedulerTickSeconds")).toInt(&ok);
    // A setting of 45 gives 45, while 0 or a negative number gives 30, so the watcher is not told
    // to tick without a pause.
    return ok && seconds >= 1 ? seconds : kDefaultTickSeconds;
}

int KavoraSchedulerDaemonLink::periodicCleanupDelayMsecs()
{
    bool ok = false;
    const int seconds = daemonPreferences().value(QStringLiteral("PeriodicCleanupDelaySeconds")).toInt(&ok);
    // Zero is a valid delay here and means no wait. The ok flag is what tells it from an absent
    // setting, which also converts to 0 but must give 60 seconds, or 60000 milliseconds.
    return (ok && seconds >= 0 ? seconds : 60) * 1000;
}

int KavoraSchedulerDaemonLink::periodicCleanupIntervalMsecs()
{
    bool ok = false;
    const int seconds = daemonPreferences().value(QStringLiteral("PeriodicCleanupIntervalSeconds")).toInt(&ok);
    // Zero is refused here, unlike for the first delay, because a repeating job needs a gap
    // between runs. The default comes to 86400000 milliseconds.
    return (ok && seconds >= 1 ? seconds : 86400) * 1000;
}

int KavoraSchedulerDaemonLink::sleepDelayMsecs() const
{
    bool ok = false;
    const int seconds = daemonPreferences().value(QStringLiteral("SchedulerSleepDelaySeconds")).toInt(&ok);
    // The same rule as for the cleanup delay: 0 asks for sleep without waiting, and an absent,
    // unreadable or negative value gives 60 seconds.
    return (ok && seconds >= 0 ? seconds : 60) * 1000;
}

QString KavoraSchedulerDaemonLink::consoleUser() const
{
    return ConsoleSession::consoleUserName();
}

QString KavoraSchedulerDaemonLink::signedInAccount(const QString &profile) const
{
    // The home folder is needed to build the path, so a profile without one counts as having no
    // account.
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    if (home.isEmpty())
        return QString();
    // The user's own file, read with the user's rights.
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    // The rights last as long as this object lives, so it must be a named variable declared before
    // the read. If they could not be taken on, the function gives up and does not read the file
    // with the daemon's own rights.
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return QString();
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}))
        .toMap()
        .value(QStringLiteral("Username"))
        .toString();
}

bool KavoraSchedulerDaemonLink::hasSignedInTo(const QString &profile, const QString &account) const
{
    // The first test is needed because calling an empty std::function throws.
    return mHolderCheck && mHolderCheck(profile, account);
}

// True needs positive evidence: login details that could be read and that hold no password. An
// unknown home, rights that could not be taken on and missing details all give false, so a failed
// look does not pass for a sign-out.
bool KavoraSchedulerDaemonLink::isSignedOutOfAccount(const QString &user, const QString &profile) const
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    if (home.isEmpty())
        return false;
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return false;
    const QVariant login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user}));
    // The type is tested before the conversion because toMap() would turn missing details into an
    // empty map, which has no password and would look like a sign-out.
    if (login.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap details = login.toMap();
    // A missing key reads as an empty string, the same as a password that was blanked. Details
    // with only EPassword filled in give false; with all three empty or absent the result is true.
    return std::none_of(std::begin(kPasswordKeys), std::end(kPasswordKeys),
                        [&](const char *key) { return !details.value(QLatin1String(key)).toString().isEmpty(); });
}

int KavoraSchedulerDaemonLink::typeOfUser(const QString &user) const
{
    return coordinator()->daemonServices()->typeOfUser(user);
}

bool KavoraSchedulerDaemonLink::isValidOlderAccountUser(const QString &user, const QString &profile) const
{
    // The daily refresh of the account's servers comes first: the check
    // then logs in where the service says the account is.
    KavoraOlderAccountRefresh::makeScriptCallPerDay(user, profile);
    return KavoraOlderAccountLogin::isValidUser(user, profile);
}

int KavoraSchedulerDaemonLink::olderAccountStatus(const QString &user, const QString &profile) const
{
    // Besides returning the status this records it: expired is stored as E without a marker,
    // cancelled as C with one. A usable account returns before anything is written.
    const int status = KavoraQuotaRefresh(user, UserDatabase::homeDirectoryForUser(profile)).isAccountExpiredForUser();
    if (status == KavoraQuotaRefresh::Usable)
        return status;
    KavoraOlderAccountRefresh::updateUserInfoWthAccountStatus(user, status == KavoraQuotaRefresh::Expired ? QStringLiteral("E")
                                                                                                          : QStringLiteral("C"));
    // Later notices of a cancelled account say so.
    if (status == KavoraQuotaRefresh::Cancelled) {
        const QString marker = TRLocalizedPath(QStringLiteral("AccountCanceledFilePath"), {user});
        // The folder is created first because the write needs it to exist. The marker has no
        // content, so its presence is the whole message.
        QDir().mkpath(QFileInfo(marker).path());
        AtomicFile::write(marker, QByteArray());
    }
    return status;
}

void KavoraSchedulerDaemonLink::refreshOlderAccountQuota(const QString &user, const QString &profile) const
{
    // One object serves both steps, and the order counts: the record is brought up to date before
    // its total is examined.
    const KavoraQuotaRefresh refresh(user, UserDatabase::homeDirectoryForUser(profile));
    refresh.updateQuota();
    refresh.checkForTotalQuota();
}

void KavoraSchedulerDaemonLink::startScheduleOperation(const QVariantMap &details)
{
    KavoraDaemonControllerCoreOperations::shared()->startScheduleOperationWithDetails(details);
}

void KavoraSchedulerDaemonLink::stopOperation(const QVariantMap &details, int cancellationType)
{
    KavoraDaemonControllerCoreOperations::shared()->stopOperationForOpDetails(details, cancellationType);
}

bool KavoraSchedulerDaemonLink::isStovaCDPBackupRunning(const QVariantMap &details) const
{
    return KavoraDaemonControllerCoreOperations::shared()->isStovaCDPBackupRunning(details);
}

void KavoraSchedulerDaemonLink::stopStovaCDPBackup(const QVariantMap &details)
{
    KavoraDaemonControllerCoreOperations::shared()->stopStovaCDPBackupOperationWithDetails(details);
}

QVariantMap KavoraSchedulerDaemonLink::runningOperationForUser(const QString &user, int operationType) const
{
    // No profile is passed, so the answer is for the account as a whole.
    return coordinator()->getDetailsOfOngoingOperationForUser(user, operationType);
}

bool KavoraSchedulerDaemonLink::isScheduledOperationKnown(const QString &user, const QString &profile,
                                                          int operationType) const
{
    // The coordinator's operations are asked first and the waiting ones only when that finds
    // nothing. The 1 is the start type that the test on the waiting operation also requires.
    if (coordinator()->doesOperationExistForUser(user, operationType, 1, profile))
        return true;
    const QString kind = KavoraCoreOperationsCoordinator::getOpStringForOpType(operationType);
    const QVariantMap pending = coordinator()->pendingOperationForUser(user).value(kind).toMap();
    // With nothing waiting, the map is empty and the start type reads as 0, so the answer is
    // false. A waiting operation of the same account also gives false when its start type differs
    // or it belongs to another profile.
    return pending.value(QStringLiteral("operationStartType")).toInt() == 1
           && pending.value(QStringLiteral("profileName")).toString() == profile;
}

bool KavoraSchedulerDaemonLink::hasBattery() const
{
    return PowerEvents::hasBattery();
}

QVariantMap KavoraSchedulerDaemonLink::firstPowerSource() const
{
    return PowerEvents::firstPowerSource();
}

bool KavoraSchedulerDaemonLink::scheduleWake(const QDateTime &date)
{
    // The wake goes through the coordinator, while the sleep and power-off requests below go
    // straight to the power functions.
    return coordinator()->didWakeSystemOnDate(date);
}

bool KavoraSchedulerDaemonLink::requestSleep()
{
    return PowerEvents::requestSleep();
}

void KavoraSchedulerDaemonLink::powerOff()
{
    // No result comes back, so the caller cannot tell whether the request was accepted.
    PowerEvents::requestPowerOff();
}
