/*
 * Cycles through a list of icon numbers on a repeating timer, emitting showIcon for each and
 * wrapping to the first after the last; with an empty list the timer ticks without emitting.
 */
#include "KavoraMonitor/StatusItem/MenuIconAnimation.h"

#include <QTimer>

MenuIconAnimation::MenuIconAnimation(QObject *parent) : QObject(parent), mAnimationTimer(new QTimer(this))
{
    mAnimationTimer->setInterval(kAnimationMs);
    connect(mAnimationTimer, &QTimer::timeout, this, &MenuIconAnimation::animateIcons);
}

void MenuIconAnimation::setAnimatingIcons(const QList<int> &icons)
{
    mAnimatingIcons = icons;
    mIconIndex = 0;
}

void MenuIconAnimation::animateIcons()
{
    if (mAnimatingIcons.isEmpty())
        return;
    const int icon = mAnimatingIcons.at(mIconIndex);
    // Advanced before the signal, so that a slot calling setAnimatingIcons keeps the index it has
    // just reset.
    mIconIndex = (mIconIndex + 1) % mAnimatingIcons.size();
    emit showIcon(icon);
}

void MenuIconAnimation::startAnimation()
{
    mAnimationTimer->start();
    animateIcons();
}

void MenuIconAnimation::stopAnimation()
{
    mAnimationTimer->stop();
}

bool MenuIconAnimation::isAnimating() const
{
    return mAnimationTimer->isActive();
}
