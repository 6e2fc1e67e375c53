#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class RemoteViewController;
class SerialQueue;

// The restore page's restore set on disk: the ticked items of the current
// source, kept in a selection file (item path to is-file flag) and a record
// list that the list beside the tree, the restore start and the daemon read.
// Every change of the ticks saves it: the saves of a burst of ticks are made
// one, and the files are written off the window's thread (one writer queue,
// in order), so a large set never stalls ticking.
class RestoreSetStore : public QObject
{
    Q_OBJECT
public:
    explicit RestoreSetStore(RemoteViewController *page);
    ~RestoreSetStore() override;

    // A tick changed: the save follows the burst.
    void scheduleSave();
    // Saves the tree's set now (the topmost ticked items and the items of
    // the saved set not listed yet, with their saved records).
    void saveDataToDisk();
    // Deletes the current source's set (a local backup's: only its volume's);
    // nothing while a read of it is on its way, as with a save.
    void saveEmptyDataToDisk();
    // Queues a save still waiting; the writes queued before a later read
    // reach the disk before it, so nothing waits for them.
    void queueWaitingSave();
    // The source changes: the current set's files are deleted, and a read
    // of them still on its way is not for the source that follows.
    void discardRestoreSet();
    // Saves a save still waiting and returns once every write queued is on disk.
    void flushRestoreSet();
    // The selection file and record list of the current source (see the page).
    QStringList restoreSetFiles(int detailedType = 2) const;
    // Writes records as the set of the detailed type's files, in turn with
    // the page's own saves; false when a file could not be written.
    bool writeRestoreSetFiles(const QVariantList &records, int detailedType);
    // A single restore from a local backup (a search hit, a version) goes
    // through the tree's own files: what they held before is kept and put
    // back here once that restore ended, unless the tree saved its ticks
    // since.
    void putBackBorrowedRestoreSet();
    // The record list of the current source's saved set, read on the
    // set's queue after the saves queued before it (a saved set of 100,000
    // items takes a second or more to read), handed to read on the
    // window's thread; nothing once the page went.
    void readSavedRecords(std::function<void(const QVariantList &)> read);
    // The saved set of the current source becomes the tree's pending ticks
    // and the list's rows, then loaded runs. The set is read on the set's
    // queue, after the saves queued before it: a saved set of 100,000
    // items takes a second or more to read. Only the last read asked for
    // is taken, and none once the tree was reset since it was asked for.
    void loadPendingSelection(std::function<void()> loaded);
    // The list beside the tree shows what the current source's selection
    // file holds, read on the set's queue after the saves queued before it
    // (a set of 100,000 items is most of a second to read); not when a
    // later save or a read of the set for the tree shows its own first.
    void updateRestoreSet();
    // A read of the saved set for the tree is on its way.
    bool isReadingSet() const { return mReadPending; }
    // The tree was emptied: a read still on its way is not for it.
    void dropPendingRead()
    {
        ++mReadGeneration;
        mReadPending = false;
    }
    // Frees on the set's queue what was made there (kept ticks of a saved
    // set, a saved record list): see showInList.
    template <typename Made>
    void letGoOnQueue(Made made)
    {
        queueLetGo([made = std::move(made)] {});
    }
    // Whether the last save queued reached the disk.
    bool lastSaveWritten() const { return mRestoreSetWritten->load(); }
    // The writes queued reach the disk before the page goes.
    void finish();

private:
    // Queues the holder of what is to be freed: it goes with the item, on
    // the queue's thread once it ran; at once without a queue.
    void queueLetGo(std::function<void()> holder);
    void restoreSetSaved(quint64 generation, const QVariantMap &selection, const QStringList &keys);
    // The list beside the tree shows a set; the one it showed is freed on
    // the set's queue.
    void showInList(const QVariantMap &selection, const QStringList &keys);

    RemoteViewController *mPage;
    // Gathers a burst of tick changes into one save.
    QTimer *mSaveTimer;
    std::unique_ptr<SerialQueue> mRestoreSetQueue;
    quint64 mSaveGeneration = 0;
    quint64 mReadGeneration = 0;
    // A read of the saved set is on its way: until the tree holds it, a
    // save would write the set without it.
    bool mReadPending = false;
    // Whether the last save queued reached the disk (set by the queue).
    std::shared_ptr<std::atomic<bool>> mRestoreSetWritten;
    // The tree's set files as they were before a single restore wrote
    // them: each file's path and content (none: it did not exist).
    QList<std::pair<QString, std::optional<QByteArray>>> mBorrowedFiles;
};
