/*
 * Runs the loop of upload sets through the caller's four steps and reports how many went up and
 * why it stopped.
 */
#include "KavoraSync/Engine/SyncSetsBeforeListing.h"

SyncSetsBeforeListing::Sent SyncSetsBeforeListing::send(const Steps &steps)
{
    // The first set goes whatever the wait gave: the listing would find
    // only this computer's last upload.
    steps.answerWhole();
    Sent sent;
    while (steps.sendSet()) {
        ++sent.sets;
        // Halts are asked before causes, so a pass that must end reports PassHalted even when a
        // listing is due as well.
        const Halts halts = steps.halts();
        if (halts.any()) {
            sent.end = End::PassHalted;
            break;
        }
        if (steps.causes().any()) {
            sent.end = End::ListingAsked;
            break;
        }
        if (!steps.answerWhole()) {
            sent.end = End::AnswerNotWhole;
            break;
        }
    }
    // If sendSet gives false after two sets, sets is 2 and end is still NothingSent, hence
    // endText's "nothing more went up".
    return sent;
}

const char *SyncSetsBeforeListing::endText(End end)
{
    switch (end) {
    case End::NothingSent: break;
    case End::ListingAsked: return "something else asks for the listing";
    case End::PassHalted: return "the pass ends";
    case End::AnswerNotWhole: return "the database's answer did not come whole in its wait";
    }
    return "nothing more went up";
}
