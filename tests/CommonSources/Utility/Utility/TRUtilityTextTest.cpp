/*
 * Compares the text, date, digest, encoding and server listing functions of TRUtility with values
 * worked out beforehand. The first half calls functions that depend on their arguments, the clock
 * or chance, mostly through tables of input and expected text. The listing tests feed replies into
 * the collect functions and read the outcome back through the checklists and listedSizeBelow.
 * Those checklists live as long as the process and are shared by the tests, so folders that must
 * not meet older entries get a random name. The list of server files, by contrast, is started anew
 * by each reply.
 */
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

// ---------------------------------------------------------------- size texts

TEST(TRUtilitySizeTexts, DecimalTruncated)
{
    // Whole numbers, rounded to the nearest, the unit right after them; a
    // whole number of binary megabytes in binary steps, any other size in
    // steps of 1000 binary kilo- or megabytes.
    const std::pair<quint64, const char *> cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1KB"},
        {1535, "1KB"},
        {1536, "2KB"},                    // a half rounds up
        {1048575, "1024KB"},
        {3 * 1048576ULL, "3MB"},
        {3 * 1048576ULL + 1, "3MB"},      // divided by 1024000: 3.07
        {1048576000ULL, "1000MB"},        // whole: 1000 binary megabytes
        {1500 * 1048576ULL, "1GB"},       // whole: 1500 / 1024 is 1.46
        {1500 * 1048576ULL + 1, "2GB"},   // not whole: divided by 1048576000, 1.5
        {5368709120ULL, "5GB"},
        {1073741824000ULL, "1TB"},        // the first size of the last step
        {1099511627776ULL, "1TB"},
        {2000000 * 1048576ULL + 1, "2TB"},
    };
    // The unit is not raised after rounding: 1048575 / 1024 is 1023.999, which shows as 1024KB and
    // not as 1MB. In the last step, 1073741824000 bytes are 1000 binary gigabytes, and 1000 / 1024
    // = 0.98 rounds up to 1TB.
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(TRUtility::formatedFileSizeAsStringWithDecimalTruncated(QVariant::fromValue(bytes)),
                  QLatin1String(expected))
            << bytes;
    // An invalid QVariant gives "0.0 bytes", not the "0B" of a true zero.
    EXPECT_EQ(TRUtility::formatedFileSizeAsStringWithDecimalTruncated(QVariant()), QStringLiteral("0.0 bytes"));
}

TEST(TRUtilitySizeTexts, RateInBits)
{
    const std::pair<quint64, const char *> cases[] = {
        {0, "50 Kb"}, {100, "800 B"}, {127, "1016 B"}, {128, "1 Kb"}, {131072, "1 Mb"}, {1000, "7.81 Kb"},
        {134217728, "1 Gb"},
    };
    // Bytes are multiplied by 8 and then divided in steps of 1024: 127 gives 1016 and stays in B,
    // 128 gives 1024 and becomes 1 Kb, 1000 gives 8000 / 1024 = 7.8125, shown as 7.81. Zero is a
    // case of its own with the fixed text 50 Kb.
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(TRUtility::formatedFileSizeInBits(QVariant::fromValue(bytes)), QLatin1String(expected)) << bytes;
    EXPECT_EQ(TRUtility::formatedFileSizeInBits(QVariant()), QStringLiteral("1 B"));
}

TEST(TRUtilitySizeTexts, DecimalDisplaySizes)
{
    const std::pair<quint64, const char *> decimal[] = {
        {0, "0.0 bytes"}, {999, "999 bytes"}, {1000, "1 KB"}, {1536, "1.54 KB"}, {1500000, "1.5 MB"},
        {2345678901ULL, "2.35 GB"},
    };
    // Steps of 1000 here, unlike the two functions above, with at most two decimals and no
    // trailing zeros: 1536 is 1.536 and shows as 1.54 KB, 1500000 as 1.5 MB.
    for (const auto &[bytes, expected] : decimal)
        EXPECT_EQ(TRUtility::formatedFileSizeAsString(QVariant::fromValue(bytes)), QLatin1String(expected)) << bytes;
    EXPECT_EQ(TRUtility::formatedFileSizeAsString(QVariant()), QStringLiteral("0.0 bytes"));
}

// ---------------------------------------------------------------- dates and number texts

TEST(TRUtilityDateTexts, SessionTimesAndUnixSeconds)
{
    // QDateTime built from a date and a time means local time, so the expected seconds follow the
    // time zone of the machine and the test holds in each zone.
    const QDateTime local(QDate(2020, 1, 31), QTime(10, 20, 30));
    EXPECT_EQ(TRUtility::convertDateFormatToUnixWithIntegerType(QStringLiteral("01-31-2020 10:20:30")),
              QString::number(local.toSecsSinceEpoch()));
    // The month comes first, so 31 is no month, and the time is missing too. Text that cannot be
    // read gives "0", while a null text stays null.
    EXPECT_EQ(TRUtility::convertDateFormatToUnixWithIntegerType(QStringLiteral("31-01-2020")), QStringLiteral("0"));
    EXPECT_TRUE(TRUtility::convertDateFormatToUnixWithIntegerType(QString()).isNull());

    // The way back gives the local wall clock despite the name: the seconds taken from local
    // 10:20:30 return as 10:20:30.
    EXPECT_EQ(TRUtility::convertDateFormatToGMT(QString::number(local.toSecsSinceEpoch())),
              QStringLiteral("01-31-2020 10:20:30"));
    EXPECT_TRUE(TRUtility::convertDateFormatToGMT(QString()).isNull());

    const QRegularExpression session(QStringLiteral("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(session.match(TRUtility::getSessionLogTime()).hasMatch());
    // The log time uses hyphens where the session time has a space and colons, which lets it serve
    // as a file name, as freeLogPath does below.
    const QRegularExpression logTime(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d$"));
    EXPECT_TRUE(logTime.match(TRUtility::getLogTime()).hasMatch());
    const QRegularExpression milli(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.\\d{3}$"));
    EXPECT_TRUE(milli.match(TRUtility::getLogTimeWithMiliSeconds()).hasMatch());

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_LE(qAbs(TRUtility::getCurrentGMTTimeInSeconds().toLongLong() - now), 2);
}

// Runs that start within one second each get their own log, named as the
// others and sorted after the earlier ones.
TEST(TRUtilityDateTexts, ALogPathTakenInTheSameSecondMovesToTheNextFreeSecond)
{
    const QTemporaryDir folder;
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        made << TRUtility::freeLogPath(folder.path());
        // The second round creates only the ".summary" file, not the log itself. The third path
        // must still differ, so a second counts as taken when either file exists. Starting at
        // second 30, the paths end in 30, 31 and 32.
        QFile log(made.last() + (i == 1 ? QStringLiteral(".summary") : QString()));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    }
    const QRegularExpression logTime(QStringLiteral("/\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d$"));
    for (int i = 0; i < made.size(); ++i) {
        EXPECT_TRUE(logTime.match(made[i]).hasMatch()) << made[i].toStdString();
        // Comparing as text matches the order in time within one year, because each field has a
        // fixed width and the month stands before the day.
        if (i > 0)
            EXPECT_LT(made[i - 1], made[i]);
    }
}

// Log lines ask for the time very often: the text follows the clock from
// one second to the next.
TEST(TRUtilityDateTexts, SessionLogTimeFollowsTheClock)
{
    const auto textOf = [](qint64 second) {
        return QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(QDateTime::fromSecsSinceEpoch(second), QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    };
    // The second is read before the call, and the clock may tick in between, so both first and
    // first + 1 are accepted.
    const qint64 first = QDateTime::currentSecsSinceEpoch();
    const QString firstText = TRUtility::getSessionLogTime();
    EXPECT_TRUE(firstText == textOf(first) || firstText == textOf(first + 1)) << qPrintable(firstText);
    // The wait lasts until at least first + 2. The first text shows first + 1 at the latest, so
    // the two texts must differ, even if the clock ticked during the first call.
    ASSERT_TRUE(spinUntil([first] { return QDateTime::currentSecsSinceEpoch() > first + 1; }, 5000));
    const qint64 later = QDateTime::currentSecsSinceEpoch();
    const QString laterText = TRUtility::getSessionLogTime();
    EXPECT_TRUE(laterText == textOf(later) || laterText == textOf(later + 1)) << qPrintable(laterText);
    EXPECT_NE(laterText, firstText);
}

TEST(TRUtilityDateTexts, Durations)
{
    EXPECT_EQ(TRUtility::getSessionDurationWithStartDate(QStringLiteral("03-05-2024 10:00:00"),
                                                         QStringLiteral("03-05-2024 11:01:05")),
              QStringLiteral("01:01:05"));
    // Hours are not carried over into days: two days and one second give 48:00:01.
    EXPECT_EQ(TRUtility::getSessionDurationWithStartDate(QStringLiteral("03-05-2024 10:00:00"),
                                                         QStringLiteral("03-07-2024 10:00:01")),
              QStringLiteral("48:00:01"));
    // A duration of zero, an end before the start and an unreadable date share the same dashes, so
    // the text does not tell which of them happened.
    EXPECT_EQ(TRUtility::getSessionDurationWithStartDate(QStringLiteral("03-05-2024 10:00:00"),
                                                         QStringLiteral("03-05-2024 10:00:00")),
              QStringLiteral("--:--:--"));
    EXPECT_EQ(TRUtility::getSessionDurationWithStartDate(QStringLiteral("03-05-2024 11:00:00"),
                                                         QStringLiteral("03-05-2024 10:00:00")),
              QStringLiteral("--:--:--"));
    EXPECT_EQ(TRUtility::getSessionDurationWithStartDate(QStringLiteral("garbage"), QStringLiteral("03-05-2024 10:00:00")),
              QStringLiteral("--:--:--"));
    EXPECT_EQ(TRUtility::timeDisplayFormatHour(1, 2, 3), QStringLiteral("01:02:03"));
    // Two digits are the least width, not the greatest; 100 hours keep their three digits.
    EXPECT_EQ(TRUtility::timeDisplayFormatHour(100, 0, 0), QStringLiteral("100:00:00"));
}

TEST(TRUtilityDateTexts, CompareNanosecondTexts)
{
    // The result is true for equal times and not an ordering. The second pair lies 1000000000
    // nanoseconds, one second, apart and does not match; a null text matches nothing here.
    EXPECT_TRUE(TRUtility::compareDates(QStringLiteral("1700000000123456789"), QStringLiteral("1700000000123456789")));
    EXPECT_FALSE(TRUtility::compareDates(QStringLiteral("1700000000000000000"), QStringLiteral("1700000001000000000")));
    EXPECT_FALSE(TRUtility::compareDates(QString(), QStringLiteral("1")));
}

TEST(TRUtilityNumberTexts, ZeroesRandomAndNames)
{
    // The last zero stays when there is nothing else, so a number does not turn into an empty
    // text.
    EXPECT_EQ(TRUtility::removePrefixedZeroesFromString(QStringLiteral("000")), QStringLiteral("0"));
    EXPECT_EQ(TRUtility::removePrefixedZeroesFromString(QStringLiteral("00120")), QStringLiteral("120"));
    EXPECT_TRUE(TRUtility::removePrefixedZeroesFromString(QString()).isNull());
    // The zeros go in front, despite the name, up to a width of 20: two digits get 18 zeros, and
    // the largest signed 64-bit number with its 19 digits gets one.
    EXPECT_EQ(TRUtility::appendZeroesToString(QStringLiteral("42")), QString(18, QLatin1Char('0')) + QStringLiteral("42"));
    EXPECT_EQ(TRUtility::appendZeroesToString(QStringLiteral("9223372036854775807")).size(), 20);
    EXPECT_TRUE(TRUtility::appendZeroesToString(QString()).isNull());
    EXPECT_EQ(TRUtility::modifyTravineUserName(QStringLiteral("John.Doe@Mail")), QStringLiteral("john.doe@mail"));

    const QRegularExpression alphabet(QStringLiteral("^[A-Z0-9]{32}$"));
    const QString first = TRUtility::randomStringOfLength(32);
    EXPECT_TRUE(alphabet.match(first).hasMatch()) << first.toStdString();
    // Two draws of 32 characters from 36 symbols could be equal only by a chance too small to
    // matter, so a repeat means that the generator starts over.
    EXPECT_NE(first, TRUtility::randomStringOfLength(32));
    // QString's == takes a null and an empty text as equal, so this does not tell the two apart.
    // Where null matters, the tests ask isNull().
    EXPECT_EQ(TRUtility::randomStringOfLength(0), QStringLiteral(""));

    // Four values are possible, 3 to 6. With even draws, the chance that 400 of them miss one is
    // about 4 * 0.75^400, so the count of 4 is no source of random failures.
    QSet<qint64> drawn;
    for (int i = 0; i < 400; ++i) {
        const qint64 value = TRUtility::randomNumberBetween(3, 6);
        ASSERT_GE(value, 3);
        ASSERT_LE(value, 6);
        drawn.insert(value);
    }
    EXPECT_EQ(drawn.size(), 4); // both ends are drawn
}

// ---------------------------------------------------------------- texts, digests, encodings

TEST(TRUtilityTexts, SmallPredicates)
{
    EXPECT_TRUE(TRUtility::isString(QStringLiteral("error in file write"), QStringLiteral("file")));
    EXPECT_FALSE(TRUtility::isString(QStringLiteral("error"), QStringLiteral("Error")));
    // An empty key finds nothing, whereas QString::contains() would say true for it. The check is
    // for a part of the text and minds the letter case.
    EXPECT_FALSE(TRUtility::isString(QStringLiteral("error"), QStringLiteral("")));
    EXPECT_FALSE(TRUtility::isString(QString(), QStringLiteral("x")));
    EXPECT_TRUE(TRUtility::isStringContainsKeyStringCaseInsesitive(QStringLiteral("Error In File"), QStringLiteral("in file")));
    EXPECT_FALSE(TRUtility::isStringContainsKeyStringCaseInsesitive(QStringLiteral(""), QStringLiteral("x")));

    EXPECT_EQ(TRUtility::LocateCharecter(QStringLiteral("ab[c]"), QLatin1Char('[')), 2);
    EXPECT_EQ(TRUtility::LocateCharecter(QStringLiteral("abc"), QLatin1Char('[')), -1);
    EXPECT_EQ(TRUtility::LocateCharecter(QStringLiteral(""), QLatin1Char('[')), -1);

    // The address needs exactly one "@" and a dot behind it, with something between the two: a@b
    // lacks the dot, a@.com has nothing before it.
    EXPECT_TRUE(TRUtility::isEmailID(QStringLiteral("a@b.com")));
    EXPECT_FALSE(TRUtility::isEmailID(QStringLiteral("a@b")));
    EXPECT_FALSE(TRUtility::isEmailID(QStringLiteral("a@.com")));
    EXPECT_FALSE(TRUtility::isEmailID(QStringLiteral("a@b@c.com")));
}

TEST(TRUtilityDigests, KnownValues)
{
    // These are the published MD4 values of no bytes and of the three bytes of "abc". Hashing the
    // UTF-16 form of the text would give another value for "abc".
    EXPECT_EQ(TRUtility::MD4HashOfString(QStringLiteral("")), QStringLiteral("31d6cfe0d16ae931b73c59d7e0c089c0"));
    EXPECT_EQ(TRUtility::MD4HashOfString(QStringLiteral("abc")), QStringLiteral("a448017aaf21d8525fc10ae87aa6729d"));
    // The length is given because the array starts with a zero byte, which would otherwise end the
    // literal at once. Each byte gives two digits, so 0x0f stays "0f".
    EXPECT_EQ(TRUtility::hash_stringFromDigest(QByteArray("\x00\x0f\xff", 3)), QStringLiteral("000fff"));

    const QString fox = QStringLiteral("The quick brown fox jumps over the lazy dog");
    const QString key = QStringLiteral("key");
    EXPECT_EQ(TRUtility::HMACHashOfString(fox, key, 0), QStringLiteral("de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"));
    EXPECT_EQ(TRUtility::HMACHashOfString(fox, key, 1), QStringLiteral("80070713463e7749b90c2dc24911e275"));
    EXPECT_EQ(TRUtility::HMACHashOfString(fox, key, 2),
              QStringLiteral("f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"));
    // The last argument picks the hash. The results have 40, 32 and 64 hex digits for 0, 1 and 2;
    // here only the length is checked, 128 digits for 64 bytes and 56 for 28. Numbers outside the
    // known range, below or above, give null.
    EXPECT_EQ(TRUtility::HMACHashOfString(fox, key, 4).size(), 128);
    EXPECT_EQ(TRUtility::HMACHashOfString(fox, key, 5).size(), 56);
    EXPECT_TRUE(TRUtility::HMACHashOfString(fox, key, 6).isNull());
    EXPECT_TRUE(TRUtility::HMACHashOfString(fox, key, -1).isNull());
}

TEST(TRUtilityDigests, FileChecksums)
{
    TempRoot root;
    const QString path = root.writeFile(QStringLiteral("data.bin"), QByteArray(1000, 'x') + "tail");
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(1000, 'x') + "tail", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(TRUtility::MD5HashValueForFilepath(path), expected);
    EXPECT_EQ(TRUtility::get_File_checksum(path), expected);
    // The two functions agree on a readable file but not on a missing one: one returns an error
    // text, which a caller could mistake for a digest, the other an empty text.
    EXPECT_EQ(TRUtility::MD5HashValueForFilepath(root.filePath(QStringLiteral("none"))),
              QStringLiteral("ERROR GETTING FILE MD5"));
    EXPECT_EQ(TRUtility::get_File_checksum(root.filePath(QStringLiteral("none"))), QStringLiteral(""));
}

TEST(TRUtilityEncodings, Base64GzipAndJson)
{
    // The text is encoded as UTF-8 first: é becomes the two bytes c3 a9, so six bytes give the
    // eight characters aMOpbGxv.
    EXPECT_EQ(TRUtility::getBase64EncodedStringFromString(QStringLiteral("héllo")), QStringLiteral("aMOpbGxv"));

    // Fifty equal lines compress well enough to make up for the third that Base64 adds. The CR LF
    // pairs and the emoji, a surrogate pair in a QString, have to survive the round trip.
    const QString text = QStringLiteral("<item a=\"1\"/>\r\n").repeated(50) + QStringLiteral("ü😀");
    const QString compressed = TRUtility::getCompressedStringFromString(text);
    const QByteArray raw = QByteArray::fromBase64(compressed.toLatin1());
    ASSERT_GE(raw.size(), 2);
    EXPECT_EQ(uchar(raw[0]), 0x1f); // gzip magic
    EXPECT_EQ(uchar(raw[1]), 0x8b);
    EXPECT_LT(compressed.size(), text.size());
    EXPECT_EQ(TRUtility::decompressedStringFromString(compressed), text);
    EXPECT_TRUE(TRUtility::decompressedStringFromString(QStringLiteral("not base64 !")).isNull());
    // This is valid Base64 for "hello", so the failure comes from the missing gzip header and not
    // from the decoding.
    EXPECT_TRUE(TRUtility::decompressedStringFromString(QStringLiteral("aGVsbG8=")).isNull()); // no gzip

    EXPECT_EQ(TRUtility::getObjectFromJSONString(QStringLiteral("{\"a\": [1, 2]}")).toMap().value("a").toList().size(), 2);
    EXPECT_FALSE(TRUtility::getObjectFromJSONString(QStringLiteral("{broken")).isValid());

    // Three outcomes are told apart: Base64 holding JSON gives the object, text that is not Base64
    // comes back unchanged, and Base64 holding something other than JSON gives an invalid
    // QVariant.
    const QString encodedJson = QString::fromLatin1(QByteArray("{\"k\":\"v\"}").toBase64());
    EXPECT_EQ(TRUtility::getBase64DecodedObjectFromString(encodedJson).toMap().value("k").toString(), QStringLiteral("v"));
    EXPECT_EQ(TRUtility::getBase64DecodedObjectFromString(QStringLiteral("not*base64")).toString(),
              QStringLiteral("not*base64"));
    EXPECT_FALSE(TRUtility::getBase64DecodedObjectFromString(QStringLiteral("aGVsbG8=")).isValid());
}

// ---------------------------------------------------------------- server listings and output names

TEST(TRUtilityServerListing, CollectsEntriesAndChecklists)
{
    TempRoot root;
    const QString file = root.filePath(QStringLiteral("listing.plist"));
    const QVariantList lines = {
        QStringLiteral("drwxr-xr-x        4096 2024/03/05 10:20:30 Documents"),
        QStringLiteral("-rw-r--r--     1234567 2024/03/04 09:08:07 report.pdf"),
        QStringLiteral("-rw-r--r--          12 2024/03/04 09:08:07 .hidden"),
        QStringLiteral("lrwxrwxrwx          12 2024/03/04 09:08:07 link"),
        QStringLiteral("-rw-r--r-- short"),
        QStringLiteral("\"/BackUp_nightly.2024-03-01\"/x"),
    };
    ASSERT_TRUE(PropertyList::writeFile(file, lines));

    // Three of the six lines become entries. The hidden file, the line whose mode starts with "l"
    // and the line without size and date are left out. The quoted snapshot line has another shape:
    // its name is taken from between the slashes.
    const QVariantList entries = TRUtility::collectServerFiles(QStringLiteral("/home/a"), file, false);
    ASSERT_EQ(entries.size(), 3);
    const QVariantMap folder = entries.at(0).toMap();
    EXPECT_EQ(folder.value("filePath").toString(), QStringLiteral("Documents"));
    EXPECT_EQ(folder.value("fileModificationDate").toString(), QStringLiteral("2024/03/05 10:20:30"));
    const QVariantMap file1 = entries.at(1).toMap();
    EXPECT_EQ(file1.value("filePath").toString(), QStringLiteral("report.pdf"));
    // The size is cut out of the line with its column padding, not trimmed. The entry keeps four
    // of the five spaces before the number and the size checklist further down keeps five, so the
    // two texts are not equal.
    EXPECT_EQ(file1.value("fileSize").toString(), QStringLiteral("    1234567 "));
    EXPECT_EQ(entries.at(2).toMap().value("filePath").toString(), QStringLiteral("BackUp_nightly.2024-03-01"));
    // A snapshot line has no size column, so a single space stands in for it.
    EXPECT_EQ(entries.at(2).toMap().value("fileSize").toString(), QStringLiteral(" "));

    const QVariantMap directories = TRUtility::uDirectoryChecklist();
    // The keys are the listed folder, a "/" and the entry's name. The directory state is a text,
    // and files get an entry of their own too.
    EXPECT_EQ(directories.value("/home/a/Documents").toString(), QStringLiteral("directory"));
    EXPECT_EQ(directories.value("/home/a/report.pdf").toString(), QStringLiteral("not directory"));
    EXPECT_EQ(directories.value("/home/a/BackUp_nightly.2024-03-01").toString(), QStringLiteral("directory"));
    EXPECT_FALSE(directories.contains("/home/a/.hidden"));
    EXPECT_EQ(TRUtility::uSizeChecklist().value("/home/a/report.pdf").toString(), QStringLiteral("     1234567 "));
    EXPECT_FALSE(TRUtility::uSizeChecklist().contains("/home/a/.hidden"));
    EXPECT_EQ(TRUtility::uServerFiles(), entries);

    // A folder "/" joins without a doubled separator.
    TRUtility::collectServerFiles(QStringLiteral("/"), file, true);
    EXPECT_TRUE(TRUtility::uDirectoryChecklist().contains("/Documents"));
}

// A folder's size from what its listings taught the checklists: only when
// it and every folder below it were listed here, and listed whole (no
// hidden entry left out); a listing that no longer names an item forgets
// it and all below it.
TEST(TRUtilityServerListing, AFolderListedWholeIsSizedFromTheChecklistsAndForgetsWhatLeftIt)
{
    const QString top = QLatin1Char('/') + QStringLiteral("Top") + QUuid::createUuid().toString(QUuid::Id128);
    // Builds one record of a reply: the part after "//" is the remote path without its first
    // slash, then size, date and mode. For /a.txt below /T it gives
    // "/T//T/a.txt|120|...|100644||".
    const auto record = [&](const QString &path, const char *size, const char *mode) {
        return QStringLiteral("%1//%2|%3|Mon Jan 01 10:00:00 2024|%4||").arg(top, top.mid(1) + path, QLatin1String(size), QLatin1String(mode));
    };
    QSet<QString> listed;
    // The checklists cannot tell who filled them, so listedSizeBelow asks the caller, through this
    // function, whether a folder was listed here.
    const auto listedHere = [&](const QString &folder) { return listed.contains(folder); };
    const auto list = [&](const QString &folder, const QString &reply) {
        listed.insert(folder);
        TRUtility::collectServerFilesForUser(reply, false, folder);
    };
    // No size becomes the pair -1, -1, so that each step can be checked with one comparison. A
    // real result cannot have these values.
    const auto sized = [&]() -> std::pair<qint64, qint64> {
        const std::optional<TRUtility::ListedSize> size = TRUtility::listedSizeBelow(top, listedHere);
        return size ? std::pair<qint64, qint64>{qint64(size->bytes), size->files} : std::pair<qint64, qint64>{-1, -1};
    };
    EXPECT_EQ(sized(), std::make_pair(qint64(-1), qint64(-1))) << "never listed";
    list(top, record("/a.txt", "120", "100644") + record("/Sub", "4096", "40755") + record("/Gone", "4096", "40755"));
    EXPECT_EQ(sized(), std::make_pair(qint64(-1), qint64(-1))) << "its folders below were not listed";
    list(top + "/Sub", record("/Sub/b.txt", "30", "100644"));
    list(top + "/Gone", record("/Gone/c.txt", "7", "100644"));
    // 120 + 30 + 7 = 157 bytes in three files. The 4096 that each folder record carries is not
    // counted.
    EXPECT_EQ(sized(), std::make_pair(qint64(157), qint64(3)));
    // The hidden entry is dropped because the second argument is false. The 5 bytes would then be
    // missing from the sum, so Sub gives no size until it is listed without loss again.
    list(top + "/Sub", record("/Sub/b.txt", "30", "100644") + record("/Sub/.hidden", "5", "100644"));
    EXPECT_EQ(sized(), std::make_pair(qint64(-1), qint64(-1))) << "a hidden entry left out of a listing below";
    list(top + "/Sub", record("/Sub/b.txt", "31", "100644"));
    EXPECT_EQ(sized(), std::make_pair(qint64(158), qint64(3))) << "listed again, whole";
    // This listing no longer names Gone. Its file c.txt must leave with it, though no listing of
    // Gone itself says so: 120 + 31 = 151 bytes in two files remain.
    list(top, record("/a.txt", "120", "100644") + record("/Sub", "4096", "40755"));
    EXPECT_EQ(sized(), std::make_pair(qint64(151), qint64(2))) << "the folder deleted since goes with its file";
    EXPECT_FALSE(TRUtility::uDirectoryChecklist().contains(top + "/Gone"));
    EXPECT_FALSE(TRUtility::uSizeChecklist().contains(top + "/Gone/c.txt"));
    // The entries of Sub are still in the checklists; only the caller's answer changes. That alone
    // must be enough to refuse a size.
    listed.remove(top + "/Sub");
    EXPECT_EQ(sized(), std::make_pair(qint64(-1), qint64(-1))) << "a folder below not listed here";
}

// What the checklists give as a folder's size must be all of it: a record
// the reader could not take, or a size that is no number, leaves the folder
// to the web host's script; a folder now a file of the same name takes its
// old contents out of the count.
TEST(TRUtilityServerListing, AListingTheChecklistsCannotHoldWholeIsNotSizedFromThem)
{
    struct Case
    {
        const char *what;
        QStringList firstListing; // of the case's folder
        QString subListing;       // of Sub, when not empty
        QStringList relisting;    // of the case's folder again, when not empty
        qint64 bytes;             // -1: not sized from the checklists
        qint64 files;
    };
    const QString top = QLatin1Char('/') + QStringLiteral("Top") + QUuid::createUuid().toString(QUuid::Id128);
    const auto record = [&](const QString &path, const QString &size, const char *mode) {
        return QStringLiteral("%1//%2|%3|Mon Jan 01 10:00:00 2024|%4||").arg(top, top.mid(1) + path, size, QLatin1String(mode));
    };
    // A "|" in a name splits the record into five fields instead of four, so a|b.txt is lost and
    // x.txt's 100 bytes alone would be too few. In the replaced folder, Sub is now a file of 10
    // bytes, and the 7000 of old.bin must not be added. In the last case Sub stays a folder: 7000
    // + 1 = 7001 bytes in two files.
    const QList<Case> cases = {
        {"a name holding '|' the reader cannot split",
         {record("/x.txt", "100", "100644"), record("/a|b.txt", "5000", "100644")}, {}, {}, -1, -1},
        {"a size that is no number", {record("/x.txt", "100", "100644"), record("/y.txt", "lots", "100644")}, {}, {}, -1, -1},
        {"a trailing newline is no record", {record("/x.txt", "100", "100644"), QStringLiteral("\n")}, {}, {}, 100, 1},
        {"a folder replaced by a file of its name",
         {record("/Sub", "4096", "40755")}, record("/Sub/old.bin", "7000", "100644"), {record("/Sub", "10", "100644")}, 10, 1},
        {"a folder still a folder keeps what it holds",
         {record("/Sub", "4096", "40755")}, record("/Sub/old.bin", "7000", "100644"),
         {record("/Sub", "4096", "40755"), record("/x.txt", "1", "100644")}, 7001, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case lists a folder of its own below the top.
        const QString folder = top + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
        const QString rel = folder.mid(top.size());
        // The records were written for the top folder and are moved here into the case's own one:
        // "/T//T/x.txt" becomes "/T/u//T/u/x.txt", both halves changing. The reply is taken by
        // value because replace() works in place.
        const auto under = [&](QString reply) { return reply.replace(top.mid(1) + QLatin1Char('/'), top.mid(1) + rel + QLatin1Char('/')); };
        QSet<QString> listed;
        const auto list = [&](const QString &at, const QString &reply) {
            listed.insert(at);
            TRUtility::collectServerFilesForUser(reply, false, at);
        };
        // The order matters: the folder is listed, then Sub is filled, then the folder is listed
        // again, so that the relisting meets contents that are already recorded.
        list(folder, under(c.firstListing.join(QString())));
        if (!c.subListing.isEmpty())
            list(folder + QStringLiteral("/Sub"), under(c.subListing));
        if (!c.relisting.isEmpty())
            list(folder, under(c.relisting.join(QString())));
        const auto size = TRUtility::listedSizeBelow(folder, [&](const QString &f) { return listed.contains(f); });
        if (c.bytes < 0) {
            EXPECT_FALSE(size) << "sized " << (size ? size->bytes : 0) << " bytes in " << (size ? size->files : 0);
            continue;
        }
        // An ASSERT, since reading an empty optional below would be undefined. It ends the whole
        // test, not just this case.
        ASSERT_TRUE(size);
        EXPECT_EQ(qint64(size->bytes), c.bytes);
        EXPECT_EQ(size->files, c.files);
    }
}

// The "||" reply of an older account's listing script: a record needs its
// "//" and exactly four fields; hidden names only when asked for, the
// service's own files never; each kept entry is in both checklists under
// its remote path, a mode beginning with "4" marking a folder.
TEST(TRUtilityServerListing, TheBarReplyFillsTheServerFileListAndTheChecklists)
{
    // The checklists are the process's and never emptied: a folder of its
    // own per run.
    const QString docs = QStringLiteral("Docs") + QUuid::createUuid().toString(QUuid::Id128);
    // "D/" stands for the random folder and is replaced throughout, before and after the "//". Of
    // the records, "three" has one field too few, "five" has two too many, and the last piece
    // lacks the "//"; none of them may become an entry.
    const QString reply = QStringLiteral("/D//D/a.txt|120|Mon Jan 01 10:00:00 2024|100644||"
                                         "/D//D/Sub|4096|Tue Jul 02 08:30:00 2024|40755||"
                                         "/D//D/.hidden|1|Mon Jan 01 10:00:00 2024|100644||"
                                         "/D//D/filelist.ldb|1|Mon Jan 01 10:00:00 2024|100644||"
                                         "/D//D/three|1|Mon Jan 01 10:00:00 2024||"
                                         "/D//D/five|1|2|3|4|5||no marker")
                              .replace(QStringLiteral("D/"), docs + QLatin1Char('/'));
    const QVariantList entries = TRUtility::collectServerFilesForUser(reply, false);
    ASSERT_EQ(entries.size(), 2);
    // The whole map is compared, so an additional or missing key fails as well. The outer
    // parentheses keep the commas within the braces from splitting the macro's arguments.
    EXPECT_EQ(entries.at(0), (QVariantMap{{"filePath", "a.txt"},
                                          {"remotePath", QLatin1Char('/') + docs + QStringLiteral("/a.txt")},
                                          {"fileSize", "120"},
                                          {"fileModificationDate", "Mon Jan 01 10:00:00 2024"},
                                          {"isDirectory", false}}));
    EXPECT_TRUE(entries.at(1).toMap().value("isDirectory").toBool());
    EXPECT_EQ(TRUtility::uServerFiles(), entries);
    const QString base = QLatin1Char('/') + docs + QLatin1Char('/');
    EXPECT_EQ(TRUtility::uDirectoryChecklist().value(base + "Sub"), "directory");
    EXPECT_EQ(TRUtility::uDirectoryChecklist().value(base + "a.txt"), "not directory");
    EXPECT_EQ(TRUtility::uSizeChecklist().value(base + "a.txt"), "120");
    // This has to come before the call with true below: that call keeps .hidden and puts it into
    // the checklists, which are not emptied between calls.
    for (const char *left : {".hidden", "filelist.ldb", "three", "five"})
        EXPECT_FALSE(TRUtility::uSizeChecklist().contains(base + QLatin1String(left))) << left;
    // With hidden names asked for, .hidden joins a.txt and Sub. filelist.ldb stays out even so,
    // and so do the malformed records.
    EXPECT_EQ(TRUtility::collectServerFilesForUser(reply, true).size(), 3);
    EXPECT_TRUE(TRUtility::collectServerFilesForUser(QString(), false).isEmpty());
    EXPECT_TRUE(TRUtility::uServerFiles().isEmpty()) << "each reply starts a new list";
}

TEST(TRUtilityServerListing, MacFoldersFirst)
{
    auto entry = [](const char *name) { return QVariant(QVariantMap{{"filePath", QString::fromUtf8(name)}}); };
    QVariantList entries = {entry("a"), entry("PC1_MAC"), entry("b"), entry("PC2_MAC")};
    // Only the group changes, not the order within it: PC1 stays before PC2 and a before b.
    TRUtility::sortMacFoldersInSnapshots(entries);
    QStringList order;
    for (const QVariant &e : entries)
        order << e.toMap().value("filePath").toString();
    EXPECT_EQ(order, QStringList({"PC1_MAC", "PC2_MAC", "a", "b"}));

    // The snapshots before the computers, a snapshot's name ending with
    // "_MAC" among the snapshots.
    entries = {entry("a"), entry("PC1_MAC"), entry("BackUp_nightly.2"), entry("b"), entry("BackUp_nightly.1_MAC"),
               entry("PC2_MAC"), entry("xBackUp_nightly.3")};
    // The name must begin with the snapshot prefix, so xBackUp_nightly.3 stays with the rest.
    // Snapshot 2 stays before 1, since the entries are moved and not sorted by number. The
    // function given last tells it where an element keeps its name, which lets it work on other
    // element types.
    TRUtility::moveSnapshotFoldersToTop(entries.begin(), entries.end(),
                                        [](const QVariant &e) { return e.toMap().value("filePath").toString(); });
    order.clear();
    for (const QVariant &e : entries)
        order << e.toMap().value("filePath").toString();
    EXPECT_EQ(order, QStringList({"BackUp_nightly.2", "BackUp_nightly.1_MAC", "PC1_MAC", "PC2_MAC", "a", "b", "xBackUp_nightly.3"}));
}

// A nightly snapshot's folder gives its version and the computer's path
// below it, whatever name follows the version; any other path stays whole
// with one leading "/".
TEST(TRUtilityServerListing, SnapshotFoldersGiveTheirVersionAndThePathBelowThem)
{
    struct Case
    {
        const char *path;
        const char *version;
        const char *below;
    };
    for (const Case &c : {Case{"/BackUp_nightly.3_x/Users/a/f", "3", "/Users/a/f"},
                          Case{"BackUp_nightly.12_2020/x", "12", "/x"},
                          Case{"/BackUp_nightly.3_ann@example.test/mac/home/a.txt", "3", "/mac/home/a.txt"},
                          Case{"/BackUp_nightly.3_ann_7.x/mac/home/a.txt", "3", "/mac/home/a.txt"},
                          Case{"/BackUp_nightly.3_/mac/home/a.txt", "3", "/mac/home/a.txt"},
                          // Only the first "."-separated part of the field.
                          Case{"/BackUp_nightly.4.2_x/a", "4", "/a"},
                          // The folder itself: nothing below it.
                          Case{"/BackUp_nightly.5_x", "5", "/"},
                          Case{"tree//a/b.txt", "", "/tree//a/b.txt"},
                          Case{"/Users/a/x", "", "/Users/a/x"},
                          Case{"//Users/a", "", "//Users/a"},
                          Case{"", "", "/"}}) {
        // The version ends at the first "_" or "." after the prefix, and the rest up to the next
        // "/" is skipped, whatever it holds: BackUp_nightly.3_ann_7.x gives 3, not 7. Without a
        // snapshot folder the version is empty.
        EXPECT_EQ(TRUtility::snapshotVersion(QLatin1String(c.path)), QLatin1String(c.version)) << c.path;
        // The list has two parts in a fixed order, version and path, also when the version is
        // empty. A missing leading "/" is added, but doubled slashes already there are kept, as in
        // //Users/a.
        EXPECT_EQ(TRUtility::parentFolderAndFilePath(QLatin1String(c.path)),
                  (QStringList{QLatin1String(c.version), QLatin1String(c.below)}))
            << c.path;
    }
}

TEST(TRUtilityOutputLines, SearchLineAndNames)
{
    QString size, path, date;
    // Runs of spaces separate the columns, yet the double space within the path has to stay, so
    // the path is not put together again from split words. The time 10:20 is passed over.
    TRUtility::parsedEntriesForOutputInfoSearch(QStringLiteral("-rw  1234  2024/03/05  10:20  /a  b/c d.txt"), &size,
                                                &path, &date);
    EXPECT_EQ(size, QStringLiteral("1234"));
    EXPECT_EQ(date, QStringLiteral("2024/03/05"));
    EXPECT_EQ(path, QStringLiteral("/a  b/c d.txt"));
    // Each output may be null when the caller does not want it. A line with only four columns
    // holds no path, and the variable then keeps its old value instead of being cleared.
    QString shortPath = QStringLiteral("unset");
    TRUtility::parsedEntriesForOutputInfoSearch(QStringLiteral("a b c d"), nullptr, &shortPath, nullptr);
    EXPECT_EQ(shortPath, QStringLiteral("unset"));

    // The cut runs from the first "[" to the last "]", so both names and the text between them are
    // kept, brackets included. Without brackets a quoted name is taken, with its quotes.
    EXPECT_EQ(TRUtility::getStovaOutFileName(QStringLiteral("x [a] y [b] z")), QStringLiteral("[a] y [b]"));
    EXPECT_EQ(TRUtility::getStovaOutFileName(QStringLiteral("failed \"name.txt\" here")), QStringLiteral("\"name.txt\""));
    EXPECT_EQ(TRUtility::getStovaOutFileName(QStringLiteral("nothing here")), QStringLiteral(""));
    EXPECT_EQ(TRUtility::getStovaOutFileName1(QStringLiteral("x [a]")), QStringLiteral("[a]"));
    // The special form needs no closing bracket and takes the text from "[" to the end.
    EXPECT_EQ(TRUtility::getStovaOutSpecialFileName(QStringLiteral("err [path/x tail")), QStringLiteral("[path/x tail"));
    EXPECT_EQ(TRUtility::getFileName(QStringLiteral("no quotes")), QStringLiteral(""));
    // The second argument is a pattern, hence the escaped dot, and is matched without regard to
    // letter case. The result keeps the case of the first text.
    EXPECT_EQ(TRUtility::trimPath(QStringLiteral("File: ABC.txt"), QStringLiteral("abc\\.TXT")), QStringLiteral("ABC.txt"));
}

// The per-path checklists: an entry put in by a lister is a folder when its
// permission text begins with "d", "0" or "D" (anything else, the empty
// text too, is a file); its size is kept under "/" and its name at the
// top, its parent's path and its name below; the setters change one path
// and the readers answer for one path, an unknown one being neither a
// folder nor sized.
TEST(TRUtilityServerListing, TheChecklistsAnswerPerPathForTheEntriesPutIn)
{
    const QString parent = QLatin1Char('/') + QStringLiteral("Nodes") + QUuid::createUuid().toString(QUuid::Id128);
    const struct
    {
        const char *permission;
        const char *size;
        bool directory;
    } cases[] = {
        {"drwxr-xr-x", "4096", true}, {"0", "12", true},   {"D", "", true},  {"-rw-r--r--", "120", false},
        {"lrwxrwxrwx", "7", false},   {"", "1", false},    {"F", "3", false}, {" d", "5", false},
    };
    // The permission text is part of the name, so each case gets a path of its own. Only the first
    // character counts and nothing is trimmed: " d" starts with a space and is a file.
    for (const auto &c : cases) {
        const QString name = QStringLiteral("entry %1").arg(QLatin1String(c.permission));
        TRUtility::setDirNode(QLatin1String(c.permission), QLatin1String(c.size), name, parent);
        const QString path = parent + QLatin1Char('/') + name;
        EXPECT_EQ(TRUtility::isRemoteDirectory(path), c.directory) << c.permission;
        EXPECT_EQ(TRUtility::remoteFileSize(path), QLatin1String(c.size)) << c.permission;
        // An empty size means that the path is known, a null one that it is not. Returning null
        // for both would make a listed entry look unlisted.
        EXPECT_FALSE(TRUtility::remoteFileSize(path).isNull()) << "an empty size is a size: " << c.permission;
    }
    // At the top the path is "/" and the name, not "//".
    const QString top = QStringLiteral("Top") + QUuid::createUuid().toString(QUuid::Id128);
    TRUtility::setDirNode(QStringLiteral("d"), QStringLiteral("0"), top, QStringLiteral("/"));
    EXPECT_TRUE(TRUtility::isRemoteDirectory(QLatin1Char('/') + top));
    // Paths are looked up by their exact text, so an entry stored under "//" would not be found by
    // callers asking with a single "/".
    EXPECT_FALSE(TRUtility::isRemoteDirectory(QStringLiteral("//") + top));

    const QString file = parent + QStringLiteral("/later.txt");
    EXPECT_FALSE(TRUtility::isRemoteDirectory(file));
    EXPECT_TRUE(TRUtility::remoteFileSize(file).isNull()) << "nothing kept for a path never listed";
    // The setters create the entry when the path is new; no lister has to put it in first.
    TRUtility::setRemoteSize(QStringLiteral("77"), file);
    TRUtility::setRemoteDirectoryState(QStringLiteral("not directory"), file);
    EXPECT_EQ(TRUtility::remoteFileSize(file), QStringLiteral("77"));
    EXPECT_FALSE(TRUtility::isRemoteDirectory(file));
    TRUtility::setRemoteDirectoryState(QStringLiteral("directory"), file);
    EXPECT_TRUE(TRUtility::isRemoteDirectory(file)) << "the state given last holds";
    TRUtility::setRemoteDirectoryState(QStringLiteral("Directory"), file);
    EXPECT_FALSE(TRUtility::isRemoteDirectory(file)) << "only the exact word is a folder";
}
