/*
 * Veils a page and explains its controls: a frame around each, a bubble of text and a line joining
 * the two. The guides picked for a row title are matched to the page's widgets once, at
 * construction, but their visibility and position are read again at each paint. Painting asks for
 * the bubbles, which are placed one after another, each scored against the frames, the bubbles
 * before it and the page's other controls. All geometry is in the page's coordinates, so the
 * overlay has to keep covering the page's whole rectangle. A click is only reported by a signal;
 * hiding is left to the receiver.
 */
#include "Kavora/Shell/KVVisualHelpOverlay.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <limits>

namespace {

constexpr int kBubbleWidth = 230;
constexpr int kPadding = 8;
// Serves both as the margin to the page's edge and as the room kept between a bubble and its
// control.
constexpr int kGap = 10;
// The bubbles' search: the grid step, and what each pixel of distance from
// the control and of width given up costs beside a pixel of control hidden.
constexpr int kStep = 6;
constexpr int kControlWeight = 4;
constexpr int kTextWeight = 2;
constexpr qint64 kDistanceCost = 12;
constexpr qint64 kNarrowingCost = 6;
// What each few pixels of a bubble's line drawn across another guide's
// frame or bubble cost: a line that leads the eye over another control's
// guide reads as if it belonged to that one.
constexpr qint64 kCrossingCost = 4000;
constexpr int kLineStep = 4;

QString text(const char *source)
{
    return TRLocalizedString(QString::fromUtf8(source));
}

} // namespace

// Runs from the bubble's centre to the nearest point of the frame, by clamping each coordinate:
// with a frame spanning x 100 to 199 and y 50 to 79, a centre at (300, 60) gives an end at (199,
// 60). A centre inside the frame gives a line of no length.
QLine KVVisualHelpOverlay::leaderOf(const QRect &frame, const QRect &bubble)
{
    const QPoint from = bubble.center();
    return QLine(from, QPoint(std::clamp(from.x(), frame.left(), frame.right()), std::clamp(from.y(), frame.top(), frame.bottom())));
}

int KVVisualHelpOverlay::crossings(const QLine &line, const QRect &bubble, const QRect &other)
{
    // The part of the line under its own bubble is not drawn.
    const int length = std::max(std::abs(line.dx()), std::abs(line.dy()));
    int inside = 0;
    for (int step = 0; step <= length; step += kLineStep) {
        // A line of no length still gets one pass, so the division by the length has to be
        // avoided.
        const QPoint at = length == 0 ? line.p1() : line.p1() + (line.p2() - line.p1()) * step / length;
        if (!bubble.contains(at) && other.contains(at))
            ++inside;
    }
    return inside;
}

// Titles are compared with these literal words, and another title gives no guides. The first part
// of each guide is the object name the constructor looks up, so renaming a widget means changing
// it here too.
QList<KVVisualHelpOverlay::Guide> KVVisualHelpOverlay::guidesForRow(const QString &rowTitle)
{
    // The backup row shows the online page or the local one: only the
    // guides of the page on screen are drawn.
    if (rowTitle == QLatin1String("Backup"))
        return {{"changeBackupSetButton", text("Choose the files and folders to back up.")},
                {"mBackupNowButton", text("Start a backup of the chosen files now.")},
                {"archiveCleanupButton", text("Remove from your account the files no longer on this computer.")},
                {"mTotalSizeLabel", text("How much the backup set holds.")},
                {"volumesPopUpButton", text("The drive or Wi-Fi device the local backup goes to.")},
                {"localStartBackupImmdtly", text("Back the local set up to that destination now.")},
                {"mScheduleNowLink", text("Have the local backup run at set times.")}};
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
        // The search goes through nested children as well; a name that isn't found drops its guide
        // silently.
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
        // Visibility is asked relative to the page, so a control in a hidden panel is left out
        // even though it was found at construction.
        if (control && control->isVisibleTo(parentWidget()))
            shown << control;
    }
    return shown;
}

bool KVVisualHelpOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event is passed on, so the page still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void KVVisualHelpOverlay::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from travelling on to the page below.
    event->accept();
    emit dismissed();
}

QRect KVVisualHelpOverlay::frameOf(const QWidget *control) const
{
    const QPoint topLeft = control->mapTo(parentWidget(), QPoint(0, 0));
    // Four pixels of air on each side: a control of 100 by 30 gets a frame of 108 by 38.
    return QRect(topLeft, control->size()).adjusted(-4, -4, 4, 4);
}

bool KVVisualHelpOverlay::isRegion(const QRect &frame) const
{
    // True above a quarter of the overlay's area. On a page of 800 by 600, a frame of 400 by 300
    // is exactly a quarter and doesn't count; 400 by 301 does.
    return qint64(frame.width()) * frame.height() * 4 > qint64(width()) * height();
}

QList<QPair<QRect, int>> KVVisualHelpOverlay::unframedControls() const
{
    const QList<QWidget *> framed = framedControls();
    QList<QPair<QRect, int>> others;
    const auto inFramed = [&framed](const QWidget *control) {
        return std::any_of(framed.cbegin(), framed.cend(), [control](const QWidget *one) {
            // Parts inside a framed control are skipped, since its frame is already charged for in
            // the bubble's score.
            return one == control || one->isAncestorOf(control);
        });
    };
    for (QWidget *control : parentWidget()->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(parentWidget()) || inFramed(control))
            continue;
        const bool usable = qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control)
                            || qobject_cast<QComboBox *>(control) || qobject_cast<QAbstractSpinBox *>(control);
        const auto *label = qobject_cast<QLabel *>(control);
        // A control hidden is worse than a line of text hidden, which is
        // worse than a part of a list.
        if (usable)
            others.append({frameOf(control), kControlWeight});
        else if (label && !label->text().isEmpty())
            others.append({frameOf(control), kTextWeight});
    }
    return others;
}

// The place that covers the least of the page's controls, its text and the
// bubbles already there, near the control and at full width where that
// costs nothing more; a large region (a list, a tree) gets its bubble
// inside it, as nothing is beside it.
QRect KVVisualHelpOverlay::bubbleFor(const QRect &frame, const QString &text, const QList<QRect> &taken,
                                     const QList<QPair<QRect, int>> &others) const
{
    const QRect bounds = rect().adjusted(kGap, kGap, -kGap, -kGap);
    const auto sizeAt = [&](int width) {
        // The text is measured at the width left inside the padding, 214 for a bubble of 230;
        // painting uses the same padding, so the two must change together.
        const QRect textRect = fontMetrics().boundingRect(QRect(0, 0, width - 2 * kPadding, 1000), Qt::TextWordWrap, text);
        return QSize(width, textRect.height() + 2 * kPadding);
    };
    if (isRegion(frame)) {
        const QSize size = sizeAt(kBubbleWidth);
        return QRect(QPoint(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2), size);
    }
    const auto covered = [](const QRect &one, const QRect &other) {
        const QRect both = one.intersected(other);
        return both.isEmpty() ? qint64(0) : qint64(both.width()) * both.height();
    };
    const auto distance = [&frame](const QRect &bubble) {
        // The gap along one axis, or 0 where the two overlap on it.
        const int dx = std::max({0, frame.left() - bubble.right(), bubble.left() - frame.right()});
        const int dy = std::max({0, frame.top() - bubble.bottom(), bubble.top() - frame.bottom()});
        return qint64(dx + dy);
    };
    QRect best;
    qint64 bestCost = std::numeric_limits<qint64>::max();
    // The widths tried are 230, 172 and 115; the narrowest starts with a cost of 115 * 6 = 690.
    for (const int width : {kBubbleWidth, kBubbleWidth * 3 / 4, kBubbleWidth / 2}) {
        const QSize size = sizeAt(width);
        // The maximum guarantees one pass even when the page is smaller than the bubble, so a
        // place is always found, if need be reaching over the edge.
        for (int y = bounds.top(); y <= std::max(bounds.top(), bounds.bottom() - size.height()); y += kStep) {
            for (int x = bounds.left(); x <= std::max(bounds.left(), bounds.right() - size.width()); x += kStep) {
                const QRect bubble(QPoint(x, y), size);
                // Hiding the control itself is the worst of all.
                qint64 cost = covered(bubble.adjusted(-kGap, -kGap, kGap, kGap), frame) * 16;
                for (const QRect &other : taken)
                    cost += covered(bubble, other) * (isRegion(other) ? 1 : kControlWeight);
                for (const auto &[other, weight] : others)
                    cost += covered(bubble, other) * weight;
                cost += distance(bubble) * kDistanceCost + qint64(kBubbleWidth - width) * kNarrowingCost;
                // Crossings can only add to the cost, so a place already no better is dropped
                // before the line is sampled.
                if (cost >= bestCost)
                    continue;
                const QLine leader = leaderOf(frame, bubble);
                for (const QRect &other : taken) {
                    // A list or tree holds bubbles and their lines.
                    if (other != frame && !isRegion(other))
                        cost += crossings(leader, bubble, other) * kCrossingCost;
                }
                // A tie keeps the earlier place: the wider bubble, then the higher, then the one
                // further left.
                if (cost < bestCost) {
                    bestCost = cost;
                    best = bubble;
                }
            }
        }
    }
    return best;
}

QList<KVVisualHelpOverlay::Bubble> KVVisualHelpOverlay::bubbles() const
{
    // Regions first, so that the bubbles of the controls lie above theirs.
    QList<QPair<QRect, QString>> order;
    for (const auto &[control, text] : mGuides) {
        if (control && control->isVisibleTo(parentWidget()))
            order.append({frameOf(control), text});
    }
    // The partition is stable, so within each group the guides keep their given order.
    std::stable_partition(order.begin(), order.end(), [this](const auto &guide) { return isRegion(guide.first); });
    QList<QRect> taken;
    // All frames are entered before the first bubble is placed, so that an early bubble also
    // avoids the controls whose turn comes later.
    for (const auto &[frame, text] : std::as_const(order))
        taken << frame;
    const QList<QPair<QRect, int>> others = unframedControls();
    QList<Bubble> placed;
    for (const auto &[frame, text] : std::as_const(order)) {
        placed.append({frame, bubbleFor(frame, text, taken, others), text});
        // Makes the next bubbles avoid this one; the result therefore depends on the order.
        taken << placed.last().bubble;
    }
    return placed;
}

void KVVisualHelpOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath veil;
    veil.addRect(rect());
    for (QWidget *control : framedControls()) {
        QPainterPath hole;
        hole.addRoundedRect(frameOf(control), 6, 6);
        // Cutting the frames out of the veil leaves the explained controls in their own colours.
        veil = veil.subtracted(hole);
    }
    painter.fillPath(veil, QColor(20, 40, 60, 150));

    const QColor accent(255, 196, 0);
    for (const auto &[frame, bubble, text] : bubbles()) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 6, 6);
        painter.setPen(QPen(accent, 1.5));
        // The line is drawn before its bubble, whose fill then hides the part beneath it; the
        // crossing count relies on this order.
        painter.drawLine(leaderOf(frame, bubble));
        painter.setBrush(QColor(255, 250, 225));
        painter.drawRoundedRect(bubble, 6, 6);
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(bubble.adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::TextWordWrap, text);
    }
}
