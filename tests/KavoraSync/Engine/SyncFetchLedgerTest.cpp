#include "KavoraSync/Engine/SyncFetchLedger.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QVariantMap item(const char *name, const char *checksum)
{
    return {{QStringLiteral("fname"), QString::fromUtf8(name)}, {QStringLiteral("size"), QStringLiteral("12")},
            {QStringLiteral("mod_time"), QStringLiteral("2026-12-29 10:00:00")}, {QStringLiteral("ref_id"), QStringLiteral("7")},
            {QStringLiteral("file_ver"), QStringLiteral("2")}, {QStringLiteral("chksum"), QString::fromUtf8(checksum)}};
}

// What a run writes before its tool starts is what the next start reads,
// item by item, until the run's end takes it away; a new ledger (a new
// process) reads the same file.
TEST(SyncFetchLedger, TheDownloadsOfARunAreReadBackUntilItsEnd)
{
    TempRoot root;
    const QString file = root.filePath(QStringLiteral("Sync/syncer/DownloadsUnderWay.json"));
    SyncFetchLedger ledger;
    ledger.setFile(file);
    EXPECT_TRUE(ledger.left().isEmpty());
    const QHash<QString, QVariantMap> items{{QStringLiteral("/Docs/a.txt"), item("/Docs/a.txt", "c1")},
                                            {QStringLiteral("/b c.txt"), item("/b c.txt", "NA")}};
    ASSERT_TRUE(ledger.begin(items));

    SyncFetchLedger afterAKill;
    afterAKill.setFile(file);
    EXPECT_EQ(afterAKill.left(), items);
    ledger.end();
    EXPECT_TRUE(afterAKill.left().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    // Nothing to write is no ledger.
    EXPECT_FALSE(ledger.begin({}));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A run of thousands of files, named in no sorted order and some with
// characters JSON escapes, comes back whole and item by item.
TEST(SyncFetchLedger, AThousandsStrongRunComesBackWhole)
{
    TempRoot root;
    const QString file = root.filePath(QStringLiteral("Sync/syncer/DownloadsUnderWay.json"));
    QHash<QString, QVariantMap> items;
    for (int i = 0; i < 3000; ++i) {
        // Names JSON must escape, and letters beyond the basic plane, come
        // back as they were. (A control character is no name the listing
        // takes: the ledger gives none back.)
        const char *odd[] = {"", " \"quoted\"", " back\\slash", " \xf0\x9f\x93\x81 folder", " caf\xc3\xa9"};
        const QByteArray name = QStringLiteral("/d%1/f%2%3.txt")
                                    .arg((i * 7919) % 31)
                                    .arg((i * 104729) % 3001)
                                    .arg(QString::fromUtf8(odd[i % 5]))
                                    .toUtf8();
        QVariantMap fields = item(name.constData(), i % 2 ? "NA" : "c");
        // A value of another kind comes back as JSON gives it back.
        if (i % 7 == 0)
            fields.insert(QStringLiteral("count"), double(i));
        if (i % 11 == 0)
            fields.insert(QStringLiteral("line\nbreak"), QStringLiteral("a\u0001b"));
        items.insert(QString::fromUtf8(name), fields);
    }
    SyncFetchLedger ledger;
    ledger.setFile(file);
    ASSERT_TRUE(ledger.begin(items));
    SyncFetchLedger afterAKill;
    afterAKill.setFile(file);
    EXPECT_EQ(afterAKill.left(), items);
}

// A damaged file, or entries that are not plain paths of the folder, give
// nothing to take back: the next listing fetches those files again.
TEST(SyncFetchLedger, OnlyPlainPathsOfAWholeFileAreReadBack)
{
    TempRoot root;
    const QString file = root.writeFile(QStringLiteral("ledger.json"), "{\"/a.txt\": {\"size\": \"1\"}, \"/../x\": {}, "
                                                                       "\"b.txt\": {}, \"/c//d\": {}, \"/e.txt\": 5}");
    SyncFetchLedger ledger;
    ledger.setFile(file);
    const QHash<QString, QVariantMap> left = ledger.left();
    EXPECT_EQ(left.keys(), QStringList{QStringLiteral("/a.txt")});
    root.writeFile(QStringLiteral("ledger.json"), "{\"/a.txt\": {\"si");
    EXPECT_TRUE(ledger.left().isEmpty());
}

} // namespace
