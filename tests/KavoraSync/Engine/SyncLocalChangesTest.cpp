// Local change capture: what each notice of the folder watcher sends to the
// server and keeps, what dropped notices and a stop leave to find, and the
// renames and deletions a stop lost, sent again at the start.
#include "KavoraSync/Engine/SyncLocalChanges.h"

#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "KavoraSync/Database/SyncContentSeals.h"
#include "KavoraSync/Database/SyncTables.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "KavoraSync/Engine/MultiplePlatFilePathManager.h"
#include "KavoraSync/Engine/SyncLocalLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/Support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using Kind = NEWFSEventWatcher::Kind;

// Records what the capture asks of the cycle, one line each, in order.
class CaptureRecorder : public SyncLocalChanges::Cycle
{
public:
    bool isUnselected(const QString &relativePath) const override { return relativePath.startsWith(QLatin1String("/Out")); }
    bool syncedAs(const QString &relativePath, const SyncFileRecord &) override { return synced.contains(relativePath); }
    bool locallyChanged(const QString &relativePath, const SyncFileRecord &local) override
    {
        return local.exists && !synced.contains(relativePath);
    }
    void writeSyncedRows() override {}
    void runPassSoon(int delayMs) override { said.append(QStringLiteral("pass in %1").arg(delayMs)); }
    void queueFolder(const QString &relativePath) override { said.append(QStringLiteral("folder ") + relativePath); }
    void queueDeletion(const QString &relativePath) override { said.append(QStringLiteral("delete ") + relativePath); }
    void queueRenameEvent(const QString &oldPath, const QString &newPath) override
    {
        said.append(QStringLiteral("rename %1 %2").arg(oldPath, newPath));
    }
    QSet<QString> queuedDeletions() override { return queuedGone; }
    QSet<QString> queuedRenames() override { return {}; }
    void backUp(const QString &fullPath) override
    {
        said.append(QStringLiteral("up ") + fullPath.mid(root.size()));
        if (onBackUp)
            onBackUp();
    }
    void forgetRow(const QString &path) override
    {
        said.append(QStringLiteral("row goes ") + (path.startsWith(root) ? path.mid(root.size()) : path));
    }
    void recordRename(const QString &oldPath, const QString &newPath) override
    {
        said.append(QStringLiteral("row renamed %1 %2").arg(oldPath, newPath));
    }
    void keepUnsentDeletion(const QString &relativePath, const QVariantList &) override
    {
        said.append(QStringLiteral("unsent delete ") + relativePath);
    }
    void keepUnsentRename(const QString &oldPath, const QVariantList &columns) override
    {
        said.append(QStringLiteral("unsent rename %1 %2").arg(oldPath, columns.value(2).toString()));
    }
    QVariantMap unsentEvents() override { return unsent; }
    void forgetUnsentEvents(const QStringList &oldPaths) override { said.append(QStringLiteral("stale ") + oldPaths.join(',')); }
    QVariantMap syncRow(const QString &) override { return {{QStringLiteral("ref_id"), QStringLiteral("r1")}}; }
    QStringList syncedRows() override { return QStringList(synced.cbegin(), synced.cend()); }
    void withDatabaseOpen(const std::function<void()> &work) override { work(); }

    QString root;
    QSet<QString> synced;
    QSet<QString> queuedGone;
    QVariantMap unsent;
    QStringList said;
    std::function<void()> onBackUp;
};

class LocalChanges : public ::testing::Test
{
public:
    LocalChanges() : nameChecker(root())
    {
        QDir().mkpath(root());
        cycle.root = root();
    }
    QString root() const { return dir.filePath(QStringLiteral("sync")); }
    QString full(const QString &relativePath) const { return root() + relativePath; }
    void write(const QString &relativePath) { TestFiles::write(root() + relativePath, "x"); }

    QTemporaryDir dir;
    CaptureRecorder cycle;
    ExcludedFilesCollections excluded;
    MultiplePlatFilePathManager nameChecker;
    SyncLocalLedger ledger;
    SyncContentSeals seals;
    SyncLocalChanges capture{cycle, {excluded, nameChecker, ledger, seals}, root()};
};

// Each notice of the watcher, as the folder stands when it is handled.
TEST_F(LocalChanges, EachNoticeSendsWhatTheFolderNowHolds)
{
    const struct
    {
        const char *row;
        std::function<void(LocalChanges &)> here;
        NEWFSEventWatcher::Event event;
        QStringList said;
    } cases[] = {
        {"a file written", [](LocalChanges &t) { t.write(QStringLiteral("/a.txt")); }, {Kind::Changed, QStringLiteral("/a.txt")},
         {QStringLiteral("up /a.txt")}},
        {"a file made in a folder left out", [](LocalChanges &t) { t.write(QStringLiteral("/Out/a.txt")); },
         {Kind::Created, QStringLiteral("/Out/a.txt")}, {}},
        {"an empty folder made", [](LocalChanges &t) { QDir().mkpath(t.full(QStringLiteral("/New"))); },
         {Kind::Created, QStringLiteral("/New"), QString(), true}, {QStringLiteral("folder /New")}},
        {"a folder made with a file and an empty folder in it",
         [](LocalChanges &t) {
             t.write(QStringLiteral("/New/a.txt"));
             QDir().mkpath(t.full(QStringLiteral("/New/Empty")));
         },
         {Kind::Created, QStringLiteral("/New"), QString(), true},
         {QStringLiteral("up /New/a.txt"), QStringLiteral("folder /New/Empty")}},
        {"a file deleted", [](LocalChanges &) {}, {Kind::Deleted, QStringLiteral("/gone.txt")},
         {QStringLiteral("delete /gone.txt"), QStringLiteral("unsent delete /gone.txt"), QStringLiteral("row goes /gone.txt")}},
        {"a file deleted and made again since", [](LocalChanges &t) { t.write(QStringLiteral("/back.txt")); },
         {Kind::Deleted, QStringLiteral("/back.txt")}, {}},
        {"a file deleted in a folder left out", [](LocalChanges &) {}, {Kind::Deleted, QStringLiteral("/Out/gone.txt")}, {}},
        // The engine moved it (a server's rename) into a folder the watcher
        // did not see yet: the kernel tells only the move's start.
        {"a file the engine just moved away", [](LocalChanges &t) { t.excluded.addToExclude(t.full(QStringLiteral("/moved.txt"))); },
         {Kind::Deleted, QStringLiteral("/moved.txt")}, {}},
        {"a file renamed", [](LocalChanges &t) { t.write(QStringLiteral("/new.txt")); },
         {Kind::Renamed, QStringLiteral("/old.txt"), QStringLiteral("/new.txt")},
         {QStringLiteral("rename /old.txt /new.txt"), QStringLiteral("unsent rename /old.txt /new.txt"),
          QStringLiteral("row renamed /old.txt /new.txt"), QStringLiteral("up /new.txt")}},
        {"a file moved into a folder left out", [](LocalChanges &t) { t.write(QStringLiteral("/Out/a.txt")); },
         {Kind::Renamed, QStringLiteral("/a.txt"), QStringLiteral("/Out/a.txt")},
         {QStringLiteral("delete /a.txt"), QStringLiteral("unsent delete /a.txt"), QStringLiteral("row goes /a.txt")}},
        {"a file moved out of a folder left out", [](LocalChanges &t) { t.write(QStringLiteral("/a.txt")); },
         {Kind::Renamed, QStringLiteral("/Out/a.txt"), QStringLiteral("/a.txt")}, {QStringLiteral("up /a.txt")}},
        {"notices dropped by the kernel", [](LocalChanges &) {}, {Kind::Overflow, QString()}, {QStringLiteral("pass in 0")}},
    };
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        cycle.said.clear();
        c.here(*this);
        NEWFSEventWatcher::Event event = c.event;
        event.path = full(event.path);
        if (!event.newPath.isEmpty())
            event.newPath = full(event.newPath);
        capture.onWatcherEvent(event);
        EXPECT_EQ(cycle.said, c.said) << c.row;
    }
}

// The engine's move of /old.txt to /new.txt marks only its start, once: the
// user's deletion of the arrived file, or of the old name made again, in the
// two seconds after it is the user's and is sent.
TEST_F(LocalChanges, AUsersDeletionRightAfterTheEnginesMoveIsSent)
{
    excluded.addToExclude(full(QStringLiteral("/old.txt")));
    capture.onWatcherEvent({Kind::Deleted, full(QStringLiteral("/old.txt")), QString(), false});
    EXPECT_TRUE(cycle.said.isEmpty()) << cycle.said.join(QLatin1Char('|')).toStdString();

    for (const char *path : {"/new.txt", "/old.txt"}) {
        cycle.said.clear();
        capture.onWatcherEvent({Kind::Deleted, full(QLatin1String(path)), QString(), false});
        EXPECT_TRUE(cycle.said.contains(QStringLiteral("delete ") + QLatin1String(path)))
            << path << ": " << cycle.said.join(QLatin1Char('|')).toStdString();
    }
}

// While a download runs, the notice of the tool putting its partial file in
// place as a file the run brings sends nothing; a rename of a synced file
// onto such a path is still the user's rename.
TEST_F(LocalChanges, NoticesOfADownloadsOwnWritesSendNothingButTheUsersRenamesGo)
{
    write(QStringLiteral("/d/a.txt"));
    write(QStringLiteral("/d/b.txt"));
    excluded.setFilesRestoringFromEngine1({QStringLiteral("/d/a.txt")});
    excluded.setFilesRestoringFromEngine2({QStringLiteral("/d/b.txt")});
    capture.onWatcherEvent({Kind::Renamed, full(QStringLiteral("/d/.stova-1.partial")), full(QStringLiteral("/d/a.txt"))});
    EXPECT_EQ(cycle.said, QStringList());
    capture.onWatcherEvent({Kind::Renamed, full(QStringLiteral("/d/old.txt")), full(QStringLiteral("/d/b.txt"))});
    EXPECT_EQ(cycle.said, (QStringList{QStringLiteral("rename /d/old.txt /d/b.txt"), QStringLiteral("unsent rename /d/old.txt /d/b.txt"),
                                       QStringLiteral("row renamed /d/old.txt /d/b.txt")}));
    // Once the run has ended, the same notice is judged as any other.
    excluded.clearRestoreSetOfEngineOne();
    excluded.clearRestoreSetOfEngineTwo();
    cycle.said.clear();
    capture.onWatcherEvent({Kind::Renamed, full(QStringLiteral("/d/.stova-2.partial")), full(QStringLiteral("/d/a.txt"))});
    EXPECT_EQ(cycle.said, QStringList{QStringLiteral("up /d/a.txt")});
}

// A name ending in a blank waits for the rename pass; deleted before it,
// it waits no more and sends nothing.
TEST_F(LocalChanges, ANameEndingInABlankDeletedBeforeItsRenameWaitsNoMore)
{
    for (const bool isFolder : {false, true}) {
        const QString name = isFolder ? QStringLiteral("/f ") : QStringLiteral("/w ");
        if (isFolder)
            QDir().mkpath(full(name));
        else
            write(name);
        capture.onWatcherEvent({Kind::Created, full(name), QString(), isFolder});
        EXPECT_EQ(nameChecker.WhiteSpaceRelatedFiles(), QSet<QString>{full(name)}) << isFolder;
        cycle.said.clear();
        if (isFolder)
            QDir().rmdir(full(name));
        else
            QFile::remove(full(name));
        capture.onWatcherEvent({Kind::Deleted, full(name), QString(), isFolder});
        EXPECT_TRUE(nameChecker.WhiteSpaceRelatedFiles().isEmpty()) << isFolder;
        EXPECT_EQ(cycle.said, QStringList()) << isFolder;
    }
}

// A folder deleted while a download into it runs waits for the run's end,
// as a file being downloaded does: the run may bring it back. Another
// folder whose name only begins the same goes at once.
TEST_F(LocalChanges, AFolderDeletedWhileAFileIsDownloadedIntoItWaitsForTheRunsEnd)
{
    const struct
    {
        const char *row;
        std::function<void()> downloading;
    } cases[] = {
        {"engine one's file", [&] { excluded.setFilesRestoringFromEngine1({QStringLiteral("/d/e/a.txt")}); }},
        {"engine two's file", [&] { excluded.setFilesRestoringFromEngine2({QStringLiteral("/d/e/a.txt")}); }},
        {"a folder the run made", [&] { excluded.setFoldersFromRestore({QStringLiteral("/d/e")}); }},
    };
    for (const auto &c : cases) {
        c.downloading();
        cycle.said.clear();
        for (const char *gone : {"/d", "/d/e"})
            capture.onWatcherEvent({Kind::Deleted, full(QLatin1String(gone)), QString(), true});
        EXPECT_EQ(cycle.said, QStringList()) << c.row;
        EXPECT_EQ(ledger.takeGoneWhileRestoring(), (QSet<QString>{QStringLiteral("/d"), QStringLiteral("/d/e")})) << c.row;
        capture.onWatcherEvent({Kind::Deleted, full(QStringLiteral("/d/ee")), QString(), true});
        EXPECT_TRUE(cycle.said.contains(QStringLiteral("delete /d/ee"))) << c.row << ": " << cycle.said.join('|').toStdString();
        excluded.clearRestoreSetOfEngineOne();
        excluded.clearRestoreSetOfEngineTwo();
        excluded.setFoldersFromRestore({});
    }
    cycle.said.clear();
    capture.onWatcherEvent({Kind::Deleted, full(QStringLiteral("/d")), QString(), true});
    EXPECT_TRUE(cycle.said.contains(QStringLiteral("delete /d"))) << cycle.said.join('|').toStdString();
}

// A folder's ".hidden" list is read once for the notices of its files, and
// anew after a notice of the list itself, of a rename or a deletion, or a
// pass's start or end: a name the list takes in or gives back holds for the next
// notice, and the walk of a folder moved in its place judges by that
// folder's list.
TEST_F(LocalChanges, AHiddenListEditedBetweenNoticesHoldsForTheNextOne)
{
    const auto notice = [&](Kind kind, const char *path, const char *newPath = nullptr, bool folder = false) {
        capture.onWatcherEvent({kind, full(QLatin1String(path)), newPath ? full(QLatin1String(newPath)) : QString(), folder});
    };
    const auto list = [&](const char *folder, const QByteArray &names) {
        TestFiles::write(full(QLatin1String(folder)) + QStringLiteral("/.hidden"), names);
    };
    // The cycle's pass as the engine's tick holds it.
    std::optional<SyncHiddenNames::Pass> pass;
    const struct
    {
        const char *step;
        std::function<void()> here;
        QStringList said;
    } steps[] = {
        {"a hidden file's notice",
         [&] {
             list("/Docs", "secret.txt\n");
             write(QStringLiteral("/Docs/secret.txt"));
             notice(Kind::Changed, "/Docs/secret.txt");
         },
         {}},
        {"the list takes a second name: the list goes up, the name stays here",
         [&] {
             list("/Docs", "secret.txt\nlater.txt\n");
             notice(Kind::Changed, "/Docs/.hidden");
             write(QStringLiteral("/Docs/later.txt"));
             notice(Kind::Created, "/Docs/later.txt");
         },
         {QStringLiteral("up /Docs/.hidden")}},
        {"the list gives a name back",
         [&] {
             list("/Docs", "later.txt\n");
             notice(Kind::Changed, "/Docs/.hidden");
             notice(Kind::Changed, "/Docs/secret.txt");
         },
         {QStringLiteral("up /Docs/.hidden"), QStringLiteral("up /Docs/secret.txt")}},
        {"an edit without its notice, after a pass that read the list: holds once the pass ended",
         [&] {
             pass.emplace(excluded.hiddenNames());
             notice(Kind::Changed, "/Docs/later.txt");
             list("/Docs", "");
             pass.reset();
             notice(Kind::Changed, "/Docs/later.txt");
         },
         {QStringLiteral("up /Docs/later.txt")}},
        {"an edit without its notice, the list read between passes: holds once the next pass began",
         [&] {
             list("/Docs", "secret.txt\n");
             pass.emplace(excluded.hiddenNames());
             notice(Kind::Changed, "/Docs/secret.txt");
             notice(Kind::Changed, "/Docs/later.txt");
             pass.reset();
         },
         {QStringLiteral("up /Docs/later.txt")}},
        {"a folder deleted, and another moved in from outside under its name: its own list",
         [&] {
             list("/Docs", "a.txt\n");
             notice(Kind::Changed, "/Docs/.hidden");
             write(QStringLiteral("/Docs/a.txt"));
             notice(Kind::Changed, "/Docs/a.txt");
             QDir(full(QStringLiteral("/Docs"))).removeRecursively();
             notice(Kind::Deleted, "/Docs", nullptr, true);
             const QString away = dir.filePath(QStringLiteral("Away"));
             TestFiles::write(away + QStringLiteral("/.hidden"), "b.txt\n");
             TestFiles::write(away + QStringLiteral("/a.txt"), "a");
             TestFiles::write(away + QStringLiteral("/b.txt"), "b");
             ASSERT_TRUE(QDir().rename(away, full(QStringLiteral("/Docs"))));
             notice(Kind::Created, "/Docs", nullptr, true);
         },
         {QStringLiteral("delete /Docs"), QStringLiteral("row goes /Docs"), QStringLiteral("unsent delete /Docs"),
          QStringLiteral("up /Docs/.hidden"), QStringLiteral("up /Docs/.hidden"), QStringLiteral("up /Docs/a.txt")}},
    };
    for (const auto &s : steps) {
        cycle.said.clear();
        s.here();
        QStringList said = cycle.said;
        said.sort();
        EXPECT_EQ(said, s.said) << s.step;
    }
}

// A version download into the sync folder keeps the local file aside under
// a second name while it runs: the name's coming and going sends nothing,
// and the file back under its own name is the file the folder held.
TEST_F(LocalChanges, ARestoresSecondNameOfALocalFileSendsNothing)
{
    write(QStringLiteral("/Docs/report.txt"));
    cycle.synced.insert(QStringLiteral("/Docs/report.txt"));
    const QString list = dir.filePath(QStringLiteral("list"));
    KavoraRestoreExistingFiles existing(KavoraRestoreExistingFiles::Choice::KeepBoth);
    ASSERT_TRUE(existing.guard(list, {full(QStringLiteral("/Docs/report.txt"))}).isEmpty());
    const QStringList second = QDir(full(QStringLiteral("/Docs"))).entryList({QStringLiteral(".report.txt.*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(second.size(), 1);
    const QString held = full(QStringLiteral("/Docs/") + second.first());
    capture.onWatcherEvent({Kind::Created, held});
    capture.onWatcherEvent({Kind::Changed, held});
    existing.settle(list);
    ASSERT_FALSE(QFileInfo::exists(held));
    capture.onWatcherEvent({Kind::Deleted, held});
    EXPECT_TRUE(cycle.said.isEmpty()) << cycle.said.join('\n').toStdString();
    // Where the file system has no hard links the file itself moves there
    // and back: its move aside is no deletion, and back it is looked at as
    // the file of its name.
    ASSERT_TRUE(QFile::rename(full(QStringLiteral("/Docs/report.txt")), held));
    capture.onWatcherEvent({Kind::Renamed, full(QStringLiteral("/Docs/report.txt")), held});
    EXPECT_TRUE(cycle.said.isEmpty()) << cycle.said.join('\n').toStdString();
    ASSERT_TRUE(QFile::rename(held, full(QStringLiteral("/Docs/report.txt"))));
    capture.onWatcherEvent({Kind::Renamed, held, full(QStringLiteral("/Docs/report.txt"))});
    EXPECT_EQ(cycle.said, QStringList{QStringLiteral("up /Docs/report.txt")});
    EXPECT_FALSE(ledger.deletionsWaiting());
    EXPECT_FALSE(ledger.isDirty(QStringLiteral("/Docs/report.txt")));
    cycle.said.clear();
    // A walk of the folder while the second name stands does not send it either.
    write(QStringLiteral("/Docs/.report.txt.kavora-local-99-1"));
    capture.walk(root(), true);
    EXPECT_TRUE(cycle.said.isEmpty()) << cycle.said.join('\n').toStdString();
}

// What a notice leaves in the ledger: an edit waits as dirty, a deletion as
// gone, and a rename holds back the uploads below its new name until sent.
TEST_F(LocalChanges, TheLedgerKeepsWhatWaitsForTheServer)
{
    write(QStringLiteral("/edited.txt"));
    capture.onWatcherEvent({Kind::Changed, full(QStringLiteral("/edited.txt"))});
    EXPECT_TRUE(ledger.isDirty(QStringLiteral("/edited.txt")));
    // A late notice of a state already synced marks no edit.
    write(QStringLiteral("/synced.txt"));
    cycle.synced.insert(QStringLiteral("/synced.txt"));
    capture.onWatcherEvent({Kind::Changed, full(QStringLiteral("/synced.txt"))});
    EXPECT_FALSE(ledger.isDirty(QStringLiteral("/synced.txt")));

    capture.onWatcherEvent({Kind::Deleted, full(QStringLiteral("/gone.txt"))});
    EXPECT_TRUE(ledger.isLocallyGone(QStringLiteral("/gone.txt")));
    EXPECT_TRUE(ledger.deletionsWaiting());

    write(QStringLiteral("/Renamed/inside.txt"));
    capture.onWatcherEvent({Kind::Renamed, full(QStringLiteral("/Folder")), full(QStringLiteral("/Renamed")), true});
    EXPECT_TRUE(ledger.isLocallyGone(QStringLiteral("/Folder")));
    EXPECT_TRUE(ledger.isUnderPendingRename(QStringLiteral("/Renamed/inside.txt")));
}

// After dropped notices, the next pass walks the folder: an edit goes up,
// and a synced file that is gone is deleted as its notice would have had it.
TEST_F(LocalChanges, ALookAfterDroppedNoticesFindsEditsAndDeletions)
{
    write(QStringLiteral("/edited.txt"));
    write(QStringLiteral("/kept.txt"));
    cycle.synced = {QStringLiteral("/kept.txt"), QStringLiteral("/vanished.txt")};
    capture.lookIfNoticesLost();
    EXPECT_TRUE(cycle.said.isEmpty()) << cycle.said.join('\n').toStdString();
    capture.onWatcherEvent({Kind::Overflow, QString()});
    EXPECT_TRUE(capture.noticesOnTheirWay());
    cycle.said.clear();
    capture.lookIfNoticesLost();
    EXPECT_FALSE(capture.noticesOnTheirWay());
    EXPECT_EQ(cycle.said, (QStringList{QStringLiteral("up /edited.txt"), QStringLiteral("delete /vanished.txt"),
                                       QStringLiteral("unsent delete /vanished.txt"), QStringLiteral("row goes /vanished.txt")}));
}

// A stop (from the thread that ends the cycle) ends the walk under way at
// its next file, with no look for deletions or empty folders, and holds
// every walk after it until walks are allowed again at the next start.
TEST_F(LocalChanges, AStoppedWalkEndsAtItsNextFileAndNoneRunsUntilAllowed)
{
    for (const char *name : {"/a.txt", "/b.txt", "/c.txt"})
        write(QString::fromLatin1(name));
    QDir().mkpath(full(QStringLiteral("/Empty")));
    cycle.synced = {QStringLiteral("/vanished.txt")};
    cycle.onBackUp = [this] { capture.stopWalks(); };
    capture.walk(root(), true);
    EXPECT_EQ(cycle.said.size(), 1) << cycle.said.join('\n').toStdString();
    cycle.onBackUp = nullptr;
    cycle.said.clear();
    capture.walk(root(), true);
    capture.queueEmptyFolders(root());
    EXPECT_TRUE(cycle.said.isEmpty()) << cycle.said.join('\n').toStdString();
    capture.allowWalks();
    capture.walk(root(), true);
    cycle.said.sort();
    EXPECT_EQ(cycle.said, (QStringList{QStringLiteral("delete /vanished.txt"), QStringLiteral("folder /Empty"), QStringLiteral("row goes /vanished.txt"),
                                       QStringLiteral("unsent delete /vanished.txt"), QStringLiteral("up /a.txt"),
                                       QStringLiteral("up /b.txt"), QStringLiteral("up /c.txt")}));
}

// At the start, the renames and deletions the record holds unsent whose
// events a stop lost go again; those that stand no more leave the record.
TEST_F(LocalChanges, RenamesAndDeletionsAStopLostGoAgainAtTheStart)
{
    write(QStringLiteral("/made again.txt"));
    write(QStringLiteral("/new name.txt"));
    const auto renamedTo = [](const QString &to) { return QVariantMap{{kColumnRenamedFrom, to}}; };
    cycle.unsent = {{QStringLiteral("3"), QVariantMap{{QStringLiteral("/old name.txt"), renamedTo(QStringLiteral("/new name.txt"))},
                                                      {QStringLiteral("/old gone.txt"), renamedTo(QStringLiteral("/new gone.txt"))}}},
                    {QStringLiteral("4"), QVariantMap{{QStringLiteral("/deleted.txt"), QVariantMap()},
                                                      {QStringLiteral("/queued.txt"), QVariantMap()},
                                                      {QStringLiteral("/made again.txt"), QVariantMap()},
                                                      {QStringLiteral("/Out/left.txt"), QVariantMap()}}}};
    cycle.queuedGone = {QStringLiteral("/queued.txt")};
    capture.sendDeletionsTheQueueLost();
    EXPECT_EQ(cycle.said, (QStringList{QStringLiteral("rename /old name.txt /new name.txt"),
                                       QStringLiteral("unsent rename /old name.txt /new name.txt"),
                                       QStringLiteral("delete /deleted.txt"), QStringLiteral("unsent delete /deleted.txt"),
                                       QStringLiteral("row goes /deleted.txt"),
                                       QStringLiteral("stale /old gone.txt,/Out/left.txt,/made again.txt")}))
        << cycle.said.join('\n').toStdString();
}

} // namespace

// The question an out-of-box folder's removal asks of each waiting entry: a
// folder whose name only starts like a removed one keeps its entries.
TEST(SyncLocalLedgerFolders, APathIsAtOrBelowAFolderOnlyOnItsBoundary)
{
    const QSet<QString> removed{QStringLiteral("/h/Big"), QStringLiteral("/h/Old/Sub")};
    const struct {
        const char *path;
        bool below;
    } cases[] = {
        {"/h/Big", true},        {"/h/Big/a.txt", true},   {"/h/Big/x/y/z", true}, {"/h/Big2/a.txt", false},
        {"/h/Bigger", false},    {"/h/Bi", false},         {"/h", false},          {"/h/Old/Sub/a", true},
        {"/h/Old/a.txt", false}, {"/h/Old/Subway", false}, {"/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncLocalLedger::isAtOrBelowOneOf(removed, QString::fromUtf8(c.path)), c.below) << c.path;
}
