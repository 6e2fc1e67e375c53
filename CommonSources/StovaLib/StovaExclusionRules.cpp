#include "CommonSources/StovaLib/StovaExclusionRules.h"

#include "CommonSources/StovaLib/StovaTransferSide.h"
#include "CommonSources/Utility/KVCollectionExtensions.h"
#include "CommonSources/Utility/KVStringExtensions.h"

#include <QFileInfo>

namespace kavora::stova {

const QString StovaExclusionRules::kDefaultExclusionKey = QStringLiteral("Default Exclusion");
const QString StovaExclusionRules::kUserExclusionKey = QStringLiteral("User specified Exclusion");
const QString StovaExclusionRules::kPartialExclusionKey = QStringLiteral("Partial File Exclusion");

namespace {
const QString kVolumes = QStringLiteral("/Volumes");
}

void StovaExclusionRules::setExclusionTables(const QVariantMap &defaultDict, const QVariantMap &userDict,
                                             const QVariantMap &partialDict)
{
    QMutexLocker lock(&mListLock);
    mDefaults = defaultDict;
    mUsers = userDict;
    mPartials = partialDict;
    patternReformation();
}

void StovaExclusionRules::initializeExcludeDictionary(const StovaTransferSide &side)
{
    const QVariantMap entry = side.getExcludeUserInfo();
    QVariantMap users = entry.value(kUserExclusionKey).toMap();
    QVariantMap partials = entry.value(kPartialExclusionKey).toMap();
    KVCollectionExtensions::filterUnselectedEntries(users);
    KVCollectionExtensions::filterUnselectedEntries(partials);
    setExclusionTables(entry.value(kDefaultExclusionKey).toMap(), users, partials);
    setExcludeHiddenFiles(side.EnableExcludeHiddenFiles());
}

void StovaExclusionRules::patternReformation()
{
    QStringList folders;
    for (auto it = mDefaults.cbegin(); it != mDefaults.cend(); ++it) {
        if (it.value().toBool())
            folders.append(it.key());
    }
    mDefaultFolders.SetFolders(folders);
    mVolumesExcluded = mDefaults.value(kVolumes).toBool();
    mUserPartialFilenameDictEscaped.clear();
    for (auto it = mPartials.cbegin(); it != mPartials.cend(); ++it) {
        // A blank name would become "*" and leave out everything.
        if (!it.key().trimmed().isEmpty())
            mUserPartialFilenameDictEscaped.emplace_back(KVStringExtensions::escapedPattern(it.key()));
    }
}

bool StovaExclusionRules::shouldExcludeUserFile(const QString &path) const
{
    QMutexLocker lock(&mListLock);
    for (const ShellPattern &pattern : mUserPartialFilenameDictEscaped) {
        if (pattern.matches(path))
            return true;
    }
    if (mUsers.isEmpty())
        return false;
    if (mUsers.value(path).toBool())
        return true;
    for (auto it = mUsers.cbegin(); it != mUsers.cend(); ++it) {
        const QFileInfo entry(it.key());
        const QString folder = entry.isDir() ? it.key() : entry.path();
        QString inside = folder;
        if (!inside.endsWith(QLatin1Char('/')))
            inside += QLatin1Char('/');
        if (mUsers.value(folder).toBool() && path.startsWith(inside))
            return true;
    }
    return false;
}

bool StovaExclusionRules::shouldExcludeDefaultFile(const QString &path) const
{
    QMutexLocker lock(&mListLock);
    if (mVolumesExcluded && (path == kVolumes || path == kVolumes + QLatin1Char('/')))
        return true;
    if (path.startsWith(kVolumes))
        return false;
    return mDefaultFolders.Begins(path);
}

bool StovaExclusionRules::shouldExcludeHiddenFile(const QString &path) const
{
    QMutexLocker lock(&mListLock);
    return mShouldExcludeHiddenFile && path.contains(QLatin1String("/."));
}

bool StovaExclusionRules::hasRootStarInExcludeList() const
{
    QMutexLocker lock(&mListLock);
    for (const char *root : {"/", "*", "*.*"}) {
        if (mDefaults.contains(QLatin1String(root)))
            return true;
    }
    return mUsers.contains(QStringLiteral("/")) || mUsers.contains(QStringLiteral("*"));
}

QSet<QString> StovaExclusionRules::excludedKeys() const
{
    QMutexLocker lock(&mListLock);
    QSet<QString> keys;
    for (const QVariantMap *table : {&mDefaults, &mUsers}) {
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            if (it.value().toBool())
                keys.insert(it.key());
        }
    }
    for (auto it = mPartials.cbegin(); it != mPartials.cend(); ++it)
        keys.insert(it.key());
    return keys;
}

QStringList StovaExclusionRules::partialNames() const
{
    QMutexLocker lock(&mListLock);
    return mPartials.keys();
}

bool StovaExclusionRules::hasNoEntries() const
{
    QMutexLocker lock(&mListLock);
    return mDefaults.isEmpty() && mUsers.isEmpty() && mPartials.isEmpty();
}

void StovaExclusionRules::setExcludeHiddenFiles(bool exclude)
{
    QMutexLocker lock(&mListLock);
    mShouldExcludeHiddenFile = exclude;
}

bool StovaExclusionRules::EnableExcludeHiddenFiles() const
{
    QMutexLocker lock(&mListLock);
    return mShouldExcludeHiddenFile;
}

QVariantMap StovaExclusionRules::mDefaultDict() const
{
    QMutexLocker lock(&mListLock);
    return mDefaults;
}

QVariantMap StovaExclusionRules::mUserDict() const
{
    QMutexLocker lock(&mListLock);
    return mUsers;
}

QVariantMap StovaExclusionRules::mUserPartialFilenameDict() const
{
    QMutexLocker lock(&mListLock);
    return mPartials;
}

} // namespace kavora::stova
