#pragma once
#include "CommonSources/Utility/PathKinds.h"
#include "Kavora/Backup/BackupSetFileMemo.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/TreeViewController.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// The stored files of one backup-set tree: the set, the local set's history
// of items away from the disk, the size files and their flag, and the
// ordered set and records of a deduplicated enumeration. A set may hold
// hundreds of thousands of entries, so the files are read and written on a
// worker of the store's own, one piece of work after another in the order
// given; an answer comes back to the thread that made the store (the
// window's). A synchronous call waits for what was queued before it, so a
// later read never sees an older file than an earlier write left.
class BackupSetStore : public QObject
{
    Q_OBJECT
public:
    // Where the tree's files lie (made on the caller's thread).
    struct Files
    {
        QString set;
        QString history; // "" when the tree keeps none
        QString sizes;
        QString companion;
        QString flag;
        QString dedupSizes;
        QString dedupOrder;
    };

    // One save of the tree: the masked set to store, what is chosen in all
    // (for the items away from the disk), and which size files it writes.
    struct Save
    {
        Files files;
        QString userName;
        QStringList set;
        QStringList chosen;
        bool sizes = true;
        // The daemon is asked to measure the sizes even when none changed
        // (a sign-in: the items may have grown since the last session).
        bool askForSizes = false;
        bool dedup = false;
        // The ordered set waits for the disk: the daemon backs up from it
        // (a deduplicating account's; another's daemon reads the set).
        bool orderWaits = true;
        // Or the two as taken from the tree, made into paths on the
        // worker (a set of many entries takes its time to sort).
        std::shared_ptr<const TreeViewController::ChosenSnapshot> setFromTree;
        std::shared_ptr<const TreeViewController::ChosenSnapshot> chosenFromTree;
        // "/" is shown less her exclusions on it, as the daemon's online
        // pass sizes it; its local pass loads no exclusions and sizes "/"
        // as its used space.
        bool rootLessExclusions = true;
        // The used space of "/" or a mounted volume, nothing for any other
        // path; unset, the mount table's volumes and their file systems'
        // own figures (TRUtility::volumeUsedSpace).
        std::function<std::optional<quint64>(const QString &path)> volumeUsedSpace;
        // The paths of what was taken from the tree; on the worker.
        void makePaths();
    };

    explicit BackupSetStore(QObject *parent = nullptr);
    ~BackupSetStore() override;

    // The stored set and the history's items, each path rooted at "/".
    static QSet<QString> readStored(const Files &files, BackupSetFileMemo &memo);
    // Writes everything a save names; false when the set file could not be
    // written (nothing else is written then). The set's entries are looked
    // at through `kinds`.
    static bool write(const Save &save, BackupSetFileMemo &memo, PathKinds &kinds);

    // Reads on the worker; the answer comes back to this store's thread.
    // The set is handed over, not shared: the window's thread then changes
    // it without copying it.
    void read(const Files &files, std::function<void(QSet<QString>)> done);
    QSet<QString> readNow(const Files &files);
    // Writes on the worker; `done` comes back with the result.
    void save(const Save &save, std::function<void(bool)> done);
    bool saveNow(const Save &save);
    // Any work on the worker whose answer the store's thread takes: the
    // work runs after everything queued before it. It does not keep the
    // memo: a timer's look at the files every few seconds would keep the
    // megabytes of a large set forever.
    void run(std::function<std::function<void()>()> work);
    // Lets a value go on the worker: freeing a set or a list of many
    // entries takes the window's thread longer than a turn should.
    template <typename T>
    void letGo(T value)
    {
        run([held = std::make_shared<T>(std::move(value))]() mutable -> std::function<void()> {
            held.reset();
            return {};
        });
    }
    // Waits until everything queued so far has been done (its answers
    // are still to come on this store's thread).
    void drain();
    // What the worker last read and wrote of the set's files; for work
    // running on the worker only.
    BackupSetFileMemo *memo() { return &mMemo; }
    // A save, or a read asked for (the window's open, a refresh a change
    // asked for), is coming: the memo keeps what the worker reads and writes
    // until no such work has come for a while (a set of many entries holds
    // megabytes), and is then dropped; it keeps nothing more until the next.
    void used();
    // How long the memo outlasts the last such work; 30 s.
    void setIdleDrop(int milliseconds);
    // What lies at each entry of the set, for work running on the worker
    // only. Work comes in runs, one piece queued right behind another (the
    // window's open saves the set and the list refreshes after it; a Save
    // compares, writes and refreshes), and each piece looked at every entry
    // on the disk again: a hundred thousand stats each. The pieces of one
    // run share what was seen: the list's refreshes queued behind a save
    // take its looks. A save looks afresh (what it stores of each entry is
    // the daemon's to act on). What a run saw is forgotten whenever the
    // worker runs out of work, so the next run (the list's timer, a refresh
    // asked for later) sees what changed since, and also when the run began
    // longer ago than the list's refresh interval: work may keep coming
    // for as long as the daemon measures a large set.
    PathKinds *kinds() { return &mKinds; }
    // How long a run's looks are kept at most; the list's refresh interval.
    void setLookupsKept(int milliseconds);

private:
    // Every piece of work goes through these: the run's look-ups end with
    // the last piece queued.
    void enqueue(std::function<void()> work);
    void runNow(const std::function<void()> &work);
    void finished();
    void queued();
    // On the worker, before each piece: forgets looks the run keeps too long.
    void starting();
    // Ends a piece also when it throws: a run never ending would keep stale
    // look-ups for good.
    struct Finishing
    {
        BackupSetStore *store;
        ~Finishing() { store->finished(); }
    };

    std::unique_ptr<SerialQueue> mQueue;
    BackupSetFileMemo mMemo;
    PathKinds mKinds;
    // Pieces queued and not finished yet.
    std::atomic<int> mQueued{0};
    // When the current run's first piece was queued (ms since the epoch).
    std::atomic<qint64> mRunStarted{0};
    std::atomic<int> mLookupsKept{BackupsetViewController::kRefreshIntervalMs};
    QTimer mIdle;
};
