#pragma once
// The local backup page of the real application with the real daemon:
// alice signs in through the form and opens the page; a drive attached for
// the test goes away at the end. The Wi-Fi device and network-drive pages'
// tests drive the same page.
#include "ApplicationRoadFixture.h"
#include "AttachedDrive.h"
#include "DedupBackupContainerView.h"
#include "DedupBackupContainerViewController.h"
#include "KVAppUser.h"
#include "KVMainController.h"
#include "KVTabViewController.h"
#include "LocalBackupViewController.h"
#include "SpinUntil.h"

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

    QString destinationFile() const { return KVAppUser::homePath(QStringLiteral("DestinationDrivePath"), {kAccount}); }

    std::unique_ptr<KVMainController> controller;
    AttachedDrive drive;
};
