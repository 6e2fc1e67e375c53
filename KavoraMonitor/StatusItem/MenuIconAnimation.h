#pragma once
#include <QList>
#include <QObject>

class QTimer;

// Steps the status item through a list of images (KVMonitorIcons glyphs),
// one every 0.17 s, announcing each with showIcon.
class MenuIconAnimation : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 170;

    explicit MenuIconAnimation(QObject *parent = nullptr);

    // The list starts again from its first image.
    void setAnimatingIcons(const QList<int> &icons);
    // Shows the next image at once, then steps on.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

signals:
    void showIcon(int glyph);

private:
    void animateIcons();

    QList<int> mAnimatingIcons;
    QTimer *mAnimationTimer;
    qsizetype mIconIndex = 0;
};
