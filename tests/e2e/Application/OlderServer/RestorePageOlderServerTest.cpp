// The restore page of an account of the older type, all the way: the
// daemon backs a folder up through the tunnel to a real rsync daemon, the
// application signs in, lists the account through its web host's listing
// script (the stand-in reads the same module folder the rsync daemon
// serves), a folder and two files are ticked and restored into a chosen
// folder by the daemon through the tunnel, with progress and summary in the
// page. Screenshots: restore-older-server-*.png.
#include "tests/e2e/Application/OlderServer/RestorePageOlderServerFixture.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/Backup/ProgressViewController.h"
#include "Kavora/Shell/KVMainWindow.h"

#include <QTimer>

namespace {

// The backup page of an older account: its runs come from the older
// engine, whose "Progress" frames the page shows.
class BackupPage : public RestorePageOlderServer
{
};

} // namespace

TEST_F(BackupPage, AnOlderEnginesBackupShowsItsProgressAndItsSummaryOnThePage)
{
    for (int index = 0; index < 40; ++index)
        addFile(QStringLiteral("Docs/file-%1.txt").arg(index), QByteArray(2000000, char('a' + index % 26)));
    signInOlder();
    startDaemon();
    ASSERT_TRUE(signInThroughTheForm()) << qPrintable(controller->loginViewController()->view()->mErrorLabel->text());
    controller->mainWindow()->resize(900, 640);
    controller->mainWindow()->show();
    controller->tabViewController()->selectRow(0);
    BackupViewController *page = controller->backupViewController();
    bool sawRunning = false;
    QString progressLine;
    QObject::connect(page, &BackupViewController::runningChanged, [&](bool running) { sawRunning |= running; });
    bool summary = false;
    QObject::connect(page, &BackupViewController::summaryShown, [&] { summary = true; });
    ProgressView *panel = page->progressViewController()->view();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (progressLine.isEmpty() && !panel->mFilePath->toolTip().trimmed().isEmpty()) {
            progressLine = panel->mFilePath->toolTip();
            saveScreenshot(controller->mainWindow(), QStringLiteral("backup-page-older-progress"));
        }
    });
    watch.start(1);
    // The older engine's run of the account, as the monitor starts it; the
    // application's files of the sign-in are alice's, as on her desktop.
    giveTree(home());
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_TRUE(spinUntil([&] { return summary; }, 120000)) << qPrintable(trace("DaemonTrace.log").right(3000));
    watch.stop();
    EXPECT_TRUE(sawRunning) << "the page went to the running state";
    EXPECT_FALSE(progressLine.isEmpty()) << "the panel named the file under way";
    saveScreenshot(controller->mainWindow(), QStringLiteral("backup-page-older-summary"));
    const QString text = page->summaryText();
    EXPECT_TRUE(text.contains(QLatin1String("Files considered for backup: 40"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QLatin1String("Files backed up now: 40"))) << qPrintable(text);
    EXPECT_FALSE(page->mBackupRunning());
    EXPECT_FALSE(controller->currentProcess().contains(QStringLiteral("IntBackup"))) << "the job left the list";
}


TEST_F(RestorePageOlderServer, BrowseTickAFolderAndTwoFilesAndRestoreThemThroughTheTunnel)
{
    addFile(QStringLiteral("Docs/a.txt"), QByteArray(3000, 'a'), 1600000000);
    addFile(QStringLiteral("Docs/b c.txt"), "with a space", 1600003600);
    addFile(QStringLiteral("Docs/Deep/Ünïcødé 日本.txt"), "unicode", 1600007200);
    addFile(QStringLiteral("Docs/Deep/more/d.txt"), QByteArray(9000, 'd'), 1600010800);
    addFile(QStringLiteral("Docs/left.txt"), "not ticked");
    addFile(QStringLiteral("Music/m.mp3"), QByteArray(7000, 'm'));
    QString computer;
    RemoteViewController *page = backUpAndOpenRestorePage(&computer);
    ASSERT_NE(page, nullptr);
    RestoreTreeModel *tree = page->treeModel();
    const QString docs = computer + data() + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(docs)), 4);
    EXPECT_TRUE(page->restoreView()->mOutlineView->isColumnHidden(RestoreTreeModel::VersionColumn)) << "the account keeps no versions";
    // The size script counts the folder on the server in kilobytes.
    bool sized = false;
    QObject::connect(page, &RemoteViewController::folderSizeFetched, [&] { sized = true; });
    EXPECT_EQ(answerAlert("folderSizeNotice", true, [&] {
                  page->getFolderSize(docs);
                  EXPECT_TRUE(spinUntil([&] { return sized; }, 30000)) << qPrintable(page->restoreView()->mStatusLabel->text());
              }),
              QStringLiteral("Folder Size: %1").arg(TRUtility::formatedFileSizeAsString(3000 + 12 + 7 + 9000 + 10)));
    // Once the page has listed every folder below it, the folder's size is
    // what those listings saw, bytes and files (the script counts no
    // files); its folders' rows are the listings' folders.
    ASSERT_TRUE(openFolders(page, docs + QStringLiteral("/Deep/more"))) << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_FALSE(tree->nodeForPath(docs + QStringLiteral("/Deep"))->isFile);
    sized = false;
    EXPECT_EQ(answerAlert("folderSizeNotice", true, [&] {
                  page->getFolderSize(docs);
                  EXPECT_TRUE(spinUntil([&] { return sized; }, 30000)) << qPrintable(page->restoreView()->mStatusLabel->text());
              }),
              QStringLiteral("Folder Size: %1\nFile Count: 5").arg(TRUtility::formatedFileSizeAsString(3000 + 12 + 7 + 9000 + 10)));

    tree->setData(tree->indexForPath(docs + QStringLiteral("/Deep")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(docs + QStringLiteral("/a.txt")), Qt::Checked, Qt::CheckStateRole);
    tree->setData(tree->indexForPath(docs + QStringLiteral("/b c.txt")), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = restoreTheTicked(page, QStringLiteral("Restored"), QStringLiteral("restore-older-server-ticked"));
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(restoreReports(0), 1) << "one restore reached the daemon";
    EXPECT_FALSE(page->isRestoreRunning());
    ASSERT_TRUE(spinUntil([&] { return page->restoreView()->mRestoreSummaryPanel->isVisibleTo(page->restoreView()); }, 5000));
    const QString summary = page->summaryText();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("The restore finished."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Files restored now: 4,"))) << qPrintable(summary);
    saveScreenshot(page->restoreView(), QStringLiteral("restore-older-server-summary"));

    // The older type keeps the account's path below the computer's folder
    // in the destination; the ticked items, and only they, are there.
    const QString restoredDocs = QStringLiteral("%1/%2/%2%3/Docs").arg(chosen, computer, data());
    QMap<QString, QByteArray> expected = filesBelow(data() + QStringLiteral("/Docs"));
    expected.remove(QStringLiteral("/left.txt"));
    EXPECT_EQ(filesBelow(restoredDocs), expected) << qPrintable(QStringList(filesBelow(chosen).keys()).join(QLatin1Char('\n')));
    EXPECT_EQ(QFileInfo(restoredDocs + QStringLiteral("/a.txt")).ownerId(), kAliceUid);
    EXPECT_EQ(QFileInfo(restoredDocs + QStringLiteral("/a.txt")).lastModified().toSecsSinceEpoch(), 1600000000);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("%1/%2/%2%3/Music").arg(chosen, computer, data())));
}

// The server keeps a nightly snapshot of the account in a folder at its
// top, served as a module of its own: the page lists it first, a file
// changed since is restored from it as it was then, into a chosen folder
// and into the folder it came from; the snapshot itself can be neither
// deleted nor offered for deletion.
TEST_F(RestorePageOlderServer, AFileIsRestoredAsTheNightlySnapshotKeptItAndTheSnapshotIsNeverDeleted)
{
    const QString changed = addFile(QStringLiteral("Docs/a.txt"), "as it was at night", 1600000000);
    addFile(QStringLiteral("Docs/b.txt"), "unchanged", 1600003600);
    signInOlder();
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0);
    const QString computer = computerFolderName();
    ASSERT_FALSE(computer.isEmpty()) << "nothing in the module";
    const QString snapshot = QStringLiteral("BackUp_nightly.3_snap");
    ASSERT_NO_FATAL_FAILURE(keepNightlySnapshot(snapshot, computer));
    const QString snapshotFolder = server->moduleFolder() + QLatin1Char('/') + snapshot;

    RemoteViewController *page = openRestorePage();
    ASSERT_NE(page, nullptr);
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_EQ(tree->rowCount(QModelIndex()), 2);
    EXPECT_EQ(tree->index(0, RestoreTreeModel::NameColumn).data().toString(), snapshot) << "the snapshot stands first";
    const QString docs = snapshot + QLatin1Char('/') + computer + data() + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->restoreView()->mStatusLabel->text());
    EXPECT_EQ(tree->rowCount(tree->indexForPath(docs)), 2);

    // The snapshot is the server's: no deletion, from the menu or otherwise.
    std::unique_ptr<QMenu> menu(page->contextMenuForIndex(tree->indexForPath(docs + QStringLiteral("/a.txt"))));
    EXPECT_EQ(menu->findChild<QAction *>(QStringLiteral("mDeleteMenuItem")), nullptr);
    QString refusal;
    QObject::connect(page, &RemoteViewController::itemsDeleted, [&](const QStringList &, const QString &why) { refusal = why; });
    page->deleteItems({docs + QStringLiteral("/a.txt")});
    EXPECT_EQ(refusal, QStringLiteral("The snapshot files selected cannot be deleted."));
    EXPECT_TRUE(QFileInfo::exists(snapshotFolder + QLatin1Char('/') + computer + changed));

    tree->setData(tree->indexForPath(docs + QStringLiteral("/a.txt")), Qt::Checked, Qt::CheckStateRole);
    const QString chosen = restoreTheTicked(page, QStringLiteral("FromSnapshot"), QStringLiteral("restore-older-server-snapshot"));
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(readAll(QStringLiteral("%1/%2/%2%3").arg(chosen, computer, changed)), QByteArray("as it was at night"))
        << qPrintable(QStringList(filesBelow(chosen).keys()).join(QLatin1Char('\n')));
    EXPECT_EQ(filesBelow(chosen).size(), 1) << "only the ticked file";

    // Into the folder it came from: the page asks about the file changed
    // since, and on Replace the file is as the snapshot kept it.
    page->setRestoreDestination(data() + QStringLiteral("/Docs"));
    const qsizetype ended = restoreReports(6);
    const QString question = answerExistingFilesQuestion("mReplaceButton", [&] {
        page->restoreView()->mRestoreButton->click();
        ASSERT_TRUE(spinUntil([&] { return restoreReports(6) > ended; }, 120000))
            << qPrintable(page->restoreView()->mStatusLabel->text());
    });
    EXPECT_TRUE(question.contains(QStringLiteral("a.txt"))) << qPrintable(question);
    EXPECT_EQ(readAll(changed), QByteArray("as it was at night"));
    EXPECT_EQ(QFileInfo(changed).ownerId(), kAliceUid);
    EXPECT_EQ(readAll(data() + QStringLiteral("/Docs/b.txt")), QByteArray("unchanged"));
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/Docs/") + computer));
}

// The search page of an older account: the daemon lists the account through
// its tunnel (the page never holds the password's road to the server) and
// hands the page its hits a thousand at a time; two hits are restored into
// a chosen folder. The key matches file names only.
TEST_F(RestorePageOlderServer, TheDaemonSearchesTheAccountThroughItsTunnelAPageAtATimeAndTwoHitsComeBack)
{
    addFile(QStringLiteral("Docs/Annual Report.pdf"), "annual", 1600000000);
    addFile(QStringLiteral("Docs/Deep/report-2024.txt"), "twenty-four", 1600003600);
    addFile(QStringLiteral("reports/notes.txt"), "in a folder named so");
    for (int n = 0; n < 1100; ++n)
        addFile(QStringLiteral("Many/hit-%1.log").arg(n, 4, 10, QLatin1Char('0')), QByteArray::number(n));
    QString computer;
    RemoteViewController *page = backUpAndOpenRestorePage(&computer);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->restoreView()->mSearchButton->isVisibleTo(page->restoreView()));
    // The application runs as root here: what it wrote at sign-in becomes
    // alice's, as it would be had she run it.
    giveTree(home());
    page->restoreView()->mSearchButton->click();
    SearchViewController *search = controller->searchViewController();
    SearchView *view = search->searchView();
    ASSERT_NE(view, nullptr);
    view->resize(900, 620);
    const auto searchFor = [&](const std::function<void()> &start) {
        std::optional<bool> ended;
        const QMetaObject::Connection once =
            QObject::connect(search, &SearchViewController::searchFinished, [&](bool success) { ended = success; });
        start();
        const bool came = spinUntil([&] { return ended.has_value(); }, 60000);
        QObject::disconnect(once);
        return came && *ended;
    };

    view->mSearchField->setText(QStringLiteral("hit-"));
    ASSERT_TRUE(searchFor([&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    EXPECT_EQ(view->mHits->rowCount(), 1000);
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1 - 1000 items"));
    EXPECT_TRUE(view->mNextButton->isEnabled());
    EXPECT_FALSE(view->mDeleteButton->isVisibleTo(view)) << "an older account keeps no trash";
    EXPECT_FALSE(view->mVersionsButton->isVisibleTo(view)) << "nor versions";
    ASSERT_TRUE(searchFor([&] { view->mNextButton->click(); })) << qPrintable(view->mOutputLabel->text());
    EXPECT_EQ(view->mHits->rowCount(), 100);
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("Showing 1001 - 1100 items"));
    QStringList names;
    for (const QVariant &hit : search->searchResult())
        names << hit.toMap().value(QStringLiteral("FileName")).toString().section(QLatin1Char('/'), -1);
    EXPECT_EQ(names.first(), QStringLiteral("hit-1000.log"));
    EXPECT_EQ(names.last(), QStringLiteral("hit-1099.log"));
    // The listing went to the server through the daemon's tunnel.
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("Restore search of %1@localhost::").arg(kAccount)))
        << qPrintable(trace("InteractiveTrace.log").right(3000));

    view->mSearchField->setText(QStringLiteral("report"));
    ASSERT_TRUE(searchFor([&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    QStringList found;
    for (const QVariant &hit : search->searchResult())
        found << hit.toMap().value(QStringLiteral("FileName")).toString();
    found.sort();
    const QString top = QLatin1Char('/') + computer + data();
    EXPECT_EQ(found, (QStringList{top + QStringLiteral("/Docs/Annual Report.pdf"), top + QStringLiteral("/Docs/Deep/report-2024.txt"),
                                  top + QStringLiteral("/reports/")}))
        << "a folder whose name holds the key is a hit too";
    // From the restore tree's menu: every file below one folder.
    const QString docs = computer + data() + QStringLiteral("/Docs");
    openFolders(page, docs);
    {
        std::unique_ptr<QMenu> menu(page->contextMenuForIndex(page->treeModel()->indexForPath(docs)));
        QAction *inFolder = menu->findChild<QAction *>(QStringLiteral("mSearchMenuItem"));
        ASSERT_NE(inFolder, nullptr);
        ASSERT_TRUE(searchFor([&] { inFolder->trigger(); })) << qPrintable(view->mOutputLabel->text());
    }
    EXPECT_EQ(controller->tabViewController()->view()->mTabView->currentWidget(), view) << "the search page is shown";
    EXPECT_EQ(view->mBackupPathLabel->text(), QStringLiteral("[Location: Docs]"));
    EXPECT_EQ(view->mBackupPathLabel->toolTip(), QStringLiteral("/%1/").arg(docs));
    QStringList inDocs;
    for (const QVariant &hit : search->searchResult())
        inDocs << hit.toMap().value(QStringLiteral("FileName")).toString();
    inDocs.sort();
    EXPECT_EQ(inDocs, (QStringList{top + QStringLiteral("/Docs/Annual Report.pdf"), top + QStringLiteral("/Docs/Deep/"),
                                   top + QStringLiteral("/Docs/Deep/report-2024.txt")}))
        << "the folder's own files and folders, at any depth, and nothing beside it";
    saveScreenshot(view, QStringLiteral("search-older-account-folder"));

    // A file and a folder: the folder comes back whole.
    for (int row = 0; row < search->searchResult().size(); ++row) {
        const QString name = search->searchResult().at(row).toMap().value(QStringLiteral("FileName")).toString();
        search->setChecked(row, name.endsWith(QLatin1String("/Annual Report.pdf")) || name.endsWith(QLatin1String("/Deep/")));
    }
    const QString chosen = home() + QStringLiteral("/FromSearch");
    QDir().mkpath(chosen);
    giveTree(home());
    view->mRestoreDestinationLabel->setText(chosen);
    saveScreenshot(view, QStringLiteral("search-older-account"));
    const qsizetype endedBefore = restoreReports(6, 4);
    ASSERT_EQ(search->restoreCheckedHits(), QString());
    ASSERT_TRUE(spinUntil([&] { return restoreReports(6, 4) > endedBefore; }, 120000)) << qPrintable(trace("InteractiveTrace.log").right(3000));
    QStringList restored = filesBelow(chosen).keys();
    for (QString &path : restored)
        path = path.section(QLatin1Char('/'), -1);
    restored.sort();
    EXPECT_EQ(restored, (QStringList{"Annual Report.pdf", "report-2024.txt"})) << qPrintable(QStringList(filesBelow(chosen).keys()).join(QLatin1Char('\n')));
}

// A sign-in name that the service maps to another account ("mappedusername"
// and "mappedpassword" in its reply): the application works as that
// account (its files, its listing scripts), while the storage server knows
// the sign-in name and its typed password, with which the daemon restores.
// The nightly snapshot, which the server names after the sign-in name, is
// shown and recorded in the restore set under the account's name and comes
// back as it was.
TEST_F(RestorePageOlderServer, ASignInNameMappedToAnotherAccountRestoresAsThatAccount)
{
    const QString mapped = QStringLiteral("accmapped");
    const QString mappedPassword = QStringLiteral("mapped-4410-scripts");
    addServiceAccount(mapped, {{QStringLiteral("password"), mappedPassword},
                               {QStringLiteral("server"), server->address()},
                               {QStringLiteral("accountType"), QStringLiteral("KAVORA")},
                               {QStringLiteral("webServer"), QStringLiteral("web.older.test")},
                               {QStringLiteral("status"), QStringLiteral("Y")},
                               {QStringLiteral("travineFolder"), server->moduleFolder()}});
    restartAccountService({{QStringLiteral("accountType"), QStringLiteral("KAVORA")},
                           {QStringLiteral("webServer"), QStringLiteral("web.older.test")},
                           {QStringLiteral("travineFolder"), server->moduleFolder()},
                           {QStringLiteral("userDetails"), QJsonObject{{QStringLiteral("mappedusername"), mapped},
                                                                       {QStringLiteral("mappedpassword"), mappedPassword}}}});
    const QString changed = addFile(QStringLiteral("Docs/a.txt"), "as it was at night", 1600000000);
    signInOlder();
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0);
    const QString computer = computerFolderName();
    ASSERT_FALSE(computer.isEmpty()) << "nothing in the module";
    const QString snapshot = QStringLiteral("BackUp_nightly.3_") + kAccount;
    ASSERT_NO_FATAL_FAILURE(keepNightlySnapshot(snapshot, computer));

    // The form, not the last sign-in, signs the application in.
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"));
    ASSERT_TRUE(signInThroughTheForm()) << qPrintable(controller->loginViewController()->view()->mErrorLabel->text());
    EXPECT_EQ(controller->accountUserName(), mapped);
    const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LoginDetailsFilePath"), {mapped})).toMap();
    EXPECT_EQ(details.value(QStringLiteral("KavoraUsername")).toString(), mapped);
    EXPECT_EQ(details.value(QStringLiteral("Username")).toString(), kAccount);

    RemoteViewController *page = listRestorePage();
    ASSERT_NE(page, nullptr);
    RestoreTreeModel *tree = page->treeModel();
    const QString shownSnapshot = QStringLiteral("BackUp_nightly.3_") + mapped;
    EXPECT_EQ(tree->index(0, RestoreTreeModel::NameColumn).data().toString(), shownSnapshot);
    const QString docs = snapshot + QLatin1Char('/') + computer + data() + QStringLiteral("/Docs");
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(page->restoreView()->mStatusLabel->text());
    tree->setData(tree->indexForPath(docs + QStringLiteral("/a.txt")), Qt::Checked, Qt::CheckStateRole);

    const QString chosen = restoreTheTicked(page, QStringLiteral("FromSnapshot"), QStringLiteral("restore-older-server-mapped-name"));
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(readAll(QStringLiteral("%1/%2/%2%3").arg(chosen, computer, changed)), QByteArray("as it was at night"))
        << qPrintable(QStringList(filesBelow(chosen).keys()).join(QLatin1Char('\n')));

    // The restore set the daemon read is the account's, and names the
    // snapshot as the account's.
    const QVariantList records = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("RestoreSetSizePath"), {mapped})).toList();
    ASSERT_FALSE(records.isEmpty());
    for (const QVariant &record : records) {
        const QString name = record.toMap().value(QStringLiteral("FileName")).toString();
        EXPECT_TRUE(name.startsWith(QLatin1Char('/') + shownSnapshot)) << qPrintable(name);
    }
    const QVariantMap selection = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("RestoresetPath"), {mapped})).toMap();
    ASSERT_FALSE(selection.isEmpty());
    for (auto it = selection.cbegin(); it != selection.cend(); ++it)
        EXPECT_TRUE(it.key().startsWith(shownSnapshot)) << qPrintable(it.key());
}
