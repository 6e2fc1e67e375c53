/*
 * Pairs the ordered queue with a set of its members under one mutex, so contains needs no walk of
 * the list; each method that changes the list updates the set under the same lock.
 */
#include "CommonSources/Utility/SafeArray.h"

#include "CommonSources/Utility/KVStringExtensions.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

void SafeArray::pushDataAtEnd(const QString &element)
{
    QMutexLocker lock(&mLock);
    mList.append(element);
    mMembers.insert(element);
}

std::optional<QString> SafeArray::popDataFromFront()
{
    QMutexLocker lock(&mLock);
    if (mList.isEmpty())
        return std::nullopt;
    QString first = mList.takeFirst();
    // The same element may still be queued: after pushing a, b, a, the first pop leaves b, a, and
    // the set must go on holding a.
    if (!mList.contains(first))
        mMembers.remove(first);
    return first;
}

QStringList SafeArray::dataArray()
{
    QStringList taken;
    {
        QMutexLocker lock(&mLock);
        taken = std::exchange(mList, QStringList());
        mMembers.clear();
    }
    // Duplicates are dropped after the lock is released, so pushing threads wait only for the
    // swap, however long the queue was.
    return CreateUniqueArray(taken);
}

QStringList SafeArray::elements() const
{
    QMutexLocker lock(&mLock);
    return mList;
}

bool SafeArray::contains(const QString &element) const
{
    QMutexLocker lock(&mLock);
    return mMembers.contains(element);
}

qsizetype SafeArray::size() const
{
    QMutexLocker lock(&mLock);
    return mList.size();
}

QStringList SafeArray::CreateUniqueArray(const QStringList &list)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &element : list) {
        if (!seen.contains(element)) {
            seen.insert(element);
            unique.append(element);
        }
    }
    return unique;
}

int SafeArray::CheckArray(const QStringList &list, const QString &path)
{
    const bool found = std::any_of(list.cbegin(), list.cend(), [&path](const QString &element) {
        return KVStringExtensions::FolderCompare(element, path) == 0;
    });
    return found ? -1 : 0;
}
