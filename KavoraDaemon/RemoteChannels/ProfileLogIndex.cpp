#include "KavoraDaemon/RemoteChannels/ProfileLogIndex.h"

#include "CommonSources/Utility/DailyLogIndex.h"
#include "Platform/InputBounds.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/Logging/LogParseOperation.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>

using kavora::daemon::LogParseOperation;

namespace {
// The files of a day (the day's, continuous backup's and sync's): years of them.
constexpr DailyLogIndex::Variant kIndexFilesOfADay[] = {DailyLogIndex::Variant::Day, DailyLogIndex::Variant::ContinuousBackup,
                                                      DailyLogIndex::Variant::Sync};
constexpr qsizetype kMaxIndexFiles = 4096;
// The entries of her folder looked at for the newest files: a folder she
// fills costs this many, not the whole of it.
constexpr qsizetype kMaxListedEntries = 16 * kMaxIndexFiles;

struct IndexFile
{
    QByteArray name;
    qint64 modified = 0;
};

// The plain file of that name in the folder, through no link.
std::optional<IndexFile> plainFile(const NoFollowFolder &folder, const QByteArray &name)
{
    struct stat info {};
    if (::fstatat(folder.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return IndexFile{name, qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000};
}

// Hands each plain file of the folder to visit, until visit answers false;
// false then. They are looked for among the first entries the folder lists
// alone. A listing cut there (she filled the folder) is not the whole
// folder: the files the writers name for each day from since to today are
// then looked at by their names too, so that no record written since is
// left out.
bool forEachIndexFile(const NoFollowFolder &folder, const QDate &since, const std::function<bool(const IndexFile &)> &visit)
{
    bool cut = false;
    const QList<QByteArray> names = folder.entryNames(kMaxListedEntries, &cut);
    for (const QByteArray &name : names) {
        const std::optional<IndexFile> file = plainFile(folder, name);
        if (file && !visit(*file))
            return false;
    }
    if (!cut)
        return true;
    const QSet<QByteArray> listed(names.cbegin(), names.cend());
    const QDate today = QDate::currentDate();
    // The newest days first, no more of them than files are read.
    const QDate first = std::max(since, today.addDays(1 - kMaxIndexFiles / qsizetype(std::size(kIndexFilesOfADay))));
    for (QDate day = today; day >= first; day = day.addDays(-1)) {
        for (const DailyLogIndex::Variant variant : kIndexFilesOfADay) {
            const QByteArray name = QFile::encodeName(DailyLogIndex::fileName(day, variant));
            if (listed.contains(name))
                continue;
            const std::optional<IndexFile> file = plainFile(folder, name);
            if (file && !visit(*file))
                return false;
        }
    }
    return true;
}

// The newest plain files of the folder (as forEachIndexFile finds them) up
// to the count that is read, in name order.
QList<IndexFile> newestFiles(const NoFollowFolder &folder, const QDate &since)
{
    QList<IndexFile> files;
    forEachIndexFile(folder, since, [&files](const IndexFile &file) {
        files.append(file);
        return true;
    });
    if (files.size() > kMaxIndexFiles) {
        std::nth_element(files.begin(), files.begin() + kMaxIndexFiles, files.end(),
                         [](const IndexFile &a, const IndexFile &b) { return a.modified > b.modified; });
        files.resize(kMaxIndexFiles);
    }
    std::sort(files.begin(), files.end(), [](const IndexFile &a, const IndexFile &b) { return a.name < b.name; });
    return files;
}

// Her index folder, opened with her rights; invalid without them.
NoFollowFolder openIndexFolder(const QString &profile)
{
    return NoFollowFolder::open(DailyLogIndex::folderPath(ProfileLogIndex::sessionLogsFolder(profile)));
}
} // namespace

QString ProfileLogIndex::sessionLogsFolder(const QString &profile)
{
    return TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {UserDatabase::homeDirectoryForUser(profile)});
}

QList<LogNode> ProfileLogIndex::records(const QString &profile, const QString &userName, const QDateTime &since)
{
    QList<std::pair<QString, QByteArray>> files;
    {
        const KVProfileAccess access = KVProfileAccess::forUser(profile);
        if (!access.canActAsUser())
            return {};
        const KVProfileAccess::Scope scope(access);
        // Without her rights nothing of her folder is read as root.
        if (!scope.isActive())
            return {};
        // Her folder, opened once: a record is read as a plain file of one
        // name, without waiting on a pipe swapped in. The newest files
        // within a count, read in name order within one total: a folder she
        // fills holds no more of the daemon than one file read whole.
        const NoFollowFolder folder = openIndexFolder(profile);
        if (!folder.isValid())
            return {};
        qint64 budget = InputBounds::kMaxFileBytes;
        for (const IndexFile &entry : newestFiles(folder, since.date())) {
            QByteArray data;
            const QString name = QFile::decodeName(entry.name);
            if (budget > 0 && folder.readFile(name, &data, budget)) {
                budget -= data.size();
                files.append({name, data});
            }
        }
    }
    QList<LogNode> taken;
    const QString user = userName.toLower();
    // The index is the profile's: its session logs lie in the profile's home.
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    for (const auto &[name, data] : files) {
        // A damaged record costs that record only, never the day's others.
        for (const LogNode &record : LogParseOperation(data, nullptr, home, name).recordsRead()) {
            const QDateTime when = QDateTime::fromString(record.datetime(), QStringLiteral("MM-dd-yyyy HH:mm:ss"));
            if (when.isValid() && when >= since && record.uname().toLower() == user)
                taken.append(record);
        }
    }
    return taken;
}

bool ProfileLogIndex::changedSince(const QString &profile, const QDateTime &since)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.canActAsUser())
        return false;
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return false;
    const NoFollowFolder folder = openIndexFolder(profile);
    if (!folder.isValid())
        return true;
    // Any file written since answers: none is kept, none sorted.
    const qint64 from = since.toMSecsSinceEpoch();
    bool any = false;
    const bool noneSince = forEachIndexFile(folder, since.date(), [from, &any](const IndexFile &file) {
        any = true;
        return file.modified < from;
    });
    return !noneSince || !any;
}
