#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"

#include <gtest/gtest.h>

namespace {

// The index keeps the other computers' entries in order, replaces the
// account's own, and names the database folder the drive's databases use:
// the computer folder, not the server root.
TEST(DatabasePathsIndex, KeepsOtherServerRootsAndNamesTheComputersDatabaseFolder)
{
    const QString existing = QStringLiteral(
        "<dbpaths> \n"
        " \n <dbpathinfo serverroot=\"/a\" deviceid=\"1\" dbpath=\"/LDBNEW/a/u_Dedup.trenc\" nickname=\"m1\"  />\n "
        " \n <dbpathinfo serverroot=\"/mine\" deviceid=\"old\" dbpath=\"/x.trenc\" nickname=\"old\"  />\n "
        " \n <dbpathinfo serverroot=\"/b\" deviceid=\"2\" dbpath=\"/LDBNEW/b/u.trenc\" nickname=\"m&amp;2\"  />\n "
        " \n </dbpaths> ");
    const QString index = KVDatabasePathsIndex::withComputer(existing, "/mine", "ABCD1234567WXYZ", "u", "/desk");
    EXPECT_FALSE(index.contains("_Dedup.trenc"));
    EXPECT_TRUE(index.startsWith("<dbpaths> \n"));
    EXPECT_TRUE(index.endsWith("</dbpaths> "));

    const QList<KVDatabasePathsIndex::Entry> entries = KVDatabasePathsIndex::entries(index);
    ASSERT_EQ(entries.size(), 3) << index.toStdString();
    EXPECT_EQ(entries.at(0).serverRoot, "/a");
    EXPECT_EQ(entries.at(1).serverRoot, "/b");
    EXPECT_EQ(entries.at(1).nickname, "m&2");
    const KVDatabasePathsIndex::Entry &own = entries.at(2);
    EXPECT_EQ(own.serverRoot, "/mine");
    EXPECT_EQ(own.deviceId, "1234567");
    EXPECT_EQ(own.nickname, "desk") << "written without the leading slash";
    EXPECT_EQ(own.dbPath, "/LDBNEW/desk/u.trenc");
    EXPECT_EQ(own.computer(), "desk");
    EXPECT_EQ(KVDatabasePathsIndex::databasePath(own.computer(), "u"), own.dbPath);

    // A device id of eight characters or fewer has nothing left.
    EXPECT_EQ(KVDatabasePathsIndex::entries(KVDatabasePathsIndex::withComputer({}, "/r", "ABCDWXYZ", "u", "n")).value(0).deviceId,
              QString());
}

// An entry's path names a computer folder only when it is the plain
// "/LDBNEW/<computer>/<database>" shape: anything else (climbing out, other
// folders, a bare name) names none, so no reader follows it elsewhere.
TEST(DatabasePathsIndex, AnEntryNamesAComputerOnlyThroughAPlainDatabasePath)
{
    const struct
    {
        const char *dbPath;
        const char *computer;
    } cases[] = {
        {"/LDBNEW/desk/u.trenc", "desk"},
        {"LDBNEW/desk/u.trenc", "desk"},
        {"/LDBNEW/../desk/u.trenc", ""},
        {"/LDBNEW/desk/../../etc/u.trenc", ""},
        {"/LDBNEW/u.trenc", ""},
        {"/Other/desk/u.trenc", ""},
        {"/LDBNEW/a/b/u.trenc", ""},
        {"", ""},
    };
    for (const auto &each : cases) {
        KVDatabasePathsIndex::Entry entry;
        entry.dbPath = QString::fromUtf8(each.dbPath);
        EXPECT_EQ(entry.computer(), QString::fromUtf8(each.computer)) << each.dbPath;
    }
    // A broken line loses only itself.
    const QString text = QStringLiteral("<dbpaths> \n <dbpathinfo serverroot=\"/a\" dbpath=\"/LDBNEW/a/u.trenc\n"
                                        " <dbpathinfo serverroot=\"/b\" deviceid=\"2\" dbpath=\"/LDBNEW/b/u.trenc\" nickname=\"b\" />\n");
    const QList<KVDatabasePathsIndex::Entry> entries = KVDatabasePathsIndex::entries(text);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().computer(), "b");
}

} // namespace
