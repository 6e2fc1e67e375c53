// A run takes its list's entries one by one from the list's text: every
// non-empty line, in order, the last one with or without its line feed.
#include "StandIns/stova/StandInListLines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> entries(std::string_view text)
{
    StandInListLines lines(text);
    std::vector<std::string> taken;
    for (std::string_view line; lines.next(&line);)
        taken.emplace_back(line);
    return taken;
}

} // namespace

TEST(StandInListLinesTest, EntriesAreTheNonEmptyLinesInOrder)
{
    struct Case
    {
        std::string_view text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"\n\n\n", {}},
        {"/a", {"/a"}},
        {"/a\n", {"/a"}},
        {"/a\n/b", {"/a", "/b"}},
        {"\n/a\n\n/b\n\n", {"/a", "/b"}},
        // Only the line feed ends a line: blanks and carriage returns are part of the name.
        {" \n/a b\r\n", {" ", "/a b\r"}},
        {std::string_view("/a\0b\n/c", 7), {std::string("/a\0b", 4), "/c"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(entries(c.text), c.expected) << "text: " << c.text;
        EXPECT_EQ(StandInListLines(c.text).countLeft(), c.expected.size()) << "text: " << c.text;
    }
}

TEST(StandInListLinesTest, CountLeftCountsWhatIsNotTakenAndTakesNothing)
{
    StandInListLines lines("/a\n\n/b\n/c\n");
    std::string_view line;
    ASSERT_TRUE(lines.next(&line));
    EXPECT_EQ(lines.countLeft(), 2u);
    ASSERT_TRUE(lines.next(&line));
    EXPECT_EQ(line, "/b");
    ASSERT_TRUE(lines.next(&line));
    EXPECT_EQ(line, "/c");
    EXPECT_EQ(lines.countLeft(), 0u);
    EXPECT_FALSE(lines.next(&line));
    EXPECT_FALSE(lines.next(&line));
}
