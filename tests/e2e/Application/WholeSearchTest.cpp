// A search of the account in one run of the storage tool, as the search
// controller starts it for the signed-in account: the tool writes its whole
// answer to its own files, which are read back after it ends; the trash is
// searched the same way, and a search given up answers nothing.
#include "tests/e2e/Application/RestorePageFixture.h"

namespace {

struct Outcome
{
    QStringList names;
    QString failure;
    int dataCalls = 0;
    bool ended = false;
};

void follow(kavora::app::StovaSearchController &search, Outcome &outcome)
{
    using kavora::app::StovaSearchController;
    QObject::connect(&search, &StovaSearchController::searchDidReceiveData, [&outcome](const QVariantList &hits, auto *) {
        ++outcome.dataCalls;
        for (const QVariant &hit : hits)
            outcome.names << hit.toMap().value(QStringLiteral("FileName")).toString();
    });
    QObject::connect(&search, &StovaSearchController::searchDidFinishSuccessfully, [&outcome](auto *) { outcome.ended = true; });
    QObject::connect(&search, &StovaSearchController::searchDidFailWithError, [&outcome](const QString &why, auto *) {
        outcome.failure = why;
        outcome.ended = true;
    });
}

} // namespace

TEST_F(SearchPage, TheAccountAndItsTrashAreSearchedInOneRunEachHitOnce)
{
    addFile(QStringLiteral("Docs/report-a.txt"), "first report", 1600000000);
    addFile(QStringLiteral("Docs/report-b.txt"), "second report", 1600000000);
    addFile(QStringLiteral("Docs/notes.md"), "not a report", 1600000000);
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty());

    kavora::app::StovaSearchController search(page->accountUserDetails());
    Outcome found;
    follow(search, found);
    search.setPathRoot(QStringLiteral("/"));
    search.setSearchKey(QStringLiteral("report"));
    search.startSearch();
    EXPECT_TRUE(search.isRunning());
    ASSERT_TRUE(spinUntil([&] { return found.ended; }, 30000));
    EXPECT_TRUE(found.failure.isEmpty()) << qPrintable(found.failure);
    EXPECT_EQ(found.dataCalls, 1) << "the whole answer at once";
    found.names.sort();
    EXPECT_EQ(found.names, QStringList({QLatin1Char('/') + docs + QStringLiteral("/report-a.txt"),
                                        QLatin1Char('/') + docs + QStringLiteral("/report-b.txt")}));
    EXPECT_FALSE(search.isRunning());

    // One report to the trash: the trash's search finds it alone.
    bool deleted = false;
    QObject::connect(page, &RemoteViewController::itemsDeleted,
                     [&](const QStringList &items, const QString &why) { deleted = items.size() == 1 && why.isEmpty(); });
    page->deleteItems({docs + QStringLiteral("/report-b.txt")});
    ASSERT_TRUE(spinUntil([&] { return deleted; }, 30000));
    Outcome trashed;
    kavora::app::StovaSearchController trash(page->accountUserDetails());
    follow(trash, trashed);
    trash.setMSearchInTrash(true);
    trash.setSearchKey(QStringLiteral("report"));
    trash.startSearch();
    ASSERT_TRUE(spinUntil([&] { return trashed.ended; }, 30000));
    EXPECT_TRUE(trashed.failure.isEmpty()) << qPrintable(trashed.failure);
    ASSERT_EQ(trashed.names.size(), 1) << qPrintable(trashed.names.join(QLatin1Char(' ')));
    EXPECT_TRUE(trashed.names.at(0).endsWith(QStringLiteral("/report-b.txt"))) << qPrintable(trashed.names.at(0));

    // A key that matches nothing is a search without hits, not a failure:
    // one empty answer, then the end.
    Outcome none;
    kavora::app::StovaSearchController nothing(page->accountUserDetails());
    follow(nothing, none);
    nothing.setSearchKey(QStringLiteral("no-such-name"));
    nothing.startSearch();
    ASSERT_TRUE(spinUntil([&] { return none.ended; }, 30000));
    EXPECT_TRUE(none.failure.isEmpty()) << qPrintable(none.failure);
    EXPECT_EQ(none.dataCalls, 1);
    EXPECT_TRUE(none.names.isEmpty());

    // A search given up as it starts ends its tool; nothing of it arrives,
    // while a search started after it answers.
    Outcome cancelled;
    kavora::app::StovaSearchController given(page->accountUserDetails());
    follow(given, cancelled);
    given.setSearchKey(QStringLiteral("report"));
    given.startSearch();
    given.cancelSearch();
    EXPECT_FALSE(given.isRunning());
    EXPECT_TRUE(given.searchWasCancelled());
    Outcome after;
    kavora::app::StovaSearchController later(page->accountUserDetails());
    follow(later, after);
    later.setSearchKey(QStringLiteral("notes"));
    later.startSearch();
    ASSERT_TRUE(spinUntil([&] { return after.ended; }, 30000));
    EXPECT_EQ(after.names.size(), 1);
    EXPECT_FALSE(cancelled.ended) << "the given-up search reports nothing";
}
