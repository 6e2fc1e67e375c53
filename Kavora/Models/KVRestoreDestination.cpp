#include "KVRestoreDestination.h"

#include "KVAppUser.h"
#include "MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString KVRestoreDestination::filePath(const QString &account)
{
    return KVAppUser::homePath(QStringLiteral("UserFolder"), {account}) + QStringLiteral("/RestorePath");
}

QString KVRestoreDestination::read(const QString &account)
{
    QFile stored(filePath(account));
    return stored.open(QIODevice::ReadOnly) ? QString::fromUtf8(stored.readAll()).trimmed() : QString();
}

bool KVRestoreDestination::write(const QString &account, const QString &folder, QString *error)
{
    QSaveFile file(filePath(account));
    QDir().mkpath(QFileInfo(file.fileName()).path());
    if (file.open(QIODevice::WriteOnly) && file.write(folder.toUtf8()) >= 0 && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

QString KVRestoreDestination::defaultFolder()
{
    return QDir::cleanPath(KVAppUser::homePath(QStringLiteral("DefaultRestoreLocation")));
}

bool KVRestoreDestination::isParentVolumeExistsForPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    for (const QString &area : MountTable::userMountAreas()) {
        if (!clean.startsWith(area + QLatin1Char('/')))
            continue;
        // Below /media and /run/media come the user's folder and then the disk.
        const qsizetype depth = area == QLatin1String("/mnt") ? 1 : 2;
        const QStringList parts = clean.mid(area.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() < depth)
            return true;
        return MountTable::isMountPoint(area + QLatin1Char('/') + QStringList(parts.mid(0, depth)).join(QLatin1Char('/')));
    }
    return true;
}
