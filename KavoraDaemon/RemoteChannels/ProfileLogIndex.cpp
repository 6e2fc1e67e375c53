#include "KavoraDaemon/RemoteChannels/ProfileLogIndex.h"

#include "CommonSources/Utility/DailyLogIndex.h"
#include "Platform/InputBounds.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/Logging/LogParseOperation.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>

#include <algorithm>

using kavora::daemon::LogParseOperation;

namespace {
// Three files a day (the day's, continuous backup's and sync's): years of them.
constexpr qsizetype kMaxIndexFiles = 4096;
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
        const QString path = DailyLogIndex::folderPath(sessionLogsFolder(profile));
        // Her folder, opened once: a record is read as a plain file of one
        // name, without waiting on a pipe swapped in. The newest files
        // within a count, read in name order within one total: a folder she
        // fills holds no more of the daemon than one file read whole.
        const NoFollowFolder folder = NoFollowFolder::open(path);
        if (!folder.isValid())
            return {};
        QFileInfoList entries = QDir(path).entryInfoList(QDir::Files, QDir::Time).mid(0, kMaxIndexFiles);
        std::sort(entries.begin(), entries.end(),
                  [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
        qint64 budget = InputBounds::kMaxFileBytes;
        for (const QFileInfo &entry : entries) {
            QByteArray data;
            if (budget > 0 && folder.readFile(entry.fileName(), &data, budget)) {
                budget -= data.size();
                files.append({entry.fileName(), data});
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
    const QFileInfoList entries =
        QDir(DailyLogIndex::folderPath(sessionLogsFolder(profile))).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return true;
    for (const QFileInfo &entry : entries) {
        if (entry.lastModified() >= since)
            return true;
    }
    return false;
}
