#include "KavoraDaemon/ClassicDriver/KVClassicQuota.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1048576;

} // namespace

TEST(ClassicQuota, AMeasuredListFitsUsesUpOrIsTrimmed)
{
    const struct
    {
        double left;
        double measured;
        KVClassicQuota::Fit fit;
        double leftAfter;
    } cases[] = {
        {100, 99.6, KVClassicQuota::Fit::Fits, 0.4},
        {100, 100, KVClassicQuota::Fit::UsesUp, 0},
        {100.4, 100, KVClassicQuota::Fit::UsesUp, 0.4},
        {10, 14, KVClassicQuota::Fit::Trim, 10},
        {0, 0, KVClassicQuota::Fit::UsesUp, 0},
    };
    for (const auto &row : cases) {
        double left = row.left;
        EXPECT_EQ(KVClassicQuota::take(row.measured, &left), row.fit) << row.left << " " << row.measured;
        EXPECT_NEAR(left, row.leftAfter, 1e-9) << row.left << " " << row.measured;
    }
}

// 10 MiB left and new files of 6, 5 and 3 MiB: the 6 and the 3 stay and 1
// MiB is left; a file under a mebibyte counts as none; files the client does
// not ask for whole (changed or in sync) always stay, in the list's order;
// a new file that cannot be read and blank entries go.
TEST(ClassicQuota, TrimmingKeepsChangedAndInSyncFilesAndTheNewOnesThatFit)
{
    const QHash<QString, qint64> sizes{{QStringLiteral("/d/six"), 6 * kMiB},
                                       {QStringLiteral("/d/five"), 5 * kMiB},
                                       {QStringLiteral("/d/three"), 3 * kMiB},
                                       {QStringLiteral("/d/small"), kMiB * 9 / 10}};
    const auto sizeOf = [&](const QString &path) -> std::optional<qint64> {
        return sizes.contains(path) ? std::optional<qint64>(sizes.value(path)) : std::nullopt;
    };
    double left = 10;
    const QStringList kept = KVClassicQuota::trim({QStringLiteral("/d/changed"), QStringLiteral("/d/six"), QStringLiteral("/d/insync"),
                                                   QStringLiteral("/d/five"), QStringLiteral("/d/gone"), QStringLiteral("/d/three"),
                                                   QStringLiteral("/d/small"), QStringLiteral(" ")},
                                                  {QStringLiteral("d/six"), QStringLiteral("/d/five"), QString(),
                                                   QStringLiteral("d/gone"), QStringLiteral("d/three"), QStringLiteral("d/small")},
                                                  sizeOf, &left);
    EXPECT_EQ(kept, (QStringList{QStringLiteral("/d/changed"), QStringLiteral("/d/six"), QStringLiteral("/d/insync"),
                                 QStringLiteral("/d/three"), QStringLiteral("/d/small")}));
    EXPECT_DOUBLE_EQ(left, 1);
}
