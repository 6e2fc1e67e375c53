/*
 * Builds the frame of the main view: a side bar of fixed width with the account, quota, page list
 * and run summaries, and beside it a header bar above the stack of pages. The helper functions
 * make the boxes and buttons without a parent, and the layouts in the constructor adopt them. Many
 * parts start hidden and nothing is connected here, so the code that uses the view has to show,
 * fill and wire them through the members. Object names matter as well as members, since several
 * style sheets select by them.
 */
#include "Kavora/Shell/TabView.h"

#include "Kavora/Backup/BackupView.h"

#include "Kavora/Login/ProductMark.h"
#include "Kavora/Shell/KVMainTableView.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Builds a hidden progress box and hands its label and bar back through the two out-pointers,
// which must not be null. The box owns both through its layout. The bar's object name comes from
// the label's: "mBackupMiniPercentage" gives "mBackupMiniPercentageBar", which is not the name of
// the member that holds it.
QWidget *miniBox(const char *boxName, const char *percentageName, const QString &title, QLabel **percentage,
                 QProgressBar **bar)
{
    auto *box = new QWidget;
    box->setObjectName(QLatin1String(boxName));
    // A sheet without a selector also reaches the box's children, so the labels and the button
    // added later take the white text from here.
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
    // Hidden explicitly, so it stays out of sight when the side bar is shown, and the layout gives
    // it no room.
    box->hide();
    return box;
}

// A mini box's way to the page that shows the run in full.
QPushButton *showProgressButton(QWidget *box, const char *name)
{
    auto *button = new QPushButton(TRLocalizedString(QStringLiteral("Show progress")), box);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    // Relies on the box having a layout already, so this can run only on a box that miniBox has
    // finished.
    box->layout()->addWidget(button);
    return button;
}

// Makes a named, styled button with no parent; the caller has to put it in a layout to give it an
// owner. The side bar's workspace buttons are made with it too, not just those of the header.
QPushButton *headerButton(const char *name, const QString &title, const QString &style)
{
    auto *button = new QPushButton(title);
    button->setObjectName(QLatin1String(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

// Lines the buttons up in the order of the parameters, and takes ownership of them through the
// layout. The caller later reaches into this bar's layout and counts on it being a QHBoxLayout.
QWidget *headerBar(QPushButton *login, QPushButton *upgrade, QPushButton *viewLogs, QPushButton *visualHelp, QPushButton *help,
                   QPushButton *report)
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("mHeaderBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // Selecting by name keeps the white background and the bottom border on the bar itself;
    // without it they would spread to the buttons.
    bar->setStyleSheet(QStringLiteral("#mHeaderBar { background: white; border-bottom: 1px solid #dde3ea; }"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 8);
    // The stretch comes first, so the buttons are pushed to the right end; whatever is inserted
    // before it later stands at the left.
    layout->addStretch(1);
    layout->addWidget(login);
    layout->addWidget(upgrade);
    layout->addWidget(viewLogs);
    layout->addWidget(visualHelp);
    layout->addWidget(help);
    layout->addWidget(report);
    return bar;
}

// Stacks the two workspace buttons in a panel that starts hidden, so neither button can be seen
// until the panel itself is shown, whatever its own state.
QWidget *workspacePanel(QPushButton *google, QPushButton *microsoft)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("viewWorkSpace"));
    panel->setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(2);
    layout->addWidget(google);
    layout->addWidget(microsoft);
    panel->hide();
    return panel;
}

// Names, styles and arranges widgets that the caller has made, so that the caller keeps the
// pointers to the texts it must fill in later. The box owns them afterwards and starts hidden.
QWidget *schedulerSummary(QLabel *heading, QLabel *text, QPushButton *open)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("mSchedulerMiniHeading"));
    heading->setObjectName(QStringLiteral("mSchedulerMiniHeadingText"));
    heading->setStyleSheet(QStringLiteral("color: rgb(150,176,201); font-size: 11px;"));
    heading->setWordWrap(true);
    text->setObjectName(QStringLiteral("mSchedulerMiniText"));
    text->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
    text->setWordWrap(true);
    open->setObjectName(QStringLiteral("mSchedulerScreenShowButton"));
    open->setCursor(Qt::PointingHandCursor);
    open->setToolTip(TRLocalizedString(QStringLiteral("Scheduler")));
    open->setFixedWidth(28);
    open->setStyleSheet(QStringLiteral("color: rgb(210,226,242); border: none; font-size: 16px;"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(heading);
    texts->addWidget(text);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 6, 4, 6);
    // The texts take all the width left over beside the button's fixed 28 pixels, and wrap within
    // it.
    layout->addLayout(texts, 1);
    layout->addWidget(open);
    box->hide();
    return box;
}

// Builds the hidden notice around a close button the caller has made. Nothing here hides the
// notice again, neither a click nor a timer; that is up to the code that shows it.
QWidget *saveChangesNotice(QPushButton *close)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("mSaveChangesNotifyBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#mSaveChangesNotifyBox { background: rgb(227,244,229); border-radius: 4px; }"));
    auto *tick = new QLabel(QStringLiteral("\u2714"));
    tick->setObjectName(QStringLiteral("changeSaveImageView"));
    // The transparent background is needed because the side bar's own sheet has no selector and
    // would paint its dark colour behind the tick, the text and the button, over the green of the
    // box.
    tick->setStyleSheet(QStringLiteral("color: rgb(60,150,70); background: transparent; font-size: 15px;"));
    auto *text = new QLabel(TRLocalizedString(QStringLiteral("Changes saved")));
    text->setStyleSheet(QStringLiteral("color: rgb(30,80,35); background: transparent;"));
    close->setObjectName(QStringLiteral("mSaveChangesCloseButton"));
    close->setToolTip(TRLocalizedString(QStringLiteral("Close")));
    close->setFixedWidth(24);
    close->setStyleSheet(QStringLiteral("color: rgb(30,80,35); background: transparent; border: none;"));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 6, 4, 6);
    layout->addWidget(tick);
    layout->addWidget(text, 1);
    layout->addWidget(close);
    box->hide();
    return box;
}

} // namespace

// Makes every widget first and places it afterwards. Until a layout adopts them most widgets have
// no parent, so a new one must be added to a layout or given a parent, or it leaks and would show
// as a window of its own.
TabView::TabView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabView"));
    mTableView = new KVMainTableView;
    mTableView->setObjectName(QStringLiteral("mTableView"));
    // This width also sets that of the whole side bar further down.
    mTableView->setFixedWidth(190);
    // A title longer than the bar ends in "..." rather than scrolling it sideways.
    mTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mTableView->setTextElideMode(Qt::ElideRight);
    mTableView->setStyleSheet(QStringLiteral(
        "QListWidget { background: #1b3349; border: none; }"
        // The chosen row keeps the others' padding: only its marker and
        // title change, nothing moves.
        "QListWidget::item { padding: 8px 12px; border: none; }"
        // A screen too short for the window scrolls the list: a thin bar in
        // the side bar's own colours, without the arrows of the desktop's bar.
        "QScrollBar:vertical { background: #1b3349; width: 6px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: #4a6f91; border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    mTabView = new QStackedWidget;
    mTabView->setObjectName(QStringLiteral("mTabView"));
    mAccountLabel = new QLabel;
    mAccountLabel->setObjectName(QStringLiteral("mAccountLabel"));
    mAccountLabel->setStyleSheet(QStringLiteral("color: white; padding: 6px;"));
    mQuotaLable = new QLabel;
    mQuotaLable->setObjectName(QStringLiteral("mQuotaLable"));
    mQuotaLable->setWordWrap(true);
    // The link look depends on a dynamic property named "link". Qt does not restyle a widget by
    // itself when such a property changes, so code that sets it has to have the style applied
    // again.
    mQuotaLable->setStyleSheet(QStringLiteral("QLabel { color: rgb(210,226,242); padding: 0 6px; }"
                                              "QLabel[link=\"true\"] { color: rgb(120,180,255); text-decoration: underline; }"));
    mQuotaProgressIndicator = new QProgressBar;
    mQuotaProgressIndicator->setObjectName(QStringLiteral("mQuotaProgressIndicator"));
    // The bar takes whole percents, and its red colour does not follow from the value: it needs
    // the "usedUp" property set to true, with the style applied again as for the quota label.
    mQuotaProgressIndicator->setRange(0, 100);
    mQuotaProgressIndicator->setTextVisible(false);
    mQuotaProgressIndicator->setMaximumHeight(6);
    mQuotaProgressIndicator->setStyleSheet(QStringLiteral(
        "QProgressBar { background: #2d5478; border: none; border-radius: 3px; margin: 0 6px; }"
        "QProgressBar::chunk { background: #5cb85c; border-radius: 3px; }"
        "QProgressBar[usedUp=\"true\"]::chunk { background: #d9534f; }"));
    QuotaCalculationIndicator = new QProgressBar;
    QuotaCalculationIndicator->setObjectName(QStringLiteral("QuotaCalculationIndicator"));
    // An empty range turns the bar into a busy indicator that moves without a value, so it is
    // shown and hidden rather than set.
    QuotaCalculationIndicator->setRange(0, 0);
    QuotaCalculationIndicator->setTextVisible(false);
    QuotaCalculationIndicator->setMaximumHeight(4);
    QuotaCalculationIndicator->hide();
    mShowLoginPanelBtn = new QPushButton(TRLocalizedString(QStringLiteral("Disconnect")));
    mShowLoginPanelBtn->setObjectName(QStringLiteral("mShowLoginPanelBtn"));
    mShowLoginPanelBtn->setFlat(true);
    mShowLoginPanelBtn->setStyleSheet(QStringLiteral("color: rgb(210,226,242); text-align: left; padding: 0 6px;"));

    mLoginToYourAccountBtn = new QPushButton(TRLocalizedString(QStringLiteral("Login to your account")));
    mLoginToYourAccountBtn->setObjectName(QStringLiteral("mLoginToYourAccountBtn"));
    mLoginToYourAccountBtn->setStyleSheet(QStringLiteral("color: white; background: #2d5478; padding: 6px;"));
    // Stands right below the disconnect button in the side bar; at the start just that one of the
    // two is visible.
    mLoginToYourAccountBtn->hide();

    mBackupTimerDisplay = new QLabel;
    mBackupTimerDisplay->setObjectName(QStringLiteral("mBackupTimerDisplay"));
    mBackupTimerDisplay->setWordWrap(true);
    mBackupTimerDisplay->setStyleSheet(QStringLiteral("color: white; font-size: 14px; padding: 6px;"));
    mBackupTimerDisplay->hide();

    // The call fills the two members through their addresses, so neither may be used before it.
    // The button is added afterwards because it goes into the layout that the call creates.
    mBackupMiniProgressBox = miniBox("mBackupMiniProgressBox", "mBackupMiniPercentage", TRLocalizedString(QStringLiteral("Backup")),
                                     &mBackupMiniPercentage, &mBackupMiniProgressBar);
    mBackupMiniProgressButton = showProgressButton(mBackupMiniProgressBox, "mBackupMiniProgressButton");
    mRestoreMiniProgressBox = miniBox("mRestoreMiniProgressBox", "mRestoreMiniPercentage", TRLocalizedString(QStringLiteral("Restore")),
                                      &mRestoreMiniPercentage, &mRestoreMiniProgressBar);
    mRestoreMiniProgressButton = showProgressButton(mRestoreMiniProgressBox, "mRestoreMiniProgressButton");

    auto *side = new QWidget;
    // Having no selector, this colour reaches the widgets inside the side bar as well. A part that
    // should look different has to set its own background, which is why several of them say
    // "transparent" or "white".
    side->setStyleSheet(QStringLiteral("background: #1b3349;"));
    auto *sideLayout = new QVBoxLayout(side);
    // The left and right margins, 6 each, are the 12 added to the list's width below: 190 + 12 =
    // 202, which leaves the list exactly its 190. Changing one calls for changing the other.
    sideLayout->setContentsMargins(6, 6, 6, 6);
    // As wide as the list: a progress box under it does not widen the bar.
    side->setFixedWidth(mTableView->width() + 12);
    // A button rather than a label, so that the mark and the name can be clicked as one.
    mainLogoImageView = new QPushButton(ProductMark::icon(), TRLocalizedString(QStringLiteral("ApplicationName")));
    mainLogoImageView->setObjectName(QStringLiteral("mainLogoImageView"));
    mainLogoImageView->setIconSize(QSize(28, 28));
    mainLogoImageView->setCursor(Qt::PointingHandCursor);
    mainLogoImageView->setFlat(true);
    mainLogoImageView->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 18px; font-weight: bold; border: none;"
                                                    " text-align: left; padding: 6px; }"));
    sideLayout->addWidget(mainLogoImageView);
    sideLayout->addWidget(mAccountLabel);
    sideLayout->addWidget(mQuotaLable);
    sideLayout->addWidget(mQuotaProgressIndicator);
    sideLayout->addWidget(QuotaCalculationIndicator);
    sideLayout->addWidget(mShowLoginPanelBtn);
    sideLayout->addWidget(mLoginToYourAccountBtn);
    // The list alone has a stretch, so it takes the spare height and pushes what follows to the
    // bottom. When a box under it appears, the list is what gives up room, and it scrolls if need
    // be.
    sideLayout->addWidget(mTableView, 1);
    sideLayout->addWidget(mBackupTimerDisplay);
    sideLayout->addWidget(mBackupMiniProgressBox);
    sideLayout->addWidget(mRestoreMiniProgressBox);
    mVersionLabel = new QLabel;
    mVersionLabel->setObjectName(QStringLiteral("mVersionLabel"));
    mVersionLabel->setStyleSheet(QStringLiteral("color: rgb(210,226,242); padding: 6px;"));
    // Added last, so the version stays at the foot of the side bar whatever boxes are shown above
    // it.
    sideLayout->addWidget(mVersionLabel);
    const QString workspaceStyle = QStringLiteral("QPushButton { color: rgb(210,226,242); background: transparent; border: none;"
                                                  " text-align: left; padding: 4px; font-size: 12px; }"
                                                  "QPushButton:pressed { background: rgb(0,73,122); border-radius: 2px; }");
    btnGWorkspace = headerButton("btnGWorkspace", QStringLiteral("Google Workspace"), workspaceStyle);
    btnMWorkspace = headerButton("btnMWorkspace", QStringLiteral("Microsoft 365"), workspaceStyle);
    viewWorkSpace = workspacePanel(btnGWorkspace, btnMWorkspace);
    // Made here and finished in schedulerSummary, so the members keep pointing at the texts. Both
    // are empty until someone sets them.
    mSchedulerMiniHeadingText = new QLabel;
    mSchedulerMiniText = new QLabel;
    mSchedulerScreenShowButton = new QPushButton(QStringLiteral("\u203a"));
    mSchedulerMiniHeading = schedulerSummary(mSchedulerMiniHeadingText, mSchedulerMiniText, mSchedulerScreenShowButton);
    mSaveChangesCloseButton = new QPushButton(QStringLiteral("\u2715"));
    mSaveChangesNotifyBox = saveChangesNotice(mSaveChangesCloseButton);
    // Despite its name this is an ordinary frame in the side bar's layout, not a floating window:
    // showing it moves the parts below it down, and a click elsewhere does not close it.
    mEnableAllScheduledJobsPopover = new QFrame;
    mEnableAllScheduledJobsPopover->setObjectName(QStringLiteral("mEnableAllScheduledJobsPopover"));
    // The name in the selector matters: a QLabel is a QFrame too, so a bare QFrame rule would draw
    // the border around the message label as well.
    mEnableAllScheduledJobsPopover->setStyleSheet(QStringLiteral("QFrame#mEnableAllScheduledJobsPopover { background: white;"
                                                                 " border: 1px solid #b8c4cf; border-radius: 4px; }"));
    showEnableAllScheduledJobsButton = new QPushButton(TRLocalizedString(QStringLiteral("Enable all scheduled jobs")));
    showEnableAllScheduledJobsButton->setObjectName(QStringLiteral("showEnableAllScheduledJobsButton"));
    showEnableAllScheduledJobsButton->setMinimumHeight(30);
    showEnableAllScheduledJobsButton->setCursor(Qt::PointingHandCursor);
    showEnableAllScheduledJobsButton->setStyleSheet(QStringLiteral("QPushButton { color: black; background: rgb(247,252,252);"
                                                                   " border: 1px solid #b8c4cf; border-radius: 3px; padding: 4px; }"
                                                                   "QPushButton:pressed { background: rgb(214,230,242); }"));
    mEnableAllScheduledJobsMessage = new QLabel;
    mEnableAllScheduledJobsMessage->setObjectName(QStringLiteral("mEnableAllScheduledJobsMessage"));
    mEnableAllScheduledJobsMessage->setWordWrap(true);
    mEnableAllScheduledJobsMessage->setStyleSheet(QStringLiteral("color: #b00020; background: white;"));
    // Kept hidden while there is no message, so the popover is just as high as its button.
    mEnableAllScheduledJobsMessage->hide();
    auto *popoverLayout = new QVBoxLayout(mEnableAllScheduledJobsPopover);
    popoverLayout->setContentsMargins(6, 6, 6, 6);
    popoverLayout->addWidget(showEnableAllScheduledJobsButton);
    popoverLayout->addWidget(mEnableAllScheduledJobsMessage);
    mEnableAllScheduledJobsPopover->hide();
    // The arrow stays outside the translated text, so the translation key is the plain sentence.
    // The label gets the view as its parent but is put in no layout here, so the layouts of the
    // view do not set its place or size.
    mImgView1 = BackupView::guideLabel(
        QStringLiteral("\u25c0  ") + TRLocalizedString(QStringLiteral("Schedule your backups here: they run by themselves at the time you choose.")),
        this);
    // The parts are inserted one after another straight below the list. The list is at index 7, so
    // raising the index before each insertion puts them at 8, 9, 10 and 11 in the order of the
    // loop, and the backup timer label moves from 8 to 12. Looking the index up keeps this right
    // when something is added above the list.
    int below = sideLayout->indexOf(mTableView);
    // The switch for every scheduled job opens under the summary that offers
    // it, inside the side bar, so it covers nothing of the page.
    for (QWidget *part : {mSchedulerMiniHeading, static_cast<QWidget *>(mEnableAllScheduledJobsPopover), viewWorkSpace,
                          mSaveChangesNotifyBox})
        sideLayout->insertWidget(++below, part);

    // Made without a title, so it shows no text until one is set from outside.
    mLoginButton = headerButton("mLoginButton", QString(),
                                QStringLiteral("QPushButton { color: rgb(0,113,188); border: none; font-size: 14px; padding: 4px 8px; }"));
    mUpgradeButton = headerButton("mUpgradeButton", TRLocalizedString(QStringLiteral("Upgrade")),
                                  QStringLiteral("QPushButton { color: white; background: rgb(243,95,92); border: none;"
                                                 " border-radius: 4px; font-weight: bold; font-size: 12px; padding: 5px 14px; }"
                                                 "QPushButton:pressed { background: rgb(191,58,55); }"));
    // Hidden from the start; the other buttons close the gap, since a hidden widget takes no room
    // in the bar.
    mUpgradeButton->hide();
    mViewLogsButton = headerButton("mViewLogsButton", TRLocalizedString(QStringLiteral("View Logs")),
                                   QStringLiteral("QPushButton { color: rgb(0,113,188); background: white; border: 1.2px solid rgb(0,113,188);"
                                                  " border-radius: 4px; font-size: 12px; padding: 5px 14px; }"
                                                  "QPushButton:pressed { background: rgb(169,214,244); }"));
    mReportProblemButton = headerButton("mReportProblemButton", TRLocalizedString(QStringLiteral("Report a Problem")),
                                        QStringLiteral("QPushButton { color: rgb(0,113,188); border: none; font-size: 12px;"
                                                       " text-decoration: underline; padding: 5px 4px; }"));
    // The equal minimum and maximum fix the button at 22 by 22 pixels, and a radius of 11, half of
    // that, makes it a circle. Change the size and the radius together.
    onlineHelp = headerButton("onlineHelp", QStringLiteral("?"),
                              QStringLiteral("QPushButton { color: white; background: rgb(0,113,188); border: none; border-radius: 11px;"
                                             " font-weight: bold; min-width: 22px; max-width: 22px; min-height: 22px; max-height: 22px; }"));
    onlineHelp->setToolTip(TRLocalizedString(QStringLiteral("Help")));
    visualHelpButton = headerButton("visualHelpButton", TRLocalizedString(QStringLiteral("Visual Help")),
                                    QStringLiteral("QPushButton { color: rgb(0,113,188); background: white; border: 1.2px solid rgb(0,113,188);"
                                                   " border-radius: 4px; font-size: 12px; padding: 5px 14px; }"
                                                   "QPushButton:checked { color: white; background: rgb(0,113,188); }"));
    // A click toggles the checked look by itself, but when the help is ended in another way, such
    // as a click on the overlay, the button does not know and has to be unchecked by code.
    visualHelpButton->setCheckable(true);
    visualHelpButton->setToolTip(TRLocalizedString(QStringLiteral("Show what the controls of this page do")));
    mHeaderBar = headerBar(mLoginButton, mUpgradeButton, mViewLogsButton, visualHelpButton, onlineHelp, mReportProblemButton);
    fdaWarning = new QLabel(TRLocalizedString(QStringLiteral("Some items of your backup set cannot be read.")));
    fdaWarning->setObjectName(QStringLiteral("fdaWarning"));
    fdaWarning->setStyleSheet(QStringLiteral("QLabel { color: rgb(239,86,88); font-size: 12px; }"));
    fdAHelp = headerButton("fdAHelp", TRLocalizedString(QStringLiteral("Know More")),
                           QStringLiteral("QPushButton { color: rgb(0,104,178); border: none; font-size: 12px;"
                                          " text-decoration: underline; padding: 5px 4px; }"));
    // The cast is not checked at run time; it holds because headerBar gives the bar a QHBoxLayout.
    auto *headerLayout = static_cast<QHBoxLayout *>(mHeaderBar->layout());
    // Indexes 0 and 1 lie before the stretch, which moves from 0 to 2. The warning and its link
    // therefore stand at the left end, while the buttons stay at the right.
    headerLayout->insertWidget(0, fdaWarning);
    headerLayout->insertWidget(1, fdAHelp);
    // The warning and its link are hidden separately, so both have to be shown, and hidden again,
    // together.
    fdaWarning->hide();
    fdAHelp->hide();
    auto *pages = new QVBoxLayout;
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    pages->addWidget(mHeaderBar);
    // The stretch gives the pages all the height that the header does not need.
    pages->addWidget(mTabView, 1);

    // Setting this layout on the view is what finally makes the side bar, the header bar and the
    // page stack its children, so that they are destroyed with it.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(side);
    // Extra width goes to the pages alone, as the side bar's width is fixed.
    layout->addLayout(pages, 1);
}
