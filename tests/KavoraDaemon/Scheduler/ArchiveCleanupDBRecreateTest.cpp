#include "KavoraDaemon/Scheduler/ArchiveCleanupDBRecreateController.h"

#include <QBuffer>
#include <gtest/gtest.h>

TEST(ArchiveCleanupDBRecreate, SearchOutputIsInsertedInBatchesOf5000)
{
    QByteArray text;
    for (int i = 0; i < 12001; ++i)
        text += QStringLiteral("<item mod_time=\"1\" size=\"2\" fname=\"/mac/home/a/f%1.txt\"/>\n").arg(i).toUtf8();
    // Lines that name no file count for nothing.
    text += "\n<item size=\"3\"/>\nnot a line\n[1][2][3][0][/mac/home/a/flat ] name.txt]\n";
    QBuffer output(&text);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    QList<qsizetype> sizes;
    QStringList last;
    const qint64 count = ArchiveCleanupDBRecreateController::insertSearchOutput(output, false, 5000, [&](const QStringList &batch) {
        sizes << batch.size();
        last = batch;
    });
    EXPECT_EQ(count, 12002);
    EXPECT_EQ(sizes, (QList<qsizetype>{5000, 5000, 2002}));
    EXPECT_EQ(last.first(), QStringLiteral("/home/a/f10000.txt")) << "the computer folder is dropped";
    EXPECT_EQ(last.last(), QStringLiteral("/home/a/flat ] name.txt"));
}

TEST(ArchiveCleanupDBRecreate, OnlyAccountsWithoutDeduplicationLoseTheirComputerFolder)
{
    EXPECT_EQ(ArchiveCleanupDBRecreateController::GetFolderPathToBeInserted(QStringLiteral("/Mac1/Users/a/f"), false),
              QStringLiteral("/Users/a/f"));
    EXPECT_EQ(ArchiveCleanupDBRecreateController::GetFolderPathToBeInserted(QStringLiteral("/Mac1/Users/a/f"), true),
              QStringLiteral("/Mac1/Users/a/f"));
}
