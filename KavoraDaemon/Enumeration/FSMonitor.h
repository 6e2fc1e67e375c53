#pragma once
#include "Platform/KernelFileEvents.h"

#include <QString>
#include <QStringList>

class FSWatcher;

// Reads the kernel's change reports for the watched paths and hands each one
// to its watcher, on the thread that calls start().
class FSMonitor
{
public:
    explicit FSMonitor(FSWatcher *watcher);

    // Opens the source (fanotify unless not allowed, else inotify) and reads
    // until stop(). False, with the reasons, when neither source opens.
    bool start(const QStringList &paths, bool allowFanotify, QString *error);
    // Folders whose changes are not read at all. Set before start().
    void setIgnoredFolders(const QStringList &folders) { mEvents.setIgnoredFolders(folders); }
    // Ends start() at once; also when it has not begun reading yet.
    void stop() { mEvents.stop(); }
    KernelFileEvents::Source source() const { return mEvents.source(); }

private:
    FSWatcher *mWatcher;
    KernelFileEvents mEvents;
};
