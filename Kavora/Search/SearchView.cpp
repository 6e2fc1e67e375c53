/*
 * Lays out one page, used for the search and the trash alike, from the title line down to the row
 * of delete, share and trash buttons. It connects no button: SearchViewController does so through
 * the public members, and shows or hides what the trash, a local backup or the kind of account
 * calls for. The view's own part at run time is the hint in the field and the shown() signal, on
 * which the controller lists the trash or sets the hint.
 */
#include "Kavora/Search/SearchView.h"

#include "Kavora/Restore/NamedWidget.h"
#include "Kavora/Restore/RestoreRunControls.h"
#include "Kavora/Search/SearchHitModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

SearchView::SearchView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchView"));
    auto *layout = new QVBoxLayout(this);
    mTitleLabel = pageTitle(tr("Search"));
    backButton = named<QPushButton>("backButton", tr("Back to Restore"));
    auto *head = new QHBoxLayout;
    head->addWidget(mTitleLabel);
    head->addStretch();
    head->addWidget(backButton);
    layout->addLayout(head);

    auto *find = new QHBoxLayout;
    mSearchField = named<QLineEdit>("mSearchField");
    // Needs mSearchField, so it comes after the line that makes it.
    showSearchScope(false);
    mSearchField->setClearButtonEnabled(true);
    find->addWidget(mSearchField, 1);
    mSearchButton = named<QPushButton>("mSearchButton", tr("Search"));
    mSearchButton->setDefault(true);
    // The trash page hides the field: the button keeps its own width.
    mSearchButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    find->addWidget(mSearchButton, 0, Qt::AlignLeft);
    layout->addLayout(find);

    auto *status = new QHBoxLayout;
    checkAllButton = named<QCheckBox>("checkAllButton", tr("Select all"));
    checkAllButton->setTristate(true);
    status->addWidget(checkAllButton);
    mBackupPathLabel = named<QLabel>("mBackupPathLabel");
    status->addWidget(mBackupPathLabel);
    status->addStretch();
    mContinuousProgress = named<QProgressBar>("mContinuousProgress");
    // An equal minimum and maximum make the bar a busy sign without a percentage: how long a
    // search takes is not known.
    mContinuousProgress->setRange(0, 0);
    mContinuousProgress->setMaximumWidth(120);
    mContinuousProgress->setTextVisible(false);
    mContinuousProgress->hide();
    status->addWidget(mContinuousProgress);
    mOpLabel = named<QLabel>("mOpLabel");
    status->addWidget(mOpLabel);
    mOutputLabel = named<QLabel>("mOutputLabel");
    status->addWidget(mOutputLabel);
    mPreviousButton = named<QPushButton>("mPreviousButton", tr("◀"));
    mPreviousButton->setToolTip(tr("Previous page"));
    mPreviousButton->setMaximumWidth(40);
    mNextButton = named<QPushButton>("mNextButton", tr("▶"));
    mNextButton->setToolTip(tr("Next page"));
    mNextButton->setMaximumWidth(40);
    status->addWidget(mPreviousButton);
    status->addWidget(mNextButton);
    layout->addLayout(status);

    mTableView = named<QTableView>("mTableView");
    // The table owns the model, so both go together.
    mHits = new SearchHitModel(mTableView);
    mTableView->setModel(mHits);
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // This turns off text editors alone. A click on a check box still reaches the model through
    // the table's delegate.
    mTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTableView->verticalHeader()->hide();
    mTableView->setAlternatingRowColors(true);
    // The numbers here follow SearchHitModel::Column: 0 is the name, which takes the width left
    // over, then size, date and version. A new column in that enum moves them.
    mTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    mTableView->setColumnWidth(1, 100);
    mTableView->setColumnWidth(2, 160);
    mTableView->setColumnWidth(3, 70);
    // With this policy the table emits customContextMenuRequested, from which the controller
    // builds the menu of a row.
    mTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    itemsPlaceHolder = named<QLabel>("itemsPlaceHolder", tr("Type a name above and press Search to find your backed-up files."));
    itemsPlaceHolder->setAlignment(Qt::AlignCenter);
    itemsPlaceHolder->setWordWrap(true);
    itemsPlaceHolder->setForegroundRole(QPalette::PlaceholderText);
    // The empty state sits in the middle of the empty list, where the eye
    // looks for the results; clicks go through to the list.
    itemsPlaceHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A layout on the viewport, not on the table, keeps the text centred over the rows' area below
    // the header and follows its size. It also makes the viewport the label's parent.
    auto *emptyState = new QVBoxLayout(mTableView->viewport());
    emptyState->addWidget(itemsPlaceHolder, 0, Qt::AlignCenter);
    auto *results = new QWidget;
    auto *resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->addWidget(mTableView, 1);
    // Vertical, because the controller adds the versions panel as the second child, which puts it
    // below the hits.
    mSplitView = named<QSplitter>("mSplitView", Qt::Vertical);
    mSplitView->addWidget(results);
    // Neither the hits nor the versions panel can be dragged down to nothing.
    mSplitView->setChildrenCollapsible(false);
    layout->addWidget(mSplitView, 1);

    // The row's field and button are set through the two members passed in, and the layout
    // returned takes the page's own two buttons after them.
    auto *restore = restoreDestinationRow(mRestoreDestinationLabel, mrRestoreDestinationButton);
    mVersionsButton = named<QPushButton>("mVersionsButton", tr("Show Versions"));
    restore->addWidget(mVersionsButton);
    mRestoreButton = named<QPushButton>("mRestoreButton", tr("Restore Now"));
    restore->addWidget(mRestoreButton);
    layout->addLayout(restore);
    mRestoreRunControls = new RestoreRunControls;
    layout->addWidget(mRestoreRunControls);
    // The application's own transfer of an older account's files: how far
    // it is, its elapsed time, and Stop.
    mTransferRow = new QWidget;
    mTransferRow->setObjectName(QStringLiteral("mTransferRow"));
    auto *transfer = new QHBoxLayout(mTransferRow);
    transfer->setContentsMargins(0, 0, 0, 0);
    mTransferProgress = named<QProgressBar>("mTransferProgress");
    // The controller sets the range to 0, 0 while an older account's transfer does not know its
    // total yet, and back to 0, 100 when it does.
    mTransferProgress->setRange(0, 100);
    mTransferProgress->setMaximumWidth(220);
    transfer->addWidget(mTransferProgress);
    mTransferLabel = named<QLabel>("mTransferLabel");
    transfer->addWidget(mTransferLabel, 1);
    mTransferElapsedLabel = named<QLabel>("mTransferElapsedLabel");
    transfer->addWidget(mTransferElapsedLabel);
    // Shown for the restores the page's own transfer can hold.
    mTransferPauseButton = named<QPushButton>("mTransferPauseButton", tr("Pause"));
    mTransferPauseButton->hide();
    transfer->addWidget(mTransferPauseButton);
    mTransferStopButton = named<QPushButton>("mTransferStopButton", tr("Stop"));
    transfer->addWidget(mTransferStopButton);
    // The row appears when a transfer starts (operationDidStart) and goes when it ends
    // (endOwnTransfer).
    mTransferRow->hide();
    layout->addWidget(mTransferRow);
    mRestoreSummaryPanel = restoreSummaryPanel(mRestoreSummaryTextView);
    layout->addWidget(mRestoreSummaryPanel);

    auto *trash = new QHBoxLayout;
    mDeleteButton = named<QPushButton>("mDeleteButton", tr("Delete"));
    mDeleteButton->setToolTip(tr("Move the ticked items to the trash of your account"));
    trash->addWidget(mDeleteButton);
    mShareButton = named<QPushButton>("mShareButton", tr("Share"));
    mShareButton->setToolTip(tr("Share the ticked items through a web link"));
    trash->addWidget(mShareButton);
    mPutBackButton = named<QPushButton>("mPutBackButton", tr("Put Back"));
    mPutBackButton->setToolTip(tr("Move the ticked items back to where they were deleted from"));
    mDeleteForeverButton = named<QPushButton>("mDeleteForeverButton", tr("Delete Forever"));
    mEmptyTrashButton = named<QPushButton>("mEmptyTrashButton", tr("Empty Trash"));
    trash->addWidget(mPutBackButton);
    trash->addWidget(mDeleteForeverButton);
    trash->addStretch();
    trash->addWidget(mEmptyTrashButton);
    // The page starts as the search page. For the trash, makeView of the controller shows these
    // three and hides Delete and Share.
    for (QPushButton *button : {mPutBackButton, mDeleteForeverButton, mEmptyTrashButton})
        button->hide();
    layout->addLayout(trash);
}

void SearchView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Emitted at each showing, also when the user comes back to the page, so a listener must bear
    // being called again.
    emit shown();
}

void SearchView::showSearchScope(bool localDisk)
{
    mSearchField->setPlaceholderText(localDisk ? tr("Search your local disk") : tr("Name of a file, or a pattern such as *.pdf"));
}
