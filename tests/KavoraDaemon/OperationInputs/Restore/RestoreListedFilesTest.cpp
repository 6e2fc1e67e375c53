/*
 * Tracks files handed to restore engines by the names those engines report back. The files()
 * helper pairs a bare name with a path under /acct/. Tests match reports by the name and expect
 * the path from notReported(), so mixing up the two fields shows at once. Lists are added under an
 * index and an operation path. The index sets the order of the result, and the path tells
 * finishList() which list ended.
 */
#include "KavoraDaemon/OperationInputs/KavoraRestoreListedFiles.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QList<KavoraRestoreListedFiles::File> files(std::initializer_list<const char *> names)
{
    QList<KavoraRestoreListedFiles::File> list;
    for (const char *name : names)
        list.append({QLatin1String(name), QStringLiteral("/acct/") + QLatin1String(name)});
    return list;
}

} // namespace

TEST(RestoreListedFiles, FinishedListKeepsOnlyWhatItsEngineLeftUnreported)
{
    KavoraRestoreListedFiles listed;
    listed.addList(0, QStringLiteral("/ops/File_0"), files({"a", "b", "c"}));
    listed.addList(1, QStringLiteral("/ops/File_1"), files({"d", "e"}));
    EXPECT_EQ(listed.namesInFlight(), 5);
    listed.markReported(QStringLiteral("a"));
    listed.markReported(QStringLiteral("c"));
    listed.finishList(QStringLiteral("/ops/File_0"));

    EXPECT_EQ(listed.namesInFlight(), 2);
    EXPECT_TRUE(listed.hasList(0));
    // File_0 ended with a and c reported, so b stays. File_1 is still open, and its d and e count
    // as unreported too.
    EXPECT_EQ(listed.notReported(), (QStringList{QStringLiteral("/acct/b"), QStringLiteral("/acct/d"), QStringLiteral("/acct/e")}));
    // A late report of a finished list's file does not reach it.
    listed.markReported(QStringLiteral("b"));
    listed.finishList(QStringLiteral("/ops/File_1"));
    EXPECT_EQ(listed.namesInFlight(), 0);
    EXPECT_EQ(listed.notReported(), (QStringList{QStringLiteral("/acct/b"), QStringLiteral("/acct/d"), QStringLiteral("/acct/e")}));
}

TEST(RestoreListedFiles, PathsComeInListOrderWhateverOrderTheEnginesEnd)
{
    KavoraRestoreListedFiles listed;
    listed.addList(2, QStringLiteral("/ops/File_2"), files({"x"}));
    listed.addList(0, QStringLiteral("/ops/File_0"), files({"p", "q"}));
    listed.addList(1, QStringLiteral("/ops/File_1"), files({"m"}));
    listed.finishList(QStringLiteral("/ops/File_2"));
    listed.finishList(QStringLiteral("/ops/File_0"));

    // Added as 2, 0, 1 and ended as 2, 0 with list 1 still open, the result follows the index: p
    // and q, then m, then x.
    EXPECT_EQ(listed.notReported(),
              (QStringList{QStringLiteral("/acct/p"), QStringLiteral("/acct/q"), QStringLiteral("/acct/m"), QStringLiteral("/acct/x")}));
}

TEST(RestoreListedFiles, NameWaitingInTwoListsIsSettledByOneReport)
{
    KavoraRestoreListedFiles listed;
    listed.addList(0, QStringLiteral("/ops/File_0"), files({"a", "a", "", "b"}));
    listed.addList(1, QStringLiteral("/ops/File_1"), files({"b", "c"}));
    listed.markReported(QStringLiteral("b"));

    // The repeated a gives one path, the empty name gives none, and the report of b clears it from
    // both lists.
    EXPECT_EQ(listed.notReported(), (QStringList{QStringLiteral("/acct/a"), QStringLiteral("/acct/c")}));
}

TEST(RestoreListedFiles, ListIsRecordedOnce)
{
    KavoraRestoreListedFiles listed;
    listed.addList(0, QStringLiteral("/ops/File_0"), files({"a"}));
    listed.markReported(QStringLiteral("a"));
    // Index 0 is taken, so this call changes nothing: a stays reported and the new z is not added.
    listed.addList(0, QStringLiteral("/ops/File_0"), files({"a", "z"}));
    EXPECT_TRUE(listed.notReported().isEmpty());
    listed.finishList(QStringLiteral("/ops/File_0"));
    listed.addList(0, QStringLiteral("/ops/File_0"), files({"a"}));
    EXPECT_TRUE(listed.notReported().isEmpty());
    EXPECT_FALSE(listed.hasList(1));
}
