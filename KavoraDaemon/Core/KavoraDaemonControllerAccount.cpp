// The controller's account fields, the shared account record, private keys
// and the console user's language.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "CommonSources/Utility/TRUtility.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Core/User.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Core/KVHeldAccountStarts.h"
#include "KavoraDaemon/LocalDatabase/KavoraListingDatabaseJob.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/KVAccountFolderName.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"
#include "Platform/KVProfileAccess.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QHash>
#include <QMutex>
#include <QSet>

using kavora::daemon::User;

namespace {

const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"),
                                QStringLiteral("es")};

// An account name becomes a folder name below the daemon's root folder; one
// that could leave that folder is refused.
QString decrypted(const QVariant &value)
{
    return KVStringExtensions::decryptedString(value.toString());
}

// The folder of the language tables: the resources override when given, else
// the tables built into the program.
QString languageTablesFolder()
{
    const QString override = qEnvironmentVariable("KAVORA_RESOURCES_DIR");
    return override.isEmpty() ? QStringLiteral(":/kavora") : override;
}

} // namespace

// The login details come from a file in the console user's home, which she
// can write, and the service has not checked the name in them: one that
// would make the account's folder one of the daemon's own is not taken,
// nor one her Linux user never signed in to on this computer.
bool KavoraDaemonController::loginAccountRefused(const QVariantMap &details, const QString &profile)
{
    const QString account = details.value(QStringLiteral("KavoraUsername")).toString();
    const QString refusal = account.isEmpty() ? QString() : KVAccountFolderName::refusal(account);
    if (!refusal.isEmpty())
        daemonTrace(QStringLiteral("The login details name no account the daemon can keep: %1").arg(refusal));
    return !refusal.isEmpty() || (!account.isEmpty() && !signedInToFileAccount(profile, account, QStringLiteral("the daemon's start")));
}

namespace {

// The refusals traced so far, by profile: her file is read again on every
// pass of its readers, so each (doing, account) is traced once; and each
// profile only so many times, with one line saying that its further
// refusals are not traced, so that one user's many names neither fill the
// trace nor silence another profile's refusals.
constexpr qsizetype kMaxTracedRefusalsPerProfile = 16;

enum class RefusalLine { None, This, FurtherNotTraced };

RefusalLine refusalLineFor(const QString &profile, const QString &key)
{
    static QMutex lock;
    static QHash<QString, QSet<QString>> traced;
    const QMutexLocker locker(&lock);
    QSet<QString> &keys = traced[profile];
    if (keys.contains(key) || keys.size() > kMaxTracedRefusalsPerProfile)
        return RefusalLine::None;
    keys.insert(key);
    return keys.size() > kMaxTracedRefusalsPerProfile ? RefusalLine::FurtherNotTraced : RefusalLine::This;
}

} // namespace

bool KavoraDaemonController::signedInToFileAccount(const QString &profile, const QString &account, const QString &what)
{
    if (account.isEmpty())
        return false;
    uid_t uid = 0;
    // Root's own home is root's to write: what its file names stays as it is.
    const bool known = UserDatabase::userIds(profile, &uid, nullptr);
    if (known && uid == 0)
        return true;
    if (recordHolds(profile, account, what))
        return true;
    if (known)
        KVHeldAccountStarts::shared().askAboutFileAccount(profile, account, uid);
    return false;
}

// The start's account of the console user follows on the update check's
// next round, which takes the account again while the daemon has none;
// the steps that act for one profile's account start here for hers.
void KavoraDaemonController::startForHeldProfile(const QString &profile)
{
    if (!mRemoteStarts.isHeldBack())
        mRemoteStarts.start([this, profile] { startRemoteForProfile(QString(), profile, RemoteStart::Start); });
    StartEnumerationForDedupAccounts(profile);
    // Her sign-in file, read with her rights.
    QVariantMap login;
    KVProfileAccess::inHomeOf(profile, [&login](const QString &home) {
        login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    });
    setUpContinuousBackup(login, profile);
    // Before the start's own pass (its queues not made yet) that pass takes her.
    if (serverRepoDBOperationQueue())
        startAsyncServerDBDownload(profile);
    if (mListingDatabaseJob && profile == profileNameForConsole())
        mListingDatabaseJob->startDestinationPass();
}

bool KavoraDaemonController::recordHolds(const QString &profile, const QString &account, const QString &what)
{
    if (KVChannelAccounts::profileHolds(profile, account))
        return true;
    const QString shownProfile = KVServerNames::printable(profile.left(80));
    switch (refusalLineFor(profile, what + QLatin1Char('\n') + account.toLower())) {
    case RefusalLine::None:
        break;
    case RefusalLine::This:
        DaemonTrace::daemonTrace(QStringLiteral("Account \"%1\" is not one the user of profile %2 signed in to on this computer: left out of %3")
                                     .arg(KVServerNames::printable(account.left(80)), shownProfile, what));
        break;
    case RefusalLine::FurtherNotTraced:
        DaemonTrace::daemonTrace(
            QStringLiteral("Profile %1 is refused more accounts its user has not signed in to on this computer; those are not traced")
                .arg(shownProfile));
        break;
    }
    return false;
}

// Details that name an account the daemon cannot keep give none of their
// fields, as if the file were empty.
void KavoraDaemonController::setUserData(const QVariantMap &given, const QString &profile)
{
    const QVariantMap details = loginAccountRefused(given, profile) ? QVariantMap() : given;
    const auto has = [&](const char *key) { return details.contains(QLatin1String(key)); };
    const auto text = [&](const char *key) { return details.value(QLatin1String(key)).toString(); };
    if (has("KavoraUsername"))
        setGKavoraUserName(text("KavoraUsername"));
    if (has("TravineUserName"))
        guserName.set(text("TravineUserName"));
    if (mIsStovaUser && QFileInfo::exists(pathForApplicationFile(111) + QStringLiteral("ENCL")))
        mEncoded = true;
    if (mEncoded) {
        if (has("EPassword"))
            gPasswordString.set(decrypted(details.value(QStringLiteral("EPassword"))));
        else if (has("Password"))
            gPasswordString.set(text("Password"));
    } else if (has("KavoraPassword")) {
        gPasswordString.set(decrypted(details.value(QStringLiteral("KavoraPassword"))));
    }
    if (has("KavoraPassword"))
        scriptPassword.set(decrypted(details.value(QStringLiteral("KavoraPassword"))));
    if (has("UserAtServer"))
        gUserAtServer.set(text("UserAtServer"));
    if (has("serverName"))
        gServerName.set(text("serverName"));
    displaySyncStatus();
    setSyncPauseButtonTitle();
}

void KavoraDaemonController::buildUserObject(const QString &user, const QString &profile)
{
    const QString owner = profile.isNull() || profile == QLatin1String("None") ? getConsoleUserName() : profile;
    const QVariant read = PropertyList::readFile(
        TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {homeOf(owner), user}));
    if (read.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap login = read.toMap();
    User *record = User::sharedUser();
    const QString userName = login.value(QStringLiteral("Username")).toString();
    record->setUserName(userName);
    if (mIsStovaUser) {
        record->setPassword(login.value(QStringLiteral("Password")).toString());
        if (login.contains(QStringLiteral("EPassword")))
            record->setEncodedPwd(decrypted(login.value(QStringLiteral("EPassword"))));
        // The account comes from her file: root's copy of its key goes
        // only to a user who signed in to it.
        const bool holder = KVChannelAccounts::profileHolds(owner, userName);
        if (!login.contains(QStringLiteral("encpvtkey")) && !holder)
            DaemonTrace::daemonTrace(QStringLiteral("The private key of account \"%1\" is not read for %2: never signed in to it")
                                         .arg(KVServerNames::printable(userName.left(80)), owner));
        record->setEncodedPvtKey(login.contains(QStringLiteral("encpvtkey")) ? decrypted(login.value(QStringLiteral("encpvtkey")))
                                 : holder                                    ? privateKeyValueForUser(userName)
                                                                             : QString());
        record->setPort(QStringLiteral("--port=")
                        + UserDS::userDsObject()->getStovaSrvPort(currentDaemonOperationProfile()));
    } else {
        record->setPassword(login.value(QStringLiteral("KavoraPassword")).toString());
        record->setPort(QStringLiteral("--port=65368"));
    }
    record->setStovaServerIP(login.value(QStringLiteral("serverName")).toString());
    if (login.contains(QStringLiteral("pvtkey")))
        record->setPrivateKey(login.value(QStringLiteral("pvtkey")).toString());
}

KavoraUserData KavoraDaemonController::fetchUserDetails() const
{
    KavoraUserData copy(User::sharedUser()->login());
    // Operations reach the storage server by the record's server address,
    // which the copy holds in that place alone.
    copy.setStovaServerIP(copy.serverIP());
    copy.setServerIP(QString());
    return copy;
}

QString KavoraDaemonController::privateKeyValueForUser(const QString &user)
{
    if (!TRUtility::isSafeFileName(user))
        return {};
    mEncoded = QFileInfo::exists(TRUtility::keyListPathForUser(user));
    return TRUtility::privateKeyEncodedStringForUser(user);
}

// The key file is for the storage tool of this run only: root-owned and
// private (0600), never readable by other users.
QString KavoraDaemonController::pvtKeySessionFileForUser(const QString &user)
{
    if (!TRUtility::isSafeFileName(user))
        return {};
    const QString key = privateKeyValueForUser(user);
    if (key.isNull())
        return {};
    const QString path = TRLocalizedPath(QStringLiteral("RootUserFolder"), {user}) + QLatin1Char('/')
                       + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"))
                       + QStringLiteral("_k.txt");
    // The file is made private before the key goes in; the replacing write
    // keeps that mode.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return {};
    file.close();
    return KVStringExtensions::saveToFile(key, path) ? path : QString();
}

QString KavoraDaemonController::loadLanguageString(const QString &key) const
{
    const QVariantMap preferences =
        PropertyList::readFile(pathForApplicationFile(1, getConsoleUserName())).toMap();
    QString language = QStringLiteral("en");
    const QStringList preferred = preferences.value(QStringLiteral("AppleLanguages")).toStringList();
    if (kLanguages.contains(QLocale().uiLanguages().value(0).left(2)) && !preferred.isEmpty())
        language = preferred.first();
    const QString folder = languageTablesFolder() + QLatin1Char('/') + language + QStringLiteral(".lproj");
    if (!QFileInfo(folder).isDir())
        return {};
    const QVariantMap table = PropertyList::readFile(folder + QStringLiteral("/Localizable.plist")).toMap();
    return table.value(key, key).toString();
}
