#include "Kavora/Search/KVRestoreKeptAsideRecord.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <atomic>
#include <unistd.h>

namespace {

// A record names a few folders; anything larger is no record of ours.
constexpr qint64 kMaxRecordBytes = 1 << 20;

std::atomic<quint64> gRunSerial{0};

const QRegularExpression &recordForm()
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,10})-[0-9]{1,20}\\.txt$"));
    return form;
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

KVRestoreKeptAsideRecord::KVRestoreKeptAsideRecord()
    : KVRestoreKeptAsideRecord(defaultFolder())
{
}

KVRestoreKeptAsideRecord::KVRestoreKeptAsideRecord(const QString &recordsFolder)
    : mFolder(recordsFolder),
      mPath(recordsFolder.isEmpty() ? QString() : recordsFolder + QStringLiteral("/%1-%2.txt").arg(::getpid()).arg(++gRunSerial))
{
}

QString KVRestoreKeptAsideRecord::defaultFolder()
{
    const QString home = KVAppUser::homeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/share/kavora/KeptAside");
}

bool KVRestoreKeptAsideRecord::add(const QStringList &targets)
{
    bool grown = false;
    for (const QString &target : targets) {
        const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash <= 0 ? QStringLiteral("/") : target.left(slash);
        // A line a name: a folder with a line break in its name cannot be
        // written down (nor restored into by a list of names).
        if (folder.contains(QLatin1Char('\n')) || mWrittenDown.contains(folder))
            continue;
        mWrittenDown.insert(folder);
        mFolders << folder;
        grown = true;
    }
    // No user's home known (a program without one): nothing to write into.
    if (!grown || mPath.isEmpty())
        return true;
    return QDir().mkpath(mFolder) && writeFolders(mPath, mFolders);
}

void KVRestoreKeptAsideRecord::drop()
{
    if (!mPath.isEmpty())
        QFile::remove(mPath);
    mFolders.clear();
    mWrittenDown.clear();
}

QStringList KVRestoreKeptAsideRecord::settleLeftBehind(const QString &recordsFolder)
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
        // same user) settles its own folders.
        const qint64 pid = match.captured(1).toLongLong();
        if (pid == qint64(::getpid()) || KavoraRestoreExistingFiles::processIsRunning(pid))
            continue;
        QFile file(record.filePath());
        QStringList unread;
        if (record.size() <= kMaxRecordBytes && file.open(QIODevice::ReadOnly)) {
            const QStringList folders = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            file.close();
            for (const QString &folder : folders) {
                if (!QDir::isAbsolutePath(folder))
                    continue;
                bool read = false;
                notes += KavoraRestoreExistingFiles::settleLeftBehind(QDir::cleanPath(folder), &read);
                if (!read)
                    unread << QDir::cleanPath(folder);
            }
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
