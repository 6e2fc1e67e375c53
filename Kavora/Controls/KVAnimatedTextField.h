#pragma once
#include <QLabel>
#include <QTimer>

// A message label that clears itself: a new text stays kDisplayMs after its
// last change, then the label empties. The same text again neither shows
// anew nor extends the wait; an empty text clears at once.
class KVAnimatedTextField : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kDisplayMs = 15000;

    explicit KVAnimatedTextField(QWidget *parent = nullptr);

    void setAnimatedText(const QString &text);
    // The timer's end: the label empties.
    void displayMethod();
    bool isWaiting() const { return mDisplayTimer.isActive(); }
    // How long a new text stays. Tests shorten the wait.
    int displayInterval() const { return mDisplayTimer.interval(); }
    void setDisplayInterval(int milliseconds) { mDisplayTimer.setInterval(milliseconds); }

private:
    QTimer mDisplayTimer;
};
