// The upload sets a pass sends before the listing its own notice asks for:
// they go on while each run sends a set and nothing else asks for the
// listing; what comes while a set goes up ends them after that set.
#include "KavoraSync/Engine/SyncSetsBeforeListing.h"

#include "KavoraSync/Engine/SyncLocalLedger.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using Sets = SyncSetsBeforeListing;
using End = Sets::End;

// Four sets written, each while the one before went up; what the case
// names happens while the second goes up.
struct Pass
{
    SyncLocalLedger ledger;
    Sets::Causes causes;
    Sets::Halts halts;
    bool pieces = false;
    bool failing = false;
    int waiting = 4;
    int runs = 0;
    int waits = 0;

    Sets::Sent send(const std::function<void(Pass &)> &duringSecond)
    {
        return Sets::send({[this] {
                               ++waits;
                               return !pieces;
                           },
                           [this, duringSecond] {
                               if (waiting == 0)
                                   return false;
                               if (++runs == 2)
                                   duringSecond(*this);
                               if (failing)
                                   return false;
                               --waiting;
                               return true;
                           },
                           [this] {
                               Sets::Causes now = causes;
                               now.deletionsWaiting = now.deletionsWaiting || ledger.deletionsWaiting();
                               return now;
                           },
                           [this] { return halts; }});
    }
};

TEST(SyncSetsBeforeListing, WhatComesWhileASetGoesUpEndsTheSetsAfterIt)
{
    const struct
    {
        const char *what;
        std::function<void(Pass &)> during;
        int sets;  // sent before the listing
        int waits; // for the database's answer
        End end;
    } cases[] = {
        {"nothing else asks: every set goes first", [](Pass &) {}, 4, 5, End::NothingSent},
        {"a user's deletion", [](Pass &p) { p.ledger.rememberDeletedCopy(QStringLiteral("/gone.txt"), QStringLiteral("r1")); },
         2, 2, End::ListingAsked},
        {"another computer's notice", [](Pass &p) { p.causes.noticeFromElsewhere = true; }, 2, 2, End::ListingAsked},
        {"a pause", [](Pass &p) { p.halts.paused = true; }, 2, 2, End::PassHalted},
        {"a stop", [](Pass &p) { p.halts.stopping = true; }, 2, 2, End::PassHalted},
        {"an answer that comes in pieces", [](Pass &p) { p.pieces = true; }, 2, 3, End::AnswerNotWhole},
        // Through an outage the next set waits for the next pass.
        {"a run that failed", [](Pass &p) { p.failing = true; }, 1, 2, End::NothingSent},
    };
    for (const auto &c : cases) {
        Pass pass;
        const Sets::Sent sent = pass.send(c.during);
        EXPECT_EQ(sent.sets, c.sets) << c.what;
        EXPECT_EQ(pass.waits, c.waits) << c.what;
        EXPECT_EQ(sent.end, c.end) << c.what;
    }
}

// Each cause alone asks for the listing, and each halt alone ends the sets.
TEST(SyncSetsBeforeListing, EachCauseAndEachHaltAloneEndsTheSets)
{
    bool Sets::Causes::*causes[] = {&Sets::Causes::noticeFromElsewhere, &Sets::Causes::periodic,
                                    &Sets::Causes::retryDue,            &Sets::Causes::neverListed,
                                    &Sets::Causes::intervalDue,         &Sets::Causes::downloadsWanted,
                                    &Sets::Causes::deletionsWaiting,    &Sets::Causes::downloadRetryDue,
                                    &Sets::Causes::heldDownloadsDue};
    for (bool Sets::Causes::*cause : causes) {
        Pass pass;
        const Sets::Sent sent = pass.send([cause](Pass &p) { p.causes.*cause = true; });
        EXPECT_EQ(sent.sets, 2);
        EXPECT_EQ(sent.end, End::ListingAsked);
    }
    bool Sets::Halts::*halts[] = {&Sets::Halts::stopping, &Sets::Halts::accountReactionWaiting, &Sets::Halts::paused,
                                  &Sets::Halts::reinitializing, &Sets::Halts::syncDisabled};
    for (bool Sets::Halts::*halt : halts) {
        Pass pass;
        const Sets::Sent sent = pass.send([halt](Pass &p) { p.halts.*halt = true; });
        EXPECT_EQ(sent.sets, 2);
        EXPECT_EQ(sent.end, End::PassHalted);
    }
}

} // namespace
