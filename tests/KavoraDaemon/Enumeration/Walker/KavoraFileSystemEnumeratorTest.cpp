/*
 * Builds small file trees on disk, walks them with a KavoraFileSystemEnumerator acting for a test
 * user, and checks what the walk reports. The walker calls back into a recording delegate, which
 * turns each callback into one line of text, so a test can compare both content and order. Each
 * walker test prepares its files, modes and owners first, then calls enumerateSet, then reads the
 * recorded lines and, for folders the user could not open, the walker's own list. One separate
 * test checks the UTF-8 validation and display text of raw file names. Tests that depend on files
 * belonging to somebody other than the user skip themselves without root.
 */
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "KavoraDaemon/Enumeration/KVNativeFileName.h"
#include "KavoraDaemon/Enumeration/KavoraFileSystemEnumerator.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Records every callback as a line ("found <path>", "fail <path> | <reason>", ...).
class RecordingDelegate : public fileSystemEnumeratorProtocol
{
public:
    QStringList events;
    QStringList excluded; // exact paths to exclude
    // Runs inside the callback, after the event is recorded, so a test can act on the walker in
    // the middle of a walk. An empty function is skipped.
    std::function<void(const QString &)> onFound;

    void didEndEnumeration() override { events << QStringLiteral("end"); }
    void didFoundFile(const QString &path) override
    {
        events << QStringLiteral("found ") + path;
        if (onFound)
            onFound(path);
    }
    // Matches the whole path, so a file below an excluded folder is not itself excluded here; it
    // stays out of the events only if the walker does not enter the folder.
    bool shouldExcludeFromEnumerationForFolder(const QString &path) override { return excluded.contains(path); }
    void backupsetFileFolderDoesNotExistDuringEnumeration(const QString &path) override
    {
        events << QStringLiteral("missing ") + path;
    }
    void writeSizeInPlist(const QString &path) override { events << QStringLiteral("write ") + path; }
    void didCalculateSizeofFolder(const QVariantMap &sizes) override
    {
        // Records the first key, which is the item's path, and leaves the byte count out. An empty
        // map would break the precondition of firstKey.
        events << QStringLiteral("size ") + sizes.firstKey();
    }
    void didConsiderBackupsetContentFileForBackup(const QString &path) override
    {
        events << QStringLiteral("consider ") + path;
    }
    void didFailToConsiderFile(const QString &path, const QString &reason) override
    {
        events << QStringLiteral("fail ") + path + QStringLiteral(" | ") + reason;
    }

    // Keeps the recorded order and cuts the prefix off. Prefixes end in a space, so "found
    // /t/a.txt" gives "/t/a.txt".
    QStringList withPrefix(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : events) {
            if (event.startsWith(prefix))
                found << event.mid(prefix.size());
        }
        return found;
    }
    QStringList found() const { return withPrefix(QStringLiteral("found ")); }
    QStringList failures() const { return withPrefix(QStringLiteral("fail ")); }
};

class WalkerTest : public ::testing::Test
{
protected:
    // The user must be installed before forUser looks the name up. The tree is a subfolder of the
    // root, so tests can place things beside it that the walk should not meet.
    void SetUp() override
    {
        user = installTestUser(root);
        tree = root.filePath(QStringLiteral("tree"));
        QDir().mkpath(tree);
        walker.setDelegate(&delegate);
        walker.setProfileAccess(KVProfileAccess::forUser(user.name));
    }

    QString at(const QString &relative) const { return tree + QLatin1Char('/') + relative; }

    TempRoot root;
    TestUser user;
    QString tree;
    // Declared before the walker and therefore destroyed after it, as the walker is given a
    // pointer to it.
    RecordingDelegate delegate;
    KavoraFileSystemEnumerator walker;
};

TEST_F(WalkerTest, ReportsEveryFileOfATreeDepthFirstInNameOrder)
{
    QString deep = tree;
    // Forty nested folders, "level 00" to "level 39", add 360 characters to the path, more than a
    // single name may hold.
    for (int level = 0; level < 40; ++level)
        deep += QStringLiteral("/level %1").arg(level, 2, 10, QLatin1Char('0'));
    // makeFile hands back the path, so this list both creates the files and states their order. A
    // folder's content comes where the folder's name sorts: "b folder" before "level 00", and the
    // names starting with non-ASCII letters after "with space.txt".
    const QStringList expected = {
        makeFile(at(QStringLiteral("a.txt"))),
        makeFile(at(QStringLiteral("b folder/inner file.txt"))),
        makeFile(deep + QStringLiteral("/bottom.txt")),
        makeFile(at(QStringLiteral("with space.txt"))),
        makeFile(at(QStringLiteral("Ünïcødé ñame.txt"))),
        makeFile(at(QStringLiteral("日本語/ファイル.txt"))),
    };
    // Has no file to report, so it must leave neither a found nor a failure line.
    QDir().mkpath(at(QStringLiteral("empty folder")));

    walker.enumerateSet({tree});

    EXPECT_EQ(delegate.found(), expected);
    EXPECT_TRUE(delegate.failures().isEmpty()) << delegate.failures().join(u'\n').toStdString();
    EXPECT_EQ(delegate.events.last(), QStringLiteral("end"));
    EXPECT_EQ(delegate.events.count(QStringLiteral("end")), 1);
}

TEST_F(WalkerTest, NamesThatAreNotUtf8AreReportedAsFailuresNeverDropped)
{
    // The names are built as bytes and made with system calls, because a QString cannot carry a
    // lone E9 or FF byte through to the disk.
    const QByteArray folder = QFile::encodeName(tree);
    const QByteArray badFile = folder + "/caf\xE9.txt";
    const QByteArray badFolder = folder + "/bad\xFF";
    // One assertion covers both calls: a failed open returns -1, and closing -1 fails as well.
    ASSERT_EQ(::close(::open(badFile.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::mkdir(badFolder.constData(), 0755), 0);
    ASSERT_EQ(::close(::open((badFolder + "/inside.txt").constData(), O_CREAT | O_WRONLY, 0644)), 0);

    walker.enumerateSet({tree});

    const QStringList failures = delegate.failures();
    // Two failures for three bad paths: the folder is reported once, and the file inside it gets
    // no line of its own.
    ASSERT_EQ(failures.size(), 2) << failures.join(u'\n').toStdString();
    // The doubled backslash stands for a literal one: the byte FF is shown as the four characters
    // \xFF. Only the start of the reason is compared.
    EXPECT_TRUE(failures[0].startsWith(tree + QStringLiteral("/bad\\xFF | The folder name is not valid UTF-8")))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[1].startsWith(tree + QStringLiteral("/caf\\xE9.txt | The file name is not valid UTF-8")))
        << failures[1].toStdString();
    for (const QString &found : delegate.found())
        EXPECT_FALSE(found.contains(QStringLiteral("inside.txt")));
    // Qt cannot remove what it cannot name.
    ::unlink((badFolder + "/inside.txt").constData());
    ::rmdir(badFolder.constData());
    ::unlink(badFile.constData());
}

TEST_F(WalkerTest, SymbolicLinksAreEntriesOfTheirOwnAndNeverFollowed)
{
    makeFile(at(QStringLiteral("target.txt")));
    const QString outside = root.filePath(QStringLiteral("outside"));
    makeFile(outside + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(QFile::link(outside, at(QStringLiteral("to outside"))));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("target.txt")), at(QStringLiteral("to target"))));
    // Lies beside the tree, so it can be reported only as a set item of its own.
    const QString linkItem = root.filePath(QStringLiteral("linked set item"));
    ASSERT_TRUE(QFile::link(outside, linkItem));

    walker.enumerateSet({tree, linkItem});

    // Links appear under their own paths, even the two that point at a folder. Following either of
    // those would have added a line for "secret.txt".
    EXPECT_EQ(delegate.found(), (QStringList{at(QStringLiteral("target.txt")), at(QStringLiteral("to outside")),
                                             at(QStringLiteral("to target")), linkItem}));
}

TEST_F(WalkerTest, TrashFoldersAreNeverEntered)
{
    const QString kept = makeFile(at(QStringLiteral("kept.txt")));
    makeFile(at(QStringLiteral(".Trash-1000/files/a.txt")));
    makeFile(at(QStringLiteral(".Trashes/b.txt")));
    makeFile(at(QStringLiteral("deep/.Trash/c.txt")));
    makeFile(at(QStringLiteral(".local/share/Trash/files/d.txt")));

    // The last trash folder is also named as a set item, which must not open it either.
    walker.enumerateSet({tree, at(QStringLiteral(".local/share/Trash"))});

    EXPECT_EQ(delegate.found(), QStringList{kept});
}

TEST_F(WalkerTest, ExcludedItemsAreAnsweredOnceAndStillSized)
{
    const QString file = makeFile(at(QStringLiteral("item.txt")));
    const QString folder = at(QStringLiteral("skipped"));
    makeFile(folder + QStringLiteral("/inner.txt"));
    const QString kept = makeFile(at(QStringLiteral("kept/a.txt")));
    delegate.excluded = {file, folder};

    walker.enumerateSet({file, at(QStringLiteral("skipped")), at(QStringLiteral("kept"))});

    // An excluded item gets its size and write lines but no consider or found line, and
    // "inner.txt" does not appear at all. The folder that is kept shows the usual order: its files
    // first, then size, then write.
    EXPECT_EQ(delegate.events, (QStringList{
                                   QStringLiteral("size ") + file,
                                   QStringLiteral("write ") + file,
                                   QStringLiteral("size ") + folder,
                                   QStringLiteral("write ") + folder,
                                   QStringLiteral("found ") + kept,
                                   QStringLiteral("size ") + at(QStringLiteral("kept")),
                                   QStringLiteral("write ") + at(QStringLiteral("kept")),
                                   QStringLiteral("end"),
                               }));
}

TEST_F(WalkerTest, AFileItemIsConsideredThenFoundAndAMissingItemIsReported)
{
    const QString file = makeFile(at(QStringLiteral("report.pdf")));
    const QString missing = at(QStringLiteral("gone/Projects"));

    walker.enumerateSet({missing, file});

    // A missing item is still sized and written, and the walk goes on to the next one. The
    // consider line comes before the found line for a file that is itself a set item.
    EXPECT_EQ(delegate.events, (QStringList{
                                   QStringLiteral("missing ") + missing,
                                   QStringLiteral("size ") + missing,
                                   QStringLiteral("write ") + missing,
                                   QStringLiteral("consider ") + file,
                                   QStringLiteral("found ") + file,
                                   QStringLiteral("size ") + file,
                                   QStringLiteral("write ") + file,
                                   QStringLiteral("end"),
                               }));
}

TEST_F(WalkerTest, AStopDuringTheSecondItemEndsTheWalkOnce)
{
    makeFile(at(QStringLiteral("one/a.txt")));
    makeFile(at(QStringLiteral("two/a.txt")));
    makeFile(at(QStringLiteral("two/b.txt")));
    // Asks for the stop from within the first found callback of the second item, while that folder
    // still has "b.txt" to come.
    delegate.onFound = [&](const QString &path) {
        if (path.contains(QStringLiteral("/two/")))
            walker.setShouldStopEnumeration(true);
    };

    walker.enumerateSet({at(QStringLiteral("one")), at(QStringLiteral("two")), at(QStringLiteral("three"))});

    // After the stop, "two/b.txt" is not reported and "two" is sized but not written. "three" does
    // not exist on disk, so reaching it would have left a missing line.
    EXPECT_EQ(delegate.events, (QStringList{
                                   QStringLiteral("found ") + at(QStringLiteral("one/a.txt")),
                                   QStringLiteral("size ") + at(QStringLiteral("one")),
                                   QStringLiteral("write ") + at(QStringLiteral("one")),
                                   QStringLiteral("found ") + at(QStringLiteral("two/a.txt")),
                                   QStringLiteral("size ") + at(QStringLiteral("two")),
                                   QStringLiteral("end"),
                               }));
    // The next walk starts afresh.
    delegate.events.clear();
    // With the hook still set, the second walk would stop after "a.txt" and find one file instead
    // of two. The stop flag is not reset here, so enumerateSet has to clear it.
    delegate.onFound = nullptr;
    walker.enumerateSet({at(QStringLiteral("two"))});
    EXPECT_EQ(delegate.found().size(), 2);
}

TEST_F(WalkerTest, AFileTheUserCannotReadIsRefusedWithTheReason)
{
    const QString locked = makeFile(at(QStringLiteral("locked.txt")));
    // Mode 0000 denies the owner too, so the file is refused although it belongs to the user.
    ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), user.uid, user.gid), 0);
    ::chmod(QFile::encodeName(locked).constData(), 0000);
    const QString open = makeFile(at(QStringLiteral("open.txt")));

    walker.enumerateSet({tree});

    EXPECT_EQ(delegate.found(), QStringList{open});
    EXPECT_EQ(delegate.failures(),
              QStringList{locked + QStringLiteral(" | Permission denied: user \"alice\" cannot read this file.")});
}

TEST_F(WalkerTest, TheWalkUsesTheProfileUsersRightsAndGroupsOnly)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    const QString rootOnly = makeFile(at(QStringLiteral("root only.txt")));
    ::chmod(QFile::encodeName(rootOnly).constData(), 0600);
    const QString crewFile = makeFile(at(QStringLiteral("crew.txt")));
    // Mode 0640 with owner 0 leaves the group as the user's one way to read this file, so finding
    // it shows that group membership counts.
    ASSERT_EQ(::chown(QFile::encodeName(crewFile).constData(), 0, kCrewGid), 0);
    ::chmod(QFile::encodeName(crewFile).constData(), 0640);
    const QString closed = at(QStringLiteral("closed"));
    const QString hidden = makeFile(closed + QStringLiteral("/inside.txt"));
    ::chmod(QFile::encodeName(closed).constData(), 0700);

    // The closed folder is met twice: as an entry of the tree, and as the parent of a set item
    // that cannot be reached through it.
    walker.enumerateSet({tree, hidden});

    EXPECT_EQ(delegate.found(), QStringList{crewFile});
    EXPECT_EQ(delegate.failures(),
              (QStringList{rootOnly + QStringLiteral(" | Permission denied: user \"alice\" cannot read this file."),
                           hidden + QStringLiteral(" | Permission denied: user \"alice\" cannot reach this item.")}));
    // A folder met during the walk goes into this list and not among the failures. It stays there
    // after the walk until clearData empties it.
    EXPECT_EQ(walker.permissionDeniedFolders(), QStringList{closed});
    // The thread has its own rights back.
    EXPECT_FALSE(fileBytes(rootOnly).isEmpty());
    walker.clearData();
    EXPECT_TRUE(walker.permissionDeniedFolders().isEmpty());
}

TEST_F(WalkerTest, AFolderTheUserCannotOpenIsCollected)
{
    const QString closed = at(QStringLiteral("closed"));
    makeFile(closed + QStringLiteral("/inside.txt"));
    ASSERT_EQ(::chown(QFile::encodeName(closed).constData(), user.uid, user.gid), 0);
    ::chmod(QFile::encodeName(closed).constData(), 0000);

    walker.enumerateSet({tree});
    ::chmod(QFile::encodeName(closed).constData(), 0755);

    EXPECT_TRUE(delegate.found().isEmpty());
    EXPECT_EQ(walker.permissionDeniedFolders(), QStringList{closed});
}

TEST_F(WalkerTest, PipesAndRelativeItemsAreRefusedAndPseudoFileSystemsSkipped)
{
    const QString pipe = at(QStringLiteral("pipe"));
    // A plain open of a pipe for reading waits for a writer, so the walk has to tell it by its
    // type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);

    // The two pseudo file system paths must pass without a found or failure line, while the
    // relative path is refused under the name it was given.
    walker.enumerateSet({tree, QStringLiteral("/proc"), QStringLiteral("/sys/kernel"), QStringLiteral("relative")});

    EXPECT_TRUE(delegate.found().isEmpty());
    EXPECT_EQ(delegate.failures(),
              (QStringList{pipe + QStringLiteral(" | Not a regular file (a pipe or a device), so it is not backed up."),
                           QStringLiteral("relative | Not an absolute path, so it is not backed up.")}));
}

TEST_F(WalkerTest, AnUnknownUserGetsEveryItemRefused)
{
    makeFile(at(QStringLiteral("a.txt")));
    // Replaces the access that SetUp gave the walker.
    walker.setProfileAccess(KVProfileAccess::forUser(QStringLiteral("nobody-here")));

    walker.enumerateSet({tree});

    EXPECT_TRUE(delegate.found().isEmpty());
    ASSERT_EQ(delegate.failures().size(), 1);
    EXPECT_TRUE(delegate.failures()[0].contains(QStringLiteral("\"nobody-here\" is unknown")));
}

// A folder larger than a batch is read batch by batch, with folders met in
// one batch walked before the next batch is read: every entry comes once.
TEST_F(WalkerTest, AFolderLargerThanABatchIsWalkedWhole)
{
    // Two full batches and a part of a third, whatever the batch size is.
    const int count = int(KavoraFileSystemEnumerator::kEntriesPerBatch) * 2 + 5;
    QStringList expected;
    for (int n = 0; n < count; ++n)
        expected << makeFile(at(QStringLiteral("many/file %1").arg(n, 5, 10, QLatin1Char('0'))));
    // "a folder" sorts before the "file ..." names and "z folder" after them, so folders stand at
    // both ends of the name order.
    for (const char *folder : {"many/a folder", "many/z folder"})
        expected << makeFile(at(QLatin1String(folder) + QStringLiteral("/inner.txt")));

    walker.enumerateSet({tree});

    QStringList found = delegate.found();
    EXPECT_EQ(found.size(), expected.size());
    // Order across batches is not the question here, so both lists are sorted. Duplicates survive
    // sorting, so an entry reported twice still fails the comparison.
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(delegate.failures().isEmpty());
}

TEST(KVNativeFileNameTest, TellsWellFormedUtf8FromOtherBytes)
{
    struct Case
    {
        QByteArray name;
        bool valid;
        const char *display;
    };
    // In an invalid name the ASCII characters stay and the other bytes are written as \xHH. ED A0
    // 80 would decode to U+D800, and F4 90 80 80 to U+110000, the first value past the limit. E2
    // announces three bytes, but "ok\xE2\x82" ends after two. The "Über" literal is split because
    // a hex escape would otherwise swallow the letters "be" as digits.
    const Case cases[] = {
        {"plain.txt", true, "plain.txt"},
        {"\xC3\x9C" "ber.txt", true, "Über.txt"},
        {"\xF0\x9F\x93\x81", true, "📁"},
        {"caf\xE9.txt", false, "caf\\xE9.txt"},
        {"\xC0\xAF", false, "\\xC0\\xAF"},         // overlong "/"
        {"\xED\xA0\x80", false, "\\xED\\xA0\\x80"}, // surrogate
        {"\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"}, // above U+10FFFF
        {"ok\xE2\x82", false, "ok\\xE2\\x82"},      // cut short
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KVNativeFileName::isValidUtf8(c.name), c.valid) << c.display;
        EXPECT_EQ(KVNativeFileName::displayText(c.name), QString::fromUtf8(c.display));
    }
}

} // namespace

TEST_F(WalkerTest, ASetFolderTheUserCannotReadIsAFailedItemWithItsReason)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root to own a folder the profile's user cannot read";
    const QString closed = at(QStringLiteral("closed"));
    makeFile(closed + QStringLiteral("/inside.txt"));
    ::chmod(QFile::encodeName(closed).constData(), 0700);

    walker.enumerateSet({closed});

    EXPECT_TRUE(delegate.found().isEmpty());
    EXPECT_EQ(delegate.failures(),
              QStringList{closed + QStringLiteral(" | Permission denied: user \"alice\" cannot read this folder, so "
                                                  "nothing in it is backed up.")});
    // A folder that is itself a set item is a failure with a reason; the list is for folders met
    // below one.
    EXPECT_TRUE(walker.permissionDeniedFolders().isEmpty());
}

// The files of a batch are checked on several threads: each entry must still
// come once, in name order, with its own size and marks, and a file the
// user cannot read must be refused whichever thread checked it.
TEST_F(WalkerTest, FilesCheckedOnSeveralThreadsComeOnceInOrderWithTheirOwnFacts)
{
    // Overrides the overload that carries the facts, so the size and mark the walker passed for a
    // file become part of the compared line.
    class FactsDelegate : public RecordingDelegate
    {
    public:
        void didFoundFile(const QString &path, const KVFileFacts &facts) override
        {
            events << QStringLiteral("found %1 size %2%3").arg(path).arg(facts.size).arg(facts.linkLike ? " marked" : "");
        }
    } factsDelegate;
    // Takes the place of the fixture's delegate, so the events are read from this one below.
    walker.setDelegate(&factsDelegate);
    const QString refusal = QStringLiteral(" | Permission denied: user \"alice\" cannot read this file.");
    QStringList expected;
    // Several times the smallest shared batch, so every thread gets work.
    const int count = int(KVFileCheckThreads::kSmallestSharedBatch) * 12 + 3;
    for (int n = 0; n < count; ++n) {
        // Zero padding makes name order equal number order up to f9999; without it "f10" would
        // sort before "f9".
        const QString file = at(QStringLiteral("many/f%1").arg(n, 4, 10, QLatin1Char('0')));
        // File n holds n bytes, so a size handed to the wrong file shows up in its line.
        makeFile(file, QByteArray(n, 'x'));
        const QByteArray native = QFile::encodeName(file);
        // The first matching branch wins: 3, 10 and 17 are locked, 5 and 16 are placeholders, 6
        // and 19 are links. 38 fits both of the first two rules and is locked. The differing
        // periods mix the kinds throughout the folder.
        if (n % 7 == 3) {
            ASSERT_EQ(::chown(native.constData(), user.uid, user.gid), 0);
            ASSERT_EQ(::chmod(native.constData(), 0000), 0);
            expected << QStringLiteral("fail ") + file + refusal;
        } else if (n % 11 == 5) {
            // The attribute marks the file but leaves its content alone, so the expected size is
            // still n.
            ASSERT_EQ(::setxattr(native.constData(), KavoraOperationFileExcludeController::placeholderAttribute(), "1", 1, 0), 0);
            expected << QStringLiteral("found %1 size %2 marked").arg(file).arg(n);
        } else if (n % 13 == 6) {
            // The file gives way to a link of the same name. Its size is the length of the target
            // text, "elsewhere", which is 9, and the target need not exist.
            QFile::remove(file);
            ASSERT_EQ(::symlink("elsewhere", native.constData()), 0);
            expected << QStringLiteral("found %1 size 9 marked").arg(file);
        } else {
            expected << QStringLiteral("found %1 size %2").arg(file).arg(n);
        }
    }

    walker.enumerateSet({tree});

    QStringList seen = factsDelegate.events;
    // Drops the size, write and end lines. What remains is compared unsorted, so the order counts
    // as well.
    seen.removeIf([](const QString &event) { return !event.startsWith(u"found ") && !event.startsWith(u"fail "); });
    EXPECT_EQ(seen, expected);
}
