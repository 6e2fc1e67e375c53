/*
 * Drives one reader over temporary files that are created, grown, emptied or linked between calls,
 * and checks what each call hands back. The reader remembers its place, so the calls in a test
 * build on one another and their order matters.
 */
#include "CommonSources/StovaLib/KVIncrementalFileReader.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Creates the file if it is missing. The file is closed on return, so the bytes are there for the
// next read. A failed open ends only this helper, not the calling test.
void append(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::Append)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode));
    file.write(bytes);
}

constexpr qint64 kPiece = 4096;

} // namespace

TEST(KVIncrementalFileReader, ReadsOnlyWhatIsNewOnceTheFileAppears)
{
    TempRoot root;
    const QString path = root.filePath("out.txt");
    KVIncrementalFileReader reader;
    EXPECT_TRUE(reader.readNew(path, kPiece).isEmpty());
    EXPECT_FALSE(reader.isOpen());
    append(path, "one\ntw");
    // The cut line comes out as it stands: the reader does not wait for a line feed.
    EXPECT_EQ(reader.readNew(path, kPiece), "one\ntw");
    EXPECT_TRUE(reader.readNew(path, kPiece).isEmpty());
    append(path, "o\n");
    EXPECT_EQ(reader.readNew(path, kPiece), "o\n");
}

TEST(KVIncrementalFileReader, StartsAgainWhenTheFileShrinks)
{
    TempRoot root;
    const QString path = root.writeFile("out.txt", "a long first run\n");
    KVIncrementalFileReader reader;
    EXPECT_EQ(reader.readNew(path, kPiece), "a long first run\n");
    // Emptied in place and refilled with 6 bytes, fewer than the 17 already read.
    append(path, "again\n", QIODevice::Truncate);
    EXPECT_EQ(reader.readNew(path, kPiece), "again\n");
}

TEST(KVIncrementalFileReader, NeverFollowsALinkAndReopensAfterClose)
{
    TempRoot root;
    const QString target = root.writeFile("secret.txt", "not for the engine reader");
    const QString link = root.filePath("out.txt");
    ASSERT_TRUE(QFile::link(target, link));
    KVIncrementalFileReader reader;
    EXPECT_TRUE(reader.readNew(link, kPiece).isEmpty());
    EXPECT_TRUE(reader.readNew(QString(), kPiece).isEmpty());
    // The same reader still opens a regular file after refusing the link and the empty path.
    EXPECT_EQ(reader.readNew(target, kPiece), "not for the engine reader");
    // Without the close, the next read would find nothing new.
    reader.close();
    EXPECT_EQ(reader.readNew(target, kPiece), "not for the engine reader");
}

// A limit that is not positive gives nothing rather than the whole file, and
// a bounded read stops at its bound: a file that stood exactly at the bound
// when one read ended and then grew gives no more, only the word that it
// holds more.
TEST(KVIncrementalFileReader, NeverReadsPastItsLimitOrItsBound)
{
    TempRoot root;
    const QString path = root.writeFile("out.txt", "four");
    KVIncrementalFileReader reader;
    for (const qint64 limit : {qint64(0), qint64(-1)})
        EXPECT_TRUE(reader.readNew(path, limit).isEmpty()) << limit;
    // Starts at the first byte, so the refused limits used up nothing.
    EXPECT_EQ(reader.readNew(path, 2), "fo");

    const qint64 bound = (qint64(3) << 20) + 7;
    const QString grown = root.filePath("grown.txt");
    append(grown, QByteArray());
    // Extends the empty file with zeros without writing them.
    ASSERT_EQ(::truncate(QFile::encodeName(grown).constData(), bound), 0);
    KVIncrementalFileReader within;
    qint64 taken = 0;
    // Starts as true so that the call itself must clear it.
    bool past = true;
    EXPECT_EQ(within.readNewWithin(grown, bound, &taken, &past).size(), bound);
    EXPECT_EQ(taken, bound);
    EXPECT_FALSE(past) << "a file exactly at its bound holds nothing more";
    // The count carried over already equals the bound, leaving an allowance of zero.
    ASSERT_EQ(::truncate(QFile::encodeName(grown).constData(), bound * 8), 0);
    EXPECT_TRUE(within.readNewWithin(grown, bound, &taken, &past).isEmpty());
    EXPECT_EQ(taken, bound);
    EXPECT_TRUE(past);
}
