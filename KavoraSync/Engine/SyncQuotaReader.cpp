/*
 * Reads the account's quota on a low-priority thread and reports it through handlers. Requests arm
 * one single-shot timer there, whose timeout runs read(), so readings never overlap. Before
 * start() the setters write directly and a request is only remembered; afterwards all of them are
 * posted to the worker. Storing a reading and judging whether the account is full are static
 * helpers without shared state.
 */
#include "KavoraSync/Engine/SyncQuotaReader.h"
#include <QFileInfo>
#include <QDir>
#include "Platform/PropertyList.h"
#include "Platform/LockedPropertyList.h"

#include "KavoraSync/Database/SyncTrace.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

void SyncQuotaReader::start(Handlers handlers)
{
    if (mThread)
        return;
    mHandlers = std::move(handlers);
    mStop = false;
    mThread = new QThread;
    mThread->setObjectName(QStringLiteral("SyncQuota"));
    mWorker = new QObject;
    mWorker->moveToThread(mThread);
    // The timer is made once the thread runs, because it must belong to that thread to be started
    // there.
    QObject::connect(mThread, &QThread::started, mWorker, [this] {
        mTimer = new QTimer(mWorker);
        mTimer->setSingleShot(true);
        QObject::connect(mTimer, &QTimer::timeout, mWorker, [this] { read(); });
        // The cycle asks for its first reading as it starts, which may come
        // before this thread: lost, no reading came until a transfer run
        // asked again, and an account full at the start went unnoticed.
        if (mAskedBeforeStart.exchange(false))
            mTimer->start(0);
    });
    mThread->start(QThread::LowPriority);
}

// mStop is set first, so the callback given to calculateQuota answers true while this waits. The
// caller blocks until a reading under way returns, so this must not be called on the reader's
// thread.
void SyncQuotaReader::stop()
{
    if (!mThread)
        return;
    mStop = true;
    mThread->quit();
    mThread->wait();
    // Deleting the worker from here is allowed only because its thread has ended. The timer is its
    // child and goes with it.
    delete mWorker;
    delete mThread;
    mWorker = nullptr;
    mThread = nullptr;
    mTimer = nullptr;
}

void SyncQuotaReader::setUser(const kavora::sync::User &user)
{
    if (!mWorker) {
        mQuota.userInfo() = user;
        return;
    }
    // Posted with a copy of the user, so the account never changes in the middle of a reading.
    QMetaObject::invokeMethod(mWorker, [this, user] { mQuota.userInfo() = user; });
}

void SyncQuotaReader::setExecutorPath(const QString &path)
{
    if (!mWorker) {
        mQuota.setExecutorPath(path);
        return;
    }
    QMetaObject::invokeMethod(mWorker, [this, path] { mQuota.setExecutorPath(path); });
}

void SyncQuotaReader::request(bool freeSpaceCheck)
{
    // Set even when the request joins one already waiting; the flag stays until a reading
    // succeeds.
    if (freeSpaceCheck)
        mFreeCheck = true;
    if (!mWorker) {
        mAskedBeforeStart = true;
        return;
    }
    QMetaObject::invokeMethod(mWorker, [this] {
        // The timer is also active during a retry delay, so a request made then joins the retry.
        if (!mTimer || mTimer->isActive())
            return; // a request already waits
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Example: with an interval of 60000, a last reading at 100000 and now 130000, the wait is
        // 30000. Before the first successful reading mLastMs is -1 and there is no wait.
        const qint64 wait = mLastMs < 0 ? 0 : std::max<qint64>(0, mLastMs + mEveryMs - now);
        if (wait > 0)
            SyncTrace::daemon(QStringLiteral("Calling quota after delay, for called within threshould"));
        mTimer->start(int(wait));
    });
}

// Unavailable arms the timer again by itself; Failed tells the handler and leaves the next try to
// a new request. Neither sets mLastMs, so the interval counts from the last success.
void SyncQuotaReader::read()
{
    using Reading = kavora::sync::StovaQuotaController::Reading;
    const Reading reading = mQuota.calculateQuota([this] { return mStop.load(); });
    if (reading.state == Reading::State::Unavailable) {
        SyncTrace::daemon(QStringLiteral("Calling quota after delay, due to retrieve quota error"));
        mTimer->start(mRetryMs);
        return;
    }
    if (reading.state == Reading::State::Failed) {
        SyncTrace::daemon(QStringLiteral("Quota not read: %1").arg(reading.error));
        if (mHandlers.failed)
            mHandlers.failed();
        return;
    }
    mLastMs = QDateTime::currentMSecsSinceEpoch();
    SyncTrace::daemon(QStringLiteral("Get-Quota Result:(used %1 of %2)").arg(reading.used, reading.total));
    const qint64 usedMiB = reading.used.toLongLong() / 1024 / 1024;
    const qint64 totalMiB = reading.total.toLongLong() / 1024 / 1024;
    // The exchange stands first, so a successful reading uses up the check even when too little is
    // free. Example: 1024 MiB in all and 800 used leave 224, which is enough to remove the file.
    if (mFreeCheck.exchange(false) && totalMiB - usedMiB >= 200 && !mFreeSpaceFile.isEmpty())
        QFile::remove(mFreeSpaceFile);
    if (mHandlers.read)
        mHandlers.read(reading.used, reading.total);
}

bool SyncQuotaReader::storeReading(const QString &detailsFile, const QString &loginFile, bool evaluate, const QString &used,
                                   const QString &total)
{
    QVariantMap stored;
    // Read after every transfer run and mostly the same: an unchanged
    // reading is not written again (each write waits for the disk).
    bool looked = false;
    bool changed = false;
    // Keeps the whole map in stored, because the login file is written from it below in both
    // cases.
    const auto addReading = [&](QVariantMap &map) {
        looked = true;
        changed = map.value(QStringLiteral("USEDQUOTASIZE")) != used || map.value(QStringLiteral("TOTALQUOTASIZE")) != total;
        map.insert(QStringLiteral("USEDQUOTASIZE"), used);
        map.insert(QStringLiteral("TOTALQUOTASIZE"), total);
        stored = map;
        return true;
    };
    // The application writes the sync details too: the reading goes in under
    // the lock both take, so neither loses the other's change.
    QString error;
    bool read = false;
    // The callback returns false for an unchanged reading, so a false result from update can still
    // mean success. looked tells that case from details that never reached the callback.
    if (evaluate) {
        read = LockedPropertyList::update(
                   detailsFile,
                   [&](QVariantMap &map) {
                       addReading(map);
                       return changed;
                   },
                   &error)
            || (looked && !changed);
    } else {
        QVariantMap fromLogin = PropertyList::readFile(loginFile, &error).toMap();
        read = QFileInfo::exists(loginFile) && error.isEmpty() && addReading(fromLogin);
    }
    if (!read)
        return false;
    QDir().mkpath(QFileInfo(loginFile).path());
    // Even with an unchanged reading the login file is written when its map differs from the
    // stored one, which brings over other changes made to the sync details.
    if (changed || PropertyList::readFile(loginFile).toMap() != stored)
        PropertyList::writeFile(loginFile, stored);
    return true;
}

// Rounds to whole percent: 995 of 1000 is 99.5, which rounds to 100 and is full, while 994 is not.
// A total of zero or less is never full, which also avoids the division by zero.
bool SyncQuotaReader::isFull(qint64 usedBytes, qint64 totalBytes)
{
    return totalBytes > 0 && qRound64(double(usedBytes) * 100.0 / double(totalBytes)) >= 100;
}
