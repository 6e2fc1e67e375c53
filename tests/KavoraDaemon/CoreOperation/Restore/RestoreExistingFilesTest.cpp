// The restore's rules for local files that stand where restored files go:
// the name a restored copy takes beside one, where a list's line lands, the
// choice a request carries, what settling does when the tool did not
// write, wrote the same bytes, or another file already has the name beside,
// and where a drive's copies go from the hidden folder they come back into.
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "KavoraDaemon/CoreOperation/KavoraRestorePieces.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreStaging.h"
#include "tests/Support/KeptAsideNames.h"
#include "tests/Support/BesideNames.h"
#include "tests/Support/TestFiles.h"
#include "tests/Support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QDateTime kWhen(QDate(2026, 12, 29), QTime(11, 20, 42));

void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// What the storage tool does to a file it restores: a new file moved over it.
void restoreOver(const QString &path, const QByteArray &content)
{
    write(path + QStringLiteral(".partial"), content);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".partial"), path));
}

} // namespace

TEST(RestoreExistingFiles, TheRestoredCopyBesideALocalFileHasOneClearName)
{
    struct Case
    {
        const char *name;
        int number;
        const char *beside;
    };
    const Case cases[] = {
        {"note.txt", 1, "note (restored 2026-12-29 11-20).txt"},
        {"archive.tar.gz", 1, "archive.tar (restored 2026-12-29 11-20).gz"},
        {"Makefile", 1, "Makefile (restored 2026-12-29 11-20)"},
        {".bashrc", 1, ".bashrc (restored 2026-12-29 11-20)"},
        {"trailing.", 1, "trailing. (restored 2026-12-29 11-20)"},
        {"note.txt", 2, "note (restored 2026-12-29 11-20 2).txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVExistingFileChoice::besideName(QLatin1String(c.name), kWhen, c.number), QLatin1String(c.beside))
            << c.name;
}

// A kept file takes its name back while the name is free, and never over a
// file written there since the look (a plain rename would replace it).
TEST(RestoreExistingFiles, AKeptFileTakesOnlyAFreeName)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral(".note.txt.kavora-local-1-1"));
    const QString target = dir.filePath(QStringLiteral("note.txt"));
    write(kept, "kept");
    EXPECT_TRUE(KavoraRestoreExistingFiles::takeFreeName(kept, target));
    EXPECT_EQ(TestFiles::read(target), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(kept));

    write(kept, "kept again");
    errno = 0;
    EXPECT_FALSE(KavoraRestoreExistingFiles::takeFreeName(kept, target));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(TestFiles::read(target), QByteArray("kept"));
    EXPECT_EQ(TestFiles::read(kept), QByteArray("kept again"));
}

TEST(RestoreExistingFiles, ARequestWithoutAChoiceKeepsBoth)
{
    using Choice = KVExistingFileChoice::Choice;
    EXPECT_EQ(KVExistingFileChoice::fromName(QString()), Choice::KeepBoth);
    EXPECT_EQ(KVExistingFileChoice::fromName(QStringLiteral("overwrite-everything")), Choice::KeepBoth);
    for (const Choice choice : {Choice::KeepBoth, Choice::Replace, Choice::Skip})
        EXPECT_EQ(KVExistingFileChoice::fromName(KVExistingFileChoice::name(choice)), choice);
}

TEST(RestoreExistingFiles, ALineLandsWhereTheToolPutsIt)
{
    using Placement = KavoraRestorePaths::Placement;
    struct Case
    {
        const char *line;
        Placement placement;
        const char *target;
    };
    const Case cases[] = {
        {"Docs/a.txt", Placement::BelowRoot, "/dest/Docs/a.txt"},
        {"/Docs//sub/./b.txt", Placement::BelowRoot, "/dest/Docs/sub/b.txt"},
        {"/mac/home/./a/f", Placement::AfterMark, "/dest/a/f"},
        {"/home/alice/Data/c.txt", Placement::NameOnly, "/dest/c.txt"},
        {"/home/alice/report.txt_TRVER007", Placement::NameOnly, "/dest/report.txt"},
        {"Docs/../../etc/passwd", Placement::BelowRoot, ""},
        {"", Placement::BelowRoot, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavoraRestorePaths::targetOfLine(QLatin1String(c.line), QStringLiteral("/dest"), c.placement),
                  QLatin1String(c.target))
            << c.line;
}

TEST(RestoreExistingFiles, SettlingLeavesTheLocalFileWhateverTheToolDid)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString untouched = folder.filePath(QStringLiteral("untouched.txt"));
    const QString sameBytes = folder.filePath(QStringLiteral("same.txt"));
    const QString vanished = folder.filePath(QStringLiteral("vanished.txt"));
    const QString edited = folder.filePath(QStringLiteral("edited.txt"));
    for (const QString &path : {untouched, sameBytes, vanished, edited})
        write(path, "local " + QFile::encodeName(path));
    // A name beside the edited file is taken already: the next one is used.
    const QString taken = folder.filePath(KVExistingFileChoice::besideName(QStringLiteral("edited.txt"), kWhen));
    write(taken, "someone else's");

    KavoraRestoreExistingFiles existing(KavoraRestoreExistingFiles::Choice::KeepBoth, kWhen);
    EXPECT_TRUE(existing.guard(QStringLiteral("File_0"), {untouched, sameBytes, vanished, edited,
                                                           folder.filePath(QStringLiteral("not-there.txt"))})
                    .isEmpty());
    EXPECT_EQ(existing.guardedLists(), 1);
    restoreOver(sameBytes, "local " + QFile::encodeName(sameBytes));
    ASSERT_TRUE(QFile::remove(vanished)); // the tool failed after it took the name
    restoreOver(edited, "backed up");
    existing.settle(QStringLiteral("File_0"));

    EXPECT_EQ(existing.guardedLists(), 0);
    for (const QString &path : {untouched, sameBytes, vanished, edited})
        EXPECT_EQ(TestFiles::readOrMissing(path), "local " + QFile::encodeName(path)) << path.toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(taken), "someone else's");
    EXPECT_EQ(TestFiles::readOrMissing(folder.filePath(KVExistingFileChoice::besideName(QStringLiteral("edited.txt"), kWhen, 2))),
              "backed up");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 6) << "no second name is left behind";
    EXPECT_EQ(existing.counts().keptBoth, 1u);
    EXPECT_EQ(existing.counts().replaced + existing.counts().skipped, 0u);
}

// The guard looks at a list's targets folder by folder: what it keeps aside
// is every regular file at a target, whether its folder is reached through
// a link, comes back after another folder, or stands beside folders that
// are missing or are files; a link or a folder at a target is left alone.
TEST(RestoreExistingFiles, TheGuardKeepsAsideEveryRegularFileAtATargetFolderByFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto at = [&](const QString &relative) { return folder.filePath(relative); };
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("one/inner")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("two")));
    ASSERT_EQ(::symlink("one", QFile::encodeName(at(QStringLiteral("through"))).constData()), 0);
    write(at(QStringLiteral("one/a.txt")), "a");
    write(at(QStringLiteral("one/b.txt")), "b");
    write(at(QStringLiteral("two/c.txt")), "c");
    write(at(QStringLiteral("plain-file")), "not a folder");
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(at(QStringLiteral("one/link.txt"))).constData()), 0);

    struct Case
    {
        QString target;
        bool keptAside;
    };
    const QList<Case> cases = {{QStringLiteral("one/a.txt"), true},        {QStringLiteral("missing/x.txt"), false},
                               {QStringLiteral("one/link.txt"), false},    {QStringLiteral("one/inner"), false},
                               {QStringLiteral("two/c.txt"), true},        {QStringLiteral("one/b.txt"), true},
                               {QStringLiteral("plain-file/y.txt"), false}, {QStringLiteral("through/a.txt"), true},
                               {QStringLiteral("one/none.txt"), false}};
    QStringList targets;
    for (const Case &c : cases)
        targets << at(c.target);
    KavoraRestoreExistingFiles existing(KavoraRestoreExistingFiles::Choice::KeepBoth, kWhen);
    EXPECT_TRUE(existing.guard(QStringLiteral("File_0"), targets).isEmpty());
    for (const Case &c : cases) {
        const QFileInfo target(at(c.target));
        const QStringList second = QDir(target.path()).entryList({QStringLiteral(".%1.kavora-local-*").arg(target.fileName())},
                                                                 QDir::Files | QDir::Hidden);
        // A file reached through the link is the same file: it has the one
        // second name its own path gave it.
        EXPECT_EQ(!second.isEmpty(), c.keptAside) << c.target.toStdString();
    }
    existing.settle(QStringLiteral("File_0"));
    EXPECT_TRUE(QDir(at(QStringLiteral("one"))).entryList({QStringLiteral(".*.kavora-local-*")}, QDir::Files | QDir::Hidden).isEmpty())
        << "settled with nothing restored, every second name goes";
    EXPECT_EQ(TestFiles::readOrMissing(at(QStringLiteral("one/a.txt"))), QByteArray("a"));
}

// The second name lies in the user's folder while the tool runs: what she
// puts there instead (a pipe nobody writes to) is no file to compare, and
// settling goes on without waiting on it.
TEST(RestoreExistingFiles, SettlingDoesNotWaitOnAPipePutAtTheSecondName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString edited = folder.filePath(QStringLiteral("edited.txt"));
    write(edited, "local");
    KavoraRestoreExistingFiles existing(KavoraRestoreExistingFiles::Choice::KeepBoth, kWhen);
    ASSERT_TRUE(existing.guard(QStringLiteral("File_0"), {edited}).isEmpty());
    const QStringList second = QDir(folder.path()).entryList({QStringLiteral(".edited.txt.kavora-local-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(second.size(), 1);
    const QString kept = folder.filePath(second.first());
    ASSERT_TRUE(QFile::remove(kept));
    ASSERT_EQ(::mkfifo(QFile::encodeName(kept).constData(), 0600), 0);
    restoreOver(edited, "backed up");

    std::promise<void> done;
    std::future<void> settled = done.get_future();
    std::thread settling([&] {
        existing.settle(QStringLiteral("File_0"));
        done.set_value();
    });
    const bool ended = settled.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) {
        // A writer lets the waiting open go, so that the test can end.
        const int writer = ::open(QFile::encodeName(kept).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    settling.join();
    ASSERT_TRUE(ended) << "settling waits on the pipe at the second name";
    EXPECT_EQ(existing.guardedLists(), 0);
    EXPECT_EQ(TestFiles::readOrMissing(folder.filePath(KVExistingFileChoice::besideName(QStringLiteral("edited.txt"), kWhen))),
              QByteArray("backed up"))
        << "the restored copy stays in sight beside the name";
}

TEST(RestoreStaging, ACopyGoesBelowTheRestoreFolderByTheItemItIsPartOf)
{
    struct Case
    {
        const char *what;
        QString staged;
        QStringList items;
        QString target; // below /r; empty: no place
    };
    const QList<Case> cases = {
        {"a folder below the computer's folder", QStringLiteral("home/al/Data/Notes/a.txt"),
         {QStringLiteral("/vm/home/al/Data/Notes")}, QStringLiteral("/r/Notes/a.txt")},
        {"a file", QStringLiteral("home/al/Data/top.txt"), {QStringLiteral("/vm/home/al/Data/top.txt")}, QStringLiteral("/r/top.txt")},
        {"an item without the computer's folder", QStringLiteral("home/al/Data/x/y.txt"), {QStringLiteral("/home/al/Data")},
         QStringLiteral("/r/Data/x/y.txt")},
        {"the computer's folder whole", QStringLiteral("home/al/Data/a.txt"), {QStringLiteral("/vm")},
         QStringLiteral("/r/vm/home/al/Data/a.txt")},
        {"the item naming most of the path", QStringLiteral("home/al/Data/Docs/x"),
         {QStringLiteral("/vm"), QStringLiteral("/vm/home/al/Data/Docs"), QStringLiteral("/vm/home/al/Data")},
         QStringLiteral("/r/Docs/x")},
        {"a name that only begins like the item's", QStringLiteral("home/al/Data2/x"), {QStringLiteral("/vm/home/al/Data")}, QString()},
        {"no item", QStringLiteral("home/al/x"), {}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavoraRestoreStaging::targetOf(c.staged, QStringLiteral("/r"), c.items), c.target) << c.what;
}

// Each copy moves to its place; the local file that differs stays under its
// name with the copy beside it (no choice made), the same bytes change
// nothing, a missing folder is made, a link is left where it was, and the
// hidden folder goes once it is empty.
TEST(RestoreStaging, PlacingMovesEachCopyAndKeepsTheLocalFileThatDiffers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString into = root.filePath(QStringLiteral("into"));
    ASSERT_TRUE(QDir().mkpath(into + QStringLiteral("/Notes")));
    KavoraRestoreStaging staging(into, into, {QStringLiteral("/vm/home/al/Notes")});
    QString error;
    ASSERT_TRUE(staging.make(&error)) << error.toStdString();
    EXPECT_TRUE(staging.folder().startsWith(into + QStringLiteral("/.")));
    const QString below = staging.folder() + QStringLiteral("/home/al/Notes/");
    ASSERT_TRUE(QDir().mkpath(below + QStringLiteral("deep")));
    write(below + QStringLiteral("note.txt"), "backed up");
    write(below + QStringLiteral("same.txt"), "same");
    write(below + QStringLiteral("deep/new.txt"), "new");
    ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(below + QStringLiteral("link")).constData()), 0);
    write(into + QStringLiteral("/Notes/note.txt"), "edited since");
    write(into + QStringLiteral("/Notes/same.txt"), "same");

    KavoraRestoreExistingFiles existing;
    const KavoraRestoreExistingFiles::Settled settled = staging.placeAll(existing);
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Notes/note.txt")), QByteArray("edited since"));
    const QStringList beside = QDir(into + QStringLiteral("/Notes")).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1);
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Notes/") + beside.constFirst()), QByteArray("backed up"));
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Notes/same.txt")), QByteArray("same"));
    EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Notes/deep/new.txt")), QByteArray("new"));
    EXPECT_FALSE(QFileInfo(into + QStringLiteral("/Notes/link")).isSymLink()) << "a link is not moved";
    EXPECT_EQ(settled.counts.keptBoth, 1u);
    EXPECT_EQ(settled.counts.unchanged, 1u);
    EXPECT_EQ(settled.counts.replaced + settled.counts.skipped, 0u);
    // The link stays in the hidden folder, which says so.
    EXPECT_TRUE(QFileInfo(below + QStringLiteral("link")).isSymLink());
    EXPECT_TRUE(settled.notes.join(QLatin1Char('\n')).contains(staging.folder())) << settled.notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
        << QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u' ').toStdString();

    // Once nothing is left in it, the hidden folder goes.
    ASSERT_TRUE(QFile::remove(below + QStringLiteral("link")));
    EXPECT_TRUE(staging.placeAll(existing).notes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(staging.folder()));
}

// A folder whose place does not exist yet goes there in one move (the
// same folder, not copies of its files), a piece the tool left is not
// taken along; a folder part of which another item claims goes file by
// file, and the claimed folder whole to that item's place.
TEST(RestoreStaging, AFolderWithNothingInItsPlaceMovesWhole)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString into = root.filePath(QStringLiteral("into"));
    ASSERT_TRUE(QDir().mkpath(into));
    const auto inode = [](const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    {
        KavoraRestoreStaging staging(into, into, {QStringLiteral("/vm/home/al/Photos")});
        QString error;
        ASSERT_TRUE(staging.make(&error)) << error.toStdString();
        const QString photos = staging.folder() + QStringLiteral("/home/al/Photos");
        ASSERT_TRUE(QDir().mkpath(photos + QStringLiteral("/sub")));
        write(photos + QStringLiteral("/a.jpg"), "a");
        write(photos + QStringLiteral("/sub/b.jpg"), "b");
        write(photos + QStringLiteral("/sub/.stova-b2.jpg.partial"), "cut short");
        const ino_t staged = inode(photos);
        KavoraRestoreExistingFiles existing;
        const KavoraRestoreExistingFiles::Settled settled = staging.placeAll(existing);
        EXPECT_EQ(inode(into + QStringLiteral("/Photos")), staged) << "the folder itself moved";
        EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Photos/a.jpg")), QByteArray("a"));
        EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Photos/sub/b.jpg")), QByteArray("b"));
        EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/Photos/sub/.stova-b2.jpg.partial")));
        EXPECT_TRUE(settled.notes.isEmpty()) << settled.notes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(settled.counts.keptBoth + settled.counts.unchanged + settled.counts.replaced + settled.counts.skipped, 0u);
        EXPECT_FALSE(QFileInfo::exists(staging.folder()));
    }
    {
        const QString second = root.filePath(QStringLiteral("second"));
        ASSERT_TRUE(QDir().mkpath(second));
        KavoraRestoreStaging staging(second, second, {QStringLiteral("/vm/home/al/Music"), QStringLiteral("/vm/home/al/Music/Live")});
        QString error;
        ASSERT_TRUE(staging.make(&error)) << error.toStdString();
        const QString music = staging.folder() + QStringLiteral("/home/al/Music");
        ASSERT_TRUE(QDir().mkpath(music + QStringLiteral("/Live")));
        write(music + QStringLiteral("/song.mp3"), "song");
        write(music + QStringLiteral("/Live/gig.mp3"), "gig");
        const ino_t musicFolder = inode(music);
        const ino_t liveFolder = inode(music + QStringLiteral("/Live"));
        KavoraRestoreExistingFiles existing;
        staging.placeAll(existing);
        EXPECT_EQ(TestFiles::readOrMissing(second + QStringLiteral("/Music/song.mp3")), QByteArray("song"));
        EXPECT_NE(inode(second + QStringLiteral("/Music")), musicFolder);
        EXPECT_EQ(TestFiles::readOrMissing(second + QStringLiteral("/Live/gig.mp3")), QByteArray("gig"));
        EXPECT_EQ(inode(second + QStringLiteral("/Live")), liveFolder);
        EXPECT_FALSE(QFileInfo::exists(second + QStringLiteral("/Music/Live")));
        EXPECT_FALSE(QFileInfo::exists(staging.folder()));
    }
}

// A folder goes whole only when everything below it can go with it: a
// link, or a name a restore list cannot carry, anywhere below keeps the
// folders above it in the hidden folder's walk file by file, while a
// folder beside it with plain files only still moves in one rename.
TEST(RestoreStaging, AFolderMovesWholeOnlyWhenEverythingBelowItCanGoAlong)
{
    struct Case
    {
        const char *what;
        const char *blocker;   // below Photos/sub: a link, or a file of that name
        bool link;
        const char *deepBlock; // set: the blocker lies one folder deeper, in this folder
    };
    const QList<Case> cases = {
        {"a link", "link", true, nullptr},
        {"a name with a line break", "two\nlines.jpg", false, nullptr},
        {"a link two folders down", "link", true, "deeper"},
        {"a folder name with a line break", "b2.jpg", false, "odd\nfolder"},
    };
    const auto inode = [](const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString into = root.filePath(QStringLiteral("into"));
        ASSERT_TRUE(QDir().mkpath(into));
        KavoraRestoreStaging staging(into, into, {QStringLiteral("/vm/home/al/Photos")});
        QString error;
        ASSERT_TRUE(staging.make(&error)) << error.toStdString();
        const QString photos = staging.folder() + QStringLiteral("/home/al/Photos");
        const QString blockedFolder =
            photos + QStringLiteral("/sub") + (c.deepBlock ? QLatin1Char('/') + QString::fromUtf8(c.deepBlock) : QString());
        ASSERT_TRUE(QDir().mkpath(blockedFolder));
        ASSERT_TRUE(QDir().mkpath(photos + QStringLiteral("/plain/inner")));
        write(photos + QStringLiteral("/a.jpg"), "a");
        write(photos + QStringLiteral("/sub/b.jpg"), "b");
        write(photos + QStringLiteral("/plain/inner/c.jpg"), "c");
        const QString blocker = blockedFolder + QLatin1Char('/') + QString::fromUtf8(c.blocker);
        if (c.link)
            ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(blocker).constData()), 0) << c.what;
        else
            write(blocker, "blocked");
        const ino_t plainFolder = inode(photos + QStringLiteral("/plain"));
        const ino_t photosFolder = inode(photos);

        KavoraRestoreExistingFiles existing;
        const KavoraRestoreExistingFiles::Settled settled = staging.placeAll(existing);
        EXPECT_NE(inode(into + QStringLiteral("/Photos")), photosFolder) << c.what << ": the folder above went whole";
        EXPECT_EQ(inode(into + QStringLiteral("/Photos/plain")), plainFolder) << c.what << ": the plain folder went file by file";
        EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Photos/a.jpg")), QByteArray("a")) << c.what;
        EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Photos/sub/b.jpg")), QByteArray("b")) << c.what;
        EXPECT_EQ(TestFiles::readOrMissing(into + QStringLiteral("/Photos/plain/inner/c.jpg")), QByteArray("c")) << c.what;
        const bool lineBreak = QString::fromUtf8(c.blocker).contains(QLatin1Char('\n'))
                               || (c.deepBlock && QString::fromUtf8(c.deepBlock).contains(QLatin1Char('\n')));
        // Neither the link nor a name a list cannot carry is placed: each
        // stays where the tool put it, which the restore's notes say.
        const QString placed = into + QStringLiteral("/Photos") + blocker.mid(photos.size());
        EXPECT_FALSE(QFileInfo(placed).exists() || QFileInfo(placed).isSymLink()) << c.what;
        if (lineBreak)
            EXPECT_EQ(TestFiles::readOrMissing(blocker), QByteArray("blocked")) << c.what;
        else
            EXPECT_TRUE(QFileInfo(blocker).isSymLink()) << c.what;
        EXPECT_TRUE(settled.notes.join(QLatin1Char(' ')).contains(staging.folder())) << c.what;
        EXPECT_TRUE(QFileInfo::exists(staging.folder())) << c.what << ": the hidden folder keeps what stayed";
    }
}

namespace {

// What a restore the daemon's death cut short leaves beside the files: the
// tool's pieces go, a second name of a file that is back (or whose bytes the
// file there has) goes, one whose file is gone takes its name again, one
// that differs from what stands there comes in sight beside it under the name
// a restored copy takes (hidden, it is lost work to the user), and
// everything of this daemon's own and every other file stays.
TEST(RestorePieces, WhatARestoreCutShortLeftIsClearedAndNothingOfTheUsersGoes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString at = folder.path();
    const auto path = [&](const char *name) { return at + QLatin1Char('/') + QLatin1String(name); };
    const qint64 deadDaemon = TestProcesses::endedPid();
    const auto held = [&](const char *name, qint64 pid) { return keptAsidePath(at, QLatin1String(name), pid, 7); };
    write(path("linked.txt"), "same file");
    ASSERT_EQ(::link(QFile::encodeName(path("linked.txt")).constData(), QFile::encodeName(held("linked.txt", deadDaemon)).constData()),
              0);
    write(path("copied.txt"), "same bytes");
    write(held("copied.txt", deadDaemon), "same bytes");
    write(held("gone.txt", deadDaemon), "the user's only copy");
    write(path("edited.txt"), "restored copy");
    write(held("edited.txt", deadDaemon), "the user's edit");
    write(held("mine.txt", ::getpid()), "this daemon's run holds it");
    write(path(".stova-0f3a-95.partial"), "");
    write(path(".stova-notes"), "a user's file of a like name");
    write(path("plain.txt"), "a user's file");

    KavoraRestorePieces pieces;
    pieces.addTargets({path("linked.txt"), path("copied.txt")});
    const QDateTime before = QDateTime::currentDateTime();
    const QStringList notes = pieces.removeAll();
    const QString inSight = besideNameThere(at, QStringLiteral("edited.txt"), before, QDateTime::currentDateTime());
    EXPECT_EQ(notes.size(), 5) << notes.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(inSight.isEmpty()) << "the kept copy that differs is in sight";
    EXPECT_TRUE(notes.join(QLatin1Char('\n')).contains(path("edited.txt") + QStringLiteral("; it is now ") + at + QLatin1Char('/') + inSight))
        << notes.join(QLatin1Char('\n')).toStdString();

    QStringList left = QDir(at).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected{inSight,
                         keptAsideFileName(QStringLiteral("mine.txt"), ::getpid(), 7),
                         QStringLiteral(".stova-notes"),
                         QStringLiteral("copied.txt"),
                         QStringLiteral("edited.txt"),
                         QStringLiteral("gone.txt"),
                         QStringLiteral("linked.txt"),
                         QStringLiteral("plain.txt")};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(TestFiles::readOrMissing(path("gone.txt")), QByteArray("the user's only copy"));
    EXPECT_EQ(TestFiles::readOrMissing(path("edited.txt")), QByteArray("restored copy"));
    EXPECT_EQ(TestFiles::readOrMissing(at + QLatin1Char('/') + inSight), QByteArray("the user's edit"));
    EXPECT_TRUE(pieces.removeAll().isEmpty()) << "each folder is cleaned once";
}

// A program that keeps files aside in a folder first settles there what an
// earlier run of it left (each folder once); what differs from the file there
// comes in sight beside it; a second name of a process that still runs (the
// daemon's restore beside the application's) is that process's own and
// stays, else its local file would lose its guard.
TEST(RestorePieces, AKeepingAsideSettlesWhatAnEndedRunLeftInItsFoldersOnlyOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const TestProcesses::RunningAndEnded makers;
    ASSERT_TRUE(makers.made());
    enum class There { Nothing, TheSameFile, ALaterEdit };
    struct Case
    {
        const char *what;
        QString name;
        pid_t pid;
        There there;
        QStringList left; // hidden or not, after the settling, besides a copy in sight
    };
    const QList<Case> cases{
        {"an ended run's file that is gone takes its name again", QStringLiteral("gone.txt"), makers.ended, There::Nothing,
         {QStringLiteral("gone.txt")}},
        {"an ended run's second name of the file there goes", QStringLiteral("back.txt"), makers.ended, There::TheSameFile,
         {QStringLiteral("back.txt")}},
        {"an ended run's copy that differs from the file there comes in sight beside it", QStringLiteral("edited.txt"), makers.ended,
         There::ALaterEdit, {QStringLiteral("edited.txt")}},
        {"a running restore's second name stays", QStringLiteral("held.txt"), makers.running.pid(), There::TheSameFile,
         {QStringLiteral(".held.txt.kavora-local-%1-3").arg(makers.running.pid()), QStringLiteral("held.txt")}},
    };
    for (const Case &c : cases) {
        const QTemporaryDir one(folder.path() + QStringLiteral("/case-XXXXXX"));
        ASSERT_TRUE(one.isValid());
        const auto path = [&](const QString &name) { return one.path() + QLatin1Char('/') + name; };
        const auto held = [&](const QString &name, pid_t pid) { return path(QStringLiteral(".%1.kavora-local-%2-3").arg(name).arg(pid)); };
        write(held(c.name, c.pid), "the user's work");
        if (c.there == There::TheSameFile)
            ASSERT_EQ(::link(QFile::encodeName(held(c.name, c.pid)).constData(), QFile::encodeName(path(c.name)).constData()), 0);
        if (c.there == There::ALaterEdit)
            write(path(c.name), "a later edit");
        KavoraRestoreExistingFiles existing;
        const QDateTime before = QDateTime::currentDateTime();
        const QStringList notes = existing.settleLeftBehindBeside({path(c.name)});
        const QString inSight = besideNameThere(one.path(), c.name, before, QDateTime::currentDateTime());
        QStringList expected = c.left;
        if (c.there == There::ALaterEdit) {
            EXPECT_FALSE(inSight.isEmpty()) << c.what << ": " << notes.join(QLatin1Char('\n')).toStdString();
            expected << inSight;
            EXPECT_EQ(TestFiles::readOrMissing(path(inSight)), QByteArray("the user's work")) << c.what;
            EXPECT_EQ(TestFiles::readOrMissing(path(c.name)), QByteArray("a later edit")) << c.what;
        } else {
            EXPECT_TRUE(inSight.isEmpty()) << c.what;
            EXPECT_EQ(TestFiles::readOrMissing(path(c.name)), QByteArray("the user's work")) << c.what;
        }
        QStringList left = QDir(one.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        expected.sort();
        EXPECT_EQ(left, expected) << c.what;

        // The same folder again from the same restore is not read again.
        write(held(QStringLiteral("later.txt"), makers.ended), "left after the first look");
        EXPECT_TRUE(existing.settleLeftBehindBeside({path(c.name)}).isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("later.txt")))) << c.what;
    }
}

} // namespace
