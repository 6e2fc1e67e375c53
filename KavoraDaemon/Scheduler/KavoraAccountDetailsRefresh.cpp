#include "KavoraDaemon/Scheduler/KavoraAccountDetailsRefresh.h"

#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraDaemon/Logging/LogFileOwnership.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

constexpr int kDetailsTimeoutMs = 120 * 1000;
constexpr qint64 kOncePerDaySecs = 1440 * 60;
constexpr qint64 kQuietStartSecs = 5 * 60;

QVariantMap daemonSettings()
{
    return PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath"))).toMap();
}

QString detail(const QVariantMap &details, const char *key)
{
    return details.value(QLatin1String(key)).toString();
}

// Replaces a property list whole and gives it back to the owner of its
// folder when that is a profile's folder.
void writeAccountPlist(const QString &path, const QVariantMap &values, bool inProfileFolder)
{
    if (inProfileFolder) {
        LogFileOwnership::writeFile(path, PropertyList::toXml(values));
        return;
    }
    // The account's own folder of the daemon may not be made yet.
    QDir().mkpath(QFileInfo(path).path());
    PropertyList::writeFile(path, values);
}

} // namespace

KavoraAccountDetailsRefresh::KavoraAccountDetailsRefresh(const QDateTime &daemonStart, DedupHandler dedupChanged,
                                                         DashboardMovedHandler dashboardMoved)
    : mDaemonStart(daemonStart), mDedupChanged(std::move(dedupChanged)), mDashboardMoved(std::move(dashboardMoved))
{
}

void KavoraAccountDetailsRefresh::trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logScheduleTrace(text, true);
}

bool KavoraAccountDetailsRefresh::makeScriptCallPerDay(const QString &user, const QString &profile, const QDateTime &now)
{
    bool due = true;
    {
        QMutexLocker locker(&mLock);
        const auto last = mScriptCalledUserDictPerday.constFind(user);
        if (last != mScriptCalledUserDictPerday.cend()) {
            trace(QStringLiteral("Script details: %1 exist for user: %2").arg(last->toString(Qt::ISODate), user));
            due = last->secsTo(now) > kOncePerDaySecs;
            trace(QStringLiteral("Script called for user: %1 on calenderDate %2").arg(user, now.toString(Qt::ISODate)));
        }
    }
    const bool quietStart = mDaemonStart.secsTo(now) < kQuietStartSecs;
    trace(QStringLiteral("is Daemon started within 5mins: %1").arg(int(quietStart)));
    if (!due || quietStart)
        return true;
    trace(QStringLiteral("Calling login script before schedule backup from makeScriptCallPerDay: %1").arg(user));
    if (!callUserScriptAndUpdateUserDetails(user, profile)) {
        trace(QStringLiteral("callUserScriptAndUpdateUserDetails is NO "));
        return false;
    }
    trace(QStringLiteral("Successfully called script per day for user: %1").arg(user));
    QMutexLocker locker(&mLock);
    mScriptCalledUserDictPerday.insert(user, now);
    return true;
}

std::optional<QByteArray> KavoraAccountDetailsRefresh::post(const QString &user, const QString &password, QString *error) const
{
    return KVDaemonWebService::postAccountForm(QStringLiteral("/cgi-bin/v1/user-details.cgi"),
                                               {{QStringLiteral("username"), user}, {QStringLiteral("password"), password}},
                                               kDetailsTimeoutMs, error);
}

std::optional<QVariantMap> KavoraAccountDetailsRefresh::detailsFromReply(const QByteArray &reply)
{
    QXmlStreamReader xml(reply);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.attributes().isEmpty())
            continue;
        QVariantMap details;
        for (const QXmlStreamAttribute &attribute : xml.attributes())
            details.insert(attribute.name().toString(), attribute.value().toString());
        return details;
    }
    return std::nullopt;
}

bool KavoraAccountDetailsRefresh::callUserScriptAndUpdateUserDetails(const QString &user, const QString &profile)
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const QVariantMap login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user})).toMap();
    const QString password = KVStringExtensions::decryptedString(login.value(QStringLiteral("KavoraPassword")).toString());
    trace(QStringLiteral("Calling user details script"));
    QString error;
    const std::optional<QByteArray> reply = home.isEmpty() || password.isEmpty() ? std::nullopt : post(user, password, &error);
    if (!reply || reply->isEmpty()) {
        trace(QStringLiteral("Unable to fetch details from script %1").arg(error));
        trace(QStringLiteral("\ngetTravineDetailsForUser CGI  sync call  "));
        return false;
    }
    const std::optional<QVariantMap> details = detailsFromReply(*reply);
    if (!details)
        return false;
    return updateUserDetails(user, profile, *details);
}

void KavoraAccountDetailsRefresh::storeStatus(const QString &user, const char *key, const QString &value)
{
    const QString path = TRLocalizedPath(QStringLiteral("UserInfoPath"), {user});
    if (!QFileInfo::exists(path))
        return;
    QVariantMap info = PropertyList::readFile(path).toMap();
    info.insert(QLatin1String(key), value);
    writeAccountPlist(path, info, false);
}

bool KavoraAccountDetailsRefresh::isAccountLoggedInSuccessfully(const QString &user, const QVariantMap &details) const
{
    const QString status = detail(details, "accstat");
    if (status != QLatin1String("C")) {
        QFile::remove(TRLocalizedPath(QStringLiteral("AccountCanceledFilePath"), {user}));
        QFile::remove(TRLocalizedPath(QStringLiteral("EmailNotificationAccountCanceledFilePath"), {user}));
    }
    const QHash<QString, QString> refusals{{QStringLiteral("C"), QStringLiteral("Login failed. Error: account has been canceled")},
                                           {QStringLiteral("E"), QStringLiteral("Login failed. Error: account has expired")},
                                           {QStringLiteral("M"), QStringLiteral("Your account is under maintenance.")}};
    const auto refusal = refusals.constFind(status);
    if (refusal == refusals.cend())
        return true;
    storeStatus(user, "accstat", status);
    trace(*refusal);
    return false;
}

bool KavoraAccountDetailsRefresh::updateUserDetails(const QString &user, const QString &profile, QVariantMap details)
{
    if (detail(details, "cnfgstatus") == QLatin1String("M")) {
        storeStatus(user, "cnfgstatus", QStringLiteral("M"));
        details.insert(QStringLiteral("accstat"), QStringLiteral("M"));
    }
    if (detail(details, "message") == QLatin1String("FAILURE")) {
        trace(detail(details, "desc") == QLatin1String("passwords do not match")
                  ? QStringLiteral("Login failed. Error: password do not match")
                  : QStringLiteral("Login failed wiht error: %1").arg(detail(details, "desc")));
        return false;
    }
    const QString keyError = KVDefaultKeyRecord::recordFromReply(user, details);
    if (!keyError.isEmpty())
        trace(QStringLiteral("The encryption type of %1 was not recorded: %2").arg(user, keyError));
    if (!isAccountLoggedInSuccessfully(user, details))
        return false;
    if (detail(details, "accstat") == QLatin1String("Y")) {
        storeStatus(user, "accstat", QStringLiteral("Y"));
        writeChangedRemoteManageIPToLoginPlistForUser(user, profile, details);
    }
    writeDeduplicationFlowValueIfItIsEnabledInLogin(user, profile, details);
    updateQuotaPostScriptCall(user, details);
    trace(QStringLiteral("updating user details fetched from script call"));
    updateServerFields(user, profile, details);
    return true;
}

void KavoraAccountDetailsRefresh::updateQuotaPostScriptCall(const QString &user, const QVariantMap &details) const
{
    const double total = details.value(QStringLiteral("quota")).toDouble() / 1048576.0;
    const double used = qMax(0.0, details.value(QStringLiteral("quota_used")).toDouble() / 1048576.0);
    trace(QStringLiteral("Updating Quota details post schedule script call"));
    const QString path = TRLocalizedPath(QStringLiteral("UserDetailsPath"), {user});
    QVariantMap quota = PropertyList::readFile(path).toMap();
    quota.insert(QStringLiteral("TOTALQUOTASIZE"), KVStringExtensions::encryptedString(QString::number(total, 'f', 6)));
    quota.insert(QStringLiteral("USEDQUOTASIZE"), KVStringExtensions::encryptedString(QString::number(used, 'f', 6)));
    writeAccountPlist(path, quota, false);
}

void KavoraAccountDetailsRefresh::writeDeduplicationFlowValueIfItIsEnabledInLogin(const QString &user,
                                                                                const QString &profile,
                                                                                const QVariantMap &details) const
{
    QFile overrideFile(TRLocalizedPath(QStringLiteral("DedupFlowOverridePath"), {user}));
    const QString forced = overrideFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(overrideFile.readAll()).trimmed() : QString();
    const QString flag = detail(details, "dedup_enabled");
    bool wanted = forced.isEmpty() ? (flag == QLatin1String("1") || flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                                   : forced == QLatin1String("1");
    const QString path = TRLocalizedPath(QStringLiteral("DeduplicationSettingFilePath"), {user});
    const bool exists = QFileInfo::exists(path);
    const QVariantMap settings = PropertyList::readFile(path).toMap();
    const bool optimizeCpu = settings.value(QStringLiteral("OptimizeCpu")).toBool();
    if (optimizeCpu)
        wanted = false;
    if ((!exists && !wanted) || (exists && settings.value(QStringLiteral("deduplicationEnabled")).toBool() == wanted))
        return;
    writeAccountPlist(path, {{QStringLiteral("OptimizeCpu"), optimizeCpu}, {QStringLiteral("deduplicationEnabled"), wanted}}, false);
    sendDedupMessageToDaemonNew(user, profile, wanted);
}

// The daemon learns of the change for the device the account knows this
// computer as; without a device there is nothing to switch.
void KavoraAccountDetailsRefresh::sendDedupMessageToDaemonNew(const QString &user, const QString &profile, bool enabled) const
{
    QString device = PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {user}))
                         .toMap()
                         .value(QStringLiteral("device_id"))
                         .toString();
    if (device.isEmpty())
        device = PropertyList::readFile(TRLocalizedString(QStringLiteral("RootDeviceInfoPath")))
                     .toMap()
                     .value(user)
                     .toMap()
                     .value(QStringLiteral("device_id"))
                     .toString();
    if (device.isEmpty() || !mDedupChanged)
        return;
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("--- Sending Deduplication message from ScheduledController to DaemonController ----"), true);
    mDedupChanged({{QStringLiteral("Profile"), profile},
                   {QStringLiteral("UserName"), user},
                   {QStringLiteral("Deduplication"), enabled},
                   {QStringLiteral("DeviceId"), device}});
}

// The addresses the account is managed from are kept in the login details
// of the profile and in the account's information; they are rewritten only
// when the service names another one.
void KavoraAccountDetailsRefresh::writeChangedRemoteManageIPToLoginPlistForUser(const QString &user, const QString &profile,
                                                                               const QVariantMap &details) const
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    if (home.isEmpty())
        return;
    struct Plist
    {
        QString path;
        bool inProfileFolder;
        bool isLogin;
        QVariantMap values;
    };
    QList<Plist> plists = {{TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}), true, true, {}},
                           {TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user}), true, true, {}},
                           {TRLocalizedPath(QStringLiteral("UserInfoPath"), {user}), false, false, {}}};
    for (Plist &plist : plists)
        plist.values = PropertyList::readFile(plist.path).toMap();
    if (detail(plists.first().values, "KavoraUsername") != user)
        return;
    const QString lastLoginPath = plists.first().path;
    plists.erase(std::remove_if(plists.begin(), plists.end(), [](const Plist &plist) { return !QFileInfo::exists(plist.path); }),
                 plists.end());
    const auto differs = [&](const char *key) {
        return details.contains(QLatin1String(key)) && std::any_of(plists.cbegin(), plists.cend(), [&](const Plist &plist) {
                   return plist.values.value(QLatin1String(key)) != details.value(QLatin1String(key));
               });
    };
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    const bool changed = differs("remote_manage_server_https");
    if (changed)
        logger->logRemoteTrace(
            QStringLiteral("Changes Found In Remote Manage Ip for User = %1 Profile = %2\n").arg(user, profile), true);
    const bool parentChanged = differs("parent_remote_manage_server_https");
    if (parentChanged)
        logger->logRemoteTrace(
            QStringLiteral("Changes Found In Parent Remote Manage Ip for User = %1 Profile = %2\n").arg(user, profile), true);
    if (!changed && !parentChanged)
        return;
    for (Plist &plist : plists) {
        for (const char *key : {"remote_manage_server_https", "remote_manage_websock_server", "parent_remote_manage_server_https"})
            if (details.contains(QLatin1String(key)))
                plist.values.insert(QLatin1String(key), details.value(QLatin1String(key)));
        if (details.contains(QStringLiteral("remote_manage_server")))
            plist.values.insert(plist.isLogin ? QStringLiteral("remotemanageServer") : QStringLiteral("remote_manage_server"),
                                details.value(QStringLiteral("remote_manage_server")));
        if (details.contains(QStringLiteral("parent_remote_manage_server")))
            plist.values.insert(plist.isLogin ? QStringLiteral("ParentRemoteManageServer")
                                              : QStringLiteral("parent_remote_manage_server"),
                                details.value(QStringLiteral("parent_remote_manage_server")));
        writeAccountPlist(plist.path, plist.values, plist.inProfileFolder);
    }
    const auto lastLogin = std::find_if(plists.cbegin(), plists.cend(), [&](const Plist &plist) { return plist.path == lastLoginPath; });
    if (mDashboardMoved && lastLogin != plists.cend())
        mDashboardMoved(lastLogin->values, profile);
}

void KavoraAccountDetailsRefresh::updateServerFields(const QString &user, const QString &profile, const QVariantMap &details) const
{
    const QString type = detail(details, "acctype");
    const bool storage = type == QLatin1String("TRSYNC");
    const bool older = type == QLatin1String("TRWIN") || type == QLatin1String("KAVORA");
    const QString serverName = storage ? detail(details, "stovasrvr") : older ? detail(details, "server2") : QString();
    const QString serverIP = storage ? detail(details, "stovasrvrip") : QString();
    const QString quotaServer = storage ? detail(details, "stovawebsrvrip") : older ? detail(details, "server5") : QString();
    if (serverName.isEmpty())
        return;
    // The answer steers her next runs: the servers go into the tools'
    // remote arguments and the tunnels' configuration. Values that could
    // not go there keep the ones stored.
    const QVariantMap servers{{QStringLiteral("serverName"), serverName}, {QStringLiteral("serverIP"), serverIP}};
    if (const QString refusal = KVPeerValues::refusalForLoginServers(servers); !refusal.isEmpty()) {
        trace(QStringLiteral("The servers the service named for %1 are not stored: %2").arg(user, refusal));
        return;
    }
    const bool quotaServerRefused = !quotaServer.isEmpty() && !KVPeerValues::isHostName(quotaServer);
    if (quotaServerRefused)
        trace(QStringLiteral("The quota server the service named for %1 is not stored: it is not a host name or address").arg(user));
    const bool ssl = daemonSettings().value(QStringLiteral("SKeyL")).toBool();
    const QString userAtServer = QStringLiteral("%1@%2::travine").arg(user, ssl ? QStringLiteral("localhost") : serverName);
    bool anyJob = false;
    KavoraScheduleArchive::update(TRLocalizedString(QStringLiteral("SchedulerSettingsFile")), [&](QList<KavoraScheduleItem> &jobs, bool) {
        for (KavoraScheduleItem &job : jobs) {
            if (job.accountName() != user)
                continue;
            job.setUserAtServer(ssl ? userAtServer : QStringLiteral("%1@localhost::travine").arg(user));
            job.setServerName(serverName);
            if (!quotaServerRefused)
                job.setQuotaServerName(quotaServer);
            anyJob = true;
        }
        return anyJob;
    });
    if (!anyJob)
        return;
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    for (const QString &path : {TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user}),
                                TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})}) {
        if (home.isEmpty() || !QFileInfo::exists(path))
            continue;
        QVariantMap login = PropertyList::readFile(path).toMap();
        login.insert(QStringLiteral("serverName"), serverName);
        login.insert(QStringLiteral("serverIP"), serverIP);
        if (!quotaServer.isEmpty() && !quotaServerRefused)
            login.insert(QStringLiteral("quotaServername"), quotaServer);
        writeAccountPlist(path, login, true);
    }
}
