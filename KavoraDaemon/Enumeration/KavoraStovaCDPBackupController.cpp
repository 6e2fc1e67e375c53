/*
 * Turns file changes reported by a watcher into continuous backups for one account. Changes pass
 * the exclusion and backup set checks in updateCDP, are collected in memory and noted in a pending
 * list on disk; a timer tick filters them, marks them as in flight and hands them to the delegate,
 * and cdpBackupEnded drops them or collects them again. Accounts of type 1 bring no paths this
 * way: their file rows carry the changes and the tick just asks the delegate for a backup.
 * mStateLock guards the names, settings and exclusions, mChangesLock the change, failure and
 * in-flight lists, mTimerLock the stop flag of the timer. initializeCDPControllerForUser has to
 * run first, since the list paths and the settings depend on the user name.
 */
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"

#include "KavoraDaemon/Enumeration/CDPController.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

// Longest interval that gets a timer. A frequency of 60 comes to exactly 3600 seconds and passes,
// 61 comes to 3660 and does not.
constexpr int kMaxIntervalSeconds = 3600;
constexpr int kRealTimeFrequency = 1;
constexpr int kTracedPaths = 100;

void stovaCdpTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

// Opens a root-only file (0600) for appending, creating it and its folder;
// -1 when it cannot.
int openPrivateAppend(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs the daemon starts.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The mode given to open counts just when the file is created; this narrows one that was
    // already there with wider rights.
    if (fd >= 0)
        ::fchmod(fd, 0600);
    return fd;
}

bool writeAll(int fd, const QByteArray &text)
{
    const char *data = text.constData();
    qsizetype left = text.size();
    // write may take less than it was given: of 10 bytes it may take 6, and the next round then
    // sends the remaining 4 from where it stopped.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

bool appendPrivateText(const QString &path, const QByteArray &text)
{
    const int fd = openPrivateAppend(path);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text);
    ::close(fd);
    return written;
}

// Replaces the file by one that is root-only (0600) from its making: the
// list names the user's files, and a file made with the usual mode and
// narrowed after would show them to others meanwhile.
bool writePrivateText(const QString &path, const QByteArray &text)
{
    const QString temporary = path + QStringLiteral(".new");
    // openPrivateAppend appends, so a temporary file left by an earlier run would otherwise end up
    // in front of the new text.
    QFile::remove(temporary);
    const int fd = openPrivateAppend(temporary);
    if (fd < 0)
        return false;
    // The text must be on disk before the rename, or a crash could leave the new name on a file
    // with missing content.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    // The rename replaces the old list in one step, as both names lie in the same folder: a reader
    // finds the old list or the new one, not a part.
    if (written && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    // After a failure the old list stays as it was and just the temporary file goes.
    QFile::remove(temporary);
    return false;
}

QStringList linesOf(const QByteArray &text)
{
    QStringList lines;
    // Empty lines are dropped, so a newline at the end or a doubled one does not turn into an
    // empty path.
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
    return lines;
}

} // namespace

KavoraStovaCDPBackupController::KavoraStovaCDPBackupController() = default;

KavoraStovaCDPBackupController::~KavoraStovaCDPBackupController()
{
    // Watcher and timer are stopped before the descriptor is closed, because a tick or a callback
    // may still write to the pending list.
    stopCDPController();
    if (mPendingFd >= 0)
        ::close(mPendingFd);
}

// ================= settings and names

QString KavoraStovaCDPBackupController::userName() const
{
    // The getters hand out copies made under the lock, since the timer thread reads these values
    // while another thread may set them.
    std::lock_guard lock(mStateLock);
    return mUserName;
}

QString KavoraStovaCDPBackupController::profileName() const
{
    std::lock_guard lock(mStateLock);
    return mProfileName;
}

QStringList KavoraStovaCDPBackupController::backupSetArray() const
{
    std::lock_guard lock(mStateLock);
    return mBackupSetArray;
}

std::shared_ptr<CDPController> KavoraStovaCDPBackupController::cdpController() const
{
    std::lock_guard lock(mStateLock);
    return mCdpController;
}

QVariantMap KavoraStovaCDPBackupController::readSettings() const
{
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("CDPFilePath"), {userName()})).toMap();
}

QString KavoraStovaCDPBackupController::changeListPath() const
{
    return TRLocalizedPath(QStringLiteral("CDPTempFile"), {userName()});
}

QString KavoraStovaCDPBackupController::pendingListPath() const
{
    // Asks userName, which takes mStateLock, and is called with mChangesLock held. The order is
    // therefore mChangesLock first, then mStateLock; code that holds mStateLock must not go on to
    // take mChangesLock, or two threads could wait for each other.
    return changeListPath() + QStringLiteral(".pending");
}

int KavoraStovaCDPBackupController::intervalForFrequency(int frequency)
{
    if (frequency <= 0)
        return 0;
    // In seconds: frequency 1, the real-time setting, gives 30, while the others count minutes, so
    // 2 gives 120 and 15 gives 900. Zero or less means no interval.
    return (frequency == kRealTimeFrequency ? 30 : 60) * frequency;
}

int KavoraStovaCDPBackupController::currentInterval() const
{
    // A missing or unreadable value comes out as 0 and counts as no override.
    const int override = PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath())
                             .toMap()
                             .value(QStringLiteral("ContinuousBackupIntervalSeconds"))
                             .toInt();
    const QVariantMap settings = readSettings();
    // The switch goes before the override: with continuous backup off the interval is 0 even when
    // the preference names one.
    if (settings.value(QStringLiteral("Enabled")).toInt() == 0)
        return 0;
    return override > 0 ? override : intervalForFrequency(settings.value(QStringLiteral("Frequency")).toInt());
}

bool KavoraStovaCDPBackupController::isDedupAccount() const
{
    // Without a delegate the type counts as 0, a plain account.
    const int type = mDelegate ? mDelegate->typeOfUser(userName()) : 0;
    return type == 1 || type == 2;
}

bool KavoraStovaCDPBackupController::worksFromFileRows() const
{
    return mDelegate && mDelegate->typeOfUser(userName()) == 1;
}

bool KavoraStovaCDPBackupController::isRealTime() const
{
    return readSettings().value(QStringLiteral("Frequency")).toInt() == kRealTimeFrequency;
}

bool KavoraStovaCDPBackupController::shouldExcludeHiddenFiles() const
{
    std::lock_guard lock(mStateLock);
    return mExcludeController.EnableExcludeHiddenFiles();
}

void KavoraStovaCDPBackupController::loadExclusions()
{
    // Both callers hold mStateLock, which covers the exclude controller and the name rule. The
    // rule takes its hidden-files setting from the controller, so the controller is loaded first.
    mExcludeController.initializeExcludeDictionary();
    mNameRule.SetContinuousBackupExclusions(mExcludeController.EnableExcludeHiddenFiles());
}

bool KavoraStovaCDPBackupController::isNameExcluded(const QString &path) const
{
    // bytes has to live until the check is done, as the file reference is given a bare pointer
    // into it. Callers hold mStateLock for the name rule.
    const QByteArray bytes = path.toUtf8();
    FileRef file;
    file.File(bytes.constData(), int(bytes.size()));
    return mNameRule.isExcluded(file);
}

QStringList KavoraStovaCDPBackupController::readBackupSetList() const
{
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("BackupsetPath"),
                                                  {UserDatabase::homeDirectoryForUser(profileName()), userName()}))
        .toStringList();
}

void KavoraStovaCDPBackupController::updateBackupSetArray()
{
    mIsUpdatingBackupSet = true;
    const QString file = TRLocalizedPath(QStringLiteral("BackupsetPath"),
                                         {UserDatabase::homeDirectoryForUser(profileName()), userName()});
    const QFileInfo info(file);
    const QStringList list = readBackupSetList();
    {
        // Time and list are stored under one lock, so isBackupSetChanged compares against a pair
        // from the same update.
        std::lock_guard lock(mStateLock);
        mLmdOfBackupSetFile = info.exists() ? info.lastModified().toString(Qt::ISODateWithMs) : QString();
        mBackupSetArray = list;
    }
    mIsUpdatingBackupSet = false;
}

bool KavoraStovaCDPBackupController::isBackupSetChanged() const
{
    const QFileInfo info(TRLocalizedPath(QStringLiteral("BackupsetPath"),
                                         {UserDatabase::homeDirectoryForUser(profileName()), userName()}));
    const QString lmd = info.exists() ? info.lastModified().toString(Qt::ISODateWithMs) : QString();
    // Read before the lock is taken, because the reading itself goes through userName and
    // profileName, which lock mStateLock.
    const QStringList list = readBackupSetList();
    std::lock_guard lock(mStateLock);
    // Both must differ: a file saved again with the same folders has a new time but causes no
    // reset. A missing file has an empty time.
    return lmd != mLmdOfBackupSetFile && list != mBackupSetArray;
}

// ================= starting and stopping

void KavoraStovaCDPBackupController::initializeCDPControllerForUser(const QString &user, const QString &profile)
{
    // An empty name leaves whatever ran before untouched.
    if (user.isEmpty()) {
        stovaCdpTrace(QStringLiteral("CDP Initialization failed : userName:%1 profile:%2").arg(user, profile));
        return;
    }
    // The old watcher and timer end before the names change; otherwise a late tick or change of
    // the former account would be handled under the new one's name and land in its lists.
    removePreviousCDP();
    invalidateCDPTimer();
    {
        std::lock_guard lock(mStateLock);
        mUserName = user;
        mProfileName = profile;
        mAccess = KVProfileAccess::forUser(profile);
        mExcludeController.setUserName(user);
        mExcludeController.setProfileName(profile);
        loadExclusions();
    }
    {
        std::lock_guard lock(mChangesLock);
        // Just the lists in memory are emptied. The former account's pending file stays on disk
        // and is read again when that account comes back.
        mCdpChanges.clear();
        mCdpFailures.clear();
        mInFlight.clear();
        if (mPendingFd >= 0)
            ::close(mPendingFd); // another account's list
        mPendingFd = -1;
    }
    // What a daemon that ended before its backup had collected.
    readPending();
    // Builds the controller that initializeCDP then starts through startWatching, so the two calls
    // cannot change places.
    startCDPController();
    initializeCDP();
    stovaCdpTrace(QStringLiteral("Initialize CDPController for user:%1 and profile: %2").arg(user, profile));
}

void KavoraStovaCDPBackupController::timerCallForInitilazeCDP(const QVariantMap &details)
{
    initializeCDPControllerForUser(details.value(QStringLiteral("UserName")).toString(),
                                   details.value(QStringLiteral("Profile")).toString());
}

void KavoraStovaCDPBackupController::startCDPController()
{
    auto manager = std::make_shared<CDPController>(userName(), profileName(), QStringLiteral("Online"), true);
    manager->setMainController(this);
    // Fanotify is allowed unless the preference says exactly "inotify"; a missing setting allows
    // it too.
    manager->setAllowFanotify(PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath())
                                  .toMap()
                                  .value(QStringLiteral("FileEventSource"))
                                  .toString()
                              != QLatin1String("inotify"));
    // The controller is put in place once it is fully set up, so another thread that fetches it
    // does not see a half-configured one.
    std::lock_guard lock(mStateLock);
    mCdpController = manager;
}

void KavoraStovaCDPBackupController::removePreviousCDP()
{
    std::shared_ptr<CDPController> manager;
    {
        std::lock_guard lock(mStateLock);
        // The pointer is taken out under the lock but stopped outside it: the watcher's checks,
        // such as shouldExcludeFile, need the same lock and could not finish while stopCDP waited
        // for them.
        manager.swap(mCdpController);
    }
    if (manager)
        manager->stopCDP();
    mIsCDPRunning = false;
}

void KavoraStovaCDPBackupController::startWatching()
{
    // The thread holds its own shared pointer, so the controller stays alive while startCDP runs
    // even if removePreviousCDP lets go of it meanwhile.
    if (auto manager = cdpController())
        DetachedThreads::start([manager] { manager->startCDP(); });
}

void KavoraStovaCDPBackupController::initializeCDP()
{
    updateBackupSetArray();
    const QVariantMap settings = readSettings();
    mCurrentSelectionStatus = settings.value(QStringLiteral("Enabled")).toInt();
    const int interval = currentInterval();
    const bool validInterval = interval >= 1 && interval <= kMaxIntervalSeconds;
    if (!isDedupAccount()) {
        if (mCurrentSelectionStatus == 0) {
            // Takes down the controller that was just built: a plain account with continuous
            // backup off watches nothing.
            stopCDPController();
            return;
        }
        startWatching();
        if (validInterval) {
            startCDPTimerWithInterval(interval);
            mIsCDPRunning = true;
        }
        return;
    }
    // Watching starts whatever the selection says, and timeDedupAccount then decides about the
    // timer alone.
    startWatching();
    timeDedupAccount(interval);
}

// A deduplicating account keeps watching with continuous backup off (its
// file database follows the changes, see updateCDP); only the timer and the
// continuous backups follow the selection. In real time an account of type
// 1 has no timer: the checksum flow of its changes asks for the backup,
// which the daemon declines while continuous backup is off.
void KavoraStovaCDPBackupController::timeDedupAccount(int interval)
{
    if (mCurrentSelectionStatus == 0) {
        mIsCDPRunning = false;
        invalidateCDPTimer();
    } else if (interval >= 1 && interval <= kMaxIntervalSeconds) {
        if (worksFromFileRows() && isRealTime()) {
            // A timer from an earlier frequency would go on ticking beside the real-time flow.
            invalidateCDPTimer();
            // startCDPTimerWithInterval clears this flag for the other accounts; as no timer is
            // started here, it has to be done by hand.
            mIsResettingWatcher = false;
            stovaCdpTrace(QStringLiteral("Stova CDP runs in real time: its changes start their backups"));
        } else {
            startCDPTimerWithInterval(interval);
        }
        mIsCDPRunning = true;
    }
}

void KavoraStovaCDPBackupController::receivedCDPUpdateMessageWithDetails(const QVariantMap &details)
{
    // The message may concern another account of the daemon, whose settings must not move this
    // one's timer.
    if (details.value(QStringLiteral("userName")).toString() != userName()
        || details.value(QStringLiteral("profileName")).toString() != profileName()) {
        stovaCdpTrace(QStringLiteral("Received CDP update message for different user or profile"));
        return;
    }
    const QVariantMap settings = readSettings();
    mCurrentSelectionStatus = settings.value(QStringLiteral("Enabled")).toInt();
    QStringList described;
    for (auto entry = settings.cbegin(); entry != settings.cend(); ++entry)
        described << entry.key() + QLatin1Char('=') + entry.value().toString();
    stovaCdpTrace(QStringLiteral("Received CDP update message with details %1").arg(described.join(QLatin1Char(' '))));
    const int interval = currentInterval();
    const bool validInterval = interval >= 1 && interval <= kMaxIntervalSeconds;
    if (!isDedupAccount()) {
        // A plain account is rebuilt from nothing: the old watcher and timer go even when just the
        // frequency changed, and a new controller, backup set and timer follow.
        stopCDPController();
        if (mCurrentSelectionStatus == 0)
            return;
        startCDPController();
        if (!validInterval)
            return;
        updateBackupSetArray();
        startWatching();
        startCDPTimerWithInterval(interval);
        mIsCDPRunning = true;
        return;
    }
    // The watcher of a deduplicating account is left running, as its file database needs the
    // changes without a gap.
    timeDedupAccount(interval);
}

void KavoraStovaCDPBackupController::changeBackupSetArray()
{
    bool changed;
    {
        // Read outside the lock for the same reason as in isBackupSetChanged. Here the list alone
        // decides and the file's time plays no part.
        const QStringList list = readBackupSetList();
        std::lock_guard lock(mStateLock);
        changed = list != mBackupSetArray;
    }
    if (!changed)
        return;
    stovaCdpTrace(QStringLiteral("Reset file fetcher on change of backup set array"));
    resetFileFatcher();
}

void KavoraStovaCDPBackupController::excludeChanged()
{
    stovaCdpTrace(QStringLiteral("Reset file fetcher on change of exclude setting"));
    resetFileFatcher();
}

void KavoraStovaCDPBackupController::resetFileFatcher()
{
    // The new controller is built after the exclusions are reloaded, and watching starts after the
    // backup set is read, so its first changes meet the new rules. The timer is left alone, which
    // lets checkCDP call this from the timer's own thread.
    removePreviousCDP();
    {
        std::lock_guard lock(mStateLock);
        loadExclusions();
    }
    startCDPController();
    updateBackupSetArray();
    startWatching();
    // removePreviousCDP cleared the flag, and without it updateCDP would drop the changes of a
    // plain account and the ticks would return at once.
    mIsCDPRunning = true;
}

void KavoraStovaCDPBackupController::stopCDPController()
{
    // Set first, so that a tick starting while the watcher is taken down returns at once. It stays
    // set until a timer or the real-time mode starts again.
    mIsResettingWatcher = true;
    removePreviousCDP();
    invalidateCDPTimer();
}

// ================= the timer

void KavoraStovaCDPBackupController::startCDPTimerWithInterval(int seconds)
{
    // Assigning to a std::thread that is still joinable ends the program, so the old one must be
    // joined or detached first.
    invalidateCDPTimer();
    {
        std::lock_guard lock(mTimerLock);
        mTimerStop = false;
    }
    mIsResettingWatcher = false;
    mTimerThread = std::thread([this, seconds] {
        std::unique_lock lock(mTimerLock);
        // wait_for gives false when the time ran out, which makes a tick, and true once mTimerStop
        // is set, which ends the thread. A chance wake-up does neither. The next wait starts after
        // the tick's work, so a 60 second interval with a tick of 5 seconds comes round every 65.
        while (!mTimerWake.wait_for(lock, std::chrono::seconds(seconds), [this] { return mTimerStop; })) {
            // The tick runs without the lock; held, it would keep invalidateCDPTimer from setting
            // the stop flag until the work was over.
            lock.unlock();
            if (worksFromFileRows())
                intitiateCDPTimerBackup();
            else
                checkCDP();
            lock.lock();
        }
    });
    stovaCdpTrace(QStringLiteral("Stova CDP Timer started\n"));
}

void KavoraStovaCDPBackupController::invalidateCDPTimer()
{
    // Calling this with no timer running is fine and does nothing.
    if (!mTimerThread.joinable())
        return;
    {
        std::lock_guard lock(mTimerLock);
        // Changed under the lock, so the timer thread cannot miss the wake-up between testing the
        // flag and going to sleep.
        mTimerStop = true;
    }
    mTimerWake.notify_all();
    // A thread cannot join itself, so a call from within a tick detaches it instead. From another
    // thread the join waits for a running tick; the caller must therefore hold neither mStateLock
    // nor mChangesLock, which the tick takes.
    if (mTimerThread.get_id() == std::this_thread::get_id())
        mTimerThread.detach();
    else
        mTimerThread.join();
    stovaCdpTrace(QStringLiteral("Stova CDP Timer invalidated\n"));
}

// ================= collecting

bool KavoraStovaCDPBackupController::shouldExcludeFile(const QString &path)
{
    std::lock_guard lock(mStateLock);
    return isNameExcluded(path);
}

bool KavoraStovaCDPBackupController::isPathExcluded(const QString &path)
{
    std::lock_guard lock(mStateLock);
    return mExcludeController.isPathExcluded(path);
}

bool KavoraStovaCDPBackupController::doesExistInBackupSet(const QString &path) const
{
    QStringList set;
    {
        std::lock_guard lock(mStateLock);
        set = mBackupSetArray;
    }
    for (QString entry : std::as_const(set)) {
        // Trailing slashes go, so that "/home/a/" becomes "/home/a" and matches "/home/a" and
        // "/home/a/x" but not "/home/ab". The root keeps its slash and is tested on its own.
        while (entry.size() > 1 && entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
        if (path == entry || entry == QLatin1String("/") || path.startsWith(entry + QLatin1Char('/')))
            return true;
    }
    stovaCdpTrace(QStringLiteral("Skipping CDP as File: %1 is not part of backup set: %2").arg(path, set.join(QLatin1Char(','))));
    return false;
}

bool KavoraStovaCDPBackupController::shouldConsiderForBackup(const QString &path)
{
    KVProfileAccess access;
    {
        std::lock_guard lock(mStateLock);
        if (mExcludeController.isPathExcluded(path) || isNameExcluded(path))
            return false;
        // Copied out so that the link check, which looks at the disk, runs without the lock.
        access = mAccess;
    }
    return doesExistInBackupSet(path) && !CDPController::shouldExcludeSymbolicLink(path, access);
}

void KavoraStovaCDPBackupController::updateCDP(const QVariantMap &record)
{
    // A plain account's record is dropped while continuous backup does not run; a deduplicating
    // account's goes on to the delegate at the end.
    const bool dedup = isDedupAccount();
    if (!mIsCDPRunning && !dedup)
        return;
    const QString type = record.value(QStringLiteral("Type")).toString();
    const QVariantMap details = record.value(QStringLiteral("data")).toMap();
    // A deduplicating account's record reaches its file database with
    // continuous backup off too: its other backups take their lists from
    // there. Only the paths for a continuous backup wait for the selection.
    const bool forContinuousBackup = !dedup || mCurrentSelectionStatus != 0;
    // The file rows of an account of type 1 carry its changes.
    if (forContinuousBackup && type != QLatin1String("Delete") && !worksFromFileRows()) {
        // Moves and renames name their target in newPath, other records use filePath. The target
        // is what a backup can still find.
        const bool moved = type == QLatin1String("FolderMove") || type == QLatin1String("Rename");
        const QString path = details.value(moved ? QStringLiteral("newPath") : QStringLiteral("filePath")).toString();
        if (!path.isEmpty() && shouldConsiderForBackup(path)) {
            std::lock_guard lock(mChangesLock);
            // A file saved five times between two ticks is collected once. Memory and pending list
            // change under one lock, so they stay in step.
            if (!mCdpChanges.contains(path)) {
                collect(path);
                appendPending(path);
            }
        }
    }
    if (dedup && mDelegate) {
        QVariantMap marked = record;
        QVariantMap data = details;
        const QString subject = details.value(QStringLiteral("newPath"), details.value(QStringLiteral("filePath"))).toString();
        // Excluded items are passed on as well, with a mark, so the delegate can decide what to do
        // with them.
        data.insert(QStringLiteral("isExcluded"), isPathExcluded(subject));
        marked.insert(QStringLiteral("data"), data);
        mDelegate->updateCDPForDedupAccount(marked, userName(), profileName());
    }
}

void KavoraStovaCDPBackupController::failChangedItem(const QString &readablePath, const QString &reason)
{
    // The same filters as for a change: an item that would not be backed up anyway is not reported
    // as failed.
    if (!mIsCDPRunning || isPathExcluded(readablePath) || shouldExcludeFile(readablePath)
        || !doesExistInBackupSet(readablePath))
        return;
    stovaCdpTrace(QStringLiteral("Continuous backup cannot back up %1: %2").arg(readablePath, reason));
    std::lock_guard lock(mChangesLock);
    // Keyed by path, so a later reason for the same item replaces the earlier one.
    mCdpFailures.insert(readablePath, reason);
}

void KavoraStovaCDPBackupController::cdpBackupEnded(bool failed)
{
    std::lock_guard lock(mChangesLock);
    // Nothing was handed over by a tick: this holds for backups of type 1 accounts and for those
    // that just reported failures.
    if (mInFlight.isEmpty())
        return;
    if (failed) {
        stovaCdpTrace(QStringLiteral("Stova CDP backup failed: its %1 paths wait for the next one").arg(mInFlight.size()));
        // A path that changed again during the backup is already collected and is not added twice.
        for (const QString &path : std::as_const(mInFlight))
            if (!mCdpChanges.contains(path))
                collect(path);
    }
    mInFlight.clear();
    // After a success this drops the finished paths from disk; after a failure they are written
    // again as collected ones.
    rewritePending();
}

QStringList KavoraStovaCDPBackupController::pendingChanges() const
{
    return mCdpChanges.elements();
}

QVariantMap KavoraStovaCDPBackupController::pendingFailures() const
{
    std::lock_guard lock(mChangesLock);
    return mCdpFailures;
}

// ================= the change list and the pending list (under mChangesLock)

void KavoraStovaCDPBackupController::appendPending(const QString &path)
{
    // Kept open between paths: a burst brings thousands.
    if (mPendingFd < 0)
        mPendingFd = openPrivateAppend(pendingListPath());
    if (mPendingFd < 0 || !writeAll(mPendingFd, path.toUtf8() + '\n'))
        stovaCdpTrace(QStringLiteral("Continuous backup cannot keep its pending list %1").arg(pendingListPath()));
}

void KavoraStovaCDPBackupController::clearPending()
{
    // Closed and set to -1 along with the removal: a descriptor kept open would go on writing to a
    // file that no longer has a name.
    if (mPendingFd >= 0)
        ::close(mPendingFd);
    mPendingFd = -1;
    QFile::remove(pendingListPath());
}

// The list anew: the paths of the backup that runs, then those collected.
void KavoraStovaCDPBackupController::rewritePending()
{
    clearPending();
    for (const QString &path : std::as_const(mInFlight))
        appendPending(path);
    for (const QString &path : mCdpChanges.elements())
        appendPending(path);
}

void KavoraStovaCDPBackupController::collect(const QString &path)
{
    mCdpChanges.pushDataAtEnd(path);
}

void KavoraStovaCDPBackupController::readPending()
{
    QFile file(pendingListPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = linesOf(file.readAll());
    std::lock_guard lock(mChangesLock);
    // The paths are not appended again, since the file they come from still holds them.
    for (const QString &path : lines)
        if (!mCdpChanges.contains(path))
            collect(path);
}

void KavoraStovaCDPBackupController::writeCDPFilesToTempFileList()
{
    const QString path = changeListPath();
    const QByteArray text = mCdpChanges.elements().join(QLatin1Char('\n')).toUtf8();
    QFile existing(path);
    // The list is written without a newline at its end, so an addition brings its own in front:
    // "a", newline, "b" followed by newline, "c". The caller holds mChangesLock.
    const bool appended = existing.exists() ? appendPrivateText(path, '\n' + text) : writePrivateText(path, text);
    // On failure the paths stay in memory and in the pending list, and a later tick can try again.
    if (!appended) {
        stovaCdpTrace(QStringLiteral("Continuous backup cannot write its change list %1").arg(path));
        return;
    }
    mCdpChanges.clear();
    rewritePending();
}

void KavoraStovaCDPBackupController::cdpFilesFromTempFileList()
{
    QFile file(changeListPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = file.readAll();
    file.close();
    if (!text.isEmpty()) {
        // Decoding replaces bytes that are not valid UTF-8, so the text no longer matches after
        // the way back. Such paths would name files that do not exist, and the list is kept rather
        // than removed below.
        if (QString::fromUtf8(text).toUtf8() != text) {
            stovaCdpTrace(QStringLiteral("Continuous backup change list %1 is not UTF-8 text: left as it is").arg(changeListPath()));
            return;
        }
    }
    for (const QString &path : linesOf(text)) {
        if (!mCdpChanges.contains(path)) {
            collect(path);
            appendPending(path);
        }
    }
    // Removed after the paths went to the pending list. A daemon that ends in between finds them
    // in both files, and the test for known paths keeps them single.
    QFile::remove(changeListPath());
}

// ================= the tick and the backup

QStringList KavoraStovaCDPBackupController::filterBackupSetForCDP(const QStringList &paths)
{
    // Looks at the direct parent in the full input, not in what was kept: with /a, /a/b and /a/b/c
    // just /a stays. With /a and /a/b/c alone both stay, as /a/b is not listed. The test against
    // the path itself keeps "/" from counting as its own parent.
    const QSet<QString> all(paths.cbegin(), paths.cend());
    QStringList kept;
    for (const QString &path : paths) {
        const QString parent = QFileInfo(path).path();
        if (!parent.isEmpty() && parent != path && all.contains(parent))
            continue;
        // What was deleted or moved away since it was collected is left out.
        if (QFileInfo::exists(path))
            kept.append(path);
    }
    return kept;
}

bool KavoraStovaCDPBackupController::checkAnyScheduleJobNow() const
{
    const auto jobs = KavoraScheduleArchive::read(TRLocalizedString(QStringLiteral("SchedulerSettingsFile")));
    if (!jobs)
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    for (const KavoraScheduleItem &job : *jobs) {
        if (job.scheduleType() != KavoraScheduleItem::kBackupJob)
            continue;
        // Whole minutes, cut towards zero: a start 60 to 299 seconds ahead gives 1 to 4 and holds
        // the tick back, while 300 seconds give 5 and do not. A job in progress counts whatever
        // its time.
        const qint64 minutes = now.secsTo(job.scheduleTime()) / 60;
        if ((minutes >= 1 && minutes <= 4) || job.status() == KavoraScheduleItem::kInProgress)
            return true;
    }
    return false;
}

void KavoraStovaCDPBackupController::checkCDP()
{
    if (mIsResettingWatcher || !mIsCDPRunning) {
        stovaCdpTrace(QStringLiteral("Returning form cdp timer method as it is invalidating"));
        return;
    }
    const bool dedup = isDedupAccount();
    // Replayed before the lists are looked at, and held off while the delegate reports a backup.
    if (dedup && mDelegate && !mDelegate->isBackupRunning(userName(), profileName(), true))
        mDelegate->replayChangeJournal(userName(), profileName());
    if (!dedup && isBackupSetChanged()) {
        stovaCdpTrace(QStringLiteral("Backup set is changed inside cdp timer, so reset the folder watch list"));
        resetFileFatcher();
    }
    QStringList filtered;
    QVariantMap failures;
    {
        std::lock_guard lock(mChangesLock);
        // Three places can hold work: the collected paths, the failures and the list on disk that
        // an earlier tick spilled to.
        if (mCdpChanges.isEmpty() && mCdpFailures.isEmpty() && !QFile::exists(changeListPath()))
            return;
    }
    if (mDelegate && mDelegate->isBackupRunning(userName(), profileName(), false)) {
        std::lock_guard lock(mChangesLock);
        // While a backup runs the tick starts nothing. A short list waits in memory; one that has
        // reached the threshold moves to the file, to be read back at a later tick.
        if (mCdpChanges.size() >= kSpillThreshold) {
            stovaCdpTrace(QStringLiteral("Backup is running so we need to skip Stova CDP for now"));
            writeCDPFilesToTempFileList();
        }
        return;
    }
    if (checkAnyScheduleJobNow()) {
        stovaCdpTrace(QStringLiteral("Skip CDP backup as schedule job is going to start"));
        return;
    }
    {
        std::lock_guard lock(mChangesLock);
        // Brings spilled paths back before the test for emptiness, or a tick with nothing new in
        // memory would leave them lying.
        cdpFilesFromTempFileList();
        if (mCdpChanges.isEmpty() && mCdpFailures.isEmpty()) {
            stovaCdpTrace(QStringLiteral("No items found for Stova CDP backup"));
            return;
        }
        const QStringList changes = mCdpChanges.dataArray();
        filtered = filterBackupSetForCDP(changes);
        // Taken out and emptied in one step, so a failure goes with one backup and is not reported
        // again by the next tick.
        failures = std::exchange(mCdpFailures, {});
        if (filtered.isEmpty() && failures.isEmpty()) {
            stovaCdpTrace(QStringLiteral("No items found after filtering Stova CDP backup: %1 paths").arg(changes.size()));
            rewritePending();
            return;
        }
        // Noted before the backup starts and written to the pending list, so a daemon that ends
        // during the backup collects these paths again at its next start. The lock is given up
        // before the delegate is called, leaving cdpBackupEnded free to take it.
        mInFlight = filtered;
        rewritePending();
    }
    if (dedup && mDelegate)
        mDelegate->runChecksumPassForMergedChanges(userName(), profileName());
    startCDPBackup(filtered, failures);
}

void KavoraStovaCDPBackupController::intitiateCDPTimerBackup()
{
    if (mIsResettingWatcher || !mIsCDPRunning) {
        stovaCdpTrace(QStringLiteral("Returning form cdp timer method as it is invalidating"));
        return;
    }
    if (!mDelegate)
        return;
    // Changes journalled while a backup or a walk worked on the rows go
    // first; the backup follows at a later tick, once they are rows.
    if (!mDelegate->isBackupRunning(userName(), profileName(), true))
        mDelegate->replayChangeJournal(userName(), profileName());
    // The lists are not consulted here, as the changes of this account are in its file rows; the
    // delegate judges whether there is anything to back up.
    mDelegate->initiateCDPTimerBackup(userName(), profileName());
}

void KavoraStovaCDPBackupController::startDedupCDPBackup()
{
    QVariantMap failures;
    {
        std::lock_guard lock(mChangesLock);
        failures = std::exchange(mCdpFailures, {});
    }
    // No paths are given, because the rows carry them; the failures are known just here and are
    // handed over once.
    startCDPBackup({}, failures);
}

void KavoraStovaCDPBackupController::startCDPBackup(const QStringList &paths, const QVariantMap &failedItems)
{
    if (!mDelegate)
        return;
    const int type = mDelegate->typeOfUser(userName());
    const QVariantMap request{{QStringLiteral("profileName"), profileName()},
                              {QStringLiteral("userName"), userName()},
                              {QStringLiteral("operationStartType"), 2},
                              {QStringLiteral("serverType"), type != 0 ? 1 : 0},
                              {QStringLiteral("operationDetailedType"), 0},
                              {QStringLiteral("operationType"), 0},
                              {QStringLiteral("operationData"), QVariantMap()},
                              {QStringLiteral("stovaCDPBackupSet"), paths},
                              {QStringLiteral("stovaCDPFailedItems"), failedItems}};
    // A burst can bring tens of thousands of paths: the trace names the
    // first ones and counts the rest.
    QString named = paths.mid(0, kTracedPaths).join(QLatin1Char(','));
    // With 250 paths the trace names 100 and ends in "and 150 more"; the request itself still
    // carries the full list.
    if (paths.size() > kTracedPaths)
        named += QStringLiteral(" and %1 more").arg(paths.size() - kTracedPaths);
    stovaCdpTrace(QStringLiteral("Starting Stova CDP backup: %1").arg(named));
    if (!failedItems.isEmpty())
        stovaCdpTrace(QStringLiteral("Stova CDP backup reports %1 changed items that cannot be backed up").arg(failedItems.size()));
    mDelegate->startCDPBackupOperationWithDetails(request);
}
