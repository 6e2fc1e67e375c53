// The search page of an account of the older type whose transfers go
// straight to the server (no tunnel chosen), in real windows on a display
// with a window manager: the daemon backs a folder up to a real rsync
// daemon, the search finds three files, and the application restores them
// itself through its two-engine manager of the rsync-style client, with the
// progress and end on the page; a restore is stopped from the page as its
// engines start; the restore's session log, with its counts, is on the
// log page's index. Each state is photographed from the screen
// (build/screenshots/search-older-*.png).
#include "tests/e2e/Application/OlderServer/RestorePageOlderServerFixture.h"
#include "tests/e2e/Application/OnDisplay/ScreenPhotograph.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDirIterator>
#include <QProgressBar>

namespace {

void shootScreen(KVMainController *app, const QString &step)
{
    EXPECT_TRUE(photographScreen(app->mainWindow(), QStringLiteral("search-older-%1").arg(step))) << qPrintable(step);
}

class SearchPage : public RestorePageOlderServer
{
protected:
    // Backs the files added up straight to the server (no tunnel, for the
    // daemon and the application), opens the search page from the restore
    // page on the screen and searches for key; the page, or null when a
    // step failed. The computer's folder goes into *computer.
    SearchViewController *searchOnScreen(const QString &key, QString *computer)
    {
        choosePreferences({{QStringLiteral("SKeyL"), false}});
        RemoteViewController *page = backUpAndOpenRestorePage(computer);
        if (!page)
            return nullptr;
        controller->mainWindow()->resize(1180, 760);
        if (!showActive(controller->mainWindow()))
            return nullptr;
        giveTree(home());
        page->restoreView()->mSearchButton->click();
        SearchViewController *search = controller->searchViewController();
        SearchView *view = search->searchView();
        if (!view)
            return nullptr;
        std::optional<bool> ended;
        const QMetaObject::Connection once =
            QObject::connect(search, &SearchViewController::searchFinished, [&](bool success) { ended = success; });
        view->mSearchField->setText(key);
        view->mSearchButton->click();
        const bool came = spinUntil([&] { return ended.has_value(); }, 60000);
        QObject::disconnect(once);
        EXPECT_TRUE(came && *ended) << qPrintable(view->mOutputLabel->text());
        return came && *ended ? search : nullptr;
    }
};

} // namespace

TEST_F(SearchPage, AnOlderAccountsHitsComeBackThroughTheTwoEngineManagerWithProgressAndItsEnd)
{
    QByteArray big(2 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype at = 0; at < big.size(); ++at)
        big[at] = char((at * 131) % 251);
    addFile(QStringLiteral("Docs/report one.txt"), "the report", 1600000000);
    addFile(QStringLiteral("Notes/report two.txt"), "the second report", 1600003600);
    addFile(QStringLiteral("Big/report-scan.bin"), big, 1600007200);
    addFile(QStringLiteral("other.txt"), "no hit", 1600000000);
    QString computer;
    SearchViewController *search = searchOnScreen(QStringLiteral("report"), &computer);
    ASSERT_NE(search, nullptr);
    SearchView *view = search->searchView();
    ASSERT_EQ(view->mHits->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        search->setChecked(row, true);
    const QString chosen = home() + QStringLiteral("/FromSearch");
    QDir().mkpath(chosen);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(chosen);
    shootScreen(controller.get(), QStringLiteral("1-ticked"));

    const qsizetype daemonRestores = restoreReports(0, 4);
    ASSERT_EQ(search->restoreCheckedHits(), QString());
    ASSERT_NE(search->olderAccountTransfer(), nullptr) << "the application's own manager restores them";
    EXPECT_TRUE(view->mTransferRow->isVisibleTo(view));
    // Named files only: every list is written as the restore starts, and
    // the bar shows its share of their whole.
    EXPECT_EQ(view->mTransferProgress->maximum(), 100);
    EXPECT_EQ(view->mTransferProgress->format(),
              QStringLiteral("%p% of %1").arg(TRUtility::formatedFileSizeAsString(10 + 17 + big.size())));
    EXPECT_FALSE(view->mRestoreButton->isEnabled()) << "one restore at a time";
    // Drawn at once: the restore ends in fewer turns than a photograph of
    // the screen waits for.
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("search-older-2-running")));
    int highest = 0;
    ASSERT_TRUE(spinUntil([&] {
        highest = std::max(highest, view->mTransferProgress->value());
        return search->olderAccountTransfer() == nullptr;
    }, 120000)) << qPrintable(view->mTransferLabel->text());
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("The restore finished: 3 file(s) restored."));
    EXPECT_GT(highest, 0) << "the page showed how far the restore was";
    EXPECT_FALSE(view->mTransferRow->isVisibleTo(view));
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    EXPECT_EQ(restoreReports(0, 4), daemonRestores) << "the daemon restored nothing of it";
    const QString below = chosen + QLatin1Char('/') + computer + data();
    EXPECT_EQ(readAll(below + QStringLiteral("/Docs/report one.txt")), QByteArray("the report"))
        << qPrintable(QStringList(filesBelow(chosen).keys()).join(QLatin1Char('\n')));
    EXPECT_EQ(readAll(below + QStringLiteral("/Notes/report two.txt")), QByteArray("the second report"));
    EXPECT_EQ(readAll(below + QStringLiteral("/Big/report-scan.bin")), big);
    // Its session log, for the log page.
    const QDir sessions(home() + QStringLiteral("/.local/state/kavora/logs/Sessions"));
    const QStringList logs = sessions.entryList({QStringLiteral("Restore_*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << qPrintable(sessions.path());
    const QByteArray log = readAll(sessions.filePath(logs.first()));
    EXPECT_TRUE(log.startsWith("The restore finished: 3 file(s) restored.\n")) << log.constData();
    EXPECT_TRUE(log.contains("Files considered for restore: 3\nFiles restored: 3\nFiles not restored: 0\n")) << log.constData();
    // The day's log index names it, as the log page reads it.
    bool indexed = false;
    QDirIterator index(sessions.path(), QDir::Files, QDirIterator::Subdirectories);
    while (index.hasNext() && !indexed) {
        const QString path = index.next();
        indexed = !path.contains(QLatin1String("/Restore_")) && readAll(path).contains(logs.first().toUtf8());
    }
    EXPECT_TRUE(indexed) << "no log index names " << qPrintable(logs.first());
    shootScreen(controller.get(), QStringLiteral("3-restored"));

    // A restore of the big file stopped from the page as its engines start.
    for (int row = 0; row < 3; ++row)
        search->setChecked(row, view->mHits->text(row, 0).endsWith(QLatin1String("report-scan.bin")));
    const QString slow = home() + QStringLiteral("/Stopped");
    QDir().mkpath(slow);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(slow);
    ASSERT_EQ(search->restoreCheckedHits(), QString());
    ASSERT_NE(search->olderAccountTransfer(), nullptr);
    EXPECT_TRUE(search->olderAccountTransfer()->isRunning());
    view->mTransferStopButton->click();
    EXPECT_FALSE(view->mTransferStopButton->isEnabled()) << "a stop asked for is not asked again";
    ASSERT_TRUE(spinUntil([&] { return search->olderAccountTransfer() == nullptr; }, 30000));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("The restore was stopped."));
    EXPECT_NE(readAll(slow + QLatin1Char('/') + computer + data() + QStringLiteral("/Big/report-scan.bin")), big)
        << "the file was not all there when it stopped";
    shootScreen(controller.get(), QStringLiteral("4-stopped"));
}


// A folder found by its name comes back whole on the direct road: the
// manager's folder search lists the files below it through the daemon, and
// its engines restore them all, sub-folders too.
TEST_F(SearchPage, AnOlderAccountsFolderFoundByNameIsRestoredWholeThroughTheManagersFolderSearch)
{
    addFile(QStringLiteral("Projects/Budget 2025/plan.txt"), "the plan", 1600000000);
    addFile(QStringLiteral("Projects/Budget 2025/Receipts/march.txt"), "march", 1600003600);
    addFile(QStringLiteral("Projects/old-notes.txt"), "no hit", 1600000000);
    addFile(QStringLiteral("Budget.txt"), "a file named so", 1600007200);
    QString computer;
    SearchViewController *search = searchOnScreen(QStringLiteral("budget"), &computer);
    ASSERT_NE(search, nullptr);
    SearchView *view = search->searchView();
    const QString top = QLatin1Char('/') + computer + data();
    QStringList found;
    int folderRow = -1;
    for (int row = 0; row < search->searchResult().size(); ++row) {
        const QVariantMap hit = search->searchResult().at(row).toMap();
        found << hit.value(QStringLiteral("FileName")).toString();
        if (hit.value(QStringLiteral("FileType")).toString() == QLatin1String("D"))
            folderRow = row;
    }
    found.sort();
    EXPECT_EQ(found, (QStringList{top + QStringLiteral("/Budget.txt"), top + QStringLiteral("/Projects/Budget 2025/")}));
    ASSERT_GE(folderRow, 0) << "the folder is a hit of its own";
    EXPECT_EQ(view->mHits->rowCount(), 2);
    search->setChecked(folderRow, true);
    const QString chosen = home() + QStringLiteral("/FolderBack");
    QDir().mkpath(chosen);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(chosen);
    shootScreen(controller.get(), QStringLiteral("5-folder-hit"));

    const qsizetype daemonRestores = restoreReports(0, 4);
    ASSERT_EQ(search->restoreCheckedHits(), QString());
    ASSERT_NE(search->olderAccountTransfer(), nullptr) << "the application's own manager restores it";
    // The folder's files are still being looked for: the bar is busy, no
    // share of a whole not yet known.
    EXPECT_EQ(view->mTransferProgress->maximum(), 0);
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("search-older-5-listing")));
    ASSERT_TRUE(spinUntil([&] { return search->olderAccountTransfer() == nullptr; }, 120000))
        << qPrintable(view->mTransferLabel->text());
    EXPECT_EQ(view->mTransferProgress->maximum(), 100) << "the lists were all written";
    EXPECT_EQ(view->mTransferProgress->format(), QStringLiteral("%p% of %1").arg(TRUtility::formatedFileSizeAsString(8 + 5)));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("The restore finished: 2 file(s) restored."));
    EXPECT_EQ(restoreReports(0, 4), daemonRestores) << "the daemon restored nothing of it";
    const QString below = chosen + QLatin1Char('/') + computer + data();
    EXPECT_EQ(readAll(below + QStringLiteral("/Projects/Budget 2025/plan.txt")), QByteArray("the plan"))
        << qPrintable(QStringList(filesBelow(chosen).keys()).join(QLatin1Char('\n')));
    EXPECT_EQ(readAll(below + QStringLiteral("/Projects/Budget 2025/Receipts/march.txt")), QByteArray("march"));
    EXPECT_FALSE(QFileInfo::exists(below + QStringLiteral("/Projects/old-notes.txt"))) << "only the folder found";
    EXPECT_FALSE(QFileInfo::exists(below + QStringLiteral("/Budget.txt"))) << "a hit not ticked stays";
    shootScreen(controller.get(), QStringLiteral("6-folder-restored"));
}

// The page's own restore is no daemon job: signing out asks about it all
// the same, and Yes stops it (held first, so that it cannot end on its own
// while the question is up).
TEST_F(SearchPage, SigningOutAsksAboutThePagesOwnRestoreAndYesStopsIt)
{
    QByteArray big(2 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype at = 0; at < big.size(); ++at)
        big[at] = char((at * 127) % 241);
    addFile(QStringLiteral("Big/report-scan.bin"), big, 1600007200);
    QString computer;
    SearchViewController *search = searchOnScreen(QStringLiteral("report"), &computer);
    ASSERT_NE(search, nullptr);
    SearchView *view = search->searchView();
    ASSERT_EQ(view->mHits->rowCount(), 1);
    search->setChecked(0, true);
    const QString chosen = home() + QStringLiteral("/SignedOut");
    QDir().mkpath(chosen);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(chosen);
    ASSERT_EQ(search->restoreCheckedHits(), QString());
    ASSERT_NE(search->olderAccountTransfer(), nullptr);
    view->mTransferPauseButton->click();
    ASSERT_TRUE(search->olderAccountTransfer()->mPauseState());

    const QString asked = answerAlert("AlertPanel", true, [this] { controller->loginViewController()->DisconnectAccount(true); },
                                      nullptr, QStringLiteral("search-older-7-sign-out-asked"));
    EXPECT_TRUE(asked.contains(QLatin1String("in progress"))) << qPrintable(asked);
    ASSERT_TRUE(spinUntil([&] { return search->olderAccountTransfer() == nullptr; }, 30000)) << "the restore went on after the sign-out";
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("The restore was stopped."));
    EXPECT_NE(readAll(chosen + QLatin1Char('/') + computer + data() + QStringLiteral("/Big/report-scan.bin")), big)
        << "the file was all there when it stopped";
    shootScreen(controller.get(), QStringLiteral("8-signed-out"));
}
