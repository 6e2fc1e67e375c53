/*
 * Checks a queue of texts that several threads may push to while one consumer drains it. The first
 * test replays rows of steps on a fresh queue and compares every answer, the second checks two
 * static helpers on plain lists, and the third sets four producers against a draining consumer. A
 * drain takes everything queued at once but reports each distinct text a single time, whereas pops
 * and the size count duplicates.
 */
#include "CommonSources/Utility/SafeArray.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// One step on a queue: push a text, pop the front, or drain it, with what
// the step must give back.
struct Step
{
    enum Kind { Push, Pop, Drain } kind;
    QString text;            // pushed, or expected from a pop ("" = nothing)
    QStringList drained = {}; // expected from a drain
};

struct Case
{
    const char *name;
    std::vector<Step> steps;
    // Counts duplicates: "new" pushed twice after a drain must leave 2.
    qsizetype sizeAfter;
};

} // namespace

TEST(SafeArray, EachSequenceOfPushesPopsAndDrainsGivesItsElements)
{
    const Case cases[] = {
        {"a drain gives the distinct elements and empties the queue",
         {{Step::Push, "a"}, {Step::Push, "b"}, {Step::Push, "a"}, {Step::Drain, {}, {"a", "b"}}, {Step::Drain, {}, {}}},
         0},
        {"a pop of an empty queue gives nothing", {{Step::Pop, ""}}, 0},
        {"pops come in arrival order",
         {{Step::Push, "x"}, {Step::Push, "y"}, {Step::Pop, "x"}, {Step::Pop, "y"}, {Step::Pop, ""}},
         0},
        {"what is pushed after a drain goes into the new list",
         {{Step::Push, "old"}, {Step::Drain, {}, {"old"}}, {Step::Push, "new"}, {Step::Push, "new"}},
         2},
        {"a popped duplicate leaves its twin queued",
         {{Step::Push, "p"}, {Step::Push, "p"}, {Step::Pop, "p"}, {Step::Drain, {}, {"p"}}},
         0},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        SafeArray queue;
        for (const Step &step : row.steps) {
            switch (step.kind) {
            case Step::Push:
                queue.pushDataAtEnd(step.text);
                EXPECT_TRUE(queue.contains(step.text));
                break;
            case Step::Pop: {
                const std::optional<QString> popped = queue.popDataFromFront();
                // An empty text in the step stands for "nothing", so this line alone would accept
                // an empty text from an empty queue; the next one insists that there is no value
                // at all.
                EXPECT_EQ(popped.value_or(QString()), step.text);
                EXPECT_EQ(popped.has_value(), !step.text.isEmpty());
                break;
            }
            case Step::Drain:
                EXPECT_EQ(queue.dataArray(), step.drained);
                EXPECT_TRUE(queue.isEmpty());
                for (const QString &text : step.drained)
                    EXPECT_FALSE(queue.contains(text));
                break;
            }
        }
        EXPECT_EQ(queue.size(), row.sizeAfter);
    }
}

TEST(SafeArray, TheClassHelpersFindDistinctElementsAndEqualPaths)
{
    EXPECT_EQ(SafeArray::CreateUniqueArray({"a", "b", "a", "c", "b"}), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(SafeArray::CreateUniqueArray({}).isEmpty());

    struct Row
    {
        QStringList list;
        QString path;
        int expected;
    };
    // The answer is -1 when the list holds the path and 0 when it does not. Paths compare as
    // written, so "/home/a/x/" with its trailing slash does not equal "/home/a/x".
    const Row rows[] = {
        {{"/home/a/x", "/home/a/y"}, "/home/a/y", -1},
        {{"/home/a/x"}, "/home/a/x/", 0},
        {{"/home/a/x"}, "/home/b/x", 0},
        {{}, "/home/a/x", 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SafeArray::CheckArray(row.list, row.path), row.expected) << row.path.toStdString();
}

TEST(SafeArray, ProducersOnSeveralThreadsLoseNothingWhileTheConsumerDrains)
{
    constexpr int kProducers = 4;
    constexpr int kEach = 5000;
    SafeArray queue;
    // Lowered by a producer only after its last push, so zero means that no further push can come.
    std::atomic<int> running = kProducers;
    std::vector<std::thread> producers;
    for (int producer = 0; producer < kProducers; ++producer) {
        producers.emplace_back([&queue, &running, producer] {
            for (int index = 0; index < kEach; ++index)
                queue.pushDataAtEnd(QStringLiteral("/p%1/%2").arg(producer).arg(index));
            --running;
        });
    }
    QSet<QString> drained;
    qsizetype total = 0;
    // Both conditions are needed: the queue may be empty for a moment while producers still run,
    // and may still hold paths once they have ended.
    while (running > 0 || !queue.isEmpty()) {
        const QStringList batch = queue.dataArray();
        total += batch.size();
        for (const QString &path : batch)
            drained.insert(path);
    }
    for (std::thread &producer : producers)
        producer.join();
    for (const QString &path : queue.dataArray()) {
        drained.insert(path);
        ++total;
    }
    // The set shows a lost path and the total a repeated one; both must be 4 * 5000 = 20000. No
    // path is pushed twice, so the merging of duplicates in a drain cannot lower the total.
    EXPECT_EQ(drained.size(), kProducers * kEach);
    EXPECT_EQ(total, kProducers * kEach); // every path came exactly once
}
