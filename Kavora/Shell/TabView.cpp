#include "TabView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QWidget *miniBox(const char *boxName, const char *percentageName, const QString &title, QLabel **percentage,
                 QProgressBar **bar)
{
    auto *box = new QWidget;
    box->setObjectName(QLatin1String(boxName));
    box->setStyleSheet(QStringLiteral("background: #24425e; color: white; border-radius: 4px;"));
    *percentage = new QLabel;
    (*percentage)->setObjectName(QLatin1String(percentageName));
    *bar = new QProgressBar;
    (*bar)->setObjectName(QLatin1String(percentageName) + QStringLiteral("Bar"));
    (*bar)->setRange(0, 100);
    (*bar)->setTextVisible(false);
    (*bar)->setMaximumHeight(8);
    auto *header = new QHBoxLayout;
    header->addWidget(new QLabel(title));
    header->addStretch(1);
    header->addWidget(*percentage);
    auto *layout = new QVBoxLayout(box);
    layout->addLayout(header);
    layout->addWidget(*bar);
    box->hide();
    return box;
}

} // namespace

TabView::TabView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabView"));
    mTableView = new QListWidget;
    mTableView->setObjectName(QStringLiteral("mTableView"));
    mTableView->setFixedWidth(190);
    mTableView->setStyleSheet(QStringLiteral(
        "QListWidget { background: #1b3349; border: none; }"
        "QListWidget::item { padding: 12px; } QListWidget::item:selected { background: #2d5478; }"));
    mTabView = new QStackedWidget;
    mTabView->setObjectName(QStringLiteral("mTabView"));
    mAccountLabel = new QLabel;
    mAccountLabel->setObjectName(QStringLiteral("mAccountLabel"));
    mAccountLabel->setStyleSheet(QStringLiteral("color: white; padding: 6px;"));
    mQuotaLable = new QLabel;
    mQuotaLable->setObjectName(QStringLiteral("mQuotaLable"));
    mQuotaLable->setWordWrap(true);
    mQuotaLable->setStyleSheet(QStringLiteral("QLabel { color: rgb(210,226,242); padding: 0 6px; }"
                                              "QLabel[link=\"true\"] { color: rgb(120,180,255); text-decoration: underline; }"));
    mQuotaProgressIndicator = new QProgressBar;
    mQuotaProgressIndicator->setObjectName(QStringLiteral("mQuotaProgressIndicator"));
    mQuotaProgressIndicator->setRange(0, 100);
    mQuotaProgressIndicator->setTextVisible(false);
    mQuotaProgressIndicator->setMaximumHeight(6);
    mQuotaProgressIndicator->setStyleSheet(QStringLiteral(
        "QProgressBar { background: #2d5478; border: none; border-radius: 3px; margin: 0 6px; }"
        "QProgressBar::chunk { background: #5cb85c; border-radius: 3px; }"
        "QProgressBar[usedUp=\"true\"]::chunk { background: #d9534f; }"));
    QuotaCalculationIndicator = new QProgressBar;
    QuotaCalculationIndicator->setObjectName(QStringLiteral("QuotaCalculationIndicator"));
    QuotaCalculationIndicator->setRange(0, 0);
    QuotaCalculationIndicator->setTextVisible(false);
    QuotaCalculationIndicator->setMaximumHeight(4);
    QuotaCalculationIndicator->hide();
    mShowLoginPanelBtn = new QPushButton(QStringLiteral("Disconnect"));
    mShowLoginPanelBtn->setObjectName(QStringLiteral("mShowLoginPanelBtn"));
    mShowLoginPanelBtn->setFlat(true);
    mShowLoginPanelBtn->setStyleSheet(QStringLiteral("color: rgb(210,226,242); text-align: left; padding: 0 6px;"));

    mLoginToYourAccountBtn = new QPushButton(QStringLiteral("Login to your account"));
    mLoginToYourAccountBtn->setObjectName(QStringLiteral("mLoginToYourAccountBtn"));
    mLoginToYourAccountBtn->setStyleSheet(QStringLiteral("color: white; background: #2d5478; padding: 6px;"));
    mLoginToYourAccountBtn->hide();

    mBackupMiniProgressBox = miniBox("mBackupMiniProgressBox", "mBackupMiniPercentage", QStringLiteral("Backup"),
                                     &mBackupMiniPercentage, &mBackupMiniProgressBar);
    mBackupMiniProgressButton = new QPushButton(QStringLiteral("Show progress"), mBackupMiniProgressBox);
    mBackupMiniProgressButton->setObjectName(QStringLiteral("mBackupMiniProgressButton"));
    mBackupMiniProgressButton->setFlat(true);
    mBackupMiniProgressBox->layout()->addWidget(mBackupMiniProgressButton);
    mRestoreMiniProgressBox = miniBox("mRestoreMiniProgressBox", "mRestoreMiniPercentage", QStringLiteral("Restore"),
                                      &mRestoreMiniPercentage, &mRestoreMiniProgressBar);

    mSchedulerMiniHeading = new QWidget;
    mSchedulerMiniHeading->setObjectName(QStringLiteral("mSchedulerMiniHeading"));
    mSchedulerMiniHeading->setStyleSheet(QStringLiteral("color: rgb(210,226,242);"));
    mSchedulerMiniHeadingText = new QLabel;
    mSchedulerMiniHeadingText->setObjectName(QStringLiteral("mSchedulerMiniHeadingText"));
    mSchedulerMiniHeadingText->setWordWrap(true);
    mSchedulerMiniHeadingText->setStyleSheet(QStringLiteral("font-weight: bold;"));
    mSchedulerMiniText = new QLabel;
    mSchedulerMiniText->setObjectName(QStringLiteral("mSchedulerMiniText"));
    mSchedulerMiniText->setWordWrap(true);
    mSchedulerScreenShowButton = new QPushButton(QStringLiteral("Open scheduler"));
    mSchedulerScreenShowButton->setObjectName(QStringLiteral("mSchedulerScreenShowButton"));
    mSchedulerScreenShowButton->setFlat(true);
    mSchedulerScreenShowButton->setStyleSheet(QStringLiteral("color: rgb(120,180,255); text-align: left;"));
    auto *schedulerLayout = new QVBoxLayout(mSchedulerMiniHeading);
    schedulerLayout->setContentsMargins(6, 4, 6, 4);
    schedulerLayout->setSpacing(2);
    schedulerLayout->addWidget(mSchedulerMiniHeadingText);
    schedulerLayout->addWidget(mSchedulerMiniText);
    schedulerLayout->addWidget(mSchedulerScreenShowButton);
    mSchedulerMiniHeading->hide();

    auto *side = new QWidget;
    side->setStyleSheet(QStringLiteral("background: #1b3349;"));
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(6, 6, 6, 6);
    sideLayout->addWidget(mAccountLabel);
    sideLayout->addWidget(mQuotaLable);
    sideLayout->addWidget(mQuotaProgressIndicator);
    sideLayout->addWidget(QuotaCalculationIndicator);
    sideLayout->addWidget(mShowLoginPanelBtn);
    sideLayout->addWidget(mLoginToYourAccountBtn);
    sideLayout->addWidget(mTableView, 1);
    sideLayout->addWidget(mSchedulerMiniHeading);
    sideLayout->addWidget(mBackupMiniProgressBox);
    sideLayout->addWidget(mRestoreMiniProgressBox);
    mVersionLabel = new QLabel;
    mVersionLabel->setObjectName(QStringLiteral("mVersionLabel"));
    mVersionLabel->setStyleSheet(QStringLiteral("color: rgb(210,226,242); padding: 6px;"));
    sideLayout->addWidget(mVersionLabel);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(side);
    layout->addWidget(mTabView, 1);
}
