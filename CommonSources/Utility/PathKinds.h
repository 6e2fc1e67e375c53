#pragma once
#include <QFileInfo>
#include <QHash>
#include <QString>

// What lies at each path asked about, looked at on the disk once. One piece
// of work on a large set asks about the same entries in several steps (the
// items away from the disk, then the kind of each for the ordered set); each
// step asking the disk again cost a stat per entry per step. Made for one
// piece of work and dropped with it: the next one looks again, so a file
// that vanished in between is seen as gone.
class PathKinds
{
public:
    enum Kind : unsigned char { Missing, File, Folder };

    Kind of(const QString &path)
    {
        auto it = mKinds.constFind(path);
        if (it == mKinds.cend()) {
            // Links are followed, as QFileInfo::exists and isDir follow them.
            const QFileInfo info(path);
            it = mKinds.insert(path, !info.exists() ? Missing : info.isDir() ? Folder : File);
        }
        return it.value();
    }
    bool exists(const QString &path) { return of(path) != Missing; }
    bool isDir(const QString &path) { return of(path) == Folder; }

private:
    QHash<QString, Kind> mKinds;
};
