// The one check every program makes of a name a server or the dashboard
// hands over before it becomes a local path.
#include "CommonSources/Utility/KVServerNames.h"

#include <gtest/gtest.h>

namespace {

// One name with the verdict expected for it; "what" is printed on failure, since some of the names
// hold characters a terminal would not show.
struct NameCase
{
    const char *what;
    QString name;
    bool accepted;
};

// Carries no state of its own; it only ties the NameCase parameter to the test below.
class KVServerNamesCases : public ::testing::TestWithParam<NameCase>
{
};

// Asks both entry points about each name, because they must agree: an empty refusal reason means
// accepted, and isAcceptable has to give the same answer.
TEST_P(KVServerNamesCases, AreAcceptedOnlyWhenTheyStayBelowTheirFolder)
{
    const NameCase &c = GetParam();
    const QString reason = KVServerNames::refusalReason(c.name);
    EXPECT_EQ(reason.isEmpty(), c.accepted) << c.what << ": " << reason.toStdString();
    EXPECT_EQ(KVServerNames::isAcceptable(c.name), c.accepted) << c.what;
}

// An accepted name starts with one slash, has no empty, "." or ".." component and may end in a
// single slash. Lengths count in UTF-8 bytes: 128 letters of two bytes make 256, one over the 255
// allowed for a component. For the whole path, 2046 * 2 + 3 = 4095 bytes pass and 4096 do not. The
// NUL and C1 cases are joined from pieces because a literal "\x9bb" would take the "b" as another
// hex digit.
INSTANTIATE_TEST_SUITE_P(
    KVServerNames, KVServerNamesCases,
    ::testing::Values(
        NameCase{"a file", QStringLiteral("/Docs/report one.txt"), true},
        NameCase{"a folder", QStringLiteral("/Docs/Old/"), true},
        NameCase{"accents and blanks", QStringLiteral("/Ünïcødé/été .txt"), true},
        NameCase{"dots inside a name", QStringLiteral("/a..b/...c/.hidden"), true},
        NameCase{"a name like a system folder", QStringLiteral("/etc"), true},
        NameCase{"empty", QString(), false},
        NameCase{"the top alone", QStringLiteral("/"), false},
        NameCase{"climbing first", QStringLiteral("/../private"), false},
        NameCase{"climbing inside", QStringLiteral("/Docs/../../.config/autostart/x.desktop"), false},
        NameCase{"climbing at the end", QStringLiteral("/Docs/.."), false},
        NameCase{"a climbing folder", QStringLiteral("/../"), false},
        NameCase{"a dot component", QStringLiteral("/Docs/./a"), false},
        NameCase{"a dot alone", QStringLiteral("/."), false},
        NameCase{"absolute after the leading slash", QStringLiteral("//etc/passwd"), false},
        NameCase{"an empty component", QStringLiteral("/Docs//a"), false},
        NameCase{"two trailing slashes", QStringLiteral("/Docs//"), false},
        NameCase{"no leading slash", QStringLiteral("side.txt"), false},
        NameCase{"a climb without leading slash", QStringLiteral("../x"), false},
        NameCase{"NUL", QStringLiteral("/a") + QChar(0) + QStringLiteral("b"), false},
        NameCase{"a line break", QStringLiteral("/a\nb"), false},
        NameCase{"a carriage return", QStringLiteral("/a\rb"), false},
        NameCase{"an escape", QStringLiteral("/bad\x1bname.txt"), false},
        NameCase{"a tab", QStringLiteral("/a\tb"), false},
        NameCase{"DEL", QStringLiteral("/a\x7f"), false},
        NameCase{"a C1 control", QStringLiteral("/a") + QChar(0x9b) + QStringLiteral("b"), false},
        NameCase{"a component as long as a file name may be", QStringLiteral("/d/") + QString(255, QLatin1Char('x')), true},
        NameCase{"a component one byte longer", QStringLiteral("/d/") + QString(256, QLatin1Char('x')), false},
        NameCase{"a component of 128 two-byte letters", QStringLiteral("/") + QString(128, QChar(0xe9)) + QStringLiteral("/"), false},
        NameCase{"a path as long as a path may be", QStringLiteral("/d").repeated(2046) + QStringLiteral("/ab"), true},
        NameCase{"a path one byte longer", QStringLiteral("/d").repeated(2046) + QStringLiteral("/abc"), false}));

// Unlike the full check, this one also takes relative paths. Only a component that is exactly ".."
// counts, so dots at the start, middle or end of a longer name do not.
TEST(KVServerNames, ClimbingComponentsAreFoundWhereverTheyStand)
{
    EXPECT_TRUE(KVServerNames::hasClimbingComponent(QStringLiteral("..")));
    EXPECT_TRUE(KVServerNames::hasClimbingComponent(QStringLiteral("a/../b")));
    EXPECT_TRUE(KVServerNames::hasClimbingComponent(QStringLiteral("/a/..")));
    EXPECT_FALSE(KVServerNames::hasClimbingComponent(QStringLiteral("/a..b/..c/d..")));
}

TEST(KVServerNames, APrintableNameShowsEachControlCharacter)
{
    EXPECT_EQ(KVServerNames::printable(QStringLiteral("/bad\x1bname\n")).toStdString(), "/bad\\u001bname\\u000a");
    EXPECT_EQ(KVServerNames::printable(QStringLiteral("/été")).toStdString(), "/été");
}

} // namespace
