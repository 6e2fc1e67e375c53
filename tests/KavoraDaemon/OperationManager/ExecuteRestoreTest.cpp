#include "KavoraDaemon/OperationManager/ExecuteRestore.h"
#include "KavoraDaemon/OperationManager/StovaRestoreFolderSearch.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The road as a recorder: the lists written, whether idle engines were told,
// how the listing ended; writes can be refused from a given list on.
struct Recorder
{
    QList<QStringList> lists;
    int ready = 0;
    std::optional<std::tuple<int, quint64, QString>> listed;
    QStringList sessionLines;
    int refuseFrom = -1;
    QList<std::function<void()>> deferred;

    ExecuteRestore::Road road()
    {
        ExecuteRestore::Road r;
        r.writeList = [this](const QStringList &lines, QString *refusal) {
            if (refuseFrom >= 0 && lists.size() >= refuseFrom) {
                *refusal = QStringLiteral("the disk is full");
                return false;
            }
            lists << lines;
            return true;
        };
        r.listsReady = [this] { ++ready; };
        r.listed = [this](int files, quint64 bytes, const QString &refused) { listed = std::make_tuple(files, bytes, refused); };
        r.sessionLine = [this](const QString &line) { sessionLines << line; };
        r.later = [this](std::function<void()> work) { deferred << std::move(work); };
        return r;
    }
};

QStringList paths(int count, const QString &folder = QStringLiteral("/Docs"))
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1/f%2.txt").arg(folder).arg(i);
    return out;
}

} // namespace

// Entries are dealt in turn to the two engines' lists, engine two's first;
// a full list is written at once, the rest when the listing ends; every
// list starts with the line the engines read its paths from.
TEST(ExecuteRestore, DealsTheSetToTwoListsAndWritesThemFullOrAtTheEnd)
{
    const struct
    {
        int files;
        int listSize;
        QList<int> sizes;
    } cases[] = {
        {951, 950, {476, 475}},
        {1900, 950, {950, 950}},
        {1, 950, {1}},
        {7, 2, {2, 2, 2, 1}},
    };
    for (const auto &c : cases) {
        Recorder recorder;
        ExecuteRestore restore(recorder.road(), c.listSize, QStringLiteral("/"), QString());
        restore.writeRestoreSetObjectsToFile(paths(c.files), {}, nullptr);
        QList<int> sizes;
        int entries = 0;
        for (const QStringList &list : std::as_const(recorder.lists)) {
            EXPECT_EQ(list.constFirst(), QStringLiteral("/"));
            sizes << int(list.size() - 1);
            entries += int(list.size() - 1);
        }
        EXPECT_EQ(sizes, c.sizes) << c.files << " files, lists of " << c.listSize;
        EXPECT_EQ(entries, c.files);
        ASSERT_TRUE(recorder.listed.has_value());
        EXPECT_EQ(std::get<0>(*recorder.listed), c.files);
        EXPECT_TRUE(std::get<2>(*recorder.listed).isEmpty());
    }
    // The first entry goes to engine two's list, the second to engine one's.
    Recorder recorder;
    ExecuteRestore restore(recorder.road(), 950, QStringLiteral("/"), QString());
    restore.writeRestoreSetObjectsToFile({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")}, {}, nullptr);
    ASSERT_EQ(recorder.lists.size(), 2);
    EXPECT_EQ(recorder.lists[0], (QStringList{QStringLiteral("/"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(recorder.lists[1], (QStringList{QStringLiteral("/"), QStringLiteral("b")}));
}

// Entries a search names again, or the set names twice, are listed once; a
// prefix (an older account's folder of this computer) goes before each.
TEST(ExecuteRestore, ListsAnEntryOnceAndPutsThePrefixBeforeIt)
{
    Recorder recorder;
    ExecuteRestore restore(recorder.road(), 950, QStringLiteral("/"), QStringLiteral("mac/./"));
    restore.writeRestoreSetToOperationFiles({QStringLiteral("/a"), QStringLiteral("/b")}, false);
    EXPECT_TRUE(recorder.lists.isEmpty()) << "nothing is full yet";
    EXPECT_EQ(recorder.ready, 1);
    restore.searchDidReceiveData({QStringLiteral("/b"), QStringLiteral("/c")});
    restore.searchDidFinishSuccessfully(42, {QStringLiteral("/Empty")});
    ASSERT_TRUE(recorder.listed.has_value());
    EXPECT_EQ(*recorder.listed, std::make_tuple(3, quint64(42), QString()));
    QStringList written;
    for (const QStringList &list : std::as_const(recorder.lists))
        written += list.mid(1);
    written.sort();
    EXPECT_EQ(written, (QStringList{QStringLiteral("mac/./a"), QStringLiteral("mac/./b"), QStringLiteral("mac/./c")}));
    ASSERT_EQ(recorder.sessionLines.size(), 1);
    EXPECT_TRUE(recorder.sessionLines.constFirst().startsWith(QStringLiteral("Empty Folder encountered: [")));
    EXPECT_TRUE(recorder.sessionLines.constFirst().endsWith(QStringLiteral(" /Empty")));
}

// The listing ends once, with why no restore can run: a set whose folders
// held nothing, a search that failed, or a list that could not be written;
// reports after the end change nothing.
TEST(ExecuteRestore, EndsOnceWithWhyNothingCanBeRestored)
{
    {
        Recorder recorder;
        ExecuteRestore restore(recorder.road(), 950, QStringLiteral("/"), QString());
        restore.writeRestoreSetToOperationFiles({}, false);
        restore.searchDidFinishSuccessfully(0, {QStringLiteral("/Empty")});
        ASSERT_TRUE(recorder.listed.has_value());
        EXPECT_EQ(std::get<0>(*recorder.listed), 0);
        EXPECT_EQ(std::get<2>(*recorder.listed),
                  QStringLiteral("[Failed to continue the Restore operation. Reason: There are no files to restore]"));
    }
    {
        Recorder recorder;
        ExecuteRestore restore(recorder.road(), 950, QStringLiteral("/"), QString());
        restore.writeRestoreSetToOperationFiles({QStringLiteral("/a")}, false);
        restore.searchDidFailWithError(QStringLiteral("Password mismatch"));
        ASSERT_TRUE(recorder.listed.has_value());
        EXPECT_EQ(*recorder.listed, std::make_tuple(0, quint64(0), QStringLiteral("Password mismatch")));
        recorder.listed.reset();
        restore.searchDidReceiveData({QStringLiteral("/late")});
        restore.searchDidFinishSuccessfully(5, {});
        EXPECT_FALSE(recorder.listed.has_value()) << "a report after the end";
        EXPECT_TRUE(recorder.lists.isEmpty());
    }
    {
        Recorder recorder;
        recorder.refuseFrom = 1;
        ExecuteRestore restore(recorder.road(), 2, QStringLiteral("/"), QString());
        restore.writeRestoreSetToOperationFiles(paths(9), true);
        EXPECT_EQ(recorder.lists.size(), 1) << "no list after the refused one";
        ASSERT_TRUE(recorder.listed.has_value());
        EXPECT_EQ(std::get<2>(*recorder.listed), QStringLiteral("the disk is full"));
    }
}

// A search the account refuses names the refusal in the run's session file
// (and the daemon's session log); only the account's own error marks count,
// and any other failure leaves no such line.
TEST(ExecuteRestore, ASearchTheAccountRefusedNamesTheRefusalInTheSessionFile)
{
    const struct
    {
        const char *said;
        QString sessionLine; // empty: none
    } cases[] = {
        {"@ERROR: password mismatch", QStringLiteral("Unable to perform restore operation:  Password mismatch.")},
        {"@ERROR: account has been cancelled", QStringLiteral("Unable to perform restore :  Account has been cancelled.")},
        {"@ERROR: account is under maintenance", QStringLiteral("Unable to perform restore :  account is under maintenance")},
        {"kvstova error: encryption verification failed", QStringLiteral("Unable to perform restore operation:  encryption verification failed.")},
        // Without the account's error mark a password text is not its refusal.
        {"password mismatch", QString()},
        {"@ERROR: account has been blocked", QString()},
        {"", QString()},
    };
    for (const auto &c : cases) {
        Recorder recorder;
        ExecuteRestore restore(recorder.road(), 950, QStringLiteral("/"), QString());
        restore.writeRestoreSetToOperationFiles({QStringLiteral("/a")}, false);
        restore.searchDidFailWithError(QStringLiteral("the reason"), QLatin1String(c.said));
        ASSERT_TRUE(recorder.listed.has_value()) << c.said;
        EXPECT_EQ(std::get<2>(*recorder.listed), QStringLiteral("the reason")) << c.said;
        EXPECT_EQ(recorder.sessionLines, c.sessionLine.isEmpty() ? QStringList() : QStringList{c.sessionLine}) << c.said;
        EXPECT_EQ(ExecuteRestore::searchFailureLines(QLatin1String(c.said)).size(), c.sessionLine.isEmpty() ? 0 : 2) << c.said;
    }
}
