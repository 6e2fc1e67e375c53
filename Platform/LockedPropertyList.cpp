/*
 * Runs the read, change and write of a property list as one step under an exclusive flock. Both
 * public functions go through lockedUpdate, which takes the lock, decides whether the file counts
 * as fresh, hands the map to the caller's change function and picks a writer. The lock object
 * lives until that function returns, so early returns give the lock up too.
 */
#include "Platform/LockedPropertyList.h"


#include "Platform/PrivateFile.h"
#include "Platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds an exclusive flock on the file until it goes out of scope.
class FileLock
{
public:
    explicit FileLock(const QString &path)
        : mFd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (mFd < 0)
            return;
        int result;
        // A signal can interrupt the wait for another holder; without the retry it would fail the
        // whole update.
        do
            result = ::flock(mFd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        mLocked = result == 0;
    }
    ~FileLock()
    {
        // Closing the descriptor releases the lock. The lock file stays, since removing it could
        // leave two programs holding locks on different files of the same name.
        if (mFd >= 0)
            ::close(mFd);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool locked() const { return mLocked; }

private:
    int mFd;
    bool mLocked = false;
};

} // namespace

namespace LockedPropertyList {

namespace {

bool lockedUpdate(const QString &path, const std::function<bool(QVariantMap &)> &change, QString *error, bool createMissing,
                  Durability durability)
{
    // The sibling is locked because a write replaces the property list itself, and a lock on that
    // would stay with the replaced file.
    const FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.locked()) {
        if (error)
            *error = QStringLiteral("%1.lock cannot be locked: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QFileInfo file(path);
    // A folder at the path is not fresh: it goes on to the read.
    const bool fresh = !file.exists() || (file.isFile() && file.size() == 0);
    if (fresh && !createMissing) {
        if (error)
            *error = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    QVariantMap details;
    if (!fresh) {
        QString readError;
        const QVariant read = PropertyList::readFile(path, &readError);
        if (!readError.isEmpty() || read.typeId() != QMetaType::QVariantMap) {
            if (error)
                *error = readError.isEmpty() ? QStringLiteral("%1 holds no dictionary").arg(path) : readError;
            return false;
        }
        details = read.toMap();
    }
    // This refusal leaves *error as it was.
    if (!change(details))
        return false;
    if (fresh)
        return PrivateFile::write(path, PropertyList::toXml(details), error);
    return durability == Durability::Synced ? PropertyList::writeFile(path, details, error)
                                            : PropertyList::writeWorkingFile(path, details, error);
}

} // namespace

bool update(const QString &path, const std::function<bool(QVariantMap &)> &change, QString *error)
{
    return lockedUpdate(path, change, error, false, Durability::Synced);
}

bool updateOrCreate(const QString &path, const std::function<bool(QVariantMap &)> &change, QString *error,
                    Durability durability)
{
    return lockedUpdate(path, change, error, true, durability);
}

} // namespace LockedPropertyList
