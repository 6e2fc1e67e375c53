#pragma once
#include "Platform/KernelFileEvents.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The uninstall watcher: notices when the application's folder (the
// resources folder, "ApplicationResourcesFolderPath") is moved into a Trash
// and then starts the product's uninstaller, the copy the daemon keeps in
// "UninstallerSupport" of its root folder, with the root folder and the
// product's full name as its arguments. Before that it leaves the marker
// "tempUninstallFile.txt" (text "1") in the root folder.
//
// The kernel's file events (KernelFileEvents, inotify, not recursive) follow
// the folder that holds the application and every user's Trash
// (~/.local/share/Trash/files, root's too);
// a move counts when it takes the application folder itself from its own
// folder to a path inside a Trash ("/Trash/" or "/.Trash"). A move out of
// the watched folders (into a Trash made after watching began) counts when
// a Trash then holds a folder of the application's name. Watching runs on
// a thread of its own and waits, polling once a second, until somebody is
// logged in at the console. The uninstaller runs once per daemon.
//
// The uninstaller must be a regular file owned by the daemon's user that no
// one else may change: anything else is refused with a trace line, because
// the daemon would run it with its own rights.
class KavoraAutoUnistaller
{
public:
    using Launcher = std::function<bool(const QStringList &arguments, QString *error)>;

    // rootFolder: the daemon's root folder.
    explicit KavoraAutoUnistaller(const QString &rootFolder);
    ~KavoraAutoUnistaller();
    KavoraAutoUnistaller(const KavoraAutoUnistaller &) = delete;
    KavoraAutoUnistaller &operator=(const KavoraAutoUnistaller &) = delete;

    // Starts watching (on its own thread) once a console user is there.
    void launchWather();
    void stopWatcher();

    // One event of the watched folders; starts the uninstall when it is the
    // application folder's move into a Trash. True when it did.
    bool handleFsEvent(const KernelFileEvent &event);
    static bool isMoveToTrash(const KernelFileEvent &event, const QByteArray &applicationFolder);

    QStringList watchList() const;
    static QStringList trashFolders();
    bool isUninstalCalled() const { return mUninstalCalled; }
    QString uninstallerPath() const;
    QString markerPath() const;
    // How the uninstaller is started; a detached child by default.
    void setLauncher(Launcher launcher) { mLauncher = std::move(launcher); }

private:
    void startWatching();
    bool waitForConsoleUser();
    QByteArray trashedCopy() const;
    void prepareForExecuteUninstallerScript();

    const QString mRootFolder;
    const QByteArray mApplicationFolder;
    Launcher mLauncher;
    KernelFileEvents mEvents;
    std::thread mWatcherThread;
    std::mutex mWaitLock;
    std::condition_variable mWaitChanged;
    bool mStopping = false;
    std::atomic<bool> mUninstalCalled{false};
};
