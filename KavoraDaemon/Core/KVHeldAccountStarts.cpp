/*
 * Asks the account service whether the sign-in in a profile's file is accepted and, if so, records
 * the account and queues the configured steps on the application's thread. A question is Asking
 * while a pool thread checks it, then becomes Held, Refused, or Unanswered with a time for the
 * next try. No timer runs here, so askAgainWhenDue has to be called repeatedly for the unanswered
 * ones. mLock guards the questions, the steps and the base wait, and is let go before the service
 * is asked or steps are posted.
 */
#include "KavoraDaemon/Core/KVHeldAccountStarts.h"

#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <QList>
#include <QMutexLocker>
#include <QThreadPool>

#include <algorithm>

namespace {

// Four waits in a row double the base wait; later ones keep the longest,
// so that a service down for the day costs a few questions an hour.
constexpr int kLongestAskAgainFactor = 4;

QString shownInAskTrace(const QString &name)
{
    return KVServerNames::printable(name.left(80));
}

} // namespace

KVHeldAccountStarts &KVHeldAccountStarts::shared()
{
    // Built on first use; C++ lets one thread build it while others wait.
    static KVHeldAccountStarts starts;
    return starts;
}

void KVHeldAccountStarts::setSteps(Steps steps)
{
    const QMutexLocker locker(&mLock);
    mSteps = std::move(steps);
}

void KVHeldAccountStarts::setBaseWait(std::chrono::seconds wait)
{
    const QMutexLocker locker(&mLock);
    // A wait of zero would make an unanswered question due again at once, so one second is the
    // least.
    mBaseWait = std::max(wait, std::chrono::seconds(1));
}

std::chrono::seconds KVHeldAccountStarts::configuredBaseWait()
{
    const int seconds = PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath())
                            .toMap()
                            .value(QStringLiteral("SignInAskAgainSeconds"))
                            .toInt();
    // A missing, wordy, zero or negative preference gives the default of 300 seconds.
    return std::chrono::seconds(seconds >= 1 ? seconds : 300);
}

void KVHeldAccountStarts::reset()
{
    const QMutexLocker locker(&mLock);
    // Checks already running are not stopped. Their late refusal finds its question gone, and a
    // late acceptance finds no steps unless new ones were set meanwhile.
    mQuestions.clear();
    mSteps = {};
}

KVHeldAccountStarts::Clock::duration KVHeldAccountStarts::waitAfter(int unanswered) const
{
    // With a base of 300 s the first unanswered try waits 300 s, the second 600 s, the third and
    // later ones 1200 s. The cap of 8 keeps the shift within an int however high the count goes.
    // Reads mBaseWait, so the caller holds mLock.
    const int factor = std::min(1 << std::min(std::max(unanswered - 1, 0), 8), kLongestAskAgainFactor);
    return mBaseWait * factor;
}

void KVHeldAccountStarts::askAboutFileAccount(const QString &profile, const QString &account, uid_t uid)
{
    {
        const QMutexLocker locker(&mLock);
        QHash<QString, Question> &asked = mQuestions[profile];
        // Lower case makes two spellings of an account share one question; the spelling first
        // given is kept for asking.
        const QString key = account.toLower();
        // An earlier question bars a new one whatever its state, so a refused account is not asked
        // again this way. Held and refused ones still count towards the bound.
        if (asked.contains(key) || asked.size() >= kMaxAccountsAskedPerProfile)
            return;
        asked.insert(key, Question{State::Asking, uid, account, 0, {}});
    }
    ask(profile, account, uid);
}

void KVHeldAccountStarts::askAgainWhenDue(Clock::time_point now)
{
    QList<std::pair<QString, Question>> due;
    {
        const QMutexLocker locker(&mLock);
        for (auto profile = mQuestions.begin(); profile != mQuestions.end(); ++profile)
            for (Question &question : profile.value())
                if (question.state == State::Unanswered && question.askAgainAt <= now) {
                    // Marked while the lock is held, so that an overlapping call does not collect
                    // the same question. The copy is worked on after the lock is released, because
                    // answered takes the same lock.
                    question.state = State::Asking;
                    due.append({profile.key(), question});
                }
    }
    for (const auto &[profile, question] : std::as_const(due)) {
        // Meanwhile her ping may have had her recorded.
        if (KVChannelAccounts::holds(question.uid, question.account)) {
            // Handled like an acceptance, which marks the question Held and posts the steps
            // without asking the service.
            answered(profile, question.account, true, false, QString());
            continue;
        }
        ask(profile, question.account, question.uid);
    }
}

// The same question, with the same stored credentials, as her
// application's ping asks; another user's account stays refused unless she
// holds his password, with which she could sign in to it anyway.
void KVHeldAccountStarts::ask(const QString &profile, const QString &account, uid_t uid)
{
    // Her sign-out while the service is asked outdates its answer.
    const quint64 takenOff = KVChannelAccounts::takenOffCount(uid, account);
    // The check may wait on the service, so it runs on a pool thread. The names are captured by
    // value because the caller's references may be gone by then.
    QThreadPool::globalInstance()->start([this, profile, account, uid, takenOff, check = KVChannelAccounts::signInCheck()] {
        QString reason;
        if (!check(profile, account, &reason)) {
            answered(profile, account, false, KVChannelAccounts::isUnanswered(reason), reason);
            return;
        }
        if (const QString error = KVChannelAccounts::record(uid, account, takenOff); !error.isEmpty()) {
            DaemonTrace::daemonTrace(QStringLiteral("The account %1 of profile %2 could not be recorded: %3").arg(account, profile, error));
            // Passed on as a refusal and not as unanswered, so a failed recording sets no new time
            // to ask.
            answered(profile, account, false, false, error);
            return;
        }
        DaemonTrace::daemonTrace(QStringLiteral("Recorded account %1 for user %2 (profile %3): the account service accepted the "
                                                "sign-in her file holds")
                                     .arg(account)
                                     .arg(uid)
                                     .arg(profile));
        answered(profile, account, true, false, QString());
    });
}

void KVHeldAccountStarts::answered(const QString &profile, const QString &account, bool accepted, bool unanswered,
                                   const QString &reason)
{
    if (accepted) {
        // Her ping recorded while the question was out has started her
        // steps already: this acceptance is the same recording.
        postSteps(profile, account, true);
        return;
    }
    std::chrono::seconds wait{};
    {
        const QMutexLocker locker(&mLock);
        const auto asked = mQuestions.find(profile);
        if (asked == mQuestions.end() || !asked->contains(account.toLower()))
            return;
        Question &question = (*asked)[account.toLower()];
        // The account was recorded by another way while the question was out; a late refusal must
        // not undo that.
        if (question.state == State::Held)
            return;
        if (!unanswered) {
            question.state = State::Refused;
        } else {
            question.state = State::Unanswered;
            // Raised before the wait is worked out, so the first miss counts as 1 and gets the
            // plain base wait.
            ++question.unanswered;
            const Clock::duration next = waitAfter(question.unanswered);
            question.askAgainAt = Clock::now() + next;
            wait = std::chrono::duration_cast<std::chrono::seconds>(next);
        }
    }
    if (unanswered)
        DaemonTrace::daemonTrace(QStringLiteral("The sign-in of account \"%1\" that the file of profile %2 holds is asked of the "
                                                "account service again in %3 s: %4")
                                     .arg(shownInAskTrace(account), shownInAskTrace(profile))
                                     .arg(qint64(wait.count()))
                                     .arg(reason));
    else
        DaemonTrace::daemonTrace(QStringLiteral("The sign-in of account \"%1\" that the file of profile %2 holds stays refused "
                                                "until the daemon starts again: %3")
                                     .arg(shownInAskTrace(account), shownInAskTrace(profile), reason));
}

void KVHeldAccountStarts::accountBecameHeld(const QString &profile, const QString &account)
{
    // False posts the steps even if the question is already Held. A check still running for the
    // account later finds it Held and posts nothing, so the steps do not run twice for one
    // recording.
    postSteps(profile, account, false);
}

void KVHeldAccountStarts::postSteps(const QString &profile, const QString &account, bool unlessHeld)
{
    Steps steps;
    {
        const QMutexLocker locker(&mLock);
        // A question asked about it is answered; an account the channel
        // recorded without one takes no room of the bound.
        if (const auto asked = mQuestions.find(profile); asked != mQuestions.end())
            if (const auto question = asked->find(account.toLower()); question != asked->end()) {
                if (unlessHeld && question->state == State::Held)
                    return;
                question->state = State::Held;
            }
        // Copied under the lock and run without it, so the steps may call back into this object.
        steps = mSteps;
    }
    if (!steps)
        return;
    // Queued even when the caller is on the application's thread, so the steps run later from its
    // event loop and not inside this call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [steps, profile, account] { steps(profile, account); },
                              Qt::QueuedConnection);
}
