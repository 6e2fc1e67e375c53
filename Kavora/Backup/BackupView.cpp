#include "BackupView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

BackupView::BackupView(QWidget *parent)
    : QWidget(parent), mPageTitle(new QLabel(QStringLiteral("Backup"))), mBackupBox(new QStackedWidget),
      mBackupsetPlaceholder(new QWidget), mProgressPlaceholder(new QWidget), mTotalSizeLabel(new QLabel), mLastBackupLabel(new QLabel),
      changeBackupSetButton(new QPushButton(QStringLiteral("Change..."))),
      archiveCleanupButton(new QPushButton(QStringLiteral("Archive Cleanup..."))),
      startBackupImmdtly(new QPushButton(QStringLiteral("Backup Now")))
{
    setObjectName(QStringLiteral("BackupView"));
    mPageTitle->setObjectName(QStringLiteral("mPageTitle"));
    mBackupBox->setObjectName(QStringLiteral("mBackupBox"));
    mTotalSizeLabel->setObjectName(QStringLiteral("mTotalSizeLabel"));
    mLastBackupLabel->setObjectName(QStringLiteral("mLastBackupLabel"));
    mLastBackupLabel->setText(QStringLiteral("No backup has run yet."));
    changeBackupSetButton->setObjectName(QStringLiteral("changeBackupSetButton"));
    changeBackupSetButton->setToolTip(QStringLiteral("Add / edit files for your backup"));
    startBackupImmdtly->setObjectName(QStringLiteral("mBackupNowButton"));
    archiveCleanupButton->setObjectName(QStringLiteral("archiveCleanupButton"));
    archiveCleanupButton->setToolTip(QStringLiteral("Delete from your account the backed-up files that are no longer on this computer"));
    QFont font = mPageTitle->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    mPageTitle->setFont(font);
    for (QWidget *placeholder : {mBackupsetPlaceholder, mProgressPlaceholder}) {
        auto *layout = new QVBoxLayout(placeholder);
        layout->setContentsMargins(0, 0, 0, 0);
        mBackupBox->addWidget(placeholder);
    }
    auto *heading = new QHBoxLayout;
    heading->addWidget(mPageTitle, 1);
    heading->addWidget(archiveCleanupButton);
    heading->addWidget(changeBackupSetButton);
    auto *totals = new QVBoxLayout;
    totals->addWidget(mTotalSizeLabel);
    totals->addWidget(mLastBackupLabel);
    auto *footer = new QHBoxLayout;
    footer->addLayout(totals, 1);
    footer->addWidget(startBackupImmdtly);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(mBackupBox, 1);
    layout->addLayout(footer);
}
