#include "Kavora/Backup/BackupSetFileMemo.h"

#include "Platform/PropertyList.h"

#include <QFile>

#include <sys/stat.h>

// Every writer replaces the set's files, and a link at the name is replaced
// too: a link or anything but a plain file is not kept.
bool BackupSetFileMemo::identityOf(const QString &path, Identity *identity)
{
    struct stat status;
    if (path.isEmpty() || path.contains(QChar(0)) || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return identityOf(status, identity);
}

bool BackupSetFileMemo::identityOf(const struct stat &status, Identity *identity)
{
    if (!S_ISREG(status.st_mode))
        return false;
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    identity->size = status.st_size;
    identity->modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    identity->changed = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return true;
}

QVariant BackupSetFileMemo::read(const QString &path, QMetaType::Type type, bool *holds)
{
    const auto valueOf = [type](const QVariant &stored) {
        return type == QMetaType::QStringList ? QVariant(stored.toStringList()) : QVariant(stored.toMap());
    };
    const auto isAsked = [type](const QVariant &stored) {
        return type == QMetaType::QStringList ? stored.typeId() == QMetaType::QVariantList : stored.typeId() == QMetaType::QVariantMap;
    };
    bool ignored = false;
    bool &held = holds ? *holds : ignored;
    Identity before;
    if (!identityOf(path, &before)) {
        // Missing, or not a plain file: read as it stands, kept not.
        mEntries.remove(path);
        const QVariant stored = PropertyList::readFile(path);
        held = isAsked(stored);
        return valueOf(stored);
    }
    if (const auto found = mEntries.constFind(path);
        found != mEntries.cend() && found->identity == before && found->value.typeId() == type) {
        held = true; // only a file of the kind asked for is kept
        return found->value;
    }
    const QVariant stored = PropertyList::readFile(path);
    const bool asked = isAsked(stored);
    held = asked;
    QVariant value = valueOf(stored);
    // Kept only when the file holds what was asked for (a corrupt file or
    // one of the other kind answers empty, and the empty value written
    // later must still replace it) and nothing replaced it while it was read.
    Identity after;
    if (asked && identityOf(path, &after) && after == before)
        keep(path, before, value);
    else
        mEntries.remove(path);
    return value;
}

QStringList BackupSetFileMemo::readArray(const QString &path)
{
    return read(path, QMetaType::QStringList, nullptr).toStringList();
}

QVariantMap BackupSetFileMemo::readDictionary(const QString &path, bool *isDictionary)
{
    return read(path, QMetaType::QVariantMap, isDictionary).toMap();
}

bool BackupSetFileMemo::write(const QString &path, const QVariant &value, bool *written, QString *error, Sync sync)
{
    Identity before;
    const bool seen = identityOf(path, &before);
    if (const auto found = mEntries.constFind(path); found != mEntries.cend() && seen && found->identity == before
                                                     && found->value.typeId() == value.typeId() && found->value == value) {
        if (written)
            *written = false;
        return true;
    }
    mEntries.remove(path);
    bool replaced = false;
    struct stat made {};
    const bool done = PropertyList::writeFileIfChanged(path, value, &replaced, error, &made, sync == Sync::Wait);
    if (written)
        *written = replaced;
    if (!done)
        return false;
    if (mAfterWrite)
        mAfterWrite(path);
    // The value is kept with the identity of the file that holds it: the
    // one this write renamed in, or the one whose bytes it found equal. Any
    // other writer may replace the file meanwhile (the daemon rewrites the
    // sizes during a pass), and a look at the name then finds its file.
    Identity now;
    if (!identityOf(path, &now))
        return true;
    Identity ours;
    if (replaced) {
        // The rename changed the new file's change time only.
        if (identityOf(made, &ours) && ours.device == now.device && ours.inode == now.inode && ours.size == now.size
            && ours.modified == now.modified)
            keep(path, now, value);
    } else if (seen && now == before) {
        keep(path, now, value);
    }
    return true;
}

bool BackupSetFileMemo::writeIfChanged(const QString &path, const QStringList &value, bool *written, QString *error, Sync sync)
{
    return write(path, QVariant(value), written, error, sync);
}

bool BackupSetFileMemo::writeIfChanged(const QString &path, const QVariantMap &value, bool *written, QString *error, Sync sync)
{
    return write(path, QVariant(value), written, error, sync);
}

void BackupSetFileMemo::keep(const QString &path, const Identity &identity, const QVariant &value)
{
    if (!mResting)
        mEntries.insert(path, {identity, value});
}
