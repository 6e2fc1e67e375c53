#include "CommonSources/StovaLib/StovaBackupSetFilter.h"

#include "CommonSources/StovaLib/StovaExclusionRules.h"
#include "CommonSources/StovaLib/StovaTransferSide.h"

namespace kavora::stova {

void StovaBackupSetFilter::initializeExcludeDictionary()
{
    mRules->initializeExcludeDictionary(mSide);
    mSkippedFiles.clear();
}

void StovaBackupSetFilter::reset()
{
    mSkippedFiles.clear();
    mPermissionDeniedFoldersArr.clear();
    mExcludedFilesCount = 0;
    mIsExcludedFromBackupSet = false;
}

bool StovaBackupSetFilter::shouldConsiderForBackup(const QString &path) const
{
    return considered(path, false);
}

bool StovaBackupSetFilter::considered(const QString &path, bool linkLooked) const
{
    if (path.contains(QLatin1Char('\r')))
        return false;
    return !mRules->shouldExcludeUserFile(path) && !mRules->shouldExcludeHiddenFile(path)
        && !(linkLooked ? mRules->shouldExcludeDefaultLookedFile(path) : mRules->shouldExcludeDefaultFile(path));
}

QStringList StovaBackupSetFilter::getBackupSetAfterFiltration(const QStringList &paths, const QString &base)
{
    return filtered(paths, base, {});
}

QStringList StovaBackupSetFilter::getBackupSetAfterFiltration(const QStringList &paths, const QString &base,
                                                              const std::function<bool(const QString &)> &isLink)
{
    return filtered(paths, base, isLink);
}

QStringList StovaBackupSetFilter::filtered(const QStringList &paths, const QString &base,
                                           const std::function<bool(const QString &)> &isLink)
{
    if (paths.isEmpty()) {
        mSkippedFiles.clear();
        return {};
    }
    initializeExcludeDictionary();
    const QSet<QString> keys = mRules->excludedKeys();
    if (!mRules->partialNames().isEmpty()) {
        QStringList lines{QStringLiteral("Files/Folders exclusion based on full/partial name:")};
        lines += QStringList(keys.cbegin(), keys.cend());
        lines.append(QString());
        mSide.trace(lines.join(QLatin1Char('\n')), false);
    }
    const bool noRules = mRules->hasNoEntries();
    const bool rootStar = mRules->hasRootStarInExcludeList();
    const bool allNamed = keys.contains(QStringLiteral("/")) || keys.contains(QStringLiteral("*"));
    QStringList kept;
    QSet<QString> keptOnce;
    QStringList leftOutFull;
    for (const QString &path : paths) {
        const QString full = base + path;
        bool passes;
        if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
            passes = false;
        else if (!noRules && (rootStar || (allNamed && !full.startsWith(QLatin1String("/Volumes"))) || keys.contains(full)
                 || keptOnce.contains(path)))
            passes = false;
        else
            passes = !(isLink && isLink(path)) && considered(full, bool(isLink));
        if (passes) {
            kept.append(path);
            keptOnce.insert(path);
        } else {
            mSkippedFiles.append(path);
            leftOutFull.append(full);
        }
    }
    if (!mSkippedFiles.isEmpty()) {
        mSide.logTravineSession(QStringLiteral("Excluded files set form Backup:\n%1\n").arg(leftOutFull.join(QLatin1Char('\n'))));
        mExcludedFilesCount += quint64(mSkippedFiles.size());
        mIsExcludedFromBackupSet = true;
    }
    return kept;
}

void StovaBackupSetFilter::setPermissionDeniedFolder(const QString &path)
{
    if (!path.isEmpty())
        mPermissionDeniedFoldersArr.append(path);
}

} // namespace kavora::stova
