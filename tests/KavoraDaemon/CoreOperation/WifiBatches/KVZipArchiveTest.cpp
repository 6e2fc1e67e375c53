// The zip batches of a Wi-Fi device backup: what goes in comes out byte for
// byte under its entry name, and no entry name reaches outside the folder it
// is unzipped into.
#include "KVZipArchive.h"
#include "WifzAravevUnarchiverOperation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates missing parent folders and returns the path, so a call can stand directly as an argument
// of addFile. The file is closed when the function returns, so the content is complete by the time
// it is packed. EXPECT_TRUE is used because a fatal assertion cannot stand in a function that
// returns a value.
QString writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// A file that cannot be opened reads as empty, so this tells missing from present only where the
// expected content is not empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(KVZipArchiveTest, EntriesComeBackUnderTheirNamesAndEscapingNamesAreRefused)
{
    QTemporaryDir work;
    const QString zip = work.filePath("zipFile_12.zip");
    const QByteArray large(3 * 1024 * 1024 - 1, 'x');
    KVZipArchive archive;
    ASSERT_TRUE(archive.createAt(zip));
    ASSERT_TRUE(archive.addFile(writeFile(work.filePath("a"), "alpha"), "/Mac/F1/enc a"));
    ASSERT_TRUE(archive.addFile(writeFile(work.filePath("b"), large), "/Mac/F2/Ünï 日本"));
    // All three reuse the small file "a"; only the entry names matter, and adding them succeeds.
    for (const char *escaping : {"/../outside", "/Mac/../../outside2", "/Mac/./x"})
        ASSERT_TRUE(archive.addFile(work.filePath("a"), escaping));
    ASSERT_TRUE(archive.close());

    const QString folder = work.filePath("device/backup");
    QDir().mkpath(folder);
    // A link at an entry's place is replaced, not written through.
    const QString victim = writeFile(work.filePath("victim"), "untouched");
    QDir().mkpath(folder + "/Mac/F1");
    // Made before extraction, at the exact place where the first entry goes.
    ASSERT_TRUE(QFile::link(victim, folder + "/Mac/F1/enc a"));

    QStringList extracted;
    QString error;
    // Fails because of the bad names, yet the callback has already seen the two good entries.
    EXPECT_FALSE(KVZipArchive::extractAll(zip, folder, [&](const QString &entry) { extracted << entry; }, &error));
    EXPECT_TRUE(error.contains("would leave the folder")) << error.toStdString();
    EXPECT_EQ(extracted, QStringList({"/Mac/F1/enc a", QString::fromUtf8("/Mac/F2/Ünï 日本")}));
    EXPECT_EQ(contentOf(folder + "/Mac/F1/enc a"), QByteArray("alpha"));
    EXPECT_FALSE(QFileInfo(folder + "/Mac/F1/enc a").isSymLink());
    EXPECT_EQ(contentOf(folder + QString::fromUtf8("/Mac/F2/Ünï 日本")), large);
    // Together with the link check above, this shows that the entry became a file of its own and
    // its bytes did not go to the link's target.
    EXPECT_EQ(contentOf(victim), QByteArray("untouched"));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("device/outside")));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("device/backup/outside2")));
    EXPECT_EQ(WifzAravevUnarchiverOperation::batchNumberOf(zip), QStringLiteral("12"));
}

TEST(KVZipArchiveTest, AnArchiveThatIsNotAZipFailsWithItsReason)
{
    QTemporaryDir work;
    const QString broken = writeFile(work.filePath("zipFile_0.zip"), "not a zip at all");
    QString error;
    // The output folder is never created by the test, and the expected reason concerns opening the
    // archive.
    EXPECT_FALSE(KVZipArchive::extractAll(broken, work.filePath("out"), {}, &error));
    EXPECT_TRUE(error.contains("cannot open")) << error.toStdString();
    KVZipArchive archive;
    EXPECT_TRUE(archive.createAt(work.filePath("zipFile_1.zip")));
    EXPECT_FALSE(archive.addFile(work.filePath("missing"), "/Mac/F/x"));
    // The failed addFile carries over to close, although createAt succeeded.
    EXPECT_FALSE(archive.close());
}

} // namespace
