#include "Platform/RunLoopThread.h"

#include <QMetaObject>
#include <QTimer>

RunLoopThread::RunLoopThread(const QString &name)
    : mContext(new QObject)
{
    mThread.setObjectName(name);
    mContext->moveToThread(&mThread);
}

RunLoopThread::~RunLoopThread()
{
    stop();
    delete mContext;
}

void RunLoopThread::start()
{
    mThread.start();
}

void RunLoopThread::stop()
{
    if (!mThread.isRunning())
        return;
    performAndWait([this] {
        qDeleteAll(mTimers);
        mTimers.clear();
    });
    mThread.quit();
    mThread.wait();
}

// Work for a thread that does not run would wait for ever.
bool RunLoopThread::refuseWhenStopped() const
{
    if (mThread.isRunning())
        return false;
    qWarning("thread %s is not running: work refused", qPrintable(mThread.objectName()));
    return true;
}

void RunLoopThread::perform(std::function<void()> work)
{
    if (!refuseWhenStopped())
        QMetaObject::invokeMethod(mContext, std::move(work), Qt::QueuedConnection);
}

void RunLoopThread::performAfter(int delayMs, std::function<void()> work)
{
    perform([this, delayMs, work = std::move(work)] { QTimer::singleShot(delayMs, mContext, work); });
}

void RunLoopThread::performAndWait(const std::function<void()> &work)
{
    if (isCurrent())
        work();
    else if (!refuseWhenStopped())
        QMetaObject::invokeMethod(mContext, work, Qt::BlockingQueuedConnection);
}

int RunLoopThread::startTimer(int intervalMs, std::function<void()> tick)
{
    const int id = mNextTimerId++;
    performAndWait([&] {
        auto *timer = new QTimer(mContext);
        QObject::connect(timer, &QTimer::timeout, mContext, tick);
        timer->start(intervalMs);
        mTimers.insert(id, timer);
    });
    return id;
}

void RunLoopThread::stopTimer(int timerId)
{
    perform([this, timerId] { delete mTimers.take(timerId); });
}
