#include "Platform/Volumes.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

Volumes::Volumes(Lister lister, QObject *parent) : QObject(parent), mLister(std::move(lister)) {}

Volumes::~Volumes()
{
    delete mNotifier;
    if (mFd >= 0)
        ::close(mFd);
}

bool Volumes::start()
{
    if (mFd >= 0)
        return true;
    mFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mFd < 0)
        return false;
    mKnown = mLister();
    mNotifier = new QSocketNotifier(mFd, QSocketNotifier::Exception, this);
    connect(mNotifier, &QSocketNotifier::activated, this, [this] { refresh(); });
    return true;
}

void Volumes::refresh()
{
    const QStringList now = mLister();
    const QStringList before = std::exchange(mKnown, now);
    for (const QString &path : before)
        if (!now.contains(path))
            emit volumeUnmounted(path);
    for (const QString &path : now)
        if (!before.contains(path))
            emit volumeMounted(path);
}
