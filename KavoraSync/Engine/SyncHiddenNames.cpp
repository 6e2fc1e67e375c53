#include "KavoraSync/Engine/SyncHiddenNames.h"

#include "Platform/InputBounds.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SyncHiddenNames::Pass::Pass(SyncHiddenNames &names)
    : mNames(names)
{
    mNames.forgetAll();
}

SyncHiddenNames::Pass::~Pass()
{
    mNames.forgetAll();
}

bool SyncHiddenNames::hides(const QString &folder, const QString &name) const
{
    quint64 forgets = 0;
    {
        QMutexLocker lock(&mLock);
        const auto found = mLists.constFind(folder);
        if (found != mLists.cend())
            return found->contains(name);
        forgets = mForgets;
    }
    // Two threads asking of one folder at once may both read it: cheaper
    // than every other folder's questions waiting on a slow read.
    const QSet<QString> names = readList(folder);
    QMutexLocker lock(&mLock);
    if (forgets == mForgets) {
        if (mLists.size() >= kMaxFolders && !mLists.contains(folder))
            mLists.clear();
        mLists.insert(folder, names);
    }
    return names.contains(name);
}

void SyncHiddenNames::forgetFolder(const QString &folder)
{
    QMutexLocker lock(&mLock);
    ++mForgets;
    mLists.remove(folder);
}

void SyncHiddenNames::forgetAll()
{
    QMutexLocker lock(&mLock);
    ++mForgets;
    mLists.clear();
}

int SyncHiddenNames::keptFolders() const
{
    QMutexLocker lock(&mLock);
    return int(mLists.size());
}

// The engine runs as the folder's user: a folder she reached through a link
// of hers is hers, and its list is read. The list itself must be a plain
// file within the bound, opened without waiting: a link at its name, a pipe
// or a device reads as no list.
bool SyncHiddenNames::readPlainList(const QString &folder, QByteArray *bytes)
{
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    const int fd = ::openat(folderFd, kListName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ::close(folderFd);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile list;
    if (!list.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QString reason;
    return InputBounds::readAll(list, bytes, &reason, kMaxListBytes);
}

QSet<QString> SyncHiddenNames::readList(const QString &folder)
{
    QSet<QString> names;
    QByteArray bytes;
    if (!readPlainList(folder, &bytes))
        return names;
    // A list of names, one a line, as the file managers read it.
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        names.insert(QString::fromUtf8(bytes.constData() + start, end - start));
        start = end + 1;
    }
    return names;
}
