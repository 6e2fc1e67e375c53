// A search of the account in one run of the storage tool, as the search
// controller starts it for the signed-in account: the tool writes its whole
// answer to its own files, which are read back after it ends; the trash is
// searched the same way, and a search given up answers nothing.
#include "tests/e2e/Application/RestorePageFixture.h"

namespace {

// One whole search and what it told.
struct WholeSearch
{
    explicit WholeSearch(const QVariantMap &userDetails) : controller(userDetails)
    {
        using kavora::app::StovaSearchController;
        QObject::connect(&controller, &StovaSearchController::searchDidReceiveData, [this](const QVariantList &hits, auto *) {
            ++dataCalls;
            for (const QVariant &hit : hits)
                names << hit.toMap().value(QStringLiteral("FileName")).toString();
        });
        QObject::connect(&controller, &StovaSearchController::searchDidFinishSuccessfully, [this](auto *) { ended = true; });
        QObject::connect(&controller, &StovaSearchController::searchDidFailWithError, [this](const QString &why, auto *) {
            failure = why;
            ended = true;
        });
    }

    void start(const QString &key, bool inTrash = false)
    {
        controller.setMSearchInTrash(inTrash);
        controller.setSearchKey(key);
        controller.startSearch();
    }

    kavora::app::StovaSearchController controller;
    QStringList names;
    QString failure;
    int dataCalls = 0;
    bool ended = false;
};

} // namespace

TEST_F(SearchPage, TheAccountAndItsTrashAreSearchedInOneRunEachHitOnce)
{
    addFile(QStringLiteral("Docs/report-a.txt"), "first report", 1600000000);
    addFile(QStringLiteral("Docs/report-b.txt"), "second report", 1600000000);
    addFile(QStringLiteral("Docs/notes.md"), "not a report", 1600000000);
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty());

    WholeSearch found(page->accountUserDetails());
    found.start(QStringLiteral("report"));
    EXPECT_TRUE(found.controller.isRunning());
    ASSERT_TRUE(spinUntil([&] { return found.ended; }, 30000));
    EXPECT_TRUE(found.failure.isEmpty()) << qPrintable(found.failure);
    EXPECT_EQ(found.dataCalls, 1) << "the whole answer at once";
    found.names.sort();
    EXPECT_EQ(found.names, QStringList({QLatin1Char('/') + docs + QStringLiteral("/report-a.txt"),
                                        QLatin1Char('/') + docs + QStringLiteral("/report-b.txt")}));
    EXPECT_FALSE(found.controller.isRunning());

    // One report to the trash: the trash's search finds it alone.
    bool deleted = false;
    QObject::connect(page, &RemoteViewController::itemsDeleted,
                     [&](const QStringList &items, const QString &why) { deleted = items.size() == 1 && why.isEmpty(); });
    page->deleteItems({docs + QStringLiteral("/report-b.txt")});
    ASSERT_TRUE(spinUntil([&] { return deleted; }, 30000));
    WholeSearch trashed(page->accountUserDetails());
    trashed.start(QStringLiteral("report"), true);
    ASSERT_TRUE(spinUntil([&] { return trashed.ended; }, 30000));
    EXPECT_TRUE(trashed.failure.isEmpty()) << qPrintable(trashed.failure);
    ASSERT_EQ(trashed.names.size(), 1) << qPrintable(trashed.names.join(QLatin1Char(' ')));
    EXPECT_TRUE(trashed.names.at(0).endsWith(QStringLiteral("/report-b.txt"))) << qPrintable(trashed.names.at(0));

    // A key that matches nothing is a search without hits, not a failure:
    // one empty answer, then the end.
    WholeSearch none(page->accountUserDetails());
    none.start(QStringLiteral("no-such-name"));
    ASSERT_TRUE(spinUntil([&] { return none.ended; }, 30000));
    EXPECT_TRUE(none.failure.isEmpty()) << qPrintable(none.failure);
    EXPECT_EQ(none.dataCalls, 1);
    EXPECT_TRUE(none.names.isEmpty());

    // A search given up as it starts ends its tool; nothing of it arrives,
    // while a search started after it answers.
    WholeSearch given(page->accountUserDetails());
    given.start(QStringLiteral("report"));
    given.controller.cancelSearch();
    EXPECT_FALSE(given.controller.isRunning());
    EXPECT_TRUE(given.controller.searchWasCancelled());
    WholeSearch later(page->accountUserDetails());
    later.start(QStringLiteral("notes"));
    ASSERT_TRUE(spinUntil([&] { return later.ended; }, 30000));
    EXPECT_EQ(later.names.size(), 1);
    EXPECT_FALSE(given.ended) << "the given-up search reports nothing";
}
