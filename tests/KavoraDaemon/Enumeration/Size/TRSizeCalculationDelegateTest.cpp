/*
 * Sizes small real files with KVSizeCalculator and checks the frames that
 * TRSizeCalculationDelegate hands to its recipient: one for each sized item, then a summary. The
 * fixture ties the receiver to the calculator and collects the frames in a list, which the tests
 * read as soon as the calculation call returns. A recipient may also act on the calculator from
 * inside a frame, which is how the stop is tested. The last test needs no files: it puts size
 * lists through the static sizeFlagAfterPass.
 */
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

    // Makes a folder when no byte count is given, and otherwise a file of that many bytes with its
    // parent folders. A count of 0 therefore gives an empty file, not a folder.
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

    // The payload of a frame lies under "data", beside its "type".
    static QVariantMap data(const QVariantMap &frame) { return frame.value(QStringLiteral("data")).toMap(); }

    QTemporaryDir dir;
    std::shared_ptr<KVSizeCalculator> calculator = std::make_shared<KVSizeCalculator>();
    // Built from the calculator, which must therefore stay declared before it.
    TRSizeCalculationDelegate receiver{calculator};
    QList<QVariantMap> frames;
};

// Each sized item goes out as it is done; the last frame sums them up and
// names the account, profile and backup type on every frame.
TEST_F(SizeResultReceiverTest, ItemsAndTotalsReachTheRecipient)
{
    // The folder holds 100 + 23 + 0 = 123 bytes in 3 files: the empty file adds to the count but
    // not to the size.
    make(QStringLiteral("docs/a.txt"), 100);
    make(QStringLiteral("docs/deep/b.txt"), 23);
    make(QStringLiteral("docs/deep/empty.txt"), 0);
    const QString docs = dir.filePath(QStringLiteral("docs"));
    const QString single = make(QStringLiteral("single.bin"), 7);
    const QString empty = make(QStringLiteral("emptyfolder"));
    const QString missing = dir.filePath(QStringLiteral("gone"));

    // Despite its name, the call has to deliver its frames before it returns, since they are
    // checked right after it.
    calculator->calculateSIzeInBackground({docs, single, empty, missing});

    struct Expected
    {
        QString path;
        qint64 size;
        qint64 count;
    };
    // Sized from the last item to the first; the missing one is not reported.
    const QList<Expected> items = {{empty, 0, 0}, {single, 7, 1}, {docs, 123, 3}};
    // One frame for each item plus the summary. The test ends here on a mismatch, because the loop
    // below would index past the list.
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
    // 7 + 123 + 0 = 130 bytes, and 1 + 3 + 0 = 4 files.
    EXPECT_EQ(last.value(QStringLiteral("totalSize")).toLongLong(), 130);
    EXPECT_EQ(last.value(QStringLiteral("totalCount")).toLongLong(), 4);
    const QVariantMap all = last.value(QStringLiteral("items")).toMap();
    // QVariantMap keeps its keys sorted, so the items come back in path order here and not in the
    // order they were sized.
    EXPECT_EQ(all.keys(), (QStringList{docs, empty, single}));
    EXPECT_EQ(all.value(docs).toMap().value(QStringLiteral("count")).toLongLong(), 3);
}

// A stop leaves the summary of what was sized before it, marked as stopped,
// and the next calculation starts from an empty summary.
TEST_F(SizeResultReceiverTest, AStoppedCalculationIsMarkedAndForgottenByTheNext)
{
    // Different sizes show which file was counted: a total of 9 can only be the second one, and 14
    // would be both.
    const QString first = make(QStringLiteral("first.bin"), 5);
    const QString second = make(QStringLiteral("second.bin"), 9);
    receiver.setShouldCalculateSizeForUIDisplay(true);
    // The stop comes when the first item (the last of the list) is reported.
    receiver.setRecipient(QStringLiteral("acct"), QStringLiteral("alice"), [this](const QVariantMap &frame) {
        // The frame is appended before the count is checked, so only the first frame asks for the
        // stop. The summary that follows makes the count 2 and leaves the calculator alone.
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
    // The display flag raised before the calculation is down again once it has ended, even though
    // it was stopped.
    EXPECT_FALSE(receiver.shouldCalculateSizeForUIDisplay());

    frames.clear();
    // The old callback has to go: with the list cleared, the next first frame would make the count
    // 1 again and stop this calculation too.
    receiver.setRecipient(QStringLiteral("acct"), QStringLiteral("alice"),
                          [this](const QVariantMap &frame) { frames.append(frame); });
    // The stop request is taken back before the calculator is used again.
    calculator->setShouldStopSizeCalculation(false);
    calculator->calculateSIzeInBackground({first});
    ASSERT_EQ(frames.size(), 2);
    const QVariantMap finished = data(frames[1]);
    EXPECT_EQ(finished.value(QStringLiteral("state")).toString(), QStringLiteral("Finished"));
    EXPECT_EQ(finished.value(QStringLiteral("items")).toMap().keys(), QStringList{first});
    // 5 and not 14: nothing of the stopped calculation is carried over.
    EXPECT_EQ(finished.value(QStringLiteral("totalSize")).toLongLong(), 5);
}

// The size flag after a background pass: a finished pass wants only items
// added to the list while it ran (one it could not size is not tried again
// and again); a stopped pass wants every item still unsized, since it may
// have stopped before reaching them.
TEST(SizeFlagAfterPass, AStoppedPassLeavesTheFlagRaisedForWhatItDidNotSize)
{
    // A raised flag is the account name, a lowered one an empty string.
    const QString user = QStringLiteral("acct");
    // The items the pass set out with. Each row's "after" is the list once the pass is over, where
    // "--" marks an item without a size.
    const QSet<QString> pass = {QStringLiteral("/a"), QStringLiteral("/b")};
    const QString none;
    struct Case
    {
        const char *what;
        QVariantMap after;
        bool stopped;
        QString flag;
    };
    // The same list can give either answer. With /b at "--", a finished pass leaves the flag down,
    // because /b was among its items, while a stopped pass raises it. An unsized /c was not among
    // them and raises it both ways. An item gone from the list, as /b in the fourth row, asks for
    // nothing.
    const QList<Case> cases = {
        {"finished, all sized", {{"/a", "10"}, {"/b", "20"}}, false, none},
        {"finished, one it could not size", {{"/a", "10"}, {"/b", "--"}}, false, none},
        {"finished, one added meanwhile", {{"/a", "10"}, {"/b", "20"}, {"/c", "--"}}, false, user},
        {"finished, one added and already sized", {{"/a", "10"}, {"/c", "5"}}, false, none},
        {"stopped before its second item", {{"/a", "10"}, {"/b", "--"}}, true, user},
        {"stopped before any", {{"/a", "--"}, {"/b", "--"}}, true, user},
        {"stopped after the last", {{"/a", "10"}, {"/b", "20"}}, true, none},
        {"stopped, one added meanwhile", {{"/a", "10"}, {"/b", "20"}, {"/c", "--"}}, true, user},
        {"stopped, the list emptied", {}, true, none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TRSizeCalculationDelegate::sizeFlagAfterPass(user, c.after, pass, c.stopped), c.flag) << c.what;
}

} // namespace
