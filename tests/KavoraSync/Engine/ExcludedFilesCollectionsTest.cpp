// Which names never sync, and which changes are the engine's own.
#include "KavoraSync/Engine/ExcludedFilesCollections.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

TEST(ExcludedFilesCollectionsTest, NamesThatNeverSync)
{
    const struct
    {
        const char *path;
        bool excluded;
    } cases[] = {
        {"/a/.~lock.doc#", true},     {"/a/.DS_Store", true},         {"/x/.KVSCache/2026-01-01/a", true},
        {"/movie.part1.rar", true},   {"/my.downloads/x.txt", true},  {"/f.crdownload", true},
        {"/Icon\r", true},            {"/a/b~c.txt", false},          {"/Docs/report one.txt", false},
        {"/Ünïcødé/été.txt", false},  {"/a.~b/c", false},
        // A restore's second name of a local file, and names only like it.
        {"/a/.report.txt.kavora-local-4242-7", true}, {"/.a b.kavora-local-1-1", true},
        {"/a/report.txt.kavora-local-4242-7", false}, {"/a/.report.txt.kavora-local-x-7", false},
        {"/a/.kavora-local-1-2", false},              {"/a/.report.txt.kavora-local-4242-7.txt", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExcludedFilesCollections::isExcludedName(QString::fromUtf8(c.path)), c.excluded) << c.path;
}

TEST(ExcludedFilesCollectionsTest, TheEnginesOwnWriteIsItsOwnOnlyWhileUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("downloaded");
    file.close();
    ExcludedFilesCollections sets;
    sets.addToAvoidBackup(QStringLiteral("/f.txt"), SyncFileRecord::of(path));
    EXPECT_TRUE(sets.filterversionRestoredFile(QStringLiteral("/f.txt"), SyncFileRecord::of(path)));
    // A second event for the same write is still the engine's.
    EXPECT_TRUE(sets.filterversionRestoredFile(QStringLiteral("/f.txt"), SyncFileRecord::of(path)));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(" and edited");
    file.close();
    EXPECT_FALSE(sets.filterversionRestoredFile(QStringLiteral("/f.txt"), SyncFileRecord::of(path)));

    sets.addToAvoidRename(QStringLiteral("/a"), QStringLiteral("/b"));
    EXPECT_FALSE(sets.isAutoRenameHapend(QStringLiteral("/b"), QStringLiteral("/a")));
    EXPECT_TRUE(sets.isAutoRenameHapend(QStringLiteral("/a"), QStringLiteral("/b")));
    EXPECT_FALSE(sets.isAutoRenameHapend(QStringLiteral("/a"), QStringLiteral("/b")));
    sets.AaddToAvoidAutoDelete(QStringLiteral("/gone"));
    EXPECT_TRUE(sets.isAutoDeleteHapend(QStringLiteral("/gone")));
    EXPECT_FALSE(sets.isAutoDeleteHapend(QStringLiteral("/gone")));
}

// An own delete or rename whose notice never came is forgotten when a
// listing starts: the user's later change of that path is the user's.
TEST(ExcludedFilesCollectionsTest, AListingForgetsTheOwnDeletesAndRenamesWhoseNoticeNeverCame)
{
    ExcludedFilesCollections sets;
    sets.AaddToAvoidAutoDelete(QStringLiteral("/Moved/a.txt"));
    sets.addToAvoidRename(QStringLiteral("/old"), QStringLiteral("/new"));
    sets.clearAutoDeleteList();
    EXPECT_FALSE(sets.isAutoDeleteHapend(QStringLiteral("/Moved/a.txt")));
    // Each filter is emptied by its own call.
    EXPECT_TRUE(sets.isAutoRenameHapend(QStringLiteral("/old"), QStringLiteral("/new")));
    sets.addToAvoidRename(QStringLiteral("/old"), QStringLiteral("/new"));
    sets.AaddToAvoidAutoDelete(QStringLiteral("/Moved/a.txt"));
    sets.clearRenameFilter();
    EXPECT_FALSE(sets.isAutoRenameHapend(QStringLiteral("/old"), QStringLiteral("/new")));
    EXPECT_TRUE(sets.isAutoDeleteHapend(QStringLiteral("/Moved/a.txt")));
    // What the engine does after the listing began is its own again.
    sets.AaddToAvoidAutoDelete(QStringLiteral("/Moved/a.txt"));
    EXPECT_TRUE(sets.isAutoDeleteHapend(QStringLiteral("/Moved/a.txt")));

    // The folders it made, once a folder-creation run succeeded.
    sets.addToAvoidFolderCreation(QStringLiteral("/Made"));
    sets.addToAvoidFolderCreation(QStringLiteral("/Made/Below"));
    sets.clearFolderCreationFilter();
    EXPECT_FALSE(sets.isFolderCreationAvoided(QStringLiteral("/Made")));
    EXPECT_FALSE(sets.isInCreateFolderList(QStringLiteral("/Made/Below")));
    sets.addToAvoidFolderCreation(QStringLiteral("/Made"));
    EXPECT_TRUE(sets.isInCreateFolderList(QStringLiteral("/Made")));
}

// The deletions still to send keep their order and lose only the files
// that are there again.
TEST(ExcludedFilesCollectionsTest, ADeletionOfAFileThereAgainIsLeftOutAndTheRestKeepTheirOrder)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    TestFiles::write(root + QStringLiteral("/back.txt"), "new content");
    TestFiles::write(root + QStringLiteral("/Folder/kept.txt"), "x");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/was a file")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/back.txt"), root + QStringLiteral("/link.txt")));
    const struct
    {
        const char *path;
        bool sent;
    } cases[] = {
        {"/gone.txt", true},   // still gone
        {"/back.txt", false},  // a file again: its return goes up
        {"/Folder", true},     // a folder there again is a new folder
        {"/was a file", true}, // a file that became a folder
        {"/link.txt", true},   // a link never goes up
        {"/Gone/deep.txt", true},
    };
    QStringList asked, expected;
    for (const auto &c : cases) {
        asked.append(QString::fromUtf8(c.path));
        if (c.sent)
            expected.append(QString::fromUtf8(c.path));
    }
    EXPECT_EQ(ExcludedFilesCollections::filterDeletedFolderToavoid(asked, root), expected);
    EXPECT_TRUE(ExcludedFilesCollections::filterDeletedFolderToavoid({}, root).isEmpty());
}

// The user's lists, as the preferences hold them: folders (and files),
// name patterns, the default list and the file manager's hidden names.
TEST(ExcludedFilesCollectionsTest, TheUsersListsExcludeFoldersFilesPatternsAndHiddenNames)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char *folder : {"/Sync/Private", "/Sync/Docs", "/Sync/Docs/Private"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(folder)));
    const auto write = [&](const char *rel, const QByteArray &content) {
        QFile file(root + QLatin1String(rel));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("/Sync/Docs/.hidden", "secret.txt\nname with blank \n");
    const QString plist = root + QStringLiteral("/prefs.plist");
    const QVariantMap lists{
        {QStringLiteral("User specified Exclusion"),
         QVariantMap{{root + QStringLiteral("/Sync/Private"), true}, {root + QStringLiteral("/Sync/Docs/one.txt"), true},
                     {root + QStringLiteral("/Sync/Docs/kept.txt"), false}}},
        {QStringLiteral("Partial File Exclusion"),
         QVariantMap{{QStringLiteral("*.ISO"), false}, {QStringLiteral("draft?"), true}, {QStringLiteral("a+b[1]"), true}}},
        {QStringLiteral("Default Exclusion"), QVariantMap{{root + QStringLiteral("/Sync/Tmp"), true}}}};
    ASSERT_TRUE(PropertyList::writeFile(plist, QVariantMap{{QStringLiteral("syncer"), lists}}));

    ExcludedFilesCollections sets;
    sets.loadExcludedFileListFor(QStringLiteral("syncer"), plist);
    const struct
    {
        const char *path;
        bool excluded;
    } cases[] = {
        {"/Sync/Private", true},              // the folder itself
        {"/Sync/Private/a/b.txt", true},      // and all below it
        {"/Sync/PrivateNot/a.txt", false},    // a folder boundary, not a prefix
        {"/Sync/Docs/one.txt", true},         // a file: only itself
        {"/Sync/Docs/two.txt", false},
        {"/Sync/Docs/kept.txt", false},       // a false value excludes nothing
        {"/Sync/Docs/disk.iso", true},        // a pattern with a false value still excludes, without regard to case
        {"/Sync/Docs/drafts/x.txt", true},    // "?" takes any run, anywhere in the path
        {"/Sync/Docs/a+b1.txt", true},        // "[1]" is a set of one character, "+" stands for itself
        {"/Sync/Docs/a+b[1].txt", false},
        {"/Sync/Docs/ab1.txt", false},
        {"/Sync/Docs/secret.txt", true},      // hidden by its folder's list
        {"/Sync/Docs/name with blank ", true},
        {"/Sync/Docs/Private/secret.txt", false}, // the list holds for its own folder only
        {"/Sync/Tmp/x", true},                // the default list, by text prefix
        {"/Sync/Tmpfiles/x", true},
        {"/Sync/Docs/movie.part1.rar", true}, // the built-in names
        {"/Sync/Docs/report.txt", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sets.shouldExcludeFile(root + QLatin1String(c.path)), c.excluded) << c.path;

    // Another user's lists, or none at all, exclude only the built-in names.
    sets.loadExcludedFileListFor(QStringLiteral("other"), plist);
    EXPECT_FALSE(sets.shouldExcludeFile(root + QStringLiteral("/Sync/Private/a/b.txt")));
    EXPECT_TRUE(sets.shouldExcludeFile(root + QStringLiteral("/Sync/Docs/secret.txt")));
    sets.loadExcludedFileListFor(QStringLiteral("syncer"), root + QStringLiteral("/missing.plist"));
    EXPECT_FALSE(sets.shouldExcludeFile(root + QStringLiteral("/Sync/Docs/disk.iso")));
}

// The file-type filters: an excluded type stays out whatever the case of its
// name; while types are included, an existing file of another type (or of
// none) stays out too, but a folder, and a path no longer there, are left to
// the other lists.
TEST(ExcludedFilesCollectionsTest, FileTypeFiltersExcludeTypesAndKeepOnlyTheIncludedOnes)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Sync/Photos.old")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Sync/Docs")));
    for (const char *rel : {"/Sync/Docs/a.JPG", "/Sync/Docs/b.txt", "/Sync/Docs/README", "/Sync/Docs/c.tar.gz", "/Sync/Docs/d.tmp",
                            "/Sync/Docs/e.", "/Sync/Docs/.profile", "/Sync/Photos.old/raw", "/Sync/Docs/f.JPÉG", "/Sync/Docs/g.jp",
                            "/Sync/Docs/h.zip"}) {
        QFile file(root + QString::fromUtf8(rel));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/Sync/Docs/b.txt"), root + QStringLiteral("/Sync/Docs/link.jpg")));
    const QString plist = root + QStringLiteral("/prefs.plist");
    const auto load = [&](const QVariantList &excluded, const QVariantList &included) {
        ASSERT_TRUE(PropertyList::writeFile(
            plist, QVariantMap{{QStringLiteral("syncer"), QVariantMap{{QStringLiteral("Excluded File Types"), excluded},
                                                                     {QStringLiteral("Included File Types"), included}}}}));
    };
    ExcludedFilesCollections sets;
    const struct
    {
        QVariantList excluded;
        QVariantList included;
        const char *path;
        bool out;
    } cases[] = {
        {{QStringLiteral(".TMP"), QStringLiteral("gz"), QStringLiteral(" ")}, {}, "/Sync/Docs/d.tmp", true},
        {{QStringLiteral(".TMP"), QStringLiteral("gz")}, {}, "/Sync/Docs/c.tar.gz", true}, // the last "." decides
        {{QStringLiteral(".TMP"), QStringLiteral("gz")}, {}, "/Sync/Docs/gone.tmp", true}, // by name, there or not
        {{QStringLiteral(".TMP"), QStringLiteral("gz")}, {}, "/Sync/Docs/b.txt", false},
        {{QStringLiteral(".TMP"), QStringLiteral("gz")}, {}, "/Sync/Docs/README", false},
        {{}, {QStringLiteral("jpg"), QStringLiteral("txt")}, "/Sync/Docs/a.JPG", false},
        {{}, {QStringLiteral("jpg"), QStringLiteral("txt")}, "/Sync/Docs/b.txt", false},
        {{}, {QStringLiteral("jpg"), QStringLiteral("txt")}, "/Sync/Docs/d.tmp", true},
        {{}, {QStringLiteral("jpg"), QStringLiteral("txt")}, "/Sync/Docs/README", true},  // no type is another type
        {{}, {QStringLiteral("jpg"), QStringLiteral("txt")}, "/Sync/Photos.old", false},   // a folder has no type
        {{}, {QStringLiteral("jpg"), QStringLiteral("txt")}, "/Sync/Docs", false},
        {{}, {QStringLiteral("jpg"), QStringLiteral("txt")}, "/Sync/Docs/gone.tmp", false}, // a deletion goes on
        {{}, {QStringLiteral("jpg"), QStringLiteral("txt")}, "/Sync/Docs/link.jpg", false}, // left to the link rule
        {{QStringLiteral("jpg")}, {QStringLiteral("jpg")}, "/Sync/Docs/a.JPG", true},       // excluded wins
        {{}, {}, "/Sync/Docs/d.tmp", false},
        {{}, {QStringLiteral("txt")}, "/Sync/Docs/e.", true},            // a trailing "." gives no type
        {{QStringLiteral("profile")}, {}, "/Sync/Docs/.profile", true},  // a leading "." starts the type
        {{QStringLiteral("old")}, {}, "/Sync/Photos.old/raw", false},     // only the name's own "." counts
        {{}, {QStringLiteral("txt")}, "/Sync/Photos.old/raw", true},
        {{QStringLiteral("jpég")}, {}, "/Sync/Docs/f.JPÉG", true},        // case beyond ASCII
        {{QStringLiteral("jpg")}, {}, "/Sync/Docs/g.jp", false},          // a type's beginning is another type
        {{QStringLiteral("jp")}, {}, "/Sync/Docs/a.JPG", false},
        {{QStringLiteral("tmp"), QStringLiteral("TMP"), QStringLiteral("..tmp")}, {}, "/Sync/Docs/d.tmp", true},
    };
    // Long lists: every type of the list and none beside them, whichever
    // place it takes among the others.
    QVariantList many;
    for (const char *type : {"aac", "avi", "bak", "bmp", "doc", "flac", "gif", "iso", "jpg", "mkv", "mov", "mp3", "mp4",
                             "ogg", "pdf", "png", "psd", "raw", "svg", "tif", "wav", "webm", "xls", "zip"})
        many.append(QLatin1String(type));
    for (const auto &[path, listed] : {std::pair{"/Sync/Docs/a.JPG", true}, std::pair{"/Sync/Docs/h.zip", true},
                                       std::pair{"/Sync/Docs/b.txt", false}, std::pair{"/Sync/Docs/c.tar.gz", false},
                                       std::pair{"/Sync/Docs/gone.aac", true}, std::pair{"/Sync/Docs/gone.aa", false},
                                       std::pair{"/Sync/Docs/gone.zzz", false}, std::pair{"/Sync/Docs/gone.mp", false}}) {
        ASSERT_NO_FATAL_FAILURE(load(many, {}));
        sets.loadExcludedFileListFor(QStringLiteral("syncer"), plist);
        EXPECT_EQ(sets.shouldExcludeUserFile(root + QLatin1String(path)), listed) << "excluded " << path;
        ASSERT_NO_FATAL_FAILURE(load({}, many));
        sets.loadExcludedFileListFor(QStringLiteral("syncer"), plist);
        const bool there = QFileInfo::exists(root + QLatin1String(path));
        EXPECT_EQ(sets.shouldExcludeUserFile(root + QLatin1String(path)), there && !listed) << "included " << path;
    }
    for (const auto &c : cases) {
        ASSERT_NO_FATAL_FAILURE(load(c.excluded, c.included));
        sets.loadExcludedFileListFor(QStringLiteral("syncer"), plist);
        EXPECT_EQ(sets.shouldExcludeUserFile(root + QString::fromUtf8(c.path)), c.out) << c.path;
    }
}

// A folder's ".hidden" list is read once and kept until it is forgotten:
// the folder's own forgetting and the forgetting of all give the list as it
// stands now, another folder's keeps its own, and past the bound the kept
// lists go rather than grow.
TEST(ExcludedFilesCollectionsTest, AFoldersHiddenListIsReadOnceUntilItIsForgotten)
{
    QTemporaryDir dir;
    const QString docs = dir.filePath(QStringLiteral("Docs"));
    const QString other = dir.filePath(QStringLiteral("Other"));
    const auto list = [](const QString &folder, const QByteArray &names) {
        TestFiles::write(folder + QStringLiteral("/.hidden"), names);
    };
    list(docs, "a.txt\n");
    list(other, "b.txt\n");
    ExcludedFilesCollections sets;
    const auto hidden = [&](const QString &folder, const char *name) {
        return sets.shouldExcludeLookedFile(folder + QLatin1Char('/') + QLatin1String(name));
    };
    const struct
    {
        const char *step;
        std::function<void()> then;
        bool aHidden, bHidden, otherBHidden;
    } steps[] = {
        {"first read", [] {}, true, false, true},
        {"edited, not forgotten: the list as read", [&] { list(docs, "b.txt\n"); }, true, false, true},
        {"another folder forgotten", [&] { sets.hiddenNames().forgetFolder(other); }, true, false, true},
        {"its own folder forgotten", [&] { sets.hiddenNames().forgetFolder(docs); }, false, true, true},
        {"edited and all forgotten", [&] {
             list(docs, "a.txt\nb.txt\n");
             list(other, "");
             sets.hiddenNames().forgetAll();
         }, true, true, false},
        {"gone and forgotten", [&] {
             QFile::remove(docs + QStringLiteral("/.hidden"));
             sets.hiddenNames().forgetFolder(docs);
         }, false, false, false},
    };
    for (const auto &s : steps) {
        s.then();
        EXPECT_EQ(hidden(docs, "a.txt"), s.aHidden) << s.step;
        EXPECT_EQ(hidden(docs, "b.txt"), s.bHidden) << s.step;
        EXPECT_EQ(hidden(other, "b.txt"), s.otherBHidden) << s.step;
        // The looked-at form and the full rules agree on a file that is no link.
        EXPECT_EQ(sets.shouldExcludeFile(docs + QStringLiteral("/a.txt")), s.aHidden) << s.step;
    }
    EXPECT_EQ(sets.hiddenNames().keptFolders(), 2);

    SyncHiddenNames names;
    for (int n = 0; n < SyncHiddenNames::kMaxFolders; ++n)
        names.hides(dir.filePath(QStringLiteral("many-%1").arg(n)), QStringLiteral("x"));
    EXPECT_EQ(names.keptFolders(), SyncHiddenNames::kMaxFolders);
    // One folder more: the kept lists go, and the one asked of is read.
    list(other, "b.txt\n");
    EXPECT_TRUE(names.hides(other, QStringLiteral("b.txt")));
    EXPECT_EQ(names.keptFolders(), 1);
}

// The sets' edge cases, one row each: the default list's "/Volumes" and
// text prefixes, the substring names, the user's keys, the engine's own
// deletes, renames and moves, and a deletion that meets the upload under way.
TEST(ExcludedFilesCollectionsTest, TheEdgeCasesOfTheListsAndTheOwnChangeSets)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Sync/Folder/Below")));
    TestFiles::write(root + QStringLiteral("/Sync/file.txt"), "x");
    const QString after = root + QStringLiteral("/BackupFileEntriesAfterDelete");
    ExcludedFilesCollections sets;
    sets.setExclusionTables(
        {{QStringLiteral("/Volumes"), true}, {QStringLiteral("/Volumes/Disk"), true}, {QStringLiteral("/Users/a/Doc"), true}},
        {{root + QStringLiteral("/Sync/Folder"), true}, {root + QStringLiteral("/Sync/file.txt"), true},
         {root + QStringLiteral("/Sync/off"), false}},
        {{QStringLiteral("scratch"), false}});
    const auto excluded = [&](const QString &path) { return sets.shouldExcludeFile(path); };
    const auto backupList = [&](const QStringList &running, const QByteArray *earlier, const QStringList &deleted) {
        QFile::remove(after);
        if (earlier)
            TestFiles::write(after, *earlier);
        return ExcludedFilesCollections::isInBackupList(deleted, running, after);
    };
    const QByteArray earlier("/c/z");
    const struct
    {
        const char *row;
        std::function<bool()> asked;
        bool answer;
    } cases[] = {
        {"default /Volumes excludes /Volumes", [&] { return excluded(QStringLiteral("/Volumes")); }, true},
        {"and /Volumes/", [&] { return excluded(QStringLiteral("/Volumes/")); }, true},
        {"but nothing below it, even with a key of its own", [&] { return excluded(QStringLiteral("/Volumes/Disk/x")); }, false},
        {"a default key is a text prefix", [&] { return excluded(QStringLiteral("/Users/a/Documents/x")); }, true},
        {"\".part\" anywhere", [&] { return excluded(QStringLiteral("/movie.part1.rar")); }, true},
        {"\".download\" in a folder's name", [&] { return excluded(QStringLiteral("/my.downloads/x.txt")); }, true},
        {"a last component beginning with \".~\"", [&] { return excluded(QStringLiteral("/a/.~x")); }, true},
        {"a user's folder key: the folder", [&] { return excluded(root + QStringLiteral("/Sync/Folder")); }, true},
        {"and below it", [&] { return excluded(root + QStringLiteral("/Sync/Folder/Below/y")); }, true},
        {"a user's file key: the file", [&] { return excluded(root + QStringLiteral("/Sync/file.txt")); }, true},
        {"only the file", [&] { return excluded(root + QStringLiteral("/Sync/file.txt.bak")); }, false},
        {"a false user key excludes nothing", [&] { return excluded(root + QStringLiteral("/Sync/off")); }, false},
        {"a false partial-name key still excludes", [&] { return excluded(root + QStringLiteral("/Sync/scratch.txt")); }, true},
        {"an own delete: the path", [&] { sets.AaddToAvoidAutoDelete(QStringLiteral("/a/b")); return sets.isAutoDeleteHapend(QStringLiteral("/a/b")); }, true},
        // The user's deletion of a folder above it is the user's.
        {"not a folder above it", [&] { sets.AaddToAvoidAutoDelete(QStringLiteral("/a/b")); return sets.isAutoDeleteHapend(QStringLiteral("/a")); }, false},
        {"nor a path below it", [&] { return sets.isAutoDeleteHapend(QStringLiteral("/a/b/c")); }, false},
        {"an own move is looked up by its full path",
         [&] { sets.addToExclude(root + QStringLiteral("/Sync/moved")); return sets.isInRestoreList(root + QStringLiteral("/Sync/moved")); }, true},
        {"not by the relative one", [&] { return sets.isInRestoreList(QStringLiteral("/moved")); }, false},
        {"an own move's mark taken away is not the engine's",
         [&] { sets.addToExclude(root + QStringLiteral("/Sync/m")); return sets.removeFromExclude(root + QStringLiteral("/Sync/m")) && !sets.isInRestoreList(root + QStringLiteral("/Sync/m")); }, true},
        {"engine one downloading /a/b/c.txt: /a is in the restore list",
         [&] { sets.setFilesRestoringFromEngine1({QStringLiteral("/a/b/c.txt")}); return sets.isfolderInRestoreList(QStringLiteral("/a")); }, true},
        {"and /a/b", [&] { return sets.isfolderInRestoreList(QStringLiteral("/a/b")); }, true},
        {"but not /a/b/c, whose name only begins the file's", [&] { return sets.isfolderInRestoreList(QStringLiteral("/a/b/c")); }, false},
        {"nor /ab", [&] { return sets.isfolderInRestoreList(QStringLiteral("/ab")); }, false},
        {"the file itself is, as a deletion asks it", [&] { return sets.isfolderInRestoreList(QStringLiteral("/a/b/c.txt")); }, true},
        {"and the top", [&] { return sets.isfolderInRestoreList(QStringLiteral("/")); }, true},
        {"the file is engine one's", [&] { return sets.isfileInRestoreSetOfEnineOne(QStringLiteral("/a/b/c.txt")); }, true},
        {"not engine two's", [&] { return sets.isfileInRestoreSetOfEnineTwo(QStringLiteral("/a/b/c.txt")); }, false},
        {"engine two's share is its own",
         [&] { sets.setFilesRestoringFromEngine2({QStringLiteral("/x/y.txt")}); return sets.isfileInRestoreSetOfEnineTwo(QStringLiteral("/x/y.txt")) && sets.isfolderInRestoreList(QStringLiteral("/x")); }, true},
        {"emptying engine one's leaves engine two's",
         [&] { sets.clearRestoreSetOfEngineOne(); return !sets.isfileInRestoreSet(QStringLiteral("/a/b/c.txt")) && !sets.isfolderInRestoreList(QStringLiteral("/a")) && sets.isfileInRestoreSet(QStringLiteral("/x/y.txt")); }, true},
        {"and emptied, nothing is", [&] { sets.clearRestoreSetOfEngineTwo(); return sets.isfolderInRestoreList(QStringLiteral("/x")); }, false},
        {"a folder the run made is in the list, not its parent's sibling",
         [&] { sets.setFoldersFromRestore({QStringLiteral("/p/q")}); return sets.isfolderInRestoreList(QStringLiteral("/p/q")) && sets.isfolderInRestoreList(QStringLiteral("/p")) && !sets.isfolderInRestoreList(QStringLiteral("/p/qq")); }, true},
        {"replaced, the old folders go", [&] { sets.setFoldersFromRestore({}); return sets.isfolderInRestoreList(QStringLiteral("/p")); }, false},
        {"a deletion in the upload: the rest stays, then what was kept",
         [&] { return backupList({"/a/x", "/b/y"}, &earlier, {QStringLiteral("/a")}) && TestFiles::read(after) == "/b/y\n/c/z"; }, true},
        {"with nothing kept before: the rest alone",
         [&] { return backupList({"/a/x", "/b/y"}, nullptr, {QStringLiteral("/a")}) && TestFiles::read(after) == "/b/y"; }, true},
        {"a file of it deleted",
         [&] { return backupList({"/a/x", "/b/y"}, nullptr, {QStringLiteral("/b/y")}) && TestFiles::read(after) == "/a/x"; }, true},
        {"the whole upload deleted: nothing kept",
         [&] { return backupList({"/a/x", "/a/y"}, nullptr, {QStringLiteral("/a")}) && !QFileInfo::exists(after); }, true},
        // "/a b", "/a-c" and "/a.d" sort between "/a" and "/a/x".
        {"names that begin like the deleted path are not in it, wherever they sort",
         [&] { return backupList({"/a b", "/a-c", "/a.d", "/a/x"}, nullptr, {QStringLiteral("/a")}) && TestFiles::read(after) == "/a b\n/a-c\n/a.d"; }, true},
        {"only names that begin like it: nothing touched",
         [&] { return backupList({"/ab.txt", "/b/y"}, &earlier, {QStringLiteral("/a")}) || TestFiles::read(after) != earlier; }, false},
        {"no upload under way: nothing", [&] { return backupList({}, nullptr, {QStringLiteral("/a")}); }, false},
        {"in a deleted folder: the folder itself", [] { return ExcludedFilesCollections::isInDeleteList("/a", {"/b", "/a"}); }, true},
        {"and a path below it", [] { return ExcludedFilesCollections::isInDeleteList("/a/x/y", {"/b", "/a"}); }, true},
        {"below a deleted path given with its slash", [] { return ExcludedFilesCollections::isInDeleteList("/a/x", {"/a/"}); }, true},
        {"not a name that only begins like it", [] { return ExcludedFilesCollections::isInDeleteList("/ab.txt", {"/a"}); }, false},
        {"nor a folder above it", [] { return ExcludedFilesCollections::isInDeleteList("/a", {"/a/x"}); }, false},
        {"nor anything with no deletions", [] { return ExcludedFilesCollections::isInDeleteList("/a", {}); }, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.asked(), c.answer) << c.row;
}

TEST(ExcludedFilesCollectionsTest, AnOwnMoveIsTheEnginesForTwoSecondsAndItsListIsCountedAndEmptied)
{
    ExcludedFilesCollections sets;
    sets.addToExclude(QStringLiteral("/home/u/Sync/a"));
    EXPECT_TRUE(sets.isInRestoreList(QStringLiteral("/home/u/Sync/a")));
    // Told once: the next deletion of that name is the user's.
    EXPECT_FALSE(sets.isInRestoreList(QStringLiteral("/home/u/Sync/a")));
    sets.addToExclude(QStringLiteral("/home/u/Sync/a"));
    QThread::msleep(ExcludedFilesCollections::kOwnMoveMs + 100);
    EXPECT_FALSE(sets.isInRestoreList(QStringLiteral("/home/u/Sync/a")));

    sets.addTomFileInfoChangedManualyList(QStringLiteral("/home/u/Sync/a"));
    sets.addTomFileInfoChangedManualyList(QStringLiteral("/home/u/Sync/a"));
    sets.addTomFileInfoChangedManualyList(QStringLiteral("/home/u/Sync/b"));
    sets.addTomFileInfoChangedManualyList(QString());
    EXPECT_EQ(sets.mFileInfoChangedList().size(), 2);
    sets.clearFileInfoChangedList();
    EXPECT_TRUE(sets.mFileInfoChangedList().isEmpty());
}

TEST(ExcludedFilesCollectionsTest, APartialNameBecomesAPatternWrappedInStars)
{
    EXPECT_EQ(KVStringExtensions::escapedPattern(QStringLiteral("tmp")), QStringLiteral("*tmp*"));
    EXPECT_EQ(KVStringExtensions::escapedPattern(QStringLiteral("*.iso")), QStringLiteral("*.iso*"));
    EXPECT_EQ(KVStringExtensions::escapedPattern(QStringLiteral("a?b")), QStringLiteral("*a*b*"));
}

} // namespace

// The list comes from other computers: one that is no regular file of its
// own, or past the bound, hides nothing, and a pipe in its place is never
// waited on (the question would not come back).
TEST(ExcludedFilesCollectionsTest, AHiddenListThatIsNoPlainBoundedFileHidesNothing)
{
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    TestFiles::write(elsewhere, "a.txt\n");
    const QByteArray atBound = "a.txt\n" + QByteArray(SyncHiddenNames::kMaxListBytes - 6, 'x');
    const struct
    {
        const char *row;
        std::function<void(const QString &list)> make;
        bool hidden;
    } cases[] = {
        {"a plain list at the bound", [&](const QString &list) { TestFiles::write(list, atBound); }, true},
        {"one byte past the bound", [&](const QString &list) { TestFiles::write(list, atBound + 'x'); }, false},
        {"a pipe", [](const QString &list) { ASSERT_EQ(::mkfifo(QFile::encodeName(list).constData(), 0600), 0); }, false},
        {"a link to a list", [&](const QString &list) { ASSERT_TRUE(QFile::link(elsewhere, list)); }, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString folder = dir.filePath(QStringLiteral("f%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(folder));
        c.make(folder + QStringLiteral("/.hidden"));
        const SyncHiddenNames names;
        EXPECT_EQ(names.hides(folder, QStringLiteral("a.txt")), c.hidden) << c.row;
        EXPECT_EQ(names.keptFolders(), 1) << c.row;
    }
    // A folder of hers reached through a link of hers keeps its list.
    const QString real = dir.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    TestFiles::write(real + QStringLiteral("/.hidden"), "a.txt\n");
    ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("through"))));
    const SyncHiddenNames names;
    EXPECT_TRUE(names.hides(dir.filePath(QStringLiteral("through")), QStringLiteral("a.txt")));
}
