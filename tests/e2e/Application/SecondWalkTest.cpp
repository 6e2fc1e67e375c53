// The new user's second walk with the application, the real daemon and the
// stand-ins: back up a folder, edit a note and add a file beside it, then
// bring the note back into its own folder from each road of the search page
// (a hit, a version of the hit, the hit deleted and taken from the trash).
// After each the edit and the new file are there and the restored copy lies
// beside the edit. The folder is typed once and stays through the searches;
// a restore's summary goes once the page shows something else. Screenshots
// are named second-walk-*.png.
#include "tests/e2e/Application/RestorePageFixture.h"

#include <QTableWidget>

namespace {

constexpr char kBackedUp[] = "as it was backed up";
constexpr char kEdit[] = "edited after the backup";
constexpr char kAdded[] = "added since the backup";

} // namespace

TEST_F(SearchPage, TheSecondWalkBringsTheNoteBackBesideItsEditAndTheNewFileFromEachRoadOfTheSearch)
{
    addFile(QStringLiteral("Notes/note.txt"), kBackedUp, 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    const QString notes = data() + QStringLiteral("/Notes");
    addFile(QStringLiteral("Notes/note.txt"), kEdit, 1700000000);
    addFile(QStringLiteral("Notes/new.txt"), kAdded, 1700000000);
    giveTree(home());

    // What each road must leave: the edit and the new file as they are, one
    // more restored copy beside the edit, and no hidden name.
    qsizetype copies = 0;
    const auto expectBesideTheEdit = [&](const char *road) {
        ++copies;
        const QStringList all = QDir(notes).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(readAll(notes + QStringLiteral("/note.txt")), QByteArray(kEdit)) << road;
        EXPECT_EQ(readAll(notes + QStringLiteral("/new.txt")), QByteArray(kAdded)) << road;
        const QStringList beside = QDir(notes).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
        EXPECT_EQ(beside.size(), copies) << road << ": " << all.join(QLatin1Char(' ')).toStdString();
        for (const QString &name : beside)
            EXPECT_EQ(readAll(notes + QLatin1Char('/') + name), QByteArray(kBackedUp)) << road << ": " << name.toStdString();
        EXPECT_EQ(all.size(), 2 + copies) << road << ": " << all.join(QLatin1Char(' ')).toStdString();
    };

    SearchViewController *page = controller->searchViewController();
    SearchView *view = page->searchView();
    ASSERT_NE(view, nullptr);
    view->resize(900, 620);
    // Found, ticked, and to come back into its own folder. The user types
    // the folder once: a later search keeps it (the account's kept folder
    // does not take its place), and it no longer shows the summary of a
    // restore of the hits it replaced.
    bool typed = false;
    const auto findTheNote = [&] {
        view->mSearchField->setText(QStringLiteral("note"));
        ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
        ASSERT_EQ(view->mHits->rowCount(), 1) << "the new file was never backed up";
        view->mHits->setData(view->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
        EXPECT_FALSE(view->mRestoreSummaryPanel->isVisibleTo(view)) << qPrintable(view->mRestoreSummaryTextView->toPlainText());
        if (!typed)
            view->mRestoreDestinationLabel->setText(notes);
        typed = true;
        EXPECT_EQ(view->mRestoreDestinationLabel->toolTip(), notes) << "the folder the user typed was lost";
    };
    // Runs one restore of the page to its end; the question about the
    // edited note, when the page asks it, is answered with its default
    // (Keep Both) and its text returned.
    const auto restoreAndWait = [&](int detailedType, const std::function<void()> &start, const QString &shot) {
        const qsizetype before = completions(detailedType);
        return answerExistingFilesQuestion(
            nullptr,
            [&] {
                start();
                ASSERT_TRUE(spinUntil([&] { return completions(detailedType) > before && !controller->remoteViewController()->isRestoreRunning(); },
                                      90000))
                    << qPrintable(view->mOutputLabel->text()) << qPrintable(reportsOf(detailedType));
            },
            shot);
    };

    // A hit: it comes back by its name into the folder chosen.
    ASSERT_NO_FATAL_FAILURE(findTheNote());
    saveScreenshot(view, QStringLiteral("second-walk-1-hit"));
    const QString question =
        restoreAndWait(4, [&] { EXPECT_EQ(page->restoreCheckedHits(), QString()); }, QStringLiteral("second-walk-2-question"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(question.contains(QStringLiteral("note.txt"))) << "the page asks about the edited note: " << qPrintable(question);
    expectBesideTheEdit("a hit");
    EXPECT_TRUE(view->mRestoreSummaryPanel->isVisibleTo(view));
    EXPECT_TRUE(view->mRestoreSummaryTextView->toPlainText().contains(QStringLiteral("Restored to: ") + notes))
        << qPrintable(view->mRestoreSummaryTextView->toPlainText());
    saveScreenshot(view, QStringLiteral("second-walk-3-hit-restored"));

    // The hit's version, from its versions panel, with the hits as they
    // are: the hit's restore summary stays until the version's restore
    // starts, which has no summary of its own and so shows none after.
    bool listed = false;
    QObject::connect(page->versionViewController(), &VersionViewController::versionsListed, [&](bool well) { listed = well; });
    view->mVersionsButton->click();
    ASSERT_TRUE(spinUntil([&] { return listed; }, 30000)) << qPrintable(view->mOutputLabel->text());
    VersionViewController *panel = page->versionViewController();
    ASSERT_EQ(panel->view()->mVersionTableView->rowCount(), 1);
    panel->selectRow(0);
    saveScreenshot(view, QStringLiteral("second-walk-4-version"));
    restoreAndWait(6, [&] { panel->view()->mRestoreVersionButton->click(); }, {});
    ASSERT_FALSE(HasFatalFailure());
    expectBesideTheEdit("a version");
    EXPECT_FALSE(view->mRestoreSummaryPanel->isVisibleTo(view)) << "the hit's summary stands under the version's restore: "
                                                                 << qPrintable(view->mRestoreSummaryTextView->toPlainText());

    // The hit deleted from the account, then restored from the trash: the
    // local edit was never part of the deletion.
    ASSERT_NO_FATAL_FAILURE(findTheNote());
    QString failure = QStringLiteral("no answer");
    QObject::connect(page, &SearchViewController::trashChanged, [&](const QStringList &, const QString &why) { failure = why; });
    answerAlert("deleteQuestion", true, [&] { EXPECT_TRUE(finished(page, [&] { view->mDeleteButton->click(); })); });
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    SearchViewController *trash = controller->trashViewController();
    ASSERT_TRUE(finished(trash, [&] { trash->listTrash(); }));
    SearchView *trashView = trash->searchView();
    ASSERT_EQ(trashView->mHits->rowCount(), 1);
    trashView->resize(900, 620);
    trashView->mRestoreDestinationLabel->setText(notes);
    trashView->mHits->setData(trashView->mHits->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    saveScreenshot(trashView, QStringLiteral("second-walk-5-trash"));
    restoreAndWait(3, [&] { EXPECT_EQ(trash->restoreCheckedHits(), QString()); }, {});
    ASSERT_FALSE(HasFatalFailure());
    expectBesideTheEdit("the trash");
    saveScreenshot(trashView, QStringLiteral("second-walk-6-trash-restored"));
    // The trash listed again replaces the items that summary told of.
    EXPECT_TRUE(trashView->mRestoreSummaryPanel->isVisibleTo(trashView));
    ASSERT_TRUE(finished(trash, [&] { trash->listTrash(); }));
    EXPECT_FALSE(trashView->mRestoreSummaryPanel->isVisibleTo(trashView))
        << "a summary of items the page no longer shows: " << qPrintable(trashView->mRestoreSummaryTextView->toPlainText());
}
