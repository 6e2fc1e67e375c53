#pragma once
#include <QList>
#include <QPointer>
#include <QString>
#include <QLine>
#include <QWidget>

// The visual help of a page: a veil over the page that frames the page's
// main controls and says beside each what it does. It follows the page's
// size while it shows; a click on it means the user is done with it.
// Window's thread only.
class KVVisualHelpOverlay : public QWidget
{
    Q_OBJECT
public:
    // A control of the page, by its object name, and what to say of it.
    struct Guide
    {
        const char *control;
        QString text;
    };

    // The guides of the page a tab row shows ("Backup", "Restore",
    // "Scheduler"); none for the other pages.
    static QList<Guide> guidesForRow(const QString &rowTitle);
    // The line drawn from a bubble to the frame of its control.
    static QLine leaderOf(const QRect &frame, const QRect &bubble);
    // How many of a line's sample points lie in another rectangle, leaving
    // out those under the line's own bubble.
    static int crossings(const QLine &line, const QRect &bubble, const QRect &other);

    KVVisualHelpOverlay(QWidget *page, const QList<Guide> &guides);

    // The controls framed now: those of the guides that the page shows.
    QList<QWidget *> framedControls() const;
    // Where each framed control's text goes, in the overlay's coordinates,
    // in the order they are drawn.
    struct Bubble
    {
        QRect frame;
        QRect bubble;
        QString text;
    };
    QList<Bubble> bubbles() const;

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // Every other control of the page the user may work with (buttons,
    // boxes, fields) and its texts, which a bubble should leave in sight,
    // each with what hiding a pixel of it costs.
    QList<QPair<QRect, int>> unframedControls() const;
    QRect frameOf(const QWidget *control) const;
    bool isRegion(const QRect &frame) const;
    QRect bubbleFor(const QRect &frame, const QString &text, const QList<QRect> &taken, const QList<QPair<QRect, int>> &others) const;

    QList<QPair<QPointer<QWidget>, QString>> mGuides;
};
