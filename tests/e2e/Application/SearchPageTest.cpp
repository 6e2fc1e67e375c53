// The search page with the real daemon and the stand-ins: 2,500 backed-up
// files are found by name and paged through 1000 at a time (a page seen
// before comes back without a tool run), two hits are ticked and restored
// into a chosen folder, and a hit's versions are listed. Screenshots of
// the page go to the build folder.
#include "ApplicationRoadFixture.h"
#include "BackupView.h"
#include "BackupViewController.h"
#include "KVMainController.h"
#include "KVTabViewController.h"
#include "SearchView.h"
#include "SearchViewController.h"
#include "SpinUntil.h"
#include "StovaSearchController.h"
#include "VersionView.h"
#include "VersionViewController.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Drives a real KVMainController through its widgets and judges the outcome from two sources: the
// progress reports it routes and the state of the search view. Sign-in starts the collection of
// reports in one list, and backups and restores are recognised as ended by counting matching
// entries in it. Searches and page moves are instead awaited through the search controller's own
// finished signal. The test body depends on its order, since files must exist before the backup,
// and the backup must complete before the search can find them.
class SearchPage : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        // The controller goes before the base fixture is torn down. Left to the destructor it
        // would outlive that teardown and also the report list, which is declared after it and so
        // destroyed first, while the connected lambda still appends to that list.
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    bool openApplication()
    {
        controller = std::make_unique<KVMainController>();
        // Connected before signing in, so that reports sent during sign-in are kept too.
        QObject::connect(controller.get(), &KVMainController::progressRouted,
                         [this](const QVariantMap &report) { routed << report; });
        return signInThroughTheForm(*controller);
    }

    qsizetype completions(int detailedType) const
    {
        // A key absent from a report reads as 0, so a report of progressType 6 without
        // operationDetailedType counts under type 0.
        return std::count_if(routed.cbegin(), routed.cend(), [detailedType](const QVariantMap &r) {
            return r.value("progressType").toInt() == 6 && r.value("operationDetailedType").toInt() == detailedType;
        });
    }

    bool backUpFromThePage()
    {
        // Reports pile up over the whole test, so the wait is for a rise above this count. The
        // second backup would otherwise be satisfied at once by the report of the first. Either
        // type, 0 or 1, ends the wait.
        const qsizetype before = completions(0) + completions(1);
        BackupViewController *backup = controller->backupViewController();
        if (!spinUntil([&] { return backup->view()->startBackupImmdtly->isEnabled(); }, 30000))
            return false;
        backup->view()->startBackupImmdtly->click();
        return spinUntil([&] { return completions(0) + completions(1) > before; }, 180000);
    }

    // Runs the search the page's field holds, or a page move, to its end.
    bool finished(const std::function<void()> &start)
    {
        bool done = false;
        bool success = false;
        // Connected before start() runs, because the signal may come while start() is still on the
        // stack.
        const QMetaObject::Connection connection = QObject::connect(
            controller->searchViewController(), &SearchViewController::searchFinished, [&](bool well) {
                done = true;
                success = well;
            });
        start();
        const bool ended = spinUntil([&] { return done; }, 60000);
        // The lambda holds references to this call's locals, so after a timeout a late signal
        // would write to variables that no longer exist.
        QObject::disconnect(connection);
        return ended && success;
    }

    static QStringList filesBelow(const QString &folder)
    {
        // Folders are dropped and duplicates kept, so a comparison with this list also fails on an
        // extra file.
        QStringList names;
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            names << QFileInfo(files.next()).fileName();
        names.sort();
        return names;
    }

    std::unique_ptr<KVMainController> controller;
    QList<QVariantMap> routed;
};

} // namespace

TEST_F(SearchPage, FindTwentyFiveHundredHitsPageThroughThemRestoreTwoAndShowAHitsVersions)
{
    // Ten folders of 250 files: 1234 becomes Hits/4/hit-1234.txt. The padding to four digits makes
    // name order equal number order.
    for (int i = 0; i < 2500; ++i)
        addFile(QStringLiteral("Hits/%1/hit-%2.txt").arg(i / 250).arg(i, 4, 10, QLatin1Char('0')), QByteArray::number(i));
    addFile(QStringLiteral("Notes/report.txt"), "the first words", 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    addFile(QStringLiteral("Notes/report.txt"), "the second words, longer", 1600099999);
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";

    SearchViewController *page = controller->searchViewController();
    SearchView *view = page->searchView();
    ASSERT_NE(view, nullptr);
    view->resize(900, 620);
    view->mSearchField->setText(QStringLiteral("hit-"));
    ASSERT_TRUE(finished([&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    EXPECT_EQ(view->mTableView->rowCount(), 1000);
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1 - 1000 items"));
    EXPECT_FALSE(view->mPreviousButton->isEnabled());
    EXPECT_TRUE(view->mNextButton->isEnabled());
    saveScreenshot(view, QStringLiteral("search-results"));

    ASSERT_TRUE(finished([&] { view->mNextButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    const QString firstOfSecondPage = view->mTableView->item(0, 0)->text();
    ASSERT_TRUE(finished([&] { view->mNextButton->click(); }));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 2001 - 2500 items"));
    EXPECT_FALSE(view->mNextButton->isEnabled()) << "a page of fewer than 1000 is the last";
    // The last page holds 2500 - 2000 = 500 hits, and dropping duplicates proves that they are 500
    // different names.
    QStringList seen;
    for (const QVariant &hit : page->searchResult())
        seen << hit.toMap().value("FileName").toString();
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 500);

    // Back a page: read from what was kept, with no tool run.
    view->mPreviousButton->click();
    // Checked straight after the click, without spinning the event loop, so the kept page must
    // already be shown.
    EXPECT_FALSE(page->searchController()->isRunning());
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 2000 items"));
    EXPECT_EQ(view->mTableView->item(0, 0)->text(), firstOfSecondPage);

    // Two hits of this page restored into a chosen folder.
    const QString chosen = home() + QStringLiteral("/Found");
    QDir().mkpath(chosen);
    giveTree(home());
    view->mTableView->item(0, 0)->setCheckState(Qt::Checked);
    view->mTableView->item(1, 0)->setCheckState(Qt::Checked);
    // Takes the first two results to be the ticked rows 0 and 1. Their order matters as well,
    // since filesBelow() returns sorted names.
    const QStringList wanted = {QFileInfo(page->searchResult().at(0).toMap().value("FileName").toString()).fileName(),
                                QFileInfo(page->searchResult().at(1).toMap().value("FileName").toString()).fileName()};
    view->mRestoreDestinationLabel->setText(chosen);
    view->mRestoreButton->click();
    // No baseline is needed here, as this is the first restore of the test.
    ASSERT_TRUE(spinUntil([&] { return completions(4) > 0; }, 90000)) << qPrintable(view->mOutputLabel->text());
    EXPECT_EQ(filesBelow(chosen), (QStringList{wanted.at(0), wanted.at(1)}));
    EXPECT_TRUE(spinUntil([&] { return view->mOutputLabel->text() == QStringLiteral("The restore finished."); }, 5000))
        << qPrintable(view->mOutputLabel->text());

    // The versions of a hit.
    view->mSearchField->setText(QStringLiteral("report"));
    ASSERT_TRUE(finished([&] { view->mSearchButton->click(); }));
    ASSERT_EQ(view->mTableView->rowCount(), 1);
    // Stays false when the listing reports failure, so that case ends in the timeout below.
    bool listed = false;
    QObject::connect(page->versionViewController(), &VersionViewController::versionsListed, [&](bool well) { listed = well; });
    view->mTableView->selectRow(0);
    view->mVersionsButton->click();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000)) << qPrintable(page->versionViewController()->fileLabel());
    // One row per backup of report.txt, whose content, length and time changed between the two
    // runs, while the search above gave a single hit for both.
    EXPECT_EQ(page->versionViewController()->view()->mVersionTableView->rowCount(), 2);
    saveScreenshot(view, QStringLiteral("versions-search"));
}
