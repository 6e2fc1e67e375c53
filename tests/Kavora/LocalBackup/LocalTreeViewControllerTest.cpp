// The local backup set window: it opens on the user's home folder and
// totals what is ticked, as the online set window does.
#include "Kavora/LocalBackup/LocalTreeViewController.h"

#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/FileSystemController.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/Kavora/LocalBackup/QuietPageHost.h"

namespace {

// Saves a set of one folder under the test environment's home, opens the window over it and reads
// the outline and the size label. The set has to be on disk before the window opens, under the
// same account name that QuietPageHost reports. The window fills in while events run, so the
// checks wait with spinUntil. Ticking one more folder then has to raise the total.
const QString kLocalAccount = QStringLiteral("acc");

TEST(LocalTreeViewController, TheWindowOpensOnTheHomeFolderWithTheTotalOfTheSet)
{
    AppTestEnvironment env;
    env.root.writeFile(QStringLiteral("home/alice/Data/Docs/a.txt"), QByteArray(3000, 'a'));
    env.root.writeFile(QStringLiteral("home/alice/Data/Docs/b.txt"), QByteArray(1000, 'b'));
    env.root.writeFile(QStringLiteral("home/alice/Data/Music/m.mp3"), QByteArray(4096, 'm'));
    const QString docs = env.home() + QStringLiteral("/Data/Docs");
    const QString setFile = KVAppUser::homePath(QStringLiteral("LocalBackupsetPath"), {kLocalAccount});
    QDir().mkpath(QFileInfo(setFile).path());
    ASSERT_TRUE(PropertyList::writeFile(setFile, QStringList{docs}));

    QuietPageHost host;
    QWidget page;
    LocalTreeViewController window(&host, &page);
    FileSystemController *tree = window.fileSystemController();
    // Rooting the tree at the environment's directory makes it the first of the levels that must
    // be expanded down to the home folder.
    tree->setTopLevelPaths({env.root.path()});
    window.open();
    QTreeView *outline = window.window()->findChild<QTreeView *>(QStringLiteral("localOutlineView"));
    ASSERT_NE(outline, nullptr);
    // Validity is tested first: two invalid indexes compare equal, so without it the wait could
    // end before the home row exists.
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(env.home()).isValid() && outline->currentIndex() == tree->indexForPath(env.home()); }));
    for (const QString &above : {env.root.path(), env.root.filePath(QStringLiteral("home")), env.home()})
        EXPECT_TRUE(outline->isExpanded(tree->indexForPath(above))) << above.toStdString();
    QLabel *chosen = window.window()->findChild<QLabel *>(QStringLiteral("mChosenSizeLabel"));
    ASSERT_NE(chosen, nullptr);
    // Only Docs is in the set, so 3000 + 1000 = 4000 bytes count and the 4096 of Music do not.
    const QString total = QStringLiteral("Chosen: %1").arg(TRUtility::formatedFileSizeAsString(4000));
    EXPECT_TRUE(spinUntil([&] { return chosen->text() == total; })) << chosen->text().toStdString();

    // A tick changes the total.
    ASSERT_TRUE(spinUntil([&] { return tree->indexForPath(env.home() + QStringLiteral("/Data/Music")).isValid() || (outline->expand(tree->indexForPath(env.home() + QStringLiteral("/Data"))), false); }));
    // The tick needs a valid index, so the wait above keeps expanding Data until Music is listed.
    // Music adds 4096 to 4000, giving 8096.
    ASSERT_TRUE(tree->setData(tree->indexForPath(env.home() + QStringLiteral("/Data/Music")), Qt::Checked, Qt::CheckStateRole));
    const QString more = QStringLiteral("Chosen: %1").arg(TRUtility::formatedFileSizeAsString(8096));
    EXPECT_TRUE(spinUntil([&] { return chosen->text() == more; })) << chosen->text().toStdString();
    window.window()->resize(760, 520);
    saveScreenshot(window.window(), QStringLiteral("local-backup-set-window-home"));
    window.cancelChanges();
}

} // namespace
