#include "CommonSources/StovaLib/KVIncrementalFileReader.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

void append(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::Append)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode));
    file.write(bytes);
}

} // namespace

TEST(KVIncrementalFileReader, ReadsOnlyWhatIsNewOnceTheFileAppears)
{
    TempRoot root;
    const QString path = root.filePath("out.txt");
    KVIncrementalFileReader reader;
    EXPECT_TRUE(reader.readNew(path).isEmpty());
    EXPECT_FALSE(reader.isOpen());
    append(path, "one\ntw");
    EXPECT_EQ(reader.readNew(path), "one\ntw");
    EXPECT_TRUE(reader.readNew(path).isEmpty());
    append(path, "o\n");
    EXPECT_EQ(reader.readNew(path), "o\n");
}

TEST(KVIncrementalFileReader, StartsAgainWhenTheFileShrinks)
{
    TempRoot root;
    const QString path = root.writeFile("out.txt", "a long first run\n");
    KVIncrementalFileReader reader;
    EXPECT_EQ(reader.readNew(path), "a long first run\n");
    append(path, "again\n", QIODevice::Truncate);
    EXPECT_EQ(reader.readNew(path), "again\n");
}

TEST(KVIncrementalFileReader, NeverFollowsALinkAndReopensAfterClose)
{
    TempRoot root;
    const QString target = root.writeFile("secret.txt", "not for the engine reader");
    const QString link = root.filePath("out.txt");
    ASSERT_TRUE(QFile::link(target, link));
    KVIncrementalFileReader reader;
    EXPECT_TRUE(reader.readNew(link).isEmpty());
    EXPECT_TRUE(reader.readNew(QString()).isEmpty());
    EXPECT_EQ(reader.readNew(target), "not for the engine reader");
    reader.close();
    EXPECT_EQ(reader.readNew(target), "not for the engine reader");
}
