/*
 * Pins the behaviour of a set of static string helpers: scrambling of stored values, version
 * comparison, search patterns and escaping, path relations, trimming and small comparisons. Most
 * checks are tables of input and expected result, and several fix results that a reader would not
 * expect, such as comparisons that change when the arguments are swapped. Tests that need files or
 * a mount table build them under a TempRoot of their own, so no test relies on another having run.
 */
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using K = KVStringExtensions;

namespace {

// The form older builds stored: every unit doubled modulo 65536.
QString oldScramble(const QString &text)
{
    // The cast back to 16 bits drops the top bit, so this form cannot always be undone: 0x0001 and
    // 0x8001 both give 0x0002. It serves only as the expected value for units below 0x8000.
    QString out = text;
    for (QChar &c : out)
        c = QChar(char16_t(c.unicode() << 1));
    return out;
}

// Builds a string from raw UTF-16 units, including lone surrogates, noncharacters and NUL, which
// are awkward or impossible to write in a literal.
QString units(std::initializer_list<char16_t> list)
{
    QString out;
    for (char16_t u : list)
        out.append(QChar(u));
    return out;
}

} // namespace

// ---------------------------------------------------------------- scrambler

TEST(KVStringScrambler, PartExampleRoundTripsAndMatchesTheStoredForm)
{
    // By the old rule "H", 0x48, is stored as 0x90.
    const QString hello = QStringLiteral("Hello");
    EXPECT_EQ(K::decryptedString(K::encryptedString(hello)), hello);
    // Values written by older builds still decode.
    EXPECT_EQ(K::encryptedString(hello), oldScramble(hello));
    EXPECT_EQ(K::decryptedString(oldScramble(hello)), hello);
    EXPECT_NE(K::encryptedString(hello), hello);
}

TEST(KVStringScrambler, OldStoredValuesBelow0x8000StillDecode)
{
    // Texts whose units the old form kept faithfully (below 0x8000, outside
    // U+6C00..U+6FFF whose doubled form falls in the surrogate range).
    const QStringList oldTexts = {
        QStringLiteral("p@ssw0rd!"), QStringLiteral("Grüße, élan, ñandú"), QStringLiteral("Пароль"),
        QStringLiteral("中文密码"), QStringLiteral("パスワード"), QStringLiteral("  spaced\ttab\n"),
    };
    // Checked in both directions: old values must decode, and new ones must be written exactly as
    // before. For example U+4E2D doubles to 0x9C5A in both forms.
    for (const QString &text : oldTexts) {
        EXPECT_EQ(K::decryptedString(oldScramble(text)), text) << text.toStdString();
        EXPECT_EQ(K::encryptedString(text), oldScramble(text)) << text.toStdString();
    }
}

TEST(KVStringScrambler, EveryTextRoundTripsInMemoryAndThroughUtf8)
{
    // The unit lists sit on the edges of the ranges where doubling fails: 0x7FFF and 0x8000,
    // 0x6C00 and 0x6FFF, and the units on either side of the surrogates, 0xD7FF and 0xE000.
    const QStringList texts = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("plain ASCII 123 ~!@#$%^&*()"),
        QStringLiteral("àéîõü ÀÉÎÕÜ çñ"),
        QStringLiteral("水法海清 漢字 한국어"), // U+6C34, U+6CD5, U+6D77, U+6E05: old form gave surrogates
        QStringLiteral("emoji 😀🔐👍🏽 and 𝄞"),    // surrogate pairs
        units({0x8000, 0x9FFF, 0xABCD, 0xD7FF, 0xE000, 0xEC00, 0xEFFF, 0xF8FF, 0xFFFD, 0xFFFE, 0xFFFF}),
        units({0x7FFF, 0x6C00, 0x6FFF, 0x0001, 0x0000}),
        QStringLiteral("mixed ü水😀") + units({0xFFFF, 0x8001}),
    };
    for (const QString &text : texts) {
        const QString scrambled = K::encryptedString(text);
        // One unit gives one unit, so the length never changes, not even for surrogate pairs.
        EXPECT_EQ(scrambled.size(), text.size());
        EXPECT_EQ(K::decryptedString(scrambled), text) << text.toStdString();
        // A valid text scrambles to a valid text, so a UTF-8 file keeps it.
        const QString stored = QString::fromUtf8(scrambled.toUtf8());
        // Conversion to UTF-8 replaces a lone surrogate, which loses the original unit. Plain
        // doubling would fail here: U+6C34 becomes 0xD868, a high surrogate with no partner.
        EXPECT_EQ(K::decryptedString(stored), text) << text.toStdString();
    }
}

TEST(KVStringScrambler, LoneSurrogatesComeBackToo)
{
    // Mixes unpaired surrogates with one valid pair, 0xD83D 0xDE00. Only the way through memory is
    // checked, because text with lone surrogates does not survive UTF-8.
    const QString text = units({0xD800, u'a', 0xDC00, 0xDBFF, 0xD83D, 0xDE00, 0xDFFF});
    EXPECT_EQ(K::decryptedString(K::encryptedString(text)), text);
}

// Walks all 63,488 units that are not surrogates. If no result is a surrogate and none occurs
// twice, the results must fill that same set, so every stored unit has exactly one origin.
TEST(KVStringScrambler, UnitMappingIsABijectionOverEveryNonSurrogateUnit)
{
    QSet<char16_t> seen;
    // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (quint32 u = 0; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u < 0xE000)
            continue;
        const QString one{QChar(char16_t(u))};
        const QString scrambled = K::encryptedString(one);
        ASSERT_EQ(scrambled.size(), 1);
        const char16_t out = scrambled.at(0).unicode();
        // ASSERT rather than EXPECT stops at the first bad unit instead of reporting thousands.
        ASSERT_FALSE(out >= 0xD800 && out < 0xE000) << "unit " << u << " scrambled to a surrogate";
        ASSERT_FALSE(seen.contains(out)) << "unit " << u << " collides";
        seen.insert(out);
        ASSERT_EQ(K::decryptedString(scrambled), one) << "unit " << u;
    }
}

// ---------------------------------------------------------------- versions

struct VersionCase
{
    const char *receiver;
    const char *other;
    int expected;
};

TEST(KVStringVersions, CompareToVersion)
{
    // Parts compare as numbers, so 10 is above 9, and only the leading digits of a part count, so
    // "10b" equals 10. The comparison is not symmetric: a receiver with fewer parts is older
    // ("1.2" against "1.2.0" gives -1), while extra zero parts on the receiver's side count as
    // equal (0).
    const VersionCase cases[] = {
        {"2.10", "2.9", 1}, {"1.2", "1.2.0", -1}, {"1.2.0", "1.2", 0}, {"1.2.3", "1.2.3", 0},
        {"1.9", "1.10", -1}, {"3", "2.99", 1},    {"1.0.1", "1.0", 1}, {"10b.1", "10.1", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(K::compareToVersion(QLatin1String(c.receiver), QLatin1String(c.other)), c.expected)
            << c.receiver << " vs " << c.other;
    }
    // The predicates inherit that asymmetry: "1.2" is older than "1.2.0", yet with the sides
    // swapped the two are equal. Callers must keep the order of the arguments.
    EXPECT_TRUE(K::isOlderThanVersion(QStringLiteral("1.2"), QStringLiteral("1.2.0")));
    EXPECT_TRUE(K::isNewerThanVersion(QStringLiteral("2.10"), QStringLiteral("2.9")));
    EXPECT_TRUE(K::isEqualToVersion(QStringLiteral("1.2.0"), QStringLiteral("1.2")));
    EXPECT_TRUE(K::isEqualOrOlderThanVersion(QStringLiteral("1.2"), QStringLiteral("1.2")));
    EXPECT_FALSE(K::isEqualOrOlderThanVersion(QStringLiteral("1.3"), QStringLiteral("1.2")));
    EXPECT_TRUE(K::isEqualOrNewerThanVersion(QStringLiteral("1.3"), QStringLiteral("1.2")));
    EXPECT_FALSE(K::isEqualOrNewerThanVersion(QStringLiteral("1.1"), QStringLiteral("1.2")));
}

TEST(KVStringVersions, CompareToKavoraVersionIgnoresTheBuildNumber)
{
    const VersionCase cases[] = {
        {"3.5.9.12", "3.5.9.15", 0}, {"3.5.8.99", "3.5.9.1", -1}, {"3.6.0.1", "3.5.9.9", 1},
        {"3.5.9", "3.5.9.1", -1},    {"7", "8", 0},               {"3.5.9.1", "3.5", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(K::compareToKavoraVersion(QLatin1String(c.receiver), QLatin1String(c.other)), c.expected)
            << c.receiver << " vs " << c.other;
    }
    EXPECT_TRUE(K::isOlderThanKavoraVersion(QStringLiteral("3.5.8.99"), QStringLiteral("3.5.9.1")));
    EXPECT_FALSE(K::isOlderThanKavoraVersion(QStringLiteral("3.5.9.12"), QStringLiteral("3.5.9.15")));
}

// ---------------------------------------------------------------- matching and escaping

TEST(KVStringMatching, EscapedPattern)
{
    // The text is wrapped in stars, and "_", "|" and the backslash are escaped. "?" turns into a
    // star, so "a?" ends in two, while a star already in front is not doubled. Blanks are kept,
    // not trimmed.
    const std::pair<const char *, const char *> cases[] = {
        {"a_b", "*a\\_b*"}, {"x|y", "*x\\|y*"}, {"a?", "*a**"}, {"a\\b", "*a\\\\b*"}, {" name ", "* name *"},
        {"*x", "*x*"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(K::escapedPattern(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}

TEST(KVStringMatching, IsStringMatchesExpression)
{
    struct Case
    {
        const char *name;
        const char *expression;
        bool expected;
    };
    // Case is ignored, also outside ASCII, and an expression is looked for anywhere in the name,
    // so "a?c" matches "zzabc". A lone "?" is the exception: it matches only a name of one
    // character. An empty expression matches nothing.
    const Case cases[] = {
        {"Annual Report.pdf", "report", true}, {"x", "?", true},          {"xy", "?", false},
        {"Annual Report.pdf", "*.PDF", true},  {"notes.txt", "*.pdf", false}, {"abc", "a?c", true},
        {"zzabc", "a?c", true},                {"a\\b", "a\\b", true},    {"anything", "", false},
        {"Ünïcode Näme", "näme", true},        {"photo 😀.jpg", "?.jpg", true},
        // Brackets are plain characters in a search expression.
        {"take[1].mov", "[1]", true},          {"take1.mov", "[1]", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(K::isStringMatchesExpression(QString::fromUtf8(c.name), QString::fromUtf8(c.expression)),
                  c.expected)
            << c.name << " ~ " << c.expression;
    }
}

TEST(KVStringEscaping, PercentEscapesAndQuotes)
{
    EXPECT_EQ(K::escapeDoubleQuotes(QStringLiteral("say \"hi\"")), QStringLiteral("say \"\"hi\"\""));
    // The three variants differ in what they leave alone. This one keeps "/" and "_", and escapes
    // the UTF-8 bytes of a letter one by one, so "é" becomes %C3%A9.
    EXPECT_EQ(K::stringByAddingRFC3875PercentEscapesUsingEncoding(QStringLiteral("a b;c?d/e_é%")),
              QStringLiteral("a%20b%3Bc%3Fd/e_%C3%A9%25"));
    // The variant for shares also escapes "_" and the comma.
    EXPECT_EQ(K::stringByAddingRFC3875PercentEscapesUsingEncodingForShare(QStringLiteral("a_b,c")),
              QStringLiteral("a%5Fb%2Cc"));
    // The variant for keys escapes the slash too, so its result can stand as a single path segment
    // or query value.
    EXPECT_EQ(K::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(QStringLiteral("a+b/c~d e!'()")),
              QStringLiteral("a%2Bb%2Fc%7Ed%20e%21%27%28%29"));
    // The escapes for the emoji cover four bytes and must be joined again before they are read as
    // UTF-8.
    const QString original = QStringLiteral("x y&z=ü/😀");
    EXPECT_EQ(K::stringByReplacingRFC3875PercentEscapesUsingEncoding(
                  K::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(original)),
              original);
}

TEST(KVStringEscaping, PosixPathForString)
{
    // The blank is the one character here, besides letters, that gets no backslash; a caller that
    // passes the result to a shell still has to quote for it.
    EXPECT_EQ(K::posixPathForString(QStringLiteral("a b(1)[x]!?;'<>`~#&*")),
              QStringLiteral("a b\\(1\\)\\[x\\]\\!\\?\\;\\'\\<\\>\\`\\~\\#\\&\\*"));
}

// ---------------------------------------------------------------- paths

TEST(KVStringPaths, FolderRelations)
{
    // The folder comes first here, but second in isSubFolderOfFolder and isSuperStringOf below.
    // "/Users/ab" shows that a shared prefix is not enough: the match must end at a slash.
    EXPECT_FALSE(K::isChildOfFolder(QStringLiteral("/Users/a"), QStringLiteral("/Users/ab/x")));
    EXPECT_TRUE(K::isChildOfFolder(QStringLiteral("/Users/a"), QStringLiteral("/Users/a/x")));
    EXPECT_FALSE(K::isChildOfFolder(QStringLiteral("/Users/a"), QStringLiteral("/Users/a")));

    EXPECT_TRUE(K::isSubFolderOfFolder(QStringLiteral("/data/a/b"), QStringLiteral("/data/a")));
    // A folder counts as its own subfolder, though it is not its own child.
    EXPECT_TRUE(K::isSubFolderOfFolder(QStringLiteral("/data/a"), QStringLiteral("/data/a")));
    EXPECT_FALSE(K::isSubFolderOfFolder(QStringLiteral("/data/ab"), QStringLiteral("/data/a")));

    EXPECT_TRUE(K::isSuperStringOf(QStringLiteral("/data/a/b/c"), QStringLiteral("/data/a")));
    // Both paths are compared in cleaned form, so "." and repeated slashes do not matter, and
    // equal paths count as a match.
    EXPECT_TRUE(K::isSuperStringOf(QStringLiteral("/data/a/./b//"), QStringLiteral("/data/a/b")));
    EXPECT_FALSE(K::isSuperStringOf(QStringLiteral("/data/ab/c"), QStringLiteral("/data/a")));
    // The root already ends in its slash; a check that simply added another would look for "//"
    // and miss "/x".
    EXPECT_TRUE(K::isSuperStringOf(QStringLiteral("/x"), QStringLiteral("/")));

    EXPECT_TRUE(K::isChildOfHiddenFolder(QStringLiteral("/home/a/.cache/x")));
    EXPECT_FALSE(K::isChildOfHiddenFolder(QStringLiteral("/home/a/file.txt")));
    // Only "." and ".." count as not visible; a name that merely starts with a dot is visible.
    EXPECT_FALSE(K::fileVisible(QStringLiteral("/a/..")));
    EXPECT_FALSE(K::fileVisible(QStringLiteral(".")));
    EXPECT_TRUE(K::fileVisible(QStringLiteral("/a/.hidden")));
}

TEST(KVStringPaths, StandardizingPath)
{
    // ".." is resolved only in absolute paths, where it cannot rise above the root. A relative
    // path keeps it and loses just the "." parts. The root keeps its single slash.
    const std::pair<const char *, const char *> cases[] = {
        {"/a//b/./c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/../x", "/x"}, {"/", "/"},
        {"rel/./x/../y", "rel/x/../y"}, {"", ""},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(K::stringByStandardizingPath(QLatin1String(input)), QLatin1String(expected)) << input;
    EXPECT_EQ(K::stringByStandardizingPath(QStringLiteral("~/x")), QDir::homePath() + QStringLiteral("/x"));
}

TEST(KVStringPaths, IsOSFileAtRootAndOnVolumes)
{
    TempRoot root;
    // This mount table holds a disk at "/media/alice/Backup Disk"; mountinfo writes a blank as the
    // octal escape \040, which must be decoded for the path to match. The tmpfs line is there as a
    // mount that must not count as a volume.
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
                   "40 27 8:17 / /media/alice/Backup\\040Disk rw - ext4 /dev/sdb1 rw\n"
                   "41 27 0:50 / /run/user/1000 rw - tmpfs tmpfs rw\n");
    // Only an item directly at the top of the root or of a volume can be a system one: "/usr" is,
    // "/usr/share" is not, and neither is the volume itself.
    const std::pair<const char *, bool> cases[] = {
        {"/Volumes/Backup/System", true}, {"/Volumes/Backup/Users", false}, {"/Volumes/Backup", false},
        {"/usr", true},                   {"/usr/share", false},            {"/proc", true},
        {"/private", true},               {"/Users", false},
        {"/media/alice/Backup Disk/System", true}, {"/media/alice/Backup Disk/etc", true},
        {"/media/alice/Backup Disk/Photos", false}, {"/media/alice/Backup Disk", false},
        {"/run/user/1000/bin", false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(K::isOSFile(QString::fromUtf8(path)), expected) << path;
}

TEST(KVStringPaths, NonExistentDirectoryInPath)
{
    TempRoot root;
    QDir().mkpath(root.filePath(QStringLiteral("a/b")));
    QString missing;
    EXPECT_TRUE(K::isAnyNonExistentDirectoryInPath(root.filePath(QStringLiteral("a/b/c/d/e")), root.path(), &missing));
    // The path reported is the topmost missing folder, not the deepest one asked for.
    EXPECT_EQ(missing, root.filePath(QStringLiteral("a/b/c")));
    // Cleared so that the check below shows the second call leaves it empty when nothing is
    // missing.
    missing.clear();
    EXPECT_FALSE(K::isAnyNonExistentDirectoryInPath(root.filePath(QStringLiteral("a/b")), root.path(), &missing));
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_TRUE(K::isDir(root.filePath(QStringLiteral("a"))));
    EXPECT_FALSE(K::isDir(root.filePath(QStringLiteral("a/b/c"))));
}

// ---------------------------------------------------------------- trims and pieces

TEST(KVStringPieces, TrimsAndSubstrings)
{
    // Removes one character at each end without looking at what it is; a text of one or two
    // characters becomes empty.
    EXPECT_EQ(K::trimFirstLastCharacters(QStringLiteral("[name]")), QStringLiteral("name"));
    EXPECT_EQ(K::trimFirstLastCharacters(QStringLiteral("x")), QStringLiteral(""));
    EXPECT_EQ(K::trimFirstLastCharacters(QStringLiteral("\"\"")), QStringLiteral(""));
    EXPECT_EQ(K::trimCharactersAtFirstandLast(QStringLiteral(" \n x y\t\n")), QStringLiteral("x y"));
    EXPECT_EQ(K::removeTrailingCharacter(QStringLiteral("abc/")), QStringLiteral("abc"));
    EXPECT_EQ(K::removeLeadingCharacter(QStringLiteral("/abc")), QStringLiteral("abc"));
    EXPECT_EQ(K::removeLeadingCharacter(QStringLiteral("")), QStringLiteral(""));
    // Without the last argument the first bracketed piece is returned; with true, the last one.
    EXPECT_EQ(K::subStringFromString(QStringLiteral("a[b]c[d]e"), QStringLiteral("["), QStringLiteral("]")),
              QStringLiteral("b"));
    EXPECT_EQ(K::subStringFromString(QStringLiteral("a[b]c[d]e"), QStringLiteral("["), QStringLiteral("]"), true),
              QStringLiteral("d"));
}

TEST(KVStringPieces, Reversals)
{
    EXPECT_EQ(K::reverseString(QStringLiteral("abc")), QStringLiteral("cba"));
    const QString withEmoji = QStringLiteral("a😀b");
    // The two functions differ only in the case of their first letter. This one keeps surrogate
    // pairs whole, the other reverses single units, which a second reversal undoes.
    EXPECT_EQ(K::ReverseString(withEmoji), QStringLiteral("b😀a"));
    // The unit reversal splits the pair; the character reversal does not.
    EXPECT_NE(K::reverseString(withEmoji), QStringLiteral("b😀a"));
    EXPECT_EQ(K::reverseString(K::reverseString(withEmoji)), withEmoji);
}

TEST(KVStringPieces, NumberFormat)
{
    // Zero and negative amounts give a bare "0" without a currency sign; others follow the default
    // locale, so the expected text is built from it too.
    EXPECT_EQ(K::numberFormat(QStringLiteral("0")), QStringLiteral("0"));
    EXPECT_EQ(K::numberFormat(QStringLiteral("-5")), QStringLiteral("0"));
    EXPECT_EQ(K::numberFormat(QStringLiteral("1234.5")), QLocale().toCurrencyString(1234.5));
}

TEST(KVStringPieces, SaveAndLoadText)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("text.txt"));
    const QString text = QStringLiteral("line ü 😀\n");
    EXPECT_TRUE(K::saveToFile(text, path));
    EXPECT_EQ(K::loadStringFromFile(path), text);
    QString error;
    // A failed load gives a null string, which sets it apart from an empty file, and fills in the
    // error text.
    EXPECT_TRUE(K::loadStringFromFile(root.filePath(QStringLiteral("missing")), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    // Saving does not create missing parent folders; it fails instead.
    EXPECT_FALSE(K::saveToFile(text, root.filePath(QStringLiteral("no/such/folder/x"))));
}

// ---------------------------------------------------------------- comparisons

TEST(KVStringComparisons, SmallCategories)
{
    EXPECT_EQ(K::CompareString(QStringLiteral("abcdef"), QStringLiteral("abcxyz"), 3), 0);
    EXPECT_EQ(K::CompareString(QStringLiteral("abcdef"), QStringLiteral("abdxyz"), 3), -1);
    // When the first text ends before the given count is reached, it sorts first.
    EXPECT_EQ(K::CompareString(QStringLiteral("ab"), QStringLiteral("abc"), 3), -1);
    EXPECT_EQ(K::CompareString(QStringLiteral(""), QStringLiteral(""), 0), 0);

    EXPECT_TRUE(K::RPathCompare(QStringLiteral("/a/b"), QStringLiteral("/a/b")));
    EXPECT_FALSE(K::RPathCompare(QStringLiteral("/a/b"), QStringLiteral("/a/c")));
    EXPECT_FALSE(K::RPathCompare(QStringLiteral("/a/b"), QStringLiteral("/a/bb")));

    // The ending is the second argument, and one longer than the text is simply no match.
    EXPECT_TRUE(K::CompareInEnd(QStringLiteral("/x/file.txt"), QStringLiteral("file.txt")));
    EXPECT_FALSE(K::CompareInEnd(QStringLiteral("txt"), QStringLiteral("file.txt")));

    EXPECT_EQ(K::FolderCompare(QStringLiteral(""), QStringLiteral("")), 0);
    EXPECT_EQ(K::FolderCompare(QStringLiteral("/a"), QStringLiteral("/a")), 0);
    EXPECT_EQ(K::FolderCompare(QStringLiteral("/a"), QStringLiteral("/ab")), -1);

    // The sign is the reverse of the usual comparison: 1 means the first text comes earlier in the
    // alphabet.
    EXPECT_EQ(K::compareSort(QStringLiteral("a"), QStringLiteral("b")), 1);
    EXPECT_EQ(K::compareSort(QStringLiteral("b"), QStringLiteral("a")), -1);
    EXPECT_EQ(K::compareSort(QStringLiteral("a"), QStringLiteral("a")), 0);
}
