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
    const QString volume = MountTable::userVolumeFolder(QDir::cleanPath(path), KVAppUser::profileName());
    return volume.isEmpty() || MountTable::isMountPoint(volume);
}
