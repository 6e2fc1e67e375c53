#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Core/KVUserWorkQueue.h"
#include "tests/Support/SpinUntil.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// A piece of work that runs until the test lets it go, noting the thread
// it ran on and how many of its user's ran at once.
struct Gate
{
    std::atomic<bool> open{false};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<int> started{0};
    std::atomic<bool> onOwnersThread{false};

    KVUserWorkQueue::Work piece(int number)
    {
        return [this, number] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onOwnersThread = true;
            ++started;
            const int now = ++running;
            int most = mostRunning;
            while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
            }
            while (!open)
                QThread::msleep(5);
            --running;
            return QVariantMap{{QStringLiteral("piece"), number}};
        };
    }
};

} // namespace

// One user's pieces run one at a time, in order, off the owner's thread, and
// only a few wait their turn; another user's run meanwhile.
TEST(KVUserWorkQueue, OneUsersWorkRunsOneAtATimeOffTheOwnersThreadAndOnlyAFewWait)
{
    QObject owner;
    KVUserWorkQueue queue(&owner, 2);
    Gate ann;
    Gate bob;
    QList<int> annsAnswers;
    QList<int> bobsAnswers;
    const auto note = [](QList<int> *answers) {
        return [answers](const QVariantMap &answer) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            answers->append(answer.value(QStringLiteral("piece")).toInt());
        };
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(queue.add(1001, ann.piece(i), note(&annsAnswers))) << "piece " << i;
    // The one running and two waiting: a fourth is refused at once.
    EXPECT_FALSE(queue.add(1001, ann.piece(3), note(&annsAnswers)));
    EXPECT_EQ(queue.pending(1001), 3);
    ASSERT_TRUE(queue.add(1002, bob.piece(0), note(&bobsAnswers)));

    // Ann's first piece holds her turn; Bob's runs and is answered beside it.
    ASSERT_TRUE(spinUntil([&] { return ann.started == 1 && bob.started == 1; }));
    bob.open = true;
    ASSERT_TRUE(spinUntil([&] { return bobsAnswers.size() == 1; }));
    EXPECT_EQ(ann.started, 1) << "a second piece of hers started while the first ran";
    EXPECT_TRUE(annsAnswers.isEmpty());

    ann.open = true;
    ASSERT_TRUE(spinUntil([&] { return annsAnswers.size() == 3; }));
    EXPECT_EQ(annsAnswers, (QList<int>{0, 1, 2}));
    EXPECT_EQ(ann.mostRunning, 1);
    EXPECT_FALSE(ann.onOwnersThread || bob.onOwnersThread) << "work ran on the owner's thread";
    EXPECT_EQ(queue.pending(1001), 0);
    // Her turn is free again.
    EXPECT_TRUE(queue.add(1001, ann.piece(4), note(&annsAnswers)));
    EXPECT_TRUE(spinUntil([&] { return annsAnswers.size() == 4; }));
    EXPECT_TRUE(DetachedThreads::waitForAll(5000));
}
