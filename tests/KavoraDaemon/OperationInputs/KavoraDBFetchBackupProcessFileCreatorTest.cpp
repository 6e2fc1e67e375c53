#include "InputsTestSupport.h"
#include "KavoraDBFetchBackupProcessFileCreator.h"
#include "QtPrinters.h"
#include "RecordingManager.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

namespace {

using Creator = KavoraDBFetchBackupProcessFileCreator;

// A pending record of a deduplicating account's file database.
QVariantMap pending(int i, quint64 size, const QString &checksum = QStringLiteral("c"))
{
    return {{QStringLiteral("FILE_PATH"), QStringLiteral("/d/f%1").arg(i)},
            {QStringLiteral("FILE_SIZE"), size},
            {QStringLiteral("CHECKSUM_VALUE"), checksum + QString::number(i)},
            {QStringLiteral("CHECKSUM_FILELMD"), QStringLiteral("01-31-2024 10:00:00")},
            {QStringLiteral("CHECKSUM_FILESEEKID"), QStringLiteral("11")},
            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), QStringLiteral("NA")},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), QStringLiteral("33")},
            {QStringLiteral("BACKUP_STATUS"), 1}};
}

class DBFetchCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = root.filePath(QStringLiteral("operation"));
        QDir().mkpath(folder);
        manager.operation->setOperationNameForTrace(QStringLiteral("Test"));
        manager.operation->setServerType(1);
        creator.setDelegate(&manager);
        creator.setPathForOperationFolder(folder);
    }

    QStringList list(quint64 index) const
    {
        const QByteArray bytes = fileBytes(Creator::listFilePath(folder, QStringLiteral("File"), index));
        return bytes.isEmpty() ? QStringList() : QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    }

    TempRoot root;
    QString folder;
    RecordingManager manager;
    Creator creator;
};

TEST(DBFetchListChoice, BalancesBytesAndKeepsWrittenListsAtZero)
{
    struct Case
    {
        std::array<bool, 4> open;
        std::array<quint64, 4> sizes;
        int list;
    };
    const Case cases[] = {
        {{true, true, true, true}, {0, 0, 0, 0}, 0},       // all empty: the first
        {{true, true, true, true}, {5, 0, 0, 0}, 1},       // the lightest, lower number on a tie
        {{true, true, true, true}, {5, 5, 0, 0}, 2},
        {{true, true, true, true}, {5, 5, 5, 0}, 3},
        {{true, true, true, true}, {5, 3, 4, 4}, 1},
        {{true, true, true, true}, {5, 6, 4, 2}, 3},
        {{true, true, true, true}, {5, 6, 2, 2}, 2},       // tie of 3 and 4: list 3
        {{true, false, true, true}, {5, 0, 9, 1}, 3},      // a written list keeps 0 and wins the compare for nobody
        {{true, false, false, false}, {9, 0, 0, 0}, 0},    // the only open one
        {{false, true, false, false}, {0, 7, 0, 0}, 1},
        {{false, true, true, false}, {0, 7, 3, 0}, 2},
        {{false, false, false, true}, {0, 0, 0, 8}, 3},
        {{false, false, false, false}, {0, 0, 0, 0}, -1},  // all written: none
    };
    for (const Case &c : cases)
        EXPECT_EQ(Creator::chooseList(c.open, c.sizes), c.list)
            << c.open[0] << c.open[1] << c.open[2] << c.open[3] << " " << c.sizes[0] << "," << c.sizes[1] << ","
            << c.sizes[2] << "," << c.sizes[3];
}

TEST(DBFetchListLine, PathChecksumAndPaddedFields)
{
    QVariantMap record = pending(7, 1234);
    record.insert(QStringLiteral("FILE_PATH"), QStringLiteral("/d/a:b $x"));
    const QString lmd = QString::number(
        QDateTime::fromString(QStringLiteral("01-31-2024 10:00:00"), QStringLiteral("MM-dd-yyyy HH:mm:ss")).toSecsSinceEpoch());
    EXPECT_EQ(Creator::createFilePathWithChecksumValue(record),
              QStringLiteral("/d/a:b $x:c7$%1$00000000000000001234$11$NA$33").arg(lmd.rightJustified(20, QLatin1Char('0'))));
    record.insert(QStringLiteral("CHECKSUM_FILELMD"), QStringLiteral("not a date"));
    EXPECT_TRUE(Creator::createFilePathWithChecksumValue(record).contains(QStringLiteral("$00000000000000000000$")));
}

TEST_F(DBFetchCreatorTest, FourThousandRecordsFillFourListsAndMoreAreNeverDropped)
{
    QVariantList records;
    for (int i = 0; i < 4001; ++i)
        records.append(pending(i, 100));
    creator.splitFileListWithFilesArray(records);
    ASSERT_EQ(manager.lists.size(), 5);
    QSet<QString> listed;
    for (quint64 index = 0; index < 5; ++index) {
        const QStringList lines = list(index);
        EXPECT_EQ(lines.size(), index < 4 ? 1000 : 1) << index;
        for (const QString &line : lines)
            listed.insert(line.left(line.indexOf(QLatin1Char(':'))));
    }
    EXPECT_EQ(listed.size(), 4001);
    EXPECT_EQ(creator.totalFilesWriteIntoInputFile(), 4001u);
}

TEST_F(DBFetchCreatorTest, SyncedAndUnchecksummedRecordsStayOutAndLineBreaksAreReportedByName)
{
    QVariantMap synced = pending(1, 10);
    synced.insert(QStringLiteral("BACKUP_STATUS"), 0);
    QVariantMap noChecksum = pending(2, 10);
    noChecksum.insert(QStringLiteral("CHECKSUM_VALUE"), QString());
    QVariantMap newline = pending(3, 10);
    newline.insert(QStringLiteral("FILE_PATH"), QStringLiteral("/d/line\nbreak"));
    creator.splitFileListWithFilesArray({synced, noChecksum, newline, pending(4, 10)});
    ASSERT_EQ(manager.lists.size(), 1);
    EXPECT_EQ(list(0).size(), 1);
    EXPECT_TRUE(list(0).first().startsWith(QStringLiteral("/d/f4:")));
    ASSERT_EQ(manager.failures.size(), 1);
    EXPECT_TRUE(manager.failures.first().startsWith(QStringLiteral("/d/line\nbreak | ")));
}

TEST_F(DBFetchCreatorTest, AStopAbandonsTheSplitWithoutWritingAList)
{
    creator.stopProcessFileCreation();
    creator.splitFileListWithFilesArray({pending(1, 10), pending(2, 10)});
    EXPECT_TRUE(manager.lists.isEmpty());
}

} // namespace
