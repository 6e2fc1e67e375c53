/*
 * Builds the widget frame of a backup tab: a row with two exclusive choices on top, a scroll area
 * around a page stack below it, and at the bottom a panel for network and external drives with a
 * one-line strip as its collapsed form. The constructor creates the widgets and nests them in
 * layouts, which take ownership of them. No signal is connected here and both drive areas start
 * hidden, so switching pages, showing a drive area and reacting to the buttons is left to the code
 * that uses the view. setAreaStretch later divides the height between the scroll area and the
 * drive panel.
 */
#include "Kavora/Backup/DedupBackupContainerView.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Controls/KVCurrentPageStack.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The button is returned without a parent; the layout it is added to gives it one, and with it an
// owner.
QToolButton *arrowButton(Qt::ArrowType arrow, const QString &name, const QString &tip)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setToolTip(tip);
    return button;
}

QFrame *panel(const QString &name)
{
    auto *box = new QFrame;
    box->setObjectName(name);
    box->setFrameShape(QFrame::StyledPanel);
    return box;
}

} // namespace

DedupBackupContainerView::DedupBackupContainerView(QWidget *parent)
    : QWidget(parent), mRadioBox(new QFrame), changeBackupTypeBtn(new QRadioButton), localBackupTypeChangeBtn(new QRadioButton),
      onlineHelp(new QPushButton(QStringLiteral("?"))), scrollView(new QScrollArea), onlineBackupContainerBox(new QFrame),
      mPages(new KVCurrentPageStack), mappedBackupContainerBox(panel(QStringLiteral("mappedBackupContainerBox"))),
      networkDriveHeaderBox(new QFrame), mMappedDriveTitle(new QLabel(TRLocalizedString(QStringLiteral("Network and External Drives")))),
      expandCollapseBtn(arrowButton(Qt::DownArrow, QStringLiteral("expandCollapseBtn"), TRLocalizedString(QStringLiteral("Collapse")))),
      mMappedDriveContentBox(new QVBoxLayout),
      mOpenNetworkDrivesButton(new QPushButton(TRLocalizedString(QStringLiteral("Change Network Drive Backup Set...")))),
      mappedCollapseBackupContainerBox(panel(QStringLiteral("mappedCollapseBackupContainerBox"))), networkCollapseHeaher(new QLabel),
      dropUpButton(arrowButton(Qt::UpArrow, QStringLiteral("dropUpButton"), TRLocalizedString(QStringLiteral("Expand"))))
{
    setObjectName(QStringLiteral("DedupBackupContainerView"));
    changeBackupTypeBtn->setObjectName(QStringLiteral("changeBackupTypeBtn"));
    localBackupTypeChangeBtn->setObjectName(QStringLiteral("localBackupTypeChangeBtn"));
    onlineHelp->setObjectName(QStringLiteral("onlineHelp"));
    scrollView->setObjectName(QStringLiteral("scrollView"));
    onlineBackupContainerBox->setObjectName(QStringLiteral("onlineBackupContainerBox"));
    mRadioBox->setObjectName(QStringLiteral("mRadioBox"));
    networkDriveHeaderBox->setObjectName(QStringLiteral("networkDriveHeaderBox"));
    mOpenNetworkDrivesButton->setObjectName(QStringLiteral("mOpenNetworkDrivesButton"));
    networkCollapseHeaher->setObjectName(QStringLiteral("networkCollapseHeaher"));

    // The two choices are one group: choosing one clears the other.
    auto *choices = new QButtonGroup(this);
    // The ids tell the choices apart in the group's signals: 0 for changeBackupTypeBtn, 1 for
    // localBackupTypeChangeBtn.
    choices->addButton(changeBackupTypeBtn, 0);
    choices->addButton(localBackupTypeChangeBtn, 1);
    // Callers can connect only once the constructor has returned, so this first choice sends them
    // no toggled signal.
    changeBackupTypeBtn->setChecked(true);
    onlineHelp->setFixedSize(24, 24);

    auto *radios = new QHBoxLayout(mRadioBox);
    radios->setContentsMargins(12, 8, 12, 4);
    radios->setSpacing(24);
    radios->addWidget(changeBackupTypeBtn);
    radios->addWidget(localBackupTypeChangeBtn);
    // The stretch takes the spare width, which keeps the timer button and the help button at the
    // right edge.
    radios->addStretch(1);
    mBackupTimerDisplayButton = new QPushButton;
    mBackupTimerDisplayButton->setObjectName(QStringLiteral("mBackupTimerDisplayButton"));
    mBackupTimerDisplayButton->setFlat(true);
    // Without a focus policy the button is skipped by Tab and does not take the focus when
    // clicked.
    mBackupTimerDisplayButton->setFocusPolicy(Qt::NoFocus);
    mBackupTimerDisplayButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(59,77,89); font-size: 14px; border: none; }"));
    // An explicitly hidden child stays hidden when its window is shown, and takes no room in the
    // row until someone shows it.
    mBackupTimerDisplayButton->hide();
    radios->addWidget(mBackupTimerDisplayButton);
    radios->addWidget(onlineHelp);

    auto *box = new QVBoxLayout(onlineBackupContainerBox);
    box->setContentsMargins(0, 0, 0, 0);
    // A page that fits needs no scrolling; one that does not scrolls down
    // to its last row.
    box->addWidget(mPages);
    // The box must have its layout before it is handed over, or its contents would not show. The
    // scroll area owns the box from here on.
    scrollView->setWidget(onlineBackupContainerBox);
    scrollView->setWidgetResizable(true);
    scrollView->setFrameShape(QFrame::NoFrame);

    QFont title = mMappedDriveTitle->font();
    title.setBold(true);
    mMappedDriveTitle->setFont(title);
    networkCollapseHeaher->setFont(title);
    auto *header = new QHBoxLayout(networkDriveHeaderBox);
    header->setContentsMargins(8, 4, 8, 4);
    header->addWidget(mMappedDriveTitle, 1);
    header->addWidget(mOpenNetworkDrivesButton);
    header->addWidget(expandCollapseBtn);
    auto *mapped = new QVBoxLayout(mappedBackupContainerBox);
    mapped->setContentsMargins(0, 0, 0, 4);
    mapped->setSpacing(2);
    mapped->addWidget(networkDriveHeaderBox);
    mMappedDriveContentBox->setContentsMargins(8, 0, 8, 0);
    // This layout was created without a parent; adding it here makes widgets put into it children
    // of the panel. Its stretch gives it the spare height, so the header row stays compact.
    mapped->addLayout(mMappedDriveContentBox, 1);
    // Room for a few drives; the online page keeps the rest of the tab.
    mappedBackupContainerBox->setMaximumHeight(220);

    auto *strip = new QHBoxLayout(mappedCollapseBackupContainerBox);
    strip->setContentsMargins(8, 4, 8, 4);
    strip->addWidget(networkCollapseHeaher, 1);
    strip->addWidget(dropUpButton);
    // The strip keeps the height of its content and never takes height from the scroll area beyond
    // that.
    mappedCollapseBackupContainerBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mRadioBox);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    // Only the scroll area has a stretch factor at first, so spare height goes to it.
    layout->addWidget(scrollView, 1);
    layout->addWidget(mappedBackupContainerBox);
    layout->addWidget(mappedCollapseBackupContainerBox);
    mappedBackupContainerBox->hide();
    mappedCollapseBackupContainerBox->hide();
}

// The factors are proportions, not pixels, and the panel's maximum height still applies: with 1
// and 1 and 600 pixels to share, the panel would get 300 but stops at 220, and the scroll area
// takes the other 380. While the panel is hidden it gets nothing, whatever its factor.
void DedupBackupContainerView::setAreaStretch(int online, int mappedDrive)
{
    // The cast relies on the constructor having installed a QVBoxLayout on this widget; both
    // widgets must also stay direct items of it, or setStretchFactor finds nothing to change.
    auto *column = static_cast<QVBoxLayout *>(layout());
    column->setStretchFactor(scrollView, online);
    column->setStretchFactor(mappedBackupContainerBox, mappedDrive);
}
