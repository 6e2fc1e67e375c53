// What the account's answers make the cycle do, and the wait for its
// details: one wait at a time, and a start-over asked holds until the
// details come.
#include "KavoraSync/Engine/SyncAccountReactions.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"

#include <gtest/gtest.h>

namespace {

using Reaction = SyncAccountReactions::Reaction;

TEST(SyncAccountReactions, ErrorTextsAndTransferCodesGiveTheirReaction)
{
    const struct
    {
        const char *text;
        Reaction expected;
    } texts[] = {
        {"@ERROR: password mismatch", Reaction::PasswordChanged},
        {"@ERROR: account has been cancelled", Reaction::AccountCancelled},
        {"@ERROR: account has been expired", Reaction::AccountCancelled},
        {"@ERROR: account has been cancelled; password mismatch", Reaction::PasswordChanged},
        // A quick run does not rest the cycle: its pass tries again.
        {"@ERROR: account is under maintenance", Reaction::None},
        {"@ERROR: account has been blocked", Reaction::None},
        {"kvstova error: timeout", Reaction::None},
        {"", Reaction::None},
    };
    for (const auto &c : texts)
        EXPECT_EQ(SyncAccountReactions::toErrorText(QString::fromUtf8(c.text)), c.expected) << c.text;

    const struct
    {
        int code;
        Reaction expected;
    } codes[] = {
        {StovaBackupManager::Maintenance, Reaction::WaitForAccount},
        {StovaBackupManager::Blocked, Reaction::WaitForAccount},
        {StovaBackupManager::AccountEnded, Reaction::AccountCancelled},
        {StovaBackupManager::PasswordMismatch, Reaction::PasswordChanged},
        {StovaBackupManager::ProtocolMismatch, Reaction::None},
        {StovaBackupManager::NoError, Reaction::None},
    };
    for (const auto &c : codes)
        EXPECT_EQ(SyncAccountReactions::toTransferError(c.code), c.expected) << c.code;
}

TEST(SyncAccountReactions, OneWaitAtATimeAndAStartOverHoldsUntilTheDetailsCome)
{
    // Steps: 'w' wait, 'r' wait to start over, 'e' the details did not
    // come, 'd' the details are in. Each step's answer: '1' / '0' for what
    // it returns ('-' for 'e'), then whether the cycle waits afterwards.
    const struct
    {
        const char *row;
        const char *steps;
        const char *answers;
    } cases[] = {
        {"a wait ends when the details are in", "wd", "1100"},
        {"a second wait while one goes is refused", "wwd", "110100"},
        {"a start-over keeps the wait until the process starts over", "rd", "1111"},
        {"a start-over asked during a plain wait is refused", "wrd", "110100"},
        {"a start-over whose details never came holds at the next wait", "rewd", "11-01111"},
        {"a plain wait after the details came starts nothing over", "rdewd", "1111-01100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        SyncAccountReactions reactions;
        EXPECT_FALSE(reactions.isWaiting());
        const std::string steps = c.steps;
        const std::string answers = c.answers;
        ASSERT_EQ(answers.size(), steps.size() * 2);
        for (size_t i = 0; i < steps.size(); ++i) {
            bool answer = false;
            switch (steps[i]) {
            case 'w': answer = reactions.beginWait(false); break;
            case 'r': answer = reactions.beginWait(true); break;
            case 'd': answer = reactions.detailsIn(); break;
            case 'e': reactions.endWait(); break;
            }
            if (answers[2 * i] != '-')
                EXPECT_EQ(answer, answers[2 * i] == '1') << "step " << i << " " << steps[i];
            EXPECT_EQ(reactions.isWaiting(), answers[2 * i + 1] == '1') << "step " << i << " " << steps[i];
        }
    }
}

} // namespace
