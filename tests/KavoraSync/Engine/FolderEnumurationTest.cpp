/*
 * Walks small trees in a temporary folder and checks what the walker tells its delegate. The
 * fixture builds the tree, connects one recorder to one walker, and the recorder keeps the calls
 * as strings in arrival order, with the found files in a separate list. The walk ends before
 * getFolderSize returns, so the tests read both lists right after it without waiting or locking.
 */
#include "KavoraSync/Engine/FolderEnumuration.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Writes down every call in order.
class WalkRecorder : public folderEnumeratorDelegateProtocol1
{
public:
    void willStartSizeCalculationForFolder(const QString &path) override { calls.append(QStringLiteral("start ") + path); }
    void didFoundFile(const QString &path) override
    {
        found.append(path);
        // Turns the walk off from inside its own callback, so the stop arrives while getFolderSize
        // is still running.
        if (stopAtFirstFile && walker)
            walker->shouldEnumerateFolder(false);
    }
    void didCalculateSizeofFolder(const QVariantMap &size) override
    {
        // The map's key is the measured path and its value the byte count, so a size of 107 for
        // /t/Top is kept as "size /t/Top 107".
        for (auto it = size.cbegin(); it != size.cend(); ++it)
            calls.append(QStringLiteral("size %1 %2").arg(it.key()).arg(it.value().toLongLong()));
    }
    void didEndCalculation(FolderEnumuration *ended) override
    {
        calls.append(QStringLiteral("end"));
        EXPECT_EQ(ended, walker);
    }

    QStringList calls;
    QStringList found;
    FolderEnumuration *walker = nullptr;
    bool stopAtFirstFile = false;
};

class FolderEnumurationTest : public ::testing::Test
{
protected:
    FolderEnumurationTest()
    {
        mTop = mRoot.filePath(QStringLiteral("Top"));
        // The sizes under Top add up to 5 + 100 + 2 = 107 bytes. Following the link to secret.txt
        // would add 1000, so a wrong total shows which rule broke.
        mRoot.writeFile(QStringLiteral("Top/a.txt"), "12345");
        mRoot.writeFile(QStringLiteral("Top/Sub/Deeper/b.bin"), QByteArray(100, 'b'));
        mRoot.writeFile(QStringLiteral("Top/.hidden"), "hi");
        mOutside = mRoot.writeFile(QStringLiteral("Outside/secret.txt"), QByteArray(1000, 's'));
        mRoot.writeFile(QStringLiteral("Outside/Inner/more.txt"), "more");
        // Links lead out of the walked folder: neither is followed.
        QFile::link(mOutside, mTop + QStringLiteral("/link to file"));
        QFile::link(mRoot.filePath(QStringLiteral("Outside")), mTop + QStringLiteral("/link to folder"));
        mWalker.setDelegate(&mRecorder);
        mRecorder.walker = &mWalker;
    }

    TempRoot mRoot;
    QString mTop;
    QString mOutside;
    // Declared before mWalker and so destroyed after it: the walker's delegate pointer stays valid
    // for the walker's whole life.
    WalkRecorder mRecorder;
    FolderEnumuration mWalker;
};

TEST_F(FolderEnumurationTest, ReportsEachFileAndEachPathsSizeButNoLinkAndEndsOnce)
{
    mWalker.shouldEnumerateFolder(true);
    const QString single = mRoot.filePath(QStringLiteral("Outside/Inner/more.txt"));
    const QString missing = mRoot.filePath(QStringLiteral("nothing here"));
    mWalker.getFolderSize({mTop, single, missing});
    // A directory gives its entries in no fixed order, so the files are compared sorted. The calls
    // below stay unsorted because their order is what is being checked.
    mRecorder.found.sort();
    QStringList expected{mTop + QStringLiteral("/.hidden"), mTop + QStringLiteral("/Sub/Deeper/b.bin"),
                         mTop + QStringLiteral("/a.txt"), single};
    expected.sort();
    EXPECT_EQ(mRecorder.found, expected);
    // A plain file is measured like a folder (4 bytes for "more"), and a missing path still gets
    // its start and a size of 0. The end comes once for the whole list, not once per path.
    EXPECT_EQ(mRecorder.calls,
              (QStringList{QStringLiteral("start ") + mTop, QStringLiteral("size %1 107").arg(mTop), QStringLiteral("start ") + single,
                           QStringLiteral("size %1 4").arg(single), QStringLiteral("start ") + missing,
                           QStringLiteral("size %1 0").arg(missing), QStringLiteral("end")}));
}

TEST_F(FolderEnumurationTest, AStopEndsTheWalkAtTheNextEntryAndStillEnds)
{
    // Off from the start: the first path is still begun, and its walk ends
    // after one entry.
    for (const bool onAtStart : {false, true}) {
        SCOPED_TRACE(onAtStart);
        mRecorder.calls.clear();
        mRecorder.found.clear();
        mRecorder.stopAtFirstFile = onAtStart;
        mWalker.shouldEnumerateFolder(onAtStart);
        mWalker.getFolderSize({mTop, mRoot.filePath(QStringLiteral("Outside"))});
        EXPECT_LE(mRecorder.found.size(), 1);
        // The stopped path reports 0 rather than a partial sum, even when a file was already
        // found, and Outside is never started, yet the end is still told.
        EXPECT_EQ(mRecorder.calls, (QStringList{QStringLiteral("start ") + mTop, QStringLiteral("size %1 0").arg(mTop),
                                                QStringLiteral("end")}));
    }
}

TEST_F(FolderEnumurationTest, WithoutADelegateAWalkStillReturnsTheSize)
{
    FolderEnumuration alone;
    // Needed before measuring: the stop test shows that a walk begun while switched off reports 0.
    alone.shouldEnumerateFolder(true);
    EXPECT_EQ(alone.fastFolderSizeAtFSRef(mTop), 107);
    EXPECT_EQ(alone.fastFolderSizeAtFSRef(mRoot.filePath(QStringLiteral("nothing here"))), 0);
}

} // namespace
