// The checks the older account's search makes of what a peer sends before
// anything is listed: the folder must stay inside the account, and a key
// matches the name of a listed file, never the folders above it.
#include "KavoraDaemon/Core/KVOlderAccountSearchRequests.h"

#include <gtest/gtest.h>

TEST(KVOlderAccountSearchRequests, AFolderOutsideTheAccountOrWithAControlCharacterIsRefused)
{
    const struct
    {
        const char *folder;
        bool refused;
    } cases[] = {
        {"/", false},
        {"/Mac/home/alice/Docs", false},
        {"/Mac/two words/..name", false},
        {"Docs", true},
        {"", true},
        {"/Docs/../..", true},
        {"/..", true},
        {"/Docs/./x", true},
        {"/Docs\n--rsh=sh", true},
        {"/Docs\x1b[2J", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!KVOlderAccountSearchRequests::folderRefusal(QString::fromUtf8(c.folder)).isEmpty(), c.refused) << c.folder;
}

TEST(KVOlderAccountSearchRequests, TheKeyMatchesTheFilesOwnNameInAnyCase)
{
    const struct
    {
        const char *path;
        const char *key;
        bool matches;
    } cases[] = {
        {"/Mac/Docs/Annual Report.pdf", "report", true},
        {"/Mac/Docs/Annual Report.pdf", "*.pdf", true},
        {"/Mac/Docs/Annual Report.pdf", "*.txt", false},
        {"/Mac/reports/notes.txt", "report", false},
        {"/Mac/Docs/a.txt", "?.txt", true},
        {"/Mac/Docs/", "Docs", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVOlderAccountSearchRequests::nameMatches(QString::fromUtf8(c.path), QString::fromUtf8(c.key)), c.matches)
            << c.path << " / " << c.key;
}
