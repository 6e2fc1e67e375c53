/*
 * Keeps a restore's target folder and source drive as small text files, one pair per account, with
 * paths built from KVAppUser's home folder. Both share the same read and write helpers; an empty
 * drive is stored as no file at all. The volume check works on the mount table and touches neither
 * file.
 */
#include "CommonSources/AppModels/KVRestoreDestination.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString KVRestoreDestination::filePath(const QString &account)
{
    return KVAppUser::homePath(QStringLiteral("UserFolder"), {account}) + QStringLiteral("/RestorePath");
}

namespace {

QString readText(const QString &path)
{
    QFile stored(path);
    return stored.open(QIODevice::ReadOnly) ? QString::fromUtf8(stored.readAll()).trimmed() : QString();
}

bool writeText(const QString &path, const QString &text, QString *error)
{
    QSaveFile file(path);
    // The folder must exist before open(), because QSaveFile puts its temporary file beside the
    // target. The old text stays in place until commit() succeeds.
    QDir().mkpath(QFileInfo(file.fileName()).path());
    if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

QString sourceDrivePath(const QString &account)
{
    return KVAppUser::homePath(QStringLiteral("LocalRestoreDestinationDrivePath"), {account});
}

} // namespace

QString KVRestoreDestination::read(const QString &account)
{
    return readText(filePath(account));
}

QString KVRestoreDestination::readSourceDrive(const QString &account)
{
    return readText(sourceDrivePath(account));
}

bool KVRestoreDestination::writeSourceDrive(const QString &account, const QString &drive, QString *error)
{
    QFile stored(sourceDrivePath(account));
    if (!drive.isEmpty())
        return writeText(stored.fileName(), drive, error);
    // A file that is already missing counts as cleared, so clearing twice succeeds.
    if (!stored.exists() || stored.remove())
        return true;
    if (error)
        *error = stored.errorString();
    return false;
}

bool KVRestoreDestination::write(const QString &account, const QString &folder, QString *error)
{
    return writeText(filePath(account), folder, error);
}

QString KVRestoreDestination::defaultFolder()
{
    return QDir::cleanPath(KVAppUser::homePath(QStringLiteral("DefaultRestoreLocation")));
}

bool KVRestoreDestination::isParentVolumeExistsForPath(const QString &path)
{
    // The path is cleaned first so that ".." parts can't hide which volume it lies on.
    const QString volume = MountTable::userVolumeFolder(QDir::cleanPath(path), KVAppUser::profileName());
    return volume.isEmpty() || MountTable::isMountPoint(volume);
}
