#include "CommonSources/LogPage/LogView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QTextBrowser *textView(const char *name)
{
    auto *view = new QTextBrowser;
    view->setObjectName(QLatin1String(name));
    view->setOpenExternalLinks(true);
    view->setLineWrapMode(QTextEdit::NoWrap);
    return view;
}

// A tab page holding one text view.
QWidget *tab(QTextBrowser *view, const char *name)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return page;
}

} // namespace

LogView::LogView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("logView"));
    headerLabel = new QLabel(tr("Logs"));
    headerLabel->setObjectName(QStringLiteral("headerLabel"));
    QFont title = headerLabel->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    headerLabel->setFont(title);

    mPopupButton = new QComboBox;
    mPopupButton->setObjectName(QStringLiteral("mPopupButton"));
    mKindPopupButton = new QComboBox;
    mKindPopupButton->setObjectName(QStringLiteral("mKindPopupButton"));

    mDeleteButton = new QPushButton(tr("Delete"));
    mDeleteButton->setObjectName(QStringLiteral("mDeleteButton"));
    mDeleteButton->setEnabled(false);
    mExportButton = new QPushButton(tr("Export…"));
    mExportButton->setObjectName(QStringLiteral("mExportButton"));
    mExportButton->setEnabled(false);

    mTableView = new QTableWidget(0, 5);
    mTableView->setObjectName(QStringLiteral("mTableView"));
    mTableView->setHorizontalHeaderLabels({tr("Operation"), tr("Start time"), tr("Duration"), tr("Status"), tr("Files")});
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTableView->verticalHeader()->hide();
    mTableView->setAlternatingRowColors(true);
    mTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mTableView->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    mEmptyLabel = new QLabel(tr("No operation was logged in this period. Choose a longer period or another "
                                "kind above; each backup's log appears here when it ends."));
    mEmptyLabel->setObjectName(QStringLiteral("mEmptyLabel"));
    mEmptyLabel->setAlignment(Qt::AlignCenter);
    mEmptyLabel->setWordWrap(true);

    mSummaryView = textView("mSummaryView");
    mDetailView = textView("mDetailView");
    mTabView = new QTabWidget;
    mTabView->setObjectName(QStringLiteral("mTabView"));
    mSummaryTab = tab(mSummaryView, "mSummaryTab");
    mDetailsTab = tab(mDetailView, "mDetailsTab");
    mTabView->addTab(mSummaryTab, tr("Summary"));
    mTabView->addTab(mDetailsTab, tr("Details"));

    mUploadView = textView("mUploadView");
    mDownloadView = textView("mDownloadView");
    mRenameView = textView("mRenameView");
    mDeleteView = textView("mDeleteView");
    mSyncTabView = new QTabWidget;
    mSyncTabView->setObjectName(QStringLiteral("mSyncTabView"));
    mSyncTabView->addTab(tab(mUploadView, "mUploadTab"), tr("Uploaded"));
    mSyncTabView->addTab(tab(mDownloadView, "mDownloadTab"), tr("Downloaded"));
    mSyncTabView->addTab(tab(mRenameView, "mRenameTab"), tr("Renamed"));
    mSyncTabView->addTab(tab(mDeleteView, "mDeleteTab"), tr("Deleted"));

    mLogDetailsView = new QStackedWidget;
    mLogDetailsView->setObjectName(QStringLiteral("mLogDetailsView"));
    mLogDetailsView->addWidget(mTabView);
    mLogDetailsView->addWidget(mSyncTabView);

    mListArea = new QStackedWidget;
    mListArea->addWidget(mTableView);
    mListArea->addWidget(mEmptyLabel);
    mLogSplitView = new QSplitter(Qt::Vertical);
    mLogSplitView->setObjectName(QStringLiteral("mLogSplitView"));
    mLogSplitView->addWidget(mListArea);
    mLogSplitView->addWidget(mLogDetailsView);
    mLogSplitView->setStretchFactor(0, 3);
    mLogSplitView->setStretchFactor(1, 2);

    auto *choices = new QHBoxLayout;
    choices->addWidget(headerLabel);
    choices->addStretch();
    choices->addWidget(new QLabel(tr("Show:")));
    choices->addWidget(mKindPopupButton);
    choices->addWidget(mPopupButton);
    choices->addWidget(mExportButton);
    choices->addWidget(mDeleteButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(mLogSplitView, 1);
}
