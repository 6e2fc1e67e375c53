/*
 * Lays out one frameless notice window from a map of texts, then shows it, hides it and deletes
 * it. initWithContentRect has to run before the quota is set or the window is shown, since it
 * creates the labels, the bar and the buttons. Button presses go to the controller through a
 * guarded pointer, except the close button, which hides the window directly. Hiding starts the
 * delayed release, which ends with the window deleting itself.
 */
#include "KavoraMonitor/Shell/DisplayWindow.h"

#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "KavoraMonitor/Shell/DisplayController.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// An empty text hides its label, and a layout gives a hidden widget no room, so a notice without a
// subtitle closes up around it.
QLabel *noticeLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setVisible(!text.isEmpty());
    return label;
}

} // namespace

DisplayWindow::DisplayWindow(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The style sheet selects the window by this name, so the two change together.
    setObjectName(QStringLiteral("displayWindow"));
}

void DisplayWindow::initWithContentRect(const QRect &contentRect, const QVariantMap &notice)
{
    setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    // A plain QWidget subclass paints a style sheet's background and border only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#displayWindow { background: palette(window); border: 1px solid palette(mid); border-radius: 5px; }"
                                 "#upgradeButton { background: rgb(0, 113, 188); color: white; border: none; border-radius: 4px;"
                                 " padding: 5px 16px; }"));
    setFixedWidth(contentRect.width());
    move(contentRect.topLeft());
    const auto text = [&notice](const char *key) { return notice.value(QLatin1String(key)).toString(); };
    // A widget takes one layout, so this method is meant for a single call per window.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 14);
    auto *top = new QHBoxLayout;
    closeButton = new QPushButton(QStringLiteral("✕"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFlat(true);
    closeButton->setFixedSize(22, 22);
    closeButton->setToolTip(TRLocalizedString(QStringLiteral("Close")));
    top->addWidget(closeButton, 0, Qt::AlignTop);
    top->addStretch();
    auto *appIcon = new QLabel(this);
    appIcon->setObjectName(QStringLiteral("appIcon"));
    appIcon->setPixmap(KVMonitorIcons::icon(KVMonitorIcons::Glyph::Normal, false, false).pixmap(40, 40));
    top->addWidget(appIcon);
    layout->addLayout(top);
    titleField = noticeLabel(this, QStringLiteral("titleField"), text("Title"));
    QFont bold = titleField->font();
    bold.setBold(true);
    titleField->setFont(bold);
    layout->addWidget(titleField);
    messageField = noticeLabel(this, QStringLiteral("messageField"), text("Message"));
    layout->addWidget(messageField);
    subField1Title = noticeLabel(this, QStringLiteral("subField1Title"), text("Subtitle1"));
    layout->addWidget(subField1Title);
    auto *quota = new QHBoxLayout;
    subField2Title = noticeLabel(this, QStringLiteral("subField2Title"), text("Subtitle2"));
    quota->addWidget(subField2Title, 1);
    progressView = KVStatusPopup::quotaBar(this, QStringLiteral("progressView"));
    progressView->setFixedWidth(115);
    quota->addWidget(progressView);
    layout->addLayout(quota);
    subField3Title = noticeLabel(this, QStringLiteral("subField3Title"), text("Subtitle3"));
    layout->addWidget(subField3Title);
    layout->addStretch();
    // The buttons join the layout before the height is worked out below, so that it counts them.
    // For a rectangle 428 wide and 150 high, a layout needing 130 gives a window 150 high, and one
    // needing 210 gives 210.
    addButtons(layout, notice);
    // As tall as what it says: a notice without subtitles would otherwise
    // leave an empty band above the button.
    setFixedHeight(qMax(qMax(kMinimumHeight, contentRect.height()), layout->heightForWidth(contentRect.width())));
}

void DisplayWindow::addButtons(QVBoxLayout *layout, const QVariantMap &notice)
{
    upgradeButton = new QPushButton(TRLocalizedString(QStringLiteral("Upgrade")), this);
    upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    // Either sign is enough: a message that begins with exactly these words, or the notice's
    // OffersUpgrade flag for one worded otherwise.
    upgradeButton->setVisible(notice.value(QStringLiteral("Message")).toString().startsWith(QLatin1String("You have exceeded"))
                              || notice.value(QStringLiteral("OffersUpgrade")).toBool());
    viewLogButton = new QPushButton(TRLocalizedString(QStringLiteral("View Logs")), this);
    viewLogButton->setObjectName(QStringLiteral("viewLogButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(upgradeButton);
    buttons->addStretch();
    buttons->addWidget(viewLogButton);
    layout->addLayout(buttons);
    connect(closeButton, &QPushButton::clicked, this, &DisplayWindow::myTimerFireMethod);
    connect(upgradeButton, &QPushButton::clicked, this, [this] {
        // The QPointer is null before setDisplayController and after the controller is gone; the
        // click then does nothing.
        if (mDisplayController)
            emit mDisplayController->upgradeAccount();
    });
    connect(viewLogButton, &QPushButton::clicked, this, [this] {
        if (mDisplayController)
            mDisplayController->didClickViewLogs();
    });
}

void DisplayWindow::setProgressValue(int percent)
{
    // The bar exists only once initWithContentRect has run; an earlier call is ignored.
    if (progressView)
        progressView->setValue(percent);
}

void DisplayWindow::setDisplayController(DisplayController *controller)
{
    mDisplayController = controller;
}

DisplayController *DisplayWindow::displayController() const
{
    return mDisplayController.data();
}

QPoint DisplayWindow::placement(const QRect &available)
{
    // QRect's right() is the last column inside, hence the 1 added. An area of 1280 by 800
    // starting at 0, 0 gives 1279 + 1 - 448 = 832 across and 0 + 40 = 40 down.
    return {available.right() + 1 - (kWidth + 20), available.top() + 40};
}

void DisplayWindow::showMessage()
{
    show();
    raise();
}

void DisplayWindow::myTimerFireMethod()
{
    hide();
    // The window is the timer's context: if it is deleted within that second, as the controller's
    // destructor may do, no late call reaches it.
    QTimer::singleShot(1000, this, &DisplayWindow::releaseWindow);
}

void DisplayWindow::releaseWindow()
{
    // Deferred to the event loop, so that a handler of the window still running keeps its object.
    deleteLater();
}
