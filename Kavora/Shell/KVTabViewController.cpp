/*
 * Drives the main window's side bar, page stack, schedule summary, mini progress boxes, visual
 * help and log view through the widgets of one TabView. setControllers fills the stack and the
 * list together, and mRowPages then maps a row to its page; a row change restyles the list and
 * switches the page. Rows are recognised by their English titles, kept as item data, while the
 * text shown is translated. An application-wide event filter ends the visual help and closes the
 * enable-all popover when the user presses elsewhere.
 */
#include "Kavora/Shell/KVTabViewController.h"

#include "Kavora/Shell/TabView.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Shell/KVQuotaDisplay.h"
#include "Kavora/Shell/KVVisualHelpOverlay.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/KVHelpPages.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// The number is read back from the display text: "45 %" gives 45, shown on both label and bar.
// Text that is no whole number counts as 0, which empties the bar and hides the label, as "0 %"
// does. "120%" keeps its label but the bar stops at 100.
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

// mQuotaDisplay is handed widgets of mView during initialisation, so mView has to be declared
// before it in the class: members are initialised in declaration order, whatever the order written
// here.
KVTabViewController::KVTabViewController(QObject *parent)
    : QObject(parent), mView(new TabView),
      mQuotaDisplay(new KVQuotaDisplay(mView->mQuotaLable, mView->mQuotaProgressIndicator,
                                       mView->QuotaCalculationIndicator, this)),
      getAccessTokenConnection(new KVAccessTokenRequest(this))
{
    mScheduleGuide = mView->mImgView1;
    mView->mVersionLabel->setText(bundleVersionNumber());
    connect(mView->mTableView, &QListWidget::currentRowChanged, this, [this](int row) {
        if (rowTitles().value(row) == QLatin1String("Scheduler") && refusesSchedulerForPlan()) {
            // The row goes back at once, quietly: the page never changed.
            const QSignalBlocker quiet(mView->mTableView);
            // mStyledSelection still names the row shown before, because restyleSelection has not
            // run for the refused one. With signals blocked, putting it back does not enter this
            // handler a second time.
            mView->mTableView->setCurrentRow(mStyledSelection);
            return;
        }
        // Every accepted row change ends the log view state; viewLog relies on this order and sets
        // the flag again after it has selected its row.
        mIsViewLog = false;
        restyleSelection(row);
        if (row >= 0 && row < mRowPages.size())
            mView->mTabView->setCurrentIndex(mRowPages.at(row));
    });
    connect(mView->mBackupMiniProgressButton, &QPushButton::clicked, this, [this] {
        displayBackupView();
        emit showBackupProgress();
    });
    connect(mView->mRestoreMiniProgressButton, &QPushButton::clicked, this, &KVTabViewController::showRestoreProgress);
    connect(mView->mShowLoginPanelBtn, &QPushButton::clicked, this, &KVTabViewController::disconnectRequested);
    connect(mView->mLoginToYourAccountBtn, &QPushButton::clicked, this, [this] {
        mIsViewLog = false;
        mView->mLoginToYourAccountBtn->hide();
        emit loginToYourAccountRequested();
    });
    connect(mView->onlineHelp, &QPushButton::clicked, this, &KVTabViewController::onlineHelpClicked);
    connect(mView->visualHelpButton, &QPushButton::toggled, this, &KVTabViewController::displayVisualHelp);
    connect(mView->mainLogoImageView, &QPushButton::clicked, this, &KVTabViewController::clickLogo);
    connect(mView->mUpgradeButton, &QPushButton::clicked, this, &KVTabViewController::upgradeRequested);
    connect(mView->mViewLogsButton, &QPushButton::clicked, this, &KVTabViewController::viewLog);
    connect(mView->mSchedulerScreenShowButton, &QPushButton::clicked, this, &KVTabViewController::showSchedulerScreen);
    connect(mView->showEnableAllScheduledJobsButton, &QPushButton::clicked, this, [this] {
        // Disabled until enableAllScheduledJobsAnswered or a reopening of the popover enables it
        // again, so that repeated clicks do not send several requests.
        mView->showEnableAllScheduledJobsButton->setEnabled(false);
        emit enableAllScheduledJobsRequested();
    });
    connect(mView->mSaveChangesCloseButton, &QPushButton::clicked, this, &KVTabViewController::saveChangesClose);
    connect(mView->btnGWorkspace, &QPushButton::clicked, this, &KVTabViewController::btnGWorkSpacePressed);
    connect(mView->btnMWorkspace, &QPushButton::clicked, this, &KVTabViewController::btnMicrosoftWorkspacePressed);
}

KVTabViewController::~KVTabViewController()
{
    // mView is created without a parent, so its deletion falls to this destructor.
    delete mView;
}

QString KVTabViewController::bundleVersionNumber()
{
    return TRLocalizedString(QStringLiteral("Version %1")).arg(QStringLiteral(KAVORA_VERSION));
}

namespace {

// The space above and below a row's title in the side bar (the list's
// style gives each row 8 px at either edge).
constexpr int kRowPadding = 16;

} // namespace

KVTabViewController::StyledTitle KVTabViewController::changedFontAttributes(const QString &title)
{
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(16);
    return {title, font, QColor(210, 226, 242)};
}

KVTabViewController::StyledTitle KVTabViewController::changedBigFontAttributes(const QString &title)
{
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(19);
    font.setBold(true);
    return {title, font, QColor(Qt::white)};
}

// Gives each title the plain look, in the same order; the plan plays no part here. The big look is
// added later by restyleSelection for the row chosen.
QList<KVTabViewController::StyledTitle> KVTabViewController::createControllerBasedOnPlan(const QStringList &titles)
{
    QList<StyledTitle> styled;
    styled.reserve(titles.size());
    for (const QString &title : titles)
        styled.append(changedFontAttributes(title));
    return styled;
}

void KVTabViewController::styleRow(int row, const StyledTitle &title)
{
    QListWidgetItem *item = mView->mTableView->item(row);
    if (!item)
        return;
    // The row is known by its English title; it shows the title in the
    // language chosen.
    item->setData(Qt::UserRole, title.text);
    item->setText(TRLocalizedString(title.text));
    item->setFont(title.font);
    item->setForeground(title.colour);
    // Every row as tall as the big title's needs, so that choosing a page
    // moves no row of the list.
    const QFont big = changedBigFontAttributes(title.text).font;
    // The height comes from the big font even for a plain row: with a big font 23 px high, each
    // row gets 23 + 16 = 39 px, selected or not.
    item->setSizeHint(QSize(mView->mTableView->viewport()->width(), QFontMetrics(big).height() + kRowPadding));
}

// The row shown is drawn big and white, the one it replaces as the others.
void KVTabViewController::restyleSelection(int row)
{
    QListWidget *list = mView->mTableView;
    // The old row may lie outside the list, as -1 before the first selection or after
    // setControllers, hence the check at both ends. The title is taken from the item data, since
    // the text shown may be a translation and styleRow would store it as the key.
    if (mStyledSelection >= 0 && mStyledSelection < list->count())
        styleRow(mStyledSelection, changedFontAttributes(list->item(mStyledSelection)->data(Qt::UserRole).toString()));
    mStyledSelection = row;
    if (row >= 0 && row < list->count())
        styleRow(row, changedBigFontAttributes(list->item(row)->data(Qt::UserRole).toString()));
    fitListToRows();
}

// The list keeps the height of all its rows, so the boxes under it never cut
// the last row in half; the window grows instead.
void KVTabViewController::fitListToRows()
{
    QListWidget *list = mView->mTableView;
    int height = 2 * list->frameWidth();
    // Hidden rows add nothing. Six visible rows of 39 px in a frame 1 px wide give 2 + 234 = 236.
    for (int row = 0; row < list->count(); ++row)
        if (!list->isRowHidden(row))
            height += list->sizeHintForRow(row);
    list->setMinimumHeight(height);
}

// Replaces all pages and rows. Pages passed in earlier are deleted, so a caller must not keep
// using their views after this call; the new ones belong to the stack from here on.
void KVTabViewController::setControllers(const QList<Page> &pages)
{
    // The guides belong to pages that are going.
    hideVisualHelp();
    QStackedWidget *container = mView->mTabView;
    while (container->count() > 0) {
        QWidget *old = container->widget(0);
        // removeWidget only takes the page out of the stack and does not delete it. The deletion
        // is deferred, so a page whose own event led here can finish handling it.
        container->removeWidget(old);
        old->deleteLater();
    }
    // Clearing and refilling the list would otherwise report row changes while mRowPages and the
    // list do not yet match.
    const QSignalBlocker block(mView->mTableView);
    mView->mTableView->clear();
    mRowPages.clear();
    mStyledSelection = -1;
    QStringList titles;
    for (const Page &page : pages) {
        const int index = container->addWidget(page.view);
        // A page without a title goes into the stack but gets no row, so row and stack index can
        // differ. With three pages of which the second is untitled, mRowPages holds 0 and 2, and
        // row 1 leads to page 2.
        if (page.title.isEmpty())
            continue;
        titles << page.title;
        mRowPages.append(index);
    }
    for (const StyledTitle &title : createControllerBasedOnPlan(titles)) {
        mView->mTableView->addItem(title.text);
        styleRow(mView->mTableView->count() - 1, title);
    }
    restyleSelection(mView->mTableView->currentRow());
}

// Returns the English keys, not the text on screen, so comparisons with "Scheduler" or "Logs" hold
// in whatever language is chosen.
QStringList KVTabViewController::rowTitles() const
{
    QStringList titles;
    for (int row = 0; row < mView->mTableView->count(); ++row)
        titles << mView->mTableView->item(row)->data(Qt::UserRole).toString();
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
    // Choosing the current row again emits no currentRowChanged, so the page is set directly. This
    // matters when the stack shows a page without a row while the list still has the old row
    // selected.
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
    setControlsStatus(enabled);
}

void KVTabViewController::setAccountName(const QString &name)
{
    mView->mAccountLabel->setText(name);
    mView->mAccountLabel->setToolTip(name);
    // Names of up to 21 characters are shown whole. One of 22 or more becomes its first 8, "..."
    // and its last 8, 19 characters in all; the full name stays in the tool tip.
    mView->mLoginButton->setText(name.size() > 21 ? truncateString(name) : name);
    mView->mLoginButton->setToolTip(name);
}

QUrl KVTabViewController::logoPage()
{
    const QString key = QStringLiteral("ApplicationURLShortName");
    const QString shortName = TRLocalizedString(key);
    const QString page = QStringLiteral("%1/%2/index.html");
    // A lookup that returns the key itself counts as no short name, like an empty one. Only the
    // fallback built from ApplicationName is put into lower case.
    if (!shortName.isEmpty() && shortName != key)
        return QUrl(page.arg(KVAppSettings::productWebSite(), shortName));
    return QUrl(page.arg(KVAppSettings::productWebSite(), TRLocalizedString(QStringLiteral("ApplicationName"))).toLower());
}

void KVTabViewController::clickLogo()
{
    QDesktopServices::openUrl(logoPage());
}

QString KVTabViewController::helpPagePath(const QString &rowTitle)
{
    return KVHelpPages::path(rowTitle);
}

void KVTabViewController::onlineHelpClicked()
{
    // A page that holds other pages names the help of the one it shows.
    const QVariant shown = currentPage() ? currentPage()->property("helpTitle") : QVariant();
    // A helpTitle property on the page wins over the selected row's title. With neither, the title
    // is empty; an empty path opens nothing.
    const QString path = helpPagePath(shown.isValid() ? shown.toString() : rowTitles().value(selectedRow()));
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl(KVAppSettings::productWebSite() + path));
}

// Runs on each toggle of the help button and reads the button's state: unchecked hides the guides,
// checked builds the overlay for the selected row. A row without guides, a missing page or an
// overlay already up leaves things as they are.
void KVTabViewController::displayVisualHelp()
{
    // The guides would cover the progress of the running operation.
    if (isBackuporRestoreIsInProgress())
        return;
    if (!mView->visualHelpButton->isChecked()) {
        hideVisualHelp();
        return;
    }
    const QList<KVVisualHelpOverlay::Guide> guides = KVVisualHelpOverlay::guidesForRow(rowTitles().value(selectedRow()));
    QWidget *page = currentPage();
    if (guides.isEmpty() || !page || mVisualHelp)
        return;
    // The page's own guides take the place of the side bar's.
    displayScheduleGuide(true);
    mVisualHelp = new KVVisualHelpOverlay(page, guides);
    connect(mVisualHelp, &KVVisualHelpOverlay::dismissed, this, &KVTabViewController::hideVisualHelp);
    mVisualHelp->show();
    // Installed on the application rather than the window, so that presses in any widget reach
    // eventFilter. Installing the same filter again does not make it run twice, as Qt keeps one
    // entry per filter object.
    qApp->installEventFilter(this);
    KVAppTrace::log(QStringLiteral("Visual help shown for %1").arg(rowTitles().value(selectedRow())));
}

// Ends the visual help from any state and may be called when none is shown: the filter is removed,
// the button unchecked and the schedule guide hidden regardless, and only the overlay needs a
// check.
void KVTabViewController::hideVisualHelp()
{
    qApp->removeEventFilter(this);
    {
        // Unchecking emits toggled, which would lead through displayVisualHelp back into this
        // method before the overlay has been put away.
        const QSignalBlocker quiet(mView->visualHelpButton);
        mView->visualHelpButton->setChecked(false);
    }
    displayScheduleGuide(true);
    // The veil may be ending its own press.
    if (mVisualHelp) {
        mVisualHelp->hide();
        mVisualHelp->deleteLater();
        mVisualHelp = nullptr;
    }
}

KVVisualHelpOverlay *KVTabViewController::visualHelpOverlay() const
{
    return mVisualHelp;
}

bool KVTabViewController::isDisplayingVisualHelp() const
{
    return mView->visualHelpButton->isChecked();
}

void KVTabViewController::displayScheduleGuide(bool hide)
{
    const int row = int(rowTitles().indexOf(QStringLiteral("Scheduler")));
    // Without a Scheduler row indexOf gives -1, for which the list returns no item; the check
    // below then hides the guide.
    QListWidgetItem *item = mView->mTableView->item(row);
    // A plan without backups from computers has no scheduler to point at.
    if (hide || !item || item->isHidden() || mPlanWord == QLatin1String("MobileOnly")) {
        mView->mImgView1->hide();
        return;
    }
    mView->mImgView1->show();
    placeScheduleGuide();
    qApp->installEventFilter(this);
}

// Beside the Scheduler row, its arrow at the row's middle, over the page;
// again whenever the side bar is laid out anew.
void KVTabViewController::placeScheduleGuide()
{
    QListWidgetItem *item = mView->mTableView->item(int(rowTitles().indexOf(QStringLiteral("Scheduler"))));
    if (!item)
        return;
    const QRect rowRect = mView->mTableView->visualItemRect(item);
    // The row's middle is in viewport coordinates and is mapped to mView, the guide's frame of
    // reference. The x value is the list's full width, so the guide starts beyond the list's right
    // edge.
    const QPoint rowEnd = mView->mTableView->viewport()->mapTo(mView, QPoint(mView->mTableView->width(), rowRect.center().y()));
    QLabel *guide = mView->mImgView1;
    guide->adjustSize();
    // Centred on the row but never above the window's top: a row middle at 200 and a guide 60 px
    // high give 170, while a middle at 20 would give -10 and is set to 0.
    guide->move(rowEnd.x() + 8, qMax(0, rowEnd.y() - guide->height() / 2));
    guide->raise();
}

bool KVTabViewController::isShowingScheduleGuide() const
{
    return mScheduleGuide && !mScheduleGuide->isHidden();
}

// A press anywhere in the application but on the toggle (which turns the
// help off itself) ends the help; the press goes on to where it was aimed.
bool KVTabViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && isEnableScheduledJobsButtonVisible())
        closeEnableAllOnPressElsewhere(watched, static_cast<QMouseEvent *>(event));
    if (!mScheduleGuide)
        return QObject::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // Queued so that the guide is placed after the move, resize or layout has been dealt with;
    // measured now, the row could still be at its old position.
    if (isShowingScheduleGuide() && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::LayoutRequest)
        && (watched == mView->mTableView || watched == mView->mTableView->viewport() || watched == mView))
        QMetaObject::invokeMethod(this, &KVTabViewController::placeScheduleGuide, Qt::QueuedConnection);
    // The button is left out because the press would uncheck it here and the release would then
    // toggle it on again. Hiding is queued, so the press is delivered to its target first and the
    // filter is not removed while it is running.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && watched != mView->visualHelpButton
        && watched != mVisualHelp && (isDisplayingVisualHelp() || isShowingScheduleGuide()))
        QMetaObject::invokeMethod(this, &KVTabViewController::hideVisualHelp, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

// A press anywhere else in the window (the quota line, the page) closes the
// enable-all popover without switching anything on; the summary's button
// toggles it itself.
void KVTabViewController::closeEnableAllOnPressElsewhere(QObject *watched, const QMouseEvent *press)
{
    // Presses in other windows, such as an alert panel, leave the popover open. Events also pass
    // through objects that are not widgets, and the check has to come before the cast.
    if (!watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != mView->window())
        return;
    const QPoint at = press->globalPosition().toPoint();
    // The press position is compared with whole rectangles on the screen, so a press on a child
    // inside the popover counts as inside. The summary's button is kept out too: hidden on the
    // press, the popover would be shown again by the click that follows.
    for (const QWidget *keep : {static_cast<QWidget *>(mView->mEnableAllScheduledJobsPopover),
                                static_cast<QWidget *>(mView->mSchedulerScreenShowButton)})
        if (QRect(keep->mapToGlobal(QPoint(0, 0)), keep->size()).contains(at))
            return;
    mView->mEnableAllScheduledJobsPopover->hide();
}

QString KVTabViewController::truncateString(const QString &text)
{
    return QStringLiteral("%1...%2").arg(text.left(8), text.right(8));
}

void KVTabViewController::setButtonFrameAccordingToUserType(const QString &planWord, bool isStorageService, bool isPrivateCloud)
{
    mPlanWord = planWord;
    // An upgrade is offered only for a storage-service account that is neither a private cloud, a
    // sub-account nor on the Unlimited plan; one failing condition hides the button.
    const bool canUpgrade = isStorageService && !isPrivateCloud && planWord != QLatin1String("SubAccount")
                            && planWord != QLatin1String("Unlimited");
    mView->mUpgradeButton->setVisible(canUpgrade);
    // A private cloud's room is its owner's disks: no plan to fill.
    mView->mQuotaProgressIndicator->setVisible(!(isStorageService && isPrivateCloud));
    mView->mViewLogsButton->setVisible(true);
    mView->mViewLogsButton->setEnabled(true);
}

bool KVTabViewController::isGWorkSpaceHidden() const
{
    KVAppTrace::log(QStringLiteral("TESTLOG :: IsSubAccount: %1").arg(int(mIsSubAccount)));
    return !mIsSubAccount;
}

void KVTabViewController::setNextScheduleString(const QString &text)
{
    mView->mSchedulerMiniText->setText(text);
    mView->mSchedulerMiniText->setToolTip(text);
}

void KVTabViewController::setSchedulerMiniHeadingString(const QString &heading, const QString &recordUser)
{
    mView->mSchedulerMiniHeadingText->setText(heading);
    mView->mSchedulerMiniHeadingText->setToolTip(schedulerHeadingToolTip(heading, recordUser));
    // Shown from the first answer of the scheduler on, not as an empty box.
    mView->mSchedulerMiniHeading->setVisible(mScheduleSummaryEnabled && !heading.isEmpty());
}

QString KVTabViewController::schedulerHeadingToolTip(const QString &heading, const QString &recordUser)
{
    if (recordUser.isEmpty())
        return {};
    // Paused jobs end in "..." alone; running ones go on ("... is in progress...").
    const QList<std::pair<QString, QString>> tips = {
        {TRLocalizedString(QStringLiteral("Scheduled backup...")), QStringLiteral("Scheduled backup is paused for the account '%1'.")},
        {TRLocalizedString(QStringLiteral("Scheduled restore...")), QStringLiteral("Scheduled restore is paused for the account '%1'.")},
    };
    // The exact comparison has to come before the prefix tests, which would accept a paused
    // heading as well: "Scheduled backup..." also starts with "Scheduled backup" and would be
    // reported as in progress. A heading that matches nothing gets an empty tool tip.
    for (const auto &[paused, tip] : tips)
        if (heading == paused)
            return TRLocalizedString(tip).arg(recordUser);
    if (heading.startsWith(TRLocalizedString(QStringLiteral("Scheduled backup"))))
        return TRLocalizedString(QStringLiteral("Scheduled backup is in progress for the account '%1'.")).arg(recordUser);
    if (heading.startsWith(TRLocalizedString(QStringLiteral("Scheduled restore"))))
        return TRLocalizedString(QStringLiteral("Scheduled restore is in progress for the account '%1'.")).arg(recordUser);
    return {};
}

// The plan is checked, and the panel shown, only when the mScheduleType callback is set and
// returns 0; in other cases the Scheduler row opens for every plan.
bool KVTabViewController::refusesSchedulerForPlan()
{
    if (!mScheduleType || mScheduleType() != 0)
        return false;
    return refusesComputerBackupsForPlan();
}

bool KVTabViewController::refusesComputerBackupsForPlan()
{
    if (mPlanWord != QLatin1String("MobileOnly"))
        return false;
    AlertPaneWindowController panel(TRLocalizedString(QStringLiteral("Upgrade")), TRLocalizedString(QStringLiteral("Close")), QString(),
                                    nullptr, mView);
    panel.setObjectName(QStringLiteral("mobileOnlyPlanAlert"));
    const int answer = panel.displayMessage(
        TRLocalizedString(QStringLiteral("Your current plan allows data backup only from mobiles. Upgrade your account to backup "
                                         "unlimited computers and devices.")),
        TRLocalizedString(QStringLiteral("ApplicationFullName")), true);
    // The answer decides only whether an upgrade is requested. The result is true either way, so a
    // caller must not go on with the refused action even after the user chose to upgrade.
    if (answer == 1)
        emit upgradeRequested();
    return true;
}

void KVTabViewController::showSchedulerScreen()
{
    // The state is recognised by the summary text itself, compared in translated form. Whoever
    // calls setNextScheduleString has to pass the same localized string, or the popover does not
    // open from here.
    if (mView->mSchedulerMiniText->text() == TRLocalizedString(QStringLiteral("Backup status : Disabled")))
        toggleEnableAllScheduledJobs();
    else if (isScheduledJobUnderway())
        // The monitor holds the running scheduled job's progress window.
        DistributedNotificationCenter::defaultCenter()->postNotificationName(
            TRLocalizedString(QStringLiteral("ShowSchedulerProgress")));
    // Noted before displaySchedulerView, after which the selected row may be another.
    mLastSelectedRow = selectedRow();
    displaySchedulerView();
}

bool KVTabViewController::isScheduledJobUnderway() const
{
    const QString heading = mView->mSchedulerMiniHeadingText->text();
    // Whole headings are compared, not prefixes, so "Scheduled backup..." for a paused job does
    // not count, while "Backup status : Paused" does.
    for (const char *underway : {"Scheduled backup is in progress...", "Scheduled restore is in progress...", "Backup status : Paused"})
        if (heading == TRLocalizedString(QLatin1String(underway)))
            return true;
    return false;
}

// Opens the popover afresh or closes it if it is open. Opening hides the message of an earlier
// refusal and enables the button, which may still be disabled from a request made before the
// popover was closed.
void KVTabViewController::toggleEnableAllScheduledJobs()
{
    QWidget *popover = mView->mEnableAllScheduledJobsPopover;
    if (popover->isVisible()) {
        popover->hide();
        return;
    }
    mView->mEnableAllScheduledJobsMessage->hide();
    mView->showEnableAllScheduledJobsButton->setEnabled(true);
    popover->show();
    // Needed for closeEnableAllOnPressElsewhere, which sees presses outside the popover only
    // through this filter.
    qApp->installEventFilter(this);
}

// Success closes the popover; a refusal keeps it open with the reason shown and the button
// enabled, so the user can try again.
void KVTabViewController::enableAllScheduledJobsAnswered(bool switchedOn, const QString &reason)
{
    mView->showEnableAllScheduledJobsButton->setEnabled(true);
    if (switchedOn) {
        mView->mEnableAllScheduledJobsPopover->hide();
        return;
    }
    mView->mEnableAllScheduledJobsMessage->setText(reason);
    mView->mEnableAllScheduledJobsMessage->show();
}

bool KVTabViewController::isEnableScheduledJobsButtonVisible() const
{
    return mView->mEnableAllScheduledJobsPopover->isVisible();
}

void KVTabViewController::enableScheduleEventButtons()
{
    // The flag allows the summary box and viewWorkSpace to be shown from now on, also by
    // setSchedulerMiniHeadingString and setSaveChangesBoxHidden. The box itself stays hidden until
    // there is a heading.
    mScheduleSummaryEnabled = true;
    mView->mSchedulerMiniHeading->setVisible(!mView->mSchedulerMiniHeadingText->text().isEmpty());
    mView->mSchedulerScreenShowButton->setEnabled(true);
    if (isGWorkSpaceHidden())
        mView->viewWorkSpace->show();
}

void KVTabViewController::onDisconnectDisableNextSch()
{
    // Cleared with the widgets because the saved notice's timer may still be running: when it
    // fires, setSaveChangesBoxHidden finds the flag false and leaves viewWorkSpace hidden.
    mScheduleSummaryEnabled = false;
    mView->mSchedulerMiniHeadingText->clear();
    mView->mSchedulerMiniText->clear();
    mView->mSchedulerMiniHeading->hide();
    mView->viewWorkSpace->hide();
    mView->mSaveChangesNotifyBox->hide();
}

void KVTabViewController::setControlsStatus(bool enabled)
{
    mView->mSchedulerMiniHeadingText->setEnabled(enabled);
    mView->mSchedulerMiniText->setEnabled(enabled);
    mView->mSchedulerScreenShowButton->setEnabled(enabled);
    mView->mUpgradeButton->setEnabled(enabled);
    mView->mUpgradeButton->setToolTip(enabled ? TRLocalizedString(QStringLiteral("Upgrade to a higher storage plan")) : QString());
}

// The saved notice and viewWorkSpace take turns: showing the notice hides the other, and hiding it
// brings the other back only while the schedule summary is enabled and isGWorkSpaceHidden returns
// true. The timer is made on first use and calls this method again with true after kSavedNoticeMs.
void KVTabViewController::setSaveChangesBoxHidden(bool hidden)
{
    if (!mSavedNoticeTimer) {
        mSavedNoticeTimer = new QTimer(this);
        mSavedNoticeTimer->setSingleShot(true);
        mSavedNoticeTimer->setInterval(kSavedNoticeMs);
        connect(mSavedNoticeTimer, &QTimer::timeout, this, [this] { setSaveChangesBoxHidden(true); });
    }
    // Each save shows the notice for the whole time again.
    if (hidden)
        mSavedNoticeTimer->stop();
    else
        mSavedNoticeTimer->start();
    mView->mSaveChangesNotifyBox->setHidden(hidden);
    if (!hidden)
        mView->viewWorkSpace->hide();
    else if (mScheduleSummaryEnabled && isGWorkSpaceHidden())
        mView->viewWorkSpace->show();
}

bool KVTabViewController::getAccessTokenAndOpenWorkspaceURL(const QString &operationType)
{
    return getAccessTokenConnection->getAccessTokenAndOpenURL(operationType, QStringLiteral("Gworskspace call Error"));
}

void KVTabViewController::setBackupMiniProgressHidden(bool hidden)
{
    mView->mBackupMiniProgressBox->setHidden(hidden);
}

void KVTabViewController::setRestoreMiniProgressHidden(bool hidden)
{
    mView->mRestoreMiniProgressBox->setHidden(hidden);
}

void KVTabViewController::setBackupTimerText(const QString &text)
{
    mView->mBackupTimerDisplay->setText(text);
    mView->mBackupTimerDisplay->setToolTip(text);
    mView->mBackupTimerDisplay->setVisible(!text.isEmpty());
}

void KVTabViewController::setBackupMiniPercentage(const QString &text)
{
    showPercentage(mView->mBackupMiniPercentage, mView->mBackupMiniProgressBar, text);
}

void KVTabViewController::setRestoreMiniPercentage(const QString &text)
{
    showPercentage(mView->mRestoreMiniPercentage, mView->mRestoreMiniProgressBar, text);
}

QString KVTabViewController::viewLogMarkerPath()
{
    return KVAppUser::homePath(QStringLiteral("ViewLogsInKavoraMarkerPath"));
}

bool KVTabViewController::checkForViewLogInFileExist()
{
    return QFile::exists(viewLogMarkerPath());
}

bool KVTabViewController::loadViewLog(bool signedIn)
{
    // Read before viewLog, which removes the marker file; asked for afterwards, the result would
    // be false although the logs were opened.
    const bool marker = checkForViewLogInFileExist();
    if (marker) {
        KVAppTrace::log(signedIn ? QStringLiteral("-------   loadViewLog (IF BLOCK)  --------")
                                 : QStringLiteral("-------   loadViewLog (ELSE BLOCK)  --------"));
        applyViewLogLook(signedIn);
        viewLog();
    }
    KVAppTrace::log(QStringLiteral("-------   loadViewLog END  --------"));
    return marker;
}

// Opens the logs when the marker file exists or the notification carries appIsLaunchedAlready, and
// returns whether it did. A missing key reads as false, so an empty userInfo leaves the decision
// to the marker alone.
bool KVTabViewController::loadViewLogFromNotification(const QVariantMap &userInfo, bool signedIn)
{
    const bool marker = checkForViewLogInFileExist();
    const bool launched = userInfo.value(QStringLiteral("appIsLaunchedAlready")).toBool();
    const bool opens = marker || launched;
    if (opens) {
        KVAppTrace::log(signedIn ? QStringLiteral("-------   loadViewLog (IF BLOCK)  --------")
                                 : QStringLiteral("-------   loadViewLog (ELSE BLOCK)  --------"));
        applyViewLogLook(signedIn);
        viewLog();
        if (!signedIn)
            KVAppTrace::log(QStringLiteral("Login:load view logs"));
    }
    // Runs even when nothing was opened, so the list's look matches its current row in either
    // case.
    restyleSelection(mView->mTableView->currentRow());
    return opens;
}

// Signed out, the side bar is disabled but the page stack stays enabled: the logs can be read
// while no other page can be chosen, and the login button takes the place of the disconnect one.
void KVTabViewController::applyViewLogLook(bool signedIn)
{
    mView->mLoginToYourAccountBtn->setVisible(!signedIn);
    mView->mShowLoginPanelBtn->setVisible(signedIn);
    mView->mTableView->setEnabled(signedIn);
    mView->mTableView->setIsLoggedIn(signedIn);
    mView->mTabView->setEnabled(true);
}

void KVTabViewController::viewLog()
{
    if (!mLogPage)
        return;
    // Stored before the page is shown or reloaded, so that the reading which follows can use the
    // new period.
    LogViewController::storePeriod(LogViewController::LastWeek);
    // Three ways lead to the log page: a reload when it is already in front, its row when the list
    // has one, and otherwise the stack directly, for a list without a "Logs" row.
    const int row = int(rowTitles().indexOf(QStringLiteral("Logs")));
    // The page reads the index as it comes into view; already in view, it is told.
    if (mView->mTabView->currentWidget() == mLogPage->view())
        mLogPage->reloadLogViewOnTableViewSelectionChange();
    else if (row >= 0)
        selectRow(row);
    else
        mView->mTabView->setCurrentWidget(mLogPage->view());
    // Set last, since selecting the row runs the handler that clears it.
    mIsViewLog = true;
    // The marker counts for one opening only: left in place, it would make the next loadViewLog
    // open the logs again. A failed removal is logged and changes nothing else.
    if (checkForViewLogInFileExist() && !QFile::remove(viewLogMarkerPath()))
        KVAppTrace::log(QStringLiteral("The view-logs marker %1 could not be removed").arg(viewLogMarkerPath()));
}

void KVTabViewController::showFDAControlsOnTabView(bool show)
{
    // The controls appear only while the first row is selected; hiding them works from any row.
    if (show && selectedRow() != 0)
        return;
    mView->fdaWarning->setVisible(show);
    mView->fdAHelp->setVisible(show);
}
