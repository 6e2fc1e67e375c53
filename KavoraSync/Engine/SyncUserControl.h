#pragma once
#include <QString>
#include <QStringList>

// What the sync cycle asks of its account's controller: the walks of the
// sync folder and its watcher, the journals still to merge, the marker of a
// rebuilt database and the questions to the database once it is whole. The
// cycle calls these on its own thread; stopFolderEnumerator and
// didDBQueryFinishedForBackupFiles may come from any.
class SyncUserControl
{
public:
    virtual ~SyncUserControl() = default;

    // A walk of the folders for what the database does not know: with the
    // account's rows there (isDBAvailable) a look for what changed and what
    // went while the engine was stopped; without them (a rebuild) every
    // file, and every empty folder, is new.
    virtual void startFolderEnumeration(const QStringList &folders, bool isDBAvailable) = 0;
    // Ends the walk under way at its next file; no walk runs until the sync
    // starts again.
    virtual void stopFolderEnumerator() = 0;
    // The watcher of the sync folder.
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
    // The cycle has ended with its watcher: no download of it runs any more.
    virtual void didCDPStoped() = 0;
    // Whether a closed journal waits in the database folder (or below it)
    // for its merge.
    virtual bool checkforTempDb() const = 0;
    // The database is rebuilt: the account's installed marker goes until the
    // rebuild has written it again.
    virtual void removeInstallerRefForUser() = 0;
    // The next pass, which takes the uploads and downloads from the
    // database, runs at once (what: 0 both, 1 uploads, 2 downloads, any
    // other value nothing) once no closed journal waits, or after 20
    // seconds of waiting; it returns at once.
    virtual void queryMainDB(int what) = 0;
    // The account's files that are in sync in neither direction, as the
    // database has them (paths relative to the sync folder), read on the
    // caller's thread.
    virtual QStringList queryMainDBForChickInsyncStatus() = 0;
    // The pass that takes the uploads and downloads from the database, at
    // once, without the journals' wait: asked for some time after a changed
    // choice of folders left out was applied.
    virtual void queryMainDBForBackupFiles() = 0;
    // The database answered the query of the files waiting for upload, on
    // the queue writer's thread: what the answer means for the account is
    // taken on the cycle's thread.
    virtual void didDBQueryFinishedForBackupFiles() = 0;
};
