/*
 * Finds a free time-stamped path by offering one millisecond after another to the caller's claim
 * function. The last stamp is shared by the whole process under a mutex, so threads start from
 * different milliseconds. Clashes with other processes show up only as Exists.
 */
#include "KavoraSync/Database/SyncStampedName.h"

#include "KavoraSync/Database/SyncDateText.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex gStampLock;
qint64 gLastStampMs = 0;

qint64 nextStampMs()
{
    QMutexLocker lock(&gStampLock);
    // The +1 wins when the clock stands still or steps back: last stamp 5000 and clock 4990 give
    // 5001.
    gLastStampMs = qMax(QDateTime::currentMSecsSinceEpoch(), gLastStampMs + 1);
    return gLastStampMs;
}

void noteStampUsed(qint64 stampMs)
{
    QMutexLocker lock(&gStampLock);
    // The loop may have moved past its first stamp, while another thread may have gone further
    // still, so the larger value stays.
    gLastStampMs = qMax(gLastStampMs, stampMs);
}

constexpr int kMaxAttempts = 10000;

} // namespace

QString SyncStampedName::claim(const QString &folder, const QString &suffix,
                               const std::function<Claim(const QString &)> &claim)
{
    qint64 stampMs = nextStampMs();
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt, ++stampMs) {
        const QString path = folder + QLatin1Char('/')
                             + SyncDateText::nameStamp(QDateTime::fromMSecsSinceEpoch(stampMs, Qt::UTC)) + suffix;
        switch (claim(path)) {
        case Claim::Taken:
            noteStampUsed(stampMs);
            return path;
        case Claim::Failed:
            return QString();
        case Claim::Exists:
            break;
        }
    }
    return QString();
}

SyncStampedName::Claim SyncStampedName::createExclusively(const QString &path)
{
    // O_EXCL makes the check and the creation one step, so two processes cannot both take a name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return Claim::Taken;
    }
    return errno == EEXIST ? Claim::Exists : Claim::Failed;
}
