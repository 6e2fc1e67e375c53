/*
 * Walks a backup set once and passes each file that the rules keep to a callback. walkSet() first
 * filters the chosen entries themselves, then lets the enumerator report what it finds to a
 * delegate, which filters again file by file and adds up the result. filesOfSet() is the same walk
 * with a callback that collects paths.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicSetWalk.h"

#include "KavoraDaemon/Enumeration/FolderEnumerator.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"


namespace KVClassicSetWalk {

Result filesOfSet(const QString &accountUser, const QString &profile, const QStringList &backupSet)
{
    QStringList files;
    Result result = walkSet(
        accountUser, profile, backupSet,
        [&files](const QString &path, quint64) {
            files << path;
            return true;
        },
        [] { return false; });
    // The list is moved in last because walkSet() makes a Result of its own and leaves its files
    // empty.
    result.files = std::move(files);
    return result;
}

namespace {

// Hands the size walk's files to the road, leaving out what the account's
// rules exclude and noting the items that are not there.
class SetWalkDelegate : public kavora::daemon::folderEnumeratorDelegateProtocol
{
public:
    // The delegate keeps references only, so the rules, the result, the callback and the walk must
    // all outlive it; in walkSet() they do.
    SetWalkDelegate(KavoraOperationFileExcludeController &rules, Result &result,
                    const std::function<bool(const QString &, quint64)> &onFile, kavora::daemon::FolderEnumerator &walk)
        : mRules(rules), mResult(result), mOnFile(onFile), mWalk(walk)
    {
    }

    using folderEnumeratorDelegateProtocol::didFoundFile;
    void didFoundFile(const QString &path, const KVFileFacts &facts) override
    {
        if (mRules.isWalkedEntryExcluded(path, false)) {
            ++mResult.excludedCount;
            return;
        }
        // The size is added before the callback answers, so a file at which onFile ends the walk
        // is still part of totalBytes.
        mResult.totalBytes += quint64(facts.size);
        if (!mOnFile(path, quint64(facts.size)))
            mWalk.shouldEnumerateFolder(false);
    }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override { mResult.missing << path; }

private:
    KavoraOperationFileExcludeController &mRules;
    Result &mResult;
    const std::function<bool(const QString &, quint64)> &mOnFile;
    kavora::daemon::FolderEnumerator &mWalk;
};

} // namespace

Result walkSet(const QString &accountUser, const QString &profile, const QStringList &backupSet,
               const std::function<bool(const QString &path, quint64 size)> &onFile, const std::function<bool()> &stopped)
{
    Result result;
    KavoraOperationFileExcludeController rules;
    rules.setUserName(accountUser);
    rules.setProfileName(profile);
    rules.initializeExcludeDictionary();
    const QStringList kept = rules.getBackupSetAfterFiltration(backupSet);
    kavora::daemon::FolderEnumerator walk;
    SetWalkDelegate delegate(rules, result, onFile, walk);
    walk.setDelegate(&delegate);
    walk.setProfileAccess(KVProfileAccess::forUser(profile));
    walk.setStopCondition(stopped);
    // The road streams the files into its lists: the walk keeps none.
    walk.setRecordsFileList(false);
    // This switch must be on before the walk starts; didFoundFile() turns it off to end the walk
    // early.
    walk.shouldEnumerateFolder(true);
    walk.getFolderSize(kept);
    if (walk.walkWasRefused()) {
        // A refused walk drops whatever was counted so far, so the caller gets the reason and no
        // partial figures.
        result = Result();
        result.refused = QStringLiteral("the set cannot be read with the rights of %1").arg(profile);
        return result;
    }
    // Set entries dropped before the walk join the files excluded during it: 10 entries of which 8
    // are kept, with 3 files excluded, give 5.
    result.excludedCount += int(backupSet.size() - kept.size());
    return result;
}

} // namespace KVClassicSetWalk
