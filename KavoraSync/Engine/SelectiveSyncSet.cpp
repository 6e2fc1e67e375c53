#include "KavoraSync/Engine/SelectiveSyncSet.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QStringList>
#include <algorithm>

namespace {

bool isAtOrBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QSet<QString> SelectiveSyncSet::unselectedFolders(const QString &dictionaryFile)
{
    const QVariantMap choice = PropertyList::readFile(dictionaryFile).toMap();
    QStringList chosen;
    for (auto it = choice.cbegin(); it != choice.cend(); ++it) {
        const QString folder = QDir::cleanPath(it.key());
        if (it.value().toString() == QLatin1String("0") && folder.startsWith(QLatin1Char('/')) && folder.size() > 1)
            chosen.append(folder);
    }
    QSet<QString> result;
    for (const QString &folder : std::as_const(chosen)) {
        if (std::none_of(chosen.cbegin(), chosen.cend(),
                         [&folder](const QString &other) { return other != folder && isAtOrBelow(folder, other); }))
            result.insert(folder);
    }
    return result;
}

void SelectiveSyncSet::setFolders(const QSet<QString> &folders)
{
    QMutexLocker lock(&mLock);
    mFolders = folders;
}

QSet<QString> SelectiveSyncSet::folders() const
{
    QMutexLocker lock(&mLock);
    return mFolders;
}

bool SelectiveSyncSet::isUnselected(const QString &relativePath) const
{
    QMutexLocker lock(&mLock);
    return std::any_of(mFolders.cbegin(), mFolders.cend(),
                       [&relativePath](const QString &folder) { return isAtOrBelow(relativePath, folder); });
}
