/*
 * Sets the own-process filter before the source opens, tells the watcher which source opened, then
 * blocks in the read loop, passing events to the watcher.
 */
#include "KavoraDaemon/Enumeration/FSMonitor.h"

#include "KavoraDaemon/Enumeration/FSWatcher.h"

FSMonitor::FSMonitor(FSWatcher *watcher)
    : mWatcher(watcher)
{
    mEvents.setProcessFilter(&FSWatcher::isOwnProcess);
}

bool FSMonitor::start(const QStringList &paths, bool allowFanotify, QString *error)
{
    if (!mEvents.open(paths, error, allowFanotify))
        return false;
    mWatcher->sourceOpened(mEvents.source());
    mEvents.run([this](const KernelFileEvent &event) { mWatcher->handleFSData(event); });
    return true;
}
