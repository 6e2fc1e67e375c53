#pragma once
#include <QFile>
#include <QHash>
#include <QString>

#include <sys/stat.h>

// What lies at each path asked about, looked at on the disk once. One piece
// of work on a large set asks about the same entries in several steps (the
// items away from the disk, then the kind of each for the ordered set); each
// step asking the disk again cost a stat per entry per step. Made for one
// piece of work (or a run of them) and dropped or cleared with it: the next
// one looks again, so a file that vanished in between is seen as gone.
class PathKinds
{
public:
    enum Kind : unsigned char { Missing, File, Folder };

    Kind of(const QString &path)
    {
        auto it = mKinds.constFind(path);
        if (it == mKinds.cend())
            it = mKinds.insert(path, look(path));
        return it.value();
    }
    bool exists(const QString &path) { return of(path) != Missing; }
    bool isDir(const QString &path) { return of(path) == Folder; }
    void clear() { mKinds.clear(); }

private:
    // One stat, links followed, as QFileInfo::exists and isDir follow them
    // (which ask the disk twice). A name with a NUL names nothing here, as
    // it does for QFileInfo.
    static Kind look(const QString &path)
    {
        struct stat status;
        if (path.isEmpty() || path.contains(QChar(0)) || ::stat(QFile::encodeName(path).constData(), &status) != 0)
            return Missing;
        return S_ISDIR(status.st_mode) ? Folder : File;
    }

    QHash<QString, Kind> mKinds;
};
