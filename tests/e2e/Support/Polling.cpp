#include "Polling.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {
// Short steps at first, where most awaited things happen and a passing
// state is caught; longer ones after: a test that waits tens of seconds for
// its programs spent a good share of its processor time checking.
constexpr int kQuickStepMs = 20;
constexpr int kQuickForMs = 2000;
constexpr int kLaterStepMs = 50;
} // namespace

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        const qint64 elapsed = clock.elapsed();
        if (elapsed > timeoutMs)
            return false;
        QThread::msleep(elapsed < kQuickForMs ? kQuickStepMs : kLaterStepMs);
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
