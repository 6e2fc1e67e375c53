#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"

#include "CommonSources/Utility/KVCollectionExtensions.h"
#include "CommonSources/Utility/KeyedArchive.h"
#include "Platform/PerUserRecord.h"
#include "Platform/UserDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSchedulesKey = QStringLiteral("Schedules");
// The archive names every profile's jobs: it is root's alone, and each
// user's programs read her own part of it (PerUserRecord).
constexpr mode_t kArchiveMode = 0600;

// Holds the exclusive lock of the lock file for its life.
class ArchiveLock
{
public:
    explicit ArchiveLock(const QString &path)
    {
        const QByteArray name = QFile::encodeName(KavoraScheduleArchive::lockPath(path));
        mFd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kArchiveMode);
        if (mFd < 0)
            return;
        while (::flock(mFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(mFd);
                mFd = -1;
                return;
            }
        }
    }
    ~ArchiveLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    ArchiveLock(const ArchiveLock &) = delete;
    ArchiveLock &operator=(const ArchiveLock &) = delete;
    bool held() const { return mFd >= 0; }

private:
    int mFd = -1;
};

} // namespace

namespace KavoraScheduleArchive {

std::optional<KavoraScheduleItem> nextScheduledItem(const QList<KavoraScheduleItem> &jobs, const QDateTime &now)
{
    std::optional<KavoraScheduleItem> next;
    qint64 nextMinutes = 0;
    for (const KavoraScheduleItem &job : jobs) {
        if (job.frequency() == KavoraScheduleItem::kImmediate || job.status() != KavoraScheduleItem::kWaiting
            || !job.scheduleTime().isValid() || job.scheduleTime() < now)
            continue;
        const qint64 minutes = now.secsTo(job.scheduleTime()) / 60;
        if (!next || minutes < nextMinutes) {
            next = job;
            nextMinutes = minutes;
        }
    }
    return next;
}

QString lockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

std::optional<QList<KavoraScheduleItem>> read(const QString &path)
{
    const std::optional<QVariantList> stored = KVCollectionExtensions::initWithContentsOfArchivedFile(path, kSchedulesKey);
    if (!stored)
        return std::nullopt;
    QList<KavoraScheduleItem> jobs;
    for (const QVariant &entry : *stored) {
        if (entry.typeId() == qMetaTypeId<KeyedArchiveObject>())
            jobs.append(KavoraScheduleItem::fromArchiveObject(entry.value<KeyedArchiveObject>()));
    }
    return jobs;
}

bool write(const QString &path, const QList<KavoraScheduleItem> &jobs)
{
    if (path.isEmpty())
        return false;
    QVariantList objects;
    QHash<uid_t, QVariantList> own;
    for (KavoraScheduleItem job : jobs) {
        // Users read their parts of the archive, so an account's password
        // (a scrambled copy, which anyone can unscramble) carried in from an
        // older archive is never written back into it.
        job.setPassword(QString());
        const QVariant object = QVariant::fromValue(job.toArchiveObject());
        objects.append(object);
        uid_t uid = 0;
        if (UserDatabase::userIds(job.profileName(), &uid, nullptr))
            own[uid].append(object);
    }
    if (!KVCollectionExtensions::writeToArchivedFile(objects, path, kSchedulesKey, kArchiveMode))
        return false;
    if (::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), 0, 0) != 0)
        return false;
    QHash<uid_t, QByteArray> parts;
    for (auto part = own.cbegin(); part != own.cend(); ++part)
        parts.insert(part.key(), KeyedArchive::archive(kSchedulesKey, part.value()));
    return PerUserRecord::writeParts(path, parts);
}

bool shareParts(const QString &path)
{
    // Written again only when an earlier version left it open or a profile's
    // part is missing: every start would otherwise rewrite it and each part.
    const auto shared = [&path](const QList<KavoraScheduleItem> &jobs) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || (status.st_mode & 07777) != kArchiveMode)
            return false;
        return std::all_of(jobs.cbegin(), jobs.cend(), [&path](const KavoraScheduleItem &job) {
            uid_t uid = 0;
            // Root gets no part.
            return !UserDatabase::userIds(job.profileName(), &uid, nullptr) || uid == 0
                   || QFileInfo::exists(PerUserRecord::partPath(path, uid));
        });
    };
    return update(path, [&shared](QList<KavoraScheduleItem> &jobs, bool exists) { return exists && !shared(jobs); });
}

bool update(const QString &path, const std::function<bool(QList<KavoraScheduleItem> &, bool)> &change)
{
    const ArchiveLock lock(path);
    if (!lock.held())
        return false;
    const std::optional<QList<KavoraScheduleItem>> current = read(path);
    // An archive that exists but cannot be read is left as it is: writing
    // over it would lose every job in it.
    if (!current && QFile::exists(path))
        return false;
    QList<KavoraScheduleItem> jobs = current.value_or(QList<KavoraScheduleItem>());
    if (!change(jobs, current.has_value()))
        return true;
    return write(path, jobs);
}

} // namespace KavoraScheduleArchive
