// The network-drive page: the user puts a mounted share into the
// network-drive set, backs it up to the account from the page with its
// summary, and the share's files come back from the account into a new
// folder. Screenshots of the page go to the build folder.
#include "tests/e2e/LocalBackup/LocalBackupPageFixture.h"
#include "Kavora/LocalBackup/NetworkSystemController.h"
#include "Platform/PropertyList.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/TabView.h"
#include "Kavora/Backup/TreeViewNode.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QTextEdit>
#include <QTreeView>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

class NetworkDrive : public LocalBackupPageFixture
{
protected:
    // The share: a folder of the test that the mount table, below the
    // installation root, names as a mounted network file system.
    QString announceShare(const QString &name)
    {
        const QString share = root.filePath(QStringLiteral("mnt/") + name);
        QDir().mkpath(share);
        QFile real(QStringLiteral("/proc/self/mountinfo"));
        EXPECT_TRUE(real.open(QIODevice::ReadOnly));
        QByteArray table = real.readAll();
        table += "4242 1 0:424 / " + QFile::encodeName(share) + " rw,relatime - cifs //fileserver/" + name.toUtf8() + " rw,vers=3.0\n";
        root.writeFile(QStringLiteral("proc/self/mountinfo"), table);
        return share;
    }

    static void addShareFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The share "Projects" holding the files (by their paths there), all
    // alice's.
    QString announceShareWith(const QMap<QString, QByteArray> &files)
    {
        const QString share = announceShare(QStringLiteral("Projects"));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            addShareFile(share + QLatin1Char('/') + it.key(), it.value());
        giveTree(share);
        return share;
    }

    // Where the account holds the share's folder.
    QString accountPathOf(const QString &share) const
    {
        const QString base = storage() + QStringLiteral("/acc/home");
        QDirIterator walk(base, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString folder = walk.next();
            if (folder.endsWith(share.mid(root.path().size())))
                return folder.mid(base.size());
        }
        return {};
    }

    QString setFile() const { return KVAppUser::homePath(QStringLiteral("NetworkBackupsetPath"), {kAccount}); }

    // The tree's index of a path, its folders opened on the way.
    static QModelIndex openTo(NetworkSystemController *tree, const QString &folder, const QString &path)
    {
        tree->fetchchildrenForItem(tree->nodeForIndex(tree->indexForPath(folder)));
        spinUntil([&] { return tree->indexForPath(path).isValid(); }, 30000);
        return tree->indexForPath(path);
    }
};

} // namespace

TEST_F(NetworkDrive, AShareInTheSetIsBackedUpFromThePageAndRestored)
{
    const QString share = announceShare(QStringLiteral("Projects"));
    QMap<QString, QByteArray> contents;
    for (const QString &name : {QStringLiteral("plan.txt"), QStringLiteral("2024/with space/notes.md"), QStringLiteral("Ünïcødé/a.bin")}) {
        contents.insert(name, name.toUtf8().repeated(40));
        ASSERT_NO_FATAL_FAILURE(addShareFile(share + QLatin1Char('/') + name, contents.value(name)));
    }
    giveTree(share);
    ASSERT_TRUE(openApplicationAt(QStringLiteral("Network Drives"))) << trace("DaemonTrace.log").toStdString();
    NetworkDriveBackupSetViewController *page = controller->networkDriveBackupSetViewController();
    ASSERT_NE(page, nullptr);
    NetworkDriveBackupSetView *view = page->view();
    EXPECT_TRUE(view->mDefaultLabel->isVisibleTo(view));
    EXPECT_FALSE(view->startMappedDriveBackupNow->isEnabled());

    // A folder of the computer's own disk, or one that is not there, is
    // refused with its reason; the set stays empty.
    const struct
    {
        QString path;
        const char *reason;
    } refused[] = {{data(), "is not on a network or external drive"}, {share + QStringLiteral("/Gone"), "cannot be read"}};
    for (const auto &item : refused) {
        EXPECT_FALSE(page->addToNetworkDriveSet(item.path));
        EXPECT_TRUE(view->mMessageLabel->text().contains(QLatin1String(item.reason))) << view->mMessageLabel->text().toStdString();
        EXPECT_TRUE(PropertyList::readFile(setFile()).toStringList().isEmpty());
    }

    const QList<QListWidgetItem *> drives = view->mNetworkDrives->findItems(share, Qt::MatchExactly);
    ASSERT_EQ(drives.size(), 1);
    view->mNetworkDrives->setCurrentItem(drives.first());
    view->mAddDriveButton->click();
    EXPECT_EQ(PropertyList::readFile(setFile()).toStringList(), QStringList{share});
    ASSERT_EQ(view->mMappedDriveBackupsetTableView->topLevelItemCount(), 1);
    EXPECT_EQ(view->mMappedDriveBackupsetTableView->topLevelItem(0)->text(2), QStringLiteral("Ready"));
    // The page counts what the daemon has not sized yet.
    EXPECT_TRUE(spinUntil([&] { return view->mMappedDriveBackupsetTableView->topLevelItem(0)->text(1).endsWith(QLatin1String("B")); }, 30000))
        << view->mMappedDriveBackupsetTableView->topLevelItem(0)->text(1).toStdString();
    saveScreenshot(view, QStringLiteral("network-drive-set"));

    // The application runs as alice, who owns what it wrote; this test
    // runs it as root.
    giveTree(home() + QStringLiteral("/.local"));
    view->startMappedDriveBackupNow->click();
    ASSERT_TRUE(page->isRunning());
    EXPECT_TRUE(view->backupIsInProgressBtnMappedDrive->isVisibleTo(view));
    saveScreenshot(view, QStringLiteral("network-drive-running"));
    ASSERT_TRUE(spinUntil([&] { return !page->isRunning(); }, 180000)) << trace("InteractiveTrace.log").toStdString();
    const QString summary = view->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.contains(QLatin1String("Network drive backup completed successfully."))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Files backed up now: 3,"))) << summary.toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("OnlineBackupNetworkDriveOp")));
    saveScreenshot(view, QStringLiteral("network-drive-summary"));

    // The share's folder comes back from the account as the restore page
    // asks for it.
    const QString accountPath = accountPathOf(share);
    ASSERT_FALSE(accountPath.isEmpty()) << trace("InteractiveTrace.log").toStdString();
    const QString into = home() + QStringLiteral("/FromShare");
    QDir().mkpath(into);
    giveTree(into);
    QVariantMap restoreEnd;
    QObject::connect(controller.get(), &KVMainController::progressRouted, [&](const QVariantMap &report) {
        if (report.value(QStringLiteral("operationType")).toInt() == 2 && report.value(QStringLiteral("progressType")).toInt() == 6)
            restoreEnd = report;
    });
    controller->sendDataToDaemonForCoreOperationWithDetails(
        {{QStringLiteral("operationType"), 2},
         {QStringLiteral("operationDetailedType"), 2},
         {QStringLiteral("actionType"), 0},
         {QStringLiteral("operationData"),
          QVariantMap{{QStringLiteral("restoreLocation"), into},
                      {QStringLiteral("restoreSetSize"), QVariantList{QVariantMap{{QStringLiteral("FileName"), accountPath},
                                                                                  {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}}});
    ASSERT_TRUE(spinUntil([&] { return !restoreEnd.isEmpty(); }, 180000)) << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(restoreEnd.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("completionStatus")).toInt(), 0)
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(filesBelow(into + QStringLiteral("/Projects")), contents) << accountPath.toStdString();

    // A share that goes away shows as not connected.
    ASSERT_TRUE(QDir(share).removeRecursively());
    page->UpdateBackupSetSize();
    EXPECT_EQ(view->mMappedDriveBackupsetTableView->topLevelItem(0)->text(1), QStringLiteral("File/Folder is missing"));
    EXPECT_EQ(view->mMappedDriveBackupsetTableView->topLevelItem(0)->text(2), QStringLiteral("Not connected"));
    // Both texts are shown whole.
    const QTreeWidget *set = view->mMappedDriveBackupsetTableView;
    for (int column : {1, 2})
        EXPECT_GE(set->header()->sectionSize(column), set->fontMetrics().horizontalAdvance(set->topLevelItem(0)->text(column)))
            << column;
    saveScreenshot(view, QStringLiteral("network-drive-not-connected"));

    // The user takes it out of the set.
    view->mMappedDriveBackupsetTableView->topLevelItem(0)->setSelected(true);
    view->mRemoveButton->click();
    EXPECT_TRUE(PropertyList::readFile(setFile()).toStringList().isEmpty());
    EXPECT_EQ(view->mMappedDriveBackupsetTableView->topLevelItemCount(), 0);
    EXPECT_TRUE(view->mDefaultLabel->isVisibleTo(view));
    EXPECT_FALSE(view->startMappedDriveBackupNow->isEnabled());
}

// The page's tree offers only the drives mounted now: opening it takes the
// online set's paths on them into the network-drive set and leaves the
// computer's own folders out; what the user checks in it is saved with its
// sizes, and a saved path of a drive that is not mounted stays.
TEST_F(NetworkDrive, TheTreeChoosesOnTheDrivesAndSavesOnlyTheirPaths)
{
    const QString share = announceShareWith({{QStringLiteral("plan.txt"), QByteArray(1234, 'p')},
                                             {QStringLiteral("2024/notes.md"), "notes"},
                                             {QStringLiteral("left out.txt"), "not chosen"}});
    const QString gone = root.filePath(QStringLiteral("mnt/Archive/old"));
    writePlist(setFile().mid(root.path().size() + 1), QStringList{gone});
    ASSERT_TRUE(openApplicationAt(QStringLiteral("Network Drives"))) << trace("DaemonTrace.log").toStdString();
    NetworkDriveBackupSetViewController *page = controller->networkDriveBackupSetViewController();
    ASSERT_NE(page, nullptr);
    NetworkSystemController *tree = page->networkSystemController();
    ASSERT_TRUE(spinUntil([&] { return tree->userName() == kAccount; }, 30000));
    // The online set, as the online page leaves it, and the page opened
    // again.
    ASSERT_TRUE(PropertyList::writeFile(KVAppUser::homePath(QStringLiteral("BackupsetPath"), {kAccount}),
                                        QStringList{data(), share + QStringLiteral("/2024")}));
    tree->loadDataFromDisk();

    EXPECT_EQ(PropertyList::readFile(setFile()).toStringList(), (QStringList{gone, share + QStringLiteral("/2024")}))
        << PropertyList::readFile(setFile()).toStringList().join(QLatin1Char(' ')).toStdString();
    // The drive that is not mounted keeps its saved path in sight, greyed,
    // with nothing to open.
    EXPECT_EQ(tree->topLevelPaths(), (QStringList{share, gone})) << tree->topLevelPaths().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(tree->indexForPath(data()).isValid());
    const QModelIndex goneRow = tree->indexForPath(gone);
    ASSERT_TRUE(goneRow.isValid());
    EXPECT_FALSE(tree->hasChildren(goneRow));
    EXPECT_EQ(tree->data(goneRow, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(tree->data(goneRow, Qt::ForegroundRole).isValid());

    const QModelIndex plan = openTo(tree, share, share + QStringLiteral("/plan.txt"));
    ASSERT_TRUE(plan.isValid());
    ASSERT_TRUE(tree->setData(plan, Qt::Checked, Qt::CheckStateRole));
    page->view()->mNetworkOutline->expand(tree->indexForPath(share));
    page->view()->mSaveButton->click();
    QStringList saved = PropertyList::readFile(setFile()).toStringList();
    saved.sort();
    EXPECT_EQ(saved, (QStringList{gone, share + QStringLiteral("/2024"), share + QStringLiteral("/plan.txt")}))
        << saved.join(QLatin1Char(' ')).toStdString();
    const QVariantMap sizes = PropertyList::readFile(tree->networkDriveSizePath()).toMap();
    EXPECT_EQ(sizes.value(share + QStringLiteral("/plan.txt")).toString(), QStringLiteral("1234"));
    EXPECT_EQ(sizes.value(share + QStringLiteral("/2024")).toString(), QStringLiteral("--"));
    EXPECT_EQ(page->view()->mMappedDriveBackupsetTableView->topLevelItemCount(), 3);
    saveScreenshot(page->view(), QStringLiteral("network-drive-tree"));
}

// The tree's row menu, as the online tree's: on a folder of a share Get
// Size puts the folder's size in its row, Refresh lists a folder again
// with what came to it, and Exclude keeps the folder out of the next
// network-drive backup, the menu then offering to take the exclusion back.
// The tree's heading names the drives it lists.
TEST_F(NetworkDrive, TheTreesRowMenuSizesRefreshesAndExcludesAFolderOfAShare)
{
    const QString share = announceShareWith({{QStringLiteral("keep/a.txt"), QByteArray(2048, 'a')},
                                             {QStringLiteral("skip/b.txt"), "left out"},
                                             {QStringLiteral("top.txt"), "top"}});
    ASSERT_TRUE(openApplicationAt(QStringLiteral("Network Drives"))) << trace("DaemonTrace.log").toStdString();
    NetworkDriveBackupSetViewController *page = controller->networkDriveBackupSetViewController();
    ASSERT_NE(page, nullptr);
    NetworkDriveBackupSetView *view = page->view();
    NetworkSystemController *tree = page->networkSystemController();
    ASSERT_TRUE(spinUntil([&] { return tree->userName() == kAccount; }, 30000));
    EXPECT_EQ(view->mNetworkOutline->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Network and External Drives"));
    ASSERT_TRUE(page->addToNetworkDriveSet(share));

    const auto menuAction = [&](const QString &path, const char *name) {
        std::unique_ptr<QMenu> menu(page->treeMenuForIndex(tree->indexForPath(path)));
        QAction *action = menu->findChild<QAction *>(QLatin1String(name));
        EXPECT_NE(action, nullptr) << name;
        return std::make_pair(std::move(menu), action);
    };
    const QString skip = share + QStringLiteral("/skip");
    ASSERT_TRUE(openTo(tree, share, skip).isValid());
    view->mNetworkOutline->expand(tree->indexForPath(share));
    {
        auto [menu, size] = menuAction(share + QStringLiteral("/keep"), "getFolderSize");
        ASSERT_TRUE(size && size->isEnabled());
        size->trigger();
        const QModelIndex keepSize = tree->indexForPath(share + QStringLiteral("/keep")).siblingAtColumn(FileSystemController::Size);
        EXPECT_TRUE(spinUntil([&] { return tree->data(keepSize).toString().contains(QLatin1String("2")); }, 30000))
            << tree->data(keepSize).toString().toStdString();
    }
    {
        const QString keep = share + QStringLiteral("/keep");
        ASSERT_TRUE(openTo(tree, keep, keep + QStringLiteral("/a.txt")).isValid());
        ASSERT_NO_FATAL_FAILURE(addShareFile(keep + QStringLiteral("/late.txt"), "late"));
        auto [menu, refresh] = menuAction(keep, "refreshNode");
        ASSERT_TRUE(refresh && refresh->isEnabled());
        refresh->trigger();
        EXPECT_TRUE(spinUntil([&] { return tree->indexForPath(keep + QStringLiteral("/late.txt")).isValid(); }, 30000));
        EXPECT_TRUE(view->mNetworkOutline->isExpanded(tree->indexForPath(keep)));
    }
    {
        ASSERT_TRUE(openTo(tree, share, skip).isValid());
        auto [menu, exclude] = menuAction(skip, "excludefilePath");
        ASSERT_TRUE(exclude);
        EXPECT_TRUE(exclude->isVisible());
        ASSERT_TRUE(exclude->isEnabled());
        EXPECT_EQ(exclude->text(), QStringLiteral("Exclude this folder from backup"));
        exclude->trigger();
        EXPECT_TRUE(tree->mController()->nodeForPath(skip)->isExcluded());
    }
    EXPECT_EQ(menuAction(skip, "excludefilePath").second->text(), QStringLiteral("Remove this folder from exclude"));
    EXPECT_FALSE(menuAction(QString(), "getFolderSize").second->isEnabled()) << "no row";
    saveScreenshot(view, QStringLiteral("network-drive-tree-excluded"));

    giveTree(home() + QStringLiteral("/.local"));
    giveTree(home() + QStringLiteral("/.config"));
    view->startMappedDriveBackupNow->click();
    ASSERT_TRUE(spinUntil([&] { return !page->isRunning(); }, 180000)) << trace("InteractiveTrace.log").toStdString();
    const QString summary = view->mBackupSummaryTextView->toPlainText();
    // a.txt, late.txt and top.txt; nothing of the excluded folder.
    EXPECT_TRUE(summary.contains(QLatin1String("Files backed up now: 3,"))) << summary.toStdString();
}

// The backup tab shows the network-drive set below the online page while
// the set holds paths: in full, or reduced to a strip by its collapse
// button, which the account's layout record ("ExpendCollapse") keeps for
// the next time the online choice is shown. An emptied set gives the
// online page the whole tab again.
TEST_F(NetworkDrive, TheBackupTabShowsTheNetworkDriveSetBelowTheOnlinePageAndKeepsItsLayout)
{
    const QString share = announceShareWith({{QStringLiteral("plan.txt"), QByteArray(1234, 'p')}});
    ASSERT_TRUE(openApplicationAt(QStringLiteral("Backup"))) << trace("DaemonTrace.log").toStdString();
    DedupBackupContainerViewController *container = controller->backupContainer();
    DedupBackupContainerView *tab = container->view();
    NetworkDriveBackupSetViewController *page = controller->networkDriveBackupSetViewController();
    ASSERT_NE(page, nullptr);
    const QString record = KVAppUser::homePath(QStringLiteral("ExpendCollapse"), {kAccount});
    const auto stored = [&](const char *key) { return PropertyList::readFile(record).toMap().value(QLatin1String(key)).toString(); };
    const auto layoutIs = [&](bool box, bool strip) {
        return spinUntil([&] {
            return tab->mappedBackupContainerBox->isVisibleTo(tab) == box && tab->mappedCollapseBackupContainerBox->isVisibleTo(tab) == strip;
        }, 10000);
    };

    // No network drive in the set: the online page alone.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(record); }, 30000));
    EXPECT_EQ(stored("IsMappedDriveSelectedForBackup"), QStringLiteral("NO"));
    EXPECT_TRUE(layoutIs(false, false));

    ASSERT_TRUE(page->addToNetworkDriveSet(share));
    EXPECT_EQ(stored("IsMappedDriveSelectedForBackup"), QStringLiteral("YES"));
    ASSERT_TRUE(layoutIs(true, false)) << "the whole network-drive box";
    QTreeWidget *list = page->mappedDriveBackupSetViewWidget();
    EXPECT_TRUE(tab->mappedBackupContainerBox->isAncestorOf(list));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), share);
    EXPECT_TRUE(spinUntil([&] { return list->topLevelItem(0)->text(1).endsWith(QLatin1String("B")); }, 30000));
    // The layout settles as a window's would before it is seen.
    spinUntil([] { return false; }, 300);
    const int smallerOnlineArea = tab->scrollView->height();
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("backup-tab-network-drive-box")));
    // At the window's first height the online page keeps its last row (the
    // Backup Now button) in sight beside the box.
    QWidget *backupNow = tab->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"));
    ASSERT_NE(backupNow, nullptr);
    const QWidget *area = tab->scrollView->viewport();
    EXPECT_LE(backupNow->mapTo(area, QPoint(0, backupNow->height())).y(), area->height())
        << "the online area is " << area->height() << " high";
    // While a network-drive backup runs, the box reports it and the tab
    // list's mini progress stays hidden on this tab.
    EXPECT_TRUE(container->networkDriveMiniProgressHidden(true));
    EXPECT_FALSE(container->networkDriveMiniProgressHidden(false));

    tab->expandCollapseBtn->click();
    EXPECT_TRUE(layoutIs(false, true)) << "the strip";
    EXPECT_EQ(stored("IsExpanded"), QStringLiteral("YES"));
    EXPECT_EQ(stored("IsMappedDriveSelectedForBackup"), QStringLiteral("YES"));
    if (tab->isVisible())
        EXPECT_TRUE(spinUntil([&] { return tab->scrollView->height() > smallerOnlineArea; }, 5000)) << tab->scrollView->height();
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("backup-tab-network-drive-strip")));

    // The local choice has the tab to itself; back on the online choice
    // the record gives the strip again.
    tab->localBackupTypeChangeBtn->click();
    EXPECT_TRUE(layoutIs(false, false));
    tab->changeBackupTypeBtn->click();
    EXPECT_TRUE(layoutIs(false, true));

    tab->dropUpButton->click();
    EXPECT_TRUE(layoutIs(true, false));
    EXPECT_EQ(stored("IsExpanded"), QStringLiteral("NO"));

    // The set emptied on the network-drive page: the online page alone,
    // and a network-drive backup's mini progress shows on this tab.
    page->view()->mMappedDriveBackupsetTableView->topLevelItem(0)->setSelected(true);
    page->view()->mRemoveButton->click();
    EXPECT_EQ(stored("IsMappedDriveSelectedForBackup"), QStringLiteral("NO"));
    EXPECT_TRUE(layoutIs(false, false));
    EXPECT_FALSE(container->networkDriveMiniProgressHidden(true));

    // The box's button leads to the network-drive page.
    ASSERT_TRUE(page->addToNetworkDriveSet(share));
    ASSERT_TRUE(layoutIs(true, false));
    tab->mOpenNetworkDrivesButton->click();
    EXPECT_EQ(controller->tabViewController()->view()->mTabView->currentWidget(), page->view());
}
