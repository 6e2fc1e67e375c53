/*
 * Publishes the daemon's controller to the whole process, winds its work down at exit, and answers
 * small questions about paths, running jobs, file types and operation names. The constructor
 * stores the object in gSharedController; the destructor stops the work that may still use the
 * controller before it takes down the database, the observers, the threads and, last, that
 * pointer. Ending the process and waiting for work are separate steps: terminateDaemon flushes the
 * progress log and passes the status on, while the two ...ForExit methods here do the waiting.
 * Running states are atomics, and path lookups go through names held in FilePathAPIs.
 */
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"

#include "Platform/ConsoleSession.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Foundations/FilePathAPIs.h"
#include "KavoraDaemon/Foundations/KVAccountKeyRead.h"
#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/Scheduler/KavoraSchedulerController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "KavoraDaemon/LocalDatabase/DataBaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

namespace {

// Set by the constructor and cleared by the destructor while other threads may read it through
// sharedObj(), hence atomic. It does not own the controller.
std::atomic<KavoraDaemonController *> gSharedController{nullptr};

// Bit 0 of the running word: a job runs.
constexpr unsigned kJobRunningBit = 1u;

} // namespace

KavoraDaemonController::KavoraDaemonController(QObject *parent)
    : QObject(parent), mTerminationHandler([](int status) { QCoreApplication::exit(status); })
{
    gSharedController = this;
    // The accounts' keys root keeps go to the users its record names.
    KVAccountKeyRead::setHolderCheck(&KVChannelAccounts::holds);
    // So do the entries of the machine's computer names.
    KVMultipleComputerState::setReaders(&KVChannelAccounts::holdings);
}

KavoraDaemonController::~KavoraDaemonController()
{
    stopCoreOperationsForExit();
    if (mDataBaseWrapper)
        mDataBaseWrapper->unInitializeDatabase();
    // The centre refers to this object as an observer, so the registration has to go while the
    // object still exists.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The console watch lives on its thread and goes there.
    if (ConsoleSession *watcher = mConsoleUserWatcher.exchange(nullptr))
        mTimerThreads.performAndWaitOrNow(KVDaemonTimerThreads::ConsoleUser, [watcher] { delete watcher; });
    // Stopped only now, because the watcher's deletion above is handed to the console-user thread.
    mTimerThreads.stopAll();
    // compare_exchange_strong takes the expected value by reference and overwrites it on failure,
    // so it needs a variable rather than this itself.
    KavoraDaemonController *self = this;
    gSharedController.compare_exchange_strong(self, nullptr);
}

// Null before the constructor has run and again after the destructor, so code that can run at
// either end has to test the result.
KavoraDaemonController *KavoraDaemonController::sharedObj()
{
    return gSharedController;
}

// Replaces the default set in the constructor. The member has no lock, so set it before another
// thread can call terminateDaemon, and never to an empty function, since calling one throws.
void KavoraDaemonController::setTerminationHandler(std::function<void(int)> handler)
{
    mTerminationHandler = std::move(handler);
}

// What could start new work is stopped first and the wait comes last, so that the set of running
// operations can only shrink during it. Schedulers and continuous backup controllers not made yet
// are skipped.
bool KavoraDaemonController::stopCoreOperationsForExit()
{
    // The scheduler starts nothing more; what its last tick handed off (a
    // skipped job's report and its upload) is waited for with the rest.
    if (const auto scheduler = schedulerController())
        scheduler->stopScheduleWatching();
    // Enumerations end at their next step (or wait) instead of running on.
    for (const UserDS::Object &enumerator : UserDS::userDsObject()->allEnumerationControllers())
        std::static_pointer_cast<DedupFileEnumeration>(enumerator)->stopForExit();
    // The calculators are null until createSizeCalculators() has made them. The list holds copies
    // of the shared pointers, which keep each calculator alive during the loop.
    for (const auto &calculator : {mSizeCalculator, mBackgroundSizeCalculator, mLocalBackgroundSizeCalculator}) {
        if (calculator && calculator->isBackupSetSizeCalculationGoingOn())
            calculator->setShouldStopSizeCalculation(true);
    }
    // Continuous backup stops watching and starts nothing more.
    if (auto cdp = stovaCDPBackupController())
        cdp->stopCDPController();
    // An archive cleanup still walking its files ends at the next one.
    UserDS::userDsObject()->stopAllArchiveCleanups();
    return KavoraCoreOperationsCoordinator::sharedCoordinator()->stopAllOperationsAndWait(kExitWaitMsecs);
}

bool KavoraDaemonController::waitForSharedPoolForExit()
{
    // Any active task of the global pool holds the answer back, whoever queued it, up to the limit
    // of 30000 ms.
    return DetachedThreads::waitForAll(kExitWaitMsecs, [] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
}

void KavoraDaemonController::terminateDaemon(int status)
{
    // Flushed before the handler, which may end the process. The default handler only asks the
    // event loop to leave and returns, so code after a call of terminateDaemon still runs.
    TRBackupProgressLogger::progressLogger()->flushAll();
    mTerminationHandler(status);
}

// ---- path registry

QString KavoraDaemonController::homeOf(const QString &userName)
{
    return userName.isEmpty() ? QString() : UserDatabase::homeDirectoryForUser(userName);
}

// Although const, this writes the current console user and account name into FilePathAPIs before
// each lookup, so a change of either shows in the next path asked for.
QString KavoraDaemonController::pathForApplicationFile(int fileId) const
{
    FilePathAPIs::setConsoleUserName(getConsoleUserName());
    FilePathAPIs::setKavoraUserName(gKavoraUserName());
    return FilePathAPIs::pathForApplicationFile(fileId);
}

// Takes the user as an argument and leaves the names stored in FilePathAPIs alone, unlike the
// overload above.
QString KavoraDaemonController::pathForApplicationFile(int fileId, const QString &consoleUser) const
{
    return FilePathAPIs::pathForApplicationFile(fileId, consoleUser);
}

QString KavoraDaemonController::applicationName() const
{
    return FilePathAPIs::applicationName();
}

// ---- state queries

bool KavoraDaemonController::mIsRunning() const
{
    return mIsRunningWord.load(std::memory_order_seq_cst) != 0;
}

// A flag, not a count: true, true, false takes the word from 0 to 1, 1 and 0, so one false ends
// the running state however often it was set. Clearing empties the whole word because mIsRunning()
// takes any bit as running.
void KavoraDaemonController::setMIsRunning(bool running)
{
    if (running)
        mIsRunningWord.fetch_or(kJobRunningBit, std::memory_order_seq_cst);
    else
        mIsRunningWord.fetch_and(0u, std::memory_order_seq_cst);
}

// Reads the restore and backup flags one after the other, not as one snapshot, and does not
// consult the word behind mIsRunning().
bool KavoraDaemonController::isJobsInProgress() const
{
    return isRestore || mIsBackupRunning();
}

// The key names a field of the file with id 34, read anew on each call. A missing field gives an
// empty string and so false; the prefix test is case-sensitive.
bool KavoraDaemonController::isW2Account(const QString &key) const
{
    const QVariantMap login = PropertyList::readFile(pathForApplicationFile(34)).toMap();
    return login.value(key).toString().startsWith(QLatin1String("www."));
}

bool KavoraDaemonController::isSupportedFileType(const QString &path) const
{
    // Only the part after the last dot counts, in lower case: "photo.JPG" gives "jpg". Entries of
    // mFileExtensions therefore have to be lower case and without a dot to match.
    const QString extension = QFileInfo(path).suffix().toLower();
    return !extension.isEmpty() && mFileExtensions().contains(extension);
}

QSet<QString> KavoraDaemonController::imageFileExtensions()
{
    return {QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("dib"),
            QStringLiteral("rle"), QStringLiteral("gif"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
            QStringLiteral("jpe"), QStringLiteral("jfif"), QStringLiteral("png"), QStringLiteral("jp2"),
            QStringLiteral("psd"), QStringLiteral("tga")};
}

QString KavoraDaemonController::convertDateFormatToUnix(const QString &date) const
{
    return TRUtility::convertDateFormatToUnixWithIntegerType(date);
}

QVariantMap KavoraDaemonController::mOperationTypeDictfunc() const
{
    // Built once, on the first call. Types 11 and 12 have no entry, so looking them up gives an
    // empty value. The keys are strings and sort as such: "10" comes before "2".
    static const QVariantMap names = {
        {QStringLiteral("1"), QStringLiteral("Backup")},
        {QStringLiteral("2"), QStringLiteral("Scheduled Backup")},
        {QStringLiteral("3"), QStringLiteral("Restore")},
        {QStringLiteral("4"), QStringLiteral("Search")},
        {QStringLiteral("5"), QStringLiteral("Delete")},
        {QStringLiteral("6"), QStringLiteral("Rename")},
        {QStringLiteral("7"), QStringLiteral("Continuous Backup")},
        {QStringLiteral("8"), QStringLiteral("Archive Cleanup")},
        {QStringLiteral("9"), QStringLiteral("PutBack")},
        {QStringLiteral("10"), QStringLiteral("Periodic Cleanup")},
        {QStringLiteral("13"), QStringLiteral("Local Backup")},
        {QStringLiteral("14"), QStringLiteral("Local Scheduled Backup")},
        {QStringLiteral("15"), QStringLiteral("Local Restore")},
        {QStringLiteral("16"), QStringLiteral("Local Delete")},
    };
    return names;
}

// The caller gets a hash of its own; edits to it count only once setHomeDirProfile() stores it,
// which replaces the whole hash and drops profiles left out.
QHash<QString, QString> KavoraDaemonController::homeDirProfile() const
{
    return mHomeDirProfile.get();
}

void KavoraDaemonController::setHomeDirProfile(const QHash<QString, QString> &profiles)
{
    mHomeDirProfile.set(profiles);
}
