#include "Polling.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

bool waitFor(const std::function<bool()> &condition, int timeoutMs, int intervalMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(intervalMs);
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
