/*
 * Builds the Devar Ereze page: status, folder, notifications and quota, in one column of limited
 * width. The constructor only creates and arranges the widgets. It connects no signals and leaves
 * several labels and the status button without text, so whoever holds the view has to fill them
 * and react to the buttons. The widgets are made first, then the rows, then the column that puts
 * the rows in order.
 */
#include "Kavora/DevarEreze/SyncView.h"

#include "Kavora/Settings/SettingsView.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

SyncView::SyncView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SyncView"));
    mSyncStatusLabel = new QLabel;
    // Each object name repeats its member's name. Qt's findChild and style sheets go by these
    // names, so renaming one breaks any look-up that uses it.
    mSyncStatusLabel->setObjectName(QStringLiteral("mSyncStatusLabel"));
    // Wrapping lets a long status grow downwards instead of forcing the page wider.
    mSyncStatusLabel->setWordWrap(true);
    mSyncStatusButton = new QPushButton;
    mSyncStatusButton->setObjectName(QStringLiteral("mSyncStatusButton"));
    mSyncStatusButton->setDefault(true);
    syncHomePathField = new QLabel;
    syncHomePathField->setObjectName(QStringLiteral("syncHomePathField"));
    // The path is a label and cannot be edited, but the user can select it with the mouse to copy
    // it.
    syncHomePathField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    locateSyncFolder = new QPushButton(TRLocalizedString(QStringLiteral("Open folder")));
    locateSyncFolder->setObjectName(QStringLiteral("locateSyncFolder"));
    modifyButton = new QPushButton(TRLocalizedString(QStringLiteral("Move...")));
    modifyButton->setObjectName(QStringLiteral("modifyButton"));
    modifyButton->setToolTip(TRLocalizedString(QStringLiteral("Move the Devar Ereze folder and its files to another place")));
    mSelectiveSyncButton = new QPushButton(TRLocalizedString(QStringLiteral("Selective Sync")));
    mSelectiveSyncButton->setObjectName(QStringLiteral("mSelectiveSyncButton"));
    mSelectiveSyncButton->setToolTip(TRLocalizedString(QStringLiteral("Choose the folders kept on this computer")));
    mEngineStateLabel = new QLabel;
    mEngineStateLabel->setObjectName(QStringLiteral("mEngineStateLabel"));
    mEngineStateLabel->setWordWrap(true);
    mMessageLabel = new QLabel;
    mMessageLabel->setObjectName(QStringLiteral("mMessageLabel"));
    mMessageLabel->setWordWrap(true);

    mShowNotificationButton = new QCheckBox(TRLocalizedString(QStringLiteral("Show sync notifications on desktop")));
    mShowNotificationButton->setObjectName(QStringLiteral("mShowNotificationButton"));
    usedSpaceLabel = new QLabel;
    usedSpaceLabel->setObjectName(QStringLiteral("usedSpaceLabel"));
    syncQuotaDisplayField = new QLabel;
    syncQuotaDisplayField->setObjectName(QStringLiteral("syncQuotaDisplayField"));
    syncQuotaLevelIndicator = new QProgressBar;
    syncQuotaLevelIndicator->setObjectName(QStringLiteral("syncQuotaLevelIndicator"));
    // The bar takes whole percentages, so the used space has to be converted before it is set: 3
    // GB of 12 GB is 25.
    syncQuotaLevelIndicator->setRange(0, 100);
    syncQuotaLevelIndicator->setMaximumWidth(220);
    syncQuotaCalculateBtn = new QPushButton(TRLocalizedString(QStringLiteral("Recalculate")));
    syncQuotaCalculateBtn->setObjectName(QStringLiteral("syncQuotaCalculateBtn"));
    // The row has no parent yet. Its widgets get one when the row joins the column's layout
    // further down; a row left out there would leave its widgets without an owner and off the
    // page.
    auto *quota = new QHBoxLayout;
    quota->addWidget(usedSpaceLabel);
    quota->addWidget(syncQuotaDisplayField);
    quota->addWidget(syncQuotaLevelIndicator);
    // The free space goes here, which keeps the quota texts and the bar together on the left and
    // the button at the right edge.
    quota->addStretch();
    quota->addWidget(syncQuotaCalculateBtn);

    auto *status = new QHBoxLayout;
    // The label takes the spare width, so the button keeps its size at the right.
    status->addWidget(mSyncStatusLabel, 1);
    status->addWidget(mSyncStatusButton);
    auto *folder = new QHBoxLayout;
    folder->addWidget(new QLabel(TRLocalizedString(QStringLiteral("Folder:"))));
    folder->addWidget(syncHomePathField, 1);
    // The buttons on a row of their own, so that a long path is shown whole.
    auto *folderButtons = new QHBoxLayout;
    folderButtons->addWidget(mSelectiveSyncButton);
    folderButtons->addStretch();
    folderButtons->addWidget(locateSyncFolder);
    folderButtons->addWidget(modifyButton);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("formColumn"));
    // A limit and not a fixed width: the column can still shrink in a narrow window.
    column->setMaximumWidth(SettingsView::kFormColumnWidth);
    auto *layout = new QVBoxLayout(column);
    // The order of the calls from here on is the order on the page, from top to bottom.
    layout->addWidget(SettingsView::heading(TRLocalizedString(QStringLiteral("Devar Ereze")), 15));
    mIntroLabel = new QLabel;
    mIntroLabel->setObjectName(QStringLiteral("mIntroLabel"));
    mIntroLabel->setWordWrap(true);
    layout->addWidget(mIntroLabel);
    layout->addSpacing(8);
    layout->addLayout(status);
    layout->addWidget(mEngineStateLabel);
    layout->addLayout(folder);
    layout->addLayout(folderButtons);
    layout->addWidget(mShowNotificationButton);
    layout->addWidget(mMessageLabel);
    layout->addSpacing(8);
    layout->addLayout(quota);
    // Takes up the spare height, so the rows stay together at the top of a tall window.
    layout->addStretch();
    auto *outer = new QHBoxLayout(this);
    outer->addStretch();
    // With its stretch of 10 against 0 for the spacers, the column gets the width first. Once it
    // has reached its maximum, the rest is shared by the two sides and the column stands in the
    // middle.
    outer->addWidget(column, 10);
    outer->addStretch();
}
