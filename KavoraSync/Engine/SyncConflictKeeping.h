#pragma once
#include "KavoraSync/Engine/SyncConflictKeeper.h"
#include "KavoraSync/Engine/SyncRunCycle.h"

#include <QString>

class BeneathFolder;

// Edits that meet another computer's stay in sight: the other side is put
// beside the file under a conflict name (moved or linked there, and sent up
// like any new file), a server version an upload replaced unseen is fetched
// from the server's versions and placed so, and the user hears once per
// pass which files met (a notice and the sync session log). It owns what is
// kept of the meetings, the runner that fetches replaced versions and its
// work folder, on the cycle's thread.
class SyncConflictKeeping
{
public:
    // What the keeping asks of the cycle that drives it.
    class Cycle : public SyncRunCycle
    {
    public:
        // The sync session log of today.
        virtual QString syncSessionLog() = 0;
    };

    SyncConflictKeeping(Cycle &cycle, const BeneathFolder &tree, QString syncRoot);

    // The computer's part of conflict names, the runner's work folder and
    // the file where replaced versions wait across a stop.
    void setUp(const QString &computerName, const QString &workFolder, const QString &overwrittenFile);
    SyncConflictKeeper &keeper() { return mKeeper; }
    StovaBackupManager &versionFetch() { return mVersionFetch; }

    // Puts a copy of the file's other side beside it under a conflict name
    // (moved from source, or linked when keepSource), sends it up and notes
    // the conflict for the pass's notice. Empty when nothing could be placed.
    QString placeConflictCopy(const QString &relativePath, const QString &source, bool keepSource);
    // Uploads that landed on a server copy this engine had not seen: the
    // copies they replaced are fetched from the server's versions and put
    // beside the file.
    void keepOverwrittenCopies();
    // Tells the user which files met in this pass, once.
    void tellConflicts();

private:
    Cycle &mCycle;
    const BeneathFolder &mTree;
    QString mSyncRoot;
    QString mComputerName;
    QString mVersionFetchFolder;
    SyncConflictKeeper mKeeper;
    // Fetches replaced versions into a work folder of its own.
    StovaBackupManager mVersionFetch{true};
};
