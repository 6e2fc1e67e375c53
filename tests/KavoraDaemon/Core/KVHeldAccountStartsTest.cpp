#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Core/KVHeldAccountStarts.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = KVHeldAccountStarts::Clock;

const QString kProfile = QStringLiteral("alice");

// The service's answers in turn: accepted, refused, or none (no network).
enum class Answer { Accepted, Refused, None };

class HeldAccountStarts : public ::testing::Test
{
protected:
    HeldAccountStarts()
    {
        writeUsers(root, {QStringLiteral("alice:1000:/home/alice")});
        starts.reset();
        starts.setBaseWait(60s);
        starts.setSteps([this](const QString &profile, const QString &account) { started << profile + QLatin1Char('/') + account; });
        KVChannelAccounts::setSignInCheck([this](const QString &, const QString &account, QString *reason) {
            {
                const QMutexLocker locker(&askedLock);
                asked << account;
            }
            while (held)
                QThread::msleep(5);
            const Answer answer = answers.empty() ? Answer::Refused : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            *reason = answer == Answer::None ? KVChannelAccounts::unansweredReason(QStringLiteral("no route"))
                                             : QStringLiteral("the account service refused the credentials");
            return answer == Answer::Accepted;
        });
    }
    ~HeldAccountStarts() override
    {
        held = false;
        QThreadPool::globalInstance()->waitForDone();
        KVChannelAccounts::setSignInCheck({});
        starts.reset();
    }

    // The questions asked so far, once every one has its answer and the
    // steps it handed to the main thread have run.
    QStringList settled()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        const QMutexLocker locker(&askedLock);
        return asked;
    }

    TempRoot root;
    KVHeldAccountStarts &starts = KVHeldAccountStarts::shared();
    std::vector<Answer> answers;
    std::atomic<bool> held{false};
    QMutex askedLock;
    QStringList asked;
    QStringList started;
};

} // namespace

// A service that does not answer is asked again only on a round after its
// wait, which doubles up to four times the first; while a question is out
// no second one goes. Its acceptance records her and starts her profile's
// steps once, and nothing more is asked.
TEST_F(HeldAccountStarts, AnUnansweredSignInIsAskedAgainAfterAGrowingWaitUntilTheServiceAccepts)
{
    answers = {Answer::None, Answer::None, Answer::None, Answer::None, Answer::Accepted};
    const Clock::time_point begin = Clock::now();
    starts.askAboutFileAccount(kProfile, QStringLiteral("ownacc"), 1000);
    ASSERT_EQ(settled().size(), 1);
    starts.askAboutFileAccount(kProfile, QStringLiteral("OWNACC"), 1000);
    starts.askAgainWhenDue(begin + 59s);
    EXPECT_EQ(settled().size(), 1) << "asked before its wait";

    // The waits after the first, second, third and fourth missing answers.
    Clock::time_point at;
    for (const auto wait : {60s, 120s, 240s, 240s}) {
        // The last answer came just before.
        const qsizetype before = settled().size();
        at = Clock::now();
        starts.askAgainWhenDue(at + wait - 2s);
        EXPECT_EQ(settled().size(), before) << "asked " << wait.count() << " s after no answer, before its wait";
        starts.askAgainWhenDue(at + wait + 1s);
        EXPECT_EQ(settled().size(), before + 1) << "not asked after a wait of " << wait.count() << " s";
    }
    EXPECT_TRUE(KVChannelAccounts::holds(1000, QStringLiteral("ownacc")));
    EXPECT_EQ(started, QStringList{kProfile + QStringLiteral("/ownacc")});
    starts.askAgainWhenDue(at + 24h);
    starts.askAboutFileAccount(kProfile, QStringLiteral("ownacc"), 1000);
    EXPECT_EQ(settled().size(), 5);
    EXPECT_EQ(started.size(), 1);
}

// One question at a time: while the service is being asked, neither her
// file read again nor a round asks again.
TEST_F(HeldAccountStarts, AQuestionStillOutIsNotAskedTwice)
{
    answers = {Answer::None, Answer::Refused};
    held = true;
    starts.askAboutFileAccount(kProfile, QStringLiteral("ownacc"), 1000);
    const auto askedYet = [this] {
        const QMutexLocker locker(&askedLock);
        return !asked.isEmpty();
    };
    while (!askedYet())
        QThread::msleep(5);
    starts.askAboutFileAccount(kProfile, QStringLiteral("ownacc"), 1000);
    starts.askAgainWhenDue(Clock::now() + 24h);
    held = false;
    EXPECT_EQ(settled().size(), 1);
    starts.askAgainWhenDue(Clock::now() + 24h);
    EXPECT_EQ(settled().size(), 2);
}

// A refusal stands for the run, on every round and every read of her file;
// so does a name past the bound of names a profile asks about, while
// another profile still asks.
TEST_F(HeldAccountStarts, ARefusalAndANamePastTheBoundAreNotAskedAgain)
{
    writeUsers(root, {QStringLiteral("alice:1000:/home/alice"), QStringLiteral("bob:1001:/home/bob")});
    starts.askAboutFileAccount(kProfile, QStringLiteral("bobacc"), 1000);
    ASSERT_EQ(settled(), QStringList{QStringLiteral("bobacc")});
    for (int round = 1; round <= 3; ++round) {
        starts.askAgainWhenDue(Clock::now() + round * 24h);
        starts.askAboutFileAccount(kProfile, QStringLiteral("BobAcc"), 1000);
    }
    EXPECT_EQ(settled().size(), 1);
    EXPECT_FALSE(KVChannelAccounts::holds(1000, QStringLiteral("bobacc")));

    for (qsizetype n = 1; n <= KVHeldAccountStarts::kMaxAccountsAskedPerProfile; ++n)
        starts.askAboutFileAccount(kProfile, QStringLiteral("name%1").arg(n), 1000);
    EXPECT_EQ(settled().size(), KVHeldAccountStarts::kMaxAccountsAskedPerProfile);
    starts.askAboutFileAccount(QStringLiteral("bob"), QStringLiteral("name1"), 1001);
    EXPECT_EQ(settled().size(), KVHeldAccountStarts::kMaxAccountsAskedPerProfile + 1);
    EXPECT_TRUE(started.isEmpty());
}

// The channel recorded her ping's account: her profile's steps start, once
// a recording, whether or not her file's account was asked about.
TEST_F(HeldAccountStarts, TheChannelsRecordingStartsHerProfilesSteps)
{
    answers = {Answer::None};
    starts.askAboutFileAccount(kProfile, QStringLiteral("ownacc"), 1000);
    settled();
    starts.accountBecameHeld(kProfile, QStringLiteral("ownacc"));
    starts.accountBecameHeld(kProfile, QStringLiteral("other"));
    settled();
    EXPECT_EQ(started, (QStringList{kProfile + QStringLiteral("/ownacc"), kProfile + QStringLiteral("/other")}));
    // Held now, her file's account is not asked about on a later round.
    starts.askAgainWhenDue(Clock::now() + 24h);
    EXPECT_EQ(settled().size(), 1);
}

// Her ping is recorded while her file's question is still out, and the
// question then accepts too: one recording, so her steps start once.
TEST_F(HeldAccountStarts, AQuestionAcceptedAfterHerPingsRecordingDoesNotStartHerStepsAgain)
{
    answers = {Answer::Accepted};
    held = true;
    starts.askAboutFileAccount(kProfile, QStringLiteral("ownacc"), 1000);
    while ([this] {
        const QMutexLocker locker(&askedLock);
        return asked.isEmpty();
    }())
        QThread::msleep(5);
    starts.accountBecameHeld(kProfile, QStringLiteral("ownacc"));
    held = false;
    settled();
    EXPECT_EQ(started, QStringList{kProfile + QStringLiteral("/ownacc")});
}
