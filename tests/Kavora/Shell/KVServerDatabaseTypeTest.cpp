// Which answers of the storage tool's status request name the server's
// newer database: only a line whose message is "SUCCESS" and whose
// description is "new db", among the tool's other lines.
#include "Kavora/Shell/KVServerDatabaseType.h"

#include <gtest/gtest.h>

namespace {

TEST(KVServerDatabaseType, OnlyASuccessNamingTheNewDatabaseCounts)
{
    const struct
    {
        const char *name;
        const char *output;
        bool newDatabase;
    } cases[] = {
        {"the status and the new database", "<item dedup_status=\"DISABLED\"/>\n<item message=\"SUCCESS\" desc=\"new db\"/>\n", true},
        {"the status alone", "<item dedup_status=\"DISABLED\"/>\n", false},
        {"another description", "<item message=\"SUCCESS\" desc=\"old db\"/>", false},
        {"a failure naming the new database", "<item message=\"FAILED\" desc=\"new db\"/>", false},
        {"the words in another line's values", "<item desc=\"SUCCESS\" message=\"new db\"/>", false},
        {"a flat line", "[SUCCESS][new db]", false},
        {"nothing", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVServerDatabaseType::namesNewDatabase(QString::fromUtf8(c.output)), c.newDatabase) << c.name;
}

} // namespace
