/*
 * Builds the widgets of the local backup page once and lays them out from top to bottom. It
 * connects no button; whoever holds the view reaches the widgets through its public members and
 * gives them their behaviour. Parts that belong to a passing state, such as a run, a search, a
 * mount, a lock or a summary, start hidden and wait to be shown. DestinationMenu sends a signal
 * ahead of the opening of its list.
 */
#include "Kavora/LocalBackup/LocalBackupView.h"

#include "Kavora/Controls/NSButtonHover.h"
#include "Kavora/LocalBackup/NetworkDriveBackupSetView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTreeView>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

// The signal goes out before the base class shows the list, so what a directly connected slot does
// to the menu is done by the time the list is on screen.
void DestinationMenu::showPopup()
{
    emit listOpening();
    QComboBox::showPopup();
}

// The widgets are made without a parent and get one when the layout that holds them is set on its
// widget. One added here must also go into a layout, or it would open as a window of its own when
// shown and would not be deleted with the page.
LocalBackupView::LocalBackupView(QWidget *parent)
    : QWidget(parent), mTitleLabel(new QLabel(tr("Local Backup"))), mVolumes(new DestinationMenu),
      mOtherLocationButton(new QPushButton(tr("Other location..."))), locationRefresh(new QPushButton(tr("Find Wi-Fi devices"))),
      refreshIndicator(new QLabel(tr("Searching for Wi-Fi devices..."))),
      mountProgress(new QLabel(tr("Connecting to the Wi-Fi device..."))), mSpaceLabel(new QLabel), mAccountDetailsLabel(new QLabel),
      mLocalBackupSetTableView(new QTreeView), mTotalsLabel(new QLabel), mDefaultLabel(new QLabel(tr("Add files and folders to back up to the destination"))),
      localChangeBackupSetButton(new QPushButton(tr("Change..."))), localLockImage(new QLabel(tr("Locked by your administrator"))), mRemoveButton(new QPushButton(tr("Remove"))),
      localStartBackupImmdtly(new QPushButton(tr("Backup Now"))), localProgressArea(new QWidget),
      mBackupSummaryTextView(new QTextEdit), mBackupPathLink(new QPushButton), mRestoreNowButton(new QPushButton(tr("Restore"))),
      mScheduleNowLink(new QPushButton(tr("Schedule Now"))), mViewExcludeLink(new QPushButton(tr("View Exclude"))),
      mViewLogLink(new QPushButton(tr("View Log"))), mMessageLabel(new QLabel)
{
    setObjectName(QStringLiteral("LocalBackupView"));
    mLocalBackupSetTableView->setObjectName(QStringLiteral("mLocalBackupSetTableView"));
    mTotalsLabel->setObjectName(QStringLiteral("mTotalsLabel"));
    // The names the visual help's guides find them by.
    mVolumes->setObjectName(QStringLiteral("volumesPopUpButton"));
    localStartBackupImmdtly->setObjectName(QStringLiteral("localStartBackupImmdtly"));
    mScheduleNowLink->setObjectName(QStringLiteral("mScheduleNowLink"));
    mTotalsLabel->hide();
    QFont title = mTitleLabel->font();
    // Taken from the label's own font, so that the title stays above the rest at another system
    // font size: 10 points become 14.
    title.setPointSize(title.pointSize() + 4);
    title.setBold(true);
    mTitleLabel->setFont(title);
    // Wrapped, a long message grows downwards instead of widening the page.
    mMessageLabel->setWordWrap(true);
    mMessageLabel->setStyleSheet(QStringLiteral("color: rgb(180, 40, 40);"));
    mDefaultLabel->setAlignment(Qt::AlignCenter);
    mDefaultLabel->setStyleSheet(QStringLiteral("color: grey;"));
    mBackupSummaryTextView->setReadOnly(true);
    mBackupSummaryTextView->setMaximumHeight(150);
    mBackupSummaryTextView->hide();
    mBackupPathLink->setObjectName(QStringLiteral("mBackupPathLink"));
    // Gets the look of a link while it has no text yet; the path comes with a run's summary.
    NSButtonHover::setHyperlinkWithTextField(mBackupPathLink, QString());
    mBackupPathLink->hide();
    localStartBackupImmdtly->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(0, 104, 178); color: white; padding: 6px 18px; border-radius: 4px; }"
                       "QPushButton:disabled { background: rgb(169, 214, 244); }"));
    for (QLabel *busy : {refreshIndicator, mountProgress}) {
        busy->setStyleSheet(QStringLiteral("color: grey;"));
        busy->hide();
    }
    // The progress panel is added to this layout from outside, so the layout has to exist once the
    // view is made.
    localProgressArea->setLayout(new QVBoxLayout);
    localProgressArea->layout()->setContentsMargins(0, 0, 0, 0);
    localProgressArea->hide();

    auto *destination = new QGroupBox(tr("Destination"));
    auto *destinationRow = new QHBoxLayout;
    // A drive's long mount path is elided in the menu, never widening the page.
    mVolumes->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mVolumes->setMinimumContentsLength(24);
    destinationRow->addWidget(mVolumes, 1);
    destinationRow->addWidget(mOtherLocationButton);
    destinationRow->addWidget(locationRefresh);
    auto *destinationBox = new QVBoxLayout(destination);
    destinationBox->addLayout(destinationRow);
    auto *statusRow = new QHBoxLayout;
    // The stretch goes to the free-space text, which keeps the two busy lines at the right edge.
    statusRow->addWidget(mSpaceLabel, 1);
    statusRow->addWidget(refreshIndicator);
    statusRow->addWidget(mountProgress);
    destinationBox->addLayout(statusRow);
    mAccountDetailsLabel->setObjectName(QStringLiteral("mAccountDetailsLabel"));
    mAccountDetailsLabel->setStyleSheet(QStringLiteral("color: grey;"));
    mAccountDetailsLabel->hide();
    destinationBox->addWidget(mAccountDetailsLabel);

    auto *set = new QGroupBox(tr("Local backup set"));
    set->setObjectName(QStringLiteral("localBackupSetBox"));
    // Kept as a member so that the set and its buttons can be hidden in one step while a run's
    // progress is shown.
    localBackupSetBox = set;
    auto *setButtons = new QHBoxLayout;
    setButtons->addWidget(localChangeBackupSetButton);
    localLockImage->setObjectName(QStringLiteral("localLockImage"));
    localLockImage->hide();
    setButtons->addWidget(localLockImage);
    setButtons->addWidget(mRemoveButton);
    setButtons->addStretch();
    setButtons->addWidget(localStartBackupImmdtly);
    auto *setBox = new QVBoxLayout(set);
    setBox->addWidget(mLocalBackupSetTableView);
    setBox->addWidget(mDefaultLabel);
    setBox->addWidget(mTotalsLabel);
    setBox->addLayout(setButtons);

    auto *restore = new QGroupBox(tr("Restore from the destination"));
    auto *restoreRow = new QHBoxLayout(restore);
    auto *restoreHint = new QLabel(tr("Browse what the destination holds on the restore page and choose what to restore."));
    restoreHint->setWordWrap(true);
    restoreRow->addWidget(restoreHint, 1);
    restoreRow->addWidget(mRestoreNowButton);

    auto *links = new QHBoxLayout;
    for (QPushButton *link : {mScheduleNowLink, mViewExcludeLink, mViewLogLink}) {
        NSButtonHover::setHyperlinkWithTextField(link, link->text());
        links->addWidget(link);
    }
    links->addStretch();

    auto *page = new QVBoxLayout(this);
    page->addWidget(mTitleLabel);
    page->addWidget(destination);
    // The set and the progress area have the same stretch and are shown in turn, so the one in
    // sight takes the spare height.
    page->addWidget(set, 1);
    page->addWidget(localProgressArea, 1);
    page->addWidget(mBackupSummaryTextView);
    // Aligned to the left, the link is as wide as its text; otherwise the button would fill the
    // row and react to clicks far beside the text.
    page->addWidget(mBackupPathLink, 0, Qt::AlignLeft);
    page->addWidget(restore);
    page->addLayout(links);
    page->addWidget(mMessageLabel);
}
