/*
 * Ties the process to one console user and ends it, through a single exit handler, when that user
 * no longer fits. The constructor starts a watcher thread, then takes the current user, trims the
 * logs and sets the timers. Later changes arrive on the watcher thread through MyNotificationProc
 * and go on to didConsoleUserChanged, which creates an account manager for the first real user and
 * ends the process for a different one. The user name and the manager map are therefore read and
 * written under mLock.
 */
#include "KavoraSync/Shell/KavoraSyncUserManager.h"

#include "Platform/AtomicFile.h"
#include "Platform/ConsoleSession.h"
#include "Platform/DistributedNotificationCenter.h"
#include "KavoraSync/Shell/KVSMultipleACManager.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Shell/SyncStringTable.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

KavoraSyncUserManager *gShared = nullptr;

// Can run on any thread: the queued call carries the exit to the application's thread. A request
// made before the event loop runs is kept until it does, whereas a direct exit() would then have
// no effect.
void leaveEventLoop(int status)
{
    SyncTrace::flush();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
                              Qt::QueuedConnection);
}

} // namespace

// mExit and mTiming must be set before the body runs, because the watcher thread started there
// uses both.
KavoraSyncUserManager::KavoraSyncUserManager(ExitHandler exitHandler, Timing timing)
    : mExit(exitHandler ? std::move(exitHandler) : ExitHandler(leaveEventLoop))
    , mTiming(timing)
{
    InstallCarbonEventsForMonitor();
    ConsoleUserDetector();
    const QString consoleUser = ConsoleSession::consoleUserName();
    // Set before the first account manager is created, so that code run by its creation already
    // finds this object through sharedController().
    gShared = this;
    didConsoleUserChanged(consoleUser);
    truncateSessionLogs();
    auto *truncation = new QTimer(this);
    connect(truncation, &QTimer::timeout, this, &KavoraSyncUserManager::truncateSessionLogs);
    truncation->start(mTiming.truncateEveryMs);
    QTimer::singleShot(mTiming.restartAfterMs, this, &KavoraSyncUserManager::restartDamon);
    mLanguageObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        SyncStringTable::value(QStringLiteral("changeLanguage")),
        [this](const QString &, const QString &, const QVariantMap &userInfo) { changeLanguage(userInfo); });
}

KavoraSyncUserManager::~KavoraSyncUserManager()
{
    // The observer's callback holds this object, so it goes first.
    if (mLanguageObserver)
        DistributedNotificationCenter::defaultCenter()->removeObserver(mLanguageObserver);
    if (mWatcherThread) {
        // The watcher's timers belong to its thread: it goes there, before the thread ends.
        QMetaObject::invokeMethod(mWatcher, [this] { delete mWatcher; }, Qt::BlockingQueuedConnection);
        // Waiting makes sure that no MyNotificationProc call is still running when the members go.
        // The destructor must not run on the watcher thread, which would then wait for itself.
        mWatcherThread->quit();
        mWatcherThread->wait();
        delete mWatcherThread;
    }
    // A delegate made later may have taken the place, and its pointer must stay.
    if (gShared == this)
        gShared = nullptr;
}

KavoraSyncUserManager *KavoraSyncUserManager::sharedController()
{
    return gShared;
}

bool KavoraSyncUserManager::isRealUser(const QString &userName)
{
    return !userName.isEmpty() && userName != ConsoleSession::kLoginWindow;
}

void KavoraSyncUserManager::end(int status)
{
    SyncTrace::flush();
    mExit(status);
}

// The map holds one user at most. With "anna" in it, a second "anna" or the login window changes
// nothing, while "ben" ends the process with status 1 so that a new start can serve him.
void KavoraSyncUserManager::didConsoleUserChanged(const QString &userName)
{
    QMutexLocker lock(&mLock);
    if (!isRealUser(userName) || m_KVSUserContrCollection.contains(userName))
        return;
    if (!m_KVSUserContrCollection.isEmpty()) {
        // The exit handler is foreign code and may call presentConsoleUser(); mLock is not
        // recursive, so it is released first.
        lock.unlock();
        SyncTrace::daemon(QStringLiteral("Console User Changed so restarting damon"));
        end(1);
        return;
    }
    m_presentConsoleUser = userName;
    // Runs with mLock held: the manager's constructor must not call back into methods that take
    // this lock. end() takes none.
    m_KVSUserContrCollection.insert(userName, std::make_shared<KVSMultipleACManager>(userName, [this](int status) { end(status); }));
}

void KavoraSyncUserManager::setPresentConsoleUserName(const QString &userName)
{
    QMutexLocker lock(&mLock);
    m_presentConsoleUser = userName;
}

QString KavoraSyncUserManager::presentConsoleUser() const
{
    QMutexLocker lock(&mLock);
    return m_presentConsoleUser;
}

KVSMultipleACManager *KavoraSyncUserManager::accountManager(const QString &consoleUser) const
{
    QMutexLocker lock(&mLock);
    // The map keeps ownership; an unknown user gives null.
    return m_KVSUserContrCollection.value(consoleUser).get();
}

void KavoraSyncUserManager::InstallCarbonEventsForMonitor()
{
}

// The watcher lives on a thread of its own and reports changes there.
void KavoraSyncUserManager::ConsoleUserDetector()
{
    // Written before the thread starts and afterwards used by the watcher thread alone, so it
    // needs no lock.
    mWatchedConsoleUser = ConsoleSession::consoleUserName();
    mWatcherThread = new QThread;
    mWatcherThread->setObjectName(QStringLiteral("ConsoleUserDetector"));
    mWatcher = new ConsoleSession;
    mWatcher->moveToThread(mWatcherThread);
    connect(mWatcher, &ConsoleSession::consoleUserChanged, mWatcher,
            [this](const QString &userName) { MyNotificationProc(userName); }, Qt::DirectConnection);
    connect(mWatcherThread, &QThread::started, mWatcher, [this] { mWatcher->start(mTiming.consolePollMs); });
    mWatcherThread->start();
}

void KavoraSyncUserManager::MyNotificationProc(const QString &userName)
{
    if (!isRealUser(userName)) {
        SyncTrace::daemon(QStringLiteral("Console user null due to machine logout or restart etc.restating damon."));
        end(1);
        return;
    }
    if (userName == mWatchedConsoleUser)
        return;
    mWatchedConsoleUser = userName;
    didConsoleUserChanged(userName);
}

void KavoraSyncUserManager::truncateSessionLogs()
{
    SupportFilePaths paths;
    paths.setConsoleUserName(presentConsoleUser());
    for (const int fileId : {20, 21}) {
        const QString path = paths.pathForApplicationFile(fileId);
        const QFileInfo info(path);
        // A file of 1500000 bytes is read from offset 1295200 to its end; one of exactly 1048576
        // bytes stays as it is. A tail that comes back short is not written, which leaves the file
        // whole.
        if (!info.exists() || info.size() <= kTruncateAbove)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(info.size() - kKeepBytes))
            continue;
        const QByteArray tail = file.read(kKeepBytes);
        file.close();
        if (tail.size() == kKeepBytes)
            AtomicFile::write(path, tail);
    }
}

void KavoraSyncUserManager::restartDamon()
{
    SyncTrace::daemon(QStringLiteral("Restarted Damon after 24 hours"));
    end(1);
}

void KavoraSyncUserManager::changeLanguage(const QVariantMap &userInfo)
{
    SyncTrace::daemon(QStringLiteral("changeLanguage called"));
    const QString language = userInfo.value(QStringLiteral("language")).toString();
    static const QMap<QString, QString> traces = {{"fr", "language changed to French"},
                                                  {"de", "language changed to German"},
                                                  {"es", "language changed to Spanish"}};
    if (traces.contains(language))
        SyncTrace::daemon(traces.value(language));
    // A language without a trace line is still stored. When storing fails the process goes on,
    // since a restart would bring no new language.
    if (!UserDefaults::standardUserDefaults()->setValue(QStringLiteral("AppleLanguages"), TRLocalizedStringResource::languageOrder(language)))
        return;
    QTimer::singleShot(mTiming.languageExitDelayMs, this, [this] { end(0); });
}

void KavoraSyncUserManager::addCDPObject(QObject *object)
{
    QMutexLocker lock(&mCDPLock);
    m_CDPObjects.append(object);
}

void KavoraSyncUserManager::removeCDPObject(QObject *object)
{
    QMutexLocker lock(&mCDPLock);
    // Takes out every entry of the object, also when it was added twice. The list does not own its
    // objects.
    m_CDPObjects.removeAll(object);
}
