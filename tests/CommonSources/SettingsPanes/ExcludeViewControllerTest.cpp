// The exclusion section of the settings tab against the account's settings
// file: what it shows of a file, what a save writes and keeps, and the
// administrator's lock.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Members are built in the order they are declared, so the environment is in place before the
// pane's constructor runs and is torn down after the pane is gone. Keep environment first.
class ExcludeViewControllerTest : public ::testing::Test
{
protected:
    // Creates only the folder. The settings file stays missing until a test writes one, and QFile
    // would not create the folder itself.
    void SetUp() override { QDir().mkpath(QFileInfo(settingsFile()).path()); }

    QString settingsFile() const { return KVAppUser::homePath(QStringLiteral("AppDefaultSettings")); }
    // Reads the file afresh on each call, so it shows what a save put on disk and not what the
    // pane holds. A missing file or account comes out as an empty map.
    QVariantMap account() const { return PropertyList::readFile(settingsFile()).toMap().value(QStringLiteral("acc")).toMap(); }

    AppTestEnvironment environment;
    ExcludeViewController pane;
};

TEST_F(ExcludeViewControllerTest, StoredListsAreShownAndSavedBackKeepingTheRestOfTheFile)
{
    // States are stored both as booleans and as numbers, and a path listed with 0 is still a row,
    // just unticked. The space at the end of "ShowHiddenFilesKey " belongs to the key; without it
    // the check after the save would look up another entry.
    const QVariantMap stored{{QStringLiteral("acc"),
                              QVariantMap{{QStringLiteral("Default Exclusion"), QVariantMap{{QStringLiteral("/tmp"), true}}},
                                          {QStringLiteral("User specified Exclusion"), QVariantMap{{QStringLiteral("/data/old"), 0}}},
                                          {QStringLiteral("Partial File Exclusion"), QVariantMap{{QStringLiteral(".previous"), 0}}},
                                          {QStringLiteral("enableExcludeHiddenFilesKey"), false},
                                          {QStringLiteral("ShowHiddenFilesKey "), true}}},
                             {QStringLiteral("other"), QVariantMap{{QStringLiteral("AutoUpdate"), 1}}}};
    ASSERT_TRUE(PropertyList::writeFile(settingsFile(), stored));
    pane.loadExcludeSet(QStringLiteral("acc"));
    EXPECT_FALSE(pane.view()->excludeCheckbox->isChecked());
    // Fatal on a mismatch, because the next line dereferences the item of row 1, and a table
    // without that row returns a null pointer. Row 0 is /tmp from the default list, row 1 is
    // /data/old from the user's list.
    ASSERT_EQ(pane.fullPathRows().size(), 2);
    EXPECT_EQ(pane.view()->mExcludeFilesTableView->item(1, 0)->checkState(), Qt::Unchecked) << "a listed path not excluded";
    // The stored fragment keeps its state; the other built-in ones are added ticked.
    EXPECT_EQ(pane.partialRows().size(), 7);
    // ".previous" is itself one of the seven built-in names, so the stored entry takes the place
    // of the ticked default: one stored plus six added gives 7, with the stored one first.
    EXPECT_EQ(pane.partialRows().first().name, QStringLiteral(".previous"));
    EXPECT_EQ(pane.partialRows().first().state, 0);
    EXPECT_FALSE(pane.isExcludeSettingChanged());

    // Matches /data/old in spite of the capitals and the trailing slash, so no third row appears.
    // The listed row goes from 0 to 1 and is saved under its old spelling.
    pane.addToExclusionList({QStringLiteral("/DATA/OLD/")});
    pane.view()->mExcludeFilesTableView->item(0, 0)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(pane.addPartialPathToExclusionList(QStringLiteral("cache")));
    EXPECT_TRUE(pane.isExcludeSettingChanged());
    QString reason;
    ASSERT_TRUE(pane.saveExcludePreference(&reason)) << qPrintable(reason);
    const QVariantMap saved = account();
    EXPECT_EQ(saved.value(QStringLiteral("Default Exclusion")).toMap(), (QVariantMap{{QStringLiteral("/tmp"), 0}}));
    EXPECT_EQ(saved.value(QStringLiteral("User specified Exclusion")).toMap(), (QVariantMap{{QStringLiteral("/data/old"), 1}}))
        << "a path differing in case only ticks the listed one";
    EXPECT_EQ(saved.value(QStringLiteral("Partial File Exclusion")).toMap().value(QStringLiteral("cache")).toInt(), 1);
    // The seven rows shown before plus "cache" make 8, so the built-in names that the file did not
    // have are written out as well.
    EXPECT_EQ(saved.value(QStringLiteral("Partial File Exclusion")).toMap().size(), 8);
    EXPECT_FALSE(saved.contains(QStringLiteral("User Profile Default Exclusion"))) << "not made up when the file had none";
    EXPECT_TRUE(saved.value(QStringLiteral("ShowHiddenFilesKey ")).toBool());
    // The save has to put its lists into the map read from the file; writing the shown account
    // alone would drop this second one.
    EXPECT_EQ(PropertyList::readFile(settingsFile()).toMap().value(QStringLiteral("other")), stored.value(QStringLiteral("other")));
}

TEST_F(ExcludeViewControllerTest, BuiltInNamesStayAndAnUnreadableFileIsNotWrittenOver)
{
    // No settings file exists at this point, so what the pane shows here are its defaults.
    pane.loadExcludeSet(QStringLiteral("acc"));
    EXPECT_EQ(pane.partialRows().size(), 7);
    EXPECT_TRUE(pane.view()->excludeCheckbox->isChecked()) << "hidden files are left out by default";
    EXPECT_FALSE(pane.view()->mNoPathHint->isHidden());
    pane.view()->mPartialRadio->click();
    EXPECT_FALSE(pane.view()->removeFromPartialExclusionListButton->isEnabled()) << "nothing selected";
    pane.view()->mPartialExcludeListTableView->selectRow(0);
    EXPECT_FALSE(pane.view()->removeFromPartialExclusionListButton->isEnabled()) << "a built-in name";
    // Called directly, past the disabled button, to show that the method itself refuses a built-in
    // row and does not rely on the button's state.
    pane.removeSelected();
    EXPECT_EQ(pane.partialRows().size(), 7) << "a built-in name is not removed";
    ASSERT_TRUE(pane.addPartialPathToExclusionList(QStringLiteral("tmp-")));
    // Rows 0 to 6 are the built-in names, so the fragment just added sits at index 7.
    pane.view()->mPartialExcludeListTableView->selectRow(7);
    EXPECT_TRUE(pane.view()->removeFromPartialExclusionListButton->isEnabled());
    pane.view()->removeFromPartialExclusionListButton->click();
    EXPECT_EQ(pane.partialRows().size(), 7);

    // Creates the settings file for the first time in this test, after the pane was loaded, so it
    // is the save that meets the unreadable content.
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist broken");
    file.close();
    QString reason;
    EXPECT_FALSE(pane.saveExcludePreference(&reason));
    EXPECT_FALSE(reason.isEmpty());
    QFile again(settingsFile());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The bytes must be untouched. A save that took the unreadable file for an empty one would
    // replace whatever other accounts had stored in it.
    EXPECT_EQ(again.readAll(), QByteArray("<plist broken"));
}

TEST_F(ExcludeViewControllerTest, TheAdministratorsLockMakesTheSectionReadOnly)
{
    // The lock is a file of its own in the account's folder, apart from the settings. It is
    // written before loadExcludeSet, after which the pane is expected to be locked.
    environment.root.writeFile(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>exclude</key><true/></dict></plist>\n");
    pane.loadExcludeSet(QStringLiteral("acc"));
    EXPECT_TRUE(pane.isLocked());
    EXPECT_FALSE(pane.view()->excludeLockIcon->isHidden());
    EXPECT_FALSE(pane.view()->addToExclusionListButton->isEnabled());
    EXPECT_FALSE(pane.view()->excludeCheckbox->isEnabled());
    // Row 0 exists without a settings file because the built-in names are listed anyway, so
    // item(0, 0) is not null here.
    EXPECT_FALSE(pane.view()->mPartialExcludeListTableView->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    // Both add methods are called directly, since the disabled buttons alone would not stop other
    // callers. Neither may leave a row or mark the pane as changed.
    pane.addToExclusionList({QStringLiteral("/data")});
    EXPECT_FALSE(pane.addPartialPathToExclusionList(QStringLiteral("x")));
    EXPECT_TRUE(pane.fullPathRows().isEmpty());
    EXPECT_FALSE(pane.isExcludeSettingChanged());
}

} // namespace

// The backup tree stores its exclusions itself and says so: an untouched
// pane shows the file again, one with edits takes just the tree's change
// (so that its save keeps it) and keeps its own; another account's change,
// or one before any account is shown, changes nothing.
TEST_F(ExcludeViewControllerTest, TheTreesExclusionsReachThePaneWithoutLosingItsEdits)
{
    const auto tree = [](const char *key, const char *path, const char *account = "acc") {
        return QVariantMap{{QLatin1String(key), QLatin1String(path)}, {QStringLiteral("UserName"), QLatin1String(account)}};
    };
    // Gives -1 for a path that is not listed, which keeps it apart from 0, a listed path that is
    // unticked. The name must match exactly.
    const auto rowState = [&](const QString &name) {
        for (const ExcludeViewController::Row &row : pane.fullPathRows())
            if (row.name == name)
                return row.state;
        return -1;
    };
    pane.addRemoveFileToExclude(tree("add", "/data/early"));
    EXPECT_TRUE(pane.fullPathRows().isEmpty());

    // Replaces the whole file with one account holding one list, standing in for the tree's own
    // write. It has to run before addRemoveFileToExclude, because an untouched pane reads the file
    // again at that call.
    const auto store = [&](const QVariantMap &user) {
        ASSERT_TRUE(PropertyList::writeFile(settingsFile(),
                                            QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("User specified Exclusion"), user}}}}));
    };
    store({{QStringLiteral("/data/a"), 1}});
    pane.loadExcludeSet(QStringLiteral("acc"));
    // Untouched: the file as the tree left it.
    store({{QStringLiteral("/data/a"), 1}, {QStringLiteral("/data/b"), 1}});
    pane.addRemoveFileToExclude(tree("add", "/data/b"));
    EXPECT_EQ(rowState(QStringLiteral("/data/b")), 1);
    EXPECT_FALSE(pane.isExcludeSettingChanged());
    // The file already holds /data/c when the message for "other" arrives, so a pane that reread
    // without comparing the account name would show the row.
    store({{QStringLiteral("/data/a"), 1}, {QStringLiteral("/data/b"), 1}, {QStringLiteral("/data/c"), 1}});
    pane.addRemoveFileToExclude(tree("add", "/data/c", "other"));
    EXPECT_EQ(rowState(QStringLiteral("/data/c")), -1) << "another account's change";

    // Edited: the user's own edit and the tree's changes all reach the save.
    ASSERT_TRUE(pane.addPartialPathToExclusionList(QStringLiteral("cache")));
    // The added fragment makes the pane an edited one, so a full reload would lose "cache". From
    // here only the named path is merged into the rows.
    pane.addRemoveFileToExclude(tree("add", "/data/c"));
    pane.addRemoveFileToExclude(tree("remove", "/data/a"));
    // A removal by the tree unticks the row instead of deleting it, and the save then writes
    // /data/a as 0, although the file still says 1 at this moment.
    EXPECT_EQ(rowState(QStringLiteral("/data/a")), 0);
    QString reason;
    ASSERT_TRUE(pane.saveExcludePreference(&reason)) << qPrintable(reason);
    EXPECT_EQ(account().value(QStringLiteral("User specified Exclusion")).toMap(),
              (QVariantMap{{QStringLiteral("/data/a"), 0}, {QStringLiteral("/data/b"), 1}, {QStringLiteral("/data/c"), 1}}));
    EXPECT_EQ(account().value(QStringLiteral("Partial File Exclusion")).toMap().value(QStringLiteral("cache")).toInt(), 1);
}
