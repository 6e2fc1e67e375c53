#pragma once
#include <QAtomicInt>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <functional>

// Measures folders and files in the background: the sum of the sizes of the
// files below each folder, a file's own size. A symbolic link is never
// followed: it counts as a small file of its own size. Walks run on the enumerator's own worker
// thread at background priority; each result comes back on the thread that
// owns the enumerator. A walk does nothing until shouldEnumerateFolder(true)
// and stops at its next entry after stopEnumeration(). With
// setKeepsFileList(true) every file a walk meets is kept with its size
// (fileListWithSize) until stopEnumeration(). writeBackupSet expands the
// items of a backup set in the walk that measures them.
class FolderEnumerator : public QObject
{
    Q_OBJECT
public:
    explicit FolderEnumerator(QObject *parent = nullptr);
    ~FolderEnumerator() override;

    void shouldEnumerateFolder(bool enumerate) { mEnumerateFolder.storeRelaxed(enumerate ? 1 : 0); }
    // Hidden files and folders are not counted, as the backup leaves them
    // out by default.
    void setSkipsHiddenEntries(bool skip) { mSkipHidden.storeRelaxed(skip ? 1 : 0); }
    // Paths the exclusion rules leave out, with all they hold: not counted.
    void setExcludedPaths(const QStringList &paths);
    // Ends every running walk at its next entry and forgets the files met.
    void stopEnumeration();
    // Returns once every walk asked for so far has ended, its reports sent.
    void waitForWalks() { mPool.waitForDone(); }
    // Each item getFolderSize(paths) measures is removed from disk right
    // after its size is reported: the local copy of what a wireless device
    // has taken over.
    void setMIsWifiDeviceDelete(bool remove) { mWifiDeviceDelete.storeRelaxed(remove ? 1 : 0); }
    bool mIsWifiDeviceDelete() const { return mWifiDeviceDelete.loadRelaxed() != 0; }
    // Measures the paths in order on a worker thread and returns at once.
    void startFolderSizeCalculation(const QStringList &paths);
    // Measures what `paths` gives, made on the worker (a set of many entries
    // takes its time to make), and reports only the total and how many
    // paths there were: one answer for a whole set, not one per entry.
    void startTotalSizeCalculation(std::function<QStringList()> paths);
    // Measures the paths in order on the calling thread, reporting each one,
    // and ends with didEndCalculation, also after a stop.
    void getFolderSize(const QStringList &paths);
    // Measures one path on the calling thread (0 for what cannot be read).
    quint64 getFolderSize(const QString &path);
    // Expands each item of a backup set, on the worker thread and in order,
    // into itself and every entry below it (what the sizes leave out is left
    // out here too) and measures it in that same walk: didWriteBackupSetItem
    // tells each item's size and how many files its expansion holds, then
    // the expansion is let go, so a set of whole home folders is never held
    // in memory. Each item is reported as getFolderSize reports it, and the
    // run ends with didEndCalculation.
    void writeBackupSet(const QStringList &paths);
    // The same walk for the set a list file holds (a property list of
    // paths, read on the worker: a set of many entries is never read on
    // the caller's thread). What is not a list of absolute paths measures
    // nothing; the run still ends with didEndCalculation.
    void startEnumeratorForBackupSetPath(const QString &listFile);
    // The path an entry of a set list file names, read the one way the
    // set's tree, its list and its walk all read it, so that none waits for
    // or shows what another drops: an absolute path as written; an older
    // list's relative name rooted at "/" (never measured from wherever the
    // application happens to run); "" for one that names nothing (empty,
    // ".", or above the top once cleaned), which would become the whole
    // disk.
    static QString setEntry(const QString &stored);
    // The entries of a list file read so, those that name nothing left out.
    static QStringList setEntries(const QStringList &stored);
    // Off by default: an owner that sizes whole trees on request (the file
    // tree's Get Size of a home folder) would otherwise hold every path of
    // them in memory.
    void setKeepsFileList(bool keep) { mKeepsFileList.storeRelaxed(keep ? 1 : 0); }
    // Path of each file met by the walks to its size in bytes.
    QHash<QString, quint64> fileListWithSize() const;

signals:
    void willStartSizeCalculationForFolder(const QString &path);
    void didFoundFile(const QString &path);
    void didCalculateSizeofFolder(const QString &path, quint64 size);
    void didEndCalculation();
    void didCalculateTotalSize(quint64 total, qint64 count);
    void didWriteBackupSetItem(const QString &path, quint64 size, qint64 fileCount);

private:
    // The size of what the path holds without the excluded paths; files
    // counts the files met when given.
    quint64 sizeWithout(const QString &path, const QStringList &excluded, qint64 *files = nullptr);
    QStringList excludedPaths() const;
    // The walk of writeBackupSet, on the calling thread.
    void measureSetItems(const QStringList &paths);

    QThreadPool mPool;
    mutable QMutex mExcludedLock;
    QStringList mExcludedPaths;
    QAtomicInt mEnumerateFolder{0};
    QAtomicInt mSkipHidden{0};
    QAtomicInt mWifiDeviceDelete{0};
    QAtomicInt mKeepsFileList{0};
    mutable QMutex mFileListLock;
    QHash<QString, quint64> mFileList;
};
