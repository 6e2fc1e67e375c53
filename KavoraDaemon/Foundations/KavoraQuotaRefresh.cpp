#include "KavoraDaemon/Foundations/KavoraQuotaRefresh.h"

#include "KavoraDaemon/Foundations/DomainResponseHandler.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFileInfo>

#include <cmath>

namespace {

constexpr int kQuotaRequestTimeoutMs = 900 * 1000;
constexpr double kRoomMegabytes = 10;

void quotaTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

QString quotaFormat(double value, const char *format)
{
    return QString::asprintf(format, value);
}

} // namespace

KavoraQuotaRefresh::KavoraQuotaRefresh(const QString &user, const QString &home)
    : mUser(user), mHome(home)
{
    const QVariantMap login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user})).toMap();
    mPassword = KVStringExtensions::decryptedString(login.value(QStringLiteral("KavoraPassword")).toString());
    mQuotaServer = login.value(QStringLiteral("quotaServername")).toString();
}

QUrl KavoraQuotaRefresh::quotaServerURL(const QString &server, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(server, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || server.contains(QLatin1Char('@')))
        return QUrl();
    url.setPath(path);
    return url;
}

std::optional<QByteArray> KavoraQuotaRefresh::askMainServer(const QString &path, const QString &userField,
                                                            const QString &passwordField, const QString &user,
                                                            const QString &password) const
{
    if (user.isEmpty() || password.isEmpty())
        return std::nullopt;
    if (!DomainResponseHandler::isValidResponse()) {
        quotaTrace(QStringLiteral("Proxy Failure:%1 not asked").arg(path));
        return std::nullopt;
    }
    QString error;
    std::optional<QByteArray> reply =
        KVDaemonWebService::postAccountForm(path, {{userField, user}, {passwordField, password}}, kQuotaRequestTimeoutMs, &error);
    if (!reply)
        quotaTrace(QStringLiteral("Call to %1 failed: %2").arg(path, error));
    return reply;
}

KavoraQuotaRefresh::AccountStatus KavoraQuotaRefresh::accountStatusFromReply(const QByteArray &reply)
{
    if (reply.contains("Expired"))
        return Expired;
    if (reply.contains("Cancelled"))
        return Cancelled;
    return Usable;
}

KavoraQuotaRefresh::AccountStatus KavoraQuotaRefresh::isAccountExpiredForUser() const
{
    const std::optional<QByteArray> reply = askMainServer(QStringLiteral("/cgi-bin/get_account_status"), QStringLiteral("user"),
                                                          QStringLiteral("password"), mUser, mPassword);
    return reply ? accountStatusFromReply(*reply) : Usable;
}

std::optional<std::pair<QString, QString>> KavoraQuotaRefresh::quotaFigures(const QString &reply)
{
    if (reply.isEmpty() || reply.contains(QLatin1String("HTML")))
        return std::nullopt;
    const QString word = reply.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\t'), 0, 0);
    const QStringList parts = word.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    return std::make_pair(parts.at(0), parts.at(1));
}

std::optional<QStringList> KavoraQuotaRefresh::linkedAccountFromReply(const QString &reply)
{
    const QStringList parts = reply.trimmed().split(QLatin1Char(':'));
    // A "travine" reply without its plan counts as a failed lookup.
    if (parts.size() < 5 || parts.first() != QLatin1String("travine"))
        return std::nullopt;
    return QStringList{parts.at(1), parts.at(2), parts.at(3)};
}

std::optional<QByteArray> KavoraQuotaRefresh::askQuotaServer(const QString &password, QString *error) const
{
    const QUrl url = quotaServerURL(mQuotaServer, QStringLiteral("/cgi-bin/recalculate_mac.cgi"));
    if (!url.isValid()) {
        *error = QStringLiteral("no usable quota server (%1)").arg(mQuotaServer);
        return std::nullopt;
    }
    if (!DomainResponseHandler::isValidResponse()) {
        *error = QStringLiteral("Proxy Failure:recalculate quota not asked");
        return std::nullopt;
    }
    const URLConnection::Response response =
        KVDaemonWebService::postForm(url, {{QStringLiteral("USER"), mUser}, {QStringLiteral("PASSWD"), password}}, kQuotaRequestTimeoutMs);
    if (!response.answered() || response.status >= 400) {
        *error = response.answered() ? QStringLiteral("the quota server answered %1").arg(response.status) : response.error;
        return std::nullopt;
    }
    return response.body;
}

void KavoraQuotaRefresh::storeTotal(double megabytes) const
{
    QVariantMap figures = KVQuotaRecord::getQuotaDetailsForUser(mUser);
    figures.insert(QStringLiteral("TOTALQUOTASIZE"), quotaFormat(megabytes, "%0.2lf"));
    KVQuotaRecord::updateQuotaDetails(mUser, figures);
}

void KavoraQuotaRefresh::updateQuota() const
{
    const bool missing = !QFileInfo::exists(KVQuotaRecord::path(mUser));
    if (missing || KVQuotaRecord::getQuotaDetailsForUser(mUser).value(QStringLiteral("TOTALQUOTASIZE")).toDouble() <= 0)
        recalculateQuota();
}

void KavoraQuotaRefresh::recalculateQuota() const
{
    quotaTrace(QStringLiteral("Start of recalculateQuota In RiridevedOvuController"));
    QString error;
    const std::optional<QByteArray> reply = mPassword.isEmpty() ? std::nullopt : askQuotaServer(mPassword, &error);
    if (!reply) {
        quotaTrace(QStringLiteral("Call to recalculate CGI call Failed due to following reason (%1)").arg(error));
    } else if (reply->isEmpty()) {
        quotaTrace(QStringLiteral("Call to recalculate CGI call Failed due to quotaString() is invalid reason  "));
    } else if (const auto figures = quotaFigures(QString::fromUtf8(*reply))) {
        double used = figures->second.trimmed().toDouble() / 1024;
        if (!(used >= 0)) {
            quotaTrace(QStringLiteral("Call to recalculate CGI call-- Failed  due invalid Used Quota Value  (%1) -- Quota String (%2) ")
                           .arg(used)
                           .arg(QString::fromUtf8(*reply)));
            used = 0;
        }
        QVariantMap record = KVQuotaRecord::getQuotaDetailsForUser(mUser);
        record.insert(QStringLiteral("USEDQUOTASIZE"), quotaFormat(used, "%lf"));
        KVQuotaRecord::updateQuotaDetails(mUser, record);
    } else {
        quotaTrace(QStringLiteral("Call to recalculate CGI call Failed either due to values are not proper or  quotaString(%1) is invalid reason  ")
                       .arg(QString::fromUtf8(*reply)));
    }

    quotaTrace(QStringLiteral("1. call: kavoraweb_get_travine_and_kavora_new"));
    const std::optional<QByteArray> linked = askMainServer(QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new"),
                                                           QStringLiteral("user"), QStringLiteral("pass"), mUser, mPassword);
    if (linked && !linked->isEmpty()) {
        const QStringList parts = QString::fromUtf8(*linked).trimmed().split(QLatin1Char(':'));
        if (parts.size() >= 4 && parts.first() == QLatin1String("travine")) {
            const double total = parts.at(3).toDouble() / 1048576;
            storeTotal(total);
            quotaTrace(QStringLiteral("In recalculateQuota -- total Quota Size is %1 MB").arg(quotaFormat(total, "%lf")));
        } else {
            quotaTrace(QStringLiteral("Call to recalculate CGI call  failed. Error: Unable to connect to the Server. Incorrect Username and/or Password."));
        }
    }
    quotaTrace(QStringLiteral("End of recalculateQuota In RiridevedOvuController"));
}

void KavoraQuotaRefresh::checkForTotalQuota() const
{
    const QVariantMap record = KVQuotaRecord::getQuotaDetailsForUser(mUser);
    const double free = std::round(record.value(QStringLiteral("TOTALQUOTASIZE")).toDouble()
                                   - record.value(QStringLiteral("USEDQUOTASIZE")).toDouble());
    if (free - kRoomMegabytes > 0)
        return;
    // Without a stored password there is nothing to ask with.
    if (mPassword.isEmpty()) {
        quotaTrace(QStringLiteral("\ncheckForTotalQuota: no password stored for %1\n").arg(mUser));
        return;
    }
    const std::optional<QStringList> linked = getTravineUsernamePasswordFromKavoraUsername(mUser, mPassword);
    if (linked && linked->size() >= 3)
        storeTotal(linked->at(2).toDouble() / 1048576);
}

std::optional<QStringList> KavoraQuotaRefresh::getTravineUsernamePasswordFromKavoraUsername(const QString &user,
                                                                                            const QString &password) const
{
    const QString lastLoginPath = TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {mHome});
    const bool lastLoginExists = QFileInfo::exists(lastLoginPath);
    const QVariantMap lastLogin = PropertyList::readFile(lastLoginPath).toMap();
    const bool matches = lastLogin.value(QStringLiteral("KavoraUsername")).toString() == user
                         && KVStringExtensions::decryptedString(lastLogin.value(QStringLiteral("KavoraPassword")).toString()) == password;
    QStringList candidate;
    if (lastLoginExists && matches)
        candidate = {lastLogin.value(QStringLiteral("Username")).toString(),
                     KVStringExtensions::decryptedString(lastLogin.value(QStringLiteral("Password")).toString()),
                     lastLogin.value(QStringLiteral("KavoraQuota")).toString()};
    if (!lastLoginExists || matches) {
        const QVariantMap record = KVQuotaRecord::getQuotaDetailsForUser(mUser);
        if (QFileInfo::exists(KVQuotaRecord::path(mUser))
            && record.value(QStringLiteral("TOTALQUOTASIZE")).toDouble() - record.value(QStringLiteral("USEDQUOTASIZE")).toDouble()
                   > kRoomMegabytes)
            return candidate;
    }
    quotaTrace(QStringLiteral("2. call: kavoraweb_get_travine_and_kavora_new"));
    const std::optional<QByteArray> reply = askMainServer(QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new"),
                                                          QStringLiteral("user"), QStringLiteral("pass"), user, password);
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    if (!reply) {
        logger->logDaemonSession(QStringLiteral("Login failed. Error: Invalid username or password."), true);
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(*reply).trimmed();
    if (text == QLatin1String("windows_user")) {
        logger->logDaemonSession(
            QStringLiteral("Login failed. Error:This is an Kavora for Windows account. It cannot be used with the Kavora for Mac "
                           "application, as Windows and Mac accounts are not inter-operable."),
            true);
        return std::nullopt;
    }
    if (text.isEmpty())
        return candidate;
    return linkedAccountFromReply(text);
}
