#include "KVVisualHelpOverlay.h"

#include "TRLocalizedString.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <limits>

namespace {

constexpr int kBubbleWidth = 230;
constexpr int kPadding = 8;
constexpr int kGap = 10;

QString text(const char *source)
{
    return TRLocalizedString(QString::fromUtf8(source));
}

} // namespace

QList<KVVisualHelpOverlay::Guide> KVVisualHelpOverlay::guidesForRow(const QString &rowTitle)
{
    if (rowTitle == QLatin1String("Backup"))
        return {{"changeBackupSetButton", text("Choose the files and folders to back up.")},
                {"mBackupNowButton", text("Start a backup of the chosen files now.")},
                {"archiveCleanupButton", text("Remove from your account the files no longer on this computer.")},
                {"mTotalSizeLabel", text("How much the backup set holds.")}};
    if (rowTitle == QLatin1String("Restore"))
        return {{"mDestination", text("Restore from your online account or from a local backup on a drive or Wi-Fi device.")},
                {"mOutlineView", text("Tick the files and folders to get back; open a folder to see what it holds.")},
                {"mSearchButton", text("Find backed-up files by name.")},
                {"mViewTrashButton", text("See the files deleted from your account and bring them back.")},
                {"mRestoreButton", text("Get the ticked files back, to their place or to a folder you choose.")}};
    if (rowTitle == QLatin1String("Scheduler"))
        return {{"dailyScheduleJobButton", text("Back up every day at the chosen time.")},
                {"scheduleTimeField", text("When the scheduled backup starts.")},
                {"emailNotificationButton", text("Be told by e-mail how the backup went.")},
                {"SaveChangesButton", text("Keep the schedule.")}};
    return {};
}

KVVisualHelpOverlay::KVVisualHelpOverlay(QWidget *page, const QList<Guide> &guides)
    : QWidget(page)
{
    setObjectName(QStringLiteral("visualHelpOverlay"));
    for (const Guide &guide : guides) {
        if (auto *control = page->findChild<QWidget *>(QLatin1String(guide.control)))
            mGuides.append({control, guide.text});
    }
    setGeometry(page->rect());
    page->installEventFilter(this);
    raise();
}

QList<QWidget *> KVVisualHelpOverlay::framedControls() const
{
    QList<QWidget *> shown;
    for (const auto &[control, text] : mGuides) {
        if (control && control->isVisibleTo(parentWidget()))
            shown << control;
    }
    return shown;
}

bool KVVisualHelpOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void KVVisualHelpOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit dismissed();
}

QRect KVVisualHelpOverlay::frameOf(const QWidget *control) const
{
    const QPoint topLeft = control->mapTo(parentWidget(), QPoint(0, 0));
    return QRect(topLeft, control->size()).adjusted(-4, -4, 4, 4);
}

bool KVVisualHelpOverlay::isRegion(const QRect &frame) const
{
    return qint64(frame.width()) * frame.height() * 4 > qint64(width()) * height();
}

// Beside the control (right, left, below, above), at the place that covers
// the least of the controls and bubbles already there; a large region (a
// list, a tree) gets its bubble inside it, as nothing is beside it.
QRect KVVisualHelpOverlay::bubbleFor(const QRect &frame, const QString &text, const QList<QRect> &taken) const
{
    const QRect bounds = rect().adjusted(kGap, kGap, -kGap, -kGap);
    const QRect textRect = fontMetrics().boundingRect(QRect(0, 0, kBubbleWidth - 2 * kPadding, 1000), Qt::TextWordWrap, text);
    const QSize size(kBubbleWidth, textRect.height() + 2 * kPadding);
    if (isRegion(frame))
        return QRect(QPoint(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2), size);
    const int right = frame.right() - size.width();
    const QList<QPoint> places = {{frame.right() + kGap, frame.top()},
                                  {frame.left() - kGap - size.width(), frame.top()},
                                  {frame.left(), frame.bottom() + kGap},
                                  {right, frame.bottom() + kGap},
                                  {frame.left(), frame.top() - kGap - size.height()},
                                  {right, frame.top() - kGap - size.height()}};
    const auto covered = [](const QRect &one, const QRect &other) {
        const QRect both = one.intersected(other);
        return both.isEmpty() ? qint64(0) : qint64(both.width()) * both.height();
    };
    QRect best;
    qint64 bestCost = std::numeric_limits<qint64>::max();
    for (const QPoint &place : places) {
        QRect bubble(place, size);
        bubble.moveLeft(std::clamp(bubble.left(), bounds.left(), std::max(bounds.left(), bounds.right() - size.width())));
        bubble.moveTop(std::clamp(bubble.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - size.height())));
        // Hiding the control itself is the worst of all.
        qint64 cost = covered(bubble, frame) * 16;
        for (const QRect &other : taken)
            cost += covered(bubble, other) * (isRegion(other) ? 1 : 4);
        if (cost < bestCost) {
            bestCost = cost;
            best = bubble;
        }
    }
    return best;
}

void KVVisualHelpOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath veil;
    veil.addRect(rect());
    QList<QRect> frames;
    for (QWidget *control : framedControls()) {
        frames << frameOf(control);
        QPainterPath hole;
        hole.addRoundedRect(frames.last(), 6, 6);
        veil = veil.subtracted(hole);
    }
    painter.fillPath(veil, QColor(20, 40, 60, 150));

    // Regions first, so that the bubbles of the controls lie above theirs.
    QList<QPair<QRect, QString>> order;
    for (const auto &[control, text] : mGuides) {
        if (control && control->isVisibleTo(parentWidget()))
            order.append({frameOf(control), text});
    }
    std::stable_partition(order.begin(), order.end(), [this](const auto &guide) { return isRegion(guide.first); });
    QList<QRect> taken = frames;
    const QColor accent(255, 196, 0);
    for (const auto &[frame, text] : std::as_const(order)) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 6, 6);
        const QRect bubble = bubbleFor(frame, text, taken);
        taken << bubble;
        painter.setPen(QPen(accent, 1.5));
        const QPoint from = bubble.center();
        painter.drawLine(from, QPoint(std::clamp(from.x(), frame.left(), frame.right()), std::clamp(from.y(), frame.top(), frame.bottom())));
        painter.setBrush(QColor(255, 250, 225));
        painter.drawRoundedRect(bubble, 6, 6);
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(bubble.adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::TextWordWrap, text);
    }
}
