#pragma once
#include <QList>
#include <QPointer>
#include <QString>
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

    KVVisualHelpOverlay(QWidget *page, const QList<Guide> &guides);

    // The controls framed now: those of the guides that the page shows.
    QList<QWidget *> framedControls() const;

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QRect frameOf(const QWidget *control) const;
    bool isRegion(const QRect &frame) const;
    QRect bubbleFor(const QRect &frame, const QString &text, const QList<QRect> &taken) const;

    QList<QPair<QPointer<QWidget>, QString>> mGuides;
};
