/*
 * Posts work as queued calls on the application object, so async() returns before the work runs
 * even when called on the main thread.
 */
#include "KavoraDaemon/OperationInputs/KavoraMainQueue.h"

#include "Platform/DetachedThreads.h"

#include <QCoreApplication>
#include <QThread>

void KavoraMainQueue::async(std::function<void()> work)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    else
        DetachedThreads::start(std::move(work));
}

void KavoraMainQueue::run(std::function<void()> work)
{
    if (isMainThread())
        work();
    else
        async(std::move(work));
}

// False without an application object, which sends run() through async() to a separate thread.
bool KavoraMainQueue::isMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}
