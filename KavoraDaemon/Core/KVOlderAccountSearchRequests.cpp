#include "KavoraDaemon/Core/KVOlderAccountSearchRequests.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Core/KVPeerSearchHolds.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreSearchController.h"
#include "KavoraDaemon/CoreOperation/KavoraStunnelClient.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/OperationManager/StovaSessionController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QHash>
#include <QTcpSocket>
#include <QTimer>

namespace {

QString requestText(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// The search each user holds, so that a new one stops the one before.
KVPeerSearchHolds &olderSearches()
{
    static KVPeerSearchHolds searches;
    return searches;
}

// An error of the client goes back to the page as a line of text.
constexpr qsizetype kReasonLength = 400;

} // namespace

QString KVOlderAccountSearchRequests::folderRefusal(const QString &folder)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return QStringLiteral("The folder searched must be a path from the top of the account.");
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return QStringLiteral("The folder searched may not hold \".\" or \"..\".");
    }
    if (KVServerNames::hasControlCharacter(folder))
        return QStringLiteral("The folder searched may not hold a control character.");
    return {};
}

bool KVOlderAccountSearchRequests::nameMatches(const QString &path, const QString &key)
{
    return nameMatches(path, KVStringExtensions::searchExpression(key));
}

bool KVOlderAccountSearchRequests::nameMatches(const QString &path, const std::optional<ShellPattern> &key)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    return !name.isEmpty() && key && key->matches(name);
}

void KVOlderAccountSearchRequests::start(QTcpSocket *socket, const std::optional<uid_t> &peer, const QString &account,
                                         const QString &profile, const QVariantMap &request)
{
    if (!socket)
        return;
    auto *search = new KVOlderAccountSearchRequests(socket, request);
    olderSearches().begin(peer, socket, search, [search] { search->stop(); });
    QObject::connect(socket, &QObject::destroyed, QCoreApplication::instance(),
                     [socket] { olderSearches().connectionClosed(socket); });
    const QString refused = search->begin(account, profile);
    if (!refused.isEmpty())
        search->finish(refused);
}

KVOlderAccountSearchRequests::KVOlderAccountSearchRequests(QTcpSocket *socket, const QVariantMap &request)
    : mSocket(socket), mRequest(request), mOperation(std::make_shared<KavoraOperationDataModel>())
{
    // A restore from the account: the search's plain online form.
    mOperation->setOperationType(2);
    mOperation->setOperationDetailedType(0);
}

KVOlderAccountSearchRequests::~KVOlderAccountSearchRequests()
{
    KavoraStunnelClient::stop(KavoraStunnelClient::Restore, this);
    if (KavoraRestoreSearchController *search = std::exchange(mSearch, nullptr)) {
        search->setDelegate(nullptr);
        search->cancelSearch();
        KavoraRestoreSearchController::deleteOnMainThread(search);
    }
}

QString KVOlderAccountSearchRequests::begin(const QString &account, const QString &profile)
{
    mFolder = requestText(mRequest, "Root").isEmpty() ? QStringLiteral("/") : requestText(mRequest, "Root");
    mKey = requestText(mRequest, "SearchKey").trimmed();
    mKeyPattern = KVStringExtensions::searchExpression(mKey);
    mSkip = std::max<qint64>(0, mRequest.value(QStringLiteral("RowId")).toLongLong());
    if (const QString refused = folderRefusal(mFolder); !refused.isEmpty())
        return refused;
    if (mKey.isEmpty())
        return QStringLiteral("Type a name to search for.");
    if (!TRUtility::isSafeFileName(account))
        return QStringLiteral("The connection is bound to no account.");
    const StovaSessionController::AccountLogin read =
        StovaSessionController::readAccountLogin(account, profile, UserDatabase::homeDirectoryForUser(profile));
    if (read.login.isEmpty())
        return QStringLiteral("The account's sign-in details on this computer cannot be read.");
    if (!read.older)
        return QStringLiteral("Only an account of the older type is searched through the daemon.");
    if (!read.refusal.isEmpty())
        return read.refusal;
    mUser = std::make_shared<KavoraUserData>(read.user);
    // The search hands the client the password it holds in its encoded
    // place; the older type's client takes the plain one, as the restore
    // sessions' engines do.
    mUser->setEncodedPwd(read.user.loggedPassword());
    QString refused;
    if (!KavoraStunnelClient::chooseConnection(KavoraStunnelClient::Restore, *mUser, this, [this] { return !mStopped; }, &refused))
        return refused.isEmpty() ? QStringLiteral("The connection to the server could not be made.") : refused;
    KVSupportFileManager paths;
    paths.setProfileName(profile);
    paths.setUserName(account);
    paths.setKavoraUserName(account);
    // The client lists the folder whole; the names it lists are below it.
    const QString folder = mFolder.endsWith(QLatin1Char('/')) ? mFolder : mFolder + QLatin1Char('/');
    mSearch = new KavoraRestoreSearchController(mUser);
    mSearch->setDelegate(this);
    mSearch->setIsStova(false);
    mSearch->setExecutorPath(TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")));
    mSearch->setMKVSupportFileManger(paths);
    mSearch->setMIsLocalSearch(false);
    mSearch->setReportsFolders(true);
    mSearch->setOpType(0);
    mSearch->setSearchKey(QString());
    mSearch->setPathRoot(folder);
    mSearch->setParentFolderPath(folder);
    daemonTrace(QStringLiteral("%1 below %2 for account %3 profile %4 from hit %5").arg(kMessageName, mFolder, account, profile).arg(mSkip));
    mSearch->startSearchWithProcessLib();
    return {};
}

void KVOlderAccountSearchRequests::searchDidReceiveData(const QVariantList &records, KavoraRestoreSearchController *search)
{
    for (const QVariant &value : records) {
        if (mMore)
            return;
        const QVariantMap record = value.toMap();
        const QString path = requestText(record, "FileName");
        const bool folder = requestText(record, "FileType") == QLatin1String("D");
        if (!nameMatches(folder ? path.chopped(1) : path, mKeyPattern) || ++mMatched <= mSkip)
            continue;
        if (mHits.size() == kPageLimit) {
            // A page is all the page asked for: the listing stops here.
            mMore = true;
            search->cancelSearch();
            return;
        }
        mHits.append(QVariantMap{{QStringLiteral("FileName"), path},
                                 {QStringLiteral("FileSize"), requestText(record, "FileSize")},
                                 {QStringLiteral("FileModificationDate"), requestText(record, "FileModificationDate")},
                                 {QStringLiteral("FileType"), folder ? QStringLiteral("D") : QStringLiteral("F")},
                                 {QStringLiteral("RefId"), QString::number(mMatched)}});
    }
}

void KVOlderAccountSearchRequests::searchDidFinishSuccessfully(KavoraRestoreSearchController *)
{
    finish(QString());
}

void KVOlderAccountSearchRequests::searchDidFailWithError(const QString &error, KavoraRestoreSearchController *)
{
    const QString reason = error.trimmed().left(kReasonLength);
    finish(reason.isEmpty() ? QStringLiteral("The account could not be listed.") : reason);
}

void KVOlderAccountSearchRequests::searchDidCancel(KavoraRestoreSearchController *)
{
    finish(mMore ? QString() : QStringLiteral("The search was stopped."));
}

// The asking connection, while it lasts, hears that its search stopped: a
// search of another of her connections may have stopped it, and the page
// there waits for an answer (the page that asked again drops it by its
// "SearchId").
void KVOlderAccountSearchRequests::stop()
{
    mStopped = true;
    if (mSearch)
        mSearch->cancelSearch();
    else
        finish(QStringLiteral("The search was stopped."));
}

// Answers once; the search goes once the report that ended it is over.
void KVOlderAccountSearchRequests::finish(const QString &reason)
{
    QVariantMap answer{{QStringLiteral("Root"), mRequest.value(QStringLiteral("Root"))},
                       {QStringLiteral("SearchKey"), mRequest.value(QStringLiteral("SearchKey"))},
                       {QStringLiteral("RowId"), mRequest.value(QStringLiteral("RowId"))},
                       {QStringLiteral("SearchId"), mRequest.value(QStringLiteral("SearchId"))},
                       {QStringLiteral("Status"), reason.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failed")}};
    if (reason.isEmpty()) {
        answer.insert(QStringLiteral("Hits"), mHits);
        answer.insert(QStringLiteral("More"), mMore);
    } else {
        answer.insert(QStringLiteral("Reason"), reason);
    }
    daemonTrace(QStringLiteral("%1 below %2: %3 %4 hit(s) %5").arg(kMessageName, mFolder, requestText(answer, "Status")).arg(mHits.size()).arg(reason));
    if (QTcpSocket *socket = mSocket.data()) {
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), kMessageName}, {QStringLiteral("data"), answer}});
    }
    olderSearches().end(this);
    mSocket = nullptr;
    if (mSearch)
        mSearch->setDelegate(nullptr);
    QTimer::singleShot(0, QCoreApplication::instance(), [this] { delete this; });
}
