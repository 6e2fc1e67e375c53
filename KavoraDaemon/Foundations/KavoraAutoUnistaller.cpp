#include "KavoraDaemon/Foundations/KavoraAutoUnistaller.h"

#include "Platform/AtomicFile.h"
#include "Platform/ConsoleSession.h"
#include "Platform/KavoraRoot.h"
#include "CommonSources/StovaLib/ShellTask.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void uninstallTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

// A program the daemon may run with its own rights: a regular file of the
// daemon's user that neither its group nor others may write.
bool isOwnProgram(const QString &path, QString *reason)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        *reason = QStringLiteral("it is missing");
        return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH))) {
        *reason = QStringLiteral("it is not a file of the daemon's user that only that user may change");
        return false;
    }
    return true;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

KavoraAutoUnistaller::KavoraAutoUnistaller(const QString &rootFolder)
    : mRootFolder(rootFolder),
      mApplicationFolder(QFile::encodeName(QDir::cleanPath(TRLocalizedString(QStringLiteral("ApplicationResourcesFolderPath"))))),
      mLauncher(&ShellTask::executeShellCommandAsynchronously)
{
}

KavoraAutoUnistaller::~KavoraAutoUnistaller()
{
    stopWatcher();
}

QString KavoraAutoUnistaller::uninstallerPath() const
{
    return mRootFolder + QStringLiteral("/UninstallerSupport/KavoraUninstaller");
}

QString KavoraAutoUnistaller::markerPath() const
{
    return mRootFolder + QStringLiteral("/tempUninstallFile.txt");
}

// The files folder of each user's Trash that exists, root's first.
QStringList KavoraAutoUnistaller::trashFolders()
{
    QStringList homes{KavoraRoot::path(QStringLiteral("/root"))};
    for (const QString &user : UserDatabase::userNames())
        homes << UserDatabase::homeDirectoryForUser(user);
    QStringList folders;
    for (const QString &home : std::as_const(homes)) {
        const QString trash = home + QStringLiteral("/.local/share/Trash/files");
        if (!home.isEmpty() && QFileInfo(trash).isDir())
            folders << trash;
    }
    return folders;
}

// The folder that holds the application, then the Trash folders.
QStringList KavoraAutoUnistaller::watchList() const
{
    return QStringList{QFile::decodeName(parentOf(mApplicationFolder))} + trashFolders();
}

// Where the application folder went when the move left the watched
// folders (a Trash made after watching began): the entry of its name in a
// Trash ("kavora", or "kavora.2" beside an older one); empty when none.
QByteArray KavoraAutoUnistaller::trashedCopy() const
{
    const QString name = QFile::decodeName(mApplicationFolder.mid(mApplicationFolder.lastIndexOf('/') + 1));
    for (const QString &trash : trashFolders()) {
        const QFileInfoList entries = QDir(trash).entryInfoList({name, name + QStringLiteral(".*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        if (!entries.isEmpty())
            return QFile::encodeName(entries.first().filePath());
    }
    return {};
}

void KavoraAutoUnistaller::launchWather()
{
    if (mWatcherThread.joinable())
        return;
    {
        std::lock_guard lock(mWaitLock);
        mStopping = false;
    }
    mWatcherThread = std::thread([this] {
        if (waitForConsoleUser())
            startWatching();
    });
}

void KavoraAutoUnistaller::stopWatcher()
{
    if (!mWatcherThread.joinable())
        return;
    uninstallTrace(QStringLiteral("***** stopWatcher called so Stoping startWatcherThread  ********"));
    {
        std::lock_guard lock(mWaitLock);
        mStopping = true;
    }
    mWaitChanged.notify_all();
    mEvents.stop();
    mWatcherThread.join();
}

// Polls the console once a second until a user other than the login
// screen is there; false when watching was stopped first.
bool KavoraAutoUnistaller::waitForConsoleUser()
{
    std::unique_lock lock(mWaitLock);
    for (;;) {
        const QString user = ConsoleSession::consoleUserName();
        if (mStopping)
            return false;
        if (!user.isEmpty() && user != ConsoleSession::kLoginWindow)
            return true;
        mWaitChanged.wait_for(lock, std::chrono::seconds(1));
    }
}

void KavoraAutoUnistaller::startWatching()
{
    // Only renames in the watched folders themselves matter: no watches
    // below them, and no whole-file-system marks.
    mEvents.setRecursive(false);
    QString error;
    if (!mEvents.open(watchList(), &error, false)) {
        uninstallTrace(QStringLiteral("Uninstall watcher cannot watch: %1").arg(error));
        return;
    }
    {
        std::lock_guard lock(mWaitLock);
        if (mStopping)
            return;
    }
    uninstallTrace(QStringLiteral("***** Started watching to %1 uninstall ********")
                       .arg(TRLocalizedString(QStringLiteral("ApplicationName"))));
    mEvents.run([this](const KernelFileEvent &event) { handleFsEvent(event); });
}

bool KavoraAutoUnistaller::isMoveToTrash(const KernelFileEvent &event, const QByteArray &applicationFolder)
{
    if (event.kind != KernelFileEvent::Renamed || !event.isFolder || event.path1 != applicationFolder)
        return false;
    // A rename in place is not a removal.
    if (parentOf(event.path1) == parentOf(event.path2))
        return false;
    return event.path2.contains("/Trash/") || event.path2.contains("/.Trash");
}

bool KavoraAutoUnistaller::handleFsEvent(const KernelFileEvent &event)
{
    if (mUninstalCalled)
        return false;
    KernelFileEvent move = event;
    if (move.kind == KernelFileEvent::Renamed && move.path1 == mApplicationFolder && move.path2.isEmpty()
        && !QFileInfo::exists(QFile::decodeName(mApplicationFolder)))
        move.path2 = trashedCopy();
    if (!isMoveToTrash(move, mApplicationFolder))
        return false;
    mUninstalCalled = true;
    uninstallTrace(QStringLiteral("***** Started uninstaller %1 process ********")
                       .arg(TRLocalizedString(QStringLiteral("ApplicationName"))));
    if (!AtomicFile::write(markerPath(), "1"))
        uninstallTrace(QStringLiteral("Could not write the uninstall marker %1").arg(markerPath()));
    prepareForExecuteUninstallerScript();
    return true;
}

void KavoraAutoUnistaller::prepareForExecuteUninstallerScript()
{
    const QString program = uninstallerPath();
    QString reason;
    if (!isOwnProgram(program, &reason)) {
        uninstallTrace(QStringLiteral("Uninstaller %1 not started: %2").arg(program, reason));
        return;
    }
    if (!mLauncher({program, mRootFolder, TRLocalizedString(QStringLiteral("ApplicationFullName"))}, &reason))
        uninstallTrace(QStringLiteral("Uninstaller %1 not started: %2").arg(program, reason));
}
