#include "KavoraDaemon/Core/KVChannelAccounts.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "CommonSources/Utility/KVAccountFolderName.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"
#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Scheduler/KavoraAccountDetailsRefresh.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "Platform/ReaderAcl.h"
#include "KavoraDaemon/Foundations/RootOnlyPlist.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int kSignInTimeoutMs = 60 * 1000;

QMutex gLock;
// Held from reading an account's holders until its folders carry them:
// two sign-ins at once must not leave the older list applied last.
QMutex gShareLock;
KVChannelAccounts::SignInCheck gCheck;
// Under gLock: each user's take-offs from each account ("<uid>/<account in
// lower case>"), so that a sign-in checked across one records nothing.
QHash<QString, quint64> gTakenOff;

QString takenOffKey(uid_t uid, const QString &account)
{
    return QString::number(uid) + QLatin1Char('/') + account.toLower();
}

QVariantMap readRecord()
{
    const QString path = KVChannelAccounts::recordPath();
    if (!RootOnlyPlist::isTrusted(path))
        return {};
    return PropertyList::readFile(path).toMap();
}

} // namespace

QString KVChannelAccounts::recordPath()
{
    return TRLocalizedString(QStringLiteral("ApplicationRootFolderPath")) + QLatin1Char('/')
           + KVAccountFolderName::kChannelAccountsRecord;
}

QStringList KVChannelAccounts::accountsOf(uid_t uid)
{
    QMutexLocker locker(&gLock);
    return readRecord().value(QString::number(uid)).toStringList();
}

bool KVChannelAccounts::holds(uid_t uid, const QString &account)
{
    return !account.isEmpty() && accountsOf(uid).contains(account, Qt::CaseInsensitive);
}

bool KVChannelAccounts::profileHolds(const QString &profile, const QString &account)
{
    uid_t uid = 0;
    return !profile.isEmpty() && UserDatabase::userIds(profile, &uid, nullptr) && holds(uid, account);
}

QList<uid_t> KVChannelAccounts::usersOf(const QString &account)
{
    const QHash<uid_t, QStringList> held = holdings();
    QList<uid_t> users;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        if (it.value().contains(account, Qt::CaseInsensitive))
            users << it.key();
    std::sort(users.begin(), users.end());
    return users;
}

QHash<uid_t, QStringList> KVChannelAccounts::holdings()
{
    QMutexLocker locker(&gLock);
    const QVariantMap record = readRecord();
    QHash<uid_t, QStringList> held;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        bool ok = false;
        const uint uid = it.key().toUInt(&ok);
        if (ok)
            held.insert(uid_t(uid), it.value().toStringList());
    }
    return held;
}

QStringList KVChannelAccounts::accounts()
{
    QMutexLocker locker(&gLock);
    QStringList all;
    for (const QVariant &held : readRecord())
        for (const QString &account : held.toStringList())
            if (!all.contains(account, Qt::CaseInsensitive))
                all << account;
    return all;
}

quint64 KVChannelAccounts::takenOffCount(uid_t uid, const QString &account)
{
    QMutexLocker locker(&gLock);
    return gTakenOff.value(takenOffKey(uid, account));
}

QString KVChannelAccounts::record(uid_t uid, const QString &account, std::optional<quint64> takenOffSeen)
{
    if (const QString refusal = KVAccountFolderName::refusal(account); !refusal.isEmpty()) {
        DaemonTrace::daemonTrace(QStringLiteral("Account %1 was not recorded for user %2: %3").arg(account).arg(uid).arg(refusal));
        return refusal;
    }
    {
        QMutexLocker locker(&gLock);
        if (takenOffSeen && gTakenOff.value(takenOffKey(uid, account)) != *takenOffSeen)
            return QStringLiteral("user %1 was taken off the account while her sign-in was checked").arg(uid);
        QVariantMap record = readRecord();
        QStringList accounts = record.value(QString::number(uid)).toStringList();
        if (accounts.contains(account, Qt::CaseInsensitive))
            return QString();
        accounts << account;
        record.insert(QString::number(uid), accounts);
        const QString error = RootOnlyPlist::write(recordPath(), record);
        if (!error.isEmpty())
            return error;
    }
    shareDetails(account);
    // Her programs read the account's entry of the computer names now.
    KVMultipleComputerState::shareParts(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")));
    return QString();
}

bool KVChannelAccounts::shareDetails(const QString &account)
{
    QMutexLocker shareLocker(&gShareLock);
    return shareFolders(account, false);
}

QString KVChannelAccounts::forget(uid_t uid, const QString &account)
{
    // Her open connections bound to it would act for it until they close:
    // their next request needs a binding that checks her again. Done once
    // she is off the record, so that no ping binds again meanwhile.
    const auto unbind = qScopeGuard([&] {
        if (KVCommandChannel *channel = KVCommandChannel::shared())
            channel->unbindAccount(uid, account);
    });
    QMutexLocker shareLocker(&gShareLock);
    QStringList spellings;
    {
        QMutexLocker locker(&gLock);
        // Also when she holds it not yet: a check of her sign-in may be out.
        ++gTakenOff[takenOffKey(uid, account)];
        QVariantMap record = readRecord();
        const QString key = QString::number(uid);
        QStringList held = record.value(key).toStringList();
        for (const QString &name : std::as_const(held))
            if (name.compare(account, Qt::CaseInsensitive) == 0)
                spellings << name;
        if (spellings.isEmpty())
            return QString();
        held.removeIf([&](const QString &name) { return spellings.contains(name); });
        if (held.isEmpty())
            record.remove(key);
        else
            record.insert(key, held);
        const QString error = RootOnlyPlist::write(recordPath(), record);
        if (!error.isEmpty())
            return error;
    }
    DaemonTrace::daemonTrace(QStringLiteral("Took account %1 off user %2: its details are read by its other holders alone")
                                 .arg(account)
                                 .arg(uid));
    // Her part of the computer names loses the account's entry.
    KVMultipleComputerState::shareParts(TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")));
    // She is off the record already; what is left is telling her apart from
    // the holders that stay in the folders' rights.
    if (!shareFolders(account, true))
        return QStringLiteral("the account's folders could not all be given to its other holders");
    return QString();
}

QString KVChannelAccounts::forgetProfile(const QString &profile, const QString &account)
{
    uid_t uid = 0;
    if (profile.isEmpty() || !UserDatabase::userIds(profile, &uid, nullptr))
        return QString();
    return forget(uid, account);
}

bool KVChannelAccounts::shareFolders(const QString &account, bool leaving)
{
    // Root reads everything: an account only root signed in to (its
    // sign-ins are never recorded) or held by nobody keeps what it had.
    QList<uid_t> users = usersOf(account);
    users.removeAll(uid_t(0));
    if (users.isEmpty() && !leaving)
        return true;
    // The holders may have spelt the name each her own way, also ones gone
    // since: each spelling's folder is the account's.
    QStringList spellings{account};
    const QString accountFolder = QFileInfo(TRLocalizedPath(QStringLiteral("UserDetailsPath"), {account})).path();
    for (const QString &name : QDir(QFileInfo(accountFolder).path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.compare(account, Qt::CaseInsensitive) == 0 && !spellings.contains(name))
            spellings << name;
    bool shared = true;
    for (const QString &name : spellings) {
        // Such a folder is the daemon's own: its readers are root alone.
        if (const QString refusal = KVAccountFolderName::refusal(name); !refusal.isEmpty()) {
            DaemonTrace::daemonTrace(QStringLiteral("No user is named a reader of %1: %2").arg(name, refusal));
            continue;
        }
        const QString path = QFileInfo(TRLocalizedPath(QStringLiteral("UserDetailsPath"), {name})).path();
        // The named account's folder is made here, before any writer puts a
        // record in it, so that none is ever open to others. A folder left
        // by a holder who goes is there or has nothing to take back.
        if ((leaving || name != account) && !QFileInfo(path).isDir())
            continue;
        if (!NoFollowFolder::open(path, true).isValid()) {
            DaemonTrace::daemonTrace(QStringLiteral("The folder of account %1 could not be made: %2")
                                         .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
            shared = false;
            continue;
        }
        const ReaderAcl::Outcome outcome = ReaderAcl::shareFolder(path, users);
        const int failure = errno;
        if (outcome == ReaderAcl::Outcome::Unsupported)
            DaemonTrace::daemonTrace(QStringLiteral("The file system of %1 keeps no access lists: the details of account "
                                                    "%2 stay readable by every user who knows its name")
                                         .arg(path, name));
        else if (outcome == ReaderAcl::Outcome::Failed)
            DaemonTrace::daemonTrace(QStringLiteral("The details of account %1 could not all be given to its users alone: %2")
                                         .arg(name, QString::fromLocal8Bit(std::strerror(failure))));
        shared = shared && outcome == ReaderAcl::Outcome::Applied;
    }
    return shared;
}

KVChannelAccounts::SignInCheck KVChannelAccounts::signInCheck()
{
    QMutexLocker locker(&gLock);
    return gCheck ? gCheck : SignInCheck(&KVChannelAccounts::serviceAcceptsStoredSignIn);
}

namespace {
const QString kServiceUnansweredReason = QStringLiteral("the account service did not answer");
} // namespace

QString KVChannelAccounts::unansweredReason(const QString &error)
{
    return QStringLiteral("%1 (%2)").arg(kServiceUnansweredReason, error);
}

// A server that fails, a request that timed out or was throttled has not
// judged the credentials; any other HTTP error is the service's refusal.
bool KVChannelAccounts::serviceDidNotAnswer(int status)
{
    return status == 0 || status >= 500 || status == 408 || status == 429;
}

bool KVChannelAccounts::isUnanswered(const QString &reason)
{
    return reason.startsWith(kServiceUnansweredReason);
}

void KVChannelAccounts::setSignInCheck(SignInCheck check)
{
    QMutexLocker locker(&gLock);
    gCheck = std::move(check);
}

// The login details lie in the user's home: they are read with the user's
// rights, and only the service's acceptance of what they hold counts.
bool KVChannelAccounts::serviceAcceptsStoredSignIn(const QString &profile, const QString &account, QString *reason)
{
    if (const QString refusal = KVAccountFolderName::refusal(account); !refusal.isEmpty()) {
        *reason = refusal;
        return false;
    }
    QString password;
    {
        const KVProfileAccess access = KVProfileAccess::forUser(profile);
        const KVProfileAccess::Scope scope(access);
        if (!scope.isActive()) {
            *reason = access.refusalReason();
            return false;
        }
        const QString path = TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"),
                                             {UserDatabase::homeDirectoryForUser(profile), account});
        QString readError;
        const QVariant login = PropertyList::readFile(path, &readError);
        // A file that is there but refused (corrupt, past a bound, a link)
        // is said as such, so that the trace of the refusal tells what was
        // wrong with the user's file.
        struct stat info {};
        if (!login.isValid() && ::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            *reason = QStringLiteral("the stored credentials are unreadable (%1)").arg(readError);
            return false;
        }
        password = KVStringExtensions::decryptedString(login.toMap().value(QStringLiteral("KavoraPassword")).toString());
    }
    if (password.isEmpty()) {
        *reason = QStringLiteral("no stored credentials");
        return false;
    }
    QString error;
    int status = 0;
    const std::optional<QByteArray> reply = KVDaemonWebService::postAccountForm(
        QStringLiteral("/cgi-bin/v1/user-details.cgi"),
        {{QStringLiteral("username"), account}, {QStringLiteral("password"), password}}, kSignInTimeoutMs, &error, &status);
    if (!reply) {
        *reason = serviceDidNotAnswer(status) ? unansweredReason(error)
                                              : QStringLiteral("the account service refused the sign-in (%1)").arg(error);
        return false;
    }
    const QVariantMap details = KavoraAccountDetailsRefresh::detailsFromReply(*reply).value_or(QVariantMap());
    if (details.value(QStringLiteral("message")).toString() != QLatin1String("SUCCESS")) {
        *reason = QStringLiteral("the account service refused the credentials");
        return false;
    }
    // The service's own word on the account's encryption decides the
    // storage tool's key options from now on.
    const QString keyError = KVDefaultKeyRecord::recordFromReply(account, details);
    if (!keyError.isEmpty())
        DaemonTrace::daemonTrace(QStringLiteral("The encryption type of account %1 was not recorded: %2").arg(account, keyError));
    return true;
}
