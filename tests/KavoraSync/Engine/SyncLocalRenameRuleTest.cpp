// How a rename seen here reaches the server. The engine's own-rename mark
// is taken when it is asked, so it may be asked only when everything else
// would send the rename.
#include "KavoraSync/Engine/SyncLocalRenameRule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Rule = SyncLocalRenameRule;

TEST(SyncLocalRenameRule, EachRenameGoesAsItsTwoNamesSay)
{
    const struct
    {
        const char *row;
        bool oldLeftOut, newLeftOut, newCompatible;
        char own; // '1' / '0', '-' not to be asked
        Rule::As expected;
    } cases[] = {
        {"a plain rename", false, false, true, '0', Rule::As::Rename},
        {"the engine's own rename of a server rename", false, false, true, '1', Rule::As::Nothing},
        {"both names out of sync", true, true, true, '-', Rule::As::Nothing},
        {"moved in from a folder left out", true, false, true, '-', Rule::As::Created},
        {"renamed from a name never sent (ends in a blank)", true, false, true, '-', Rule::As::Created},
        {"moved into a folder left out", false, true, true, '-', Rule::As::Deleted},
        {"moved into a folder left out, with a name others cannot hold", false, true, false, '-', Rule::As::Deleted},
        {"renamed to a name others cannot hold", false, false, false, '-', Rule::As::DeletedAndCreated},
    };
    for (const auto &c : cases) {
        const std::string row = c.row;
        Rule::Facts facts{c.oldLeftOut, c.newLeftOut, c.newCompatible, [&c, row] {
                              if (c.own == '-')
                                  ADD_FAILURE() << row << ": asked whether the engine renamed it";
                              return c.own == '1';
                          }};
        EXPECT_EQ(Rule::decide(facts), c.expected) << row;
    }
}

} // namespace
