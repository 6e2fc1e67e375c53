// The notice of files waiting for upload: small batches in one piece, bulk
// changes a piece a pass, bounded, each path once, and a rest after the bus
// failed.
#include "KavoraSync/Database/SyncWaitingNotice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QStringList paths(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list.append(QStringLiteral("/home/alice/Devar Ereze/f%1.txt").arg(i));
    return list;
}

struct Bus
{
    bool up = true;
    QList<QStringList> heard;
    SyncWaitingNotice::Post post()
    {
        return [this](const QStringList &fullPaths) {
            if (up)
                heard.append(fullPaths);
            return up;
        };
    }
    QList<qsizetype> sizes() const
    {
        QList<qsizetype> list;
        for (const QStringList &piece : heard)
            list.append(piece.size());
        return list;
    }
};

// What each pass tells of one batch, pass after pass until nothing is held.
TEST(SyncWaitingNoticeTest, ABatchIsToldInPiecesOneAPass)
{
    const struct
    {
        const char *row;
        int files;
        QList<qsizetype> pieces;
    } cases[] = {
        {"a few files", 3, {3}},
        {"a file-queue's worth", 1000, {1000}},
        {"one more than a piece", 1001, {1000, 1}},
        {"a bulk change", 2500, {1000, 1000, 500}},
        {"past the bound: only so many are held",
         int(SyncWaitingNotice::kHeldAtMost + 700),
         QList<qsizetype>(SyncWaitingNotice::kHeldAtMost / SyncWaitingNotice::kPiece, SyncWaitingNotice::kPiece)},
    };
    for (const auto &c : cases) {
        Bus bus;
        SyncWaitingNotice notice(bus.post());
        EXPECT_FALSE(notice.postNext(0)) << c.row; // nothing held, nothing told
        notice.add(paths(0, c.files));
        int passes = 0;
        while (notice.postNext(0) && ++passes < 1000) {
        }
        EXPECT_EQ(bus.sizes(), c.pieces) << c.row;
        EXPECT_EQ(notice.held(), 0) << c.row;
        ASSERT_FALSE(bus.heard.isEmpty()) << c.row;
        // In the order they came.
        EXPECT_EQ(bus.heard.first().first(), paths(0, 1).first()) << c.row;
        EXPECT_EQ(bus.heard.last().last(), paths(int(std::min<qsizetype>(c.files, SyncWaitingNotice::kHeldAtMost)) - 1, 1).first())
            << c.row;
    }
}

// A path of a later batch that still waits to be told is told once; once
// told, a new batch tells it again (it waits anew).
TEST(SyncWaitingNoticeTest, APathWaitingIsToldOnce)
{
    Bus bus;
    SyncWaitingNotice notice(bus.post());
    notice.add(paths(0, 1500));
    notice.add(paths(1000, 1000)); // 500 of them held already
    EXPECT_EQ(notice.held(), 2000);
    while (notice.postNext(0)) {
    }
    EXPECT_EQ(bus.sizes(), (QList<qsizetype>{1000, 1000}));
    notice.add(paths(0, 2));
    notice.postNext(0);
    EXPECT_EQ(bus.heard.last(), paths(0, 2));
}

// Without a bus the notice rests a minute after a failure, keeping what it
// holds; then it tells again. A stop drops what is held.
TEST(SyncWaitingNoticeTest, AfterAFailedPostTheNoticeRestsAMinuteAndKeepsWhatItHolds)
{
    Bus bus;
    SyncWaitingNotice notice(bus.post());
    notice.add(paths(0, 1200));
    bus.up = false;
    EXPECT_TRUE(notice.postNext(1000));
    bus.up = true;
    EXPECT_TRUE(notice.postNext(1000 + SyncWaitingNotice::kRestAfterFailureMs - 1));
    EXPECT_TRUE(bus.heard.isEmpty());
    EXPECT_EQ(notice.held(), 1200);
    EXPECT_TRUE(notice.postNext(1000 + SyncWaitingNotice::kRestAfterFailureMs));
    EXPECT_EQ(bus.sizes(), QList<qsizetype>{1000});
    notice.clear();
    EXPECT_FALSE(notice.postNext(1000 + SyncWaitingNotice::kRestAfterFailureMs));
    EXPECT_EQ(bus.sizes(), QList<qsizetype>{1000});
}

// A whole list told at once (the not-in-sync list the file manager is sent
// when it is ready): every path once, in order, in pieces; nothing for an
// empty list; a bus that does not take a piece is not tried further.
TEST(SyncWaitingNoticeTest, AWholeListGoesAtOnceInPieces)
{
    const struct
    {
        const char *row;
        int files;
        QList<qsizetype> pieces;
    } cases[] = {
        {"nothing to tell", 0, {}},
        {"a few files", 3, {3}},
        {"a piece exactly", 1000, {1000}},
        {"a large list", 2500, {1000, 1000, 500}},
        {"past the bound", 20500, QList<qsizetype>(20, 1000)},
    };
    for (const auto &c : cases) {
        Bus bus;
        EXPECT_TRUE(SyncWaitingNotice::postAll(paths(0, c.files), bus.post())) << c.row;
        EXPECT_EQ(bus.sizes(), c.pieces) << c.row;
        QStringList told;
        for (const QStringList &piece : bus.heard)
            told += piece;
        EXPECT_TRUE(told == paths(0, std::min<int>(c.files, SyncWaitingNotice::kHeldAtMost))) << c.row;
    }
    Bus down;
    down.up = false;
    int tries = 0;
    const SyncWaitingNotice::Post counted = [&](const QStringList &fullPaths) {
        ++tries;
        return down.post()(fullPaths);
    };
    EXPECT_FALSE(SyncWaitingNotice::postAll(paths(0, 2500), counted));
    EXPECT_EQ(tries, 1);
}

} // namespace
