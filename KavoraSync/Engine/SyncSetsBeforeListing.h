#pragma once
#include <functional>

// The upload sets a pass sends before the listing that only this computer's
// own upload notice asks for: files written while one set went up go next,
// without that listing between. Whatever else asks for a listing, and
// whatever ends the pass, ends the sets: what asks at the pass's top is
// asked again after each set, so that a user's deletion or another
// computer's notice that came while a set went up is listed for at once,
// not after the sets that keep coming.
class SyncSetsBeforeListing
{
public:
    // What asks the pass for a listing besides this computer's own notice.
    struct Causes
    {
        bool noticeFromElsewhere = false;
        // The push channel's listing of every so often.
        bool periodic = false;
        // A listing after a notice that found nothing, due again.
        bool retryDue = false;
        bool neverListed = false;
        // Without the push channel: the listing interval has passed.
        bool intervalDue = false;
        bool downloadsWanted = false;
        // A user's deletion goes only after a listing of its pass.
        bool deletionsWaiting = false;
        bool downloadRetryDue = false;
        // The set of a failed download, held back for its wait, may go.
        bool heldDownloadsDue = false;

        bool any() const
        {
            return noticeFromElsewhere || periodic || retryDue || neverListed || intervalDue || downloadsWanted
                || deletionsWaiting || downloadRetryDue || heldDownloadsDue;
        }
    };

    // What ends the pass, or keeps it from sending.
    struct Halts
    {
        bool stopping = false;
        bool accountReactionWaiting = false;
        bool paused = false;
        bool reinitializing = false;
        bool syncDisabled = false;

        bool any() const { return stopping || accountReactionWaiting || paused || reinitializing || syncDisabled; }
    };

    struct Steps
    {
        // Waits for the database's answer to the last run: whether it came
        // whole within the wait (an answer in pieces would go up as many
        // small sets, each with its own runs: the listing goes first).
        std::function<bool()> answerWhole;
        // The local changes and an upload run: whether a set went up and
        // the server holds it.
        std::function<bool()> sendSet;
        std::function<Causes()> causes;
        std::function<Halts()> halts;
    };

    // Why the sets ended and the listing goes.
    enum class End { NothingSent, ListingAsked, PassHalted, AnswerNotWhole };
    struct Sent
    {
        int sets = 0;
        End end = End::NothingSent;
    };

    // The first set, then set after set while the last went up, the listing
    // may wait and the answer came whole.
    static Sent send(const Steps &steps);
    // The trace's words for why the sets ended.
    static const char *endText(End end);
};
