#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"
#include "KavoraDaemon/Enumeration/TRSizeCalculationDelegate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SizeResultReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        receiver.setRecipient(QStringLiteral("acct"), QStringLiteral("alice"),
                              [this](const QVariantMap &frame) { frames.append(frame); });
    }

    QString make(const QString &relative, qint64 bytes = -1) const
    {
        const QString path = dir.filePath(relative);
        if (bytes < 0) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(bytes, 'x'));
        }
        return path;
    }

    static QVariantMap data(const QVariantMap &frame) { return frame.value(QStringLiteral("data")).toMap(); }

    QTemporaryDir dir;
    std::shared_ptr<KVSizeCalculator> calculator = std::make_shared<KVSizeCalculator>();
    TRSizeCalculationDelegate receiver{calculator};
    QList<QVariantMap> frames;
};

// Each sized item goes out as it is done; the last frame sums them up and
// names the account, profile and backup type on every frame.
TEST_F(SizeResultReceiverTest, ItemsAndTotalsReachTheRecipient)
{
    make(QStringLiteral("docs/a.txt"), 100);
    make(QStringLiteral("docs/deep/b.txt"), 23);
    make(QStringLiteral("docs/deep/empty.txt"), 0);
    const QString docs = dir.filePath(QStringLiteral("docs"));
    const QString single = make(QStringLiteral("single.bin"), 7);
    const QString empty = make(QStringLiteral("emptyfolder"));
    const QString missing = dir.filePath(QStringLiteral("gone"));

    calculator->calculateSIzeInBackground({docs, single, empty, missing});

    struct Expected
    {
        QString path;
        qint64 size;
        qint64 count;
    };
    // Sized from the last item to the first; the missing one is not reported.
    const QList<Expected> items = {{empty, 0, 0}, {single, 7, 1}, {docs, 123, 3}};
    ASSERT_EQ(frames.size(), items.size() + 1);
    for (qsizetype index = 0; index < items.size(); ++index) {
        SCOPED_TRACE(items[index].path.toStdString());
        EXPECT_EQ(frames[index].value(QStringLiteral("type")).toString(), QStringLiteral("BackupsetSize"));
        const QVariantMap item = data(frames[index]);
        EXPECT_EQ(item.value(QStringLiteral("state")).toString(), QStringLiteral("InProgress"));
        EXPECT_EQ(item.value(QStringLiteral("path")).toString(), items[index].path);
        EXPECT_EQ(item.value(QStringLiteral("size")).toLongLong(), items[index].size);
        EXPECT_EQ(item.value(QStringLiteral("count")).toLongLong(), items[index].count);
        EXPECT_TRUE(item.value(QStringLiteral("fileStatus")).toBool());
    }
    const QVariantMap last = data(frames.constLast());
    for (const QVariantMap &frame : std::as_const(frames)) {
        EXPECT_EQ(data(frame).value(QStringLiteral("UserName")).toString(), QStringLiteral("acct"));
        EXPECT_EQ(data(frame).value(QStringLiteral("profile")).toString(), QStringLiteral("alice"));
        EXPECT_EQ(data(frame).value(QStringLiteral("backuptype")).toInt(), 0);
    }
    EXPECT_EQ(last.value(QStringLiteral("state")).toString(), QStringLiteral("Finished"));
    EXPECT_EQ(last.value(QStringLiteral("totalSize")).toLongLong(), 130);
    EXPECT_EQ(last.value(QStringLiteral("totalCount")).toLongLong(), 4);
    const QVariantMap all = last.value(QStringLiteral("items")).toMap();
    EXPECT_EQ(all.keys(), (QStringList{docs, empty, single}));
    EXPECT_EQ(all.value(docs).toMap().value(QStringLiteral("count")).toLongLong(), 3);
}

// A stop leaves the summary of what was sized before it, marked as stopped,
// and the next calculation starts from an empty summary.
TEST_F(SizeResultReceiverTest, AStoppedCalculationIsMarkedAndForgottenByTheNext)
{
    const QString first = make(QStringLiteral("first.bin"), 5);
    const QString second = make(QStringLiteral("second.bin"), 9);
    receiver.setShouldCalculateSizeForUIDisplay(true);
    // The stop comes when the first item (the last of the list) is reported.
    receiver.setRecipient(QStringLiteral("acct"), QStringLiteral("alice"), [this](const QVariantMap &frame) {
        frames.append(frame);
        if (frames.size() == 1)
            calculator->setShouldStopSizeCalculation(true);
    });
    calculator->calculateSIzeInBackground({first, second});
    ASSERT_EQ(frames.size(), 2);
    const QVariantMap stopped = data(frames[1]);
    EXPECT_EQ(stopped.value(QStringLiteral("state")).toString(), QStringLiteral("Stopped"));
    EXPECT_EQ(stopped.value(QStringLiteral("items")).toMap().keys(), QStringList{second});
    EXPECT_EQ(stopped.value(QStringLiteral("totalSize")).toLongLong(), 9);
    EXPECT_FALSE(receiver.shouldCalculateSizeForUIDisplay());

    frames.clear();
    receiver.setRecipient(QStringLiteral("acct"), QStringLiteral("alice"),
                          [this](const QVariantMap &frame) { frames.append(frame); });
    calculator->setShouldStopSizeCalculation(false);
    calculator->calculateSIzeInBackground({first});
    ASSERT_EQ(frames.size(), 2);
    const QVariantMap finished = data(frames[1]);
    EXPECT_EQ(finished.value(QStringLiteral("state")).toString(), QStringLiteral("Finished"));
    EXPECT_EQ(finished.value(QStringLiteral("items")).toMap().keys(), QStringList{first});
    EXPECT_EQ(finished.value(QStringLiteral("totalSize")).toLongLong(), 5);
}

} // namespace
