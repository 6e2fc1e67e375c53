#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

class FolderEnumuration;

// What a walk of FolderEnumuration tells, on the walking thread.
class folderEnumeratorDelegateProtocol1
{
public:
    virtual ~folderEnumeratorDelegateProtocol1() = default;
    virtual void willStartSizeCalculationForFolder(const QString &path) { Q_UNUSED(path); }
    // A regular file below a walked folder, by its full path.
    virtual void didFoundFile(const QString &path) { Q_UNUSED(path); }
    // {walked path: summed size of its files in bytes}.
    virtual void didCalculateSizeofFolder(const QVariantMap &size) { Q_UNUSED(size); }
    virtual void didEndCalculation(FolderEnumuration *walker) { Q_UNUSED(walker); }
};

// Walks folders for a delegate that wants each file and each folder's size,
// on the calling thread. Symbolic links are neither followed nor reported: a
// link inside a walked folder may lead anywhere on the computer. A walk
// stops at the next entry once shouldEnumerateFolder(false) is called from
// any thread; the folder in progress is then reported with size 0.
class FolderEnumuration
{
public:
    void setDelegate(folderEnumeratorDelegateProtocol1 *delegate) { mDelegate = delegate; }
    void shouldEnumerateFolder(bool flag) { enumerateFolder = flag; }

    // Each path in turn (the first always, the others while enumeration
    // stays on): a folder is walked, a regular file counts as itself.
    void getFolderSize(const QStringList &paths);
    // The summed size of the files below the folder; 0 when stopped.
    qint64 fastFolderSizeAtFSRef(const QString &folder);

private:
    folderEnumeratorDelegateProtocol1 *mDelegate = nullptr;
    std::atomic<bool> enumerateFolder{false};
};
