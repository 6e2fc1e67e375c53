// Paths that a parent account, an administrator or the dashboard's store
// propagates into a backup set, made paths of this computer. Every road of
// a propagated set (the WebSocket frames, the store's pull, the item lines
// of accounts and administrators) takes them through here, so that one
// path lands in the same place whichever way it came.
#include "persistentStorageReadWrite.h"

#include "TRUtility.h"
#include "UserDatabase.h"

#include <QDir>

namespace {

// The first component is what comes before the first "/"; a path that
// begins with "/" has none that could hold the mark.
bool namesAPlaceInTheHome(const QString &path)
{
    return path.section(QLatin1Char('/'), 0, 0).contains(QLatin1Char(':'));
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
