#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"

#include "KavoraDaemon/FileDatabase/KVWriterQueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

class CleanupTableTest : public FileDatabaseTest
{
protected:
    QList<QVariantList> cleanupRows(const QString &sql, const QVariantList &binds = {})
    {
        return rows(sql, binds, controller->cleanupDBPath());
    }
    void drainCleanupQueue() { controller->cleanupBackgroundQueue()->add([] {})->wait(); }
    QStringList fetched(const QStringList &set, const QString &stamp = QStringLiteral("stamp"))
    {
        QStringList paths;
        for (const QVariant &record : controller->fetchFilesForPeriodicCleanupFromDBWithBackupset(set, kProfile, kOnline, stamp))
            paths << record.toMap().value(QStringLiteral("FILEPATH")).toString();
        paths.sort();
        return paths;
    }
};

} // namespace

TEST_F(CleanupTableTest, AddedPathsGetOneRowWithTheirFolders)
{
    open(1);
    controller->updateCleanupTableWithFilePaths({"/home/ann/Pictures/a.jpg", "", "/home/ann/Pictures/a.jpg"}, kProfile,
                                                kOnline);
    EXPECT_EQ(cleanupRows("SELECT NAME, THUMB, BKSET_LMD, SYNC_DATE, BACKUP_STATUS, BKSET_NAME FROM trfile_cleanup"),
              (QList<QVariantList>{{"'a.jpg'", "1", "NA", "NA", 0, kSet}}));
    const QList<QVariantList> folders = cleanupRows("SELECT NAME FROM trfolder ORDER BY NAME");
    QStringList names;
    for (const QVariantList &row : folders)
        names << row.value(0).toString();
    EXPECT_TRUE(names.contains("'/home/ann/Pictures/'")) << names.join(' ').toStdString();
    EXPECT_TRUE(names.contains("'/home/'"));
    EXPECT_EQ(controller->fetchTotalFileCountFromTrfiles_cleanupforProfile(kProfile, kOnline), 1);
}

// Adding paths again, as every re-run does, changes no row that is there,
// and a new row gets the id it got when every path was inserted and the
// inserts of rows that were there ignored: each of them used up an id.
// Names compare exactly: "A.txt" is another file than "a.txt".
TEST_F(CleanupTableTest, RowsThatAreThereStayAndNewRowsKeepTheirIds)
{
    open(1);
    controller->updateCleanupTableWithFilePaths({"/home/ann/a.txt", "/home/ann/b.txt"}, kProfile, kOnline);
    controller->updateSyncDateInTrfilescleanupForFiles(
        {QVariantMap{{"fileName", "/home/ann/a.txt"}, {"syncStatus", "2024-01-31"}}}, kProfile, kOnline);
    drainCleanupQueue();
    controller->updateCleanupTableWithFilePaths({"/home/ann/A.txt", "/home/ann/c.txt", "/home/ann/b.txt", "/home/ann/d.txt"},
                                                kProfile, kOnline);
    EXPECT_EQ(cleanupRows("SELECT FILEID, NAME, SYNC_DATE FROM trfile_cleanup ORDER BY FILEID"),
              (QList<QVariantList>{{1, "'a.txt'", "2024-01-31"}, {2, "'b.txt'", "NA"}, {3, "'A.txt'", "NA"},
                                   {4, "'c.txt'", "NA"}, {6, "'d.txt'", "NA"}}));
    controller->updateCleanupTableWithFilePaths({"/home/ann/e.txt", "/home/ann/c.txt"}, kProfile, kOnline);
    controller->updateCleanupTableWithFilePaths({"/home/ann/f.txt"}, kProfile, kOnline);
    EXPECT_EQ(cleanupRows("SELECT NAME, FILEID FROM trfile_cleanup WHERE FILEID > 6 ORDER BY FILEID"),
              (QList<QVariantList>{{"'e.txt'", 7}, {"'f.txt'", 9}}));
}

// A folder entry covers its own files and those below it, never a sibling
// folder whose name begins the same, and "_" or "%" in a name match only
// themselves.
TEST_F(CleanupTableTest, TheFetchJudgesOnlyTheSetsOwnFolders)
{
    open(1);
    controller->updateCleanupTableWithFilePaths({"/home/ann/Photos/a.txt", "/home/ann/Photos/sub/b.txt",
                                                 "/home/ann/Photos Old/c.txt", "/home/ann/a_b/d.txt",
                                                 "/home/ann/axb/e.txt", "/home/ann/notes.txt", "/home/ann/Notes.txt"},
                                                kProfile, kOnline);
    EXPECT_EQ(fetched({"/home/ann/Photos/"}), (QStringList{"/home/ann/Photos/a.txt", "/home/ann/Photos/sub/b.txt"}));
    EXPECT_EQ(fetched({"/home/ann/a_b/"}), QStringList{"/home/ann/a_b/d.txt"});
    EXPECT_EQ(fetched({"/home/ann/notes.txt"}), QStringList{"/home/ann/notes.txt"});
    // Rows stamped with the run's own time stamp are not read again.
    EXPECT_TRUE(fetched({"/home/ann/notes.txt"}, QStringLiteral("NA")).isEmpty());
}

TEST_F(CleanupTableTest, MarksAndRemovals)
{
    open(1);
    controller->updateCleanupTableWithFilePaths({"/d/a.txt", "/d/sub/b.txt", "/e/c.txt", "/d2/x.txt"}, kProfile, kOnline);
    controller->updateSyncDateInTrfilescleanupForFiles(
        {QVariantMap{{"fileName", "/d/a.txt"}, {"syncStatus", "2026-05-04 10:00:00 +0200"}}}, kProfile, kOnline);
    drainCleanupQueue();
    const QVariantList records = controller->fetchFilesForPeriodicCleanupFromDBWithBackupset({"/d/a.txt"}, kProfile, kOnline, "x");
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toMap().value("SYNC_DATE").toString(), QStringLiteral("2026-05-04 10:00:00 +0200"));

    controller->removeDeletedFilesFromTrfile_cleanup({"/d/", "/e/c.txt"}, kProfile, kOnline);
    drainCleanupQueue();
    EXPECT_EQ(fetched({"/"}), QStringList{"/d2/x.txt"});
}

// The archive-cleanup lists name every listed file under the set, those gone
// from the disk, and the thumbnails of gone images and videos; deduplicated
// accounts name gone files behind their computer folder.
TEST_F(CleanupTableTest, CleanupListsNameTheSetsFilesAndThoseGoneFromTheDisk)
{
    // The profile's user looks at the set's files: the root's folder lets her.
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    root.writeFile(QStringLiteral("etc/passwd"), "ann:x:1000:1000::/home/ann:/bin/sh\n");
    const QString data = root.filePath(QStringLiteral("data"));
    const QString present = root.writeFile(QStringLiteral("data/Photos/present.txt"), "here");
    const QString goneImage = data + QStringLiteral("/Photos/gone.png");
    const QString goneVideo = data + QStringLiteral("/Photos/sub/clip.mov");
    const QString sibling = data + QStringLiteral("/Photos Old/other.txt");
    const QString folder = root.filePath(QStringLiteral("home/ann/.local/share/kavora/acct"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int type : {2, 0}) {
        info->type = type;
        open(type);
        controller->updateCleanupTableWithFilePaths({present, goneImage, goneVideo, sibling}, kProfile, kOnline);
        ASSERT_TRUE(controller->fetchAndWriteFilesForCleanupForProfile(kProfile, kOnline, {data + QStringLiteral("/Photos/")}));
        const auto lines = [&](const char *name) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
            QStringList list = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            EXPECT_EQ(list.takeLast(), QString()) << name << " ends with a line end";
            list.sort();
            return list;
        };
        EXPECT_EQ(lines("ArchiveCleanupFileList.txt"), (QStringList{goneImage, present, goneVideo})) << type;
        EXPECT_EQ(lines("ArchiveCleanupDeletedFileList.txt"), (QStringList{goneImage, goneVideo})) << type;
        const QString thumb = type == 0 ? goneImage : QStringLiteral("mac1") + goneImage;
        const QString video = type == 0 ? goneVideo : QStringLiteral("mac1") + goneVideo;
        QStringList expected{thumb + "_THINT", thumb + "_THSML", thumb + "_THTIN", video + "_THINT", video + "_THSML",
                             video + "_THTIN", video + "_THVID"};
        expected.sort();
        EXPECT_EQ(lines("ArchiveCleanupThumbnailList.txt"), expected) << type;
        dropController();
        QDir(root.filePath(QStringLiteral("var"))).removeRecursively();
    }
}

// A cleanup still walking its files when it is asked to stop (the daemon
// ends) ends at the next file, and says that its lists are not complete.
TEST_F(CleanupTableTest, ACleanupWalkEndsAtTheNextFileOnceAskedToStop)
{
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    root.writeFile(QStringLiteral("etc/passwd"), "ann:x:1000:1000::/home/ann:/bin/sh\n");
    const QString data = root.filePath(QStringLiteral("data/Many"));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("home/ann/.local/share/kavora/acct"))));
    QStringList files;
    for (int i = 0; i < 300; ++i)
        files << data + QStringLiteral("/gone-%1.txt").arg(i);
    open(0);
    controller->updateCleanupTableWithFilePaths(files, kProfile, kOnline);
    const struct
    {
        int stopAfter; // files looked at before the stop; -1: never
        bool complete;
        int asked; // how often the walk looked at the stop
    } cases[] = {{-1, true, 300}, {0, false, 1}, {25, false, 26}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stopAfter);
        int asked = 0;
        const bool written = controller->fetchAndWriteFilesForCleanupForProfile(
            kProfile, kOnline, {data + QLatin1Char('/')}, [&] { return ++asked > c.stopAfter && c.stopAfter >= 0; });
        EXPECT_EQ(written, c.complete);
        QFile deleted(root.filePath(QStringLiteral("home/ann/.local/share/kavora/acct/ArchiveCleanupDeletedFileList.txt")));
        const int listed = deleted.open(QIODevice::ReadOnly) ? int(deleted.readAll().count('\n')) : 0;
        EXPECT_EQ(listed, c.complete ? 300 : 0) << "a stopped walk appends no batch it did not finish";
        EXPECT_EQ(asked, c.asked) << "the stop is looked at before each file, and the walk ends at once";
    }
}

// Whether a listed file is gone is judged with the profile's rights: a file
// in a folder its user may not look into is neither present nor gone on
// root's word, so the lists tell the user nothing of what root alone sees.
TEST_F(CleanupTableTest, CleanupListsJudgeGoneFilesWithTheProfilesRights)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can take the profile's rights";
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    root.writeFile(QStringLiteral("etc/passwd"), "ann:x:1000:1000::/home/ann:/bin/sh\n");
    root.writeFile(QStringLiteral("etc/group"), "ann:x:1000:\n");
    const QString data = root.filePath(QStringLiteral("data/Photos"));
    const QString gone = data + QStringLiteral("/gone.txt");
    const QString hiddenPresent = root.writeFile(QStringLiteral("data/Photos/private/present.txt"), "here");
    const QString hiddenGone = data + QStringLiteral("/private/gone.txt");
    ASSERT_EQ(::chmod(QFile::encodeName(data + QStringLiteral("/private")).constData(), 0700), 0);
    const QString folder = root.filePath(QStringLiteral("home/ann/.local/share/kavora/acct"));
    ASSERT_TRUE(QDir().mkpath(folder));
    open(0);
    controller->updateCleanupTableWithFilePaths({gone, hiddenPresent, hiddenGone}, kProfile, kOnline);
    ASSERT_TRUE(controller->fetchAndWriteFilesForCleanupForProfile(kProfile, kOnline, {data + QLatin1Char('/')}));
    QFile list(folder + QStringLiteral("/ArchiveCleanupDeletedFileList.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), (gone + QLatin1Char('\n')).toUtf8());
}

// The lists go into the profile's account folder, which its user can swap
// for a link at any moment, at the folder or at any folder above it: the
// daemon then writes and removes nothing where the link points.
TEST_F(CleanupTableTest, CleanupListsFollowNoLinkOnTheirWay)
{
    root.writeFile(QStringLiteral("etc/passwd"), "ann:x:1000:1000::/home/ann:/bin/sh\n");
    const QString present = root.writeFile(QStringLiteral("data/Photos/present.txt"), "here");
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    const struct
    {
        const char *linkAt;
        const char *target; // below elsewhere
    } cases[] = {{"home/ann/.local/share/kavora/acct", "acct"},
                 {"home/ann/.local/share/kavora", "kavora"},
                 {"home/ann/.local", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.linkAt);
        QDir(root.filePath(QStringLiteral("home"))).removeRecursively();
        QDir(elsewhere).removeRecursively();
        root.writeFile(QStringLiteral("elsewhere/acct/ArchiveCleanupFileList.txt"), "kept");
        root.writeFile(QStringLiteral("elsewhere/kavora/acct/ArchiveCleanupFileList.txt"), "kept");
        root.writeFile(QStringLiteral("elsewhere/share/kavora/acct/ArchiveCleanupFileList.txt"), "kept");
        const QString link = root.filePath(QLatin1String(c.linkAt));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
        ASSERT_TRUE(QFile::link(QDir::cleanPath(elsewhere + QLatin1Char('/') + QLatin1String(c.target)), link));
        // The user planted it: the link is hers.
        ::lchown(QFile::encodeName(link).constData(), 1000, 1000);
        open(0);
        controller->updateCleanupTableWithFilePaths({present}, kProfile, kOnline);
        EXPECT_FALSE(controller->fetchAndWriteFilesForCleanupForProfile(
            kProfile, kOnline, {root.filePath(QStringLiteral("data/Photos/"))}));
        QDirIterator files(elsewhere, QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("kept")) << file.fileName().toStdString();
            ++count;
        }
        EXPECT_EQ(count, 3) << "nothing removed or added where the link points";
        dropController();
        QDir(root.filePath(QStringLiteral("var"))).removeRecursively();
    }
}

// A main file from before the cleanup file existed becomes the cleanup file:
// what it knew to be on the account (its backed-up rows) enters the cleanup
// table, pending files do not, and rows that were there stay as they were.
TEST_F(CleanupTableTest, AnOlderMainFileHandsItsBackedUpRowsToTheCleanupTable)
{
    open(1);
    ASSERT_TRUE(controller->addFilestoDBWithFilePathDetails(
        {fileRecord("/home/ann/sent.txt"), fileRecord("/home/ann/sub/sent too.txt"), fileRecord("/home/ann/pending.txt"),
         fileRecord("/home/ann/marked.txt")},
        kProfile, kOnline));
    drainWriterQueue();
    ASSERT_TRUE(execute("UPDATE trfile SET BACKUP_STATUS = 0 WHERE NAME != ?", {"'pending.txt'"}));
    ASSERT_TRUE(execute("DELETE FROM trfile_cleanup"));
    const QString main = controller->dbPath();
    const QString cleanup = controller->cleanupDBPath();
    dropController();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(cleanup + suffix);

    open(1);
    EXPECT_EQ(controller->cleanupDBPath(), cleanup);
    drainCleanupQueue();
    QStringList names;
    for (const QVariantList &row : cleanupRows("SELECT NAME FROM trfile_cleanup ORDER BY NAME"))
        names << row.value(0).toString();
    EXPECT_EQ(names, (QStringList{"'marked.txt'", "'sent too.txt'", "'sent.txt'"}));
    EXPECT_EQ(fetched({"/home/ann/"}), (QStringList{"/home/ann/marked.txt", "/home/ann/sent.txt", "/home/ann/sub/sent too.txt"}));
    // The new main file starts empty.
    EXPECT_EQ(fileCount(), 0);
    EXPECT_EQ(controller->dbPath(), main);
}

// An account of several computers keeps each computer's rows under folder
// rows of its own name: rows enter with the computer of the moment, and its
// marks and removals reach its own rows only, never those another computer
// left in a folder of the same name.
TEST_F(CleanupTableTest, EachComputerOfAnAccountMarksAndRemovesOnlyItsOwnRows)
{
    open(0);
    info->mpcName = QStringLiteral("mac1");
    controller->updateCleanupTableWithFilePaths({"/home/ann/Docs/a.txt", "/home/ann/Docs/sub/b.txt", "/home/ann/notes.txt"}, kProfile,
                                                kOnline);
    info->mpcName = QStringLiteral("mac2");
    controller->updateCleanupTableWithFilePaths({"/home/ann/Docs/a.txt", "/home/ann/Docs/sub/b.txt", "/home/ann/notes.txt"}, kProfile,
                                                kOnline);
    const QString perComputer = QStringLiteral(
        "SELECT trfolder.MPC_NAME, trfolder.NAME, trfile_cleanup.NAME, trfile_cleanup.BKSET_LMD, trfile_cleanup.SYNC_DATE "
        "FROM trfile_cleanup JOIN trfolder USING (DIRID) WHERE trfile_cleanup.NAME = ? ORDER BY trfolder.MPC_NAME");
    EXPECT_EQ(cleanupRows(perComputer, {"'a.txt'"}),
              (QList<QVariantList>{{"mac1", "'/home/ann/Docs/'", "'a.txt'", "", "NA"},
                                   {"mac2", "'/home/ann/Docs/'", "'a.txt'", "", "NA"}}));

    controller->updateSyncDateInTrfilescleanupForFiles({QVariantMap{{"fileName", "/home/ann/Docs/a.txt"}, {"syncStatus", "2026-05-04"}}},
                                                       kProfile, kOnline);
    controller->removeDeletedFilesFromTrfile_cleanup({"/home/ann/Docs/sub/", "/home/ann/notes.txt"}, kProfile, kOnline);
    drainCleanupQueue();
    const QString left = QStringLiteral("SELECT trfolder.MPC_NAME, trfile_cleanup.NAME, trfile_cleanup.SYNC_DATE FROM trfile_cleanup "
                                        "JOIN trfolder USING (DIRID) ORDER BY trfolder.MPC_NAME, trfile_cleanup.NAME");
    EXPECT_EQ(cleanupRows(left), (QList<QVariantList>{{"mac1", "'a.txt'", "NA"},
                                                      {"mac1", "'b.txt'", "NA"},
                                                      {"mac1", "'notes.txt'", "NA"},
                                                      {"mac2", "'a.txt'", "2026-05-04"}}));
}
