#include "KavoraDaemon/OperationInputs/KavoraRestoreListedFiles.h"

#include <algorithm>
#include <utility>

void KavoraRestoreListedFiles::addList(qint64 index, const QString &inputPath, const QList<File> &files)
{
    QMutexLocker locker(&mLock);
    if (mInFlight.contains(index) || mFinished.contains(index))
        return;
    InFlight list{inputPath, {}, {}};
    list.pathOfName.reserve(files.size());
    for (const File &file : files) {
        const auto waits = [&file](const InFlight &other) { return other.pathOfName.contains(file.name); };
        if (file.name.isEmpty() || waits(list) || std::any_of(mInFlight.cbegin(), mInFlight.cend(), waits))
            continue;
        list.pathOfName.insert(file.name, file.path);
        list.order << file.name;
    }
    mInFlight.insert(index, std::move(list));
}

bool KavoraRestoreListedFiles::hasList(qint64 index) const
{
    QMutexLocker locker(&mLock);
    return mInFlight.contains(index) || mFinished.contains(index);
}

void KavoraRestoreListedFiles::markReported(const QString &name)
{
    QMutexLocker locker(&mLock);
    for (InFlight &list : mInFlight)
        if (list.pathOfName.remove(name))
            return;
}

void KavoraRestoreListedFiles::finishList(const QString &inputPath)
{
    QMutexLocker locker(&mLock);
    for (auto list = mInFlight.begin(); list != mInFlight.end(); ++list) {
        if (list->inputPath != inputPath)
            continue;
        mFinished.insert(list.key(), unreportedPaths(*list));
        mInFlight.erase(list);
        return;
    }
}

QStringList KavoraRestoreListedFiles::notReported() const
{
    QMutexLocker locker(&mLock);
    QMap<qint64, QStringList> byList = mFinished;
    for (auto list = mInFlight.cbegin(); list != mInFlight.cend(); ++list)
        byList.insert(list.key(), unreportedPaths(*list));
    QStringList paths;
    for (const QStringList &left : std::as_const(byList))
        paths << left;
    return paths;
}

qsizetype KavoraRestoreListedFiles::namesInFlight() const
{
    QMutexLocker locker(&mLock);
    qsizetype names = 0;
    for (const InFlight &list : mInFlight)
        names += list.order.size();
    return names;
}

QStringList KavoraRestoreListedFiles::unreportedPaths(const InFlight &list)
{
    QStringList paths;
    for (const QString &name : list.order)
        if (list.pathOfName.contains(name))
            paths << list.pathOfName.value(name);
    return paths;
}
