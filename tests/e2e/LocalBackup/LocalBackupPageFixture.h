#pragma once
// The local backup page of the real application with the real daemon:
// alice signs in through the form and opens the page; a drive attached for
// the test goes away at the end. The page's Restore leads to the restore
// page on the destination's backup, where the test restores. The Wi-Fi
// device and network-drive pages' tests drive the same page.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "tests/e2e/LocalBackup/AttachedDrive.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "Kavora/Backup/DedupBackupContainerViewController.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "tests/e2e/Support/RestoreTreeOpening.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "tests/Support/SpinUntil.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

class LocalBackupPageFixture : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
        drive.detach();
    }

    // Starts the daemon and the application, signs in and shows the tab
    // with that title; false when any step fails.
    bool openApplicationAt(const QString &title)
    {
        signIn();
        startDaemon();
        controller = std::make_unique<KVMainController>();
        if (!signInThroughTheForm(*controller))
            return false;
        const int row = int(controller->tabViewController()->rowTitles().indexOf(title));
        if (row < 0)
            return false;
        controller->tabViewController()->selectRow(row);
        return true;
    }

    // The backup tab with the local choice, as a user reaches the page.
    LocalBackupViewController *openPage()
    {
        if (!openApplicationAt(QStringLiteral("Backup")))
            return nullptr;
        controller->backupContainer()->view()->localBackupTypeChangeBtn->click();
        return controller->localBackupViewController();
    }

    // Presses the button and waits until the page's operation ends.
    static bool runToTheEnd(LocalBackupViewController *page, QPushButton *button, const QString &runningShot)
    {
        button->click();
        if (!page->isRunning())
            return false;
        saveScreenshot(page->view(), runningShot);
        return spinUntil([&] { return !page->isRunning(); }, 180000);
    }

    // The page's Restore, as a user presses it: the restore page shows the
    // destination's backup, where the backed-up data folder of the only
    // computer on it is ticked and restored into the folder. The restore
    // page, once the restore ended; null when a step failed.
    RemoteViewController *restoreFromTheDestination(LocalBackupViewController *page, const QString &into, const QString &shot)
    {
        RemoteViewController *restore = tickOnTheDestination(page, data(), into);
        if (!restore)
            return nullptr;
        saveScreenshot(restore->restoreView(), shot);
        restore->restoreView()->mRestoreButton->click();
        if (!restore->isRestoreRunning() || !spinUntil([&] { return !restore->isRestoreRunning(); }, 180000))
            return nullptr;
        return restore;
    }

    // The page's Restore up to the tick: the restore page on the
    // destination's backup with the folder (a path of this computer) of the
    // only computer on it ticked, to be restored into the folder given;
    // null when a step failed.
    RemoteViewController *tickOnTheDestination(LocalBackupViewController *page, const QString &folder, const QString &into)
    {
        const QStringList computers = page->computersOnDestination();
        if (computers.size() != 1)
            return nullptr;
        page->view()->mRestoreNowButton->click();
        RemoteViewController *restore = controller->remoteViewController();
        RestoreView *view = restore->restoreView();
        if (controller->tabViewController()->currentPage() != view || restore->localRestoreSource() != page->destination())
            return nullptr;
        RestoreTreeModel *tree = restore->treeModel();
        const QString itemPath = computers.constFirst() + folder;
        if (!spinUntil([&] { return tree->isFetched(QString()); }, 30000) || !openRestoreTreeFolders(tree, view->mOutlineView, itemPath))
            return nullptr;
        tree->setData(tree->indexForPath(itemPath), Qt::Checked, Qt::CheckStateRole);
        if (!spinUntil([&] { return !restore->restoresetViewController()->restoreFiles().isEmpty(); }, 5000))
            return nullptr;
        restore->setRestoreDestination(into);
        return restore;
    }

    QString destinationFile() const { return KVAppUser::homePath(QStringLiteral("DestinationDrivePath"), {kAccount}); }

    std::unique_ptr<KVMainController> controller;
    AttachedDrive drive;
};
