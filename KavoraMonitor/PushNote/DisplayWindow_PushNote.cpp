#include "KavoraMonitor/PushNote/DisplayWindow_PushNote.h"

#include "CommonSources/MonitorMessages/MonitorMessages.h"

#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "KavoraMonitor/PushNote/RoundedCornersView.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextDocument>

namespace {

const QString kLinkMark = QStringLiteral("(Click to view)");

QPushButton *noteButton(const QString &text, const QRect &frame, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #ebebeb; background: rgba(0, 0, 0, 204); border: 1px solid "
                                         "#6e6e6e; border-radius: 3px; font-size: 10px; }"));
    // A translated title may be longer than the frame: the button grows
    // to the left, from its right edge.
    button->ensurePolished();
    const int width = qMax(frame.width(), button->sizeHint().width());
    button->setGeometry(frame.right() + 1 - width, frame.y(), width, frame.height());
    button->hide();
    return button;
}

} // namespace

DisplayWindow_PushNote::DisplayWindow_PushNote(DisplayController_PushNote *controller)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      mController(controller)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    auto *content = new RoundedCornersView(this);
    content->setGeometry(rect());
    auto *appIcon = new QLabel(content);
    appIcon->setGeometry(10, 16, 48, 30);
    appIcon->setAlignment(Qt::AlignCenter);
    appIcon->setPixmap(KVMonitorIcons::icon(KVMonitorIcons::Glyph::Normal, false, true).pixmap(48, 30));
    messageField = new QLabel(content);
    messageField->setGeometry(66, 12, kWidth - 70, 64);
    messageField->setWordWrap(true);
    // A note names what the server listed (a shared file's name): its text
    // is shown as it stands, never read as markup.
    messageField->setTextFormat(Qt::PlainText);
    messageField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    messageField->setStyleSheet(QStringLiteral("color: #ebebeb; font-size: 12px;"));
    messageField->setAttribute(Qt::WA_Hover);
    messageField->installEventFilter(this);
    closeButton = noteButton(QStringLiteral("✕"), QRect(2, 2, 14, 14), content);
    upgradeButton = noteButton(TRLocalizedString(QStringLiteral("Upgrade")), QRect(kWidth - 90, 50, 80, 21), content);
    connect(closeButton, &QPushButton::clicked, this, &DisplayWindow_PushNote::closeNotificationWindow);
    connect(upgradeButton, &QPushButton::clicked, this, [this] {
        emit upgradeAccount();
        closeNotificationWindow();
    });
}

void DisplayWindow_PushNote::setMessage(const QString &message)
{
    messageField->setText(message);
    // A tool tip takes whatever looks like markup as markup: such a text
    // gets it escaped.
    messageField->setToolTip(Qt::mightBeRichText(message) ? Qt::convertFromPlainText(message, Qt::WhiteSpaceNormal) : message);
    mIsClickLinkPresent = message.contains(kLinkMark) || !mClickLink.isEmpty();
}

void DisplayWindow_PushNote::setClickableUrl(const QUrl &url)
{
    mClickLink = url;
    mIsClickLinkPresent = mIsClickLinkPresent || !url.isEmpty();
}

QString DisplayWindow_PushNote::message() const
{
    return messageField->text();
}

bool DisplayWindow_PushNote::isQuotaNote() const
{
    return MonitorMessages::isQuotaNote(message());
}

void DisplayWindow_PushNote::showMessage()
{
    // Only the quota note can be closed by hand or leads anywhere else: the
    // others go on a click or by themselves.
    closeButton->setVisible(isQuotaNote());
    upgradeButton->setVisible(isQuotaNote() && mUpgradeOffered);
    // The quota note's long text keeps clear of its button.
    const int textWidth = upgradeButton->isVisibleTo(this) ? upgradeButton->x() - 72 : kWidth - 70;
    messageField->resize(textWidth, messageField->height());
    setWindowOpacity(1.0);
    show();
    raise();
}

void DisplayWindow_PushNote::closeNotificationWindow()
{
    messageField->clear();
    hide();
    mIsClickLinkPresent = false;
    mIsInsideTextView = false;
}

void DisplayWindow_PushNote::mousePressEvent(QMouseEvent *event)
{
    if (isQuotaNote())
        return;
    if (!mIsClickLinkPresent) {
        closeNotificationWindow();
        return;
    }
    if (message().startsWith(QLatin1String("WorkSpace"))) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(mFilePath));
        closeNotificationWindow();
        return;
    }
    // A link opens from its text only; the rest of the note is where it is
    // taken hold of.
    if (!messageField->geometry().contains(event->position().toPoint()))
        return;
    QDesktopServices::openUrl(mClickLink);
    closeNotificationWindow();
}

bool DisplayWindow_PushNote::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == messageField && mIsClickLinkPresent
        && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        mIsInsideTextView = event->type() == QEvent::Enter;
        zoomText(mIsInsideTextView);
    }
    return QWidget::eventFilter(watched, event);
}

void DisplayWindow_PushNote::zoomText(bool bold)
{
    QFont font = messageField->font();
    font.setBold(bold);
    messageField->setFont(font);
}
