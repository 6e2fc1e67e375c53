#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"

#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "Platform/NoFollowFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A record names a few folders; anything larger is no record of ours.
constexpr qint64 kMaxRecordBytes = 1 << 20;

// The records this process made: a record named by this process's id that
// is not among them was left by a dead process the id belonged to before.
QMutex gOwnLock;
QSet<QString> gOwnRecords;

bool isOwnRecord(const QString &name)
{
    QMutexLocker locker(&gOwnLock);
    return gOwnRecords.contains(name);
}

// "<pid>-<random>.txt" (earlier versions wrote a decimal serial after the
// id, which the form still takes).
const QRegularExpression &recordForm()
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,10})-[0-9a-f]{1,20}\\.txt$"));
    return form;
}

// Takes a name no other record has: the id alone is reused by later
// processes, so a random part follows it, and the file is made only where
// nothing stands at that name yet.
QString reserveRecord(const QString &folder)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral("%1-%2.txt")
                                 .arg(::getpid())
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        const QString path = folder + QLatin1Char('/') + name;
        const int descriptor = ::open(QFile::encodeName(path).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            ::close(descriptor);
            QMutexLocker locker(&gOwnLock);
            gOwnRecords.insert(name);
            return path;
        }
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

// The whole record, in place of what it said: a line a folder.
bool writeFolders(const QString &path, const QStringList &folders)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((folders.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

} // namespace

KVRestoreKeptAsideRecord::KVRestoreKeptAsideRecord(const QString &recordsFolder)
    : mFolder(recordsFolder)
{
}

QString KVRestoreKeptAsideRecord::folderIn(const QString &home)
{
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/share/kavora/KeptAside");
}

QStringList KVRestoreKeptAsideRecord::settleWithOwnRights(const QString &folder, qint64 deadPid, bool *read)
{
    return KavoraRestoreExistingFiles::settleLeftBehind(folder, deadPid, read);
}

bool KVRestoreKeptAsideRecord::add(const QStringList &targets)
{
    QStringList added;
    qint64 bytes = mBytes;
    bool full = false;
    for (const QString &target : targets) {
        const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash <= 0 ? QStringLiteral("/") : target.left(slash);
        // A line a name: a folder with a line break in its name cannot be
        // written down (nor restored into by a list of names).
        if (folder.contains(QLatin1Char('\n')) || mWrittenDown.contains(folder))
            continue;
        // A record the next start would not read is no use: past the bound
        // nothing more is written down.
        const qint64 line = folder.toUtf8().size() + 1;
        if (bytes + line > kMaxRecordBytes) {
            full = true;
            continue;
        }
        bytes += line;
        mWrittenDown.insert(folder);
        added << folder;
    }
    // No user's home known (a program without one): nothing to write into.
    if (mFolder.isEmpty())
        return true;
    if (added.isEmpty())
        return !full;
    if (mPath.isEmpty() && (!QDir().mkpath(mFolder) || (mPath = reserveRecord(mFolder)).isEmpty())) {
        for (const QString &folder : std::as_const(added))
            mWrittenDown.remove(folder);
        return false;
    }
    // New lines at the record's end, on disk before anything is kept aside
    // in their folders.
    if (!NoFollowFolder::appendFileAt(mPath, (added.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), true)) {
        // What part of them reached the file is not known: the next add
        // writes them again, and a folder named twice is read once.
        for (const QString &folder : std::as_const(added))
            mWrittenDown.remove(folder);
        mBytes = QFileInfo(mPath).size();
        return false;
    }
    mBytes = bytes;
    return !full;
}

void KVRestoreKeptAsideRecord::drop()
{
    if (!mPath.isEmpty()) {
        QFile::remove(mPath);
        QMutexLocker locker(&gOwnLock);
        gOwnRecords.remove(QFileInfo(mPath).fileName());
    }
    mPath.clear();
    mBytes = 0;
    mWrittenDown.clear();
}

QStringList KVRestoreKeptAsideRecord::settleLeftBehind(const QString &recordsFolder, const FolderSettler &settle)
{
    QStringList notes;
    if (recordsFolder.isEmpty())
        return notes;
    const QFileInfoList records = QDir(recordsFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &record : records) {
        const QRegularExpressionMatch match = recordForm().match(record.fileName());
        if (!match.hasMatch())
            continue;
        // A run still going (this application's or another session's of the
        // same user) settles its own folders. A record under this process's
        // id that it did not make is a dead process's.
        const qint64 pid = match.captured(1).toLongLong();
        if (isOwnRecord(record.fileName())
            || (pid != qint64(::getpid()) && KavoraRestoreExistingFiles::processIsRunning(pid)))
            continue;
        // A record not read names folders that may still hold kept files:
        // it stays, and says so.
        if (record.size() > kMaxRecordBytes) {
            notes << QStringLiteral("%1 is larger than a record (%2 bytes); it stays unread").arg(record.filePath()).arg(record.size());
            continue;
        }
        QFile file(record.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            notes << QStringLiteral("%1 cannot be read (%2); it stays for a later start").arg(record.filePath(), file.errorString());
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.read(kMaxRecordBytes + 1)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        file.close();
        // A folder written twice (an add that failed part way and was made
        // again) is settled once.
        QStringList folders;
        QSet<QString> seen;
        for (const QString &line : lines) {
            const QString folder = QDir::cleanPath(line);
            if (QDir::isAbsolutePath(folder) && !seen.contains(folder)) {
                seen.insert(folder);
                folders << folder;
            }
        }
        QStringList unread;
        for (const QString &folder : std::as_const(folders)) {
            bool read = false;
            notes += settle(folder, pid, &read);
            if (!read)
                unread << folder;
        }
        // Dropping the record of a folder not read would hide its kept
        // files for good: no later start would look there again.
        if (unread.isEmpty())
            QFile::remove(record.filePath());
        else if (writeFolders(record.filePath(), unread))
            notes << QStringLiteral("%1 could not be read; %2 keeps it for a later start")
                         .arg(unread.join(QStringLiteral(", ")), record.filePath());
        else
            notes << QStringLiteral("%1 could not be read, nor %2 rewritten; it stays as it was")
                         .arg(unread.join(QStringLiteral(", ")), record.filePath());
    }
    return notes;
}
