#pragma once
#include <QDateTime>
#include <QString>

// What the user's sync engine last said of itself, read from the files it
// and the monitor keep for the sync account: the engine's in-process state
// file (whether it is at work, the kinds of work under way as the monitor's
// codes, when all was last up to date) and the sync details, where the
// monitor records a pause. The one reader of those files in the application.
class SyncEngineState
{
public:
    enum Kind { NotReported, UpToDate, Syncing, Paused, Failing };

    // syncUser: the sync account whose state file is read; paused: the
    // sync details' "Pause".
    static SyncEngineState read(const QString &syncUser, bool paused);
    // The same from a state file's path (tests give one of their own).
    static SyncEngineState readFile(const QString &path, bool paused);

    Kind kind() const { return mKind; }
    // The engine has work under way ("InProcess").
    bool inProcess() const { return mInProcess; }
    // When all was last up to date; invalid when never.
    QDateTime lastSynced() const { return mLastSynced; }
    // The texts of the work or of the failure, as the monitor words them.
    QString work() const { return mWork; }
    // The sentence the Devar Ereze page shows.
    QString sentence() const;

private:
    Kind mKind = NotReported;
    bool mInProcess = false;
    QDateTime mLastSynced;
    QString mWork;
};
