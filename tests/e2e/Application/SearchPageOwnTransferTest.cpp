// The search page of a storage-service account whose user chose to have
// search hits restored by the application itself ("RestoreSearchHitsHere"):
// the daemon backs the files up, the search finds them, and the page's own
// two-engine manager of the storage tool brings them back as the desktop
// user, with its progress, elapsed time and one end on the page, and a
// session log for the log page; a slowed restore is paused (its engine
// held where it is), resumed and stopped from the page. The
// daemon restores none of it. Screenshots go to the build folder.
#include "tests/e2e/Application/RestorePageFixture.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/ProcessStates.h"
#include "tests/Support/TestFiles.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"

#include <QProgressBar>

#include <optional>
#include <tuple>
#include <utility>

namespace {

// The search page with the key typed in, ready to search; null without its view.
SearchViewController *searchPageWithKey(KVMainController &app, const QString &key)
{
    SearchViewController *page = app.searchViewController();
    if (!page->searchView())
        return nullptr;
    page->searchView()->resize(900, 620);
    page->searchView()->mSearchField->setText(key);
    return page;
}

// Runs the page's own manager, made for the account, over the items into
// the folder until its one end, with the storage tool or the one given; its
// outcome (-1 when none came) and message.
std::pair<int, QString> runOwnRestore(kavora::app::StovaBackupManager &manager, const QString &into, const QVariantList &items,
                                      const QString &tool = {})
{
    manager.setExecutorPath(tool.isEmpty() ? TRLocalizedString(QStringLiteral("ExecuterPathStova")) : tool);
    manager.setBackupSourceFolder(into);
    manager.setFileFolderSetForOperation(items);
    std::optional<int> outcome;
    QString message;
    QObject::connect(&manager, &kavora::app::StovaBackupManager::restoreEnded, [&](int ended, const QString &text) {
        outcome = ended;
        message = text;
    });
    QString refusal;
    EXPECT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }, 120000));
    return {outcome.value_or(-1), message};
}

} // namespace

TEST_F(SearchPage, AStorageAccountsHitsComeBackThroughTheApplicationsOwnManagerWithProgressAndItsEnd)
{
    // About 3 MB of a page scanned over and over.
    const QByteArray big = QByteArray("a scanned page of the report, ").repeated(100000);
    addFile(QStringLiteral("Papers/report draft.txt"), "the draft", 1600000000);
    addFile(QStringLiteral("Mail/report final.txt"), "the final one", 1600003600);
    addFile(QStringLiteral("Scans/report-scan.bin"), big, 1600007200);
    addFile(QStringLiteral("unrelated.txt"), "no hit", 1600000000);
    appSettings.insert(QStringLiteral("RestoreSearchHitsHere"), true);
    signIn();
    writeAppSettings(home(), service.port(), service.caCertificate(), appSettings);
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";

    SearchViewController *page = searchPageWithKey(*controller, QStringLiteral("report"));
    ASSERT_NE(page, nullptr);
    SearchView *view = page->searchView();
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    ASSERT_EQ(view->mHits->rowCount(), 3);
    // The hits' rows ticked (those whose name ends so, or all), restored
    // into a new folder of alice's home; the folder.
    const auto restoreTicked = [&](const QString &folder, const QString &nameEnd = QString()) {
        for (int row = 0; row < view->mHits->rowCount(); ++row)
            page->setChecked(row, nameEnd.isEmpty() || view->mHits->text(row, 0).endsWith(nameEnd));
        const QString into = home() + QLatin1Char('/') + folder;
        QDir().mkpath(into);
        giveTree(home());
        view->mRestoreDestinationLabel->setText(into);
        EXPECT_EQ(page->restoreCheckedHits(), QString());
        return into;
    };
    QMap<QString, QByteArray> wanted;
    QString bigName;
    for (const QVariant &hit : page->searchResult()) {
        const QString name = hit.toMap().value(QStringLiteral("FileName")).toString();
        if (name.endsWith(QLatin1String("report-scan.bin")))
            bigName = name;
        wanted.insert(name, name.endsWith(QLatin1String("report draft.txt"))   ? QByteArray("the draft")
                            : name.endsWith(QLatin1String("report final.txt")) ? QByteArray("the final one")
                                                                               : big);
    }

    // A few seconds for the three, so that the page is seen on its way.
    slowTheStandIn(1024 * 1024);
    const qsizetype daemonRestores = completions(4);
    // The daemon keeps its own restore's lists in the account's operation
    // folder; the page's restore works beside them and leaves them be.
    const QString daemonList = KVAppUser::homePath(QStringLiteral("UserFolder"), {kAccount}) + QStringLiteral("/Operation/Restore/list_0");
    QDir().mkpath(QFileInfo(daemonList).path());
    {
        QFile list(daemonList);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("/Data/elsewhere.txt\n");
    }
    const QString chosen = restoreTicked(QStringLiteral("FromSearch"));
    ASSERT_NE(page->stovaTransfer(), nullptr) << qPrintable(view->mOutputLabel->text());
    // Shown once the manager has started its engines.
    EXPECT_TRUE(spinUntil([&] { return view->mTransferRow->isVisibleTo(view) || page->stovaTransfer() == nullptr; }, 30000));
    EXPECT_TRUE(view->mTransferRow->isVisibleTo(view));
    EXPECT_TRUE(view->mTransferPauseButton->isVisibleTo(view));
    saveScreenshot(view, QStringLiteral("search-own-transfer-1-running"));
    EXPECT_FALSE(view->mRestoreButton->isEnabled()) << "one restore at a time";
    EXPECT_EQ(answerAlert("restoreRunningNotice", true, [&] { page->restoreCheckedHits(); }),
              QStringLiteral("Unable to proceed as another instance of the restore operation is underway."));
    int highest = 0;
    ASSERT_TRUE(spinUntil([&] {
        highest = std::max(highest, view->mTransferProgress->value());
        return page->stovaTransfer() == nullptr;
    }, 120000)) << qPrintable(view->mTransferLabel->text()) << "\n" << qPrintable(QString::fromUtf8(readAll(KVAppTrace::path())).right(4000));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("The restore finished: 3 file(s) restored."));
    EXPECT_GT(highest, 0) << "the page showed how far the restore was";
    EXPECT_TRUE(QFile::exists(daemonList)) << "the daemon's own restore list is left where it was";
    EXPECT_FALSE(view->mTransferRow->isVisibleTo(view));
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    EXPECT_EQ(completions(4), daemonRestores) << "the daemon restored nothing of it";
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        EXPECT_EQ(readAll(chosen + it.key()), it.value()) << qPrintable(it.key());
    EXPECT_EQ(filesBelow(chosen), (QStringList{QStringLiteral("report draft.txt"), QStringLiteral("report final.txt"),
                                               QStringLiteral("report-scan.bin")}))
        << "only the hits, and no part-file left behind";
    const QDir sessions(home() + QStringLiteral("/.local/state/kavora/logs/Sessions"));
    const QStringList logs = sessions.entryList({QStringLiteral("Restore_*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << qPrintable(sessions.path());
    const QByteArray log = readAll(sessions.filePath(logs.first()));
    EXPECT_TRUE(log.startsWith("The restore finished: 3 file(s) restored.\n")) << log.constData();
    EXPECT_TRUE(log.contains("Files considered for restore: 3\nFiles restored: 3\nFiles not restored: 0\n")) << log.constData();
    saveScreenshot(view, QStringLiteral("search-own-transfer-2-restored"));

    // The big file slowed down: paused, its engine is held where it is;
    // resumed, it goes on; stopped, it ends as stopped with the file not whole.
    slowTheStandIn(128 * 1024);
    const QString slow = restoreTicked(QStringLiteral("Slow"), QStringLiteral("report-scan.bin"));
    kavora::app::StovaBackupManager *transfer = page->stovaTransfer();
    ASSERT_NE(transfer, nullptr);
    const QString engines = QStringLiteral("--files-from=") + home();
    ASSERT_TRUE(spinUntil([&] { return !statesOfProcessesNaming(engines).isEmpty(); }, 30000)) << "the engine never began";
    ASSERT_TRUE(spinUntil([&] { return view->mTransferElapsedLabel->text() != QLatin1String("00:00:00"); }, 10000))
        << "the elapsed time moves each second";
    view->mTransferPauseButton->click();
    EXPECT_TRUE(transfer->isPaused());
    EXPECT_EQ(view->mTransferPauseButton->text(), QStringLiteral("Resume"));
    EXPECT_TRUE(spinUntil([&] { return statesOfProcessesNaming(engines) == QStringList{QStringLiteral("T")}; }, 10000))
        << qPrintable(statesOfProcessesNaming(engines).join(QLatin1Char(' ')));
    EXPECT_EQ(view->mTransferLabel->text(), QStringLiteral("Restore paused"));
    // A report the engine wrote just before it was held, and a start report
    // of a list run again, come after the click: the page stays paused.
    page->operationDidReceiveData({{QStringLiteral("percentage"), QStringLiteral("40")},
                                   {QStringLiteral("filename"), QStringLiteral("/Slow/report-scan.bin")}},
                                  nullptr);
    EXPECT_EQ(view->mTransferLabel->text(), QStringLiteral("Restore paused"));
    page->operationDidStart(nullptr);
    EXPECT_EQ(view->mTransferLabel->text(), QStringLiteral("Restore paused"));
    EXPECT_EQ(view->mTransferPauseButton->text(), QStringLiteral("Resume"));
    saveScreenshot(view, QStringLiteral("search-own-transfer-3-paused"));
    view->mTransferPauseButton->click();
    EXPECT_FALSE(transfer->isPaused());
    EXPECT_EQ(view->mTransferPauseButton->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(spinUntil([&] {
        const QStringList states = statesOfProcessesNaming(engines);
        return states.size() == 1 && states.first() != QLatin1String("T");
    }, 10000)) << qPrintable(statesOfProcessesNaming(engines).join(QLatin1Char(' ')));
    view->mTransferStopButton->click();
    EXPECT_FALSE(view->mTransferStopButton->isEnabled()) << "a stop asked for is not asked again";
    ASSERT_TRUE(spinUntil([&] { return page->stovaTransfer() == nullptr; }, 30000));
    EXPECT_EQ(view->mOutputLabel->text(), QStringLiteral("The restore was stopped."));
    EXPECT_NE(readAll(slow + bigName), big) << "the file was not all there when it stopped";
    EXPECT_EQ(completions(4), daemonRestores);
    saveScreenshot(view, QStringLiteral("search-own-transfer-4-stopped"));

    // Alice takes the choice back: the next restore of a hit is the
    // daemon's, and the page's own manager starts nothing.
    appSettings.insert(QStringLiteral("RestoreSearchHitsHere"), false);
    writeAppSettings(home(), service.port(), service.caCertificate(), appSettings);
    slowTheStandIn(0);
    const QString byTheDaemon = restoreTicked(QStringLiteral("ByTheDaemon"), QStringLiteral("report draft.txt"));
    EXPECT_EQ(page->stovaTransfer(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return completions(4) > daemonRestores; }, 90000)) << qPrintable(view->mOutputLabel->text());
    EXPECT_EQ(filesBelow(byTheDaemon), QStringList{QStringLiteral("report draft.txt")});
}

// A folder of the account comes back whole through the page's own manager:
// the manager searches it for every file below it, sub-folders too, and its
// engines restore them, while a file beside it stays on the server; a folder
// that holds nothing is named in the restore's log, and a restore of such
// folders only ends as failed, saying so.
TEST_F(SearchPage, AStorageAccountsFolderComesBackWholeThroughTheApplicationsOwnManagersSearch)
{
    addFile(QStringLiteral("Projects/Budget 2025/plan.txt"), "the plan", 1600000000);
    addFile(QStringLiteral("Projects/Budget 2025/Receipts/march.txt"), "march", 1600003600);
    addFile(QStringLiteral("Projects/old-notes.txt"), "no hit", 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    // The folder's path in the account, from a search hit of a file in it.
    SearchViewController *page = searchPageWithKey(*controller, QStringLiteral("plan.txt"));
    ASSERT_NE(page, nullptr);
    SearchView *view = page->searchView();
    ASSERT_TRUE(finished(page, [&] { view->mSearchButton->click(); })) << qPrintable(view->mOutputLabel->text());
    ASSERT_EQ(page->searchResult().size(), 1);
    const QString plan = SearchViewController::restoreRecordOfHit(page->searchResult().first().toMap()).value("FileName").toString();
    const QString folder = plan.section(QLatin1Char('/'), 0, -2);
    ASSERT_TRUE(folder.endsWith(QLatin1String("/Projects/Budget 2025"))) << qPrintable(plan);
    const QString empty = folder.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/Never backed up");

    const auto restore = [&](const QVariantList &items, const QString &into, QString *message) {
        kavora::app::StovaBackupManager manager(controller->remoteViewController()->accountUserDetails());
        manager.setApplicationSupportFolder(home() + QStringLiteral("/.local/share/kavora/acc"));
        QDir().mkpath(into);
        giveTree(home());
        int outcome = -1;
        std::tie(outcome, *message) = runOwnRestore(manager, into, items);
        EXPECT_EQ(manager.successCount(), manager.filesConsidered() - manager.failureCount());
        return std::make_pair(outcome, manager.failures());
    };
    using Outcome = kavora::stova::StovaBackupManager::Outcome;
    const QString chosen = home() + QStringLiteral("/FolderBack");
    QString message;
    const auto [outcome, notes] = restore({QVariantMap{{"FileName", folder + QLatin1Char('/')}, {"FileType", "Folder"}},
                                           QVariantMap{{"FileName", empty}, {"FileType", "Folder"}}},
                                          chosen, &message);
    EXPECT_EQ(outcome, int(Outcome::Done)) << qPrintable(message) << qPrintable(notes.join(QLatin1Char('\n')));
    EXPECT_EQ(readAll(chosen + folder + QStringLiteral("/plan.txt")), QByteArray("the plan"))
        << qPrintable(filesBelow(chosen).join(QLatin1Char('\n')));
    EXPECT_EQ(readAll(chosen + folder + QStringLiteral("/Receipts/march.txt")), QByteArray("march"));
    EXPECT_EQ(filesBelow(chosen), (QStringList{QStringLiteral("march.txt"), QStringLiteral("plan.txt")})) << "only the folder's files";
    EXPECT_EQ(notes, QStringList{QStringLiteral("Empty Folder encountered: ") + empty});

    const auto [nothing, why] = restore({QVariantMap{{"FileName", empty}, {"FileType", "Folder"}}}, home() + QStringLiteral("/None"), &message);
    EXPECT_EQ(nothing, int(Outcome::Failed)) << "nothing to restore is no success";
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to get the filelist due to following reasons:"))) << qPrintable(message);
    EXPECT_EQ(completions(4), 0) << "the daemon restored nothing";
}

// The page's own manager meets the storage tool's failures: a run that
// cannot reach the server is tried again after its wait and the files all
// come back; a file the tool refuses ends the restore as not all done, with
// the tool's reason for that file in the restore's notes.
TEST_F(SearchPage, TheOwnManagersLostConnectionIsTriedAgainAndAFileTheToolRefusedIsNamedWithItsReason)
{
    addFile(QStringLiteral("Taxes/return.pdf"), "the return", 1600000000);
    addFile(QStringLiteral("Taxes/receipts.pdf"), "the receipts", 1600003600);
    addFile(QStringLiteral("Taxes/letter.pdf"), "the letter", 1600007200);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    SearchViewController *page = searchPageWithKey(*controller, QStringLiteral(".pdf"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(finished(page, [&] { page->searchView()->mSearchButton->click(); }));
    QMap<QString, QVariantMap> items;
    for (const QVariant &hit : page->searchResult()) {
        const QVariantMap record = SearchViewController::restoreRecordOfHit(hit.toMap());
        items.insert(record.value(QStringLiteral("FileName")).toString().section(QLatin1Char('/'), -1), record);
    }
    ASSERT_EQ(items.size(), 3);
    const QString letter = items.value(QStringLiteral("letter.pdf")).value(QStringLiteral("FileName")).toString();
    // The first restore run of the tool loses its connection (a failure the
    // engine's runner does not try again itself); the fourth (the letter's,
    // after the two of the first restore and the retry) refuses its file.
    injectFaults(QString::fromUtf8(R"json([{"op": "restore", "opRun": 1, "text": "kvstova error: error in socket IO (code 10)"},
                                    {"op": "restore", "opRun": 4, "file": 1, "text": "IOERROR: [%1], : Permission denied"}])json")
                     .arg(letter)
                     .toUtf8());

    const auto restore = [&](const QVariantList &chosen, const QString &into, QString *message, int expectedRetries) {
        kavora::app::StovaBackupManager manager(controller->remoteViewController()->accountUserDetails());
        manager.setApplicationSupportFolder(home() + QStringLiteral("/.local/share/kavora/acc"));
        manager.setRetryDelayMs(300);
        QDir().mkpath(into);
        giveTree(home());
        int outcome = -1;
        std::tie(outcome, *message) = runOwnRestore(manager, into, chosen);
        EXPECT_EQ(manager.retries(), expectedRetries);
        return std::make_tuple(outcome, manager.successCount(), manager.failures());
    };
    using Outcome = kavora::stova::StovaBackupManager::Outcome;
    QString message;
    const QString again = home() + QStringLiteral("/Again");
    const auto [retried, restored, notes] =
        restore({items.value(QStringLiteral("return.pdf")), items.value(QStringLiteral("receipts.pdf"))}, again, &message, 1);
    EXPECT_EQ(retried, int(Outcome::Done)) << qPrintable(message) << qPrintable(notes.join(QLatin1Char('\n')));
    EXPECT_EQ(restored, 2);
    EXPECT_EQ(readAll(again + items.value(QStringLiteral("return.pdf")).value(QStringLiteral("FileName")).toString()),
              QByteArray("the return"));
    EXPECT_EQ(readAll(again + items.value(QStringLiteral("receipts.pdf")).value(QStringLiteral("FileName")).toString()),
              QByteArray("the receipts"));

    const QString refused = home() + QStringLiteral("/Refused");
    const auto [failed, none, reasons] = restore({items.value(QStringLiteral("letter.pdf"))}, refused, &message, 0);
    EXPECT_EQ(failed, int(Outcome::PartlyFailed)) << qPrintable(message);
    EXPECT_EQ(none, 0);
    EXPECT_FALSE(QFileInfo::exists(refused + letter));
    EXPECT_EQ(reasons, QStringList{QStringLiteral("%1: Info: %2 Reason: Permission denied").arg(letter, letter)})
        << qPrintable(reasons.join(QLatin1Char('\n')));
    EXPECT_EQ(completions(4), 0) << "the daemon restored nothing";
}

// The page's own manager restores a hit into a folder where the user has
// edited the file since its backup: nobody was asked, so the edit stays
// under its name and the restored copy comes beside it, as the daemon's
// restores keep both; a file the same as its backup is only found there.
// The run's record of the folder it keeps files aside in is there while the
// tool runs and gone after.
TEST_F(SearchPage, TheOwnManagersRestoreOverANoteEditedSinceKeepsTheEditAndPutsTheCopyBeside)
{
    addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    addFile(QStringLiteral("Notes/note-same.txt"), "never changed", 1600000000);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    SearchViewController *page = searchPageWithKey(*controller, QStringLiteral("note"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(finished(page, [&] { page->searchView()->mSearchButton->click(); }));
    QVariantList records;
    QString edited;
    QString same;
    for (const QVariant &hit : page->searchResult()) {
        const QVariantMap record = SearchViewController::restoreRecordOfHit(hit.toMap());
        const QString name = record.value(QStringLiteral("FileName")).toString();
        (name.endsWith(QStringLiteral("/note.txt")) ? edited : same) = name;
        records << record;
    }
    ASSERT_EQ(records.size(), 2);
    ASSERT_FALSE(edited.isEmpty());

    // The folder already holds both files: one edited after the backup, one
    // as it was backed up.
    const QString into = home() + QStringLiteral("/Back");
    QDir().mkpath(QFileInfo(into + edited).path());
    const auto write = [](const QString &path, const QByteArray &content) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    };
    write(into + edited, "edited after the backup");
    write(into + same, "never changed");
    giveTree(home());

    // The tool is started through a script that first copies what the
    // records of kept-aside folders hold at that moment: the run writes its
    // folder down before the tool writes there, for the next start of the
    // application should this run die.
    const QString recordsFolder = KVRestoreKeptAsideRecord::folderIn(KVAppUser::homeFolder());
    ASSERT_TRUE(recordsFolder.startsWith(home())) << qPrintable(recordsFolder);
    const QString seen = home() + QStringLiteral("/records-seen");
    const QString tool = TestFiles::writeScript(home() + QStringLiteral("/tool-looking-at-records"),
                                                "cat \"" + QFile::encodeName(recordsFolder) + "\"/*.txt >> \"" + QFile::encodeName(seen)
                                                    + "\" 2>/dev/null\nexec \""
                                                    + QFile::encodeName(TRLocalizedString(QStringLiteral("ExecuterPathStova")))
                                                    + "\" \"$@\"\n");
    kavora::app::StovaBackupManager manager(controller->remoteViewController()->accountUserDetails());
    manager.setApplicationSupportFolder(home() + QStringLiteral("/.local/share/kavora/acc"));
    const auto [outcome, said] = runOwnRestore(manager, into, records, tool);
    EXPECT_EQ(outcome, int(kavora::stova::StovaBackupManager::Outcome::Done))
        << qPrintable(said) << qPrintable(manager.failures().join(QLatin1Char('\n')));

    const QString folder = QFileInfo(into + edited).path();
    const QStringList seenLines = QString::fromUtf8(readAll(seen)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_FALSE(seenLines.isEmpty()) << "no record named the folder while the tool ran";
    for (const QString &line : seenLines)
        EXPECT_EQ(line, folder);
    EXPECT_TRUE(QDir(recordsFolder).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << qPrintable(QDir(recordsFolder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
    EXPECT_EQ(readAll(into + edited), QByteArray("edited after the backup")) << "the edit was written over";
    EXPECT_EQ(readAll(into + same), QByteArray("never changed"));
    const QStringList beside = QDir(folder).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << qPrintable(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char('\n')));
    EXPECT_EQ(readAll(folder + QLatin1Char('/') + beside.constFirst()), QByteArray("as it was backed up"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3) << "a second name was left behind";
    EXPECT_EQ(completions(4), 0) << "the daemon restored nothing";
}
