#pragma once
#include "KavoraDaemon/OperationInputs/KavoraLocalRestoreDatabase.h"
#include "Platform/KVProfileAccess.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The answers of a drive's database that a local restore search could not
// let go with its user's rights. Closed as root, the database's last close
// would write her drive as root (its log folded back into the file), so such
// an answer waits, holding its database, for a later search that can take
// those rights. A user's new search is admitted only once every answer kept
// for her is closed: each search of hers would otherwise leave one more
// database open, without end. Shared by every restore search of the daemon
// (shared()).
class KavoraKeptSearchAnswers
{
public:
    using Answer = std::unique_ptr<KavoraLocalRestoreDatabase::Pieces>;
    // Runs work with the user's rights; false, and work not run, when they
    // cannot be taken.
    using WithRights = std::function<bool(const KVProfileAccess &access, const std::function<void()> &work)>;

    explicit KavoraKeptSearchAnswers(WithRights withRights = takeRights);
    static KavoraKeptSearchAnswers &shared();
    static bool takeRights(const KVProfileAccess &access, const std::function<void()> &work);

    // Closes every kept answer whose user's rights can be taken now; then
    // false, with the reason, when one of this user's is still kept.
    bool admits(const KVProfileAccess &access, QString *refusal);
    // Lets the answer go with its user's rights, or keeps it.
    void letGo(const KVProfileAccess &access, Answer answer);
    // How many answers wait.
    std::size_t keptCount() const;

private:
    struct Kept
    {
        KVProfileAccess access;
        Answer answer;
    };

    WithRights mWithRights;
    mutable QMutex mLock;
    std::vector<Kept> mKept;
};
