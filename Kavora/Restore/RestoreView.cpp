/*
 * Builds the widgets of the restore page and lays them out from top to bottom, from the heading
 * row and the tree to the progress panel and the summary. Nothing here reacts to a click: the
 * widgets are public members, and their signals are there for a controller to connect. Parts that
 * belong to one state of the page, such as the snapshot row, are created with the rest and start
 * hidden, so showing them later needs no building. The one piece of behaviour is the shown signal,
 * sent with the page's show event.
 */
#include "Kavora/Restore/RestoreView.h"

#include "Kavora/Restore/RestoreRunControls.h"

#include "Kavora/Restore/NamedWidget.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

// The header gives the members no initial value, so each has to be set here before anything reads
// it. The widgets are made without a parent and get one when their layout or splitter is joined to
// the page, which then deletes them with itself.
RestoreView::RestoreView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RestoreView"));
    auto *layout = new QVBoxLayout(this);
    auto *title = pageTitle(tr("Restore"));
    mRefreshButton = named<QPushButton>("mRefreshButton", tr("Refresh"));
    mSnapShotForDedup = named<QPushButton>("snapShotForDedup", tr("Snapshot…"));
    mSnapShotForDedup->setToolTip(tr("Browse your files as they were backed up at a past moment"));
    // An explicit hide also keeps the button hidden when the page is shown, which otherwise shows
    // its children along with it.
    mSnapShotForDedup->hide();
    mDestination = named<QComboBox>("mDestination");
    mDestination->setToolTip(tr("Where to restore from: your online account or a drive with a local backup"));
    // The box follows its entries whenever they change. Qt's default would keep the width worked
    // out at the first show, and longer names added later would be cut.
    mDestination->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mNickName = named<QComboBox>("mNickName");
    mNickName->setToolTip(tr("Which computer's local backup to show"));
    mNickName->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mNickName->hide();
    auto *head = new QHBoxLayout;
    head->addWidget(title);
    head->addStretch();
    head->addWidget(mDestination);
    head->addWidget(mNickName);
    head->addWidget(mSnapShotForDedup);
    mSnapshotsSwitch = named<QPushButton>("mSnapshotsSwitch", tr("Turn Snapshots On"));
    mSnapshotsSwitch->setToolTip(tr("Have the service keep nightly snapshots of your account"));
    mSnapshotsSwitch->hide();
    head->addWidget(mSnapshotsSwitch);
    mViewTrashButton = named<QPushButton>("mViewTrashButton", tr("Trash"));
    mViewTrashButton->setToolTip(tr("Files and folders deleted from your account"));
    head->addWidget(mViewTrashButton);
    mSearchButton = named<QPushButton>("mSearchButton", tr("Search…"));
    mSearchButton->setToolTip(tr("Find backed-up files by name"));
    head->addWidget(mSearchButton);
    head->addWidget(mRefreshButton);
    layout->addLayout(head);
    mSnapshotBackupLabel = named<QLabel>("snapshotBackupLabel");
    mChangeDateBtn = named<QPushButton>("changeDateBtn", tr("Change Date…"));
    mBackButton = named<QPushButton>("backButton", tr("Back to Current Files"));
    auto *snapshot = new QHBoxLayout;
    snapshot->addWidget(mSnapshotBackupLabel, 1);
    snapshot->addWidget(mChangeDateBtn);
    snapshot->addWidget(mBackButton);
    layout->addLayout(snapshot);
    // The three parts of the snapshot row are hidden and a row of hidden widgets takes no height.
    // The casts give the braced list one element type, as a label and a button pointer have none
    // in common to deduce.
    for (QWidget *part : {static_cast<QWidget *>(mSnapshotBackupLabel), static_cast<QWidget *>(mChangeDateBtn),
                          static_cast<QWidget *>(mBackButton)})
        part->hide();
    mRestoreLabel = named<QLabel>("restoreLabel", tr("Tick the files and folders to get back from your account."));
    layout->addWidget(mRestoreLabel);
    mImgViewRefreshGuide = refreshGuide("mImgViewRefreshGuide", tr("Files backed up since this list was read show here after a Refresh."));
    layout->addWidget(mImgViewRefreshGuide);

    mOutlineView = named<QTreeView>("mOutlineView");
    // The view measures one row and uses its height for the others, which keeps a folder of many
    // rows quick to lay out. It holds only while no row needs to be taller than the rest.
    mOutlineView->setUniformRowHeights(true);
    mOutlineView->setAlternatingRowColors(true);
    mSplitView = named<QSplitter>("mSplitView", Qt::Vertical);
    mSplitView->addWidget(mOutlineView);
    // A pane can be dragged down to its minimum size but not to nothing, where a user might not
    // find it again.
    mSplitView->setChildrenCollapsible(false);
    mRestoreSetSplitView = named<QSplitter>("mRestoreSetSplitView", Qt::Horizontal);
    mRestoreSetSplitView->addWidget(mSplitView);
    mRestoreSetSplitView->setChildrenCollapsible(false);
    // The stretch of 1 gives the splitters the page's spare height; the other rows keep to what
    // they need.
    layout->addWidget(mRestoreSetSplitView, 1);
    mStatusLabel = named<QLabel>("mStatusLabel");
    mStatusLabel->setWordWrap(true);
    layout->addWidget(mStatusLabel);

    // The helper makes the row and sets the two members passed to it; the buttons below are
    // appended after its own widgets.
    auto *destination = restoreDestinationRow(mRestoreDestinationLabel, mrRestoreDestinationButton);
    mRestoreButton = named<QPushButton>("mRestoreButton", tr("Restore"));
    mRestoreButton->setDefault(true);
    destination->addWidget(mRestoreButton);
    mRestoreScheduleButton = named<QPushButton>("mRestoreScheduleButton", tr("Schedule"));
    mRestoreScheduleButton->setToolTip(tr("Schedule the restore for a future date and time"));
    destination->addWidget(mRestoreScheduleButton);
    mShareFileBUtton = named<QPushButton>("mShareFileBUtton", tr("Share…"));
    mShareFileBUtton->setToolTip(tr("A web link to the ticked files and folders"));
    destination->addWidget(mShareFileBUtton);
    layout->addLayout(destination);

    mProgressPanel = named<QFrame>("mProgressPanel");
    // The layout belongs to the panel, so what is added to it becomes the panel's child and one
    // hide or show of the panel covers it all.
    auto *progress = new QVBoxLayout(mProgressPanel);
    mOpLabel = named<QLabel>("mOpLabel");
    mOutputLabel = named<QLabel>("mOutputLabel");
    mOutputLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mProgressBar = named<QProgressBar>("mProgressBar");
    mProgressBar->setRange(0, 100);
    progress->addWidget(mOpLabel);
    progress->addWidget(mProgressBar);
    progress->addWidget(mOutputLabel);
    mRunControls = new RestoreRunControls;
    // The panel's own line above says what the restore does.
    mRunControls->mRunStatusLabel->hide();
    mRunControls->setShowsProgress(false);
    progress->addWidget(mRunControls);
    mProgressPanel->hide();
    layout->addWidget(mProgressPanel);

    mRestoreSummaryPanel = restoreSummaryPanel(mRestoreSummaryTextView);
    auto *summaryButtons = new QHBoxLayout;
    summaryButtons->addStretch(1);
    mSummaryViewLogButton = named<QPushButton>("viewLogButton", tr("View Log"));
    mSummaryLocateButton = named<QPushButton>("locateButton", tr("Locate"));
    mSummaryCloseButton = named<QPushButton>("closeSummaryButton", tr("Close"));
    for (QPushButton *button : {mSummaryViewLogButton, mSummaryLocateButton, mSummaryCloseButton})
        summaryButtons->addWidget(button);
    // The cast is not checked at run time: it relies on restoreSummaryPanel giving its panel a
    // QVBoxLayout, and must change with it.
    static_cast<QVBoxLayout *>(mRestoreSummaryPanel->layout())->addLayout(summaryButtons);
    layout->addWidget(mRestoreSummaryPanel);
}

// Qt sends this event just before the page appears, and again when a minimised window comes back,
// so shown can come many times in the page's life. A slot connected directly runs before the page
// is painted.
void RestoreView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit shown();
}
