/*
 * Exercises PropertyList from outside: values are written and read back, foreign or damaged bytes
 * are fed in, and files are replaced under awkward conditions. Expected results come from
 * hand-written values or from the plist library, which builds binary input through toBinary and
 * reference XML through libraryTree and libraryXml. Reading is checked from files and from bytes
 * in memory, and a refusal is mostly judged by its error text as well as by the invalid result.
 * File tests work below a TempRoot and look at inode, mode or folder listing, since content alone
 * would not show how a file was replaced.
 */
#include "tests/Support/DeepInput.h"
#include "Platform/InputBounds.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The zone is given explicitly, so expected dates do not depend on the time zone of the machine
// running the tests.
QDateTime utc(int year, int month, int day, int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(h, m, s, ms), QTimeZone::utc());
}

// The value holds only types that reading gives back: integers are qlonglong rather than int,
// dates have whole seconds, and there are no nulls. That lets a round trip be compared with plain
// equality. An int, a hash or a string list added here would break the comparison of the types or
// of the value, so such inputs have their own cases with a separate expected result.
QVariantMap sampleValue()
{
    return QVariantMap{
        {"text", QStringLiteral("plain")},
        {"unicode", QString::fromUtf8("é 中文 \xF0\x9F\x98\x80 \xF0\x90\x8D\x88 <&>\"'")},
        {"empty", QString()},
        {"small", qlonglong(42)},
        {"negative", qlonglong(-7)},
        {"large", qlonglong(1) << 40},
        {"max64", std::numeric_limits<qlonglong>::max()},
        {"min64", std::numeric_limits<qlonglong>::min()},
        {"real", 3.141592653589793},
        {"tiny", 1e-300},
        {"yes", true},
        {"no", false},
        {"date", utc(2023, 5, 17, 8, 30, 15)},
        {"old date", utc(1990, 1, 2, 3, 4, 5)},
        {"data", QByteArray("\x00\x01\xfe\xff bytes", 10)},
        {"no data", QByteArray()},
        {"list", QVariantList{qlonglong(1), QStringLiteral("two"),
                              QVariantList{QVariantMap{{"deep", true}}}, QVariantMap()}},
        {"dict", QVariantMap{{"inner", QVariantMap{{"x", 1.5}}}, {"empty list", QVariantList()}}},
    };
}

// Takes over the tree: root is freed here, so the caller must not use it or free it afterwards.
QByteArray toBinary(plist_t root)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The bytes are copied before the library's buffer is released. The explicit length is needed
    // because binary lists contain NUL bytes.
    QByteArray result(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return result;
}

} // namespace

TEST(PropertyList, RoundTripsEveryTypeThroughAFile)
{
    TempRoot root;
    const QString path = root.filePath("values.plist");
    QString error;
    ASSERT_TRUE(PropertyList::writeFile(path, sampleValue(), &error)) << error.toStdString();
    const QVariant back = PropertyList::readFile(path, &error);
    ASSERT_TRUE(back.isValid()) << error.toStdString();
    EXPECT_EQ(back.toMap(), sampleValue());
    // QDateTime equality compares moments in time, so a date returned in local time would pass the
    // comparison above; the time specification needs its own check.
    EXPECT_EQ(back.toMap().value("date").toDateTime().timeSpec(), Qt::UTC);
    // QVariant compares numbers of different types by value, so an int 42 would also equal the
    // sample. Only the type id shows that integers come back as 64-bit.
    EXPECT_EQ(back.toMap().value("small").typeId(), QMetaType::LongLong);
}

TEST(PropertyList, WritesStandardXml)
{
    // The ampersand shows that text is escaped: a&b must appear as a&amp;b, since a bare one would
    // make the XML malformed.
    const QByteArray xml = PropertyList::toXml(QVariantMap{{"Name", QStringLiteral("a&b")}, {"On", true}});
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(xml.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
    EXPECT_TRUE(xml.contains("<key>Name</key>"));
    EXPECT_TRUE(xml.contains("<string>a&amp;b</string>"));
    EXPECT_TRUE(xml.contains("<true/>"));
}

TEST(PropertyList, OtherQtTypesBecomePlistTypes)
{
    // These types have no direct counterpart in the format. Integers widen to qlonglong, the hash
    // becomes a map and the string list a plain list. The null entry vanishes with its key, so six
    // entries go in and five come out. 0.5f is exact in binary, so widening it to double adds no
    // rounding error.
    const QVariantMap in{{"int", 5}, {"uint", 7u}, {"float", 0.5f}, {"strings", QStringList{"a", "b"}},
                         {"hash", QVariantHash{{"k", 1}}}, {"null", QVariant()}};
    const QVariantMap out = PropertyList::fromData(PropertyList::toXml(in)).toMap();
    const QVariantMap expected{{"int", qlonglong(5)}, {"uint", qlonglong(7)}, {"float", 0.5},
                               {"strings", QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
                               {"hash", QVariantMap{{"k", qlonglong(1)}}}};
    EXPECT_EQ(out, expected);
    // Inside a dictionary a null is dropped, but alone it leaves nothing to write, so the text is
    // empty.
    EXPECT_TRUE(PropertyList::toXml(QVariant()).isEmpty());
}

TEST(PropertyList, ReadsBinaryPlists)
{
    // Adding an item to a dictionary or array hands it to that container, so the single free of
    // dict in toBinary releases the whole tree.
    plist_t dict = plist_new_dict();
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_string("\xF0\x9F\x8E\x89 party"));
    // The cast wraps the negative number into its two's complement 64-bit pattern; the reader must
    // turn it back into -12345678901 rather than a huge positive number.
    plist_array_append_item(array, plist_new_uint(uint64_t(-12345678901LL)));
    plist_dict_set_item(dict, "array", array);
    plist_dict_set_item(dict, "real", plist_new_real(-0.25));
    plist_dict_set_item(dict, "flag", plist_new_bool(1));
    plist_dict_set_item(dict, "blob", plist_new_data("\x01\x02", 2));
    // 2023-01-01 00:00:00.5 UTC, in seconds from 2001-01-01.
    plist_dict_set_item(dict, "when", plist_new_date(694224000, 500000));
    // Dates before 2001 have negative offsets: -3600 is one hour before 2001-01-01 00:00, hence
    // 2000-12-31 23:00 below.
    plist_dict_set_item(dict, "before epoch", plist_new_date(-3600, 0));
    // A UID has no Qt type, so it is expected back as a dictionary with the single key CF$UID.
    plist_dict_set_item(dict, "ref", plist_new_uid(3));
    const QByteArray binary = toBinary(dict);
    // Confirms that the input really is binary, so the checks below cannot pass by way of the XML
    // reader.
    ASSERT_TRUE(binary.startsWith("bplist00"));

    QString error;
    const QVariantMap value = PropertyList::fromData(binary, &error).toMap();
    ASSERT_FALSE(value.isEmpty()) << error.toStdString();
    EXPECT_EQ(value.value("array").toList(),
              (QVariantList{QString::fromUtf8("\xF0\x9F\x8E\x89 party"), qlonglong(-12345678901LL)}));
    EXPECT_EQ(value.value("real").toDouble(), -0.25);
    EXPECT_EQ(value.value("flag"), QVariant(true));
    EXPECT_EQ(value.value("blob").toByteArray(), QByteArray("\x01\x02"));
    EXPECT_EQ(value.value("when").toDateTime(), utc(2023, 1, 1, 0, 0, 0, 500));
    EXPECT_EQ(value.value("before epoch").toDateTime(), utc(2000, 12, 31, 23, 0, 0));
    EXPECT_EQ(value.value("ref").toMap(), (QVariantMap{{"CF$UID", qlonglong(3)}}));
}

// An array read from the binary form has no index in the library: a read
// of its n-th element walked the n before it, so that a list of 200,000
// entries would have kept its reader for many minutes. It is walked once.
TEST(PropertyList, ALongBinaryArrayReadsWholeAndInOrder)
{
    constexpr int kEntries = 200000;
    plist_t array = plist_new_array();
    for (int index = 0; index < kEntries; ++index)
        plist_array_append_item(array, plist_new_uint(uint64_t(index) * 3));
    const QVariantList list = PropertyList::fromData(toBinary(array)).toList();
    // The size is asserted first, because at() below must not be called with an index past the
    // end. Each value is three times its index, so a skipped, repeated or swapped entry shows up
    // at the index where it happens; the last one is 199999 * 3 = 599997.
    ASSERT_EQ(list.size(), kEntries);
    for (int index = 0; index < kEntries; ++index)
        ASSERT_EQ(list.at(index), QVariant(qlonglong(index) * 3)) << index;
}

TEST(PropertyList, CorruptOrMissingInputGivesAnError)
{
    TempRoot root;
    // The inputs fail at different stages: nothing at all, text of neither format, a binary header
    // without a usable rest, an array that is never closed, and a dictionary that stops after a
    // key with no value.
    const QByteArray cases[] = {
        "", "not a plist", "bplist00\x01\x02 garbage",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
    };
    for (const QByteArray &input : cases) {
        const QString path = root.writeFile("corrupt.plist", input);
        QString error;
        EXPECT_FALSE(PropertyList::readFile(path, &error).isValid()) << input.constData();
        // The error must name the file, so that whoever sees the message can tell which list was
        // damaged.
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        // Reading must not repair, truncate or remove a damaged file; its size stays that of the
        // input.
        EXPECT_EQ(QFile(path).size(), input.size());
    }
    QString error;
    EXPECT_FALSE(PropertyList::readFile(root.filePath("absent.plist"), &error).isValid());
    EXPECT_TRUE(error.contains("absent.plist"));
    // A failed read of an absent file must not create it.
    EXPECT_FALSE(QFile::exists(root.filePath("absent.plist")));
}

// A binary list records each string's length, so a string can hold a NUL;
// reading such a key used to abort the whole program (a user's settings
// file could stop the root daemon). It is refused like any corrupt list.
TEST(PropertyList, ABinaryListWithANulInAStringIsRefused)
{
    const struct {
        const char *what;
        const char *hex;
    } cases[] = {
        {"an ASCII key", "62706c6973743030d10102536100625178080b0f0000000000000101000000000000000300000000000000000000000000000011"},
        {"a UTF-16 key", "62706c6973743030d10102630061000000e95178080b120000000000000101000000000000000300000000000000000000000000000014"},
        {"a value", "62706c6973743030d10102516b53760077080b0d0000000000000101000000000000000300000000000000000000000000000011"},
        {"a UTF-16 value", "62706c6973743030d10102516b63007600e90000080b0d0000000000000101000000000000000300000000000000000000000000000014"},
        {"a long value", "62706c6973743030d10102516b5f1015787878787878787878787878787878787878787800080b0d0000000000000101000000000000000300000000000000000000000000000025"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(QByteArray::fromHex(c.hex), &error).isValid()) << c.what;
        // Checking for the word NUL makes sure the list was refused for that reason, and not
        // because the test bytes happen to be malformed in some other way.
        EXPECT_TRUE(error.contains(QLatin1String("NUL"))) << c.what << ": " << error.toStdString();
    }
    // The same lists without the NUL read as before.
    EXPECT_EQ(PropertyList::fromData(QByteArray::fromHex(
                  "62706c6973743030d10102516b52767708"
                  "0b0d0000000000000101000000000000000300000000000000000000000000000010")).toMap(),
              (QVariantMap{{"k", "vw"}}));
}

// A write of the bytes a file holds already leaves it (the same inode);
// other bytes, a longer or a shorter file, and a link to a file of the same
// bytes are replaced. A value with no list form is refused with a reason.
TEST(PropertyList, AWriteIfChangedLeavesOnlyAPlainFileOfTheSameBytes)
{
    TempRoot root;
    const QString path = root.filePath("set.plist");
    const QVariantMap value{{"a", QStringLiteral("1")}};
    const QString same = root.filePath("same.plist");
    ASSERT_TRUE(PropertyList::writeFile(same, value));
    // lstat looks at the link itself and not at its target, so replacing a link by a file changes
    // the number. A missing file gives 0, which differs from the number of the file written
    // afterwards.
    const auto inode = [&] {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    // place puts the file into its starting state, and written says whether the call should then
    // replace it. The cases share one path, so each place has to set up its state whatever the
    // case before it left behind.
    struct Case
    {
        const char *name;
        std::function<void()> place;
        bool written;
    };
    // The differing files each defeat a shortcut. "2" in place of "1" keeps the size, so comparing
    // sizes is not enough; the longer and shorter files differ in length, so a matching part is
    // not enough either. The link leads to equal bytes, but the path itself must end up a plain
    // file.
    const std::vector<Case> cases{
        {"no file", [&] { QFile::remove(path); }, true},
        {"the same bytes", [&] { ASSERT_TRUE(PropertyList::writeFile(path, value)); }, false},
        {"other bytes of the same size", [&] { ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"a", QStringLiteral("2")}})); }, true},
        {"a longer file", [&] { ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"a", QStringLiteral("1")}, {"b", 2}})); }, true},
        {"a shorter file", [&] { ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{})); }, true},
        {"a link to the same bytes", [&] { QFile::remove(path); ASSERT_TRUE(QFile::link(same, path)); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.place();
        const ino_t before = inode();
        // Starts as the opposite of the expected answer, so the check fails if the call forgets to
        // set it.
        bool written = !c.written;
        QString error;
        EXPECT_TRUE(PropertyList::writeFileIfChanged(path, value, &written, &error)) << error.toStdString();
        EXPECT_EQ(written, c.written);
        // The inode must be unchanged exactly when nothing was written. Had the file been
        // rewritten with the same bytes, its content would look right and only this number would
        // tell.
        EXPECT_EQ(inode() == before, !c.written);
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(PropertyList::readFile(path).toMap(), value);
    }
    EXPECT_EQ(PropertyList::readFile(same).toMap(), value) << "the link's target is left";

    // Starts true, so the refusal has to set it to false itself.
    bool written = true;
    QString error;
    EXPECT_FALSE(PropertyList::writeFileIfChanged(path, QVariant(), &written, &error));
    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(PropertyList::readFile(path).toMap(), value);
}

TEST(PropertyList, FailedWriteLeavesTheOldFile)
{
    TempRoot root;
    const QString path = root.filePath("keep.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"old", true}}));

    // Limit the file size so the temporary file cannot be written whole.
    struct rlimit saved {};
    // The limit belongs to the whole process, so the old one is kept for restoring. Only the soft
    // limit is lowered below: an unprivileged process may raise that again up to the hard limit,
    // but could not raise a lowered hard limit.
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going past the limit sends SIGXFSZ, whose default action ends the process. Ignored, it makes
    // the write return an error, which is the path under test. It therefore has to be ignored
    // before the limit drops.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 512;
    setrlimit(RLIMIT_FSIZE, &small);
    QString error;
    // 4096 bytes of data become 5464 characters of base64, far more than the 512 bytes allowed.
    const bool written = PropertyList::writeFile(path, QVariantMap{{"big", QByteArray(4096, 'x')}}, &error);
    // Both settings are put back before any check runs. A fatal assertion placed between the two
    // changes would return early and leave the limit in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(PropertyList::readFile(path).toMap(), (QVariantMap{{"old", true}}));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.plist"});
}

// The unsynced write refuses what has no property-list form as the synced
// one does, keeping the old file, and otherwise replaces it with its mode.
TEST(PropertyList, WorkingWriteReplacesLikeTheSyncedOneAndRefusesAValueWithoutAForm)
{
    TempRoot root;
    const QString path = root.filePath("state.plist");
    ASSERT_TRUE(PropertyList::writeWorkingFile(path, QVariantMap{{"old", true}}));
    // The mode is set by hand so that it differs from what a new file usually gets; keeping it
    // then shows that the replacement took it from the old file.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0600), 0);
    const struct
    {
        const char *name;
        QVariant value;
        bool written;
    } cases[] = {
        {"no value", QVariant(), false},
        {"a dictionary", QVariantMap{{"new", qlonglong(2)}}, true},
        {"an empty dictionary", QVariantMap{}, true},
    };
    // Tracks what the file should hold. It moves on only after a successful write, so the refused
    // case, which runs first, is compared with the old dictionary.
    QVariant stored = QVariantMap{{"old", true}};
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(PropertyList::writeWorkingFile(path, c.value, &error), c.written) << c.name;
        // An error text must be present exactly when the write was refused; success leaves it
        // empty.
        EXPECT_EQ(error.isEmpty(), c.written) << c.name;
        if (c.written)
            stored = c.value;
        EXPECT_EQ(PropertyList::readFile(path), stored) << c.name;
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask removes the file type bits and keeps the permissions together with the setuid,
        // setgid and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << c.name;
    }
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"state.plist"});
}

TEST(PropertyList, ReplacingKeepsModeAndFailsCleanlyOnAFolder)
{
    TempRoot root;
    const QString path = root.filePath("mode.plist");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantList{qlonglong(1)}));
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantList{qlonglong(2)}));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(PropertyList::readFile(path).toList(), QVariantList{qlonglong(2)});

    // A folder already standing at the target name cannot be replaced by a file. The write must
    // report that and leave the folder in place.
    QDir(root.path()).mkdir("folder.plist");
    QString error;
    EXPECT_FALSE(PropertyList::writeFile(root.filePath("folder.plist"), QVariantList{}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(root.filePath("folder.plist")).isDir());
    // Missing parent folders are not created for the caller; the write fails instead.
    EXPECT_FALSE(PropertyList::writeFile(root.filePath("no/such/folder/x.plist"), QVariantList{}, &error));
    // Only files are listed, so folder.plist does not appear here, while a temporary file left by
    // either failed write would.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"mode.plist"});
}

TEST(PropertyList, DatesBeyondTheFormatRangeAreClamped)
{
    // One date is about 2000 years after 2001 and the other 201 years before, while 32 bits of
    // seconds reach only some 68 years either way. Each is expected at the nearer end of the
    // range, not wrapped round to an unrelated date.
    const QVariantList in{utc(4001, 1, 1, 0, 0, 0), utc(1800, 1, 1, 0, 0, 0)};
    const QVariantList out = PropertyList::fromData(PropertyList::toXml(in)).toList();
    ASSERT_EQ(out.size(), 2);
    // The format counts whole seconds from 2001-01-01 in 32 bits.
    EXPECT_EQ(out.at(0).toDateTime(), utc(2069, 1, 19, 3, 14, 7));
    EXPECT_EQ(out.at(1).toDateTime(), utc(1932, 12, 13, 20, 45, 52));
}

// Root reads settings in homes their users can write: a link the user
// planted at the file's name or at a folder on the way is not read through
// (it would hand root's or another user's file in as the user's settings),
// while the user's own file is read.
TEST(PropertyList, RootReadsNoSettingsThroughAUsersLink)
{
    // Besides the rule itself, the setup needs root: only root may give files to another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root's reads refuse links";
    // Ownership is stored as a number, so no account with this id has to exist.
    constexpr uid_t kUser = 4242;
    TempRoot root;
    // Neither this file nor its folder is given to the user below, so they stay root's and act as
    // the content that must not leak in.
    const QString secret = root.filePath("private/Settings.plist");
    QDir().mkpath(root.filePath("private"));
    ASSERT_TRUE(PropertyList::writeFile(secret, QVariantMap{{"Password", "root's"}}));
    const QString home = root.filePath("home");
    const QString own = home + "/own/Settings.plist";
    QDir().mkpath(home + "/own");
    ASSERT_TRUE(PropertyList::writeFile(own, QVariantMap{{"Password", "hers"}}));
    ASSERT_TRUE(QFile::link(secret, home + "/own/Linked.plist"));
    ASSERT_TRUE(QFile::link(root.filePath("private"), home + "/folder"));
    // lchown changes the owner of the links themselves. Plain chown would follow them and hand
    // root's private file and folder to the user, which would spoil the test.
    for (const QString &path : {home, home + "/own", own, home + "/own/Linked.plist", home + "/folder"})
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kUser, kUser), 0);

    // Shows that being owned by a user is no reason for refusal, so the failures below are due to
    // the links.
    EXPECT_EQ(PropertyList::readFile(own).toMap().value("Password"), QVariant("hers"));
    // The first path ends in a link; the second passes through a linked folder and ends in a
    // regular file, so checking only the last part of a path would miss it.
    for (const QString &path : {home + "/own/Linked.plist", home + "/folder/Settings.plist"}) {
        QString error;
        EXPECT_FALSE(PropertyList::readFile(path, &error).isValid()) << path.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
}

namespace {

// The nesting of a value, walked without recursion.
int nestingOf(QVariant value)
{
    // Follows the first element of each list and counts an empty list as a level: [[]] counts the
    // outer list, moves to the inner one, counts that and stops, giving 2. It stops at anything
    // that is not a list, dictionaries included.
    int depth = 0;
    while (value.typeId() == QMetaType::QVariantList) {
        ++depth;
        const QVariantList list = value.toList();
        if (list.isEmpty())
            break;
        value = list.first();
    }
    return depth;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A user's settings file is outside input to root. A list nested tens of
// thousands of levels overflowed the stack of whoever read it (the list
// library and the conversion both recurse once per level), and a small
// binary list that refers to one container from many places unfolded into
// more values than memory holds. Such lists are refused as corrupt with
// the bound they pass; lists of a sane depth read as before.
TEST(PropertyList, InputPastTheBoundsIsRefusedWithItsReason)
{
    // Depth 60,000 needs the bound to act before anything recurses, 600 lies just past the bound
    // of 512, and 100 lies below it. Doubling tests the count instead of the depth: 23 steps pass
    // 4194304 values, while 9 steps give about a thousand and read normally. The last case has
    // tags in a comment and in CDATA and a > inside a quoted attribute; none of these count as
    // nesting, so its depth is 2.
    const struct {
        const char *what;
        QByteArray input;
        const char *reason; // empty: read
        int depth;          // of what is read
    } cases[] = {
        {"an XML list 60,000 deep", deepXmlList(60000), "nested deeper than 512 levels", 0},
        {"a binary list 60,000 deep", deepBinaryList(60000), "nested deeper than 512 levels", 0},
        {"an XML list 600 deep", deepXmlList(600), "nested deeper than 512 levels", 0},
        {"a binary list 600 deep", deepBinaryList(600), "nested deeper than 512 levels", 0},
        {"a binary list unfolding into 16 million values", doublingBinaryList(23), "holding more than 4194304 values", 0},
        {"an XML list 100 deep", deepXmlList(100), "", 100},
        {"a binary list 100 deep", deepBinaryList(100), "", 100},
        {"a binary list unfolding into a thousand values", doublingBinaryList(9), "", 10},
        {"tags inside a comment and a CDATA section",
         "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"x.dtd\"><plist version=\"1.0\"><array>"
         "<!-- <array><array> --><array a=\">\"><string><![CDATA[<a>]]></string></array></array></plist>",
         "", 2},
    };
    for (const auto &c : cases) {
        QString error;
        const QVariant value = PropertyList::fromData(c.input, &error);
        // An empty reason marks input that must be read; otherwise the error has to contain the
        // stated bound.
        if (*c.reason) {
            EXPECT_FALSE(value.isValid()) << c.what;
            EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
        } else {
            EXPECT_TRUE(value.isValid()) << c.what << ": " << error.toStdString();
            EXPECT_EQ(nestingOf(value), c.depth) << c.what;
        }
    }
}

// A file is bounded before it is read: a list larger than the bound is not
// even read whole, whoever reads it.
TEST(PropertyList, AFileLargerThanTheBoundIsRefusedUnread)
{
    TempRoot root;
    const QByteArray head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>";
    const QByteArray tail = "</string></plist>";
    // The text alone fills the bound, so the tags around it push the file just past it. The list
    // is otherwise well formed, which leaves its size as the only ground for refusal.
    const QString large = root.writeFile("large.plist", head + QByteArray(InputBounds::kMaxFileBytes, 'a') + tail);
    QString error;
    EXPECT_FALSE(PropertyList::readFile(large, &error).isValid());
    EXPECT_TRUE(error.contains(large) && error.contains(QLatin1String("larger than 32 MiB"))) << error.toStdString();
    QString dataError;
    // Bytes already in memory meet the same bound, so callers that do not go through readFile are
    // covered as well.
    EXPECT_FALSE(PropertyList::fromData(readAllOf(large), &dataError).isValid());
    EXPECT_TRUE(dataError.contains(QLatin1String("larger than 32 MiB"))) << dataError.toStdString();

    // One MiB of text, 1048576 characters, is well within the bound and must come back whole.
    const QString fits = root.writeFile("fits.plist", head + QByteArray(1 << 20, 'a') + tail);
    EXPECT_EQ(PropertyList::readFile(fits).toString().size(), 1 << 20);
}

namespace {

// The value as a tree of the list library, built by its own calls: what
// the XML writer must match byte for byte.
plist_t libraryTree(const QVariant &value)
{
    // Builds the tree recursively and returns null for a value with no form in the format. The
    // caller owns the result and must free it, unless it is handed to a container. The type
    // choices mirror those expected of PropertyList::toXml, so a type added there needs its case
    // here too.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        // A hash has no fixed order; as a map its keys are sorted, which gives the same text on
        // each run.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A null item is left out together with its key. The key is passed as a C string and
            // ends at its first NUL, and setting an existing key replaces its value in place. So
            // "a" = 1 followed by "a", NUL, "b" = 2 leaves a single "a" = 2 in the first position.
            if (plist_t item = libraryTree(it.value()))
                plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
        }
        return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant &element : value.toList()) {
            if (plist_t item = libraryTree(element))
                plist_array_append_item(array, item);
        }
        return array;
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime: {
        // 978307200 is the number of seconds from 1970-01-01, where Qt counts from, to 2001-01-01,
        // where the format does.
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - qint64(978307200) * 1000;
        // Rounds down, so the remaining fraction is never negative: half a second before 2001 is
        // -500 ms, giving sec = -1 and usec = (-500 + 1000) * 1000 = 500000.
        const qint64 sec = std::clamp<qint64>(qint64(std::floor(double(ms) / 1000.0)), INT32_MIN, INT32_MAX);
        // At either end of the range the date may have been clamped. The distance to the real
        // moment could then be centuries and would not fit 32 bits, so the fraction is dropped.
        const qint64 usec = (sec == INT32_MIN || sec == INT32_MAX) ? 0 : (ms - sec * 1000) * 1000;
        return plist_new_date(int32_t(sec), int32_t(usec));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        // Signed numbers pass through as their 64-bit pattern. The greatest unsigned value becomes
        // -1 on the way, which is why the limits case expects -1 back for it.
        return plist_new_uint(uint64_t(value.toLongLong()));
    default:
        // Types that convert to text are written as strings, such as a QUrl; a QPoint does not
        // convert and so has no form.
        if (!value.canConvert<QString>())
            return nullptr;
        // The text is passed as a C string, so a NUL inside it ends it: "before", NUL, "after" is
        // stored as "before".
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

// Only reads the tree, which stays with the caller, unlike toBinary above.
QByteArray libraryXml(plist_t tree)
{
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(tree, &xml, &length);
    QByteArray text(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return text;
}

QByteArray libraryXml(const QVariant &value)
{
    plist_t tree = libraryTree(value);
    // No tree means no text, matching the empty result toXml gives for such values.
    if (!tree)
        return {};
    QByteArray text = libraryXml(tree);
    plist_free(tree);
    return text;
}

// What the library reads back from the text, written again by the library.
QByteArray libraryRereads(const QByteArray &xml)
{
    // Stays null if the library cannot parse the text; the empty result then differs from the text
    // it is compared with.
    plist_t tree = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &tree);
    if (!tree)
        return {};
    QByteArray text = libraryXml(tree);
    plist_free(tree);
    return text;
}

// Wraps the leaf from the inside out, alternating dictionary and array: depth 2 gives [{"level":
// leaf}], and depth 0 gives the leaf itself.
QVariant nested(const QVariant &leaf, int depth)
{
    QVariant value = leaf;
    for (int level = 0; level < depth; ++level)
        value = level % 2 ? QVariant(QVariantList{value}) : QVariant(QVariantMap{{"level", value}});
    return value;
}

// The index in the name keeps the keys distinct. The map sorts them as text, so file-10 comes
// before file-2.
QVariantMap manyKeys(int count)
{
    QVariantMap map;
    for (int index = 0; index < count; ++index)
        map.insert(QStringLiteral("/home/someone/Documents/file-%1.txt").arg(index), QString::number(index * 37));
    return map;
}

} // namespace

// The XML is written from the value itself, no longer through the list
// library's tree (which looked up every key it was given, a quadratic cost
// for a set of 100,000 files): its bytes stay those the library writes, for
// the other programs that read these files, and both readers read them back.
TEST(PropertyList, WritesTheLibrarysXmlByteForByte)
{
    // Holds each byte value once, NUL included, so the encoding of data is tried on all of them.
    const QByteArray bytes256 = [] {
        QByteArray all;
        for (int byte = 0; byte < 256; ++byte)
            all.append(char(byte));
        return all;
    }();
    // Character 0 is left out because it would end the text; it has cases of its own.
    QString controls;
    for (char16_t c = 1; c < 32; ++c)
        controls.append(QChar(c));
    controls.append(QChar(0x7f));
    const QString hostile = QStringLiteral("a<b>&c\"d'e ]]> &amp; <![CDATA[x]]> <!-- -->");
    const QString wide = QString::fromUtf8("é 中文 \xF0\x9F\x98\x80 \xF0\x90\x8D\x88");
    const QString nul = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // readBack is filled in where reading cannot return the value as given: integers widen, nulls
    // vanish, text ends at a NUL and dates lose their fraction toward 2001. So 23:59:59.5 on the
    // last day of 2000 reads back as 2001-01-01 00:00:00, while 15.999 seconds in 2023 becomes 15.
    const struct {
        const char *what;
        QVariant value;
        QVariant readBack; // invalid: the value itself
    } cases[] = {
        {"every type in a dictionary", sampleValue(), {}},
        {"nested dictionaries and arrays",
         QVariantMap{{"a", QVariantList{QVariantMap{{"b", QVariantList{qlonglong(1), QVariantList{}}}}, QVariantMap{}}},
                     {"z", QVariantMap{{"y", QVariantMap{{"x", QStringLiteral("deep")}}}}}},
         {}},
        {"data nested 14 levels", nested(bytes256, 14), {}},
        {"data at every depth",
         [&] {
             // The layout of data in the XML depends on how deep it sits, so it is tried at depths
             // 0 to 11. The lengths 37, 48, 59 and so on leave remainders of 1, 0 and 2 when
             // divided by 3, which covers the different base64 endings.
             QVariantList levels;
             for (int depth = 0; depth <= 11; ++depth)
                 levels << nested(bytes256.left(37 + depth * 11), depth);
             return levels;
         }(),
         {}},
        {"data of 0 to 4 bytes", QVariantList{QByteArray(), QByteArray("a"), QByteArray("ab"), QByteArray("abc"), QByteArray("abcd")}, {}},
        {"data alone", bytes256, {}},
        {"empty containers", QVariantList{QVariantMap{}, QVariantList{}, QVariantHash{}, QStringList{}},
         QVariantList{QVariantMap{}, QVariantList{}, QVariantMap{}, QVariantList{}}},
        {"containers of nulls only",
         QVariantMap{{"map", QVariantMap{{"null", QVariant()}}}, {"list", QVariantList{QVariant(), QVariant()}}},
         QVariantMap{{"map", QVariantMap{}}, {"list", QVariantList{}}}},
        {"integers at the limits",
         QVariantList{0, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::numeric_limits<uint>::max(),
                      std::numeric_limits<qlonglong>::max(), std::numeric_limits<qlonglong>::min(),
                      QVariant::fromValue(std::numeric_limits<qulonglong>::max()), QVariant::fromValue(short(-300)),
                      QVariant::fromValue(static_cast<signed char>(-5))},
         QVariantList{qlonglong(0), qlonglong(-1), qlonglong(std::numeric_limits<int>::max()), qlonglong(std::numeric_limits<int>::min()),
                      qlonglong(std::numeric_limits<uint>::max()), std::numeric_limits<qlonglong>::max(),
                      std::numeric_limits<qlonglong>::min(), qlonglong(-1), qlonglong(-300), qlonglong(-5)}},
        {"reals",
         QVariantList{0.0, -0.0, 1.0, -1.5, 0.1, 1.0 / 3.0, 1e-300, 1e300, 5e-324, std::numeric_limits<double>::max(), 1e16, 1e21,
                      123.456, 2.5e-5, 0.5f, -inf, inf},
         QVariantList{0.0, 0.0, 1.0, -1.5, 0.1, 1.0 / 3.0, 1e-300, 1e300, 5e-324, std::numeric_limits<double>::max(), 1e16, 1e21,
                      123.456, 2.5e-5, 0.5, -inf, inf}},
        {"booleans", QVariantList{true, false}, {}},
        {"dates, to the second toward 2001",
         QVariantList{utc(2001, 1, 1, 0, 0, 0), utc(2023, 5, 17, 8, 30, 15, 999), utc(1990, 1, 2, 3, 4, 5, 250),
                      utc(2000, 12, 31, 23, 59, 59, 500), utc(1800, 1, 1, 0, 0, 0), utc(4001, 1, 1, 0, 0, 0)},
         QVariantList{utc(2001, 1, 1, 0, 0, 0), utc(2023, 5, 17, 8, 30, 15), utc(1990, 1, 2, 3, 4, 6), utc(2001, 1, 1, 0, 0, 0),
                      utc(1932, 12, 13, 20, 45, 52), utc(2069, 1, 19, 3, 14, 7)}},
        {"text with markup, control characters and wide characters",
         QVariantList{hostile, controls, wide, QString(), QStringLiteral("  spaced  "), QStringLiteral("line\r\nnext\n")}, {}},
        {"text holding a NUL, which ends it", QVariantList{nul}, QVariantList{QStringLiteral("before")}},
        {"keys with markup, control characters and wide characters",
         QVariantMap{{hostile, 1}, {controls, 2}, {wide, 3}, {QString(), 4}, {QStringLiteral("CF$UID"), 5}},
         QVariantMap{{hostile, qlonglong(1)}, {controls, qlonglong(2)}, {wide, qlonglong(3)}, {QString(), qlonglong(4)},
                     {QStringLiteral("CF$UID"), qlonglong(5)}}},
        {"keys that meet once a NUL ends them: the first place, the last value",
         QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), 2}, {QStringLiteral("b"), 3},
                     {QStringLiteral("a") + QChar(0) + QStringLiteral("c"), QVariant()}},
         QVariantMap{{QStringLiteral("a"), qlonglong(2)}, {QStringLiteral("b"), qlonglong(3)}}},
        {"keys that meet as lone surrogates",
         QVariantMap{{QString(QChar(0xd800)), 1}, {QStringLiteral("m"), 2}, {QString(QChar(0xdc00)), 3}},
         QVariantMap{{QString::fromUtf8(QString(QChar(0xd800)).toUtf8()), qlonglong(3)}, {QStringLiteral("m"), qlonglong(2)}}},
        {"other Qt types", QVariantMap{{"hash", QVariantHash{{"b", 1}, {"a", 2}}}, {"strings", QStringList{"x", "<y>"}},
                                       {"url", QUrl(QStringLiteral("https://example.test/a?b&c"))}, {"point", QPoint(1, 2)}},
         QVariantMap{{"hash", QVariantMap{{"a", qlonglong(2)}, {"b", qlonglong(1)}}},
                     {"strings", QVariantList{QStringLiteral("x"), QStringLiteral("<y>")}},
                     {"url", QStringLiteral("https://example.test/a?b&c")}}},
        {"a string alone", QStringLiteral("top & <level>"), {}},
        {"an integer alone", qlonglong(7), {}},
        {"2,000 keys", manyKeys(2000), {}},
    };
    for (const auto &c : cases) {
        const QByteArray xml = PropertyList::toXml(c.value);
        // Without this, two empty texts would count as equal below and the case would prove
        // nothing.
        ASSERT_FALSE(xml.isEmpty()) << c.what;
        EXPECT_EQ(xml.toStdString(), libraryXml(c.value).toStdString()) << c.what;
        // The library must understand the text and, writing it again, arrive at the same bytes;
        // nothing may be lost or changed on its way through.
        EXPECT_EQ(libraryRereads(xml).toStdString(), xml.toStdString()) << c.what;
        QString error;
        const QVariant back = PropertyList::fromData(xml, &error);
        EXPECT_TRUE(error.isEmpty()) << c.what << ": " << error.toStdString();
        EXPECT_EQ(back, c.readBack.isValid() ? c.readBack : c.value) << c.what;
    }

    // NaN equals nothing, so its case is checked apart; and what has no
    // property-list form gives no text, as the library's tree gave none.
    const QByteArray nanXml = PropertyList::toXml(QVariantList{nan, -nan});
    EXPECT_EQ(nanXml.toStdString(), libraryXml(QVariantList{nan, -nan}).toStdString());
    const QVariantList nans = PropertyList::fromData(nanXml).toList();
    ASSERT_EQ(nans.size(), 2);
    EXPECT_TRUE(std::isnan(nans.at(0).toDouble()) && std::isnan(nans.at(1).toDouble()));
    // Null, a null pointer and a point are the three kinds without a form; both writers must agree
    // on giving nothing for them.
    for (const QVariant &none : {QVariant(), QVariant::fromValue(nullptr), QVariant(QPoint(1, 2))}) {
        EXPECT_TRUE(PropertyList::toXml(none).isEmpty());
        EXPECT_TRUE(libraryXml(none).isEmpty());
    }
}
