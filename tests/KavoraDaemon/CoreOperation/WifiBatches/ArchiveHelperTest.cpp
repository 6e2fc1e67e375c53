// The zip batches of a Wi-Fi device backup: what goes in comes out byte for
// byte under its entry name, and no entry name reaches outside the folder it
// is unzipped into.
#include "CommonSources/Utility/ArchiveHelper.h"
#include "CommonSources/Utility/ClientTRLogger.h"
#include "tests/Support/TempRoot.h"
#include "KavoraDaemon/CoreOperation/WifzAravevUnarchiverOperation.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ArchiveHelperTest, EntriesComeBackUnderTheirNamesAndEscapingNamesAreRefused)
{
    QTemporaryDir work;
    const QString zip = work.filePath("zipFile_12.zip");
    // 3145727 bytes, one short of three full MiB, so that copying in blocks of a power of two up
    // to 1 MiB ends on a partial block.
    const QByteArray large(3 * 1024 * 1024 - 1, 'x');
    ArchiveHelper archive;
    ASSERT_TRUE(archive.createAt(zip));
    ASSERT_TRUE(archive.addFile(TestFiles::write(work.filePath("a"), "alpha"), "/Mac/F1/enc a"));
    ASSERT_TRUE(archive.addFile(TestFiles::write(work.filePath("b"), large), "/Mac/F2/Ünï 日本"));
    // Packing accepts these names; they are turned down only on extraction, which therefore cannot
    // rely on the archive having been made with good names.
    for (const char *escaping : {"/../outside", "/Mac/../../outside2", "/Mac/./x"})
        ASSERT_TRUE(archive.addFile(work.filePath("a"), escaping));
    ASSERT_TRUE(archive.close());

    const QString folder = work.filePath("device/backup");
    QDir().mkpath(folder);
    // A link at an entry's place is replaced, not written through.
    const QString victim = TestFiles::write(work.filePath("victim"), "untouched");
    QDir().mkpath(folder + "/Mac/F1");
    // The link has to exist before extraction, and its target lies outside the folder, so writing
    // through it would change victim.
    ASSERT_TRUE(QFile::link(victim, folder + "/Mac/F1/enc a"));

    QStringList extracted;
    QString error;
    // The result is false although two entries were unpacked: one bad name fails the whole call,
    // but the good entries before it stay on disk and were reported.
    EXPECT_FALSE(ArchiveHelper::extractAll(zip, folder, [&](const QString &entry) { extracted << entry; }, &error));
    EXPECT_TRUE(error.contains("would leave the folder")) << error.toStdString();
    // "/Mac/./x" is absent too, although its path would resolve to a place inside the folder.
    EXPECT_EQ(extracted, QStringList({"/Mac/F1/enc a", QString::fromUtf8("/Mac/F2/Ünï 日本")}));
    EXPECT_EQ(TestFiles::read(folder + "/Mac/F1/enc a"), QByteArray("alpha"));
    // Reading through a link would also give "alpha", so the content alone does not show that the
    // link was replaced.
    EXPECT_FALSE(QFileInfo(folder + "/Mac/F1/enc a").isSymLink());
    EXPECT_EQ(TestFiles::read(folder + QString::fromUtf8("/Mac/F2/Ünï 日本")), large);
    EXPECT_EQ(TestFiles::read(victim), QByteArray("untouched"));
    // Here "/../outside" would land, one level above device/backup.
    EXPECT_FALSE(QFileInfo::exists(work.filePath("device/outside")));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("device/backup/outside2")));
    // The batch number is the part between the underscore and the extension: zipFile_12.zip gives
    // 12, as a string.
    EXPECT_EQ(WifzAravevUnarchiverOperation::batchNumberOf(zip), QStringLiteral("12"));
}

TEST(ArchiveHelperTest, AnArchiveThatIsNotAZipFailsWithItsReason)
{
    QTemporaryDir work;
    const QString broken = TestFiles::write(work.filePath("zipFile_0.zip"), "not a zip at all");
    QString error;
    // An empty callback is accepted, for callers that do not need the entry names.
    EXPECT_FALSE(ArchiveHelper::extractAll(broken, work.filePath("out"), {}, &error));
    EXPECT_TRUE(error.contains("cannot open")) << error.toStdString();
    ArchiveHelper archive;
    EXPECT_TRUE(archive.createAt(work.filePath("zipFile_1.zip")));
    // A file that cannot be added also makes the later close fail, so a caller who looks only at
    // close still learns that the archive is incomplete.
    EXPECT_FALSE(archive.addFile(work.filePath("missing"), "/Mac/F/x"));
    EXPECT_FALSE(archive.close());
}

// The checked operations: a folder packed and unpacked again comes back
// whole, each step leaves its line in the helper's log, and a missing
// archive stops the unpacking with the reasons there. The helper's logger
// writes nowhere but that log.
TEST(ArchiveHelperTest, CheckedOperationsSayWhatTheyDidInTheirOwnLog)
{
    // The root must exist before the log path is asked for, and both operations and the log lines
    // below share it.
    TempRoot root;
    // The log's folder is made at install time.
    QDir().mkpath(QFileInfo(ClientTRLogger::archiveHelperLogPath()).path());
    const QString source = root.filePath(QStringLiteral("lists"));
    TestFiles::write(source + "/a.sync-up", "up");
    TestFiles::write(source + "/deep/b.delete", "gone");
    const QString zip = root.filePath(QStringLiteral("export/sync_S1.zip"));
    // compressFile does not create the folder of the archive, as the "no folder" call further down
    // shows, so it is made here.
    QDir().mkpath(QFileInfo(zip).path());
    ASSERT_TRUE(ArchiveHelper::compressFile(source, zip));
    const QString out = root.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QString error;
    ASSERT_TRUE(ArchiveHelper::uncompressFile(zip, out, {}, &error)) << error.toStdString();
    EXPECT_EQ(TestFiles::read(out + "/a.sync-up"), QByteArray("up"));
    EXPECT_EQ(TestFiles::read(out + "/deep/b.delete"), QByteArray("gone"));

    const QString missing = root.filePath(QStringLiteral("missing.zip"));
    // out exists and is writable from the successful run, so the missing archive is the only cause
    // of this failure.
    EXPECT_FALSE(ArchiveHelper::uncompressFile(missing, out, {}, &error));
    EXPECT_FALSE(ArchiveHelper::compressFile(source, root.filePath(QStringLiteral("no folder/x.zip"))));
    const QString other = root.filePath(QStringLiteral("other.log"));
    // Naming another file neither creates it nor sends the text to the helper's own log, which is
    // checked at the end.
    ClientTRLogger::logErrorToFile(other, QStringLiteral("not here"));
    EXPECT_FALSE(QFileInfo::exists(other));

    // Read once after all the calls, so the lines of successes and failures are looked for in the
    // same text.
    const QString log = QString::fromUtf8(TestFiles::read(ClientTRLogger::archiveHelperLogPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("Compressing file from path [%1] to [%2]\n").arg(source, zip))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Uncompressing file from path [%1] to [%2]\n").arg(zip, out)));
    EXPECT_TRUE(log.contains(QStringLiteral("Requested file at path [%1] does not exists\n").arg(missing)));
    // The flags tell the causes apart: both zip flags are 0 because the archive is missing, while
    // the folder flag is 1 because out is there.
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to uncompress file from path [%1] to [%2]. Due to the flags: "
                                            "[isZipFileExists = 0], [isZipFileReadable = 0], [v = 1], "
                                            "[isDirectoryWriteable = 1]")
                                 .arg(missing, out)));
    // The log names the missing parent folder, not the path of the archive that was asked for.
    EXPECT_TRUE(log.contains(QStringLiteral("Requested directory at path [%1] does not exists\n")
                                 .arg(root.filePath(QStringLiteral("no folder")))));
    EXPECT_FALSE(log.contains(QStringLiteral("not here")));
}

// The status depends on what the caller expects at the path, so the same file gives NoProblem when
// asked for as a file and FolderMissing when asked for as a folder.
TEST(ArchiveHelperTest, AccessStatusCodes)
{
    TempRoot root;
    const QString file = root.writeFile(QStringLiteral("f.txt"), "x");
    const struct {
        QString path;
        bool isDirectory;
        int status;
    } cases[] = {{file, false, ArchiveHelper::NoProblem},
                 {root.filePath(QStringLiteral("none.txt")), false, ArchiveHelper::FileMissing},
                 {root.path(), true, ArchiveHelper::NoProblem},
                 {root.filePath(QStringLiteral("none")), true, ArchiveHelper::FolderMissing},
                 {file, true, ArchiveHelper::FolderMissing}};
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the path in the
    // message tells which one failed.
    for (const auto &item : cases)
        EXPECT_EQ(ArchiveHelper::checkFileAcessStatus(item.path, item.isDirectory), item.status) << item.path.toStdString();
}

} // namespace
