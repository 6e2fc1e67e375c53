#include "KavoraSync/Engine/SyncHiddenNames.h"

#include <QFile>

bool SyncHiddenNames::hides(const QString &folder, const QString &name)
{
    QMutexLocker lock(&mLock);
    auto found = mLists.constFind(folder);
    if (found == mLists.cend()) {
        // Read under the lock: two questions of one folder read it once.
        if (mLists.size() >= kMaxFolders)
            mLists.clear();
        found = mLists.insert(folder, readList(folder + QLatin1Char('/') + QLatin1String(kListName)));
    }
    return found->contains(name);
}

void SyncHiddenNames::forgetFolder(const QString &folder)
{
    QMutexLocker lock(&mLock);
    mLists.remove(folder);
}

void SyncHiddenNames::forgetAll()
{
    QMutexLocker lock(&mLock);
    mLists.clear();
}

int SyncHiddenNames::keptFolders() const
{
    QMutexLocker lock(&mLock);
    return int(mLists.size());
}

QSet<QString> SyncHiddenNames::readList(const QString &listPath)
{
    QSet<QString> names;
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        return names;
    // A list of names, one a line, as the file managers read it.
    while (!list.atEnd()) {
        QByteArray line = list.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        names.insert(QString::fromUtf8(line));
    }
    return names;
}
