/*
 * Alternates between checking the condition and processing events. The condition is checked before
 * the deadline, so even a time-out of 0 tests it once.
 */
#include "tests/Support/SpinUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool spinUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
