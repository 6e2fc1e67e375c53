/*
 * Shows a message for a limited time: a new text starts a single-shot timer, whose timeout empties
 * the label.
 */
#include "Kavora/Controls/KVAnimatedTextField.h"

KVAnimatedTextField::KVAnimatedTextField(QWidget *parent) : QLabel(parent)
{
    mDisplayTimer.setSingleShot(true);
    mDisplayTimer.setInterval(kDisplayMs);
    connect(&mDisplayTimer, &QTimer::timeout, this, &KVAnimatedTextField::displayMethod);
}

void KVAnimatedTextField::setAnimatedText(const QString &animated)
{
    if (animated == text())
        return;
    setText(animated);
    // An empty text must also end the wait begun by the text before it.
    mDisplayTimer.stop();
    if (!animated.isEmpty())
        mDisplayTimer.start();
}

void KVAnimatedTextField::displayMethod()
{
    mDisplayTimer.stop();
    clear();
}
