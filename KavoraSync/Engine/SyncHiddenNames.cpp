#include "KavoraSync/Engine/SyncHiddenNames.h"

#include "Platform/NoFollowFolder.h"

SyncHiddenNames::Pass::Pass(SyncHiddenNames &names)
    : mNames(names)
{
    mNames.forgetAll();
}

SyncHiddenNames::Pass::~Pass()
{
    mNames.forgetAll();
}

bool SyncHiddenNames::hides(const QString &folder, const QString &name) const
{
    quint64 forgets = 0;
    {
        QMutexLocker lock(&mLock);
        const auto found = mLists.constFind(folder);
        if (found != mLists.cend())
            return found->contains(name);
        forgets = mForgets;
    }
    // Two threads asking of one folder at once may both read it: cheaper
    // than every other folder's questions waiting on a slow read.
    const QSet<QString> names = readList(folder);
    QMutexLocker lock(&mLock);
    if (forgets == mForgets) {
        if (mLists.size() >= kMaxFolders && !mLists.contains(folder))
            mLists.clear();
        mLists.insert(folder, names);
    }
    return names.contains(name);
}

void SyncHiddenNames::forgetFolder(const QString &folder)
{
    QMutexLocker lock(&mLock);
    ++mForgets;
    mLists.remove(folder);
}

void SyncHiddenNames::forgetAll()
{
    QMutexLocker lock(&mLock);
    ++mForgets;
    mLists.clear();
}

int SyncHiddenNames::keptFolders() const
{
    QMutexLocker lock(&mLock);
    return int(mLists.size());
}

QSet<QString> SyncHiddenNames::readList(const QString &folder)
{
    QSet<QString> names;
    QByteArray bytes;
    // No link, no pipe or device, nothing past the bound: such a list reads
    // as empty.
    if (!NoFollowFolder::open(folder).readFile(QLatin1String(kListName), &bytes, kMaxListBytes))
        return names;
    // A list of names, one a line, as the file managers read it.
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        names.insert(QString::fromUtf8(bytes.constData() + start, end - start));
        start = end + 1;
    }
    return names;
}
