// Who sees a restore's summary, with the real daemon and the stand-ins. The
// daemon tells every application signed in to the account of its restores:
// a restore another desktop user of this computer runs on the same account
// shows its progress on alice's restore page, but its summary is that
// user's, not alice's; her own restore shows hers. A restore the scheduler
// runs shows no summary, and the scheduler's summary beside the tab list
// says that it runs and, once it has ended, when it runs next.
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "tests/e2e/Application/RestorePageFixture.h"

TEST_F(RestorePage, AnotherDesktopUsersRestoreShowsItsProgressHereButNoSummaryWhileAlicesOwnShowsHers)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(150000, 'a'), 1600000000);
    addFile(QStringLiteral("Docs/b.txt"), "bee", 1600003600);
    ASSERT_NO_FATAL_FAILURE(signInTheOtherUser());
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty());
    RestoreView *view = page->restoreView();

    // Carol's own application asks the daemon (the test's channel stands
    // in for it) to restore a.txt into her folder; it runs slowly enough
    // for its progress to be seen on alice's page.
    // The stand-in keeps the account in a folder of this machine, which
    // the storage tool run with carol's rights must write too.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rwX"), storage()}), 0);
    slowTheStandIn(50000);
    const QString carols = otherHome() + QStringLiteral("/Data");
    QVariantMap request = restoreRequest(
        2, {{QStringLiteral("restoreLocation"), carols},
            {QStringLiteral("restoreSetSize"), QVariantList{QVariantMap{{QStringLiteral("FileName"), QLatin1Char('/') + docs + QStringLiteral("/a.txt")},
                                                                        {QStringLiteral("FileType"), QStringLiteral("File")},
                                                                        {QStringLiteral("fileSize"), 150000}}}}});
    request.insert(QStringLiteral("profileName"), kOtherProfile);
    bool progressShown = false;
    QObject::connect(controller.get(), &KVMainController::progressRouted, [&](const QVariantMap &report) {
        if (report.value("profileName").toString() == kOtherProfile && report.value("progressType").toInt() == 1)
            progressShown = progressShown || (view->mProgressPanel->isVisibleTo(view) && page->isRestoreRunning());
    });
    sendOperation(request);
    ASSERT_TRUE(spinUntil([&] { return !restoreCompletion(0).isEmpty(); }, 90000)) << qPrintable(trace("InteractiveTrace.log").right(3000));
    const QVariantMap carolsEnd = restoreCompletion(0);
    EXPECT_EQ(carolsEnd.value("profileName").toString(), kOtherProfile);
    EXPECT_EQ(carolsEnd.value("operationData").toMap().value("completionStatus").toInt(), 0);
    EXPECT_EQ(carolsEnd.value("operationData").toMap().value("shouldShowDisplaySummary").toString(), QStringLiteral("1"))
        << "carol's application shows her the summary";
    QDirIterator restored(carols, {QStringLiteral("a.txt")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(restored.hasNext()) << "restored for carol";
    EXPECT_EQ(readAll(restored.next()), QByteArray(150000, 'a'));
    EXPECT_EQ(QFileInfo(restored.filePath()).ownerId(), 1001u) << "with carol's rights";
    EXPECT_TRUE(progressShown) << "alice's page showed the run while it went";
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    EXPECT_FALSE(view->mRestoreSummaryPanel->isVisibleTo(view)) << qPrintable(page->summaryText());
    EXPECT_FALSE(view->mStatusLabel->isVisibleTo(view)) << qPrintable(view->mStatusLabel->text());
    saveScreenshot(view, QStringLiteral("restore-other-user-ended"));

    // Alice's own restore ends with her summary.
    slowTheStandIn(0);
    RestoreTreeModel *tree = page->treeModel();
    tree->setData(tree->indexForPath(docs + QStringLiteral("/b.txt")), Qt::Checked, Qt::CheckStateRole);
    const QString mine = restoreTheTickedInto(QStringLiteral("Mine"), QStringLiteral("restore-own-ticked"));
    ASSERT_TRUE(page->isRestoreRunning()) << qPrintable(view->mStatusLabel->text());
    ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 90000));
    ASSERT_TRUE(spinUntil([&] { return view->mRestoreSummaryPanel->isVisibleTo(view); }, 5000));
    EXPECT_TRUE(page->summaryText().startsWith(QStringLiteral("The restore finished."))) << qPrintable(page->summaryText());
    EXPECT_TRUE(page->summaryText().contains(mine)) << qPrintable(page->summaryText());
    EXPECT_EQ(readAll(mine + QStringLiteral("/b.txt")), QByteArray("bee"));
    EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/a.txt"))) << "carol's restore was hers";
    saveScreenshot(view, QStringLiteral("restore-own-summary"));
}

TEST_F(RestorePage, AScheduledRestoreShowsNoSummaryAndTheSchedulersSummaryThenShowsItsNextRun)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(150000, 's'), 1600000000);
    addFile(QStringLiteral("other.txt"), "not ticked", 1600000000);
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty());
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    tree->setData(tree->indexForPath(docs), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return page->restoresetViewController()->restoreFiles() == QStringList{docs}; }, 5000));

    // The restore is scheduled for a few seconds from now on the scheduler's
    // restore tab, opened from the page.
    const QString into = scheduleTheRestoreSoon(QStringLiteral("Scheduled"));
    ASSERT_FALSE(HasFailure());
    controller->tabViewController()->displayRestoreView();
    SchedulerController *schedules = controller->schedulerController();
    SchedulerView *scheduler = schedules->view();

    // From here on the scheduler's summary changes only when the restore
    // page asks for it: its own refresh every few seconds is stopped.
    const QList<QTimer *> refreshes = schedules->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(refreshes.isEmpty());
    for (QTimer *refresh : refreshes)
        refresh->stop();
    QStringList headings;
    QString shownNext;
    QObject::connect(schedules, &SchedulerController::schedulerSummaryChanged, [&](const QString &heading, const QString &text) {
        headings << heading;
        shownNext = text;
    });
    slowTheStandIn(50000);
    ASSERT_TRUE(spinUntil([&] { return !restoreCompletion(1).isEmpty(); }, 120000)) << qPrintable(trace("ScheduleTrace.log"));
    const QVariantMap end = restoreCompletion(1);
    EXPECT_EQ(end.value("profileName").toString(), kProfile);
    EXPECT_EQ(end.value("operationData").toMap().value("completionStatus").toInt(), 0);
    EXPECT_EQ(end.value("operationData").toMap().value("shouldShowDisplaySummary").toString(), QStringLiteral("0"));
    EXPECT_EQ(readAll(into + QStringLiteral("/Docs/a.txt")), QByteArray(150000, 's'));
    EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/other.txt"))) << "unticked";

    // The run was told beside the tab list while it went, and its next
    // run (tomorrow, at the same time) once it had ended.
    EXPECT_TRUE(headings.contains(QStringLiteral("Scheduled restore is in progress..."))) << qPrintable(headings.join(QLatin1Char('|')));
    const QString tomorrow = KVDisplayFormat::date(QDateTime(QDate::currentDate().addDays(1), QTime(12, 0)));
    ASSERT_TRUE(spinUntil([&] { return shownNext.startsWith(tomorrow); }, 10000))
        << qPrintable(shownNext) << " | " << qPrintable(headings.join(QLatin1Char('|')));
    EXPECT_EQ(headings.last(), QStringLiteral("Next Scheduled Event"));
    EXPECT_EQ(scheduler->mNextEventLabel->text(), shownNext);
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(page->isInteractive()) << "the next restore of the page is the user's";
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    EXPECT_FALSE(view->mRestoreSummaryPanel->isVisibleTo(view)) << qPrintable(page->summaryText());
    saveScreenshot(controller->mainWindow(), QStringLiteral("restore-scheduled-next-event"));
}

// A scheduled restore into a folder that holds a note edited since an
// earlier restore: nobody is there to ask, so both stay, the restored copy
// beside the note, and the run's counts say so.
TEST_F(RestorePage, AScheduledRestoreOverANoteEditedSinceKeepsBothWithoutAsking)
{
    addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    addFile(QStringLiteral("other.txt"), "not ticked", 1600000000);
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    const QString notes = backUpAndOpen(QStringLiteral("Notes"));
    ASSERT_FALSE(notes.isEmpty());
    RestoreTreeModel *tree = page->treeModel();
    tree->setData(tree->indexForPath(notes), Qt::Checked, Qt::CheckStateRole);
    ASSERT_TRUE(spinUntil([&] { return page->restoresetViewController()->restoreFiles() == QStringList{notes}; }, 5000));
    const QString folder = home() + QStringLiteral("/Scheduled/Notes");
    QDir().mkpath(folder);
    QFile edited(folder + QStringLiteral("/note.txt"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("edited after an earlier restore");
    edited.close();
    giveTree(home());

    const QString question = answerExistingFilesQuestion("mReplaceButton", [&] {
        scheduleTheRestoreSoon(QStringLiteral("Scheduled"));
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(spinUntil([&] { return !restoreCompletion(1).isEmpty(); }, 120000)) << qPrintable(trace("ScheduleTrace.log"));
    });
    EXPECT_TRUE(question.isEmpty()) << "nobody is asked: " << qPrintable(question);
    const QVariantMap end = restoreCompletion(1);
    EXPECT_EQ(end.value("operationData").toMap().value("completionStatus").toInt(), 0);
    EXPECT_EQ(end.value("operationData").toMap().value("statsData").toMap().value("fileCountKeptBothForEngine").toInt(), 1)
        << qPrintable(trace("InteractiveTrace.log"));
    EXPECT_EQ(readAll(folder + QStringLiteral("/note.txt")), QByteArray("edited after an earlier restore"));
    const QStringList beside = QDir(folder).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << qPrintable(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + beside.constFirst()), QByteArray("as it was backed up"));
}
