// The reader of the server's listing file: the folder of a block's header,
// the rows of file lines, the presence answers, and the way a listing read
// in pieces is handed to its writer.
#include "KavoraDaemon/LocalDatabase/KVServerListingParser.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(ServerListingParser, TheHeaderNamesTheFolderFromItsSixthPieceOn)
{
    const std::pair<const char *, const char *> cases[] = {
        {"a/b/c/d/e/Users/ann/Docs:", "/Users/ann/Docs"},
        {"a/b/c/d/e/:", "/"},
        {"a/b/c:", "/"},
        {"a/b/c/d/e:", "/"},
        {"x/y/z/w/v/mac/it's here:", "/mac/it's here"},
    };
    for (const auto &[header, folder] : cases)
        EXPECT_EQ(KVServerListingParser::folderForHeader(QString::fromUtf8(header)), QString::fromUtf8(folder)) << header;
}

TEST(ServerListingParser, FileLinesGiveRowsAndOtherLinesNone)
{
    struct Case
    {
        const char *line;
        const char *path; // nullptr: no row
        const char *date;
        double size;
    };
    const Case cases[] = {
        {"-rw-r--r-- 1 ann staff 1234 2012/05/01 x 10:00 my  file.txt", "\\\\Users\\ann\\my  file.txt", "2012/05/01", 1234},
        {"-rw-r--r-- 1 ann staff 1234 2012/05/01 x 10:00ab my  file.txt", "\\\\Users\\ann\\ab my  file.txt", "2012/05/01", 1234},
        {"-rw-r--r--  1 ann  staff   99 2012/05/02 x 11:00 it's.txt", "\\\\Users\\ann\\it''s.txt", "2012/05/02", 99},
        {"-rw-r--r-- 1 ann staff 7 2012/05/01 x 10:00abc", "\\\\Users\\ann\\abc", "2012/05/01", 7},
        {"drwxr-xr-x 2 ann staff 4096 2012/05/01 x 10:00 Docs", nullptr, nullptr, 0},
        {"total 12", nullptr, nullptr, 0},
        {"-rw-r--r-- 1 ann staff 12", nullptr, nullptr, 0},
        {"-rw-r--r-- 1 ann staff 12 2012/05/01 x 10:00", nullptr, nullptr, 0},
        {"-rw-r--r-- 1 ann staff many 2012/05/01 x 10:00 a.txt", nullptr, nullptr, 0},
        {"-rw-r--r-- 1 ann staff 1 2012/05/01 x 10:00 ..", nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        const std::optional<QVariantList> row = KVServerListingParser::rowForFileLine(QStringLiteral("/Users/ann"), QString::fromUtf8(c.line));
        if (!c.path) {
            EXPECT_FALSE(row) << c.line;
            continue;
        }
        ASSERT_TRUE(row) << c.line;
        EXPECT_EQ(*row, (QVariantList{QString::fromUtf8(c.path), QString::fromUtf8(c.date), c.size, QStringLiteral("NA"),
                                      QStringLiteral("NA"), false, QStringLiteral("NA"), QStringLiteral("NA")}))
            << c.line;
    }
    // A file at the top of the account.
    EXPECT_EQ(KVServerListingParser::rowForFileLine(QStringLiteral("/"), QStringLiteral("-r 1 a b 5 2012/05/01 x 10:00 f"))->value(0),
              QStringLiteral("\\\\f"));
}

TEST(ServerListingParser, OnlyASecondPartExactlyYesMeansPresent)
{
    const std::pair<const char *, bool> cases[] = {
        {"filelist_final.ldb:yes", true}, {"a:yes:b", true},  {" name:yes\n", true}, {"yes", false},
        {"name:YES", false},              {"", false},         {"name:no", false},    {"name: yes", false},
    };
    for (const auto &[reply, present] : cases)
        EXPECT_EQ(KVServerListingParser::isPresentReply(reply), present) << reply;
}

class ListingReader : public ::testing::Test
{
protected:
    KVServerListingParser parser{[this](const QMap<QString, QStringList> &folders) { writes.append(folders); }};
    QList<QMap<QString, QStringList>> writes;

    static QString fileLine(int n) { return QStringLiteral("-rw 1 a b %1 2012/05/01 x 10:00 f%1").arg(n); }
};

// A block is written only once the blank line that ends it, or the end of
// the input, has been read: the piece boundary may fall anywhere, even
// inside a character.
TEST_F(ListingReader, ABlockIsWrittenWhenItEndsWhereverThePiecesFall)
{
    const QByteArray text = QStringLiteral("s/r/v/u/h/Docs:\ntotal 2\n%1\n%2\n\ns/r/v/u/h/Fotos \u00e9t\u00e9:\n%3\n")
                                .arg(fileLine(1), fileLine(2), fileLine(3))
                                .toUtf8();
    const qsizetype accent = text.indexOf("\xc3\xa9");
    for (const qsizetype cut : {qsizetype(10), text.indexOf("\n\n") + 1, accent + 1}) {
        writes.clear();
        KVServerListingParser reader([this](const QMap<QString, QStringList> &folders) { writes.append(folders); });
        EXPECT_FALSE(reader.didReadData(text.left(cut)));
        EXPECT_TRUE(writes.isEmpty()) << cut;
        EXPECT_FALSE(reader.didReadData(text.mid(cut)));
        EXPECT_TRUE(reader.didReadData({}));
        QMap<QString, QStringList> all;
        for (const auto &write : writes)
            for (auto it = write.cbegin(); it != write.cend(); ++it)
                all.insert(it.key(), it.value());
        EXPECT_EQ(all, (QMap<QString, QStringList>{{QStringLiteral("/Docs"), {fileLine(1), fileLine(2)}},
                                                    {QString::fromUtf8("/Fotos \u00e9t\u00e9"), {fileLine(3)}}}))
            << cut;
    }
}

// The 1000th file line writes the blocks handed over before it; the block
// being read goes later.
TEST_F(ListingReader, TheThousandthLineWritesTheBlocksBeforeIt)
{
    QString text = QStringLiteral("s/r/v/u/h/first:\n%1\n\ns/r/v/u/h/second:\n").arg(fileLine(0));
    for (int n = 1; n <= 1000; ++n)
        text += fileLine(n) + QLatin1Char('\n');
    parser.didReadData(text.toUtf8() + "\n");
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first().keys(), QStringList{QStringLiteral("/first")});
    parser.didReadData({});
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes.last().value(QStringLiteral("/second")).size(), 1000);
}

// A line with bytes that are not UTF-8 costs that line alone; the session
// log folder and the server's refusal write nothing.
TEST_F(ListingReader, BadBytesLogFoldersAndARefusalWriteNothingElse)
{
    parser.didReadData("s/r/v/u/h/A:\n-rw 1 a b 1 2012/05/01 x 10:00 bad\xff\xfe.txt\n" + fileLine(7).toUtf8()
                       + "\n\ns/r/v/u/h/backup_restore_logs_do_not_delete/x:\n" + fileLine(8).toUtf8() + "\n");
    parser.didReadData({});
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes.first(), (QMap<QString, QStringList>{{QStringLiteral("/A"), {fileLine(7)}}}));
    EXPECT_EQ(parser.undecodableLines(), 1);

    KVServerListingParser refused([](const QMap<QString, QStringList> &) {});
    refused.didReadData("Invalid account.\n");
    EXPECT_TRUE(refused.isInvalidAccount());
    EXPECT_FALSE(parser.isInvalidAccount());
}

} // namespace
