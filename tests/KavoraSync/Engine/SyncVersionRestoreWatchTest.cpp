// The engine tells the file manager of each version restore the versions
// tool records, a start before its end, and nothing twice.
#include "KavoraSync/Engine/SyncVersionRestoreWatch.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

void writeRecord(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

TEST(SyncVersionRestoreRecord, ReadsWhatItMarksAndTakesAnythingElseAsNoRestore)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Downloads/.version.restore"));
    EXPECT_EQ(SyncVersionRestoreRecord::read(path), SyncVersionRestoreRecord{});
    ASSERT_TRUE(SyncVersionRestoreRecord::markStarted(path));
    const SyncVersionRestoreRecord started = SyncVersionRestoreRecord::read(path);
    EXPECT_GT(started.startedMs, 0);
    EXPECT_EQ(started.endedMs, 0);
    ASSERT_TRUE(SyncVersionRestoreRecord::markEnded(path));
    ASSERT_TRUE(SyncVersionRestoreRecord::markStarted(path));
    const SyncVersionRestoreRecord again = SyncVersionRestoreRecord::read(path);
    EXPECT_GT(again.startedMs, started.startedMs) << "later even within one millisecond";
    EXPECT_GE(again.startedMs, again.endedMs);
    EXPECT_GE(again.endedMs, started.startedMs);

    for (const QByteArray &bad : {QByteArray("started -5\nended x\n"), QByteArray("begun 12\n"), QByteArray(300, 's'),
                                  QByteArray("started 1 2\n")}) {
        writeRecord(path, bad);
        EXPECT_EQ(SyncVersionRestoreRecord::read(path), SyncVersionRestoreRecord{}) << bad.left(40).toStdString();
    }
}

TEST(SyncVersionRestoreWatch, TellsEachStartAndEndOnceInTheirOrder)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral(".version.restore"));
    // What the record held when the watch began is taken as told.
    writeRecord(path, "started 100\nended 200\n");
    std::string told;
    SyncVersionRestoreWatch watch(path, 60000, [&] { told += 'S'; }, [&] { told += 'E'; });
    struct Case
    {
        QByteArray record;
        std::string expected;
    };
    const Case cases[] = {
        {"started 100\nended 200\n", ""},   // nothing new
        {"started 300\nended 200\n", "S"},  // a restore starts
        {"started 300\nended 200\n", ""},   // and runs
        {"started 300\nended 400\n", "E"},  // and ends
        {"started 500\nended 600\n", "SE"}, // both between two looks
        {"started 800\nended 700\n", "ES"}, // one ended, the next runs
        {"", ""},                            // the record removed
        {"started 900\nended 0\n", "S"},     // written again from nothing
    };
    for (const Case &c : cases) {
        writeRecord(path, c.record);
        told.clear();
        watch.look();
        EXPECT_EQ(told, c.expected) << c.record.toStdString();
    }
}

} // namespace
