#pragma once
#include <QMutex>

// The two moves the queue collections make under their own lock: all their
// entries taken at once, and those that could not be written put back in
// front, in their order.
namespace SyncLockedCollection {

template<typename Collection>
Collection takeAll(QMutex &lock, Collection &collection)
{
    QMutexLocker locker(&lock);
    Collection taken;
    taken.swap(collection);
    return taken;
}

template<typename Collection>
void putBack(QMutex &lock, Collection &collection, const Collection &entries)
{
    QMutexLocker locker(&lock);
    collection = entries + collection;
}

} // namespace SyncLockedCollection
