/*
 * Polls by sleeping between checks on the calling thread. holdsFor() is waitFor() on the opposite
 * condition, so both share one timing rule.
 */
#include "tests/e2e/Support/Polling.h"
#include "tests/Support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

bool waitFor(const std::function<bool()> &condition, int timeoutMs, int intervalMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so it is tried at least once even with a time-out
    // of 0.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(intervalMs);
    }
    return true;
}

bool holdsFor(const std::function<bool()> &condition, int durationMs, int intervalMs)
{
    // It held throughout when waiting for it to fail timed out.
    return !waitFor([&condition] { return !condition(); }, durationMs, intervalMs);
}

QByteArray readAll(const QString &path)
{
    return TestFiles::read(path);
}
