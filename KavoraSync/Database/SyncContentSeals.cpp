/*
 * Remembers a digest of each synced file's content beside its size, modification time and change
 * time, so that a file whose change time alone moved can be checked by its bytes. New seals
 * collect in mPending, which look-ups read before the table, and flush() writes them to the
 * database. Large files are digested on a small thread pool, and mDigesting counts that work per
 * path. Methods that need its outcome wait for it before they take mLock, because a digest takes
 * mLock to store its seal; waiting with mLock held would block for good.
 */
#include "KavoraSync/Database/SyncContentSeals.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "KavoraSync/Database/SyncPathRange.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QCryptographicHash>
#include <QFile>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kCreate = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS CONTENT_SEAL(FILEPATH TEXT PRIMARY KEY, FILE_SIZE INTEGER, FILE_LMD_NS INTEGER, "
    "FILE_CTIME_NS INTEGER, DIGEST BLOB)");

} // namespace

SyncContentSeals::SyncContentSeals() = default;

SyncContentSeals::~SyncContentSeals()
{
    close();
}

void SyncContentSeals::sealSoon(const QString &relativePath, const QString &fullPath, const SyncFileRecord &synced,
                                const SyncFileRecord *lookedNow)
{
    if (synced.size < kDigestAsideBytes) {
        seal(relativePath, fullPath, synced, lookedNow);
        return;
    }
    // Copied by value, since the caller's record may be gone by the time the pool runs the digest.
    const std::optional<SyncFileRecord> looked = lookedNow ? std::optional<SyncFileRecord>(*lookedNow) : std::nullopt;
    QMutexLocker lock(&mDigestersLock);
    if (!mDigesters) {
        mDigesters = std::make_unique<QThreadPool>();
        // A few files at once: more would only share the disk's reads.
        mDigesters->setMaxThreadCount(4);
        // In milliseconds: a pool thread idle for ten seconds ends.
        mDigesters->setExpiryTimeout(10000);
    }
    // Counted before the start and under the lock, so a waiter that comes next already sees it. A
    // count, not a mark, because one path can be queued twice: 2 falls to 1, and the entry goes at
    // 0.
    ++mDigesting[relativePath];
    mDigesters->start([this, relativePath, fullPath, synced, looked] {
        sealNow(relativePath, fullPath, synced, looked ? &*looked : nullptr);
        // Taken after sealNow() has returned, so a woken waiter finds the outcome already in
        // mPending.
        QMutexLocker ended(&mDigestersLock);
        if (--mDigesting[relativePath] <= 0)
            mDigesting.remove(relativePath);
        mDigestEnded.wakeAll();
    });
}

void SyncContentSeals::waitForDigestOf(const QString &relativePath) const
{
    QMutexLocker lock(&mDigestersLock);
    // Each digest that ends wakes all waiters, whatever its path, so the question is asked again
    // after every wake.
    while (mDigesting.contains(relativePath))
        mDigestEnded.wait(&mDigestersLock);
}

void SyncContentSeals::waitForDigests() const
{
    // Waited for by the paths' count, not the pool's: a digest ends by
    // taking this lock.
    QMutexLocker lock(&mDigestersLock);
    while (!mDigesting.isEmpty())
        mDigestEnded.wait(&mDigestersLock);
}

bool SyncContentSeals::open(const QString &path, QString *error)
{
    QMutexLocker lock(&mLock);
    mDb = std::make_unique<SqlDatabase>();
    if (mDb->open(path, error) && mDb->exec(kCreate, {}, error))
        return true;
    const bool damaged = mDb->lastErrorKind() == SqlDatabase::ErrorKind::Corrupt;
    mDb->close();
    // Just a damaged file is set aside and replaced by a new one; after any other failure the file
    // stays where it is and open() fails.
    if (damaged) {
        const QString aside = SqlDatabase::setAside(path);
        SyncTrace::daemon(QStringLiteral("The content seals at %1 were damaged and are set aside as %2").arg(path, aside));
        if (mDb->open(path, error) && mDb->exec(kCreate, {}, error))
            return true;
        mDb->close();
    }
    // Without a database the class still works from mPending; the other methods test mDb before
    // they use it.
    mDb.reset();
    return false;
}

void SyncContentSeals::close()
{
    // The digests under way must land in mPending before the flush, or their seals would be lost
    // with the database closed.
    waitForDigests();
    flush();
    QMutexLocker lock(&mLock);
    mDb.reset();
}

QByteArray SyncContentSeals::digestOf(const QString &fullPath)
{
    // Read with the system's own calls: every file synced is read once, and
    // on small files a file object's looks and buffers cost more than the
    // reading. A folder cannot be read and has no digest.
    const int fd = ::open(QFile::encodeName(fullPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            hash.addData(QByteArrayView(buffer.data(), got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        ::close(fd);
        // A read of 0 bytes is the end of the file. An empty file still gets a 32-byte digest, so
        // an empty result always means that the content could not be read.
        return got == 0 ? hash.result() : QByteArray();
    }
}

bool SyncContentSeals::seal(const QString &relativePath, const QString &fullPath, const SyncFileRecord &synced,
                            const SyncFileRecord *lookedNow)
{
    // After a digest of the same path under way, never before it.
    waitForDigestOf(relativePath);
    return sealNow(relativePath, fullPath, synced, lookedNow);
}

bool SyncContentSeals::sealNow(const QString &relativePath, const QString &fullPath, const SyncFileRecord &synced,
                               const SyncFileRecord *lookedNow)
{
    const auto unchanged = [&synced](const SyncFileRecord &now) {
        return now.exists && !now.isFolder && now.sameState(synced) && now.changedNs == synced.changedNs;
    };
    // Written since it was synced, or while it was read: the digest would
    // not be of the synced content.
    QByteArray digest;
    // The caller's look can spare the first one, before the reading; the look after it is always
    // fresh, as it must catch a write made meanwhile.
    if (unchanged(lookedNow ? *lookedNow : SyncFileRecord::of(fullPath)))
        digest = digestOf(fullPath);
    QMutexLocker lock(&mLock);
    if (digest.isEmpty() || !unchanged(SyncFileRecord::of(fullPath))) {
        // An older seal goes too, from both places: if just the pending one went, lookUp() would
        // fall back to the row in the table.
        mPending.remove(relativePath);
        if (mDb)
            mDb->exec(QStringLiteral("DELETE FROM CONTENT_SEAL WHERE FILEPATH = ?"), {relativePath});
        return false;
    }
    mPending.insert(relativePath, {synced.size, synced.modifiedNs, synced.changedNs, digest});
    return true;
}

std::optional<SyncContentSeals::Seal> SyncContentSeals::find(const QString &relativePath) const
{
    waitForDigestOf(relativePath);
    QMutexLocker lock(&mLock);
    return lookUp(relativePath);
}

std::optional<SyncContentSeals::Seal> SyncContentSeals::lookUp(const QString &relativePath) const
{
    // A pending seal is newer than the row of the same path, so it wins.
    const auto waiting = mPending.constFind(relativePath);
    if (waiting != mPending.cend())
        return *waiting;
    if (!mDb)
        return std::nullopt;
    const QList<QVariantList> rows = mDb->query(
        QStringLiteral("SELECT FILE_SIZE, FILE_LMD_NS, FILE_CTIME_NS, DIGEST FROM CONTENT_SEAL WHERE FILEPATH = ?"),
        {relativePath});
    if (rows.isEmpty() || rows.first().size() < 4)
        return std::nullopt;
    const QVariantList &row = rows.first();
    return Seal{row.at(0).toLongLong(), row.at(1).toLongLong(), row.at(2).toLongLong(), row.at(3).toByteArray()};
}

bool SyncContentSeals::holdsSealedContent(const QString &relativePath, const QString &fullPath,
                                          const SyncFileRecord &now)
{
    const std::optional<Seal> sealed = find(relativePath);
    // True here means that the seal has no say: there is none, or size or modification time
    // already show a difference.
    if (!sealed || sealed->digest.isEmpty() || sealed->size != now.size || sealed->modifiedNs != now.modifiedNs)
        return true;
    if (sealed->changedNs == now.changedNs)
        return true;
    // Reached when the change time alone differs. With a seal of size 10, modified 5, changed 7
    // and a file now at 10, 5, 9, the content is read; an equal digest renews the seal with 9, so
    // the next call at 9 returns without reading.
    if (digestOf(fullPath) != sealed->digest)
        return false;
    Seal renewed = *sealed;
    renewed.changedNs = now.changedNs;
    QMutexLocker lock(&mLock);
    mPending.insert(relativePath, renewed);
    return true;
}

// The caller holds mLock. The added slash keeps the removal of "a/b" from taking "a/bc" along.
void SyncContentSeals::removeAt(const QString &relativePath)
{
    const QString below = relativePath + QLatin1Char('/');
    for (auto it = mPending.begin(); it != mPending.end();) {
        if (it.key() == relativePath || it.key().startsWith(below))
            it = mPending.erase(it);
        else
            ++it;
    }
    if (mDb)
        mDb->exec(QStringLiteral("DELETE FROM CONTENT_SEAL WHERE ") + SyncPathRange::kAtOrBelow,
                  SyncPathRange::atOrBelow(relativePath));
}

void SyncContentSeals::move(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    waitForDigests();
    QMutexLocker lock(&mLock);
    // Written first so that the UPDATE below moves these seals as rows; the loop handles those
    // still pending when there is no database or the write failed.
    flushLocked();
    // FILEPATH is the primary key, so rows left at the target would make the UPDATE fail.
    removeAt(to);
    const QString below = from + QLatin1Char('/');
    QHash<QString, Seal> moved;
    for (auto it = mPending.begin(); it != mPending.end();) {
        if (it.key() == from || it.key().startsWith(below)) {
            // Moving "a/b" to "x" turns "a/b/c.txt" into "x" plus "/c.txt". Gathered in a second
            // hash, because inserting into mPending during the walk could disturb the iterator.
            moved.insert(to + it.key().mid(from.size()), it.value());
            it = mPending.erase(it);
        } else {
            ++it;
        }
    }
    mPending.insert(moved);
    if (mDb)
        mDb->exec(QStringLiteral("UPDATE CONTENT_SEAL SET FILEPATH = %1 WHERE %2")
                      .arg(SyncPathRange::kMovedPath, SyncPathRange::kAtOrBelow),
                  SyncPathRange::moved(to, from) + SyncPathRange::atOrBelow(from));
}

void SyncContentSeals::forget(const QString &relativePath)
{
    if (relativePath.isEmpty())
        return;
    waitForDigests();
    QMutexLocker lock(&mLock);
    removeAt(relativePath);
}

void SyncContentSeals::clear()
{
    // A digest that ended after the clearing would put its seal back.
    waitForDigests();
    QMutexLocker lock(&mLock);
    mPending.clear();
    if (mDb)
        mDb->exec(QStringLiteral("DELETE FROM CONTENT_SEAL"));
}

bool SyncContentSeals::flush()
{
    QMutexLocker lock(&mLock);
    return flushLocked();
}

bool SyncContentSeals::flushLocked()
{
    // With nothing pending this is a success even without a database; with seals pending and no
    // database it is false and they stay.
    if (!mDb || mPending.isEmpty())
        return mPending.isEmpty();
    const bool written = mDb->transaction([this] {
        for (auto it = mPending.cbegin(); it != mPending.cend(); ++it) {
            if (!mDb->exec(QStringLiteral("INSERT OR REPLACE INTO CONTENT_SEAL(FILEPATH, FILE_SIZE, FILE_LMD_NS, "
                                          "FILE_CTIME_NS, DIGEST) VALUES(?, ?, ?, ?, ?)"),
                           {it.key(), it->size, it->modifiedNs, it->changedNs, it->digest}))
                return false;
        }
        return true;
    });
    // Cleared after the whole transaction succeeded, so a failure keeps every seal; REPLACE lets
    // the next pass write the same paths again.
    if (written)
        mPending.clear();
    else
        SyncTrace::daemon(QStringLiteral("Content seals not written, kept for the next pass: %1").arg(mDb->lastError()));
    return written;
}
