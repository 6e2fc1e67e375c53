#pragma once
#include <QHash>
#include <QMutex>
#include <QString>

#include <chrono>
#include <functional>
#include <sys/types.h>

// What follows when a profile's account becomes one the daemon's record
// holds after its start: the start left her profile out of the steps that
// act for an account (the record did not hold it yet), and they start for
// that profile alone once it does.
//
// The record comes to hold an account in two ways: the channel's check of
// her application's ping, and the account service's word on the sign-in
// her file holds, which this class asks when a reader of her file meets an
// account her user is not recorded for. That question is asked once per
// (profile, account) at a time, at most kMaxAccountsAskedPerProfile names a
// profile: a refusal stands for the daemon's run (traced once); a service
// that did not answer (a daemon started before the network is up) is asked
// again on a later round (askAgainWhenDue), first after the base wait, then
// after twice as long, and so on up to four times the base wait.
//
// One object a daemon (shared()); the controller installs the steps at its
// start. Its methods may be called on any thread; the steps run on the
// main thread.
class KVHeldAccountStarts
{
public:
    static constexpr qsizetype kMaxAccountsAskedPerProfile = 16;
    using Clock = std::chrono::steady_clock;
    // The start's steps for one profile and the account it now holds.
    using Steps = std::function<void(const QString &profile, const QString &account)>;

    static KVHeldAccountStarts &shared();

    void setSteps(Steps steps);
    // The wait before the first question again after no answer (the
    // daemon's setting "SignInAskAgainSeconds", five minutes by default).
    void setBaseWait(std::chrono::seconds wait);
    static std::chrono::seconds configuredBaseWait();

    // Her file names an account the record does not hold for her user: the
    // service is asked unless it was asked already (or is being asked).
    void askAboutFileAccount(const QString &profile, const QString &account, uid_t uid);
    // A round of a timer: the unanswered questions whose wait is over by
    // now are asked again.
    void askAgainWhenDue(Clock::time_point now = Clock::now());
    // The record came to hold the account for the profile's user (the
    // channel recorded her ping's account, or the service accepted her
    // file's): her profile's start steps run on the main thread.
    void accountBecameHeld(const QString &profile, const QString &account);

    // Forgets every question and the installed steps (tests).
    void reset();

private:
    enum class State { Asking, Unanswered, Refused, Held };
    struct Question
    {
        State state = State::Asking;
        uid_t uid = 0;
        QString account;
        int unanswered = 0;
        Clock::time_point askAgainAt;
    };

    // Starts the question off the calling thread; the entry is Asking.
    void ask(const QString &profile, const QString &account, uid_t uid);
    void answered(const QString &profile, const QString &account, bool accepted, bool unanswered, const QString &reason);
    Clock::duration waitAfter(int unanswered) const;
    // Marks her question Held and posts her steps; unlessHeld: not when it
    // was Held already (a question's acceptance after her ping's).
    void postSteps(const QString &profile, const QString &account, bool unlessHeld);

    QMutex mLock;
    // By profile, then by account in lower case.
    QHash<QString, QHash<QString, Question>> mQuestions;
    Steps mSteps;
    std::chrono::seconds mBaseWait{300};
};
