#pragma once
#include <QAtomicInt>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

// Measures folders and files in the background: the sum of the sizes of the
// regular files below each folder (links are neither followed nor counted
// as folders), a file's own size. Walks run on the enumerator's own worker
// thread at background priority; each result comes back on the thread that
// owns the enumerator. A walk does nothing until shouldEnumerateFolder(true)
// and stops at its next entry after stopEnumeration().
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
    void stopEnumeration() { shouldEnumerateFolder(false); }
    // Measures the paths in order on a worker thread and returns at once.
    void startFolderSizeCalculation(const QStringList &paths);
    // Measures one path on the calling thread (0 for what cannot be read).
    quint64 getFolderSize(const QString &path) const;

signals:
    void willStartSizeCalculationForFolder(const QString &path);
    void didCalculateSizeofFolder(const QString &path, quint64 size);
    void didEndCalculation();

private:
    quint64 sizeWithout(const QString &path, const QStringList &excluded) const;
    QStringList excludedPaths() const;

    QThreadPool mPool;
    mutable QMutex mExcludedLock;
    QStringList mExcludedPaths;
    QAtomicInt mEnumerateFolder{0};
    QAtomicInt mSkipHidden{0};
};
