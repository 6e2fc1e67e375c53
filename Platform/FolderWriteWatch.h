#pragma once
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// Tells the thread that made it, from that thread's event loop, that one
// file of a folder was created, written to or closed after writing, so a
// reader can take what a child writes as it arrives instead of on a timer.
// The file need not exist yet. Writes to the folder's other files are not
// reported: they would wake the reader, and the processor it shares with
// the writers, for nothing. isWatching() is false when the kernel would not
// watch the folder (gone, no watches left); the owner then keeps its own
// timer. Destroying the watch does not wait for the kernel: its descriptor
// is closed on a thread of its own shortly after.
class FolderWriteWatch
{
public:
    FolderWriteWatch(const QString &folder, const QString &fileName, std::function<void()> onWrite);
    ~FolderWriteWatch();
    FolderWriteWatch(const FolderWriteWatch &) = delete;
    FolderWriteWatch &operator=(const FolderWriteWatch &) = delete;

    bool isWatching() const { return mNotifier != nullptr; }

private:
    void watchFile();
    bool tookEventsForTheFile();
    void drain();

    int mFd = -1;
    int mFolderWatch = -1;
    int mFileWatch = -1;
    QByteArray mFileName;
    QByteArray mFilePath;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::function<void()> mOnWrite;
};
