#include "DedupBackupContainerViewController.h"

#include "BackupPageHost.h"
#include "DedupBackupContainerView.h"
#include "KVAppTrace.h"
#include "TRLocalizedString.h"

#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

DedupBackupContainerViewController::DedupBackupContainerViewController(BackupPageHost *delegate, QObject *parent)
    : QObject(parent), mDelegate(delegate), mView(new DedupBackupContainerView)
{
    setTitles();
    mView->onlineHelp->setToolTip(TRLocalizedString(QStringLiteral("Online Help")));
    connect(mView->changeBackupTypeBtn, &QRadioButton::clicked, this, [this] { changeBackupType(Online); });
    connect(mView->localBackupTypeChangeBtn, &QRadioButton::clicked, this, [this] { changeBackupType(Local); });
    connect(mView->onlineHelp, &QPushButton::clicked, this, [this] { emit helpRequested(mView->property("helpTitle").toString()); });
    mView->installEventFilter(this);
}

void DedupBackupContainerViewController::setTitles()
{
    mView->changeBackupTypeBtn->setText(TRLocalizedString(QStringLiteral("Backup files to my Kavora account")));
    mView->localBackupTypeChangeBtn->setText(TRLocalizedString(QStringLiteral("Backup files to Local, Wi-Fi or Ferrow device")));
    updateRadioButtonSelection(!isOnlineChoice());
}

void DedupBackupContainerViewController::setBackupViewController(QWidget *onlinePage, std::function<bool()> isRunning)
{
    const bool shown = replacePage(mOnlinePage, onlinePage);
    mOnlineRunning = std::move(isRunning);
    if (shown || mView->mPages->count() == 1 || isOnlineChoice())
        showPage(onlinePage);
}

void DedupBackupContainerViewController::setLocalViewController(QWidget *localPage, std::function<bool()> isRunning)
{
    const bool shown = replacePage(mLocalPage, localPage);
    mLocalRunning = std::move(isRunning);
    if (shown)
        showPage(localPage);
}

bool DedupBackupContainerViewController::replacePage(QPointer<QWidget> &slot, QWidget *page)
{
    const bool shown = slot && mView->mPages->currentWidget() == slot;
    if (slot)
        mView->mPages->removeWidget(slot);
    slot = page;
    mView->mPages->addWidget(page);
    return shown;
}

void DedupBackupContainerViewController::showPage(QWidget *page)
{
    if (page)
        mView->mPages->setCurrentWidget(page);
}

void DedupBackupContainerViewController::changeBackupType(int tag)
{
    const auto running = [](const std::function<bool()> &source) { return source && source(); };
    bool local = !isOnlineChoice();
    if (tag == Local) {
        // The online backup's progress goes out of view with its page.
        mDelegate->setBackupMiniProgressHidden(!running(mOnlineRunning));
        showPage(mLocalPage);
        local = true;
        KVAppTrace::log(QStringLiteral("Height of OnlineBackupContainerBox ----> 200, %1").arg(mView->onlineBackupContainerBox->height()));
    } else if (tag == Online || tag < 0) {
        mDelegate->setBackupMiniProgressHidden(!running(mLocalRunning));
        showPage(mOnlinePage);
        local = false;
        KVAppTrace::log(QStringLiteral("Height of OnlineBackupContainerBox ----> 300, %1").arg(mView->onlineBackupContainerBox->height()));
    }
    updateRadioButtonSelection(local);
}

void DedupBackupContainerViewController::isOnlineTab(bool online)
{
    showPage(online ? mOnlinePage : mLocalPage);
    updateRadioButtonSelection(!online);
}

void DedupBackupContainerViewController::updateRadioButtonSelection(bool local)
{
    mView->setProperty("helpTitle", local ? QStringLiteral("Local Backup") : QStringLiteral("Backup"));
    QRadioButton *chosen = local ? mView->localBackupTypeChangeBtn : mView->changeBackupTypeBtn;
    QRadioButton *other = local ? mView->changeBackupTypeBtn : mView->localBackupTypeChangeBtn;
    chosen->setChecked(true);
    QFont bold = chosen->font();
    bold.setBold(true);
    chosen->setFont(bold);
    QFont regular = other->font();
    regular.setBold(false);
    other->setFont(regular);
}

bool DedupBackupContainerViewController::isOnlineChoice() const
{
    return mView->changeBackupTypeBtn->isChecked();
}

void DedupBackupContainerViewController::loadBackupType(bool isStovaUser)
{
    // No private-cloud server exists for this client, so every
    // storage-tool account keeps the choice.
    if (isStovaUser)
        return;
    changeBackupType(Online);
    mView->mRadioBox->hide();
}

void DedupBackupContainerViewController::resetBackupViewFrame()
{
    mView->mRadioBox->show();
}

bool DedupBackupContainerViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The first appearance since start or a disconnect starts from the
    // online choice.
    if (watched == mView && event->type() == QEvent::Show && !mIsViewLoaded) {
        isOnlineTab(true);
        setTitles();
        mIsViewLoaded = true;
    }
    return QObject::eventFilter(watched, event);
}
