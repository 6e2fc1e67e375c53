// Paths that a parent account, an administrator or the dashboard's store
// propagates into a backup set, made paths of this computer. Every road of
// a propagated set (the WebSocket frames, the store's pull, the item lines
// of accounts and administrators) takes them through here, so that one
// path lands in the same place whichever way it came.
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>

#include <algorithm>

namespace {

// The first component is what comes before the first "/"; a path that
// begins with "/" has none that could hold the mark.
bool namesAPlaceInTheHome(const QString &path)
{
    return path.section(QLatin1Char('/'), 0, 0).contains(QLatin1Char(':'));
}

// What the paths below a folder begin with; "/" holds the whole disk.
QString below(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

bool persistentStorageReadWrite::isPartOfDefaultBackupSet(const QString &setKey, const QString &path)
{
    static const QStringList kOnline{QStringLiteral("Desktop"), QStringLiteral("Documents"), QStringLiteral("Pictures"),
                                     QStringLiteral("Library"), QStringLiteral("Library/Mail"), QStringLiteral("Music")};
    static const QStringList kLocal{QStringLiteral("Desktop"), QStringLiteral("Documents"), QStringLiteral("Pictures"),
                                    QStringLiteral("Music"), QStringLiteral("Library")};
    if (setKey == QLatin1String("defaultbackupset"))
        return kOnline.contains(path);
    return setKey == QLatin1String("localbackupset") && kLocal.contains(path);
}

QString persistentStorageReadWrite::macroDefinedForPath(const QString &path, const QString &profile)
{
    if (!namesAPlaceInTheHome(path))
        return path;
    QString relative = path;
    relative.remove(QLatin1Char(':'));
    return UserDatabase::homeDirectoryForUser(profile) + QLatin1Char('/') + relative;
}

std::optional<QString> persistentStorageReadWrite::localPathOfPropagatedPath(QString path, const QString &setKey, const QString &profile)
{
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    // A change that names nothing is not the whole disk.
    if (path.isEmpty())
        return std::nullopt;
    if (isPartOfDefaultBackupSet(setKey, path))
        return QDir::cleanPath(UserDatabase::homeDirectoryForUser(profile) + QLatin1Char('/') + path);
    if (namesAPlaceInTheHome(path))
        return QDir::cleanPath(macroDefinedForPath(path, profile));
    const QString local = QDir::cleanPath(QLatin1Char('/') + path);
    if (setKey == QLatin1String("defaultbackupset") && TRUtility::IsNetworkDrive(local))
        return std::nullopt;
    return local;
}

QStringList persistentStorageReadWrite::addToBackupset(QList<std::pair<QString, bool>> changes, QStringList existing)
{
    // In path order a parent comes before its children: a parent removed
    // and a child of it added leaves the child, whatever order they came in.
    std::sort(changes.begin(), changes.end());
    for (const auto &[path, add] : std::as_const(changes)) {
        if (!add) {
            existing.removeAll(path);
            continue;
        }
        if (existing.contains(path))
            continue;
        if (std::any_of(existing.cbegin(), existing.cend(), [&](const QString &entry) { return path.startsWith(below(entry)); }))
            continue;
        const QString children = below(path);
        existing.removeIf([&](const QString &entry) { return entry.startsWith(children); });
        existing.append(path);
    }
    return existing;
}
