#include "KavoraMonitor/Shell/KVTrayPopOverController.h"

#include "KavoraMonitor/Shell/KVStatusPopup.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

QPointer<QWidget> &shownPopOver()
{
    static QPointer<QWidget> popOver;
    return popOver;
}

} // namespace

void KVTrayPopOverController::showPopoverMessage(const QString &text, const std::optional<QRect> &statusItem)
{
    closePopoverMessage();
    if (!statusItem)
        return;
    auto *popOver = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popOver->setObjectName(QStringLiteral("mTrayPopOver"));
    popOver->setAttribute(Qt::WA_DeleteOnClose);
    popOver->setAttribute(Qt::WA_ShowWithoutActivating);
    popOver->setStyleSheet(QStringLiteral("#mTrayPopOver { background: palette(window); border: 1px solid palette(mid); border-radius: 6px; }"));
    auto *label = new QLabel(text, popOver);
    label->setObjectName(QStringLiteral("mTrayPopOverLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // The text is measured wrapped at the label's width; the window leaves
    // 30 points on each side and 10 above and below.
    const QRect measured = QFontMetrics(label->font()).boundingRect(QRect(0, 0, kTextWidth, 10000), Qt::AlignCenter | Qt::TextWordWrap, text);
    const QSize labelSize(measured.width(), measured.height());
    const QSize size(labelSize.width() + 60, labelSize.height() + 20);
    popOver->setFixedSize(size);
    label->setGeometry((size.width() - labelSize.width()) / 2, (size.height() - labelSize.height()) / 2, labelSize.width(), labelSize.height());
    QScreen *screen = statusItem->isValid() ? QGuiApplication::screenAt(statusItem->center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        popOver->move(KVStatusPopup::placement(screen->availableGeometry(), *statusItem, size));
    popOver->show();
    popOver->raise();
    shownPopOver() = popOver;
    QTimer::singleShot(kCloseAfterMs, popOver, [popOver] {
        if (shownPopOver() == popOver)
            closePopoverMessage();
    });
}

void KVTrayPopOverController::closePopoverMessage()
{
    if (QWidget *popOver = shownPopOver()) {
        shownPopOver() = nullptr;
        popOver->close();
    }
}

QWidget *KVTrayPopOverController::trayPopOver()
{
    return shownPopOver();
}

QLabel *KVTrayPopOverController::messageLabel()
{
    QWidget *popOver = shownPopOver();
    return popOver ? popOver->findChild<QLabel *>(QStringLiteral("mTrayPopOverLabel")) : nullptr;
}
