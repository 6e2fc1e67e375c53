#include "KavoraSync/Shell/KVSMultipleACManager.h"

#include "Platform/AtomicFile.h"
#include "KavoraSync/Shell/KVSSharedInstanceManager.h"
#include "KavoraSync/Shell/KavoraSyncUserController.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/LockedPropertyList.h"
#include "KavoraSync/Engine/MainSyncController.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"
#include "Platform/PropertyList.h"
#include "KavoraSync/Shell/ScriptController.h"
#include "KavoraSync/Transfer/StovaPEncodingController.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Shell/SyncStringTable.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <thread>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <QHash>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

using kavora::sync::User;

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
    // A private cloud's storage port, as the sign-in keeps it for the tools.
    user.setPort(TRUtility::portParam(TRUtility::storageToolPortFile(paths.pathForApplicationFile(26))));
    user.setProxySettingsFilePath(paths.pathForApplicationFile(85));
    user.setWebServer(details.value(QStringLiteral("quotaServername")).toString());
    user.setIsDedup(account.dedup);
    account.pushServer = details.value(QStringLiteral("Pnsserver")).toString();
    // The application's settings name the authority the services' TLS may chain to.
    account.trustedCertificateFile = PropertyList::readFile(QFileInfo(paths.pathForApplicationFile(3)).path()
                                                            + QStringLiteral("/Kavora.plist"))
                                         .toMap()
                                         .value(QStringLiteral("TrustedCertificateFile"))
                                         .toString();
    const QString storedKey = details.value(QStringLiteral("Kavora privateKey")).toString();
    user.setPrivateKey(storedKey.isEmpty() ? SyncStringTable::value(QStringLiteral("SyncDefaultPrivateKey"))
                                           : KVStringExtensions::decryptedString(storedKey));
    user.setISDefaultKey(storedKey.isEmpty());
    return account;
}

// The secrets' files of the account's tool runs, made private.
QString secretsFolder(const SupportFilePaths &paths)
{
    return QFileInfo(paths.pathForApplicationFile(109)).path() + QStringLiteral("/Session");
}

// One secret in the tool's encoded form, in a file only the user can read;
// the tool gets the file's name, never the secret on its command line. When
// the tool gives no encoded text, a file of an earlier start is kept. Empty
// when there is neither.
QString encodedSecretFile(const QString &executable, const QString &folder, const QString &name, const QString &secret)
{
    StovaPEncodingController encoder;
    encoder.setExecutorPath(executable);
    encoder.setWorkFolder(folder);
    const QString encoded = encoder.getEncodedPassword(secret);
    const QString path = QDir(folder).filePath(name);
    if (!encoded.isEmpty())
        return SyncToolInvocation::writeSecretFile(folder, name, encoded);
    SyncTrace::daemon(QStringLiteral("The tool gave no encoded %1 (%2 start(s))%3")
                          .arg(name)
                          .arg(encoder.lastStarts())
                          .arg(QFileInfo(path).isFile() ? QStringLiteral(": the earlier one is kept") : QString()));
    return QFileInfo(path).isFile() ? path : QString();
}

// The account's password and private key (the default key when it has
// none) for the tool; false when either could not be had.
bool encodeSecretsForTool(MainSyncController::Account &account, const QString &consoleUser)
{
    SupportFilePaths paths;
    paths.setConsoleUserName(consoleUser);
    paths.setSyncUserName(account.syncUser);
    const QVariantMap details = PropertyList::readFile(paths.pathForApplicationFile(26)).toMap();
    const QString executable = SyncToolInvocation::executablePath(account.dedup, TRUtility::GetMachineHardwareName());
    const QString folder = secretsFolder(paths);
    User &user = account.user;
    user.setEncPassword(encodedSecretFile(
        executable, folder, QStringLiteral("pw"),
        KVStringExtensions::decryptedString(details.value(QStringLiteral("KavoraSync password")).toString())));
    user.setEncPvtPassword(encodedSecretFile(executable, folder, QStringLiteral("key"), user.PrivateKey()));
    return !user.encPassword().isEmpty() && !user.encPvtPassword().isEmpty();
}

// Unlink answers wait no longer than this: the process ends after it.
constexpr int kWebServiceTimeoutMs = 20000;

kavora::sync::ScriptController webService(const SupportFilePaths &paths)
{
    // The application's settings, beside the engine's own preferences.
    return kavora::sync::ScriptController(QFileInfo(paths.pathForApplicationFile(3)).path() + QStringLiteral("/Kavora.plist"),
                            paths.pathForApplicationFile(85), kWebServiceTimeoutMs);
}

SupportFilePaths consoleUserPaths(const QString &consoleUser)
{
    SupportFilePaths paths;
    paths.setConsoleUserName(consoleUser);
    return paths;
}

// The sync account's login as its details keep it: "username", "password".
QVariantMap syncLogin(const QString &consoleUser)
{
    const QVariantMap details = PropertyList::readFile(consoleUserPaths(consoleUser).pathForApplicationFile(26)).toMap();
    return {{QStringLiteral("username"), details.value(QStringLiteral("KavoraSync username")).toString()},
            {QStringLiteral("password"),
             KVStringExtensions::decryptedString(details.value(QStringLiteral("KavoraSync password")).toString())}};
}

// A question the cycle puts to the account's web service, from its own
// thread, with the sync login as the details hold it when it asks.
template <typename Ask>
MainSyncController::DetailsRequester askWithSyncLogin(const QString &consoleUser, Ask ask)
{
    return [consoleUser, ask] {
        const QVariantMap login = syncLogin(consoleUser);
        kavora::sync::ScriptController service = webService(consoleUserPaths(consoleUser));
        return std::invoke(ask, service, login.value(QStringLiteral("username")).toString(),
                           login.value(QStringLiteral("password")).toString());
    };
}

} // namespace

void KVSFinderLinkDelegate::didReceiveIPCMessage(const QVariantList &message)
{
    if (message.value(1).toString().toInt() == KVSMultipleACManager::kVerifySyncAnswer) {
        SyncTrace::daemon(QStringLiteral("KVSMultipleACManager: the support installation's answer is the monitor's; the extension's is ignored"));
        return;
    }
    mEngine.didReceiveIPCMessage(message);
}

KVSMultipleACManager::KVSMultipleACManager(const QString &consoleUser, ExitHandler exitHandler, int accountWatchMs)
    : mConsoleUser(consoleUser), mExit(std::move(exitHandler))
{
    SyncTrace::daemon(QStringLiteral("KVSMultipleACManager initWithDetails: %1").arg(consoleUser));
    const QString machine = TRUtility::machineID();
    mIPCWithMonitor = std::make_unique<MessageSendingModule>();
    mIPCWithMonitor->setDelegate(this);
    mIPCWithMonitor->setupConnection(QStringLiteral("SyncDM") + machine + consoleUser,
                                     QStringLiteral("SyncMD") + machine + consoleUser);
    mIPCWithFinder = std::make_unique<MessageSendingModule>();
    mIPCWithFinder->setDelegate(&mFinderDelegate);
    mIPCWithFinder->setupConnection(QStringLiteral("SyncDF") + machine + consoleUser,
                                    QStringLiteral("SyncFD") + machine + consoleUser);
    KVSSharedInstanceManager::sharedInstanceManager()->setMonitorMess(mIPCWithMonitor.get(), consoleUser);
    KVSSharedInstanceManager::sharedInstanceManager()->setFinderMess(mIPCWithFinder.get(), consoleUser);
    mIPCWithFinder->sendIPCMessage(QString(), kEngineStarted, true);
    mIPCWithMonitor->sendIPCMessage(QString(), kRestarted, true);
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
    // Deleted at once where it lives: that also drops its first check,
    // still queued if no event was handled since the start, which would
    // otherwise run on this manager after it is gone.
    if (mWatch && mWatch->thread() == QThread::currentThread())
        delete mWatch;
    else if (mWatch)
        QMetaObject::invokeMethod(mWatch, &QObject::deleteLater);
    stopController();
    // The cycle that sent on the link has stopped: the link may go.
    KVSSharedInstanceManager::sharedInstanceManager()->setMonitorMess(nullptr, mConsoleUser);
    KVSSharedInstanceManager::sharedInstanceManager()->setFinderMess(nullptr, mConsoleUser);
    mIPCWithMonitor.reset();
    mIPCWithFinder.reset();
}

void KVSMultipleACManager::didReceiveIPCMessage(const QVariantList &message)
{
    static const QHash<int, QString> names = {
        {kFileVersion, QStringLiteral("fileVersion")},        {kFinderReady, QStringLiteral("FinderReady")},
        {kPingMessage, QStringLiteral("PingMessage")},        {kCreateSyncFolder, QStringLiteral("CreateSyncFolder")},
        {kStartSync, QStringLiteral("StartSync")},            {kUnlinkKavora, QStringLiteral("UnlinkKavora")},
        {kUnlinkSync, QStringLiteral("UnlinkSync")},          {kPauseSync, QStringLiteral("PauseSync")},
        {kResumeSync, QStringLiteral("ResumeSync")},          {kSyncDisabled, QStringLiteral("SyncDisabled")},
        {kRecalculateQuota, QStringLiteral("SyncRecalculateQuota")}, {kPingSyncDaemon, QStringLiteral("pingSyncDamon")},
        {kSelectiveSyncModified, QStringLiteral("SelectiveSyncModified")}, {kRestarted, QStringLiteral("restarted")},
        {kReinitializeStart, QStringLiteral("Reinitialize Start")}, {kShareItem, QStringLiteral("ShareItem")},
        {kWebAccess, QStringLiteral("WebAccess")}, {kVerifySyncAnswer, QStringLiteral("VerifySyncAnswer")}};
    SyncTrace::daemon(QStringLiteral("KVSMultipleACManager: handleIPCResponseonMainThread:narray Count%1").arg(message.size()));
    if (message.size() < 2 || mConsoleUser.isEmpty())
        return;
    const int type = message.value(1).toString().toInt();
    if (!names.contains(type))
        return;
    SyncTrace::daemon(QStringLiteral("KVSMultipleACManager: handleIPCResponseonMainThread:%1 message got").arg(names.value(type)));
    // The controller is changed on the main thread only: act there.
    QMetaObject::invokeMethod(mWatch, [this, type, payload = message.value(0)] { handleIPCResponseonMainThread(type, payload); });
}

void KVSMultipleACManager::handleIPCResponseonMainThread(int type, const QVariant &payload)
{
    switch (type) {
    case kFinderReady:
        answerFinderReady();
        return;
    case kCreateSyncFolder:
        createFolder(payload.toString());
        return;
    case kShareItem:
    case kWebAccess:
        openItemPage(type, payload.toString());
        return;
    case kStartSync:
        if (mUnlinked) {
            mUnlinked = false;
            checkAccount();
        }
        return;
    case kUnlinkKavora: {
        mIPCWithFinder->sendIPCMessage(QString(), kAccountUnlinked, false);
        stopController();
        recordAccountUnlinked();
        SupportFilePaths paths;
        paths.setConsoleUserName(mConsoleUser);
        QFile::remove(paths.pathForApplicationFile(26));
        mExit(0);
        return;
    }
    case kUnlinkSync:
        unlinkSync();
        return;
    case kSyncDisabled:
        if (mController)
            syncDisabled();
        return;
    case kRecalculateQuota:
        if (startedCycle())
            mController->RecalculateQuota();
        return;
    case kReinitializeStart:
        if (startedCycle())
            mController->ReinitializeSync();
        return;
    case kSelectiveSyncModified:
        SyncTrace::daemon(QStringLiteral("SelectiveSyncModified got message"));
        if (startedCycle())
            mController->selectiveSyncModefied();
        return;
    case kVerifySyncAnswer:
        if (mUserController) {
            const QStringList answer = payload.toStringList();
            mUserController->verifySyncAnswered(answer.value(0), answer.value(1));
        }
        return;
    case kPingSyncDaemon:
        if (mUserController)
            mUserController->askToVerifySyncAgain();
        break;
    default:
        break;
    }
    if (!startedCycle())
        return;
    if (type == kPauseSync || type == kResumeSync) {
        // The extension hears of it before the cycle changes.
        mIPCWithFinder->sendIPCMessage(QString(), type, false);
        if (type == kPauseSync)
            mController->PauseSync();
        else
            mController->ResumeSync();
    } else if (type == kPingSyncDaemon) {
        mController->sendToolTip();
    } else if (type == kFileVersion) {
        mController->ShowVersion(payload.toString());
    }
}

void KVSMultipleACManager::answerFinderReady()
{
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    const QVariantMap details = PropertyList::readFile(paths.pathForApplicationFile(26)).toMap();
    if (!mController || mUserController->UnlinkStatus())
        return;
    mIPCWithFinder->sendIPCMessage(QString(), kPingMessage, false);
    SendPathRootSet();
    mController->updateIconOverlay();
    mIPCWithFinder->sendIPCMessage(TRUtility::getLocalDrive(), kLocalVolumes, false);
    mIPCWithFinder->sendIPCMessage(mController->getSelectiveSyncList(), kExcludedFolders, false);
    mIPCWithFinder->sendIPCMessage(sharedItems(paths.pathForApplicationFile(108),
                                               details.value(QStringLiteral("Kavora username")).toString(), mSyncRoot),
                                   kSharedItems, false);
}

void KVSMultipleACManager::SendPathRootSet()
{
    mIPCWithFinder->sendIPCMessage(mSyncRoot, kSyncRootPath, false);
}

QStringList KVSMultipleACManager::sharedItems(const QString &databaseFolder, const QString &owner, const QString &syncRoot)
{
    QStringList items;
    if (databaseFolder.isEmpty() || owner.isEmpty() || syncRoot.isEmpty())
        return items;
    const QString root = QDir::cleanPath(syncRoot);
    for (const QString &display : KVDatabaseWrapper().getAllDisplayPathsFromSharedDbAtPath(databaseFolder, owner)) {
        const QString local = QDir::cleanPath(root + QLatin1Char('/') + display);
        if (!display.startsWith(QLatin1Char('/')) || (local != root && !local.startsWith(root + QLatin1Char('/'))))
            continue;
        items.append(local);
    }
    items.sort();
    return items;
}

void KVSMultipleACManager::openItemPage(int type, const QString &path)
{
    const QString item = QDir::cleanPath(path);
    if (!mController || !mUserController || !mUserController->isInDefaultSyncArea(item)) {
        SyncTrace::daemon(QStringLiteral("No web page for an item outside the sync folder: %1").arg(path));
        return;
    }
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    const QVariantMap details = PropertyList::readFile(paths.pathForApplicationFile(26)).toMap();
    const QString user = details.value(QStringLiteral("Kavora username")).toString();
    const QString password = KVStringExtensions::decryptedString(details.value(QStringLiteral("Kavora password")).toString());
    const QString relative = mUserController->createRelativePathToKavoraSync(item);
    const QString accountPath = relative == item ? QStringLiteral("/") : relative;
    const bool folder = QFileInfo(item).isDir();
    MessageSendingModule *link = mIPCWithFinder.get();
    const QString databaseFolder = paths.pathForApplicationFile(108);
    const QString syncRoot = mSyncRoot;
    std::thread([settingsPaths = paths, type, user, password, accountPath, folder, link, item, databaseFolder, syncRoot] {
        kavora::sync::ScriptController service = webService(settingsPaths);
        const QString page = type == kShareItem ? service.shareFileOrFolder(user, password, accountPath, folder)
                                                : service.webAcess(user, password, accountPath);
        if (page.isEmpty())
            return;
        QStringList shared;
        if (type == kShareItem) {
            // Kept in the shared-folder database: the account's own share
            // (permission 1), its page issued (status 1).
            QString error;
            if (!KVDatabaseWrapper().addRowToSharedDbAtPath(databaseFolder,
                                                            {{QStringLiteral("DisplayPath"), accountPath},
                                                             {QStringLiteral("Path"), item},
                                                             {QStringLiteral("Owner"), user},
                                                             {QStringLiteral("Permission"), QStringLiteral("1")},
                                                             {QStringLiteral("Status"), QStringLiteral("1")}},
                                                            &error))
                SyncTrace::daemon(QStringLiteral("The share of %1 is not kept: %2").arg(accountPath, error));
            shared = sharedItems(databaseFolder, user, syncRoot);
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [link, page, type, shared] {
            link->sendIPCMessage(page, type, false);
            if (type == kShareItem)
                link->sendIPCMessage(shared, kSharedItems, false);
        });
    }).detach();
}

void KVSMultipleACManager::createFolder(const QString &path)
{
    // The folder gets the user's own permissions, not write access for all.
    const QString folder = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(path))
        SyncTrace::daemon(QStringLiteral("No folder made for a path that is not absolute: %1").arg(path));
    else if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        SyncTrace::daemon(QStringLiteral("Folder %1 could not be made").arg(folder));
    // The monitor hears back whether or not the folder could be made.
    mIPCWithMonitor->sendIPCMessage(QStringLiteral("SyncFolderCreated"), kSyncFolderCreated, true);
}

void KVSMultipleACManager::unlinkSync()
{
    mIPCWithFinder->sendIPCMessage(QString(), kAccountUnlinked, false);
    if (mUserController)
        mUserController->UnlinkSync();
    stopController();
    mUnlinked = true;
}

void KVSMultipleACManager::syncDisabled()
{
    const QString inProcessFile = mController->supportFilePaths()->pathForApplicationFile(25);
    unlinkSync();
    writeUnlinkedUser();
    unlinkComputer();
    LockedPropertyList::updateOrCreate(inProcessFile, [](QVariantMap &state) {
        state.insert(QStringLiteral("InProcess"), QStringLiteral("0"));
        return true;
    });
    SyncTrace::daemon(QStringLiteral("KVSMultipleACManager:case 2 setting InProccess 0"));
    mExit(1);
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
    // The cycle drives its walks and watcher through the account's controller.
    mController.reset();
    mUserController.reset();
}

void KVSMultipleACManager::unlinkAccount(const QString &reason)
{
    SyncTrace::daemon(reason);
    unlinkSync();
    writeUnlinkedUser();
    unlinkComputer();
    endVersionsTool();
    mExit(1);
}

void KVSMultipleACManager::endVersionsTool() const
{
    const QString request = SupportFilePaths::versionsEndRequestFile(mConsoleUser);
    if (request.isEmpty() || !QDir().mkpath(QFileInfo(request).path())
        || !AtomicFile::write(request, QByteArray::number(QDateTime::currentMSecsSinceEpoch()))) {
        SyncTrace::daemon(QStringLiteral("The versions tool could not be asked to end at %1").arg(request));
        return;
    }
    SyncTrace::daemon(QStringLiteral("The versions tool of %1 is asked to end").arg(mConsoleUser));
}

void KVSMultipleACManager::writeUnlinkedUser() const
{
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    const QString unlinked = paths.pathForApplicationFile(160);
    QFile::remove(unlinked);
    PropertyList::writeFile(unlinked, QVariantMap{{QStringLiteral("syncUserName"), mSyncUser},
                                                  {QStringLiteral("containerPath"), mSyncRoot}});
}

void KVSMultipleACManager::recordAccountUnlinked() const
{
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    const QString account = PropertyList::readFile(paths.pathForApplicationFile(26)).toMap().value(QStringLiteral("Kavora username")).toString();
    const QString path = paths.pathInHome(QStringLiteral("SyncUnlinkFilePath"));
    if (account.isEmpty() || path.isEmpty())
        return;
    QString error;
    if (!QFileInfo::exists(path) && (!QDir().mkpath(QFileInfo(path).path()) || !PropertyList::writeFile(path, QVariantMap(), &error))) {
        SyncTrace::daemon(QStringLiteral("The sync unlink file %1 could not be made: %2").arg(path, error));
        return;
    }
    // The page reads the file too: the change goes under its lock.
    if (!LockedPropertyList::update(path, [&](QVariantMap &unlinked) { unlinked.insert(account.toLower(), true); return true; }, &error))
        SyncTrace::daemon(QStringLiteral("The sync unlink file %1 could not be written: %2").arg(path, error));
}

void KVSMultipleACManager::unlinkComputer() const
{
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    const QVariantMap login = PropertyList::readFile(paths.pathForApplicationFile(163)).toMap();
    webService(paths).unlinkComputer(login.value(QStringLiteral("KavoraUsername")).toString(),
                                     KVStringExtensions::decryptedString(login.value(QStringLiteral("KavoraPassword")).toString()),
                                     TRUtility::machineName(), TRUtility::machineID());
}

std::optional<bool> KVSMultipleACManager::readStartUpMarkers(const MainSyncController::Account &account) const
{
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    const QVariantMap details = PropertyList::readFile(paths.pathForApplicationFile(26)).toMap();
    const auto link = [&] {
        webService(paths).linkComputer(details.value(QStringLiteral("Kavora username")).toString(),
                                       KVStringExtensions::decryptedString(details.value(QStringLiteral("Kavora password")).toString()),
                                       TRUtility::machineName(), TRUtility::machineID());
    };
    const QString unlinkedFile = paths.pathForApplicationFile(160);
    const QVariantMap unlinked = PropertyList::readFile(unlinkedFile).toMap();
    if (!unlinked.isEmpty()) {
        link();
        const QString user = unlinked.value(QStringLiteral("syncUserName")).toString();
        const QString folder = unlinked.value(QStringLiteral("containerPath")).toString();
        SyncTrace::daemon(QStringLiteral("Unlinked user details: %1 in %2").arg(user, folder));
        QFile::remove(unlinkedFile);
        if (user == account.syncUser && folder != account.syncRoot) {
            SyncTrace::daemon(QStringLiteral("Sync plist removed and re created but container path changed so no reinitialize calling"));
            return false;
        }
        SyncTrace::daemon(user == account.syncUser
                              ? QStringLiteral("Sync plist removed and re created so reinitialize calling")
                              : QStringLiteral("Sync plist removed and re created but user not maching switch user so call reinitalize."));
        return true;
    }
    const QString installed = paths.pathForApplicationFile(161);
    if (QFileInfo::exists(installed)) {
        SyncTrace::daemon(QStringLiteral("User Logining in first time so calling link script "));
        link();
        mUserController->removeInstallerFilePath();
        return false;
    }
    return std::nullopt;
}

void KVSMultipleACManager::checkComputerLinked()
{
    SyncTrace::daemon(QStringLiteral("Damon started normally, Not due to enable disable"));
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    const QVariantMap details = PropertyList::readFile(paths.pathForApplicationFile(26)).toMap();
    const QVariantMap state = webService(paths).getComputerStatus(
        details.value(QStringLiteral("Kavora username")).toString(),
        KVStringExtensions::decryptedString(details.value(QStringLiteral("Kavora password")).toString()),
        TRUtility::machineID());
    if (mController && state.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0
        && state.value(QStringLiteral("device_status")).toString().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
        mController->reportComputerUnlinked();
    SyncTrace::daemon(QStringLiteral("Computer link state checked: %1").arg(state.value(QStringLiteral("device_status")).toString()));
}

void KVSMultipleACManager::didFinderPIDChanged()
{
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    QFile file(paths.GetFinderPIDFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 pid = QString::fromUtf8(file.readLine()).trimmed().toLongLong();
    const QDateTime written = QFileInfo(file).lastModified();
    file.close();
    const bool firstSeen = mFinderPid == 0 || !mFinderPIDfileDate.isValid();
    const bool otherProcess = pid != mFinderPid;
    const bool writtenAgain = written != mFinderPIDfileDate;
    mFinderPid = pid;
    mFinderPIDfileDate = written;
    // A new id means the extension started again just as much as the same id
    // written anew does: either way it hears the ping.
    if (!firstSeen && (otherProcess || writtenAgain) && mController && mUserController->isUserActive()) {
        SyncTrace::daemon(QStringLiteral("The file-manager extension started again (process %1): pinged").arg(pid));
        mIPCWithFinder->sendIPCMessage(QString(), kPingMessage, false);
    }
}

void KVSMultipleACManager::checkAccount()
{
    if (mUnlinked)
        return;
    didFinderPIDChanged();
    if (mController) {
        SupportFilePaths paths;
        paths.setConsoleUserName(mConsoleUser);
        if (!QFileInfo::exists(paths.pathForApplicationFile(26))) {
            unlinkAccount(QStringLiteral("Sync details of %1 are gone: sync of %2 ends").arg(mConsoleUser, mSyncUser));
            return;
        }
    }
    const std::optional<MainSyncController::Account> account = readAccount(mConsoleUser);
    // Another account: this computer leaves the old one, and a new process
    // starts the new one clean.
    if (account && mController && account->syncUser != mSyncUser) {
        unlinkAccount(QStringLiteral("Sync account of %1 switched from %2 to %3: sync of %2 ends")
                          .arg(mConsoleUser, mSyncUser, account->syncUser));
        return;
    }
    // A new account, or the account's folder moved (the account check of
    // the running account says so): the cycle starts (again) there.
    if (!account || (mController && !mUserController->didBackupSetOrUserChanged()))
        return;
    stopController();
    MainSyncController::Account started = *account;
    if (!encodeSecretsForTool(started, mConsoleUser)) {
        SyncTrace::daemon(QStringLiteral("The secrets of %1 could not be made ready for the tool: sync waits for the next "
                                         "account check")
                              .arg(account->syncUser));
        return;
    }
    mSyncUser = account->syncUser;
    mSyncRoot = account->syncRoot;
    SupportFilePaths paths;
    paths.setConsoleUserName(mConsoleUser);
    SyncTrace::daemon(QStringLiteral("User A/c Changed for Console : %1 User : %2").arg(mConsoleUser, mSyncUser));
    if (!std::exchange(mAccountStarted, true))
        endVersionsTool();
    // A new process starts the account unpaused, and the monitor hears it is active.
    const QString detailsFile = paths.pathForApplicationFile(26);
    LockedPropertyList::update(detailsFile, [](QVariantMap &details) {
        if (details.isEmpty() || details.value(QStringLiteral("Pause")).toString() == QLatin1String("0"))
            return false;
        details.insert(QStringLiteral("Pause"), QStringLiteral("0"));
        return true;
    });
    mIPCWithMonitor->sendIPCMessage(QString(), kAccountActive, false);
    SupportFilePaths accountPaths;
    accountPaths.setConsoleUserName(mConsoleUser);
    accountPaths.setSyncUserName(mSyncUser);
    mUserController = std::make_unique<KavoraSyncUserController>(mConsoleUser, mSyncUser, mSyncRoot,
                                                                 accountPaths.pathForApplicationFile(108));
    mController = std::make_unique<MainSyncController>(started,
                                                       SyncCycleTiming::fromPreferences(paths.pathForApplicationFile(2)),
                                                       *mUserController);
    MessageSendingModule *monitor = mIPCWithMonitor.get();
    mController->setMonitorSender(
        [monitor](const QVariant &payload, int type) { monitor->sendIPCMessage(payload, type, false); });
    MessageSendingModule *finder = mIPCWithFinder.get();
    mController->setFinderSender(
        [finder](const QVariant &payload, int type) { finder->sendIPCMessage(payload, type, false); });
    mController->setAccountDetailsRequester(
        askWithSyncLogin(mConsoleUser, &kavora::sync::ScriptController::getAccountDetails));
    mController->setServerAddressRequester(
        askWithSyncLogin(mConsoleUser, &kavora::sync::ScriptController::serverAddressReply));
    mController->setVideoConversion(
        [consoleUser = mConsoleUser](const VideoCGICallController::Form &form) {
            QString address;
            webService(consoleUserPaths(consoleUser)).post(QStringLiteral("/cgi-bin/convert.cgi"), form, &address);
        },
        [consoleUser = mConsoleUser] { return syncLogin(consoleUser); });
    // The cycle asks from its own thread; the process ends from the main one.
    mController->setRestartHandler([this] {
        QMetaObject::invokeMethod(mWatch, [this] {
            SyncTrace::daemon(QStringLiteral("Sync of %1 starts over with the account's new details").arg(mSyncUser));
            stopController();
            mExit(0);
        });
    });
    mUserController->setSyncController(mController.get());
    mUserController->setSyncRootListKey(account->kavoraUser);
    const QString appSettingsFile = QFileInfo(accountPaths.pathForApplicationFile(3)).path() + QStringLiteral("/Kavora.plist");
    mUserController->setRelay(
        {[consoleUser = mConsoleUser, appSettingsFile, webServer = account->user.WebServerName()] {
             const QVariantMap login = syncLogin(consoleUser);
             return QVariantMap{
                 {QStringLiteral("syncUser"), login.value(QStringLiteral("username"))},
                 {QStringLiteral("syncPasswd"), login.value(QStringLiteral("password"))},
                 {QStringLiteral("SyncStovaWebServer"), webServer},
                 {QStringLiteral("RelayServer"),
                  PropertyList::readFile(appSettingsFile).toMap().value(QStringLiteral("SyncRelayServer"))}};
         },
         KVWebRequest::tlsConfiguration(
             PropertyList::readFile(appSettingsFile).toMap().value(QStringLiteral("TrustedCertificateFile")).toString()),
         accountPaths.pathForApplicationFile(85)});
    mUserController->observeStatusRequests();
    KVSSharedInstanceManager *registry = KVSSharedInstanceManager::sharedInstanceManager();
    registry->setUserController(mController.get(), mConsoleUser, mSyncUser);
    registry->setDBHandler(mController->dbHandler(), mConsoleUser, mSyncUser);
    registry->setSupportFilePaths(mController->supportFilePaths(), mConsoleUser, mSyncUser);
    registry->setSyncFilesController(mController->syncFilesController(), mConsoleUser, mSyncUser);
    SyncTrace::daemon(QStringLiteral("Sync starts for %1 in %2").arg(mSyncUser, account->syncRoot));
    const std::optional<bool> reinitialize = readStartUpMarkers(*account);
    if (reinitialize.value_or(false))
        mUserController->callReinitializeStepsForTheUser(mSyncUser, mSyncRoot);
    mCycleStarted = false;
    mUserController->setMonitorMessenger(
        [monitor](const QVariant &payload, int type) { monitor->sendIPCMessage(payload, type, false); });
    // On an installation prepared for internal support use the user says
    // first whether this account syncs here; a "No" leaves the cycle unstarted.
    mUserController->shouldSkipBackupforUser(mSyncUser, [this](bool skip) {
        if (skip)
            return;
        mCycleStarted = true;
        mUserController->StartSync();
    });
    // A normal start asks whether the computer is still linked; the cycle
    // already runs meanwhile.
    if (!reinitialize)
        checkComputerLinked();
}
