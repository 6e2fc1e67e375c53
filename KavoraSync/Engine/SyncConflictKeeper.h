#pragma once
#include <QHash>
#include <QList>
#include <QString>

// What the cycle keeps of edits that met another computer's: the files that
// met in the pass under way (told to the user once, at its end), and the
// server versions an upload replaced unseen, which are fetched and put
// beside the file. Those wait in a file of the engine's support folder
// across a stop: an engine stopped between the upload and the fetch still
// brings the other computer's copy back. The cycle's thread alone uses it.
class SyncConflictKeeper
{
public:
    // A file and where the other side now is: its conflict copy, or the
    // file's place in a folder renamed on the server.
    struct Meeting
    {
        QString file;
        QString keptAs;
        bool followedRename = false;
    };

    // Reads what waited across a stop.
    void setOverwrittenFile(const QString &file);

    void noteMeeting(const Meeting &meeting) { mConflicts.append(meeting); }
    QList<Meeting> takeMeetings();

    // The upload of the path replaced this server version, never seen here.
    void noteOverwritten(const QString &relativePath, qint64 version);
    bool hasOverwritten() const { return !mOverwritten.isEmpty(); }
    // Takes them all for a fetch; what is put back waits for the next one.
    QHash<QString, qint64> takeOverwritten();
    void putBackOverwritten(const QString &relativePath, qint64 version) { mOverwritten.insert(relativePath, version); }
    // Writes what waits (the file goes when nothing does).
    void saveOverwritten();

private:
    QList<Meeting> mConflicts;
    QHash<QString, qint64> mOverwritten;
    QString mOverwrittenFile;
};
