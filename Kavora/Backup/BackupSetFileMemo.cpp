#include "Kavora/Backup/BackupSetFileMemo.h"

#include "Platform/PropertyList.h"

#include <QFile>

#include <sys/stat.h>

bool BackupSetFileMemo::identityOf(const QString &path, Identity *identity)
{
    struct stat status;
    if (path.isEmpty() || path.contains(QChar(0)) || ::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    identity->size = status.st_size;
    identity->modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    identity->changed = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return true;
}

QVariant BackupSetFileMemo::read(const QString &path, QMetaType::Type type)
{
    Identity before;
    if (!identityOf(path, &before)) {
        mEntries.remove(path);
        return {};
    }
    if (const auto found = mEntries.constFind(path);
        found != mEntries.cend() && found->identity == before && found->value.typeId() == type)
        return found->value;
    const QVariant stored = PropertyList::readFile(path);
    QVariant value = type == QMetaType::QStringList ? QVariant(stored.toStringList()) : QVariant(stored.toMap());
    // Kept only when nothing replaced the file while it was read.
    Identity after;
    if (identityOf(path, &after) && after == before)
        mEntries.insert(path, {before, value});
    else
        mEntries.remove(path);
    return value;
}

QStringList BackupSetFileMemo::readArray(const QString &path)
{
    return read(path, QMetaType::QStringList).toStringList();
}

QVariantMap BackupSetFileMemo::readDictionary(const QString &path)
{
    return read(path, QMetaType::QVariantMap).toMap();
}

bool BackupSetFileMemo::write(const QString &path, const QVariant &value, bool *written, QString *error)
{
    Identity now;
    if (const auto found = mEntries.constFind(path); found != mEntries.cend() && identityOf(path, &now) && found->identity == now
                                                     && found->value.typeId() == value.typeId() && found->value == value) {
        if (written)
            *written = false;
        return true;
    }
    mEntries.remove(path);
    if (!PropertyList::writeFileIfChanged(path, value, written, error))
        return false;
    if (identityOf(path, &now))
        mEntries.insert(path, {now, value});
    return true;
}

bool BackupSetFileMemo::writeIfChanged(const QString &path, const QStringList &value, bool *written, QString *error)
{
    return write(path, QVariant(value), written, error);
}

bool BackupSetFileMemo::writeIfChanged(const QString &path, const QVariantMap &value, bool *written, QString *error)
{
    return write(path, QVariant(value), written, error);
}
