// Which files an upload pass leaves out for what the server said of them:
// refused in their state, or out of reach after all the retries of their
// lists, until they change or the wait has passed.
#include "KavoraSync/Engine/SyncRefusedFiles.h"

#include <gtest/gtest.h>

namespace {

SyncFileRecord stateOf(qint64 size, quint64 inode = 7)
{
    SyncFileRecord state;
    state.exists = true;
    state.size = size;
    state.inode = inode;
    state.modified = QStringLiteral("2026-12-30 07:00:00 +0000");
    state.modifiedNs = 1000;
    return state;
}

struct UnreachedCase
{
    const char *name;
    bool connectionFailed;
    bool sent;           // the run reported the file done
    qint64 askedAfterMs; // when the next pass asks for it
    qint64 sizeThen;     // its size at that pass
    bool leftOut;
};

class SyncRefusedFilesUnreached : public ::testing::TestWithParam<UnreachedCase>
{
};

TEST_P(SyncRefusedFilesUnreached, LeavesTheQueueOnlyWhileUnchangedAndWithinTheWait)
{
    const UnreachedCase &c = GetParam();
    constexpr qint64 kEnd = 1000000;
    SyncRefusedFiles refusals(60000);
    const QString path = QStringLiteral("/far.txt");
    refusals.uploadStarted({path, QStringLiteral("/other.txt")},
                           {{path, stateOf(10)}, {QStringLiteral("/other.txt"), stateOf(3, 8)}, {QStringLiteral("/not run.txt"), stateOf(1, 9)}});
    if (c.sent)
        refusals.uploadSent(path);
    const QStringList left = refusals.uploadEnded(c.connectionFailed, QStringLiteral("Connection Failed"), kEnd);
    EXPECT_EQ(left.contains(path), c.connectionFailed && !c.sent);
    EXPECT_FALSE(left.contains(QStringLiteral("/not run.txt"))) << "only the run's own files";
    EXPECT_EQ(refusals.stillRefused(path, stateOf(c.sizeThen), kEnd + c.askedAfterMs), c.leftOut);
    // Once let go it is asked for like any file.
    EXPECT_FALSE(refusals.stillRefused(path, stateOf(10), kEnd + 120000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncRefusedFilesUnreached,
    ::testing::Values(UnreachedCase{"UnreachedAndUnchangedWithinTheWait", true, false, 1000, 10, true},
                      UnreachedCase{"UnreachedButTheWaitHasPassed", true, false, 60000, 10, false},
                      UnreachedCase{"UnreachedButChangedSince", true, false, 1000, 11, false},
                      UnreachedCase{"SentBeforeTheConnectionWasLost", true, true, 1000, 10, false},
                      UnreachedCase{"ARunThatEndedOtherwise", false, false, 1000, 10, false}),
    [](const ::testing::TestParamInfo<UnreachedCase> &info) { return std::string(info.param.name); });

TEST(SyncRefusedFiles, AFileRefusedInItsStateStaysOutUntilItChanges)
{
    SyncRefusedFiles refusals;
    const QString path = QStringLiteral("/refused.bin");
    EXPECT_TRUE(refusals.refuse(path, stateOf(5), QStringLiteral("Reason: not allowed")));
    EXPECT_FALSE(refusals.refuse(path, stateOf(5), QStringLiteral("Reason: not allowed"))) << "told once";
    EXPECT_EQ(refusals.reason(path), QStringLiteral("Reason: not allowed"));
    // No wait lets it go: only a change does.
    EXPECT_TRUE(refusals.stillRefused(path, stateOf(5), 1LL << 40));
    EXPECT_FALSE(refusals.stillRefused(path, stateOf(6)));
    EXPECT_FALSE(refusals.stillRefused(path, stateOf(5))) << "forgotten once changed";
}

TEST(SyncRefusedFiles, TheServersAddressIsAskedForAtMostOnceWithinTheWait)
{
    SyncRefusedFiles refusals(60000);
    EXPECT_FALSE(refusals.takeAddressStale(0)) << "no connection error yet";
    // (when, a connection error came before) -> asked
    const struct
    {
        qint64 atMs;
        bool error;
        bool asked;
    } steps[] = {{1000, true, true}, {2000, true, false}, {3000, false, false}, {60999, true, false},
                 {61000, false, false}, {61000, true, true}, {70000, true, false}};
    for (const auto &step : steps) {
        if (step.error)
            refusals.connectionFailed();
        EXPECT_EQ(refusals.takeAddressStale(step.atMs), step.asked) << step.atMs;
    }
}

} // namespace
