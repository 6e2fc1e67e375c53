/*
 * Shows the online or the local backup page in one stack and arranges the network-drive box under
 * the online one. The checked radio button is the only store of the choice, so layout code asks
 * isOnlineChoice() and repainting goes through updateRadioButtonSelection. A click runs
 * changeBackupType, which sets the mini progress, brings the page forward, picks the layout and
 * repaints. The online layout comes from the account's record on disk, read anew in a queued
 * applyMainUI; the box's two buttons change the layout at once and write it back.
 */
#include "Kavora/Backup/DedupBackupContainerViewController.h"

#include "Kavora/Backup/BackupPageHost.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Backup/DedupBackupContainerView.h"
#include "CommonSources/Utility/ExpendCollapseFile.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

DedupBackupContainerViewController::DedupBackupContainerViewController(BackupPageHost *delegate, QObject *parent)
    : QObject(parent), mDelegate(delegate), mView(new DedupBackupContainerView)
{
    setTitles();
    mView->onlineHelp->setToolTip(TRLocalizedString(QStringLiteral("Online Help")));
    // QRadioButton emits clicked for a user's click but not for setChecked, so the repaint in
    // updateRadioButtonSelection does not lead back into changeBackupType.
    connect(mView->changeBackupTypeBtn, &QRadioButton::clicked, this, [this] { changeBackupType(Online); });
    connect(mView->localBackupTypeChangeBtn, &QRadioButton::clicked, this, [this] { changeBackupType(Local); });
    connect(mView->dropUpButton, &QToolButton::clicked, this, &DedupBackupContainerViewController::expendCollapseBtnAction);
    connect(mView->expandCollapseBtn, &QToolButton::clicked, this, &DedupBackupContainerViewController::expandCollapseBtn);
    connect(mView->mOpenNetworkDrivesButton, &QPushButton::clicked, this, &DedupBackupContainerViewController::networkDrivesPageRequested);
    setNetworkDriveBackupRunning(false);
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
    // An online page handed over after the local one still comes forward while the online choice
    // is checked: the stack then counts 2 and shows the local page, which QStackedWidget made
    // current as its first.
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

void DedupBackupContainerViewController::setMappedDriveBackupSetView(QWidget *list, std::function<bool()> isRunning)
{
    mNetworkDriveRunning = std::move(isRunning);
    // The list of the account signed in before goes with its page.
    if (mMappedDriveList && mMappedDriveList != list)
        mMappedDriveList->deleteLater();
    // A null list only empties the slot. The QPointer clears itself when the list is destroyed
    // elsewhere, so the next call cannot delete it twice.
    mMappedDriveList = list;
    if (list)
        mView->mMappedDriveContentBox->addWidget(list);
}

bool DedupBackupContainerViewController::replacePage(QPointer<QWidget> &slot, QWidget *page)
{
    // Has to be read before removeWidget, which makes the stack move on to another page. The old
    // page is taken out of the stack but not deleted here.
    const bool shown = slot && mView->mPages->currentWidget() == slot;
    if (slot)
        mView->mPages->removeWidget(slot);
    slot = page;
    mView->mPages->addWidget(page);
    return shown;
}

void DedupBackupContainerViewController::showPage(QWidget *page)
{
    // Without a page the stack keeps the one it shows; the radio buttons may change all the same.
    if (page)
        mView->mPages->setCurrentWidget(page);
}

void DedupBackupContainerViewController::changeBackupType(int tag)
{
    // A page not handed over yet has an empty function, which counts as not running.
    const auto running = [](const std::function<bool()> &source) { return source && source(); };
    // Starts from the present choice so that a tag matching neither branch, such as 2, repaints
    // what is already chosen; -1 takes the online branch.
    bool local = !isOnlineChoice();
    if (tag == Local) {
        // The online backup's progress goes out of view with its page.
        mDelegate->setBackupMiniProgressHidden(!running(mOnlineRunning));
        showPage(mLocalPage);
        showPlainLayout();
        local = true;
        KVAppTrace::log(QStringLiteral("Height of OnlineBackupContainerBox ----> 200, %1").arg(mView->onlineBackupContainerBox->height()));
    } else if (tag == Online || tag < 0) {
        mDelegate->setBackupMiniProgressHidden(!running(mLocalRunning));
        showPage(mOnlinePage);
        local = false;
        setMainUI();
        KVAppTrace::log(QStringLiteral("Height of OnlineBackupContainerBox ----> 300, %1").arg(mView->onlineBackupContainerBox->height()));
    }
    updateRadioButtonSelection(local);
}

void DedupBackupContainerViewController::isOnlineTab(bool online)
{
    // Going online leaves the network-drive box as it stands, since the recorded layout is applied
    // by setMainUI; going local always puts box and strip away.
    showPage(online ? mOnlinePage : mLocalPage);
    if (!online)
        showPlainLayout();
    updateRadioButtonSelection(!online);
}

void DedupBackupContainerViewController::updateRadioButtonSelection(bool local)
{
    // The help button reads this property when clicked, so it must change together with the radio
    // buttons.
    mView->setProperty("helpTitle", local ? QStringLiteral("Local Backup") : QStringLiteral("Backup"));
    QRadioButton *chosen = local ? mView->localBackupTypeChangeBtn : mView->changeBackupTypeBtn;
    QRadioButton *other = local ? mView->changeBackupTypeBtn : mView->localBackupTypeChangeBtn;
    chosen->setChecked(true);
    // Each button's own font is copied and only its weight changed, which keeps family and size.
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
    // Hiding the choices lasts beyond this account: the early return above does not show them
    // again, resetBackupViewFrame does.
    changeBackupType(Online);
    mView->mRadioBox->hide();
}

void DedupBackupContainerViewController::resetBackupViewFrame()
{
    mView->mRadioBox->show();
}

QString DedupBackupContainerViewController::layoutFilePath() const
{
    const QString account = mDelegate->accountUserName();
    // Worked out on each call, so the record follows the account signed in at that moment. Without
    // an account the path is empty, and recordExpanded then writes nothing.
    return account.isEmpty() ? QString() : BackupSetFiles::pathForApplicationFile(QStringLiteral("ExpendCollapse"), account);
}

void DedupBackupContainerViewController::setMainUI()
{
    if (!isOnlineChoice())
        return;
    // Queued, so the layout runs after the current handler has returned. The choice or the account
    // may have changed by then, which is why applyMainUI checks both again.
    QMetaObject::invokeMethod(this, &DedupBackupContainerViewController::applyMainUI, Qt::QueuedConnection);
}

void DedupBackupContainerViewController::applyMainUI()
{
    const ExpendCollapseFile layout(layoutFilePath());
    if (layout.path().isEmpty() || !isOnlineChoice())
        return;
    if (!layout.exists()) {
        showPlainLayout();
        recordExpanded(true);
        return;
    }
    const QVariantMap record = layout.read();
    // The optional keeps a missing entry apart from a "NO", and used as a condition it tests
    // presence, not value. "YES" shows the box or strip; "NO" does so only while a backup runs; a
    // missing entry gives the plain layout even during a run.
    const std::optional<bool> mappedDrive = layout.flag(ExpendCollapseFile::kMappedDriveSelected);
    const bool running = mNetworkDriveRunning && mNetworkDriveRunning();
    // A network-drive backup still running keeps its box in sight.
    if (mappedDrive.value_or(false) || (mappedDrive && running)) {
        isNetworkDriveBanckupSetExpanded(ExpendCollapseFile::boolValue(record.value(ExpendCollapseFile::kExpanded).toString()));
        return;
    }
    if (mappedDrive)
        KVAppTrace::log(QStringLiteral("Height of OnlineBackupContainerBox ----> 500, %1").arg(mView->onlineBackupContainerBox->height()));
    showPlainLayout();
}

void DedupBackupContainerViewController::resetMainUI()
{
    // Unlike setMainUI this acts at once and looks neither at the choice nor at a running backup.
    // A missing expanded entry counts as false, which shows the whole box.
    const ExpendCollapseFile layout(layoutFilePath());
    if (layout.flag(ExpendCollapseFile::kMappedDriveSelected).value_or(false))
        isNetworkDriveBanckupSetExpanded(layout.flag(ExpendCollapseFile::kExpanded).value_or(false));
}

void DedupBackupContainerViewController::showPlainLayout()
{
    mView->mappedBackupContainerBox->hide();
    mView->mappedCollapseBackupContainerBox->hide();
    mView->setAreaStretch(1, 0);
}

// The flag speaks of the online area, not of the box: true gives the strip and stretch 1 to 0,
// false the whole box and 1 to 1.
void DedupBackupContainerViewController::isNetworkDriveBanckupSetExpanded(bool expanded)
{
    mView->mappedBackupContainerBox->setVisible(!expanded);
    mView->mappedCollapseBackupContainerBox->setVisible(expanded);
    mView->setAreaStretch(1, expanded ? 0 : 1);
}

void DedupBackupContainerViewController::expendCollapseBtnAction()
{
    isNetworkDriveBanckupSetExpanded(false);
    recordExpanded(false);
}

void DedupBackupContainerViewController::expandCollapseBtn()
{
    isNetworkDriveBanckupSetExpanded(true);
    recordExpanded(true);
}

void DedupBackupContainerViewController::recordExpanded(bool expanded)
{
    const ExpendCollapseFile layout(layoutFilePath());
    if (layout.path().isEmpty())
        return;
    QDir().mkpath(QFileInfo(layout.path()).path());
    // A failed write is only logged: the view keeps the layout just clicked, but the next
    // applyMainUI goes by the old record.
    if (!layout.write({{ExpendCollapseFile::kExpanded, ExpendCollapseFile::yesNo(expanded)}}))
        KVAppTrace::log(QStringLiteral("The backup tab's layout could not be written to %1").arg(layout.path()));
}

void DedupBackupContainerViewController::setNetworkDriveBackupRunning(bool running)
{
    const QString title = TRLocalizedString(QStringLiteral("Network and External Drives"));
    const QString shown = running ? TRLocalizedString(QStringLiteral("Network and External Drives: backup in progress...")) : title;
    mView->mMappedDriveTitle->setText(shown);
    // Box and strip carry the same text, so swapping them needs no update.
    mView->networkCollapseHeaher->setText(shown);
}

bool DedupBackupContainerViewController::networkDriveMiniProgressHidden(bool backupTabShown) const
{
    // The entries are compared as text, so a missing one is not "NO" and falls through to the last
    // line. With both "NO", a box that applyMainUI opened for a running backup also falls through,
    // as it reports the run itself.
    const QVariantMap record = ExpendCollapseFile(layoutFilePath()).read();
    const QString no = ExpendCollapseFile::yesNo(false);
    if (record.value(ExpendCollapseFile::kExpanded).toString() == no && record.value(ExpendCollapseFile::kMappedDriveSelected).toString() == no
        && mView->mappedBackupContainerBox->isHidden())
        return false;
    return backupTabShown && isOnlineChoice();
}

bool DedupBackupContainerViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The first appearance since start or a disconnect starts from the
    // online choice.
    if (watched == mView && event->type() == QEvent::Show && !mIsViewLoaded) {
        // Clearing mIsViewLoaded takes effect at the next Show event, not while the view stays on
        // screen.
        isOnlineTab(true);
        setTitles();
        mIsViewLoaded = true;
    }
    return QObject::eventFilter(watched, event);
}

bool DedupBackupContainerViewController::showsNetworkDrives() const
{
    // isHidden tells whether a widget was itself hidden, so the answer holds while another tab
    // covers this view; isVisible would then be false for both.
    return !mView->mappedBackupContainerBox->isHidden() || !mView->mappedCollapseBackupContainerBox->isHidden();
}

void DedupBackupContainerViewController::setBackupTimerText(const QString &text)
{
    mView->mBackupTimerDisplayButton->setText(text);
    mView->mBackupTimerDisplayButton->setToolTip(text);
    mView->mBackupTimerDisplayButton->setVisible(!text.isEmpty());
}
