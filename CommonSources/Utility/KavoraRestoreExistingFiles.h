#pragma once
#include "CommonSources/Utility/KVExistingFileChoice.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

// What a restore does with a local file that stands where a restored file
// goes and differs from it: the storage tool itself would write the backed-up
// copy over it, so the user's newer work is kept aside before each list's
// engine starts and settled when that engine ends:
//   - each regular file at a target of the list gets a second name beside it
//     (a hard link; where the file system has none, the file itself is moved
//     to that name), so that whatever the tool writes, the local content
//     survives;
//   - at the engine's end a target the tool left alone (already present, or
//     not restored) keeps its file, and a restored copy whose bytes are the
//     local ones changes nothing; otherwise the choice decides: Replace lets
//     the restored copy stand, KeepBoth puts the local file back under its
//     name and the restored copy beside it (KVExistingFileChoice::besideName),
//     Skip puts the
//     local file back and drops the restored copy.
// A restore nobody is asked about (a schedule, the dashboard, a request that
// names no choice) keeps both. The root daemon runs guard and settle with
// the profile's rights (KVProfileAccess::Scope): every name here lies in
// the user's tree; the application's own restores run them as the desktop
// user they run as. Safe to call from several threads.
class KavoraRestoreExistingFiles
{
public:
    using Choice = KVExistingFileChoice::Choice;
    struct Counts
    {
        quint64 replaced = 0;
        quint64 keptBoth = 0;
        quint64 skipped = 0;
        quint64 skippedBytes = 0; // of the restored copies dropped
        quint64 unchanged = 0;    // restored copies with the local file's bytes
        quint64 unchangedBytes = 0;
    };

    explicit KavoraRestoreExistingFiles(Choice choice = Choice::KeepBoth, QDateTime started = QDateTime::currentDateTime());

    Choice choice() const { return mChoice; }
    // Under KeepBoth, asked at each settling of a file that differs from its
    // restored copy, with the target and the second name the local file is
    // kept under: true lets the restored copy replace it (the local file
    // holds nothing the restore's source does not). The answer is the
    // file's as it stands at the settling, changes made while the engines
    // ran included. Set before the first guard.
    void setMayReplace(std::function<bool(const QString &target, const QString &kept)> mayReplace)
    {
        mMayReplace = std::move(mayReplace);
    }
    // Keeps aside the regular files at targets of a list (by the list's file).
    // Returns one line per file that could not be kept aside, for the trace.
    QStringList guard(const QString &listFile, const QStringList &targets);
    // What one settling did: lines for the trace (what went where) and the
    // counts of its own files.
    struct Settled
    {
        QStringList notes;
        Counts counts;
        void add(const Settled &other);
    };
    // Settles a list's files.
    Settled settle(const QString &listFile);
    // Every list still guarded (the restore stopped or failed).
    Settled settleAll();
    // A restored copy written elsewhere moved to its target as the tool
    // would have written it there: kept aside, moved, settled.
    Settled place(const QString &copy, const QString &target);
    // The counts of every settling so far.
    Counts counts() const;
    // Lists guarded and not settled yet.
    qsizetype guardedLists() const;
    // The second names a restore of an earlier daemon left in the folder
    // (the daemon died between keeping a file aside and settling it): one
    // whose file is back under its name, or whose bytes the file there now
    // has, goes; one whose file is gone takes its name again; one that
    // differs from what stands there now comes in sight beside it under the
    // name a restored copy takes (the file there keeps its name: which of
    // the two is the later work nobody can tell); one of a process that
    // still runs is that process's own to settle. Lines for the trace;
    // *read, when given, says whether the folder could be read at all (one
    // on a drive not mounted now cannot, and its kept files wait).
    static QStringList settleLeftBehind(const QString &folder, bool *read = nullptr);
    // The same where a record of the dead process deadPid names the folder:
    // that process's names are settled even though a process of its id
    // runs now (this one, after a reboot), all but those this process holds.
    static QStringList settleLeftBehind(const QString &folder, qint64 deadPid, bool *read);
    // The same for these names of the folder (a reading of it the caller
    // made); names of another form are passed over.
    static QStringList settleLeftBehind(const QString &folder, const QStringList &names, qint64 deadPid = 0);
    // The same in the folders of these targets, each folder once for this
    // object: a restore that keeps files aside in a folder first puts back
    // what an earlier run of its program left there (the program died
    // between keeping a file aside and settling it).
    QStringList settleLeftBehindBeside(const QStringList &targets);
    // Whether a name as read from a folder may be such a second name: the
    // cheap look before the exact one.
    static bool maySecondName(const char *name);
    // Whether a file's name (its last component) is such a second name: a
    // program that watches a folder a restore writes into (the sync engine)
    // leaves these alone, as they come and go with the restore.
    static bool isSecondName(QStringView fileName);
    // Whether a process of that id exists now (its second names, and what
    // else it holds, are its own to settle).
    static bool processIsRunning(qint64 pid);
    // Gives a kept file a name only while that name is free: where the file
    // system can refuse a rename over a name (a rename that does not
    // replace, or a hard link), a file written there since the caller's look
    // is never replaced. A file system with neither gets the plain rename
    // after that look, as before. False with errno EEXIST when the name was
    // taken.
    static bool takeFreeName(const QString &from, const QString &to);

private:
    struct Held
    {
        QString target;
        QString held;      // the second name of the local file
        bool moved = false; // the file itself went there (no hard link)
        dev_t device = 0;
        ino_t inode = 0;
    };

    QString holdingName(const QString &target);
    QString settleOne(const Held &held, Counts *counts);
    QString putRestoredCopyBeside(const Held &held, Counts *counts);

    const Choice mChoice;
    std::function<bool(const QString &, const QString &)> mMayReplace;
    const QDateTime mStarted;
    mutable QMutex mLock;
    QHash<QString, QList<Held>> mHeld; // list file -> its held files
    Counts mCounts;
    quint64 mSerial = 0;
    QSet<QString> mTidiedFolders; // settleLeftBehindBeside's folders
};
