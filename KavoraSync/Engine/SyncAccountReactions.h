#pragma once
#include <QString>

// What the account's answers make the cycle do (rest and ask for the
// account's details again, or stop sync for a cancelled account or a
// password changed on the web), and the state of the wait for those
// details. On the cycle's thread; the cycle carries the reactions out.
class SyncAccountReactions
{
public:
    enum class Reaction {
        None,
        WaitForAccount,   // under maintenance or blocked: rest, then ask again
        AccountCancelled, // cancelled or expired
        PasswordChanged,
    };
    // The error text of a quick run or a request: only the account's end
    // and a changed password stop sync from there.
    static Reaction toErrorText(const QString &text);
    // The account error code a transfer run failed with.
    static Reaction toTransferError(int code);

    // The details are being asked for again: no pass transfers meanwhile.
    bool isWaiting() const { return mWaiting; }
    // Begins a wait; false, with nothing changed, while one goes already.
    // restartAfter: the process starts over once the details are in (also
    // when they come only at a later wait).
    bool beginWait(bool restartAfter);
    // The details are stored. True when the process is to start over (the
    // wait lasts until it does); else the wait is over.
    bool detailsIn();
    void endWait() { mWaiting = false; }

private:
    bool mWaiting = false;
    bool mRestartAfter = false;
};
