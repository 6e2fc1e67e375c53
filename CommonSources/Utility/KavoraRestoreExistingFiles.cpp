#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"


#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <limits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

bool lstatOf(const QString &path, struct stat *info)
{
    return ::lstat(local(path).constData(), info) == 0;
}

// Both files read to the end, a block at a time; never through a link.
// Either name lies in the user's folder, where anything may stand by the
// time it is opened: the open does not wait (a pipe there would hold the
// restore for good), and only two plain files are compared.
bool sameBytes(const QString &one, const QString &other)
{
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int a = ::open(local(one).constData(), kFlags);
    const int b = a < 0 ? -1 : ::open(local(other).constData(), kFlags);
    bool same = a >= 0 && b >= 0;
    struct stat first {};
    struct stat second {};
    if (same)
        same = ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && S_ISREG(first.st_mode) && S_ISREG(second.st_mode)
            && first.st_size == second.st_size;
    char left[65536];
    char right[65536];
    while (same) {
        const ssize_t got = ::read(a, left, sizeof left);
        if (got <= 0) {
            same = got == 0 && ::read(b, right, 1) == 0;
            break;
        }
        ssize_t have = 0;
        while (have < got) {
            const ssize_t more = ::read(b, right + have, size_t(got - have));
            if (more <= 0)
                break;
            have += more;
        }
        same = have == got && std::memcmp(left, right, size_t(got)) == 0;
    }
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return same;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString moveBeside(const QString &from, const QString &target, const QDateTime &when);

// The kept file's name was taken after the look: it comes in sight beside
// whatever stands there now. Lines for the trace.
QString besideWhatCame(const QString &kept, const QString &target)
{
    const QString beside = moveBeside(kept, target, QDateTime::currentDateTime());
    if (beside.isEmpty())
        return QStringLiteral("a file came to %1 meanwhile; the local file stays as %2 (%3)").arg(target, kept, errnoText());
    return QStringLiteral("a file came to %1 meanwhile; the local file kept aside is now %2").arg(target, beside);
}

} // namespace

KavoraRestoreExistingFiles::KavoraRestoreExistingFiles(Choice choice, QDateTime started)
    : mChoice(choice),
      mStarted(std::move(started))
{
}

namespace {

// The second names this process holds now, of every object's restores: a
// record of a dead process that had this process's id names folders where
// this process's own second names may stand beside the dead one's, and
// only this set tells them apart.
QMutex gHeldLock;
QSet<QString> gHeldNow;

void holdNow(const QString &held)
{
    QMutexLocker locker(&gHeldLock);
    gHeldNow.insert(held);
}

void releaseNow(const QString &held)
{
    QMutexLocker locker(&gHeldLock);
    gHeldNow.remove(held);
}

bool isHeldNow(const QString &held)
{
    QMutexLocker locker(&gHeldLock);
    return gHeldNow.contains(held);
}

} // namespace

QString KavoraRestoreExistingFiles::holdingName(const QString &target)
{
    const QFileInfo file(target);
    QMutexLocker locker(&mLock);
    return file.path() + QStringLiteral("/.%1.kavora-local-%2-%3").arg(file.fileName()).arg(::getpid()).arg(++mSerial);
}

namespace {

// Looks at the targets of a list folder by folder: a list names the files
// of each folder one after the other, so each folder is looked up once and
// its files by name from there (as lstat of the whole path would, the
// folder's own path followed, the file's name not); a folder that is not
// there holds no file to keep aside.
class TargetLook
{
public:
    ~TargetLook() { close(); }
    bool lstat(const QString &target, struct stat *info)
    {
        const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return lstatOf(target, info);
        const QStringView folder = QStringView(target).left(slash);
        if (folder != mFolder) {
            close();
            mFolder = folder.toString();
            mFd = ::open(local(mFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            mMissing = mFd < 0 && (errno == ENOENT || errno == ENOTDIR);
        }
        if (mMissing)
            return false;
        if (mFd < 0)
            return lstatOf(target, info);
        return ::fstatat(mFd, local(target.mid(slash + 1)).constData(), info, AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    void close()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
        mMissing = false;
    }
    QString mFolder;
    int mFd = -1;
    bool mMissing = false;
};

} // namespace

QStringList KavoraRestoreExistingFiles::guard(const QString &listFile, const QStringList &targets)
{
    QList<Held> held;
    QStringList notes;
    TargetLook look;
    for (const QString &target : targets) {
        struct stat info {};
        // Only a regular file holds work to lose: a link the tool replaces
        // loses no content, and a folder is never written over.
        if (target.isEmpty() || !look.lstat(target, &info) || !S_ISREG(info.st_mode))
            continue;
        Held entry{target, holdingName(target), false, info.st_dev, info.st_ino};
        // Held before the name exists, so that no settling of a dead
        // process's names ever sees it unheld.
        holdNow(entry.held);
        if (::link(local(target).constData(), local(entry.held).constData()) != 0) {
            const QString why = errnoText();
            if (::rename(local(target).constData(), local(entry.held).constData()) != 0) {
                notes << QStringLiteral("the local file %1 could not be kept aside (%2, %3)").arg(target, why, errnoText());
                releaseNow(entry.held);
                continue;
            }
            entry.moved = true;
        }
        held << entry;
    }
    if (!held.isEmpty()) {
        QMutexLocker locker(&mLock);
        mHeld[listFile] += held;
    }
    return notes;
}

void KavoraRestoreExistingFiles::Settled::add(const Settled &other)
{
    notes += other.notes;
    counts.replaced += other.counts.replaced;
    counts.keptBoth += other.counts.keptBoth;
    counts.skipped += other.counts.skipped;
    counts.skippedBytes += other.counts.skippedBytes;
    counts.unchanged += other.counts.unchanged;
    counts.unchangedBytes += other.counts.unchangedBytes;
}

KavoraRestoreExistingFiles::Settled KavoraRestoreExistingFiles::settle(const QString &listFile)
{
    QList<Held> held;
    {
        QMutexLocker locker(&mLock);
        held = mHeld.take(listFile);
    }
    Settled settled;
    for (const Held &entry : std::as_const(held)) {
        if (const QString note = settleOne(entry, &settled.counts); !note.isEmpty())
            settled.notes << note;
        releaseNow(entry.held);
    }
    QMutexLocker locker(&mLock);
    Settled total{{}, mCounts};
    total.add(settled);
    mCounts = total.counts;
    return settled;
}

KavoraRestoreExistingFiles::Settled KavoraRestoreExistingFiles::settleAll()
{
    QStringList lists;
    {
        QMutexLocker locker(&mLock);
        lists = mHeld.keys();
    }
    Settled all;
    for (const QString &list : std::as_const(lists))
        all.add(settle(list));
    return all;
}

KavoraRestoreExistingFiles::Settled KavoraRestoreExistingFiles::place(const QString &copy, const QString &target)
{
    // No list file has a line break in its name: the key is this copy's own.
    const QString key = QStringLiteral("\n") + copy;
    const QStringList refused = guard(key, {target});
    // A local file that could not be kept aside is not moved over.
    if (!refused.isEmpty()) {
        Settled settled = settle(key);
        settled.notes = refused + settled.notes;
        settled.notes << QStringLiteral("the restored copy stays as %1").arg(copy);
        return settled;
    }
    const bool moved = ::rename(local(copy).constData(), local(target).constData()) == 0;
    const QString why = moved ? QString() : errnoText();
    Settled settled = settle(key);
    if (!moved)
        settled.notes.prepend(QStringLiteral("the restored copy %1 could not go to %2: %3").arg(copy, target, why));
    return settled;
}

QString KavoraRestoreExistingFiles::settleOne(const Held &held, Counts *counts)
{
    const QByteArray target = local(held.target);
    const QByteArray kept = local(held.held);
    struct stat now {};
    const bool present = lstatOf(held.target, &now);
    const bool untouched = present && !held.moved && now.st_dev == held.device && now.st_ino == held.inode;
    // Nothing came back in its place: the local file takes its name again.
    if (!present) {
        if (KavoraRestoreExistingFiles::takeFreeName(held.held, held.target))
            return {};
        if (errno == EEXIST)
            return besideWhatCame(held.held, held.target);
        return QStringLiteral("the local file kept as %1 could not go back to %2: %3").arg(held.held, held.target, errnoText());
    }
    // Something else stands there now: the local file keeps its second name.
    if (!S_ISREG(now.st_mode))
        return QStringLiteral("%1 is no file now; the local file stays as %2").arg(held.target, held.held);
    // The tool left it alone (already present, or not restored): the second
    // name is only another name of the same file.
    if (untouched) {
        ::unlink(kept.constData());
        return {};
    }
    // The restored copy is what the user had: nothing to choose.
    if (sameBytes(held.target, held.held)) {
        ++counts->unchanged;
        counts->unchangedBytes += quint64(now.st_size);
        if (held.moved ? ::rename(kept.constData(), target.constData()) != 0 : ::unlink(kept.constData()) != 0)
            return QStringLiteral("the second name %1 of an unchanged file stays: %2").arg(held.held, errnoText());
        return {};
    }
    const Choice choice =
        mChoice == Choice::KeepBoth && mMayReplace && mMayReplace(held.target, held.held) ? Choice::Replace : mChoice;
    switch (choice) {
    case Choice::Replace:
        ::unlink(kept.constData());
        ++counts->replaced;
        return QStringLiteral("replaced the local file %1").arg(held.target);
    case Choice::Skip:
        if (::rename(kept.constData(), target.constData()) != 0)
            return QStringLiteral("the local file kept as %1 could not go back to %2: %3").arg(held.held, held.target, errnoText());
        ++counts->skipped;
        counts->skippedBytes += quint64(now.st_size);
        return QStringLiteral("skipped %1: the local file differs").arg(held.target);
    case Choice::KeepBoth:
        break;
    }
    return putRestoredCopyBeside(held, counts);
}

namespace {

// Moves a file to the first free name beside the target that the rule gives
// (KVExistingFileChoice::besideName), never over one that is there where the
// file system can refuse a rename over a name (takeFreeName); names seen
// taken are passed by. Empty, with errno set, when no name would do.
QString moveBeside(const QString &from, const QString &target, const QDateTime &when)
{
    const QFileInfo file(target);
    for (int number = 1; number < 1000; ++number) {
        const QString beside = file.path() + QLatin1Char('/') + KVExistingFileChoice::besideName(file.fileName(), when, number);
        struct stat taken {};
        if (::lstat(local(beside).constData(), &taken) == 0)
            continue;
        if (KavoraRestoreExistingFiles::takeFreeName(from, beside))
            return beside;
        if (errno != EEXIST)
            break;
    }
    return {};
}

} // namespace

// The restored copy takes a free name beside the target, then the local
// file its own name.
QString KavoraRestoreExistingFiles::putRestoredCopyBeside(const Held &held, Counts *counts)
{
    const QByteArray target = local(held.target);
    if (const QString beside = moveBeside(held.target, held.target, mStarted); !beside.isEmpty()) {
        if (::rename(local(held.held).constData(), target.constData()) != 0)
            return QStringLiteral("the restored copy is %1; the local file stays as %2: %3").arg(beside, held.held, errnoText());
        ++counts->keptBoth;
        return QStringLiteral("kept the local file %1; the restored copy is %2").arg(held.target, beside);
    }
    // No name beside it: the local file wins, as a skip would have it.
    const QString why = errnoText();
    if (::rename(local(held.held).constData(), target.constData()) != 0)
        return QStringLiteral("the local file kept as %1 could not go back to %2: %3").arg(held.held, held.target, errnoText());
    ++counts->skipped;
    return QStringLiteral("skipped %1: no name beside it for the restored copy (%2)").arg(held.target, why);
}

KavoraRestoreExistingFiles::Counts KavoraRestoreExistingFiles::counts() const
{
    QMutexLocker locker(&mLock);
    return mCounts;
}

bool KavoraRestoreExistingFiles::maySecondName(const char *name)
{
    return name[0] == '.' && std::strstr(name, ".kavora-local-") != nullptr;
}

QStringList KavoraRestoreExistingFiles::settleLeftBehind(const QString &folder, bool *read)
{
    return settleLeftBehind(folder, 0, read);
}

QStringList KavoraRestoreExistingFiles::settleLeftBehind(const QString &folder, qint64 deadPid, bool *read)
{
    if (read)
        *read = false;
    QStringList names;
    const int descriptor = ::open(local(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    DIR *entries = ::fdopendir(descriptor);
    if (!entries) {
        ::close(descriptor);
        return {};
    }
    if (read)
        *read = true;
    while (const dirent *entry = ::readdir(entries))
        if (maySecondName(entry->d_name))
            names << QFile::decodeName(entry->d_name);
    ::closedir(entries);
    return settleLeftBehind(folder, names, deadPid);
}

namespace {

// ".<name>.kavora-local-<pid>-<serial>", as holdingName makes it.
const QRegularExpression &secondNameForm()
{
    static const QRegularExpression form(QStringLiteral("^\\.(.+)\\.kavora-local-([0-9]{1,10})-[0-9]{1,20}$"));
    return form;
}

} // namespace

// The kernel is asked with the null signal, which sends nothing: unlike a
// look in /proc, it also sees another user's process where /proc hides them
// (a process the caller may not signal answers EPERM, which still says it
// is there).
bool KavoraRestoreExistingFiles::processIsRunning(qint64 pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Where the file system has no rename that refuses to replace, a hard link
// refuses as well, and the kept name goes once the link is made; a file
// system without links gets the plain rename. False with errno EEXIST when
// the name was taken.
bool KavoraRestoreExistingFiles::takeFreeName(const QString &from, const QString &to)
{
    const QByteArray source = local(from);
    const QByteArray target = local(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(source.constData(), target.constData()) == 0) {
        // Both names are the one file now; the kept one goes.
        ::unlink(source.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

bool KavoraRestoreExistingFiles::isSecondName(QStringView fileName)
{
    return fileName.startsWith(QLatin1Char('.')) && fileName.contains(QLatin1String(".kavora-local-"))
        && secondNameForm().match(fileName).hasMatch();
}

QStringList KavoraRestoreExistingFiles::settleLeftBehind(const QString &folder, const QStringList &names, qint64 deadPid)
{
    QStringList notes;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = secondNameForm().match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(2).toLongLong();
        const QString held = folder + QLatin1Char('/') + name;
        // The names of the dead process are settled whoever has its id now;
        // where that is this process, its own restores' names stay theirs.
        if (pid == deadPid && deadPid > 0) {
            if (isHeldNow(held))
                continue;
        } else if (pid == qint64(::getpid()) || processIsRunning(pid)) {
            // This process's own second names are its runs' to settle, and
            // another restore running now (the daemon's beside the
            // application's) holds its files aside: removing such a name
            // would leave the local file unguarded under the tool.
            continue;
        }
        const QString target = folder + QLatin1Char('/') + match.captured(1);
        struct stat kept {};
        struct stat now {};
        if (!lstatOf(held, &kept) || !S_ISREG(kept.st_mode))
            continue;
        if (!lstatOf(target, &now)) {
            if (KavoraRestoreExistingFiles::takeFreeName(held, target))
                notes << QStringLiteral("the local file %1 kept aside by a restore cut short takes its name again").arg(target);
            else if (errno == EEXIST)
                notes << besideWhatCame(held, target);
            continue;
        }
        const bool sameFile = now.st_dev == kept.st_dev && now.st_ino == kept.st_ino;
        if (S_ISREG(now.st_mode) && (sameFile || sameBytes(held, target))) {
            if (::unlink(local(held).constData()) == 0)
                notes << QStringLiteral("removed %1, a second name of %2 a restore cut short left").arg(held, target);
            continue;
        }
        // Which of the two is the user's later work nobody can tell: the
        // file at the name stays, and the kept copy comes in sight beside
        // it under the rule's name rather than stay hidden, where it is
        // lost work to the user.
        if (const QString beside = moveBeside(held, target, QDateTime::currentDateTime()); !beside.isEmpty())
            notes << QStringLiteral("the local file kept aside as %1 by a restore cut short differs from %2; it is now %3")
                         .arg(held, target, beside);
        else
            notes << QStringLiteral("the local file kept aside as %1 by a restore cut short differs from %2; it stays (%3)")
                         .arg(held, target, errnoText());
    }
    return notes;
}

QStringList KavoraRestoreExistingFiles::settleLeftBehindBeside(const QStringList &targets)
{
    QStringList folders;
    {
        QMutexLocker locker(&mLock);
        for (const QString &target : targets) {
            const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
            const QString folder = slash <= 0 ? QStringLiteral("/") : target.left(slash);
            if (!mTidiedFolders.contains(folder)) {
                mTidiedFolders.insert(folder);
                folders << folder;
            }
        }
    }
    QStringList notes;
    for (const QString &folder : std::as_const(folders))
        notes += settleLeftBehind(folder);
    return notes;
}

qsizetype KavoraRestoreExistingFiles::guardedLists() const
{
    QMutexLocker locker(&mLock);
    return mHeld.size();
}
