/*
 * Serialises work on one connection with a mutex and runs a block on the thread that hands it
 * over. enter admits a caller: it tests the stop switch, takes the mutex, tests again and records
 * the thread id, which RunningMark clears after the block. The switch is atomic, so a stop needs
 * no mutex.
 */
#include "CommonSources/SqlDatabase/SqlDatabaseQueue.h"

SqlDatabaseQueue::SqlDatabaseQueue() = default;

SqlDatabaseQueue::~SqlDatabaseQueue()
{
    close();
}

bool SqlDatabaseQueue::open(const QString &path, QString *error, const QByteArray &key,
                            SqlDatabase::NewFilePages pages)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const bool opened = mDatabase.open(path, error, key, pages);
    mOpenErrorKind = mDatabase.lastErrorKind();
    mStopped = !opened;
    return opened;
}

void SqlDatabaseQueue::close()
{
    // Set before the mutex is taken, so callers already waiting in enter are turned away once they
    // get it.
    mStopped = true;
    if (mRunningThread.load() == std::this_thread::get_id())
        return; // closing from inside a block: the stop switch is enough
    std::lock_guard<std::mutex> lock(mMutex);
    mDatabase.close();
}

bool SqlDatabaseQueue::isOpen() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDatabase.isOpen();
}

QString SqlDatabaseQueue::path() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDatabase.path();
}

void SqlDatabaseQueue::stop()
{
    mStopped = true;
}

bool SqlDatabaseQueue::isStopped() const
{
    return mStopped;
}

bool SqlDatabaseQueue::enter(std::unique_lock<std::mutex> &lock)
{
    if (mStopped || mRunningThread.load() == std::this_thread::get_id())
        return false;
    lock.lock();
    // stop or close may have come during the wait, so the first test no longer holds.
    if (mStopped || !mDatabase.isOpen()) {
        lock.unlock();
        return false;
    }
    mRunningThread = std::this_thread::get_id();
    return true;
}

namespace {

// Forgets the running thread when a block ends, however it ends.
struct RunningMark {
    std::atomic<std::thread::id> &thread;
    ~RunningMark() { thread = std::thread::id(); }
};

} // namespace

bool SqlDatabaseQueue::inDatabase(const std::function<void(SqlDatabase &)> &block)
{
    std::unique_lock<std::mutex> lock(mMutex, std::defer_lock);
    if (!enter(lock))
        return false;
    // Declared after the lock, so destroyed before it: the id is cleared while the mutex is still
    // held and cannot wipe the next caller's.
    RunningMark mark{mRunningThread};
    block(mDatabase);
    return true;
}

bool SqlDatabaseQueue::inTransaction(const std::function<bool(SqlDatabase &)> &block)
{
    std::unique_lock<std::mutex> lock(mMutex, std::defer_lock);
    if (!enter(lock))
        return false;
    RunningMark mark{mRunningThread};
    return mDatabase.transaction([&] { return block(mDatabase); });
}
