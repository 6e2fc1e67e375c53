// The selective-sync choice: how a click spreads to the folders below and
// above, how new folders join, when saving asks first, what Cancel puts
// back; and the listing's reading of the service's reply, where a name
// that would leave its folder is dropped.
#include "Platform/PropertyList.h"
#include "Kavora/DevarEreze/SelectiveSyncList.h"
#include "Kavora/DevarEreze/SyncRESTListingController.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Records = QMap<QString, QString>;

// Fixture for the list tests. gtest builds a new fixture object for each test, so the temporary
// directory, and with it the plist, is never shared between tests. listWith() writes the given
// records to file() and reads them back into a list, which therefore starts as it would after a
// save. States are strings: "1" keeps a folder, "0" leaves it out, "-1" keeps it partly.
class SelectiveSyncListTest : public ::testing::Test
{
protected:
    // A list whose file holds saved, with the working copy read from it.
    SelectiveSyncList listWith(const Records &saved)
    {
        // writeFile() is given a QVariantMap, so the strings are copied over one by one. An empty
        // map still writes a file, one with no records.
        QVariantMap content;
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            content.insert(it.key(), it.value());
        // EXPECT_TRUE and not ASSERT_TRUE: the ASSERT macros return without a value and do not
        // compile in a function that returns a list.
        EXPECT_TRUE(PropertyList::writeFile(file(), content));
        SelectiveSyncList list(file());
        list.ReadFromSelectiveSyncPlist();
        return list;
    }
    // One path per test: a second listWith() in the same test overwrites the file of the first.
    QString file() const { return dir.filePath(QStringLiteral("SelectiveSync.plist")); }
    QTemporaryDir dir;
};

TEST_F(SelectiveSyncListTest, AClickSpreadsDownAndUp)
{
    // /Work and /Workshop stand side by side so that a spread by plain text prefix would show:
    // "/Workshop" begins with "/Work" but is not below it.
    const Records all{{"/A", "1"}, {"/A/B", "1"}, {"/A/C", "1"}, {"/Work", "1"}, {"/Workshop", "1"}, {"/Workshop/X", "1"}};
    const struct
    {
        const char *name;
        // The clicks run in this order, and a path may come twice: the third case sets /A/B to "0"
        // and later back to "1".
        QList<QPair<QString, QString>> clicks;
        Records expected;
    } cases[] = {
        {"unchecking a folder leaves out everything below it",
         {{"/A", "0"}},
         {{"/A", "0"}, {"/A/B", "0"}, {"/A/C", "0"}, {"/Work", "1"}, {"/Workshop", "1"}, {"/Workshop/X", "1"}}},
        {"a folder whose subfolders are all left out keeps its own files",
         {{"/A/B", "0"}, {"/A/C", "0"}},
         {{"/A", "-1"}, {"/A/B", "0"}, {"/A/C", "0"}, {"/Work", "1"}, {"/Workshop", "1"}, {"/Workshop/X", "1"}}},
        {"one subfolder back keeps the folder partly kept",
         {{"/A/B", "0"}, {"/A/C", "0"}, {"/A/B", "1"}},
         {{"/A", "-1"}, {"/A/B", "1"}, {"/A/C", "0"}, {"/Work", "1"}, {"/Workshop", "1"}, {"/Workshop/X", "1"}}},
        {"every subfolder back keeps the folder whole",
         {{"/A/B", "0"}, {"/A/C", "0"}, {"/A/B", "1"}, {"/A/C", "1"}},
         all},
        {"a sibling that begins with the same name is not below it",
         {{"/Work", "0"}},
         {{"/A", "1"}, {"/A/B", "1"}, {"/A/C", "1"}, {"/Work", "0"}, {"/Workshop", "1"}, {"/Workshop/X", "1"}}},
    };
    for (const auto &c : cases) {
        // A new list for each case, since the clicks of the case before have changed the old one.
        SelectiveSyncList list = listWith(all);
        for (const auto &[path, state] : c.clicks)
            list.toggleItemState(path, state);
        // The whole map is compared, so a change to an unrelated folder fails too. In the third
        // case /A/B is back at "1" while /A/C is still "0", which leaves /A at "-1"; in the fourth
        // both are "1" and /A returns to "1".
        EXPECT_EQ(list.records(), c.expected) << c.name;
    }
}

TEST_F(SelectiveSyncListTest, NewFoldersFollowTheirFolderAndSavedOnesKeepTheirState)
{
    // One parent left out, one partly kept, and a saved child below the second.
    SelectiveSyncList list = listWith({{"/Out", "0"}, {"/Part", "-1"}, {"/Part/Gone", "0"}});
    // "/" has no record of its own, and a new folder at the top starts as kept.
    EXPECT_EQ(list.addListedFolder("/", "/New"), "1");
    EXPECT_EQ(list.addListedFolder("/Out", "/Out/Inner"), "0");
    // A new folder does not copy the "-1" of its parent: it starts at "1", where one below a "0"
    // parent starts at "0".
    EXPECT_EQ(list.addListedFolder("/Part", "/Part/Fresh"), "1");
    // The saved "0" wins over the "1" that a new folder gets in the same place.
    EXPECT_EQ(list.addListedFolder("/Part", "/Part/Gone"), "0");
}

TEST_F(SelectiveSyncListTest, SavingAsksWhenFoldersAreNewOrWouldLeaveThisComputer)
{
    SelectiveSyncList empty = listWith({});
    empty.addListedFolder("/", "/A");
    EXPECT_TRUE(empty.shouldPromptSaveAlert()) << "a first save asks even when everything is kept";

    SelectiveSyncList kept = listWith({{"/A", "1"}, {"/B", "0"}});
    EXPECT_FALSE(kept.shouldPromptSaveAlert());
    EXPECT_FALSE(kept.didStatusChanged());
    // The two questions part here: /B going from "0" to "1" is a change to save, but not one to
    // ask about.
    kept.toggleItemState("/B", "1");
    EXPECT_FALSE(kept.shouldPromptSaveAlert()) << "bringing a folder back removes nothing";
    EXPECT_TRUE(kept.didStatusChanged());
    kept.toggleItemState("/A", "0");
    EXPECT_TRUE(kept.shouldPromptSaveAlert());
    ASSERT_TRUE(kept.updateSelectiveSyncPlist());
    // Read back from disk, to show that both clicks reached the file and not just the working
    // copy.
    EXPECT_EQ(PropertyList::readFile(file()).toMap(), (QVariantMap{{"/A", "0"}, {"/B", "1"}}));
}

TEST_F(SelectiveSyncListTest, CancelPutsTheSavedChoiceBackAndNewFoldersTakeTheirSavedFolders)
{
    SelectiveSyncList list = listWith({{"/A", "1"}, {"/Out", "0"}});
    list.addListedFolder("/A", "/A/New");
    list.addListedFolder("/Out", "/Out/New");
    // These clicks spread to the new folders too, so before the reset /A/New is "0" and /Out/New
    // is "1", the opposite of what is expected after it.
    list.toggleItemState("/A", "0");
    list.toggleItemState("/Out", "1");
    list.ResetChanges();
    // The new folders stay in the list though the file does not know them; their state comes from
    // the restored parent, "1" below /A and "0" below /Out.
    EXPECT_EQ(list.records(), (Records{{"/A", "1"}, {"/A/New", "1"}, {"/Out", "0"}, {"/Out/New", "0"}}));
    EXPECT_TRUE(list.didStatusChanged()) << "folders listed since the save are new to the file";
}

TEST(SyncListingReply, FoldersAreKeptAndNamesThatWouldLeaveTheirFolderAreDropped)
{
    // One folder, one file (restype 1) and four names to drop: two that climb with "..", one with
    // the control character U+009B and one with a line break. The break is written as a character
    // reference because XML turns a literal one in an attribute into a space.
    const QByteArray reply = R"(<?xml version="1.0"?><tree>
<item resname="Docs" ver="1" size="0" restype="0" lmd="2026/01/02 03:04:05" thumb="N" />
<item resname="a.txt" ver="2" size="9" restype="1" lmd="2026/01/02 03:04:05" thumb="N" />
<item resname=".." ver="1" size="0" restype="0" lmd="" thumb="N" />
<item resname="x/../../etc" ver="1" size="0" restype="0" lmd="" thumb="N" />
<item resname="csi&#x9b;2Jname" ver="1" size="0" restype="0" lmd="" thumb="N" />
<item resname="line&#10;break" ver="1" size="0" restype="0" lmd="" thumb="N" />
</tree>)";
    QList<QVariantMap> folders;
    QString error;
    ASSERT_TRUE(SyncRESTListingController::parseListing(reply, "/Top", &folders, &error));
    // Bad names are skipped one by one; they do not make the whole reply fail.
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0].value("FileName").toString(), QStringLiteral("/Top/Docs"));
    EXPECT_EQ(folders[0].value("FileModificationDate").toString(), QStringLiteral("2026/01/02 03:04:05"));
    // The same output list is passed again and its first entry is now /Docs, so a parse replaces
    // the old content. Joining to "/" must not give "//Docs".
    ASSERT_TRUE(SyncRESTListingController::parseListing(reply, "/", &folders, &error));
    EXPECT_EQ(folders.value(0).value("FileName").toString(), QStringLiteral("/Docs"));

    // Well-formed XML can still be a refusal: the desc of a FAILURE item becomes the error text.
    EXPECT_FALSE(SyncRESTListingController::parseListing(R"(<tree><item message="FAILURE" desc="no such folder" /></tree>)", "/", &folders, &error));
    EXPECT_EQ(error, QStringLiteral("no such folder"));
    EXPECT_FALSE(SyncRESTListingController::parseListing("<tree><item resname=", "/", &folders, &error));
    // The list was filled by the second parse, so a failed one must not leave those folders
    // behind.
    EXPECT_TRUE(folders.isEmpty());
}

TEST(SyncListingFilter, TheOutOfBoxFolderAndFilesAreLeftOutOfTheTree)
{
    // addToTree() is asked directly with made-up records; no listing is started and no service is
    // needed.
    SyncRESTListingController listing;
    const auto record = [](const char *name, const char *type) {
        return QVariantMap{{QStringLiteral("FileName"), QString::fromUtf8(name)}, {QStringLiteral("FileType"), QString::fromUtf8(type)}};
    };
    EXPECT_FALSE(listing.addToTree(record("/Docs", "D"))) << "nothing passes while the filter is off";
    listing.setFilter(true);
    EXPECT_TRUE(listing.addToTree(record("/Out of Box", "D"))) << "an empty filter lets everything through";
    EXPECT_FALSE(listing.addToTree(record("/backup_restore_logs_do_not_delete", "D"))) << "the account's logs folder is never offered";
    // From here a record must be of type "D" and lie outside /Out of Box. The match is on whole
    // path parts from the top: /Out of Box/ComputerA is hidden, while /Out of Boxes and /Docs/Out
    // of Box are shown.
    listing.setFilterToUrl(QStringLiteral("/Out of Box"), QStringLiteral("D"));
    const struct {
        const char *name;
        const char *type;
        bool shown;
    } cases[] = {
        {"/Out of Box", "D", false},
        {"/Out of Box/ComputerA", "D", false},
        {"/Docs", "D", true},
        {"/Docs/Out of Box", "D", true},
        {"/Out of Boxes", "D", true},
        {"/Docs", "F", false},
        {"/backup_restore_logs_do_not_delete", "D", false},
        {"/backup_restore_logs_do_not_delete/pc1", "D", false},
        {"/Docs/backup_restore_logs_do_not_delete", "D", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(listing.addToTree(record(c.name, c.type)), c.shown) << c.name << " " << c.type;
}

} // namespace
