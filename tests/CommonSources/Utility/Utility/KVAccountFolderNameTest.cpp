#include "CommonSources/Utility/KVAccountFolderName.h"

#include <gtest/gtest.h>

// Which names may name an account's folder in root's state folder: every
// real account name, and none of the daemon's own names there (in any
// case), nor anything that is not one plain path segment.
TEST(KVAccountFolderName, OnlyANameNoneOfTheDaemonsOwnNamesAnAccountsFolder)
{
    const struct
    {
        const char *name;
        bool allowed;
    } cases[] = {
        // Accounts as the service spells them.
        {"acc", true},
        {"macc", true},
        {"ann@example.com", true},
        {"First.Last+backup@Example.COM", true},
        {"ldb@example.com", true},
        // A home folder follows the local-database folders' names
        // ("LDB_NEW/home/..."), so a name that only begins like one is an
        // account's.
        {"ldb_newman@example.com", true},
        {"LDB_PRODUCTION", true},
        {"settings.admin@example.com", true},
        {"CDP", true},
        {"Scheduler", true},
        // The daemon's own folders beside the accounts'.
        {"LDB", false},
        {"ldb", false},
        {"DedupDB", false},
        {"dedupdb", false},
        {"Settings", false},
        {"SETTINGS", false},
        {"stunnel", false},
        {".KeptAside", false},
        // ... the local-database folders it names by the layout,
        {"LDB_NEW", false},
        {"ldb_prod", false},
        // ... its files, and the per-user parts beside a record,
        {"ChannelAccounts.plist", false},
        {"channelaccounts.PLIST", false},
        {"DaemonPreferences.plist", false},
        {"MachineDetails.txt", false},
        {"CurrentJobs.1000.plist", false},
        // ... and what lies beside an account's folder in the local-database
        // folders.
        {"Listing", false},
        {"SearchMerge", false},
        {"ServerDatabaseLastDownload.plist", false},
        // Not one plain path segment.
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"../LDB", false},
    };
    for (const auto &c : cases) {
        const QString refusal = KVAccountFolderName::refusal(QString::fromUtf8(c.name));
        EXPECT_EQ(refusal.isEmpty(), c.allowed) << c.name << ": " << refusal.toStdString();
        if (!c.allowed)
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.name))) << "the refusal names the account: " << refusal.toStdString();
    }
}

// The daemon's names come from its path table: a folder the table keeps
// is among them without being listed again.
TEST(KVAccountFolderName, TheDaemonsNamesAreReadFromItsPathTable)
{
    const QStringList names = KVAccountFolderName::ownNames();
    for (const char *name : {"LDB", "DedupDB", "LDB_NEW", "LDB_PROD", "Settings", "stunnel", "CurrentJobs.plist",
                             "SchedulerSettings.plist", "ChannelAccounts.plist", ".KeptAside", "CDPbkpstat.plist"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name << " in " << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("%@")));
}
