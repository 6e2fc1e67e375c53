/*
 * Keeps a single connection and hands it out again as long as the path still leads to the file it
 * was opened on. Each use compares device and inode numbers; on a mismatch the old connection is
 * closed before a new one is opened and its identity noted.
 */
#include "KavoraSync/Database/SyncKeptConnection.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QFile>

#include <sys/stat.h>

namespace {

bool identityOf(const QString &path, quint64 *device, quint64 *inode)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    *device = quint64(info.st_dev);
    *inode = quint64(info.st_ino);
    return true;
}

} // namespace

SyncKeptConnection::SyncKeptConnection() = default;

SyncKeptConnection::~SyncKeptConnection() = default;

SqlDatabase *SyncKeptConnection::at(const QString &path, bool create, QString *error)
{
    quint64 device = 0;
    quint64 inode = 0;
    const bool there = identityOf(path, &device, &inode);
    if (!there && !create) {
        close();
        if (error)
            *error = QStringLiteral("no database at %1").arg(path);
        return nullptr;
    }
    // The pointer stays owned here: it is valid until close() or a call that reopens.
    if (mDb && there && path == mPath && device == mDevice && inode == mInode)
        return mDb.get();
    close();
    auto db = std::make_unique<SqlDatabase>();
    if (!db->open(path, error))
        return nullptr;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // Taken after opening, since opening may have created the file.
    if (!identityOf(path, &mDevice, &mInode))
        return nullptr;
    mPath = path;
    mDb = std::move(db);
    ++mOpenings;
    return mDb.get();
}

void SyncKeptConnection::close()
{
    mDb.reset();
    mPath.clear();
    mDevice = mInode = 0;
}
