#pragma once
#include <QIcon>
#include <QPushButton>

// A button with the pointing hand over it; a button tagged kNoHandWhenDisabled
// shows the plain arrow while disabled. A button tagged kSwapsImageOnHover
// shows its hover icon while the pointer is over it.
class NSButtonHover : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kNoHandWhenDisabled = 567;
    static constexpr int kSwapsImageOnHover = 99999;

    explicit NSButtonHover(const QString &text = QString(), QWidget *parent = nullptr);

    void setTag(int tag);
    int tag() const { return mTag; }
    void setHoverIcons(const QIcon &normal, const QIcon &hovered);
    // A flat button drawn as a link (the pages' side actions and
    // shortcuts): its title from the key table, its object name given.
    static NSButtonHover *linkButton(const char *title, const char *name);
    // Makes any button one of the windows' links, all alike: the text as
    // its title, flat, in the link colour and underlined, the pointing hand
    // over it (an NSButtonHover keeps its tag's rule), never the default
    // button Return presses.
    static void setHyperlinkWithTextField(QPushButton *button, const QString &text);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void resetCursorRects();

    int mTag = 0;
    QIcon mNormal;
    QIcon mHovered;
};
