#include "Platform/DetachedThreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex gLock;
std::condition_variable gChanged;
int gRunning = 0;

constexpr int kSliceMsecs = 20;

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

void DetachedThreads::start(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> locker(gLock);
        ++gRunning;
    }
    std::thread([work = std::move(work)]() mutable {
        struct Done {
            ~Done()
            {
                std::lock_guard<std::mutex> locker(gLock);
                --gRunning;
                gChanged.notify_all();
            }
        } done;
        work();
        work = nullptr; // what the work holds goes before the count does
    }).detach();
}

int DetachedThreads::running()
{
    std::lock_guard<std::mutex> locker(gLock);
    return gRunning;
}

bool DetachedThreads::waitForAll(int timeoutMsecs, const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(timeoutMsecs);
    const bool pumpEvents = onApplicationThread();
    std::unique_lock<std::mutex> locker(gLock);
    const auto done = [&] {
        if (gRunning > 0)
            return false;
        if (!condition)
            return true;
        locker.unlock();
        const bool holds = condition();
        locker.lock();
        return holds && gRunning == 0;
    };
    while (!done() && !deadline.hasExpired()) {
        if (pumpEvents) {
            locker.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, kSliceMsecs);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            locker.lock();
        }
        gChanged.wait_for(locker, std::chrono::milliseconds(pumpEvents ? 1 : kSliceMsecs));
    }
    return done();
}
