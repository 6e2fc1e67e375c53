// How the per-user controller names paths of the sync folder.
#include "KavoraSync/Shell/KavoraSyncUserController.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(KavoraSyncUserController, PathsOfTheSyncFolderAreConvertedByWholeNames)
{
    const KavoraSyncUserController controller(QStringLiteral("alice"), QStringLiteral("syncer"),
                                              QStringLiteral("/home/alice/Devar Ereze"), QStringLiteral("/tmp/none"));
    // A path outside the folder, and the folder itself, come back from the relative conversion
    // unchanged. That is why the folder's own path is appended to the root a second time in the
    // full column. "Devar Ereze2" shares the root's letters but not its whole name, so it lies
    // outside. "/../etc/passwd" would climb out of the root and gives an empty full path.
    const struct {
        const char *path;
        bool inArea;
        const char *relative;
        const char *full;
    } cases[] = {
        {"/home/alice/Devar Ereze/Docs/a.txt", true, "/Docs/a.txt", "/home/alice/Devar Ereze/Docs/a.txt"},
        {"/home/alice/Devar Ereze", true, "/home/alice/Devar Ereze", "/home/alice/Devar Ereze/home/alice/Devar Ereze"},
        {"/home/alice/Devar Ereze2/x", false, "/home/alice/Devar Ereze2/x", "/home/alice/Devar Ereze/home/alice/Devar Ereze2/x"},
        {"/Docs/b.txt", false, "/Docs/b.txt", "/home/alice/Devar Ereze/Docs/b.txt"},
        {"Docs/c.txt", false, "Docs/c.txt", "/home/alice/Devar Ereze/Docs/c.txt"},
        {"/../etc/passwd", false, "/../etc/passwd", ""},
    };
    for (const auto &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(controller.isInDefaultSyncArea(path), c.inArea) << c.path;
        EXPECT_EQ(controller.createRelativePathToKavoraSync(path), QString::fromUtf8(c.relative)) << c.path;
        // A path already in the area keeps its full form instead of getting the root twice, and a
        // path without a leading slash is joined with one.
        EXPECT_EQ(controller.CreateFullPathByAppendingSyncRoot(path), QString::fromUtf8(c.full)) << c.path;
    }
}

TEST(KavoraSyncUserController, WithoutASyncFolderNothingIsInItsArea)
{
    KavoraSyncUserController controller(QStringLiteral("alice"), QStringLiteral("syncer"), QString(), QStringLiteral("/tmp/none"));
    // An empty root is a prefix of every path, so a bare prefix test would take "/x" into the
    // area; the empty case has to be refused first.
    EXPECT_FALSE(controller.isInDefaultSyncArea(QStringLiteral("/x")));
    EXPECT_EQ(controller.CreateFullPathByAppendingSyncRoot(QStringLiteral("/x")), QString());
    controller.setKavoraSyncRootPath(QStringLiteral("/r"));
    EXPECT_EQ(controller.CreateFullPathByAppendingSyncRoot(QStringLiteral("/x")), QStringLiteral("/r/x"));
    // The root is returned for a name other than the controller's own sync user too; the argument
    // does not select a folder here.
    EXPECT_EQ(controller.syncFolderForUser(QStringLiteral("anyone")), QStringLiteral("/r"));
}


// The account check: the state the unlink-ref file gives, the logged-out
// mark it leaves, and the folder of the sync root list.
class KavoraSyncUserControllerAccount : public ::testing::Test
{
protected:
    // The passwd line gives alice the home /home/alice, and the folders use that same home below
    // the temporary root. mFolder is only a path here; the directory itself is not created.
    void SetUp() override
    {
        mRoot.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\n");
        mSync = mRoot.filePath("home/alice/.local/share/kavora/Sync");
        QDir().mkpath(mSync);
        mFolder = mRoot.filePath("home/alice/Devar Ereze");
    }
    // Replaces the whole sync root list, which maps an account's key to its folder. Tests that
    // call setSyncRootListKey use "acc" as the key; those that do not list the folder under the
    // sync user name "syncer".
    void writeRoots(const QVariantMap &roots) const
    {
        ASSERT_TRUE(PropertyList::writeFile(mSync + "/SyncFolderPath.plist", roots));
    }
    // A file of the path table for alice's account "syncer".
    static QString accountFile(int id)
    {
        SupportFilePaths paths;
        paths.setConsoleUserName("alice");
        paths.setSyncUserName("syncer");
        return paths.pathForApplicationFile(id);
    }
    // An empty file, with its folders.
    static bool touch(const QString &path)
    {
        // The folders come first because opening a file for writing creates the file but not its
        // parents. An existing file is emptied, and the QFile closes itself on return.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }
    QString unlinkRefFile() const
    {
        // No sync user name is set, unlike in accountFile: one file serves the console user and
        // holds an entry for each sync user, keyed by name.
        SupportFilePaths paths;
        paths.setConsoleUserName("alice");
        return paths.pathForApplicationFile(133);
    }

    // Each test gets its own fixture object, so a file left under this root by one test is not
    // seen by the next.
    TempRoot mRoot;
    QString mSync;
    QString mFolder;
};

TEST_F(KavoraSyncUserControllerAccount, TheUnlinkRefEntryGivesTheStateCancelFirst)
{
    // Builds the flags of one account. The values are the texts "0" and "1", not numbers or
    // booleans.
    const auto entry = [](std::initializer_list<std::pair<const char *, const char *>> keys) {
        QVariantMap map;
        for (const auto &[key, value] : keys)
            map.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        return map;
    };
    // Rows with two flags fix the precedence: cancel wins over unlink, unlink over logout, logout
    // over pause. A missing sync root gives NoSyncRoot even though that entry says PAUSE 0. A
    // PAUSE that is neither "0" nor "1" gives NoState. The logged-out mark also covers a folder
    // being moved, but not a paused account.
    const struct {
        const char *what;
        QVariantMap ref; // empty: no file
        bool rootListed;
        int state;
        bool loggedOut;
    } cases[] = {
        {"no unlink-ref file", {}, true, KavoraSyncUserController::NoState, false},
        {"no folder for the account", {{"syncer", entry({{"PAUSE", "0"}})}}, false, KavoraSyncUserController::NoSyncRoot, false},
        {"no entry for the user", {{"other", entry({{"UNLINK", "1"}})}}, true, KavoraSyncUserController::NoState, false},
        {"cancel before unlink", {{"syncer", entry({{"UNLINK", "1"}, {"ACCOUNTCANCEL", "1"}})}}, true,
         KavoraSyncUserController::AccountCancelled, true},
        {"unlinked", {{"syncer", entry({{"UNLINK", "1"}, {"LOGOUT", "1"}})}}, true, KavoraSyncUserController::Unlinked, true},
        {"logged out", {{"syncer", entry({{"LOGOUT", "1"}, {"PAUSE", "1"}})}}, true, KavoraSyncUserController::LoggedOut, true},
        {"folder moving", {{"syncer", entry({{"MOVEINPROGRESS", "1"}})}}, true, KavoraSyncUserController::FolderMoving, true},
        {"paused", {{"syncer", entry({{"PAUSE", "1"}, {"UNLINK", "0"}})}}, true, KavoraSyncUserController::Paused, false},
        {"running", {{"syncer", entry({{"PAUSE", "0"}})}}, true, KavoraSyncUserController::Running, false},
        {"no explicit state", {{"syncer", entry({{"PAUSE", "2"}})}}, true, KavoraSyncUserController::NoState, false},
    };
    for (const auto &c : cases) {
        // The file of the previous row is still there; without the removal the rows that need no
        // file would read the old entry.
        QFile::remove(unlinkRefFile());
        if (!c.ref.isEmpty())
            ASSERT_TRUE(PropertyList::writeFile(unlinkRefFile(), c.ref));
        // For an unlisted account the list still exists but names only "someone", so the case
        // tests a missing entry rather than a missing file.
        writeRoots(c.rootListed ? QVariantMap{{"acc", mFolder}} : QVariantMap{{"someone", mFolder}});
        KavoraSyncUserController controller("alice", "syncer", mFolder, mSync + "/syncer/Database");
        // The key differs from the sync user name on purpose: the root list is searched by "acc",
        // while the unlink-ref file is searched by "syncer".
        controller.setSyncRootListKey("acc");
        // shouldSync has to run first, because accountLoggedOut reports the mark that this reading
        // leaves.
        EXPECT_EQ(controller.shouldSync(), c.state) << c.what;
        EXPECT_EQ(controller.accountLoggedOut(), c.loggedOut) << c.what;
        // Cancelled and moving hold the check; the others go on to the folder.
        EXPECT_FALSE(controller.didBackupSetOrUserChanged()) << c.what;
    }
}

TEST_F(KavoraSyncUserControllerAccount, AnotherAbsoluteFolderInTheRootListIsTheNewRoot)
{
    writeRoots({{"acc", mFolder}});
    KavoraSyncUserController controller("alice", "syncer", mFolder, mSync + "/syncer/Database");
    controller.setSyncRootListKey("acc");
    EXPECT_FALSE(controller.didBackupSetOrUserChanged()) << "the folder it was made with";
    const QString moved = mRoot.filePath("home/alice/Moved");
    // The rows share one controller and build on each other. The third moves the root, so the
    // fourth is compared with the moved folder; its trailing slash must not make it look like
    // another one. The first two must leave the root as it was.
    const struct {
        const char *what;
        QVariantMap roots;
        bool changed;
        QString root;
    } cases[] = {
        {"a relative folder names none", {{"acc", "Moved"}}, false, mFolder},
        {"another account's folder", {{"other", moved}, {"acc", mFolder}}, false, mFolder},
        {"the account's new folder", {{"acc", moved}}, true, moved},
        {"the same folder again", {{"acc", moved + "/"}}, false, moved},
    };
    for (const auto &c : cases) {
        // Another time of writing, as a new write of the list has.
        QThread::msleep(5);
        writeRoots(c.roots);
        // The call both reports the change and takes over the new root, so syncRootPath is read
        // only after it.
        EXPECT_EQ(controller.didBackupSetChanged(), c.changed) << c.what;
        EXPECT_EQ(controller.syncRootPath(), c.root) << c.what;
    }
    EXPECT_FALSE(controller.didBackupSetChanged()) << "a list not written again is not read";
}

TEST_F(KavoraSyncUserControllerAccount, UnlinkStatusAndActiveUserFollowTheSyncDetails)
{
    // One controller serves all rows while the file changes beneath it, so both answers must come
    // from the file each time and not from an earlier reading.
    KavoraSyncUserController controller("alice", "syncer", mFolder, mSync + "/syncer/Database");
    // The file lies in the Sync folder above the account folders and names the one user it speaks
    // for. A status in it counts only together with that name, and an unlinked user is still the
    // active one.
    const QString details = mSync + "/LastSyncUserLoginDetails.plist";
    const struct {
        const char *what;
        QVariantMap details; // empty: no file
        bool unlinked;
        bool active;
    } cases[] = {
        {"no details file", {}, false, false},
        {"this user", {{"KavoraSync username", "syncer"}, {"Unlink status", "0"}}, false, true},
        {"this user, unlinked", {{"KavoraSync username", "syncer"}, {"Unlink status", "1"}}, true, true},
        {"another user", {{"KavoraSync username", "other"}}, false, false},
    };
    for (const auto &c : cases) {
        // Clears the previous row's details, so that an empty map really means no file.
        QFile::remove(details);
        if (!c.details.isEmpty())
            ASSERT_TRUE(PropertyList::writeFile(details, c.details));
        EXPECT_EQ(controller.UnlinkStatus(), c.unlinked) << c.what;
        EXPECT_EQ(controller.isUserActive(), c.active) << c.what;
    }
}

// queryMainDB waits for the closed journals of the database folder and of
// the folders below it; a journal still being written is not waited for.
TEST_F(KavoraSyncUserControllerAccount, TheJournalsWaitedForAreTheClosedOnesOfTheDatabaseTree)
{
    const QString database = mSync + "/syncer/Database";
    // Only the end of a file's name decides: "20261231.trt" is closed, "20261231.trt.progress" is
    // not. The search goes into subfolders but looks at files alone, so the folder "old.trt" with
    // a "readme" in it is no journal.
    const struct {
        const char *what;
        QStringList files; // below the database folder; none: no folder
        bool waiting;
    } cases[] = {
        {"no database folder", {}, false},
        {"only the master database", {"syncer.tr"}, false},
        {"a journal still being written", {"syncer.tr", "20261231.trt.progress"}, false},
        {"a closed journal", {"20261231.trt"}, true},
        {"a closed journal in a folder below", {"RD/20261231.trt", "x.trt.progress"}, true},
        {"a folder named like a journal", {"old.trt/readme"}, false},
    };
    for (const auto &c : cases) {
        // Empties the tree between rows; a closed journal left from an earlier row would make the
        // later ones report waiting.
        QDir(database).removeRecursively();
        // writeFile takes a path relative to the temporary root, so the absolute database path is
        // converted back first.
        for (const QString &file : c.files)
            mRoot.writeFile(QDir(mRoot.path()).relativeFilePath(database + "/" + file), "x");
        const KavoraSyncUserController controller("alice", "syncer", mFolder, database);
        EXPECT_EQ(controller.checkforTempDb(), c.waiting) << c.what;
    }
}

// The database's answer to the upload query comes on the queue writer's
// thread; what it means for the account is taken on the cycle's thread: the
// account's state read there (a logged-out account marked there, never on
// the writer's thread), and, for an account logged out, a wait for the
// journals under way ends there without its pass.
TEST_F(KavoraSyncUserControllerAccount, TheDatabasesAnswerIsTakenOnTheCyclesThread)
{
    const QString database = mSync + "/syncer/Database";
    writeRoots({{"syncer", mFolder}});
    // The paused row separates the two results: the account is not marked logged out, yet its
    // waiting pass must not run either. Only the running account gets its pass.
    const struct {
        const char *row;
        QVariantMap entry; // of the unlink-ref file
        bool loggedOut;
        bool waitsPassRuns;
    } cases[] = {
        {"a logged-out account", {{"LOGOUT", "1"}}, true, false},
        {"a paused account", {{"PAUSE", "1"}}, false, false},
        {"a running account", {{"PAUSE", "0"}}, false, true},
    };
    QMutex lock;
    QList<std::pair<QString, QThread *>> traced;
    // Stores each trace line with the thread that wrote it, which is how the test learns where a
    // step ran. The callback is entered from several threads, hence the lock.
    SyncTrace::setWriter([&](SyncTrace::Kind, const QString &line, bool) {
        QMutexLocker locked(&lock);
        traced.append({line, QThread::currentThread()});
    });
    // The writer points at this frame's lock and list: it goes with them,
    // also when an assertion ends the case early.
    const auto writerGone = qScopeGuard([] { SyncTrace::setWriter(nullptr); });
    // Gives the thread of the first line with this beginning, or null if there is none, so it also
    // answers whether a step has happened at all.
    const auto threadOf = [&](const QString &start) -> QThread * {
        QMutexLocker locked(&lock);
        for (const auto &[line, thread] : std::as_const(traced)) {
            if (line.startsWith(start))
                return thread;
        }
        return nullptr;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        {
            QMutexLocker locked(&lock);
            // Lines of the previous row would otherwise satisfy this row's checks, since the texts
            // are the same.
            traced.clear();
        }
        ASSERT_TRUE(PropertyList::writeFile(unlinkRefFile(), QVariantMap{{"syncer", c.entry}}));
        // A closed journal waits for its merge: the query's pass waits.
        mRoot.writeFile(QDir(mRoot.path()).relativeFilePath(database + "/20261231.trt"), "x");
        KavoraSyncUserController controller("alice", "syncer", mFolder, database);
        QThread cycleThread;
        QObject cycle;
        // The thread is not started yet, so calls queued for this object stay pending. That holds
        // the moment between the writer's answer and its handling open long enough to be checked.
        cycle.moveToThread(&cycleThread);
        controller.setCycleThreadContext(&cycle);
        // The wait is set up while the journal exists. The 0 given here comes back in the trace
        // text as "query 0".
        controller.queryMainDB(0);
        QThread writer;
        QObject onWriter;
        onWriter.moveToThread(&writer);
        writer.start();
        // The blocking call returns only after the answer has been delivered on the writer's
        // thread. It needs that thread's event loop running, which is why start comes before it.
        QMetaObject::invokeMethod(&onWriter, [&controller] { controller.didDBQueryFinishedForBackupFiles(); },
                                  Qt::BlockingQueuedConnection);
        // With the writer stopped, nothing can run there any more, so a mark that appears later
        // can only come from elsewhere.
        writer.quit();
        writer.wait();
        EXPECT_EQ(threadOf("Main DB query finished for Console : alice User : syncer"), &writer);
        EXPECT_FALSE(controller.accountLoggedOut()) << "the writer's thread takes nothing";
        // The cycle's thread runs: it takes the query's wait, then the
        // answer; a call queued behind them returns once both ran.
        cycleThread.start();
        QMetaObject::invokeMethod(&cycle, [] {}, Qt::BlockingQueuedConnection);
        EXPECT_EQ(controller.accountLoggedOut(), c.loggedOut);
        // The mark alone does not show who set it; the trace line must come from the cycle's
        // thread and not from the writer or the test.
        if (c.loggedOut)
            EXPECT_EQ(threadOf("A/c Logged Out With Unlink"), &cycleThread);
        // The wait's next look: its pass runs, or the wait ends without it.
        QFile::remove(database + "/20261231.trt");
        const QString passRan = QStringLiteral("Main DB queried for SyncData");
        const QString waitEnded = QStringLiteral("The wait for the journals of query 0 ended without its pass");
        // The wait looks for journals again in its own time, so the test polls until either ending
        // is traced. The two checks that follow then require the expected one and rule out the
        // other.
        EXPECT_TRUE(spinUntil([&] { return threadOf(passRan) || threadOf(waitEnded); }));
        EXPECT_EQ(threadOf(passRan) != nullptr, c.waitsPassRuns);
        EXPECT_EQ(threadOf(waitEnded) != nullptr, !c.waitsPassRuns);
        // The event loop must end before the objects leave scope: destroying a QThread that still
        // runs aborts the program.
        cycleThread.quit();
        cycleThread.wait();
    }
}

// A rebuild takes away the account's installed marker, and only it.
TEST_F(KavoraSyncUserControllerAccount, TheRebuildRemovesTheAccountsInstalledMarkerOnly)
{
    const QString forUser = accountFile(138);
    const QString install = accountFile(161);
    for (const QString &marker : {forUser, install})
        QDir().mkpath(QFileInfo(marker).path());
    // Both markers get the same content, so only their paths tell them apart. The second exists to
    // show that the removal does not reach beyond the account's own file.
    ASSERT_TRUE(PropertyList::writeFile(forUser, QVariantMap{{"Installed", "Installed"}}));
    ASSERT_TRUE(PropertyList::writeFile(install, QVariantMap{{"Installed", "Installed"}}));
    KavoraSyncUserController controller("alice", "syncer", mFolder, mSync + "/syncer/Database");
    controller.removeInstallerRefForUser();
    EXPECT_FALSE(QFileInfo::exists(forUser));
    EXPECT_TRUE(QFileInfo::exists(install));
}

// The account check takes a query marker a check at a time, the main one
// first; a cancelled account's check or one whose folder moves takes none.
TEST_F(KavoraSyncUserControllerAccount, TheAccountCheckTakesTheMainQueryMarkerBeforeTheOutOfBoxOne)
{
    const QString mainMarker = accountFile(139);
    const QString outOfBoxMarker = accountFile(140);
    writeRoots({{"syncer", mFolder}});
    // For a running account the first check removes the main marker and leaves the other, and the
    // second removes that one: false, true, then false. A pause does not hold this back. A
    // cancelled account or a moving folder leaves both files in place through both checks.
    const struct {
        const char *row;
        QVariantMap entry; // of the unlink-ref file
        bool mainAfterFirst, outOfBoxAfterFirst, outOfBoxAfterSecond;
    } cases[] = {
        {"a running account", {{"PAUSE", "0"}}, false, true, false},
        {"a paused account", {{"PAUSE", "1"}}, false, true, false},
        {"a cancelled account", {{"ACCOUNTCANCEL", "1"}}, true, true, true},
        {"a folder being moved", {{"MOVEINPROGRESS", "1"}}, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(PropertyList::writeFile(unlinkRefFile(), QVariantMap{{"syncer", c.entry}}));
        // Both markers are made anew for each row because an earlier row may have consumed them.
        ASSERT_TRUE(touch(mainMarker) && touch(outOfBoxMarker));
        KavoraSyncUserController controller("alice", "syncer", mFolder, mSync + "/syncer/Database");
        // The return value is not looked at; the check is called for its effect on the marker
        // files.
        controller.didBackupSetOrUserChanged();
        EXPECT_EQ(QFileInfo::exists(mainMarker), c.mainAfterFirst);
        EXPECT_EQ(QFileInfo::exists(outOfBoxMarker), c.outOfBoxAfterFirst);
        controller.didBackupSetOrUserChanged();
        EXPECT_EQ(QFileInfo::exists(outOfBoxMarker), c.outOfBoxAfterSecond);
        QFile::remove(mainMarker);
        QFile::remove(outOfBoxMarker);
    }
}

// On an installation prepared for internal support use the account syncs
// only on the user's "Yes" to the monitor's question, asked again for a
// monitor that starts again; without the marker nothing is asked.
TEST_F(KavoraSyncUserControllerAccount, OnASupportInstallationTheAccountSyncsOnlyOnTheUsersYes)
{
    const QString marker = TRLocalizedString(QStringLiteral("MagicFile"));
    // The last column is the decision handed to the callback, where true means the account does
    // not sync. Only "Yes" gives false; the empty answer of a closed box counts like "No".
    const struct {
        const char *row;
        bool supportInstallation;
        QString answer;
        bool skipped;
    } cases[] = {
        {"an ordinary installation", false, {}, false},
        {"answered Yes", true, "Yes", false},
        {"answered No", true, "No", true},
        {"closed without a choice", true, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        QFile::remove(marker);
        // An ordinary installation is one where this file is absent, so it is removed for each row
        // and made only where the row asks for it.
        if (c.supportInstallation)
            ASSERT_TRUE(touch(marker));
        EXPECT_EQ(TRUtility::isMagicFileExists(), c.supportInstallation);
        KavoraSyncUserController controller("alice", "syncer", mFolder, mSync + "/syncer/Database");
        QList<QPair<QVariant, int>> sent;
        controller.setMonitorMessenger([&sent](const QVariant &payload, int type) { sent.append({payload, type}); });
        QList<bool> decisions;
        // The decision arrives through the callback, not as a return value, since it may have to
        // wait for the user.
        controller.shouldSkipBackupforUser("syncer", [&decisions](bool skip) { decisions.append(skip); });
        if (!c.supportInstallation) {
            // Without the marker the callback has already run by the time the call returns, with
            // false, and no question is left pending.
            EXPECT_EQ(decisions, QList<bool>{false});
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_FALSE(controller.isAskingToVerifySync());
            continue;
        }
        EXPECT_TRUE(decisions.isEmpty()) << "the start waits for the answer";
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.at(0).first.toString(), QStringLiteral("syncer"));
        EXPECT_EQ(sent.at(0).second, KavoraSyncUserController::kVerifySyncForUser);
        // Asking again repeats the message but keeps the one pending decision, so the count goes
        // from 1 to 2 while the callback still waits.
        controller.askToVerifySyncAgain();
        EXPECT_EQ(sent.size(), 2);
        // A box left open for another account answers for that one.
        controller.verifySyncAnswered(QStringLiteral("old"), QStringLiteral("Yes"));
        EXPECT_TRUE(decisions.isEmpty()) << "a Yes for another user does not start this one";
        controller.verifySyncAnswered(QStringLiteral("syncer"), c.answer);
        // A late "Yes" after a "No" must change nothing: the list has to stay at the single value
        // true in that row.
        controller.verifySyncAnswered(QStringLiteral("syncer"), QStringLiteral("Yes"));
        EXPECT_EQ(decisions, QList<bool>{c.skipped}) << "decided once, by the first answer";
        // Once answered, no question is pending, so a monitor starting again gets no message and
        // the count stays at 2.
        controller.askToVerifySyncAgain();
        EXPECT_EQ(sent.size(), 2) << "an answered question is not asked again";
    }
    // The last row leaves the marker behind, and its path comes from the string table rather than
    // from the fixture's folders, so it is removed explicitly.
    QFile::remove(marker);
}

} // namespace
