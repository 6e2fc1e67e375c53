#include "StandInAccountStore.h"

#include "StandInPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool StandInAccountStore::open(const QString &accountFolder, const QVariantList &devices, QString *error)
{
    mFolder = accountFolder;
    for (const char *area : {"home", "versions", "trash", ".partial"}) {
        if (!QDir().mkpath(QDir(mFolder).filePath(QLatin1String(area)))) {
            *error = QStringLiteral("cannot create %1 in %2").arg(QLatin1String(area), mFolder);
            return false;
        }
    }
    if (!mCatalog.open(mFolder, error))
        return false;
    for (const QVariant &device : devices) {
        const QVariantMap fields = device.toMap();
        const auto field = [&fields](const char *name) { return fields.value(QLatin1String(name)).toString(); };
        StandInDevice entry{field("id"), field("nickName"), field("serverRoot"), field("uid"), field("os"), field("location")};
        if (fields.contains(QStringLiteral("bucketType")))
            entry.bucketType = field("bucketType");
        mCatalog.addDevice(entry);
    }
    return true;
}

QString StandInAccountStore::under(const QString &area, const QString &accountPath) const
{
    return StandInPaths::join({mFolder, area, accountPath});
}

QString StandInAccountStore::currentPath(const QString &accountPath, bool inTrash) const
{
    return under(inTrash ? QStringLiteral("trash") : QStringLiteral("home"), accountPath);
}

QString StandInAccountStore::versionPath(const QString &accountPath, bool inTrash, qint64 version) const
{
    return under(inTrash ? QStringLiteral("trash") : QStringLiteral("versions"), accountPath) + versionSuffix(version);
}

QString StandInAccountStore::contentPath(const StandInEntry &entry, bool isCurrent) const
{
    return isCurrent ? currentPath(entry.path, entry.inTrash) : versionPath(entry.path, entry.inTrash, entry.version);
}

QString StandInAccountStore::newPartialPath() const
{
    return QDir(mFolder).filePath(QStringLiteral(".partial/") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

bool StandInAccountStore::moveFile(const QString &from, const QString &to, QString *error) const
{
    const QByteArray source = from.toLocal8Bit();
    const QByteArray target = to.toLocal8Bit();
    // Most files go to a folder already made: its folders are made only
    // when the move finds them missing.
    int moved = std::rename(source.constData(), target.constData());
    if (moved != 0 && errno == ENOENT && QFileInfo::exists(from)) {
        if (!QDir().mkpath(QFileInfo(to).path())) {
            *error = QStringLiteral("A file name with the same directory name already exists");
            return false;
        }
        moved = std::rename(source.constData(), target.constData());
    }
    if (moved != 0) {
        *error = errno == EISDIR || errno == ENOTDIR ? QStringLiteral("A file name with the same directory name already exists")
                                 : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool StandInAccountStore::install(const QString &partialFile, StandInEntry &entry, bool keepVersions, QString *error)
{
    const std::optional<StandInEntry> previous = mCatalog.entry(entry.path, false);
    entry.inTrash = false;
    entry.version = previous ? previous->version + 1 : 1;
    entry.storedAt = QDateTime::currentSecsSinceEpoch();
    if (previous && keepVersions
        && !moveFile(currentPath(entry.path, false), versionPath(entry.path, false, previous->version), error))
        return false;
    if (!moveFile(partialFile, currentPath(entry.path, false), error))
        return false;
    // A first copy is one statement, whole or not at all by itself; a new
    // version and the kept one go in together.
    const bool recorded = !previous || !keepVersions
        ? mCatalog.putEntry(entry)
        : mCatalog.transaction([&] { return mCatalog.putEntry(entry) && mCatalog.putVersion(*previous); });
    if (!recorded)
        *error = mCatalog.lastError();
    return recorded;
}

bool StandInAccountStore::moveToTrash(const StandInEntry &entry, QString *error)
{
    if (const std::optional<StandInEntry> old = mCatalog.entry(entry.path, true)) {
        QFile::remove(currentPath(old->path, true));
        for (const StandInEntry &version : mCatalog.versions(old->path, true))
            QFile::remove(contentPath(version, false));
    }
    if (!moveFile(currentPath(entry.path, false), currentPath(entry.path, true), error))
        return false;
    const QList<StandInEntry> versions = mCatalog.versions(entry.path, false);
    for (const StandInEntry &version : versions)
        moveFile(contentPath(version, false), versionPath(version.path, true, version.version), error);
    const bool recorded = mCatalog.transaction([&] {
        StandInEntry trashed = entry;
        trashed.inTrash = true;
        bool ok = mCatalog.removeVersions(entry.path, true) && mCatalog.removeEntry(entry.path, false)
            && mCatalog.putEntry(trashed) && mCatalog.removeVersions(entry.path, false);
        for (StandInEntry version : versions) {
            version.inTrash = true;
            ok = ok && mCatalog.putVersion(version);
        }
        return ok;
    });
    if (!recorded)
        *error = mCatalog.lastError();
    return recorded;
}

bool StandInAccountStore::rename(const StandInEntry &entry, const QString &newPath, QString *error)
{
    if (mCatalog.entry(newPath, false) || QFileInfo::exists(currentPath(newPath, false))) {
        *error = QStringLiteral("new path already exists");
        return false;
    }
    if (!moveFile(currentPath(entry.path, false), currentPath(newPath, false), error))
        return false;
    const QList<StandInEntry> versions = mCatalog.versions(entry.path, false);
    for (const StandInEntry &version : versions)
        moveFile(contentPath(version, false), versionPath(newPath, false, version.version), error);
    const bool recorded = mCatalog.transaction([&] {
        StandInEntry moved = entry;
        moved.path = newPath;
        bool ok = mCatalog.removeEntry(entry.path, false) && mCatalog.removeVersions(entry.path, false)
            && mCatalog.putEntry(moved);
        for (StandInEntry version : versions) {
            version.path = newPath;
            ok = ok && mCatalog.putVersion(version);
        }
        return ok;
    });
    if (!recorded)
        *error = mCatalog.lastError();
    return recorded;
}

QString StandInAccountStore::versionSuffix(qint64 version)
{
    return QStringLiteral("_TRVER") + QString::number(version).rightJustified(3, QLatin1Char('0'));
}

bool StandInAccountStore::splitVersionedName(const QString &path, QString *base, qint64 *version)
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)_TRVER(\\d{3,})$"));
    const QRegularExpressionMatch match = pattern.match(path);
    if (!match.hasMatch())
        return false;
    *base = match.captured(1);
    *version = match.captured(2).toLongLong();
    return true;
}
