// The Devar Ereze folder's place: choosing another one and moving the
// folder there with everything in it.
#include "Kavora/DevarEreze/SyncViewController.h"

#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "Kavora/DevarEreze/SyncSidebarEntry.h"
#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used as the start of a new folder's path and, through defaultFolderName, as the name shown
// before a folder exists.
const QString kFolderName = QStringLiteral("Zozor-Overi");

// Maps lower-cased account names to folder paths for all accounts recorded here, so an update has
// to write the whole map back.
QVariantMap folderReferences()
{
    return PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncFolderReferenceInfoPath"))).toMap();
}

QVariantMap syncDetails()
{
    return PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncDetailsUserPath"))).toMap();
}

// Here the notification itself carries the meaning, as with "moveStarted"; post instead uses one
// name and puts the operation into its info.
void postNamed(const QString &key, const QVariantMap &info = {})
{
    DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(key), QString(), info);
}

// Takes the number rather than reading errno, so a caller can save it before other calls change
// it.
QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// Copies the entry name of one open folder as toName in another, never
// following a link, and gives it the source's times so that the sync
// engine sees the same files.
bool copyEntry(int fromDir, const char *name, int toDir, const char *toName, QString *error);

// Copies the entries of one folder and calls copyEntry for each, which comes back here for
// subfolders. Stops at the first failure and leaves what was copied; copyFolder clears that away.
bool copyFolderContent(int from, int to, QString *error)
{
    // closedir also closes the descriptor it was given, so the listing gets a duplicate and from
    // stays open for copyEntry and for the caller to close.
    DIR *listing = ::fdopendir(::dup(from));
    if (!listing) {
        *error = systemError(errno);
        return false;
    }
    bool ok = true;
    while (dirent *entry = ::readdir(listing)) {
        // Following "." would copy the folder into itself without end, and ".." would climb out of
        // it.
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        if (!(ok = copyEntry(from, entry->d_name, to, entry->d_name, error)))
            break;
    }
    ::closedir(listing);
    return ok;
}

// Copies one regular file. Both descriptors are closed on every way out, and a partial file is
// left for copyFolder to remove.
bool copyFileData(int fromDir, const char *name, int toDir, const char *toName, const struct stat &info, QString *error)
{
    const int in = ::openat(fromDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // O_EXCL makes an existing name an error instead of overwriting it. The mask keeps the
    // permission bits: 0100444 becomes 0444, and this descriptor can still write, as the mode
    // governs later opens.
    const int out = in < 0 ? -1 : ::openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777);
    bool ok = in >= 0 && out >= 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        // Zero bytes ended the loop above, so what is left below 1 is a read error.
        ok = got > 0;
        // write may take less than it is offered. If 65536 bytes were read and 40000 written, the
        // next round writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            ok = put > 0;
            done += put;
        }
    }
    if (!ok)
        *error = systemError(errno);
    if (ok) {
        // Set after the last write, since writing would change the modification time again.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out, times);
    }
    // close can be the first call to report that data did not reach the disk, so its failure fails
    // the copy. It runs whenever the file is open; ok just keeps an earlier error text from being
    // replaced.
    if (out >= 0 && ::close(out) != 0 && ok) {
        *error = systemError(errno);
        ok = false;
    }
    if (in >= 0)
        ::close(in);
    return ok;
}

bool copyEntry(int fromDir, const char *name, int toDir, const char *toName, QString *error)
{
    struct stat info {};
    // Without following, a link is seen as a link and not as the file it points to.
    if (::fstatat(fromDir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = systemError(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        char target[PATH_MAX];
        // readlinkat does not end the text with a zero, so one byte is kept free for it. The
        // target is copied as it stands, so a relative link is resolved from its new place.
        const ssize_t length = ::readlinkat(fromDir, name, target, sizeof target - 1);
        if (length < 0 || (target[length] = '\0', ::symlinkat(target, toDir, toName) != 0)) {
            *error = systemError(errno);
            return false;
        }
        return true;
    }
    if (S_ISREG(info.st_mode))
        return copyFileData(fromDir, name, toDir, toName, info, error);
    if (!S_ISDIR(info.st_mode))
        return true; // sockets and pipes are not files that sync carries
    // Made with 0700 so that entries can be created in it even when the source folder is
    // read-only, say 0555. The real mode follows once the content is in.
    if (::mkdirat(toDir, toName, 0700) != 0) {
        *error = systemError(errno);
        return false;
    }
    const int from = ::openat(fromDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int to = ::openat(toDir, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = from >= 0 && to >= 0 && copyFolderContent(from, to, error);
    // Mode and times come last: each entry created in the folder changes its modification time,
    // and a read-only mode would block creating them.
    if (ok) {
        ::fchmod(to, info.st_mode & 07777);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(to, times);
    } else if (error->isEmpty()) {
        *error = systemError(errno);
    }
    if (from >= 0)
        ::close(from);
    if (to >= 0)
        ::close(to);
    return ok;
}

// Copies the folder under the parent of destination. The caller has to make sure that destination
// does not exist, because a failed copy removes what lies there.
bool copyFolder(const QString &source, const QString &destination, QString *error)
{
    const QFileInfo target(destination);
    const int parent = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        *error = systemError(errno);
        return false;
    }
    const int from = ::open(QFile::encodeName(QFileInfo(source).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = from >= 0;
    if (!ok)
        *error = systemError(errno);
    ok = ok
         && copyEntry(from, QFile::encodeName(QFileInfo(source).fileName()).constData(), parent,
                      QFile::encodeName(target.fileName()).constData(), error);
    // The copy below a name that did not exist before is ours alone to remove.
    if (!ok && QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink())
        QDir(destination).removeRecursively();
    if (from >= 0)
        ::close(from);
    ::close(parent);
    return ok;
}

} // namespace

// For the location /media/disk and the user abc the result is /media/disk/Zozor-Overi, or
// /media/disk/Zozor-Overi_abc when the first is taken. user has to be lower-cased, as the recorded
// folders are looked up by it. Nothing is created here.
QString SyncViewController::syncContainerPathForLocation(const QString &location, const QString &user)
{
    const QString candidate = QDir(location).filePath(kFolderName);
    const QVariantMap references = folderReferences();
    const QString recorded = references.value(user).toString();
    if (!recorded.isEmpty() && QDir::cleanPath(QFileInfo(recorded).path()) == QDir::cleanPath(location))
        return recorded;
    // exists follows links, so a link to nothing would count as free without the second test.
    bool taken = QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink();
    // A folder recorded for any account counts as taken even when it is not on the disk at the
    // moment.
    for (const QVariant &other : references)
        taken = taken || QDir::cleanPath(other.toString()) == candidate;
    // The name with the user added is not tested again; if it exists too, moveKavoraSyncFolder
    // refuses the move.
    return taken ? QStringLiteral("%1_%2").arg(candidate, user.toLower()) : candidate;
}

// Static and without access to the page, because startMove runs it on a worker thread.
bool SyncViewController::moveKavoraSyncFolder(const QString &source, const QString &destination, QString *error)
{
    // rename would silently replace an empty folder at the destination, so an existing one, or a
    // link, is refused first.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        *error = TRLocalizedString(QStringLiteral("%1 already exists.")).arg(destination);
        return false;
    }
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    // Saved at once, as the calls below may change errno.
    const int number = errno;
    // EXDEV is rename's answer when the two paths lie on different file systems, and EINVAL takes
    // the copy path too. Another error, such as EACCES, ends the move with the source untouched.
    if (number != EXDEV && number != EINVAL) {
        KVAppTrace::log(QStringLiteral("Sync move home path operation failed due to: %1 error Number: %2").arg(systemError(number)).arg(number));
        *error = TRLocalizedString(QStringLiteral("Moving sync folder failed due to %1")).arg(systemError(number));
        return false;
    }
    if (!copyFolder(source, destination, error)) {
        KVAppTrace::log(QStringLiteral("Sync move home path operation failed due to %1").arg(*error));
        return false;
    }
    // The copy is whole: a source that cannot be removed leaves both, and
    // the folder is where it was copied to.
    if (!QDir(source).removeRecursively())
        KVAppTrace::log(QStringLiteral("The old Devar Ereze folder %1 could not be removed after its copy").arg(source));
    return true;
}

// Reads the recorded state rather than mState, which may lag behind the file until syncClicked
// runs.
bool SyncViewController::syncEnabled() const
{
    return PropertyList::readFile(syncStatePath()).toMap().value(mAccount.toLower()).toBool();
}

bool SyncViewController::syncInProgress() const
{
    return engineState().inProcess();
}

// Details that are missing give an empty user name and no pause, as just the exact text "1" counts
// as paused.
SyncEngineState SyncViewController::engineState() const
{
    const QVariantMap details = syncDetails();
    return SyncEngineState::read(details.value(QStringLiteral("KavoraSync username")).toString(),
                                 details.value(QStringLiteral("Pause")).toString() == QLatin1String("1"));
}

// Compares plain strings, so both paths have to be cleaned first, as browseSyncHomeLocation does.
// The parent of the current folder is refused as well, since the folder already lies there.
QString SyncViewController::refusalFor(const QString &chosen, const QString &oldPath) const
{
    bool existing = chosen == oldPath || chosen == QFileInfo(oldPath).path();
    for (const QVariant &recorded : folderReferences())
        existing = existing || QDir::cleanPath(recorded.toString()) == chosen;
    if (existing)
        return TRLocalizedString(QStringLiteral("You cannot choose the existing Devar Ereze folder as the destination. Choose a different location."));
    // A folder inside the one that moves would receive itself.
    if (chosen.startsWith(oldPath + QLatin1Char('/')))
        return TRLocalizedString(QStringLiteral("This folder is inside your current Devar Ereze!"));
    return QString();
}

// Asks and checks step by step; until the last question is answered with yes, nothing on disk or
// in the files has changed.
void SyncViewController::browseSyncHomeLocation()
{
    const QString title = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    if (mMoving)
        return;
    if (syncInProgress()) {
        mAlert(title, TRLocalizedString(QStringLiteral("Devar Ereze folder location could not be modified as Sync operation is in progress.")));
        return;
    }
    if (!mConfirm(TRLocalizedString(QStringLiteral("Content of the current Devar Ereze folder will be moved to the new location. Do you wish to proceed?"))))
        return;
    const QString oldPath = QDir::cleanPath(syncFolderPath());
    const QString answer = mChooseFolder(QFileInfo(oldPath).path());
    if (answer.isEmpty())
        return;
    // Made absolute and cleaned, because refusalFor and the volume lookup work on the text of the
    // path.
    const QString chosen = QDir::cleanPath(QFileInfo(answer).absoluteFilePath());
    const QFileInfo place(chosen);
    if (!place.isDir() || !place.isWritable() || !place.isReadable()) {
        mAlert(TRLocalizedString(QStringLiteral("Permission denied!")),
               TRLocalizedString(QStringLiteral("The selected folder does not have appropriate permissions")));
        return;
    }
    // The engine watches the folder for changes, which a network share does
    // not report: the folder lies on this computer's own disks, a mounted
    // drive among them.
    const QString volume = MountTable::volumeRootFor(chosen);
    // Refuses a known volume that is not in the list; when no volume was found for the path, the
    // choice goes on to the next check.
    if (!volume.isEmpty() && !TRUtility::getListOfVolume().contains(volume)) {
        mAlert(title, TRLocalizedString(QStringLiteral("The selected folder is on a network volume. Choose a folder on a disk of this computer.")));
        return;
    }
    const QString refusal = refusalFor(chosen, oldPath);
    if (!refusal.isEmpty()) {
        mAlert(title, refusal);
        return;
    }
    if (!mConfirm(TRLocalizedString(QStringLiteral("Existing files will be transferred to the new location. Do you want to continue?"))))
        return;
    const QString newPath = syncContainerPathForLocation(chosen, mAccount.toLower());
    // Read before the move and carried through to finishMove, so that the engine is started again
    // just when sync was on.
    const bool enabled = syncEnabled();
    KVAppTrace::log(QStringLiteral(" isSyncEnabled:%1").arg(int(enabled)));
    // Applies with sync off. With sync on, a missing folder goes on to startMove, where rename
    // fails and the user gets the error.
    if (!enabled && (oldPath.isEmpty() || !QFileInfo(oldPath).isDir())) {
        // Nothing to carry: the new place starts empty.
        KVAppTrace::log(QStringLiteral("Move sync container path from %1 to %2 operation started for sync disabled user %3").arg(oldPath, newPath, mAccount));
        QDir().mkpath(newPath);
        // This way posts no notification and emits no moveFinished, as no move was started.
        recordSyncFolder(newPath);
        layOut();
        return;
    }
    startMove(oldPath, newPath, enabled);
}

void SyncViewController::startMove(const QString &oldPath, const QString &newPath, bool enabled)
{
    KVAppTrace::log(QStringLiteral("Move sync container path from %1 to %2 operation started for sync %3 user %4")
                        .arg(oldPath, newPath, enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"), mAccount));
    // Blocks a second move and, through layOut, the buttons that would open or change the folder
    // meanwhile.
    mMoving = true;
    // The engine lets go of the folder before it moves.
    if (enabled)
        post(QStringLiteral("DisableSync"));
    // The selective sync controller was given the old path, so it is dropped and built anew at its
    // next use.
    removeSSChildWindowOnDisconnect();
    postNamed(QStringLiteral("moveStarted"));
    layOut();
    // Lives in the window's thread, so its finished signal brings the result back from the worker
    // to where widgets may be touched. It is connected before setFuture so that a quick finish is
    // not missed.
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [=, this] {
        const QString error = watcher->result();
        // Deleted later, because its own signal is still being delivered.
        watcher->deleteLater();
        finishMove(newPath, enabled, error);
    });
    // Captures copies of the two paths and not this, so the worker shares no state with the page.
    watcher->setFuture(QtConcurrent::run([oldPath, newPath] {
        QString error;
        // Success is a null string. A failure must not be null, or finishMove would take it for
        // success, so one without a text becomes "?".
        return moveKavoraSyncFolder(oldPath, newPath, &error) ? QString() : (error.isEmpty() ? QStringLiteral("?") : error);
    }));
}

// Runs after success and failure alike, so the moving flag, the "moveCompleted" notification and
// the engine's restart do not depend on the outcome.
void SyncViewController::finishMove(const QString &newPath, bool enabled, const QString &error)
{
    const bool moved = error.isNull();
    mMoving = false;
    postNamed(QStringLiteral("moveCompleted"));
    // Recorded before the engine starts again, so that it starts in the new place.
    if (moved)
        recordSyncFolder(newPath);
    else
        KVAppTrace::log(QStringLiteral("Move sync container path operation failed for user %1 and resetting to sync container path to older value")
                            .arg(mAccount));
    // After a failed move the recorded path is still the old one, so the engine goes back to the
    // folder it had.
    if (enabled)
        post(QStringLiteral("EnableSync"));
    // The side bar's entry follows the folder of a running sync.
    if (enabled && moved)
        SyncSidebarEntry::displayFolderOnSidebar(newPath);
    // Comes before the success message, which it would otherwise blank.
    layOut();
    if (!moved)
        mAlert(TRLocalizedString(QStringLiteral("ApplicationFullName")), error);
    else
        mView->mMessageLabel->setText(TRLocalizedString(QStringLiteral("The Devar Ereze folder is now in %1.")).arg(QFileInfo(newPath).path()));
    // Emitted last, when files, page and flag already show the outcome.
    emit moveFinished(moved);
}

// Writes the path to two places: the folder map, which syncFolderPath reads, and the sync details.
// A failed write is logged and does not stop the other.
void SyncViewController::recordSyncFolder(const QString &path) const
{
    const auto write = [](const QString &file, QVariantMap content) {
        QDir().mkpath(QFileInfo(file).path());
        QString error;
        if (!PropertyList::writeFile(file, content, &error))
            KVAppTrace::log(QStringLiteral("%1 could not be written: %2").arg(file, error));
    };
    QVariantMap references = folderReferences();
    references.insert(mAccount.toLower(), path);
    write(KVAppUser::homePath(QStringLiteral("SyncFolderReferenceInfoPath")), references);
    QVariantMap details = syncDetails();
    // Without details none are made up: a file holding just the path would lack the sync user
    // name.
    if (!details.isEmpty()) {
        details.insert(QStringLiteral("Sync container path"), path);
        write(KVAppUser::homePath(QStringLiteral("SyncDetailsUserPath")), details);
    }
}

// Gives code outside this unit the name from the unnamed namespace; layOut uses it for the intro
// text.
QString SyncViewController::defaultFolderName()
{
    return kFolderName;
}
