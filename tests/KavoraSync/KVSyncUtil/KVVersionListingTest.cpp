/*
 * Feeds fixed text to the version list's helpers and compares the rows, sizes, dates and download
 * lines they give. The functions are called without an object and no tool is run. parse receives
 * the file's path separately and puts it in each row, because the tool's lines carry only date,
 * size and version number.
 */
#include "KavoraSync/KVSyncUtil/KVVersion.h"

#include <gtest/gtest.h>

TEST(KVVersionListing, VersionsComeNewestFirstAndBrokenLinesAreSkipped)
{
    // The tool lists oldest first; a line cut off by a tool that died, a
    // line without a number and noise around them are no rows.
    const QString output = QStringLiteral(
        "<item mod_time=\"2026-12-15 10:00:00\" size=\"1023\" ver=\"1\"/>\n"
        "\n"
        "<item mod_time=\"2026-12-15 11:00:00\" size=\"1024\" ver=\"2\"/>\n"
        "kvstova: connecting\n"
        "<item mod_time=\"2026-12-15 11:30:00\" size=\"5\"/>\n"
        "[2026-12-15 12:00:00][1048576][3]\n"
        "<item mod_time=\"2026-12-15 13:00:00\" size=\"1073741824\" ver=\"4\"/>\n"
        "<item mod_time=\"2026-12-15 14:00:00\" si");
    const KVVersionListing::Result result = KVVersionListing::parse(output, QStringLiteral("/Docs/a & b.txt"));
    // Of the eight lines, versions 1, 2 and 4 come as item elements and 3 in the bracketed form.
    // The connecting message, the item without "ver" and the cut-off last line make three rejected
    // lines; the blank line is not counted.
    ASSERT_EQ(result.versions.size(), 4);
    EXPECT_EQ(result.rejectedLines, 3);
    const QStringList expected{QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")};
    const QStringList sizes{QStringLiteral("1.00 GB"), QStringLiteral("1.00 MB"), QStringLiteral("1.00 KB"),
                            QStringLiteral("1023 bytes")};
    for (int row = 0; row < 4; ++row) {
        const KVVersion &version = result.versions.at(row);
        EXPECT_EQ(version.version, expected.at(row));
        EXPECT_EQ(version.versionID, expected.at(row).toLongLong());
        EXPECT_EQ(version.size, sizes.at(row));
        EXPECT_EQ(version.fileName, QStringLiteral("/Docs/a & b.txt"));
    }
    // Row 1 is version 3, the bracketed line, so both notations must fill the same fields.
    EXPECT_EQ(result.versions.at(1).LMD, QStringLiteral("2026-12-15 12:00:00"));
    EXPECT_DOUBLE_EQ(result.versions.at(0).mSizeinBytes, 1073741824.0);
}

TEST(KVVersionListing, EscapedValuesAreDecoded)
{
    const KVVersionListing::Result result = KVVersionListing::parse(
        QStringLiteral("<item mod_time=\"2026-12-15 10:00:00 &amp; more\" size=\"7\" ver=\"12\"/>"), QStringLiteral("/x"));
    ASSERT_EQ(result.versions.size(), 1);
    // The date is kept as decoded text: the words after the time survive, so parse does not insist
    // on a valid date.
    EXPECT_EQ(result.versions.at(0).LMD, QStringLiteral("2026-12-15 10:00:00 & more"));
    EXPECT_EQ(result.versions.at(0).versionID, 12);
}

TEST(KVVersionListing, EmptyOrGarbageOutputGivesNoRows)
{
    // The last text has an item whose "ver" is not a number; it must be dropped rather than become
    // version 0.
    for (const QString &output : {QString(), QStringLiteral("\n\n"), QStringLiteral("x\n<\n<item ver=\"two\"/>\n")}) {
        const KVVersionListing::Result result = KVVersionListing::parse(output, QStringLiteral("/x"));
        EXPECT_TRUE(result.versions.isEmpty()) << output.toStdString();
    }
}

TEST(KVVersionListing, SizesForReaders)
{
    // The unit is chosen from the byte count before rounding: 1048575 is below 1048576, so it
    // stays in KB, and 1023.999 prints as "1024.00 KB". A size that is not a number gives empty
    // text.
    const std::pair<double, const char *> cases[] = {
        {0, "0 bytes"},          {1023, "1023 bytes"},       {1024, "1.00 KB"},
        {1536, "1.50 KB"},       {1048575, "1024.00 KB"},    {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"}, {5.5 * 1073741824, "5.50 GB"}, {std::nan(""), ""}};
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(KVVersionListing::formatedFileSizeForOutlineView(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(KVVersionListing, DownloadLineNamesTheVersionWithThreeDigitsAtLeast)
{
    // Three digits are a minimum width, not a limit: 7 is padded to 007, while 1234 keeps its four
    // digits.
    const std::pair<qint64, const char *> cases[] = {{7, "/Docs/a.txt_TRVER007"},
                                                     {42, "/Docs/a.txt_TRVER042"},
                                                     {123, "/Docs/a.txt_TRVER123"},
                                                     {1234, "/Docs/a.txt_TRVER1234"}};
    for (const auto &[version, line] : cases)
        EXPECT_EQ(KVVersionListing::versionedListLine(QStringLiteral("/Docs/a.txt"), version), QString::fromLatin1(line));
}

TEST(KVVersionListing, DatesReadInLocalTimeAndOtherTextsStay)
{
    // The expected text depends on the local time zone, so it is fixed before the first
    // conversion. 13:05:09 reads as 1:05 PM with the seconds dropped, and a text that is no date,
    // such as "NA", comes back unchanged.
    qputenv("TZ", "UTC");
    EXPECT_EQ(KVVersionListing::displayDate(QStringLiteral("2026-12-15 13:05:09")), QStringLiteral("Dec 15, 2026 1:05 PM"))
        << "the versions tool writes dates as the other programs do";
    EXPECT_EQ(KVVersionListing::displayDate(QStringLiteral("NA")), QStringLiteral("NA"));
}
