// Checksum runs, deduplicated uploads, links and the account's index and
// deduplication records, for the deduplicated account "dave" on device DEV1.
#include "tests/StandIns/StovaHarness.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kLinkSeparator = QStringLiteral(u"27\u03B1/\u00DF20");

class StovaDedupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        x = h.write(QStringLiteral("src/x.bin"), "same content");
        y = h.write(QStringLiteral("src/other/y.bin"), "same content");
    }

    StovaHarness::Run dave(const QStringList &arguments) { return h.run(arguments, QStringLiteral("pw2"), QStringLiteral("k3y")); }

    // The checksum line of each path, as a checksum run reports it.
    QStringList checksumLines(const QStringList &paths)
    {
        const QString list = h.writeList(QStringLiteral("lists/chk"), paths);
        const StovaHarness::Run run = h.run({QStringLiteral("--create-chk"), QStringLiteral("--no-checksum"),
                                             QStringLiteral("--server-root=/mac"), QStringLiteral("--files-from=") + list,
                                             QStringLiteral("--proxy="), QStringLiteral("--xml-output")},
                                            QString());
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.error);
        return run.output;
    }

    // The client's deduplicated list line: lmd and size padded to 20 digits.
    static QString listLine(const QString &checksumLine)
    {
        const qsizetype colon = checksumLine.lastIndexOf(QLatin1Char(':'));
        QStringList fields = checksumLine.mid(colon + 1).split(QLatin1Char('$'));
        fields[1] = fields[1].rightJustified(20, QLatin1Char('0'));
        fields[2] = fields[2].rightJustified(20, QLatin1Char('0'));
        return checksumLine.left(colon + 1) + fields.join(QLatin1Char('$'));
    }

    StovaHarness::Run uploadX(const QString &line)
    {
        return dave({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("lists/up"), {line}),
                     QStringLiteral("--app-id=MAC"), QStringLiteral("--xml-output"), QStringLiteral("--device-id=DEV1"),
                     QStringLiteral("--nick-name=mac"), QStringLiteral("--seekid"), QStringLiteral("--relative"),
                     QStringLiteral("/"), QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("dave"))});
    }

    StovaHarness h;
    QString x;
    QString y;
};

TEST_F(StovaDedupTest, ChecksumRunWritesOneLinePerFile)
{
    const QStringList lines = checksumLines({x, h.path(QStringLiteral("src"))});
    ASSERT_EQ(lines.size(), 1); // the folder is passed over
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("same content", QCryptographicHash::Md5).toHex());
    const QStringList fields = lines[0].mid(x.size() + 1).split(QLatin1Char('$'));
    EXPECT_TRUE(lines[0].startsWith(x + QLatin1Char(':')));
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields[0], md5);
    EXPECT_EQ(fields[2], QStringLiteral("12"));
}

TEST_F(StovaDedupTest, UploadCarriesChecksumAndSeekIdsAndFillsDedupRecords)
{
    const QString line = listLine(checksumLines({x}).value(0));
    const StovaHarness::Run upload = uploadX(line);
    ASSERT_EQ(upload.exitCode, 0) << qPrintable(upload.error);
    const QString item = StovaHarness::items(upload).value(0);
    const QStringList fields = line.mid(x.size() + 1).split(QLatin1Char('$'));
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("chk")), fields[0]);
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("complete_seekid")), fields[5]);
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("checksum_changed")), QStringLiteral("0"));

    const QStringList search = {QStringLiteral("--encode"), QStringLiteral("--xml-output"), QStringLiteral("--search"),
                                QStringLiteral("--dedup-search"), QStringLiteral("--device-id=DEV1"), QStringLiteral("--file"),
                                QStringLiteral("--limit=4000"), QStringLiteral("--port=443"),
                                StovaHarness::remote(QStringLiteral("dave"), QStringLiteral("/"))};
    const StovaHarness::Run first = dave(search + QStringList{QStringLiteral("--rowid=0")});
    const QStringList records = StovaHarness::items(first);
    ASSERT_EQ(records.size(), 1) << qPrintable(first.error);
    EXPECT_GE(records[0].size(), 101);
    EXPECT_EQ(StovaHarness::attribute(records[0], QStringLiteral("fname")), x);
    EXPECT_EQ(StovaHarness::attribute(records[0], QStringLiteral("checksum")), fields[0]);
    const QString refId = StovaHarness::attribute(records[0], QStringLiteral("ref_id"));
    const StovaHarness::Run next = dave(search + QStringList{QStringLiteral("--rowid=") + refId});
    EXPECT_TRUE(next.output.join(QLatin1Char('\n')).contains(QStringLiteral("item items_found=\"0\"")));
}

TEST_F(StovaDedupTest, LinkMakesAnEntryFromContentTheAccountHolds)
{
    const QStringList lines = checksumLines({x, y});
    ASSERT_EQ(uploadX(listLine(lines.value(0))).exitCode, 0);
    const QString good = listLine(lines.value(1)) + kLinkSeparator + x + QStringLiteral("$1$NA$0");
    const QString bad = listLine(lines.value(1)).replace(QStringLiteral("other/y.bin"), QStringLiteral("other/z.bin"))
                            .replace(QRegularExpression(QStringLiteral(":[0-9a-f]{32}\\$")), QStringLiteral(":ffffffffffffffffffffffffffffffff$"))
        + kLinkSeparator + QStringLiteral("/nowhere$1$NA$0");
    const StovaHarness::Run link = dave({QStringLiteral("--encode"), QStringLiteral("--xml-output"),
                                         QStringLiteral("--device-id=DEV1"),
                                         QStringLiteral("--files-from=") + h.writeList(QStringLiteral("lists/link"), {good, bad}),
                                         QStringLiteral("--create-link"), QStringLiteral("--timeout=900"),
                                         QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("dave"))});
    ASSERT_EQ(link.exitCode, 0) << qPrintable(link.error);
    const QString item = StovaHarness::items(link).value(0);
    EXPECT_GE(item.size(), 76);
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("status")), QStringLiteral("SUCCESS"));
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("fname")), y);
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("fileSize")), QStringLiteral("12"));
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("fullPathSeekID")), lines.value(1).split(QLatin1Char('$')).last());
    // the failed link: another status on the error stream, fname the whole deduplicated form
    const QString failed = link.error.trimmed();
    EXPECT_NE(StovaHarness::attribute(failed, QStringLiteral("status")), QStringLiteral("SUCCESS"));
    EXPECT_TRUE(StovaHarness::attribute(failed, QStringLiteral("fname")).startsWith(h.path(QStringLiteral("src/other/z.bin:"))));

    const QString restored = h.path(QStringLiteral("restored"));
    const StovaHarness::Run back = dave({QStringLiteral("--files-from=") + h.writeList(QStringLiteral("lists/rs"), {y}),
                                         QStringLiteral("--no-relative"), QStringLiteral("--device-id=DEV1"),
                                         QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("dave"), QStringLiteral("/")),
                                         restored});
    ASSERT_EQ(back.exitCode, 0) << qPrintable(back.error);
    QFile file(restored + QStringLiteral("/y.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("same content"));
}

TEST_F(StovaDedupTest, IndexSearchReportsChangesMadeElsewhere)
{
    ASSERT_EQ(uploadX(listLine(checksumLines({x}).value(0))).exitCode, 0);
    const QString other = h.write(QStringLiteral("web/z.txt"), "from the web");
    ASSERT_EQ(dave({other, QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("dave"), QStringLiteral("/mac/Other"))}).exitCode, 0);

    const QStringList search = {QStringLiteral("--encode"), QStringLiteral("--xml-output"), QStringLiteral("--search"),
                                QStringLiteral("--app-index64"), QStringLiteral("--device-id=DEV1"), QStringLiteral("--proxy="),
                                QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("dave"), QStringLiteral("/"))};
    const StovaHarness::Run changes = dave(search + QStringList{QStringLiteral("--file-index64=0")});
    const QStringList items = StovaHarness::items(changes);
    ASSERT_EQ(items.size(), 2) << qPrintable(changes.error);
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("fname")), QStringLiteral("/Other/z.txt"));
    EXPECT_EQ(StovaHarness::attribute(items[0], QStringLiteral("restype")), QStringLiteral("F"));
    EXPECT_GE(items[0].size(), 31);
    EXPECT_EQ(StovaHarness::attribute(items[1], QStringLiteral("index")), QStringLiteral("2"));
    EXPECT_FALSE(StovaHarness::attribute(items[1], QStringLiteral("last_recreate_time")).isEmpty());

    const StovaHarness::Run ahead = dave(search + QStringList{QStringLiteral("--file-index64=99")});
    EXPECT_EQ(StovaHarness::attribute(StovaHarness::items(ahead).value(0), QStringLiteral("index")), QStringLiteral("-1"));

    const StovaHarness::Run last = h.runPlain({QStringLiteral("--xml-output"), QStringLiteral("--fileindex-last"),
                                               QStringLiteral("--device-id=DEV1"), QStringLiteral("--proxy="),
                                               QStringLiteral("--encode"), QStringLiteral("--password-file=pw2"),
                                               QStringLiteral("--pvt-key=k3y"), QStringLiteral("--port=443"),
                                               StovaHarness::remote(QStringLiteral("dave"), QStringLiteral("/"))});
    ASSERT_EQ(last.exitCode, 0) << qPrintable(last.error);
    ASSERT_EQ(last.output.size(), 2);
    EXPECT_EQ(last.output[0], QStringLiteral("connection established"));
    EXPECT_EQ(StovaHarness::attribute(last.output[1], QStringLiteral("index")), QStringLiteral("2"));
}

TEST_F(StovaDedupTest, UploadRateIsOneUploadLine)
{
    const StovaHarness::Run run = dave({QStringLiteral("--trf-uprate"), QStringLiteral("--trf-time=10"), QStringLiteral("--xml-output"),
                                        QStringLiteral("--port=443"), StovaHarness::remote(QStringLiteral("dave"), QStringLiteral("/"))});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    const QString item = StovaHarness::items(run).value(0);
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("trf_type")), QStringLiteral("upload"));
    bool number = false;
    EXPECT_GT(StovaHarness::attribute(item, QStringLiteral("bwrate")).toLongLong(&number), 0);
    EXPECT_TRUE(number);
}

} // namespace
