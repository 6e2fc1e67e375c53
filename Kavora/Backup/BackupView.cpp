/*
 * Lays out the backup page as a heading, a stack with two placeholders and a footer, and styles it
 * for a light or dark theme. A guide note floats over the page outside the layouts, so its
 * position is worked out by hand. One event filter on the application serves both: it restyles the
 * page when the theme turns, and moves or hides the note. The constructor therefore creates the
 * note and sets the theme before it installs the filter.
 */
#include "Kavora/Backup/BackupView.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Controls/KVCurrentPageStack.h"
#include "Kavora/Controls/NSButtonHover.h"
#include "Kavora/Controls/ProgressBarView.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// The widgets are created without a parent; the layouts installed on the page below take them in
// as its children.
BackupView::BackupView(QWidget *parent)
    : QWidget(parent), mPageTitle(new QLabel(TRLocalizedString(QStringLiteral("Backup")))), mBackupBox(new KVCurrentPageStack),
      mBackupsetPlaceholder(new QWidget), mProgressPlaceholder(new QWidget), mTotalSizeLabel(new QLabel), mLastBackupLabel(new QLabel),
      changeBackupSetButton(new QPushButton(TRLocalizedString(QStringLiteral("Change...")))),
      onlineLockImage(new QLabel(TRLocalizedString(QStringLiteral("Locked by your administrator")))),
      archiveCleanupButton(new QPushButton(TRLocalizedString(QStringLiteral("Archive Cleanup...")))),
      startBackupImmdtly(new QPushButton(TRLocalizedString(QStringLiteral("Backup Now")))),
      backupIsinProgressBtn(NSButtonHover::linkButton("Backup in progress", "backupIsinProgressBtn")), customProgressBtn(new ProgressBarView)
{
    setObjectName(QStringLiteral("BackupView"));
    mPageTitle->setObjectName(QStringLiteral("mPageTitle"));
    mBackupBox->setObjectName(QStringLiteral("mBackupBox"));
    mTotalSizeLabel->setObjectName(QStringLiteral("mTotalSizeLabel"));
    mLastBackupLabel->setObjectName(QStringLiteral("mLastBackupLabel"));
    mLastBackupLabel->setText(TRLocalizedString(QStringLiteral("No backup has run yet.")));
    changeBackupSetButton->setObjectName(QStringLiteral("changeBackupSetButton"));
    changeBackupSetButton->setToolTip(TRLocalizedString(QStringLiteral("Add / edit files for your backup")));
    onlineLockImage->setObjectName(QStringLiteral("onlineLockImage"));
    // Hidden explicitly, so that showing the page does not show it too. The two progress buttons
    // below are treated alike.
    onlineLockImage->hide();
    startBackupImmdtly->setObjectName(QStringLiteral("mBackupNowButton"));
    archiveCleanupButton->setObjectName(QStringLiteral("archiveCleanupButton"));
    customProgressBtn->setObjectName(QStringLiteral("customProgressBtn"));
    customProgressBtn->setToolTip(TRLocalizedString(QStringLiteral("Show the backup progress")));
    backupIsinProgressBtn->hide();
    customProgressBtn->hide();
    archiveCleanupButton->setToolTip(TRLocalizedString(QStringLiteral("Delete from your account the backed-up files that are no longer on this computer")));
    QFont font = mPageTitle->font();
    // Scaled from the current font rather than fixed, so the title follows the user's text size:
    // 10 points become 16.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    mPageTitle->setFont(font);
    for (QWidget *placeholder : {mBackupsetPlaceholder, mProgressPlaceholder}) {
        // Each placeholder starts empty, with a layout without margins, so that a view added later
        // reaches its edges.
        auto *layout = new QVBoxLayout(placeholder);
        layout->setContentsMargins(0, 0, 0, 0);
        mBackupBox->addWidget(placeholder);
    }
    auto *heading = new QHBoxLayout;
    heading->addWidget(mPageTitle, 1);
    heading->addWidget(archiveCleanupButton);
    heading->addWidget(onlineLockImage);
    heading->addWidget(changeBackupSetButton);
    auto *totals = new QVBoxLayout;
    totals->addWidget(mTotalSizeLabel);
    totals->addWidget(mLastBackupLabel);
    auto *footer = new QHBoxLayout;
    footer->addLayout(totals, 1);
    footer->addWidget(backupIsinProgressBtn);
    footer->addWidget(customProgressBtn);
    footer->addWidget(startBackupImmdtly);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    // The stretch gives the stack the spare height; heading and footer keep their own.
    layout->addWidget(mBackupBox, 1);
    layout->addLayout(footer);
    // The arrow stands at the note's right, under the button the note ends at.
    mImgView1 = guideLabel(QStringLiteral("<p align=\"right\" style=\"margin:0\">\u25b2</p><p style=\"margin:0\">%1</p>")
                               .arg(TRLocalizedString(QStringLiteral("Choose here the files and folders to back up; Backup Now sends them to your account."))
                                        .toHtmlEscaped()),
                           this);
    // Must come before the filter is installed, because it sets mDark, which the filter compares
    // with.
    themeChanged();
    // From here on eventFilter sees the events of the whole application's window thread, so it has
    // to stay quick and mImgView1 must exist.
    qApp->installEventFilter(this);
}

// The note is a child of the page but in no layout, so it can lie over other widgets. The fixed
// width makes the text wrap, which lets adjustSize find the height. It starts hidden until
// displayGuide shows it.
QLabel *BackupView::guideLabel(const QString &text, QWidget *parent)
{
    auto *guide = new QLabel(text, parent);
    guide->setObjectName(QStringLiteral("mImgView1"));
    guide->setWordWrap(true);
    guide->setFixedWidth(260);
    // The note has fixed colours that go together in either theme, so themeChanged leaves it
    // alone.
    guide->setStyleSheet(QStringLiteral("QLabel { color: #1b3349; background: #fff6c8; border: 1px solid #d8b83a;"
                                        " border-radius: 6px; padding: 8px 10px; }"));
    guide->hide();
    return guide;
}

void BackupView::displayGuide(bool show)
{
    mImgView1->setVisible(show);
    // A hidden note is not moved along with the page, so its place is worked out anew whenever it
    // is shown.
    if (show)
        placeGuide();
}

// Under Change..., ending with it, inside the page.
void BackupView::placeGuide()
{
    // The size comes first, since aligning the right edges needs the final width.
    mImgView1->adjustSize();
    const QRect button(changeBackupSetButton->mapTo(this, QPoint(0, 0)), changeBackupSetButton->size());
    // QRect::right() is the last pixel inside, hence the + 1. A button at x 500, 100 wide, has
    // right() 599, so a note 260 wide starts at 340 and also ends at 599. With a button too near
    // the left edge the result would be negative, and qMax keeps the note at 0.
    mImgView1->move(qMax(0, button.right() - mImgView1->width() + 1), button.bottom() + 6);
    // Without this, a sibling widget higher in the stacking order could cover the note.
    mImgView1->raise();
}

namespace {

QString rgb(const QColor &colour)
{
    return colour.name(QColor::HexRgb);
}

// A filled button with its pressed and disabled looks.
QString filledButton(const QColor &colour, const QColor &pressed)
{
    // The disabled background is a lighter shade of the button's own colour, so the callers give
    // only two colours.
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 4px; padding: 6px 18px; }"
                          "QPushButton:pressed { background: %2; }"
                          "QPushButton:disabled { background: %3; color: %4; }")
        .arg(rgb(colour), rgb(pressed), rgb(colour.lighter(160)), rgb(QColor(240, 240, 240)));
}

} // namespace

bool BackupView::isDarkTheme()
{
    // Lightness runs from 0 to 255, and the middle divides the themes: a window grey of 239 is
    // light, one of 50 dark. The application's palette is read, not the page's, which its own
    // style sheet can affect.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void BackupView::themeChanged()
{
    const bool dark = isDarkTheme();
    // Remembers which theme the style sheets below were made for, so the filter can tell a real
    // change from a palette change that keeps the theme.
    mDark = dark;
    const QColor primary = dark ? QColor(10, 132, 220) : QColor(0, 104, 178);
    const QColor primaryPressed = dark ? QColor(0, 104, 178) : QColor(0, 73, 122);
    const QColor change = dark ? QColor(84, 116, 140) : QColor(102, 147, 177);
    const QColor changePressed(54, 94, 121);
    const QColor background = dark ? QColor(27, 27, 27) : QColor(Qt::white);
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the page by its object name, so the background is not handed down to its
    // children; renaming the object would lose it.
    setStyleSheet(QStringLiteral("#BackupView { background: %1; }").arg(rgb(background)));
    startBackupImmdtly->setStyleSheet(filledButton(primary, primaryPressed));
    changeBackupSetButton->setStyleSheet(filledButton(change, changePressed));
    archiveCleanupButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; border: none; padding: 6px 8px; }"
                                                       "QPushButton:pressed { color: %2; }")
                                            .arg(rgb(dark ? QColor(Qt::white) : primary), rgb(primaryPressed)));
}

// The page's own style sheet keeps the application's palette changes from
// reaching it, so the application itself is watched.
bool BackupView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && isDarkTheme() != mDark)
        themeChanged();
    // isHidden rather than isVisible: a note already switched on counts even while the page itself
    // is not shown, so it follows the layout until then.
    if (!mImgView1->isHidden()) {
        // A press anywhere in the application dismisses the note. The event is not consumed, so
        // the click still reaches its target.
        if (event->type() == QEvent::MouseButtonPress)
            displayGuide(false);
        else if ((watched == this || watched == changeBackupSetButton) && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            placeGuide();
    }
    // The base class returns false, which lets the watched object receive its event as usual.
    return QWidget::eventFilter(watched, event);
}
