/*
 * Builds the version panel from top to bottom: file label with Close, the version table, then the
 * progress bar with the restore button. It only lays out widgets and connects no signals; the
 * controller reaches them through the public pointers to fill them and react to clicks.
 */
#include "Kavora/Restore/VersionView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

VersionView::VersionView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VersionView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    auto *head = new QHBoxLayout;
    mFileLabel = new QLabel;
    mFileLabel->setObjectName(QStringLiteral("mFileLabel"));
    mFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = mFileLabel->font();
    bold.setBold(true);
    mFileLabel->setFont(bold);
    head->addWidget(mFileLabel, 1);
    mCloseButton = new QPushButton(tr("Close"));
    mCloseButton->setObjectName(QStringLiteral("mCloseButton"));
    head->addWidget(mCloseButton);
    layout->addLayout(head);

    // Starts without rows. The column order has to match kColumns in VersionViewController.cpp,
    // which fills the cells by position.
    mVersionTableView = new QTableWidget(0, 3);
    mVersionTableView->setObjectName(QStringLiteral("mVersionTableView"));
    mVersionTableView->setHorizontalHeaderLabels({tr("Version"), tr("Size"), tr("Date Modified")});
    mVersionTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because a restore request names a single version and the controller takes
    // the row of the first selected cell.
    mVersionTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mVersionTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mVersionTableView->verticalHeader()->hide();
    mVersionTableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    mVersionTableView->setColumnWidth(0, 90);
    mVersionTableView->setColumnWidth(1, 120);
    mVersionTableView->setAlternatingRowColors(true);
    layout->addWidget(mVersionTableView, 1);

    auto *foot = new QHBoxLayout;
    mProgressIndicator = new QProgressBar;
    mProgressIndicator->setObjectName(QStringLiteral("mProgressIndicator"));
    // An empty range makes the bar a busy indicator, as the length of a listing is not known.
    mProgressIndicator->setRange(0, 0);
    mProgressIndicator->setMaximumWidth(160);
    mProgressIndicator->setTextVisible(false);
    foot->addWidget(mProgressIndicator);
    foot->addStretch();
    mRestoreVersionButton = new QPushButton(tr("Restore This Version"));
    mRestoreVersionButton->setObjectName(QStringLiteral("mRestoreVersionButton"));
    foot->addWidget(mRestoreVersionButton);
    layout->addLayout(foot);
    setMinimumHeight(200);
}
