/*
 * Retries closing answers that could not be let go with their user's rights. letGo() either
 * destroys an answer through the rights function or moves it to the kept list; admits() empties
 * that list, tries each entry again and puts back what still fails. The lock guards the list only,
 * not the closing.
 */
#include "KavoraDaemon/OperationInputs/KavoraKeptSearchAnswers.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <algorithm>

KavoraKeptSearchAnswers::KavoraKeptSearchAnswers(WithRights withRights) : mWithRights(std::move(withRights)) {}

KavoraKeptSearchAnswers &KavoraKeptSearchAnswers::shared()
{
    static KavoraKeptSearchAnswers answers;
    return answers;
}

bool KavoraKeptSearchAnswers::takeRights(const KVProfileAccess &access, const std::function<void()> &work)
{
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return false;
    work();
    return true;
}

bool KavoraKeptSearchAnswers::admits(const KVProfileAccess &access, QString *refusal)
{
    // The list is taken out under the lock and worked on outside it, so a slow close does not hold
    // up letGo() or keptCount() on another thread.
    std::vector<Kept> kept;
    {
        const QMutexLocker locker(&mLock);
        kept.swap(mKept);
    }
    std::vector<Kept> still;
    for (Kept &entry : kept) {
        // The reset happens only inside the rights; when they are refused, the entry still owns
        // its open answer.
        if (mWithRights(entry.access, [&entry] { entry.answer.reset(); })) {
            TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
                QStringLiteral("A local backup database kept open by an earlier search is closed"), true);
            continue;
        }
        still.push_back(std::move(entry));
    }
    // Appended rather than assigned, since letGo() may have added entries meanwhile; the check
    // below sees both.
    const QMutexLocker locker(&mLock);
    for (Kept &entry : still)
        mKept.push_back(std::move(entry));
    const bool hers = std::any_of(mKept.cbegin(), mKept.cend(), [&access](const Kept &entry) {
        return entry.access.uid() == access.uid();
    });
    if (hers)
        *refusal = QStringLiteral("Reason: The local backup database an earlier search of user \"%1\" read is still open "
                                  "and cannot be closed with that user's rights; no other search starts until it is.")
                       .arg(access.userName());
    return !hers;
}

void KavoraKeptSearchAnswers::letGo(const KVProfileAccess &access, Answer answer)
{
    // A null answer has nothing to close and is never kept.
    if (!answer || mWithRights(access, [&answer] { answer.reset(); }))
        return;
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("The local backup database is kept open for a later close: %1")
            .arg(access.refusalReason().isEmpty() ? QStringLiteral("the user's rights could not be taken")
                                                  : access.refusalReason()),
        true);
    const QMutexLocker locker(&mLock);
    mKept.push_back({access, std::move(answer)});
}

std::size_t KavoraKeptSearchAnswers::keptCount() const
{
    const QMutexLocker locker(&mLock);
    return mKept.size();
}
