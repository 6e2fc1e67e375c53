#include "KavoraDaemon/LocalDatabase/KVServerListing.h"

#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetailsUpdate.h"
#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "KavoraDaemon/Foundations/KVPeerValues.h"
#include "KavoraDaemon/LocalDatabase/KVServerListingParser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrlQuery>

#include <cstdio>

using kavora::daemon::KVDatabaseWrapper;

namespace {

constexpr int kDeleteTimeoutMs = 900 * 1000;
constexpr int kListingTimeoutMs = 7200 * 1000;
constexpr int kPresenceTimeoutMs = 900 * 1000;
constexpr qint64 kListingChunkBytes = 16384;
const QString kFinalListingFile = QStringLiteral("filelist_final.ldb");

void listingTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Server listing: ") + text, true);
}

QString listingFolder(const QString &user)
{
    return TRLocalizedPath(QStringLiteral("LDBFolder"), {user});
}

QString workFolderOf(const QString &user)
{
    return TRLocalizedString(QStringLiteral("LDBListingFolder")) + QLatin1Char('/') + user;
}

// A fresh folder of root's alone.
bool makeListingWorkFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    return QDir().mkpath(folder)
        && QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The older service keeps the accounts whose host begins with "www." on
// the scripts without the "_long" suffix.
QString listingScriptName(const KVServerListing::Account &account, const char *shortName, const char *longName)
{
    return QLatin1String(account.webHost.startsWith(QLatin1String("www.")) ? shortName : longName);
}

URLConnection::Response postListingForm(const QString &url, const QList<QPair<QString, QString>> &fields, int timeoutMs)
{
    return KVDaemonWebService::send(KVWebRequest::formRequest(QUrl(url), KVWebRequest::formBody(fields),
                                                              KVDaemonWebService::tlsConfiguration(), timeoutMs));
}

} // namespace

KVServerListing::KVServerListing(Fetch fetch, ShouldStop shouldStop, Waits waits)
    : mFetch(std::move(fetch)), mShouldStop(std::move(shouldStop)), mWaits(waits)
{
}

std::optional<QString> KVServerListing::scriptURL(const QString &host, const QString &script)
{
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? host : host.left(colon);
    if (!KVPeerValues::isHostName(name) || (colon >= 0 && !KVPeerValues::isPort(host.mid(colon + 1))))
        return std::nullopt;
    return QStringLiteral("https://%1/cgi-bin/%2").arg(host, script);
}

bool KVServerListing::pause(int seconds) const
{
    const QDeadlineTimer until(qint64(seconds) * 1000);
    while (!until.hasExpired()) {
        if (mShouldStop && mShouldStop())
            return false;
        QThread::msleep(quint64(std::min<qint64>(200, std::max<qint64>(1, until.remainingTime()))));
    }
    return !(mShouldStop && mShouldStop());
}

bool KVServerListing::accountFromDetails(const KVLDBDetailsUpdate &details, Account *account) const
{
    const QString &user = details.user();
    account->user = user;
    account->moduleUser = details.value(QStringLiteral("User Name")).toString();
    account->password = KVStringExtensions::decryptedString(details.value(QStringLiteral("Password")).toString());
    account->webHost = details.value(QStringLiteral("WebDAVServer")).toString();
    account->serverIP = details.value(QStringLiteral("Server IP")).toString();
    QString refusal;
    if (!scriptURL(account->webHost, QString()))
        refusal = QStringLiteral("the web host \"%1\" is no host name").arg(account->webHost);
    else if (account->password.isEmpty())
        refusal = QStringLiteral("there is no password");
    else
        refusal = KVPeerValues::refusalForAccount(account->moduleUser, account->serverIP);
    if (refusal.isEmpty())
        return true;
    listingTrace(QStringLiteral("the listing of %1 is refused: %2").arg(user, refusal));
    return false;
}

bool KVServerListing::performListingUsingCGIScript(KVLDBDetailsUpdate &details)
{
    const QString &user = details.user();
    const QString workFolder = workFolderOf(user);
    if (!makeListingWorkFolder(workFolder)) {
        listingTrace(QStringLiteral("cannot make the work folder %1").arg(workFolder));
        return false;
    }
    mIsInvalidAccount = false;
    if (KVLDBDetails::isYes(details.value(QStringLiteral("Account Type"))))
        return StovaBasedLDBUpdate(details, workFolder);
    Account account;
    if (!accountFromDetails(details, &account))
        return false;
    deleteListingFilesFromServer(account);
    if (!sendListingRequest(account) || !checkForListingInitiation(account)) {
        listingTrace(QStringLiteral("the listing of %1 did not start").arg(user));
        return false;
    }
    const bool replaced = performListingUsingRSync(account, workFolder, details);
    QDir(workFolder).removeRecursively();
    return replaced;
}

void KVServerListing::deleteListingFilesFromServer(const Account &account) const
{
    // The reply is not looked at: files that stay are deleted again before
    // the next listing.
    postListingForm(*scriptURL(account.webHost, listingScriptName(account, "delete_mac_1206.cgi", "delete_mac_long_1206.cgi")),
         {{QStringLiteral("user"), account.moduleUser},
          {QStringLiteral("password"), account.password},
          {QStringLiteral("path1"), kFinalListingFile},
          {QStringLiteral("path2"), QStringLiteral("filelist.ldb")}},
         kDeleteTimeoutMs);
}

QString KVServerListing::serviceHost(const QString &webHost, HostRole role)
{
    static const QStringList publicHosts = {QStringLiteral("www.kavora.com"), QStringLiteral("web.kavora.com")};
    if (!publicHosts.contains(webHost, Qt::CaseInsensitive))
        return webHost;
    return role == HostRole::WebDAV ? QStringLiteral("webdav.kavora.com") : QStringLiteral("app.kavora.com");
}

bool KVServerListing::sendListingRequest(const Account &account)
{
    const QString url = *scriptURL(serviceHost(account.webHost, HostRole::WebDAV), listingScriptName(account, "localdb_list_files_server.cgi",
                                                               "localdb_list_files_server_long.cgi"));
    for (int failures = 0;; ++failures) {
        const URLConnection::Response response =
            postListingForm(url, {{QStringLiteral("user"), account.moduleUser}, {QStringLiteral("passwd"), account.password}},
                 kListingTimeoutMs);
        if (response.answered()) {
            mIsInvalidAccount = QString::fromUtf8(response.body).trimmed().contains(QLatin1String("Invalid"));
            if (mIsInvalidAccount)
                listingTrace(QStringLiteral("the web host calls %1 invalid").arg(account.user));
            return !mIsInvalidAccount;
        }
        if (failures >= kRequestRetries)
            return false;
        listingTrace(QStringLiteral("Listing Retrying : %1").arg(failures + 1));
        if (!pause(mWaits.requestRetrySecs))
            return false;
    }
}

bool KVServerListing::isPresent(const QString &host, const Account &account, int number) const
{
    const std::optional<QString> base = scriptURL(host, QStringLiteral("ldb_file_present.cgi"));
    if (!base)
        return false;
    QUrl url(*base);
    url.setQuery(QUrlQuery{{QStringLiteral("user"), account.moduleUser}, {QStringLiteral("num"), QString::number(number)}});
    KVHttpRequest request = KVWebRequest::formRequest(url, {}, KVDaemonWebService::tlsConfiguration(), kPresenceTimeoutMs);
    request.method = QByteArrayLiteral("GET");
    const URLConnection::Response response = KVDaemonWebService::send(request);
    return response.answered() && response.status < 400 && KVServerListingParser::isPresentReply(response.body);
}

bool KVServerListing::checkForListingInitiation(const Account &account) const
{
    // The start is asked of the application host that stands beside a web host.
    QString host = serviceHost(account.webHost, HostRole::Application);
    if (host.startsWith(QLatin1String("web")))
        host.replace(QLatin1String("web"), QLatin1String("app"));
    for (int round = 0; round < kStartRounds; ++round) {
        if (mIsInvalidAccount)
            return false;
        if (isPresent(host, account, 1) || isPresent(host, account, 2))
            return true;
        if (!pause(mWaits.startRoundSecs))
            return false;
    }
    return false;
}

bool KVServerListing::performListingUsingRSync(const Account &account, const QString &workFolder, KVLDBDetailsUpdate &details)
{
    bool present = false;
    for (int ask = 0; ask < kFinalAsks && !present; ++ask) {
        present = isPresent(serviceHost(account.webHost, HostRole::WebDAV), account, 2);
        if (!present && !pause(mWaits.finalAskSecs))
            return false;
    }
    if (!present) {
        listingTrace(QStringLiteral("the final listing of %1 never came").arg(account.user));
        return false;
    }
    const QString listingFile = workFolder + QLatin1Char('/') + kFinalListingFile;
    bool fetched = false;
    for (int run = 0; run < kFetchRuns && !fetched; ++run) {
        QString error;
        fetched = mFetch && mFetch(account, listingFile, &error);
        if (!fetched) {
            listingTrace(QStringLiteral("the final listing of %1 could not be fetched: %2").arg(account.user, error));
            if (run + 1 < kFetchRuns && !pause(mWaits.fetchRetrySecs))
                return false;
        }
    }
    deleteListingFilesFromServer(account);
    if (!fetched)
        return false;
    const QString newDatabase = KVDatabaseWrapper::masterPath(workFolder, account.user);
    if (!parseAndCreateLDBFile(listingFile, newDatabase))
        return false;
    QString error;
    if (!KVDatabaseWrapper::writeDeleteJournal(listingFolder(account.user),
                                                      {KVServerListingParser::ldbAutosyncPathWithString(QLatin1Char('/') + kFinalListingFile),
                                                       KVServerListingParser::ldbAutosyncPathWithString(QStringLiteral("/filelist.ldb"))},
                                                      &error))
        listingTrace(QStringLiteral("the listing files' rows of %1 stay: %2").arg(account.user, error));
    return mergeFinalLDBtoLocalLDB(details, newDatabase, workFolder);
}

bool KVServerListing::parseAndCreateLDBFile(const QString &listingFile, const QString &newDatabase)
{
    QString error;
    if (!KVDatabaseWrapper::insertRows(newDatabase, {}, &error)) {
        listingTrace(QStringLiteral("cannot make %1: %2").arg(newDatabase, error));
        return false;
    }
    bool written = true;
    KVServerListingParser parser([&](const QMap<QString, QStringList> &folders) {
        QList<QVariantList> rows;
        for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder)
            for (const QString &line : folder.value())
                if (std::optional<QVariantList> row = KVServerListingParser::rowForFileLine(folder.key(), line))
                    rows.append(*row);
        if (written && !KVDatabaseWrapper::insertRows(newDatabase, rows, &error))
            written = false;
    });
    QFile file(listingFile);
    if (!file.open(QIODevice::ReadOnly)) {
        listingTrace(QStringLiteral("cannot read %1").arg(listingFile));
        return false;
    }
    for (QByteArray chunk = file.read(kListingChunkBytes); !chunk.isEmpty(); chunk = file.read(kListingChunkBytes))
        parser.didReadData(chunk);
    parser.didReadData({});
    if (parser.undecodableLines() > 0)
        listingTrace(QStringLiteral("%1 lines of the listing are no UTF-8 text and were left out").arg(parser.undecodableLines()));
    if (parser.isInvalidAccount()) {
        listingTrace(QStringLiteral("the server refused the listing: Invalid account."));
        return false;
    }
    if (!written)
        listingTrace(QStringLiteral("cannot write %1: %2").arg(newDatabase, error));
    return written;
}

bool KVServerListing::mergeFinalLDBtoLocalLDB(KVLDBDetailsUpdate &details, const QString &newDatabase, const QString &workFolder)
{
    const QString &user = details.user();
    const QString folder = listingFolder(user);
    const QString current = KVDatabaseWrapper::masterPath(folder, user);
    QString error;
    if (QFileInfo(current).isFile() && !KVDatabaseWrapper::carryOverBackupInformation(current, newDatabase, &error))
        listingTrace(QStringLiteral("the backup marks of %1 could not be carried over: %2").arg(user, error));
    // The new listing takes the old one's place in one rename, so that a
    // failure on the way leaves the old listing whole.
    const QString staged = current + QStringLiteral(".new");
    QFile::remove(staged);
    const bool replaced = QDir().mkpath(folder) && QFile::copy(newDatabase, staged)
        && std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(current).constData()) == 0;
    QFile::remove(staged);
    QDir(workFolder).removeRecursively();
    if (!replaced) {
        listingTrace(QStringLiteral("cannot put the new listing of %1 in place").arg(user));
        return false;
    }
    // Marked done only once the new listing is in place: a listing that
    // could not be put there is due again.
    details.set({{QStringLiteral("Is listing done for recalculate"), true},
                 {QStringLiteral("Login Date"), KVLDBDetails::loginDateNow()}});
    listingTrace(QStringLiteral("the listing of %1 is in place").arg(user));
    return true;
}

bool KVServerListing::StovaBasedLDBUpdate(KVLDBDetailsUpdate &details, const QString &workFolder)
{
    const QString &user = details.user();
    const QString newDatabase = KVDatabaseWrapper::masterPath(workFolder, user);
    QString error;
    if (!KVDatabaseWrapper::insertRows(newDatabase, {}, &error)) {
        listingTrace(QStringLiteral("cannot make %1: %2").arg(newDatabase, error));
        return false;
    }
    return mergeFinalLDBtoLocalLDB(details, newDatabase, workFolder);
}
