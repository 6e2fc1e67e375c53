#include "Kavora/DevarEreze/SyncAccountSetup.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"
#include "Kavora/DevarEreze/SyncViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

const QString kFailure = QStringLiteral("Failed to enable sync. Try again.");
// What the user reads when the service says why; a trying again that cannot
// help is not proposed.
const QString kNotInPlan = QStringLiteral("Devar Ereze is not part of this account's plan. To use it, upgrade the account on the web "
                                          "site, then turn Devar Ereze on again.");
const QString kRefused = QStringLiteral("The account's name or password was refused. Disconnect, sign in again, then turn Devar "
                                        "Ereze on again.");
const QString kUnreachable = QStringLiteral("The Kavora servers could not be reached. Check the network connection and try again.");

// A value of the reply, without the rest of an XML element that some
// replies carry after it.
QString field(const QVariantMap &reply, const char *key)
{
    QString value = reply.value(QLatin1String(key)).toString();
    const qsizetype cut = value.indexOf(QLatin1String("><"));
    return cut >= 0 ? value.left(cut) : value;
}

bool writePrivate(const QString &path, const QVariantMap &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    if (!PropertyList::writeFile(path, content, &error)) {
        KVAppTrace::log(QStringLiteral("%1 could not be written: %2").arg(path, error));
        return false;
    }
    // The details hold the account's and the sync account's passwords.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The monitor's marks of accounts whose password changed on the web.
QString passwordChangePath()
{
    return KVAppUser::homePath(QStringLiteral("KVSyncPassowordChangeFilePath"));
}

} // namespace

SyncAccountSetup::SyncAccountSetup(const QString &account, const QString &password, QObject *parent)
    : QObject(parent), mAccount(account), mPassword(password)
{
}

QString SyncAccountSetup::syncContainerPathForUser(const QString &home, const QString &user)
{
    const QVariantMap references = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncFolderReferenceInfoPath"))).toMap();
    const QString recorded = references.value(user).toString();
    if (!recorded.isEmpty() && QFileInfo(recorded).isDir())
        return recorded;
    const QString candidate = QDir(home).filePath(QStringLiteral("Zozor-Overi"));
    if (references.isEmpty()) {
        const QString own = QStringLiteral("%1_%2").arg(candidate, user.toLower());
        return QFileInfo(own).isDir() ? own : candidate;
    }
    return SyncViewController::syncContainerPathForLocation(home, user);
}

bool SyncAccountSetup::passwordChangeMarked(const QString &account)
{
    const QVariantMap marks = PropertyList::readFile(passwordChangePath()).toMap();
    return !account.isEmpty() && (marks.contains(account) || marks.contains(account.toLower()));
}

void SyncAccountSetup::clearPasswordChangeMark() const
{
    QString error;
    // The monitor writes the file under its lock.
    if (!LockedPropertyList::update(passwordChangePath(), [this](QVariantMap &marks) {
            return marks.remove(mAccount) + marks.remove(mAccount.toLower()) > 0;
        }, &error))
        KVAppTrace::log(QStringLiteral("The password-change file %1 could not be written: %2").arg(passwordChangePath(), error));
}

kavora::app::ScriptController *SyncAccountSetup::newClient(void (SyncAccountSetup::*handler)(const QVariantMap &))
{
    if (mClient)
        mClient->deleteLater();
    auto *client = new kavora::app::ScriptController(this);
    client->setDelegate(this);
    mClient = client;
    mHandler = handler;
    return client;
}

void SyncAccountSetup::didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client)
{
    if (client != mClient || !mHandler)
        return;
    // One answer per request: a later report of the same reply is not a second answer.
    const auto handler = std::exchange(mHandler, nullptr);
    client->deleteLater();
    (this->*handler)(reply.toMap());
}

void SyncAccountSetup::connectionError(const QString &message, kavora::app::ScriptController *client)
{
    if (client != mClient || !mHandler)
        return;
    mHandler = nullptr;
    client->deleteLater();
    fail(QStringLiteral("Sync, connectionError %1").arg(message), kUnreachable);
}

void SyncAccountSetup::parsingFailedWithError(const QString &description, kavora::app::ScriptController *client)
{
    if (client != mClient || !mHandler)
        return;
    mHandler = nullptr;
    client->deleteLater();
    fail(QStringLiteral("Sync, parsingFailedWithError %1").arg(description));
}

void SyncAccountSetup::createSyncUser()
{
    mRunning = true;
    KVAppTrace::log(QStringLiteral("Enabling sync for the user %1").arg(mAccount));
    newClient(&SyncAccountSetup::didCreateSyncAccount)->CreateKavoraSyncAccount(mAccount, mPassword, QStringLiteral("default"));
}

void SyncAccountSetup::didCreateSyncAccount(const QVariantMap &reply)
{
    const QString desc = field(reply, "desc").toUpper();
    if (field(reply, "res").compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0) {
        if (desc.contains(QLatin1String("CONFIGURED SUCCESSFULLY"))) {
            KVAppTrace::log(QStringLiteral("Sync account configuration completed"));
            performSyncLogin();
        } else {
            fail(QStringLiteral("Login failed. Error: %1").arg(desc));
        }
        return;
    }
    if (desc.contains(QLatin1String("ALREADY CONFIGURED"))) {
        KVAppTrace::log(QStringLiteral("Sync user account is already configured"));
        performSyncLogin();
        return;
    }
    if (desc == QLatin1String("INVALID USER"))
        fail(QStringLiteral("Sync configuration failed due to Invalid Kavora username"), kRefused);
    else if (desc == QLatin1String("INVALID PASSWORD"))
        fail(QStringLiteral("Sync configuration failed due to Invalid Kavora password"), kRefused);
    else if (desc.contains(QLatin1String("NOT AVAILABLE")))
        fail(QStringLiteral("Sync configuration failed: %1").arg(desc), kNotInPlan);
    else
        fail(QStringLiteral("Login failed. Error: %1").arg(desc));
}

void SyncAccountSetup::performSyncLogin()
{
    mRunning = true;
    syncUserDetails = {{QStringLiteral("Kavora username"), mAccount.toLower()},
                       {QStringLiteral("Kavora password"), KVStringExtensions::encryptedString(mPassword)},
                       {QStringLiteral("isDefaultKey"), true}};
    // The sync account of an account with a private key is set up with the
    // default key too: the set-up creates it so.
    newClient(&SyncAccountSetup::didReceiveSyncUser)
        ->GetKavorasyncAccountUsernameAndPassword(mAccount, mPassword, QStringLiteral("default"));
}

void SyncAccountSetup::didReceiveSyncUser(const QVariantMap &reply)
{
    if (reply.isEmpty() || field(reply, "message").contains(QLatin1String("FAILURE"), Qt::CaseInsensitive)) {
        const QString desc = field(reply, "desc");
        const bool refused = desc.contains(QLatin1String("password"), Qt::CaseInsensitive)
                             || desc.contains(QLatin1String("username"), Qt::CaseInsensitive);
        fail(QStringLiteral("syncUserPassword failed. Error: %1").arg(desc), refused ? kRefused : QString());
        return;
    }
    const QString user = field(reply, "username_sync");
    if (user.isEmpty()) {
        mRunning = false;
        emit syncAccountMissing();
        return;
    }
    const QString password = field(reply, "password_sync");
    syncUserDetails.insert(QStringLiteral("KavoraSync username"), user);
    syncUserDetails.insert(QStringLiteral("KavoraSync password"), KVStringExtensions::encryptedString(password));
    syncUserDetails.insert(QStringLiteral("Account plan"), field(reply, "plan"));
    syncUserDetails.insert(QStringLiteral("Pnsserver"), field(reply, "pns_sync"));
    newClient(&SyncAccountSetup::didReceiveSyncDetails)->getAccountDetails(user, password);
}

void SyncAccountSetup::didReceiveSyncDetails(const QVariantMap &reply)
{
    if (field(reply, "message").contains(QLatin1String("FAILURE")) || field(reply, "stovasrvr").isEmpty()) {
        fail(QStringLiteral("Sync enable Failed %1").arg(field(reply, "desc")));
        return;
    }
    const QString server = field(reply, "stovasrvr");
    syncUserDetails.insert(QStringLiteral("IP"), field(reply, "stovasrvrip"));
    syncUserDetails.insert(QStringLiteral("stovawebsrvrip"), field(reply, "stovawebsrvrip"));
    syncUserDetails.insert(QStringLiteral("stovawebserver"), field(reply, "stovawebsrvr"));
    syncUserDetails.insert(QStringLiteral("UserAtServer"),
                           QStringLiteral("%1@%2::travine").arg(syncUserDetails.value(QStringLiteral("KavoraSync username")).toString(), server));
    syncUserDetails.insert(QStringLiteral("stovaserver"), server);
    syncUserDetails.insert(QStringLiteral("dedup"), field(reply, "dedup"));
    if (!writeSyncPlist()) {
        fail(QStringLiteral("The sync details could not be written"));
        return;
    }
    mRunning = false;
    emit syncDetailsWritten();
}

bool SyncAccountSetup::writeSyncPlist()
{
    const QString user = mAccount.toLower();
    const QString folder = syncContainerPathForUser(KVAppUser::homeFolder(), user);
    if (!QDir().mkpath(folder))
        return false;
    QVariantMap references = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncFolderReferenceInfoPath"))).toMap();
    references.insert(user, folder);
    syncUserDetails.insert(QStringLiteral("Sync container path"), folder);
    const QString detailsPath = KVAppUser::homePath(QStringLiteral("SyncDetailsUserPath"));
    QVariantMap details = PropertyList::readFile(detailsPath).toMap();
    // A new set-up keeps what the engine and the monitor keep there (pause,
    // quota); the account's own fields are replaced.
    for (const char *key : {"Unlink status", "Pause", "Re-initialize", "Move in progress"}) {
        if (!details.contains(QLatin1String(key)))
            details.insert(QLatin1String(key), QStringLiteral("0"));
    }
    for (auto it = syncUserDetails.cbegin(); it != syncUserDetails.cend(); ++it)
        details.insert(it.key(), it.value());
    const QString statePath = SyncViewController::syncStatePath();
    QVariantMap states = PropertyList::readFile(statePath).toMap();
    if (!states.contains(mAccount.toLower()))
        states.insert(mAccount.toLower(), false);
    // Sync stopped because the password changed on the web: the details
    // now hold the new one, and sync is on again.
    const bool passwordChanged = passwordChangeMarked(mAccount);
    if (passwordChanged)
        states.insert(mAccount.toLower(), true);
    QDir().mkpath(QFileInfo(statePath).path());
    const bool written = writePrivate(detailsPath, details)
                         && PropertyList::writeFile(KVAppUser::homePath(QStringLiteral("SyncFolderReferenceInfoPath")), references)
                         && PropertyList::writeFile(statePath, states);
    KVAppTrace::log(written ? QStringLiteral("Sync plist, sync folder reference information are written successfully")
                            : QStringLiteral("The sync details could not be written"));
    // The mark goes once what it asked for is on disk; the page's enable
    // that follows tells the monitor.
    if (written && passwordChanged) {
        KVAppTrace::log(QStringLiteral("Password change case injecting plugin"));
        clearPasswordChangeMark();
    }
    return written;
}

void SyncAccountSetup::fail(const QString &trace, const QString &reason)
{
    KVAppTrace::log(trace);
    mRunning = false;
    emit failed(TRLocalizedString(reason.isEmpty() ? kFailure : reason));
}
