#pragma once
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// Tells the thread that made it, from that thread's event loop, that a file
// in one folder was created, written to or closed after writing, so a
// reader can take what a child writes as it arrives instead of on a timer.
// isWatching() is false when the kernel would not watch the folder (gone,
// no watches left); the owner then keeps its own timer. Destroying the watch
// does not wait for the kernel: its descriptor is closed on a thread of its
// own shortly after.
class FolderWriteWatch
{
public:
    FolderWriteWatch(const QString &folder, std::function<void()> onWrite);
    ~FolderWriteWatch();
    FolderWriteWatch(const FolderWriteWatch &) = delete;
    FolderWriteWatch &operator=(const FolderWriteWatch &) = delete;

    bool isWatching() const { return mNotifier != nullptr; }

private:
    void drain();

    int mFd = -1;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::function<void()> mOnWrite;
};
