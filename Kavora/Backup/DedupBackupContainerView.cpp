#include "DedupBackupContainerView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

DedupBackupContainerView::DedupBackupContainerView(QWidget *parent)
    : QWidget(parent), mRadioBox(new QFrame), changeBackupTypeBtn(new QRadioButton), localBackupTypeChangeBtn(new QRadioButton),
      onlineHelp(new QPushButton(QStringLiteral("?"))), scrollView(new QScrollArea), onlineBackupContainerBox(new QFrame),
      mPages(new QStackedWidget)
{
    setObjectName(QStringLiteral("DedupBackupContainerView"));
    changeBackupTypeBtn->setObjectName(QStringLiteral("changeBackupTypeBtn"));
    localBackupTypeChangeBtn->setObjectName(QStringLiteral("localBackupTypeChangeBtn"));
    onlineHelp->setObjectName(QStringLiteral("onlineHelp"));
    scrollView->setObjectName(QStringLiteral("scrollView"));
    onlineBackupContainerBox->setObjectName(QStringLiteral("onlineBackupContainerBox"));
    mRadioBox->setObjectName(QStringLiteral("mRadioBox"));

    // The two choices are one group: choosing one clears the other.
    auto *choices = new QButtonGroup(this);
    choices->addButton(changeBackupTypeBtn, 0);
    choices->addButton(localBackupTypeChangeBtn, 1);
    changeBackupTypeBtn->setChecked(true);
    onlineHelp->setFixedSize(24, 24);

    auto *radios = new QHBoxLayout(mRadioBox);
    radios->setContentsMargins(12, 8, 12, 4);
    radios->setSpacing(24);
    radios->addWidget(changeBackupTypeBtn);
    radios->addWidget(localBackupTypeChangeBtn);
    radios->addStretch(1);
    radios->addWidget(onlineHelp);

    auto *box = new QVBoxLayout(onlineBackupContainerBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(mPages);
    scrollView->setWidget(onlineBackupContainerBox);
    scrollView->setWidgetResizable(true);
    scrollView->setFrameShape(QFrame::NoFrame);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mRadioBox);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addWidget(scrollView, 1);
}
