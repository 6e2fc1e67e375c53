// The pattern matcher of the exclusion rules and the output-name helpers:
// extended syntax, case ignored, "." across a line feed, and a pattern that
// does not compile matches nothing and says why.
#include "CommonSources/Utility/TRRegExpMatcher.h"

#include <gtest/gtest.h>

TEST(TRRegExpMatcher, MatchesAsThePatternSays)
{
    const struct {
        const char *pattern;
        QString text;
        bool matches;
        // The whole matched part, not a capture group: "\[(.*)\]" gives "[File]" with its
        // brackets. It stays null where nothing matches.
        QString matched;
    } cases[] = {
        {"([a-z])=([0-9])(z)?", QStringLiteral("x=1"), true, QStringLiteral("x=1")},
        {"\\[(.*)\\]", QStringLiteral("[File] /home/ann/A.TXT"), true, QStringLiteral("[File]")},
        {"^a.txt$", QStringLiteral("A.TXT"), true, QStringLiteral("A.TXT")},
        {"^a.b$", QStringLiteral("a\nb"), true, QStringLiteral("a\nb")},
        {"^фото$", QStringLiteral("ФОТО"), true, QStringLiteral("ФОТО")},
        {"^b", QStringLiteral("ab"), false, QString()},
    };
    for (const auto &item : cases) {
        // The table holds UTF-8 bytes, so the Cyrillic pattern has to be decoded as such to match
        // its upper-case text.
        const TRRegExpMatcher matcher(QString::fromUtf8(item.pattern));
        EXPECT_TRUE(matcher.isValid()) << item.pattern;
        EXPECT_EQ(matcher.matchesString(item.text), item.matches) << item.pattern;
        EXPECT_EQ(matcher.matchedSubstringOfString(item.text), item.matched) << item.pattern;
        // A null QString compares equal to an empty one, so the comparison above cannot tell "no
        // match" from an empty match; this check does.
        EXPECT_EQ(matcher.matchedSubstringOfString(item.text).isNull(), !item.matches) << item.pattern;
    }
}

TEST(TRRegExpMatcher, APatternThatDoesNotCompileMatchesNothing)
{
    // An unclosed group. The matcher is still constructed and can be asked, and it answers no even
    // for the very text "(".
    const TRRegExpMatcher matcher(QStringLiteral("("));
    EXPECT_FALSE(matcher.isValid());
    EXPECT_TRUE(matcher.errorString().startsWith(QStringLiteral("Could not compile TRRegExp \"(\": ")))
        << matcher.errorString().toStdString();
    EXPECT_FALSE(matcher.matchesString(QStringLiteral("(")));
    EXPECT_TRUE(matcher.matchedSubstringOfString(QStringLiteral("(")).isNull());
}
