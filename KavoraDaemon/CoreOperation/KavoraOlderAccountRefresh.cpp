/*
 * Fetches the state of an older-type account from the account web service and spreads the answer
 * over the login details, the user-info file and the scheduled jobs. Both timed entry points go
 * through refreshIfOlderThan, which consults a mutex-guarded table of last refresh times and then
 * calls getTravineDetailsForUser. That method posts the request, lets loginDetailsFromReply judge
 * the first item, and takes new servers over only when there is no refusal. Calling
 * getTravineDetailsForUser directly neither reads nor sets the refresh time.
 */
#include "KavoraDaemon/CoreOperation/KavoraOlderAccountRefresh.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>

namespace {

constexpr int kRequestTimeoutMsecs = 60000;
constexpr qint64 kDaySeconds = 1440 * 60;
constexpr qint64 kMinuteSeconds = 60;

void traceRefresh(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

QString loginDetailsPath(const QString &user, const QString &profile)
{
    return TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {UserDatabase::homeDirectoryForUser(profile), user});
}

// Last refresh per account user, for the daily and the after-failure rule.
QMutex &refreshLock()
{
    static QMutex lock;
    return lock;
}

// Kept in memory alone, so after a restart of the daemon the first timed call for a user makes a
// request. Hold refreshLock() for as long as the map or an iterator into it is in use.
QHash<QString, QDateTime> &lastRefresh()
{
    static QHash<QString, QDateTime> times;
    return times;
}

} // namespace

void KavoraOlderAccountRefresh::updateUserInfoWthAccountStatus(const QString &user, const QString &status)
{
    const QString path = TRLocalizedPath(QStringLiteral("UserInfoPath"), {user});
    // An account without this file gets none: the status only updates a file that is there. The
    // map is read whole and written back so that its other entries survive.
    if (!QFile::exists(path))
        return;
    QVariantMap info = PropertyList::readFile(path).toMap();
    info.insert(QStringLiteral("accstat"), status);
    PropertyList::writeFile(path, info);
}

// The caller passes an empty refusal, since it is set on a refusal but never cleared here. An
// empty map without a refusal is a valid outcome too: the account type or the reply gave no
// server, and the caller then keeps the ones it had.
QVariantMap KavoraOlderAccountRefresh::loginDetailsFromReply(const QVariantMap &item, const QString &moduleUser,
                                                             bool tunnel, QString *refusal)
{
    const auto value = [&item](const char *key) { return item.value(QLatin1String(key)).toString(); };
    if (value("message") == QLatin1String("FAILURE")) {
        *refusal = QStringLiteral("Login failed. Error: password do not match");
        return {};
    }
    // Only C, E and M refuse; any other status, an empty one included, goes on to the servers.
    const QString status = value("accstat");
    if (status == QLatin1String("C")) {
        *refusal = QStringLiteral("Login failed. Error: account has been canceled");
        return {};
    }
    if (status == QLatin1String("E")) {
        *refusal = QStringLiteral("Login failed. Error: account has expired");
        return {};
    }
    if (status == QLatin1String("M")) {
        *refusal = QStringLiteral("Your account is under maintenance.");
        return {};
    }
    QString server;
    QString quotaServer;
    const QString type = value("acctype");
    if (type == QLatin1String("TRSYNC")) {
        server = value("stovasrvrip");
        quotaServer = value("stovawebsrvr");
    } else if (type == QLatin1String("TRWIN") || type == QLatin1String("KAVORA")) {
        server = value("server2");
        quotaServer = value("server5");
    }
    QVariantMap details;
    if (!quotaServer.isEmpty())
        details.insert(QStringLiteral("quotaServername"), quotaServer);
    if (!server.isEmpty()) {
        details.insert(QStringLiteral("serverName"), server);
        // Through the tunnel the client talks to its local end, while serverName keeps the real
        // host: user u1 on host s1 gives "u1@localhost::travine" with the tunnel and
        // "u1@s1::travine" without. One arg call fills in both values, so a percent sign in the
        // user name is not taken for a placeholder.
        details.insert(QStringLiteral("UserAtServer"), QStringLiteral("%1@%2::travine")
                                                           .arg(moduleUser, tunnel ? QStringLiteral("localhost") : server));
    }
    return details;
}

bool KavoraOlderAccountRefresh::getTravineDetailsForUser(const QString &user, const QString &profile)
{
    const QString path = loginDetailsPath(user, profile);
    QVariantMap login = PropertyList::readFile(path).toMap();
    const QString accountUser = login.value(QStringLiteral("KavoraUsername")).toString();
    const QString password = KVStringExtensions::decryptedString(login.value(QStringLiteral("KavoraPassword")).toString());
    QString error;
    // A failed request becomes an empty reply, so it takes the same way out below as an answer
    // that cannot be parsed or holds no item; the stored servers and status then stay.
    const QByteArray reply = KVDaemonWebService::postAccountForm(QStringLiteral("/cgi-bin/v1/user-details.cgi"),
                                                                 {{QStringLiteral("username"), accountUser},
                                                                  {QStringLiteral("password"), password}},
                                                                 kRequestTimeoutMsecs, &error)
                                 .value_or(QByteArray());
    TRXMLParserController parser(reply);
    if (reply.isEmpty() || !parser.parseXML() || parser.iTemArray().isEmpty()) {
        traceRefresh(QStringLiteral("unable to fetch details from script"));
        traceRefresh(QStringLiteral("\ngetTravineDetailsForUser CGI  sync call  %1").arg(error));
        return false;
    }
    const QVariantMap item = parser.iTemArray().constFirst().toMap();
    // The marker file of a cancelled account goes as soon as a reply shows the account is not
    // cancelled, even when it has expired or is under maintenance and the refresh is about to be
    // refused.
    const QString status = item.value(QStringLiteral("accstat")).toString();
    if (item.value(QStringLiteral("message")).toString() != QLatin1String("FAILURE") && status != QLatin1String("C"))
        QFile::remove(TRLocalizedPath(QStringLiteral("AccountCanceledFilePath"), {user}));
    QString refusal;
    const QVariantMap details = loginDetailsFromReply(item, login.value(QStringLiteral("Username")).toString(),
                                                      KavoraStunnelClient::shouldEnableSSL(), &refusal);
    if (!refusal.isEmpty()) {
        if (status == QLatin1String("C") || status == QLatin1String("E") || status == QLatin1String("M"))
            updateUserInfoWthAccountStatus(user, status);
        traceRefresh(refusal);
        return false;
    }
    updateUserInfoWthAccountStatus(user, QStringLiteral("Y"));
    // Only the entries the reply gave are replaced; the user names, the password and a server the
    // reply left out stay. A failed write here or in the schedule archive is traced, and the
    // result is still true.
    for (auto it = details.cbegin(); it != details.cend(); ++it)
        login.insert(it.key(), it.value());
    // The file keeps its owner (the profile's user) and mode.
    if (!AtomicFile::write(path, PropertyList::toXml(login), &error))
        traceRefresh(QStringLiteral("The login details of %1 could not be written: %2").arg(user, error));
    if (!updateSchedulesWithServers(user, details))
        traceRefresh(QStringLiteral("The schedules of %1 could not take the new servers over").arg(user));
    return true;
}

// The account's scheduled jobs run on what the refresh found: its module
// address and its storage and quota servers. The address is the one the
// login details got, so a job reaches the module the way a backup now does.
bool KavoraOlderAccountRefresh::updateSchedulesWithServers(const QString &user, const QVariantMap &details)
{
    const QString userAtServer = details.value(QStringLiteral("UserAtServer")).toString();
    const QString server = details.value(QStringLiteral("serverName")).toString();
    const QString quotaServer = details.value(QStringLiteral("quotaServername")).toString();
    return KavoraScheduleArchive::update(
        TRLocalizedString(QStringLiteral("SchedulerSettingsFile")), [&](QList<KavoraScheduleItem> &jobs, bool) {
            bool changed = false;
            for (KavoraScheduleItem &job : jobs) {
                if (job.accountName() != user)
                    continue;
                // An empty value means the reply gave none and must not wipe the server a job
                // already has.
                if (!userAtServer.isEmpty())
                    job.setUserAtServer(userAtServer);
                if (!server.isEmpty())
                    job.setServerName(server);
                if (!quotaServer.isEmpty())
                    job.setQuotaServerName(quotaServer);
                changed = true;
            }
            return changed;
        });
}

bool KavoraOlderAccountRefresh::refreshIfOlderThan(const QString &user, const QString &profile, qint64 seconds,
                                                   const QString &traceLine)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        // The check and the new time are one step under the lock, so two jobs of one user starting
        // together send one request. The lock is released before the request, which may take long.
        // The time is set before the outcome is known, so a failed refresh also holds back the
        // next one.
        QMutexLocker locker(&refreshLock());
        const auto last = lastRefresh().constFind(user);
        // A time exactly seconds old still counts as recent. Both rules share it: a login failing
        // 20 seconds after the daily refresh sends no request, one failing 70 seconds after it
        // does.
        if (last != lastRefresh().cend() && last->secsTo(now) <= seconds)
            return true;
        lastRefresh().insert(user, now);
    }
    traceRefresh(traceLine.arg(user));
    return getTravineDetailsForUser(user, profile);
}

bool KavoraOlderAccountRefresh::makeScriptCallPerDay(const QString &user, const QString &profile)
{
    if (refreshIfOlderThan(user, profile, kDaySeconds,
                           QStringLiteral("Calling login script before schedule backup from makeScriptCallPerDay %1")))
        return true;
    traceRefresh(QStringLiteral("getTravineDetailsForUser is NO "));
    return false;
}

void KavoraOlderAccountRefresh::refreshAfterFailedLogin(const QString &user, const QString &profile)
{
    refreshIfOlderThan(user, profile, kMinuteSeconds,
                       QStringLiteral("Calling login script before schedule backup from isValidUser %1"));
}
