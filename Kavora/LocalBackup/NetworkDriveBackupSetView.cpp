/*
 * Builds the network-drive page from plain widgets and lays them out. No signal is connected and
 * no file is read here: NetworkDriveBackupSetViewController fills the public widgets, listens to
 * them, and shows or hides the ones that start hidden. The table of the set comes from a static
 * factory, which that controller calls once more for the list shown outside this page, so both
 * tables look and behave alike.
 */
#include "Kavora/LocalBackup/NetworkDriveBackupSetView.h"

#include "Kavora/Controls/ProgressBarView.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

// The table has no parent, so the caller owns it until a layout or another widget takes it.
QTreeWidget *NetworkDriveBackupSetView::makeSetTable()
{
    auto *table = new QTreeWidget;
    // The labels go in before the styling because they create the three header sections that
    // styleSetTable gives their resize modes.
    table->setHeaderLabels({tr("Name"), tr("Size"), tr("Status")});
    styleSetTable(table);
    return table;
}

// Works on a QTreeView, so it serves an item widget as well as a plain view with its own model.
// The columns must exist by now: the modes are set per section, and the loop counts the sections
// present.
void NetworkDriveBackupSetView::styleSetTable(QTreeView *table)
{
    table->setRootIsDecorated(false);
    // A long path keeps its drive and its name in sight.
    table->setTextElideMode(Qt::ElideMiddle);
    // Several rows can be picked at once, and deleteSeletedItems in the controller removes them
    // all in one write.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The size and state columns are as wide as their longest text (a drive
    // that is not connected says so in both); the path takes the rest.
    table->header()->setStretchLastSection(false);
    table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < table->header()->count(); ++column)
        table->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// The widgets start without a parent and become children of the page when the layouts below take
// them, so a widget added here must also go into a layout, or nothing would own or show it.
NetworkDriveBackupSetView::NetworkDriveBackupSetView(QWidget *parent)
    : QWidget(parent), mTitleLabel(new QLabel(tr("Network and External Drives"))), mNetworkDrives(new QListWidget),
      mAddDriveButton(new QPushButton(tr("Add Drive"))), mNetworkOutline(new QTreeView), mSaveButton(new QPushButton(tr("Save"))),
      mMappedDriveBackupsetTableView(makeSetTable()),
      mDefaultLabel(new QLabel(tr("Add a network drive, or folders on it, to back them up to your account"))),
      changeBackupSetButtonMappedDrive(new QPushButton(tr("Add Folder..."))), mRemoveButton(new QPushButton(tr("Remove"))),
      startMappedDriveBackupNow(new QPushButton(tr("Backup Now"))), backupIsInProgressBtnMappedDrive(new QLabel),
      circularProgressMappedDriveBtn(new ProgressBarView),
      mBackupSummaryTextView(new QTextEdit), mMessageLabel(new QLabel)
{
    setObjectName(QStringLiteral("NetworkDriveBackupSetView"));
    QFont title = mTitleLabel->font();
    title.setPointSize(title.pointSize() + 4);
    title.setBold(true);
    mTitleLabel->setFont(title);
    mNetworkDrives->setMaximumHeight(90);
    mDefaultLabel->setAlignment(Qt::AlignCenter);
    mDefaultLabel->setStyleSheet(QStringLiteral("color: grey;"));
    backupIsInProgressBtnMappedDrive->setStyleSheet(QStringLiteral("color: grey;"));
    backupIsInProgressBtnMappedDrive->hide();
    circularProgressMappedDriveBtn->setObjectName(QStringLiteral("circularProgressMappedDriveBtn"));
    // The ring only displays a figure: the mouse passes through it and the keyboard focus skips
    // it.
    circularProgressMappedDriveBtn->setAttribute(Qt::WA_TransparentForMouseEvents);
    circularProgressMappedDriveBtn->unsetCursor();
    circularProgressMappedDriveBtn->setFocusPolicy(Qt::NoFocus);
    circularProgressMappedDriveBtn->hide();
    mBackupSummaryTextView->setReadOnly(true);
    mBackupSummaryTextView->setMaximumHeight(150);
    mBackupSummaryTextView->hide();
    mMessageLabel->setWordWrap(true);
    mMessageLabel->setStyleSheet(QStringLiteral("color: rgb(180, 40, 40);"));
    // A style sheet replaces the native look, so the disabled state needs its own paler rule, or
    // the button would keep the same blue when it cannot be pressed.
    startMappedDriveBackupNow->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(0, 104, 178); color: white; padding: 6px 18px; border-radius: 4px; }"
                       "QPushButton:disabled { background: rgb(169, 214, 244); }"));

    auto *drives = new QGroupBox(tr("Mounted network and external drives"));
    auto *drivesBox = new QHBoxLayout(drives);
    drivesBox->addWidget(mNetworkDrives, 1);
    drivesBox->addWidget(mAddDriveButton, 0, Qt::AlignTop);

    mNetworkOutline->setObjectName(QStringLiteral("mNetworkOutline"));
    mSaveButton->setObjectName(QStringLiteral("mSaveButton"));
    auto *tree = new QGroupBox(tr("Choose files and folders on the drives"));
    auto *treeBox = new QVBoxLayout(tree);
    treeBox->addWidget(mNetworkOutline, 1);
    auto *save = new QHBoxLayout;
    save->addStretch();
    save->addWidget(mSaveButton);
    treeBox->addLayout(save);

    auto *set = new QGroupBox(tr("Network drive backup set"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(changeBackupSetButtonMappedDrive);
    buttons->addWidget(mRemoveButton);
    buttons->addStretch();
    buttons->addWidget(backupIsInProgressBtnMappedDrive);
    buttons->addWidget(circularProgressMappedDriveBtn);
    buttons->addWidget(startMappedDriveBackupNow);
    auto *setBox = new QVBoxLayout(set);
    setBox->addWidget(mMappedDriveBackupsetTableView);
    setBox->addWidget(mDefaultLabel);
    setBox->addLayout(buttons);

    // Giving the layout this widget installs it on the page. The tree and the set share the spare
    // height at about 2 to 1, so 300 spare pixels go roughly 200 to the tree and 100 to the set.
    auto *page = new QVBoxLayout(this);
    page->addWidget(mTitleLabel);
    page->addWidget(drives);
    page->addWidget(tree, 2);
    page->addWidget(set, 1);
    page->addWidget(mBackupSummaryTextView);
    page->addWidget(mMessageLabel);
}
