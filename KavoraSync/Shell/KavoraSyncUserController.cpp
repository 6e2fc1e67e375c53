/*
 * Decides from small property-list files whether one account may sync, and steers that account's
 * sync cycle accordingly. The periodic check enters at didBackupSetOrUserChanged, which reads the
 * state through shouldSync, serves the query markers, lifts an earlier log-out and reports a
 * changed sync folder. Database queries wait on the cycle's thread until the journals are merged
 * and then ask the cycle for a pass. Folder walks, path conversion and the count and size totals
 * are here too, as are the notification handlers, which run copies and relay uploads on threads of
 * their own. Methods that need the cycle do nothing, or return an empty answer, while
 * syncController is null.
 */
#include "KavoraSync/Shell/KavoraSyncUserController.h"
#include "KavoraSync/Shell/KavoraScheduleItem.h"
#include "KavoraSync/Transfer/AsyncCopyController.h"
#include "KavoraSync/Transfer/RelayBackupManager.h"

#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Engine/MainSyncController.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncSetQueries.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "Platform/DistributedNotificationCenter.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

KavoraSyncUserController::KavoraSyncUserController(const QString &consoleUser, const QString &syncUser,
                                                   const QString &syncRoot, const QString &databaseFolder)
    : m_consoleUserName(consoleUser), m_userName(syncUser), mKavoraSyncRootPath(syncRoot), mDatabaseFolder(databaseFolder)
{
}

// The order matters. Observers go first, so that no notification starts another copy or upload
// while the threads are being joined. The copy is cancelled before its join; the relay upload gets
// no cancel call, so the destructor waits until its file list is done. Both joins are needed
// because both threads use this object, and because destroying a joinable std::thread ends the
// process.
KavoraSyncUserController::~KavoraSyncUserController()
{
    if (mObserver)
        DistributedNotificationCenter::defaultCenter()->removeObserver(mObserver);
    if (mCopyObserver)
        DistributedNotificationCenter::defaultCenter()->removeObserver(mCopyObserver);
    if (mRelayObserver)
        DistributedNotificationCenter::defaultCenter()->removeObserver(mRelayObserver);
    if (mCopier)
        mCopier->canelCopy();
    if (mCopy.joinable())
        mCopy.join();
    if (mRelay.joinable())
        mRelay.join();
}

namespace {

// The files the account check reads (ids of the path table).
constexpr int kSyncDetailsFile = 26;
constexpr int kSyncRootList = 112;
constexpr int kUnlinkRefFile = 133;
constexpr int kInstalledMarker = 161;
constexpr int kInstalledMarkerForUser = 138;
constexpr int kMainQueryMarker = 139;
constexpr int kOutOfBoxQueryMarker = 140;
// queryMainDB's wait for the journals: ten looks, two seconds apart.
constexpr int kJournalLooks = 10;
constexpr int kJournalLookMs = 2000;

SupportFilePaths accountPaths(const QString &consoleUser, const QString &syncUser)
{
    SupportFilePaths paths;
    paths.setConsoleUserName(consoleUser);
    paths.setSyncUserName(syncUser);
    return paths;
}

// Matches the text "1" only. A number 1 converts to that text and counts, but a boolean true
// converts to "true" and does not.
bool isSet(const QVariantMap &entry, const char *key)
{
    return entry.value(QLatin1String(key)).toString() == QLatin1String("1");
}

} // namespace

QString KavoraSyncUserController::detailsFilePath() const
{
    return accountPaths(m_consoleUserName, m_userName).pathForApplicationFile(kSyncDetailsFile);
}

// Reads the account's state and also acts on it: a cancelled, unlinked, logged-out or moving
// account is marked through accountLoggedOutWithUnlink before the state is returned. Calling it is
// therefore not a mere query. The tests run in order of precedence, so an entry with both
// ACCOUNTCANCEL and PAUSE set to "1" gives AccountCancelled, not Paused.
int KavoraSyncUserController::shouldSync()
{
    const SupportFilePaths paths = accountPaths(m_consoleUserName, m_userName);
    const QString unlinkRef = paths.pathForApplicationFile(kUnlinkRefFile);
    // A missing reference file gives NoState, which didBackupSetOrUserChanged treats like Running:
    // without the file nothing holds the account back.
    if (m_userName.isEmpty() || unlinkRef.isEmpty() || !QFileInfo::exists(unlinkRef))
        return NoState;
    // The sync root list may hold the account under a key of its own; the user name serves when
    // none was set. didBackupSetChanged picks the key the same way, and the two must agree.
    const QString rootKey = mSyncRootListKey.isEmpty() ? m_userName : mSyncRootListKey;
    if (!PropertyList::readFile(paths.pathForApplicationFile(kSyncRootList)).toMap().contains(rootKey))
        return NoSyncRoot;
    const QVariant entryValue = PropertyList::readFile(unlinkRef).toMap().value(m_userName);
    if (!entryValue.isValid())
        return NoState;
    const QVariantMap entry = entryValue.toMap();
    if (isSet(entry, "ACCOUNTCANCEL")) {
        accountLoggedOutWithUnlink(false);
        return AccountCancelled;
    }
    if (isSet(entry, "UNLINK")) {
        accountLoggedOutWithUnlink(true);
        return Unlinked;
    }
    if (isSet(entry, "LOGOUT")) {
        accountLoggedOutWithUnlink(true);
        return LoggedOut;
    }
    if (isSet(entry, "MOVEINPROGRESS")) {
        accountLoggedOutWithUnlink(false);
        return FolderMoving;
    }
    // Only the exact texts "1" and "0" are states; a missing or different value gives NoState.
    const QString pause = entry.value(QStringLiteral("PAUSE")).toString();
    return pause == QLatin1String("1") ? Paused : pause == QLatin1String("0") ? Running : NoState;
}

void KavoraSyncUserController::accountLoggedOutWithUnlink(bool unlink)
{
    // The mark and the hold change together: the resume side, on the other
    // thread, must not clear the mark between them and miss the hold.
    const std::lock_guard<std::mutex> lock(mLogoutLock);
    // The exchange lets only the first call after a clear go on, so the repeated checks of an
    // account that stays logged out neither trace nor pause again.
    if (mAccountLoggedOutUnlinked.exchange(true))
        return;
    SyncTrace::daemon(QStringLiteral("A/c Logged Out With Unlink for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
    // A cancelled account or a folder on its way elsewhere must not see
    // transfers meanwhile; an unlink or log-out stops the cycle by its own
    // way (the details file goes).
    if (!unlink && syncController) {
        syncController->PauseSync();
        // Remembers that the pause was made here, so that checkforReInitialize lifts this one and
        // leaves a pause of other origin alone.
        mHeldForLogout = true;
    }
}

// True when the account's sync folder is now another one. While the folder is moving or the
// account is cancelled it returns before the list is looked at, so the remembered file date stays
// old and a list rewritten in that time is still noticed by a later check.
bool KavoraSyncUserController::didBackupSetOrUserChanged()
{
    const int state = shouldSync();
    if (state == FolderMoving || state == AccountCancelled)
        return false;
    checkForDBQueryAfterRename();
    const bool running = state == Running || state == NoState;
    if (running) {
        const std::lock_guard<std::mutex> lock(mLogoutLock);
        // Clearing the mark and testing it in one step gives one rebuild per log-out. The lock is
        // held during the call and std::mutex is not recursive, so nothing checkforReInitialize
        // runs on this thread may lead back into accountLoggedOutWithUnlink.
        if (mAccountLoggedOutUnlinked.exchange(false))
            checkforReInitialize(state);
    }
    return didBackupSetChanged();
}

bool KavoraSyncUserController::didBackupSetChanged()
{
    const QString list = accountPaths(m_consoleUserName, m_userName).pathForApplicationFile(kSyncRootList);
    const QFileInfo info(list);
    if (!info.exists())
        return false;
    const QDateTime written = info.lastModified();
    // The first check has no remembered date and always reads the list. Later ones read it only
    // when the file's date differs, whether newer or older.
    if (mLMDOfBackupSetFile.isValid() && written == mLMDOfBackupSetFile)
        return false;
    SyncTrace::daemon(QStringLiteral("mLMDOfBackupSetFile:%1").arg(written.toString(Qt::ISODateWithMs)));
    const QString entry =
        PropertyList::readFile(list).toMap().value(mSyncRootListKey.isEmpty() ? m_userName : mSyncRootListKey).toString();
    // A folder that is not an absolute path names none: the cycle stays.
    if (entry.isEmpty() || !QDir::isAbsolutePath(entry)) {
        if (!entry.isEmpty())
            SyncTrace::daemon(QStringLiteral("The sync root list names no absolute folder for %1: %2").arg(m_userName, entry));
        // Leaves before the date is remembered, so the same list is read again at the next check.
        return false;
    }
    mLMDOfBackupSetFile = written;
    // Cleaning both sides keeps a mere difference in spelling from restarting the cycle:
    // "/Users/a/Sync/" and "/Users/a/Sync" are the same folder.
    if (QDir::cleanPath(entry) == QDir::cleanPath(mKavoraSyncRootPath))
        return false;
    // The new root is kept at once, so a change is reported as true a single time and the caller
    // has to act on it then. Path conversions use the new root from here on.
    mKavoraSyncRootPath = entry;
    SyncTrace::daemon(QStringLiteral("Sync Folder Changed for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
    return true;
}

void KavoraSyncUserController::StartSync()
{
    if (!syncController)
        return;
    syncController->localChanges().allowWalks();
    syncController->startSync();
    SyncTrace::daemon(QStringLiteral("sync controller start sync called"));
}

void KavoraSyncUserController::UnlinkSync()
{
    if (syncController)
        syncController->stopSync();
}

bool KavoraSyncUserController::UnlinkStatus() const
{
    const QString details = detailsFilePath();
    SyncTrace::daemon(QStringLiteral("userFilePath:%1").arg(details));
    return PropertyList::readFile(details).toMap().value(QStringLiteral("Unlink status")).toString() == QLatin1String("1");
}

// False as soon as the details file is gone or names another account.
bool KavoraSyncUserController::isUserActive() const
{
    const QString details = detailsFilePath();
    return QFileInfo::exists(details)
           && PropertyList::readFile(details).toMap().value(QStringLiteral("KavoraSync username")).toString() == m_userName;
}

// The user and path serve the trace only; the mark goes to the current cycle. Without a cycle
// nothing is remembered, so syncController has to be set before this call.
void KavoraSyncUserController::callReinitializeStepsForTheUser(const QString &user, const QString &containerPath)
{
    SyncTrace::daemon(QStringLiteral("Reinitialize asked at the start For user:%1 inPath:%2").arg(user, containerPath));
    setisReinitializeState(true);
}

bool KavoraSyncUserController::isReinitialize() const
{
    return syncController && syncController->getReinitializeState();
}

void KavoraSyncUserController::setisReinitializeState(bool reinitialize)
{
    if (syncController)
        syncController->setReinitializeState(reinitialize);
}

// Calls decided either before returning, when the marker file is absent, or later from
// verifySyncAnswered. A caller must be ready for both. Asking again while an answer is outstanding
// replaces the waiting callback, and the earlier one is then never called.
void KavoraSyncUserController::shouldSkipBackupforUser(const QString &user, std::function<void(bool skip)> decided)
{
    if (!TRUtility::isMagicFileExists()) {
        decided(false);
        return;
    }
    SyncTrace::daemon(QStringLiteral("Support installation: sync of %1 waits for the user's answer").arg(user));
    mVerifySyncUser = user;
    mVerifySyncDecided = std::move(decided);
    askToVerifySyncAgain();
}

// Sends the question only while a decision is outstanding and a messenger is set, so it can be
// called repeatedly, for example once the monitor is reachable.
void KavoraSyncUserController::askToVerifySyncAgain() const
{
    if (mVerifySyncDecided && mMonitorMessenger)
        mMonitorMessenger(mVerifySyncUser, kVerifySyncForUser);
}

void KavoraSyncUserController::verifySyncAnswered(const QString &user, const QString &answer)
{
    if (!mVerifySyncDecided)
        return;
    // A box left open for an account this process no longer asks about
    // must not start the one it does.
    if (user != mVerifySyncUser) {
        SyncTrace::daemon(QStringLiteral("Support installation: an answer for %1 is not one for %2").arg(user, mVerifySyncUser));
        return;
    }
    // Anything but the exact text "Yes" skips the sync, an empty answer or "yes" included.
    const bool skip = answer != QLatin1String("Yes");
    SyncTrace::daemon(QStringLiteral("Support installation: sync of %1 %2").arg(mVerifySyncUser, skip ? QStringLiteral("skipped") : QStringLiteral("goes on")));
    // The stored callback is emptied before it runs. A second answer then finds nothing to decide,
    // and the callback may itself ask a new question without having it wiped afterwards.
    std::exchange(mVerifySyncDecided, {})(skip);
}

void KavoraSyncUserController::checkForDBQueryAfterRename()
{
    const SupportFilePaths paths = accountPaths(m_consoleUserName, m_userName);
    const QString mainMarker = paths.pathForApplicationFile(kMainQueryMarker);
    if (QFileInfo::exists(mainMarker)) {
        // A rebuild asked for asks the database itself once its walk is in:
        // the marker waits for it. Its check never clears the rebuild's
        // mark: the rebuild the user asked for would be lost. The query
        // waits for closed journals itself.
        if (isReinitialize())
            return;
        // Removed before the query, so that one marker leads to one query and the next check does
        // not repeat it.
        QFile::remove(mainMarker);
        queryMainDB(0);
        return;
    }
    const QString outOfBoxMarker = paths.pathForApplicationFile(kOutOfBoxQueryMarker);
    if (QFileInfo::exists(outOfBoxMarker))
        QFile::remove(outOfBoxMarker);
}

void KavoraSyncUserController::checkforReInitialize(int state)
{
    if ((state != Running && state != NoState) || !syncController)
        return;
    SyncTrace::daemon(QStringLiteral("Folder Enumuration called.3"));
    syncController->ReinitializeSync();
    // The flag is cleared as it is read, so the hold is lifted once, and only after the rebuild
    // has been asked for.
    if (std::exchange(mHeldForLogout, false))
        syncController->ResumeSync();
}

void KavoraSyncUserController::removeInstallerFilePath() const
{
    SyncTrace::daemon(QStringLiteral("removeInstallerFilePath called"));
    QFile::remove(accountPaths(m_consoleUserName, m_userName).pathForApplicationFile(kInstalledMarker));
}

// Prepares a walk of the given folders and hands it to the cycle's thread. With isDBAvailable
// false the walk belongs to a rebuild, and didEnumeratorStoped asks the database again when it
// ends. The callbacks keep a reference to the cycle's local changes and a plain pointer to the
// cycle, so the cycle must outlive the enumerator.
void KavoraSyncUserController::startFolderEnumeration(const QStringList &folders, bool isDBAvailable)
{
    if (!syncController || folders.isEmpty())
        return;
    SyncTrace::daemon(QStringLiteral("Folder Enumeration Started for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
    SyncLocalChanges &local = syncController->localChanges();
    MainSyncController *cycle = syncController;
    // Each file is looked at by the cycle's walk: a changed one goes to the
    // updater, whose row the next pass sends it from (in a rebuild, the
    // query after it queues each file once).
    auto enumerator = std::make_unique<kavora::sync::FolderEnumerator>(
        [&local](const QString &path) { local.takeWalkedFile(path); },
        [cycle](std::function<void()> written) { cycle->whenDatabaseWritten(std::move(written)); });
    const QVariantMap details{{QStringLiteral("Kavora username"), m_userName},
                              {QStringLiteral("backupsetArray"), folders},
                              {QStringLiteral("excludelist"), QStringList{QStringLiteral(".DS_Store")}},
                              {QStringLiteral("ConsoleUserName"), m_consoleUserName},
                              {QStringLiteral("isDBAvailable"), isDBAvailable}};
    SyncTrace::daemon(QStringLiteral("threadDict:%1").arg(folders.join(QLatin1Char(','))));
    enumerator->initWithUserDetails(details);
    // Set before the walk is handed over, because the end of the walk is reported through the
    // delegate.
    enumerator->setDelegate(this);
    kavora::sync::FolderEnumerator *walking = enumerator.get();
    std::unique_ptr<kavora::sync::FolderEnumerator> previous;
    {
        std::lock_guard<std::mutex> lock(mEnumeratorLock);
        // Only the swap happens under the lock. The old enumerator is destroyed after it is
        // released, so its destructor does not hold up stopFolderEnumerator.
        previous = std::exchange(mFullEnumerator, std::move(enumerator));
    }
    previous.reset();
    // On the cycle's thread, which compares each file with its row, and
    // which a stop (stopFolderEnumerator) ends at its next file.
    local.enumerate(folders, isDBAvailable, [walking] { walking->enumerateOnThisThread(); });
}

void KavoraSyncUserController::didEnumeratorStoped(kavora::sync::FolderEnumerator *enumerator)
{
    if (enumerator->isDBUpdating()) {
        SyncTrace::daemon(QStringLiteral("Enumeration stoped for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
        return;
    }
    // A rebuild's walk is in the database: once the queues have put what
    // else waits there too, the database is asked again (queryMainDB).
    if (!enumerator->isDBAvailable() && syncController)
        QMetaObject::invokeMethod(syncController, [cycle = syncController] { cycle->askDatabaseAfterRebuild(); });
}

void KavoraSyncUserController::stopFolderEnumerator()
{
    SyncTrace::daemon(QStringLiteral("Stop Enumeration called for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
    if (syncController)
        syncController->localChanges().stopWalks();
    // Keeps startFolderEnumeration from swapping the enumerator away between the test and the
    // call.
    std::lock_guard<std::mutex> lock(mEnumeratorLock);
    if (mFullEnumerator)
        mFullEnumerator->stopEnumerator();
}

void KavoraSyncUserController::startMonitoring()
{
    SyncTrace::daemon(QStringLiteral("Started Monitoring for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
    if (syncController)
        syncController->localChanges().startWatching();
}

void KavoraSyncUserController::stopMonitoring()
{
    SyncTrace::daemon(QStringLiteral("Stop Monitoring called for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
    if (syncController)
        syncController->localChanges().stopWatching();
}

void KavoraSyncUserController::didCDPStoped()
{
    SyncTrace::daemon(QStringLiteral("Stoped Monitoring for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
}

// True while closed journals still lie in the database folder; queryWhenJournalsMerged waits on
// this.
bool KavoraSyncUserController::checkforTempDb() const
{
    return !KVDatabaseWrapper::closedJournals(mDatabaseFolder).isEmpty();
}

void KavoraSyncUserController::removeInstallerRefForUser()
{
    QFile::remove(accountPaths(m_consoleUserName, m_userName).pathForApplicationFile(kInstalledMarkerForUser));
}

// The object whose thread runs the queries: the context set explicitly, or else the cycle. With
// neither it is null, and queryMainDB then only traces.
QObject *KavoraSyncUserController::cycleContext() const
{
    return mCycleContext ? mCycleContext : static_cast<QObject *>(syncController);
}

void KavoraSyncUserController::queryMainDB(int what)
{
    SyncTrace::daemon(QStringLiteral("Main DB queried for Console1 : %1 User : %2 stat:%3").arg(m_consoleUserName, m_userName).arg(what));
    // The round is read inside the call, on the context's thread. takeQueryAnswer raises it on
    // that same thread, so the counter needs no lock.
    if (QObject *context = cycleContext())
        QMetaObject::invokeMethod(context, [this, what] { queryWhenJournalsMerged(what, 0, mJournalWaitRound); });
}

// Looks for closed journals and comes back later while some remain. If they vanish before the
// third look, the pass starts after 4 seconds. If they never vanish, looks 0 to 9 each wait 2
// seconds and the eleventh call goes on regardless after 20 seconds, so a leftover journal cannot
// block syncing for good.
void KavoraSyncUserController::queryWhenJournalsMerged(int what, int waits, int round)
{
    // The account stopped transferring meanwhile (the database's answer).
    if (round != mJournalWaitRound) {
        SyncTrace::daemon(QStringLiteral("The wait for the journals of query %1 ended without its pass").arg(what));
        return;
    }
    if (waits < kJournalLooks && checkforTempDb()) {
        QTimer::singleShot(kJournalLookMs, cycleContext(),
                           [this, what, waits, round] { queryWhenJournalsMerged(what, waits + 1, round); });
        return;
    }
    // The pass reads both sets from the database; the uploads it queues
    // are counted from here on.
    if (what >= 0 && what <= 2) {
        if (syncController)
            syncController->syncFilesController()->resetBackupCount();
        queryMainDBForSyncData();
    }
}

void KavoraSyncUserController::didDBQueryFinishedForBackupFiles()
{
    SyncTrace::daemon(QStringLiteral("Main DB query finished for Console : %1 User : %2").arg(m_consoleUserName, m_userName));
    // Never on the writer's thread: the account check and the cycle's
    // passes read and act on what shouldSync marks.
    if (QObject *context = cycleContext())
        QMetaObject::invokeMethod(context, [this] { takeQueryAnswer(); }, Qt::QueuedConnection);
}

void KavoraSyncUserController::takeQueryAnswer()
{
    const int state = shouldSync();
    if (state == Unlinked || state == LoggedOut || state == Paused) {
        // Ends the waits already under way. A query made after this takes the new number and is
        // not affected.
        ++mJournalWaitRound;
        SyncTrace::daemon(QStringLiteral("Main DB query finished with state %1: no pass waits for the journals").arg(state));
    }
}

void KavoraSyncUserController::queryMainDBForSyncData()
{
    runDatabasePass(QStringLiteral("Main DB queried for SyncData with Console : %1 User : %2"));
}

void KavoraSyncUserController::queryMainDBForBackupFiles()
{
    runDatabasePass(QStringLiteral("Main DB queried for Console : %1 User : %2"));
}

// Both public queries end here and ask for the same pass; they differ in their trace text alone.
void KavoraSyncUserController::runDatabasePass(const QString &trace)
{
    SyncTrace::daemon(trace.arg(m_consoleUserName, m_userName));
    if (syncController)
        syncController->runPassSoon(0);
}

QStringList KavoraSyncUserController::queryMainDBForChickInsyncStatus()
{
    return syncController ? syncController->getInsyncFilesList() : QStringList();
}

// The added slash keeps siblings out: with root "/Users/a/Sync", "/Users/a/Sync/x" is inside but
// "/Users/a/Sync2/x" is not. Root "/" already ends in one. An empty root has to be refused first,
// since its prefix would be "/" and match every absolute path. Only the root is cleaned; the path
// is compared as given.
bool KavoraSyncUserController::isInDefaultSyncArea(const QString &path) const
{
    const QString root = QDir::cleanPath(mKavoraSyncRootPath);
    return !mKavoraSyncRootPath.isEmpty() && (path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')));
}

QString KavoraSyncUserController::createRelativePathToKavoraSync(const QString &path) const
{
    const QString root = QDir::cleanPath(mKavoraSyncRootPath);
    if (mKavoraSyncRootPath.isEmpty() || path == root || !isInDefaultSyncArea(path))
        return path;
    // The leading slash stays: with root "/Users/a/Sync", "/Users/a/Sync/docs/b.txt" becomes
    // "/docs/b.txt". The root itself and paths outside it come back unchanged.
    return path.mid(root.size());
}

// Builds a full path from a relative one: with root "/Users/a/Sync", both "docs/b.txt" and
// "/docs/b.txt" give "/Users/a/Sync/docs/b.txt", and an empty path gives the root. A path already
// below the root is returned as it is. An empty result means that no path could be formed, so
// callers have to test for it.
QString KavoraSyncUserController::CreateFullPathByAppendingSyncRoot(const QString &path) const
{
    // Compares whole components, so "a..b" is accepted while "docs/../b" is refused.
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    const QString root = QDir::cleanPath(mKavoraSyncRootPath);
    if (isInDefaultSyncArea(path) && path != root)
        return path;
    if (mKavoraSyncRootPath.isEmpty())
        return QString();
    return root + (path.startsWith(QLatin1Char('/')) || path.isEmpty() ? path : QLatin1Char('/') + path);
}

QVariantMap KavoraSyncUserController::queryMainDBForTotalCountAndSizeOfBackupFiles() const
{
    return countAndSize(QStringLiteral("backup"), &SyncSetQueries::SelectAllFilesTobackupFrom);
}

QVariantMap KavoraSyncUserController::queryMainDBForTotalCountAndSizeOfRestoreFiles() const
{
    return countAndSize(QStringLiteral("restore"), &SyncSetQueries::SelectAllFilesToRestore);
}

// Runs the query it is given straight on the database folder, so the totals are available without
// a running cycle. The query adds up the size as a double, which is cut to whole bytes for the
// answer.
QVariantMap KavoraSyncUserController::countAndSize(const QString &kind, FileSetQuery query) const
{
    SyncTrace::daemon(QStringLiteral("Main DB queried for total count and size of %1 files with Console : %2 User : %3")
                          .arg(kind, m_consoleUserName, m_userName));
    double size = 0;
    const QStringList files = query(mDatabaseFolder, m_userName, &size, nullptr);
    return {{QStringLiteral("Count"), files.size()}, {QStringLiteral("Size"), qint64(size)}};
}

QVariantMap KavoraSyncUserController::getBackupRestoreStatus() const
{
    SyncTrace::daemon(QStringLiteral("getBackupRestoreStatus for getting sync list"));
    const QVariantMap up = queryMainDBForTotalCountAndSizeOfBackupFiles();
    const QVariantMap down = queryMainDBForTotalCountAndSizeOfRestoreFiles();
    return {{QStringLiteral("SyncUser"), m_userName},
            {QStringLiteral("BackupCount"), up.value(QStringLiteral("Count"))},
            {QStringLiteral("BackupSize"), up.value(QStringLiteral("Size"))},
            {QStringLiteral("RestoreCount"), down.value(QStringLiteral("Count"))},
            {QStringLiteral("RestoreSize"), down.value(QStringLiteral("Size"))},
            {QStringLiteral("ScheduledJobs"), scheduledJobs()}};
}

QVariantList KavoraSyncUserController::scheduledJobs() const
{
    // The console user's jobs are named "<account>: <user>".
    QVariantList jobs;
    for (const kavora::sync::KavoraScheduleItem &job : kavora::sync::KavoraScheduleItem::readSchedules()) {
        // The separator is part of the comparison: for console user "ann", "work: ann" matches and
        // "work: joann" does not.
        if (!job.username().endsWith(QStringLiteral(": ") + m_consoleUserName))
            continue;
        jobs.append(QVariantMap{{QStringLiteral("Time"), job.scheduleTimeString()},
                                {QStringLiteral("Frequency"), job.frequencyString()},
                                {QStringLiteral("Status"), job.statusString()},
                                {QStringLiteral("Type"), job.record().scheduleType()}});
    }
    return jobs;
}

void KavoraSyncUserController::observeStatusRequests()
{
    // The three observers are registered together, so the first stands for all. A second
    // registration would overwrite the handles the destructor needs to remove them.
    if (mObserver)
        return;
    mObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("GetBackupRestoreStatus"), [this](const QString &, const QString &, const QVariantMap &) {
            DistributedNotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BackupRestoreStatus"), m_userName,
                                                                                getBackupRestoreStatus());
        });
    mCopyObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("CopyDefaultBackupsetToSyncFolder"), [this](const QString &, const QString &, const QVariantMap &info) {
            // One copy at a time: a request while one runs waits for none.
            if (mCopy.joinable()) {
                if (mCopier && mCopier->shouldCopyItem() && !mCopyDone)
                    return;
                mCopy.join();
            }
            mCopier = std::make_unique<AsyncCopyController>();
            mCopier->setKavoraSyncRootPath(mKavoraSyncRootPath);
            // Reset before the thread starts; afterwards it could overwrite the true of a copy
            // that ended quickly.
            mCopyDone = false;
            mCopy = std::thread([this, folders = info.value(QStringLiteral("Folders")).toStringList()] {
                mCopier->CopyDefaultBackupsetToSyncFolder(folders);
                mCopyDone = true;
            });
        });
    mRelayObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("RelayBackupFiles"), [this](const QString &, const QString &, const QVariantMap &info) {
            // A request that arrives during an upload is dropped without an answer.
            if (!mRelayDone)
                return;
            if (mRelay.joinable())
                mRelay.join();
            // Fetched here and given to the thread by value, so an upload keeps the details it
            // began with.
            const QVariantMap details = mRelaySetup.accountDetails ? mRelaySetup.accountDetails() : QVariantMap();
            // Without a server the requester gets an error at once, and mRelayDone stays true, so
            // the next request is tried again.
            if (details.value(QStringLiteral("RelayServer")).toString().isEmpty()) {
                DistributedNotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("RelayBackupResult"), m_userName, {{QStringLiteral("Error"), QStringLiteral("no relay server is set")}});
                return;
            }
            mRelayDone = false;
            mRelay = std::thread([this, details, files = info.value(QStringLiteral("Files")).toStringList()] {
                // Collects the outcome of each file for the answer. It is declared before the
                // relay, which holds a pointer to it, and so is destroyed after it.
                struct Results : RelayBackupHandlerProtocal
                {
                    QStringList uploaded, refused, failed;
                    void RelayBackupSucessfullUpload(const QVariantMap &record, RelayBackupManager *) override
                    {
                        uploaded.append(record.value(QStringLiteral("filename")).toString());
                    }
                    void RelayBackupPartialUpload(const QVariantMap &reply, RelayBackupManager *) override
                    {
                        refused.append(reply.value(QStringLiteral("filename")).toString());
                    }
                    void RelayBackupFailedToUpload(const QVariantMap &record, RelayBackupManager *) override
                    {
                        // This list holds error texts, while the other two hold file names.
                        failed.append(record.value(QStringLiteral("errDec")).toString());
                    }
                } results;
                RelayBackupManager relay;
                relay.setDelegate(&results);
                relay.setAccountDetails(details);
                relay.setSyncRoot(mKavoraSyncRootPath);
                relay.setTls(mRelaySetup.tls);
                relay.setProxySettingsFile(mRelaySetup.proxySettingsFile);
                relay.sequencialUploadFiles(files);
                const QVariantMap result{{QStringLiteral("Uploaded"), results.uploaded},
                                         {QStringLiteral("Refused"), results.refused},
                                         {QStringLiteral("Failed"), results.failed}};
                // The answer is posted from the application object's thread. The user name and
                // result are copied into the call, which may run after this object is gone.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [user = m_userName, result] {
                    DistributedNotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RelayBackupResult"), user, result);
                });
                // Set last, so that no new request is accepted before this answer has been handed
                // over.
                mRelayDone = true;
            });
        });
}
