#include "KVSMultipleACManager.h"

#include "KVSSharedInstanceManager.h"
#include "KVStringExtensions.h"
#include "MainSyncController.h"
#include "MessageSendingModule.h"
#include "PropertyList.h"
#include "SupportFilePaths.h"
#include "SyncStringTable.h"
#include "SyncToolInvocation.h"
#include "SyncTrace.h"
#include "TRUtility.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

namespace {

// The sync account the details name, or nothing (no sync user or no folder).
std::optional<MainSyncController::Account> readAccount(const QString &consoleUser)
{
    SupportFilePaths paths;
    paths.setConsoleUserName(consoleUser);
    const QVariantMap details = PropertyList::readFile(paths.pathForApplicationFile(26)).toMap();
    MainSyncController::Account account;
    account.consoleUser = consoleUser;
    account.syncUser = details.value(QStringLiteral("KavoraSync username")).toString();
    account.kavoraUser = details.value(QStringLiteral("Kavora username")).toString();
    account.syncRoot = PropertyList::readFile(paths.pathForApplicationFile(112)).toMap().value(account.kavoraUser).toString();
    if (account.syncUser.isEmpty() || account.syncRoot.isEmpty() || !QFileInfo(account.syncRoot).isAbsolute()) {
        SyncTrace::interactive(QStringLiteral("No sync account in %1").arg(paths.pathForApplicationFile(26)), false);
        return std::nullopt;
    }
    paths.setSyncUserName(account.syncUser);
    account.dedup = details.value(QStringLiteral("dedup")).toString().compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
    User &user = account.user;
    user.setUserName(account.syncUser);
    user.setKavoraUsername(account.kavoraUser);
    user.setStovaServerIP(details.value(QStringLiteral("stovaserver"), details.value(QStringLiteral("IP"))).toString());
    user.setPort(SyncToolInvocation::portParam(QString()));
    user.setProxySettingsFilePath(paths.pathForApplicationFile(85));
    user.setWebServer(details.value(QStringLiteral("quotaServername")).toString());
    user.setIsDedup(account.dedup);
    const QString storedKey = details.value(QStringLiteral("Kavora privateKey")).toString();
    user.setPrivateKey(storedKey.isEmpty() ? SyncStringTable::value(QStringLiteral("SyncDefaultPrivateKey"))
                                           : KVStringExtensions::decryptedString(storedKey));
    user.setISDefaultKey(storedKey.isEmpty());
    // The tool gets the secrets as files only the user can read, never on its command line.
    const QString secrets = QFileInfo(paths.pathForApplicationFile(109)).path() + QStringLiteral("/Session");
    user.setEncPassword(SyncToolInvocation::writeSecretFile(
        secrets, QStringLiteral("pw"), KVStringExtensions::decryptedString(details.value(QStringLiteral("KavoraSync password")).toString())));
    user.setEncPvtPassword(storedKey.isEmpty() ? QString()
                                               : SyncToolInvocation::writeSecretFile(secrets, QStringLiteral("key"), user.PrivateKey()));
    return account;
}

} // namespace

KVSMultipleACManager::KVSMultipleACManager(const QString &consoleUser, ExitHandler exitHandler, int accountWatchMs)
    : mConsoleUser(consoleUser), mExit(std::move(exitHandler))
{
    SyncTrace::daemon(QStringLiteral("KVSMultipleACManager initWithDetails: %1").arg(consoleUser));
    const QString machine = TRUtility::machineID();
    mIPCWithMonitor = std::make_unique<MessageSendingModule>();
    mIPCWithMonitor->setDelegate(this);
    mIPCWithMonitor->setupConnection(QStringLiteral("SyncDM") + machine + consoleUser,
                                     QStringLiteral("SyncMD") + machine + consoleUser);
    KVSSharedInstanceManager::sharedInstanceManager()->setMonitorMess(mIPCWithMonitor.get(), consoleUser);
    mWatch = new QTimer;
    mWatch->moveToThread(QCoreApplication::instance()->thread());
    QObject::connect(mWatch, &QTimer::timeout, mWatch, [this] { checkAccount(); });
    QMetaObject::invokeMethod(mWatch, [this, accountWatchMs] {
        checkAccount();
        mWatch->start(accountWatchMs);
    });
}

KVSMultipleACManager::~KVSMultipleACManager()
{
    if (mWatch)
        QMetaObject::invokeMethod(mWatch, &QObject::deleteLater);
    stopController();
    // The cycle that sent on the link has stopped: the link may go.
    KVSSharedInstanceManager::sharedInstanceManager()->setMonitorMess(nullptr, mConsoleUser);
    mIPCWithMonitor.reset();
}

void KVSMultipleACManager::didReceiveIPCMessage(const QVariantList &message)
{
    static const QHash<int, QString> names = {{kPauseSync, QStringLiteral("PauseSync")},
                                              {kResumeSync, QStringLiteral("ResumeSync")},
                                              {kPingSyncDaemon, QStringLiteral("pingSyncDamon")}};
    const int type = message.value(1).toString().toInt();
    if (!names.contains(type))
        return;
    SyncTrace::daemon(QStringLiteral("KVSMultipleACManager: handleIPCResponseonMainThread:%1 message got").arg(names.value(type)));
    // The controller is changed on the main thread only: act there.
    QMetaObject::invokeMethod(mWatch, [this, type] {
        if (!mController)
            return;
        if (type == kPauseSync)
            mController->PauseSync();
        else if (type == kResumeSync)
            mController->ResumeSync();
        else
            mController->sendToolTip();
    });
}

QString KVSMultipleACManager::consoleUser() const
{
    return mConsoleUser;
}

void KVSMultipleACManager::stopController()
{
    if (!mController)
        return;
    mController->stopSync();
    KVSSharedInstanceManager *registry = KVSSharedInstanceManager::sharedInstanceManager();
    registry->setUserController(nullptr, mConsoleUser, mSyncUser);
    registry->setDBHandler(nullptr, mConsoleUser, mSyncUser);
    registry->setSupportFilePaths(nullptr, mConsoleUser, mSyncUser);
    registry->setSyncFilesController(nullptr, mConsoleUser, mSyncUser);
    mController.reset();
}

void KVSMultipleACManager::unlinkRemovedAccount()
{
    SyncTrace::daemon(QStringLiteral("Sync details of %1 are gone: sync of %2 ends").arg(mConsoleUser, mSyncUser));
    stopController();
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    const QString unlinked = paths.pathForApplicationFile(160);
    QFile::remove(unlinked);
    PropertyList::writeFile(unlinked, QVariantMap{{QStringLiteral("syncUserName"), mSyncUser},
                                                  {QStringLiteral("containerPath"), mSyncRoot}});
    // Unlinking the computer on the account's web service does nothing yet:
    // the sync engine has no web-service client; the account keeps this
    // computer linked.
    mExit(1);
}

void KVSMultipleACManager::checkAccount()
{
    if (mController) {
        SupportFilePaths paths;
        paths.setConsoleUserName(mConsoleUser);
        if (!QFileInfo::exists(paths.pathForApplicationFile(26))) {
            unlinkRemovedAccount();
            return;
        }
    }
    const std::optional<MainSyncController::Account> account = readAccount(mConsoleUser);
    if (!account || (mController && account->syncUser == mSyncUser))
        return;
    stopController();
    mSyncUser = account->syncUser;
    mSyncRoot = account->syncRoot;
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    mController = std::make_unique<MainSyncController>(*account,
                                                       SyncCycleTiming::fromPreferences(paths.pathForApplicationFile(2)));
    MessageSendingModule *monitor = mIPCWithMonitor.get();
    mController->setMonitorSender(
        [monitor](const QVariant &payload, int type) { monitor->sendIPCMessage(payload, type, false); });
    KVSSharedInstanceManager *registry = KVSSharedInstanceManager::sharedInstanceManager();
    registry->setUserController(mController.get(), mConsoleUser, mSyncUser);
    registry->setDBHandler(mController->dbHandler(), mConsoleUser, mSyncUser);
    registry->setSupportFilePaths(mController->supportFilePaths(), mConsoleUser, mSyncUser);
    registry->setSyncFilesController(mController->syncFilesController(), mConsoleUser, mSyncUser);
    SyncTrace::daemon(QStringLiteral("Sync starts for %1 in %2").arg(mSyncUser, account->syncRoot));
    mController->startSync();
}
