// A download set is ordered for the two engines so that each takes about
// half of its bytes.
#include "KavoraSync/Engine/MainSyncController.h"

#include <gtest/gtest.h>

namespace {

TEST(SyncDownloadSplit, EachFileJoinsTheLighterGroupTiesToTheSecond)
{
    const struct
    {
        QList<std::pair<QString, qint64>> sizes;
        QStringList ordered;
        qint64 splitPoint;
    } cases[] = {
        {{}, {}, 0},
        // The first file always opens the second group.
        {{{"/a", 5}}, {"/a"}, 0},
        // Two large files: one for each engine.
        {{{"/a", 256}, {"/b", 256}}, {"/b", "/a"}, 1},
        // Equal files alternate, starting with the second group.
        {{{"/a", 1}, {"/b", 1}, {"/c", 1}, {"/d", 1}}, {"/b", "/d", "/a", "/c"}, 2},
        // One big file balances many small ones.
        {{{"/big", 100}, {"/s1", 10}, {"/s2", 10}, {"/s3", 10}}, {"/s1", "/s2", "/s3", "/big"}, 3},
        // Empty files: every tie goes to the second group.
        {{{"/a", 0}, {"/b", 0}}, {"/a", "/b"}, 0},
    };
    for (const auto &c : cases) {
        qint64 splitPoint = -1;
        EXPECT_EQ(MainSyncController::splitArraySizeWise(c.sizes, &splitPoint), c.ordered) << c.ordered.join(',').toStdString();
        EXPECT_EQ(splitPoint, c.splitPoint) << c.ordered.join(',').toStdString();
    }
}

} // namespace
