#pragma once
#include <QString>
#include <QStringList>

// The folders that a profile's backups leave out by default: the caches,
// trash, state and log folders below the profile's home folder and the
// computer's own cache and log folders. The daemon builds its rules from
// this list; the application's file tree tells by it in which settings
// dictionary a user's exclusion of such a folder belongs.
namespace ProfileDefaultExclusions {

inline QStringList folders(const QString &homeFolder)
{
    static const QStringList inHome = {QStringLiteral(".cache"),       QStringLiteral(".local/share/Trash"),
                                       QStringLiteral(".local/state"), QStringLiteral(".thumbnails"),
                                       QStringLiteral(".local/share/gvfs-metadata"), QStringLiteral(".dbus")};
    static const QStringList onComputer = {QStringLiteral("/var/cache"), QStringLiteral("/var/log")};
    QStringList all;
    if (!homeFolder.isEmpty()) {
        for (const QString &folder : inHome)
            all.append(homeFolder + QLatin1Char('/') + folder);
    }
    return all + onComputer;
}

} // namespace ProfileDefaultExclusions
