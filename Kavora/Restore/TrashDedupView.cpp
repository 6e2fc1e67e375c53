#include "Kavora/Restore/TrashDedupView.h"

#include "Kavora/Restore/NamedWidget.h"
#include "Kavora/Restore/RestoreRunControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

TrashDedupView::TrashDedupView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TrashDedupView"));
    auto *layout = new QVBoxLayout(this);
    auto *title = pageTitle(tr("Trash"));
    trashBackBtn = named<QPushButton>("trashBackBtn", tr("Back to Restore"));
    refreshButton = named<QPushButton>("refreshButton", tr("Refresh"));
    auto *head = new QHBoxLayout;
    head->addWidget(title);
    head->addStretch();
    head->addWidget(trashBackBtn);
    head->addWidget(refreshButton);
    layout->addLayout(head);
    mMachineNameLbl = named<QLabel>("mMachineNameLbl");
    layout->addWidget(mMachineNameLbl);
    layout->addWidget(named<QLabel>("trashLabel", tr("Tick the deleted files and folders to put back where they were, or to restore into a folder.")));
    mOutlineView = named<QTreeView>("mOutlineView");
    mOutlineView->setUniformRowHeights(true);
    mOutlineView->setAlternatingRowColors(true);
    trashRefreshGuide = refreshGuide("trashRefreshGuide", tr("Items you just deleted show here after a Refresh."));
    layout->addWidget(trashRefreshGuide);
    mTreeAndVersions = named<QSplitter>("mTreeAndVersions", Qt::Vertical);
    mTreeAndVersions->addWidget(mOutlineView);
    mTreeAndVersions->setChildrenCollapsible(false);
    mSplitView = named<QSplitter>("mSplitView", Qt::Horizontal);
    mSplitView->addWidget(mTreeAndVersions);
    mSplitView->setChildrenCollapsible(false);
    layout->addWidget(mSplitView, 1);
    mOpLabel = named<QLabel>("mOpLabel");
    mOpLabel->setWordWrap(true);
    layout->addWidget(mOpLabel);
    layout->addLayout(restoreDestinationRow(mRestoreDestinationLabel, mrRestoreDestinationButton));
    auto *actions = new QHBoxLayout;
    mEmptyTrashNowBtn = named<QPushButton>("mEmptyTrashNowBtn", tr("Empty Trash"));
    mPutBackFilesBtn = named<QPushButton>("mPutBackFilesBtn", tr("Put Back"));
    mPutBackFilesBtn->setDefault(true);
    actions->addWidget(mEmptyTrashNowBtn);
    actions->addStretch();
    mRestoreNowBtn = named<QPushButton>("mRestoreNowBtn", tr("Restore"));
    actions->addWidget(mRestoreNowBtn);
    actions->addWidget(mPutBackFilesBtn);
    layout->addLayout(actions);
    mRestoreRunControls = new RestoreRunControls;
    layout->addWidget(mRestoreRunControls);
    mRestoreSummaryPanel = restoreSummaryPanel(mRestoreSummaryTextView);
    layout->addWidget(mRestoreSummaryPanel);
}
