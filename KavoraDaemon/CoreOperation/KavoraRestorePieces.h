#pragma once
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

// The storage tool writes each restored file as a hidden piece beside its
// target (".stova-<run>-<n>.partial") and renames it when whole; a tool
// stopped in the middle of a file (a full disk, a stop, the engines ended
// for a fatal error) leaves its piece there. A restore remembers the folders
// its lists write into and, once its engines have ended, removes the pieces
// left in them: only regular files of that form, never through a link. The
// caller runs removeAll with the profile's rights. Safe to call from several
// threads.
class KavoraRestorePieces
{
public:
    // Whether a file name is a piece of the tool's.
    static bool isPiece(const QString &fileName);
    // The folders of these targets are written into.
    void addTargets(const QStringList &targets);
    // Removes the pieces in every folder written into; the paths removed.
    QStringList removeAll();
    // The same in one folder.
    static QStringList removeIn(const QString &folder);

private:
    QMutex mLock;
    QSet<QString> mFolders;
};
