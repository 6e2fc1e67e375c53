#pragma once
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

// The storage tool writes each restored file as a hidden piece beside its
// target (".stova-<run>-<n>.partial") and renames it when whole; a tool
// stopped in the middle of a file (a full disk, a stop, the engines ended
// for a fatal error, the daemon killed) leaves its piece there, and a
// restore the daemon's death cut short leaves the second names of the local
// files it had kept aside. A restore remembers the folders its lists write
// into and, once its engines have ended and its own files are settled,
// removes the pieces left in them (only regular files of that form, never
// through a link) and settles those second names
// (KavoraRestoreExistingFiles::settleLeftBehind). The caller runs removeAll
// with the profile's rights. Safe to call from several threads.
class KavoraRestorePieces
{
public:
    // Whether a file name is a piece of the tool's.
    static bool isPiece(const QString &fileName);
    // The folders of these targets are written into.
    void addTargets(const QStringList &targets);
    // Cleans every folder written into; lines for the trace.
    QStringList removeAll();
    // The same in one folder.
    static QStringList removeIn(const QString &folder);

private:
    QMutex mLock;
    QSet<QString> mFolders;
};
