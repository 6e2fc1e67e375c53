#include "KVTabViewController.h"

#include "TabView.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace {

void showPercentage(QLabel *label, QProgressBar *bar, const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char(' ')).remove(QLatin1Char('%'));
    const int value = digits.toInt();
    label->setText(text);
    label->setVisible(value >= 1);
    bar->setValue(std::clamp(value, 0, 100));
}

} // namespace

KVTabViewController::KVTabViewController(QObject *parent) : QObject(parent), mView(new TabView)
{
    connect(mView->mTableView, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < mRowPages.size())
            mView->mTabView->setCurrentIndex(mRowPages.at(row));
    });
    connect(mView->mBackupMiniProgressButton, &QPushButton::clicked, this, [this] {
        displayBackupView();
        emit showBackupProgress();
    });
    connect(mView->mShowLoginPanelBtn, &QPushButton::clicked, this, &KVTabViewController::disconnectRequested);
}

KVTabViewController::~KVTabViewController()
{
    delete mView;
}

void KVTabViewController::setControllers(const QList<Page> &pages)
{
    QStackedWidget *container = mView->mTabView;
    while (container->count() > 0) {
        QWidget *old = container->widget(0);
        container->removeWidget(old);
        old->deleteLater();
    }
    const QSignalBlocker block(mView->mTableView);
    mView->mTableView->clear();
    mRowPages.clear();
    for (const Page &page : pages) {
        const int index = container->addWidget(page.view);
        if (page.title.isEmpty())
            continue;
        mView->mTableView->addItem(page.title);
        mRowPages.append(index);
    }
}

QStringList KVTabViewController::rowTitles() const
{
    QStringList titles;
    for (int row = 0; row < mView->mTableView->count(); ++row)
        titles << mView->mTableView->item(row)->text();
    return titles;
}

int KVTabViewController::selectedRow() const
{
    return mView->mTableView->currentRow();
}

void KVTabViewController::selectRow(int row)
{
    if (row < 0 || row >= mRowPages.size())
        return;
    if (mView->mTableView->currentRow() == row)
        mView->mTabView->setCurrentIndex(mRowPages.at(row));
    mView->mTableView->setCurrentRow(row);
}

QWidget *KVTabViewController::currentPage() const
{
    return mView->mTabView->currentWidget();
}

void KVTabViewController::setEnableViews(bool enabled)
{
    mView->mTableView->setEnabled(enabled);
    mView->mTabView->setEnabled(enabled);
}

void KVTabViewController::setAccountName(const QString &name)
{
    mView->mAccountLabel->setText(name);
    mView->mAccountLabel->setToolTip(name);
}

void KVTabViewController::setBackupMiniProgressHidden(bool hidden)
{
    mView->mBackupMiniProgressBox->setHidden(hidden);
}

void KVTabViewController::setRestoreMiniProgressHidden(bool hidden)
{
    mView->mRestoreMiniProgressBox->setHidden(hidden);
}

void KVTabViewController::setBackupMiniPercentage(const QString &text)
{
    showPercentage(mView->mBackupMiniPercentage, mView->mBackupMiniProgressBar, text);
}

void KVTabViewController::setRestoreMiniPercentage(const QString &text)
{
    showPercentage(mView->mRestoreMiniPercentage, mView->mRestoreMiniProgressBar, text);
}
