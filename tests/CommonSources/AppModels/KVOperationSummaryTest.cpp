/*
 * Checks, row by row, when a finished operation's summary is shown. Each row's profile and wish
 * are built into a report shaped as nested maps, which goes to the decision together with the
 * signed-in profile's name, and the answer is compared with the row's expectation.
 */
#include "CommonSources/AppModels/KVOperationSummary.h"

#include <gtest/gtest.h>

// The end of an operation reaches every application signed in to the
// account: only the desktop user who started it, and only when the daemon
// asks for one, sees its summary.
TEST(KVOperationSummary, OnlyTheStartingProfileSeesASummaryTheDaemonAskedFor)
{
    // An invalid QVariant leaves its key out of the report, so a missing entry and an empty one
    // are tested apart.
    const auto report = [](const QVariant &profile, const QVariant &wanted) {
        QVariantMap data{{QStringLiteral("completionStatus"), 0}};
        if (wanted.isValid())
            data.insert(QStringLiteral("shouldShowDisplaySummary"), wanted);
        // The map is copied into the message here, so the wish has to be in it before this line.
        QVariantMap message{{QStringLiteral("progressType"), 6}, {QStringLiteral("operationData"), data}};
        if (profile.isValid())
            message.insert(QStringLiteral("profileName"), profile);
        return message;
    };
    const struct
    {
        const char *what;
        QVariant profile;
        // Holds a string or a bool as the row gives it: "1", "YES" and true all ask for the
        // summary.
        QVariant wanted;
        // In the last row this equals the report's profile, both empty, and still nothing is
        // shown: equality alone is not enough.
        QString loggedIn;
        bool shown;
    } cases[] = {
        {"own restore, summary wanted", "alice", "1", "alice", true},
        {"wanted as a flag", "alice", true, "alice", true},
        {"wanted as YES", "alice", "YES", "alice", true},
        {"scheduled or stopped by the system", "alice", "0", "alice", false},
        {"not wanted as a flag", "alice", false, "alice", false},
        {"no word from the daemon", "alice", QVariant(), "alice", false},
        {"empty word", "alice", "", "alice", false},
        {"another desktop user's restore", "bob", "1", "alice", false},
        {"a profile that differs in case only", "Alice", "1", "alice", false},
        {"no profile in the report", QVariant(), "1", "alice", false},
        {"no profile signed in", "", "1", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVOperationSummary::shouldDisplaySummaryForOperationWithDetails(report(c.profile, c.wanted), c.loggedIn), c.shown)
            << c.what;
}
