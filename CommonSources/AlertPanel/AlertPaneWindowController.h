#pragma once
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

// Told which button closed a panel shown without waiting.
class AlertPaneWindowControllerDelegateProtocol
{
public:
    virtual ~AlertPaneWindowControllerDelegateProtocol() = default;
    virtual void didClickButton(int) {}
};

// The programs' own alert window: an icon, a title, a message and up to three
// buttons. Shown modally it waits for a button and returns its code:
// ordinary layout default 1, alternate 0, other -1; reverse layout (two
// buttons, the second one the default) first 0, second 1. Shown without
// waiting it returns -1 at once and tells the delegate later.
//
// Creating a panel closes the previous one (the most recent panel is kept
// as a weak reference). Windows' thread only.
class AlertPaneWindowController : public QDialog
{
    Q_OBJECT
public:
    AlertPaneWindowController(const QString &defaultButton, const QString &alternateButton, const QString &otherButton,
                              AlertPaneWindowControllerDelegateProtocol *delegate = nullptr, QWidget *parent = nullptr);
    // The reverse layout.
    static AlertPaneWindowController *reverseAlert(const QString &firstButton, const QString &secondButton,
                                                   AlertPaneWindowControllerDelegateProtocol *delegate = nullptr,
                                                   QWidget *parent = nullptr);

    int displayMessage(const QString &message, const QString &title, bool isModal);
    // A rich-text message whose links stay clickable.
    int showMessage(const QString &message, const QString &title, bool isModal);
    int displayReverseAlertMessage(const QString &message, const QString &title, bool isModal);

    static AlertPaneWindowController *mostRecentPanel();
    bool isModal() const { return mIsModal; }
    int buttonClicked() const { return mButtonClicked; }
    QPushButton *mOkButton() const { return mOk; }
    QPushButton *mCancelButton() const { return mCancel; }
    QPushButton *mOtherButton() const { return mOther; }

private:
    int present(const QString &message, const QString &title, bool isModal, bool rich);
    void buttonPressed(int code);

    QLabel *mTitleString;
    QLabel *mMessageString;
    QLabel *mImageView;
    QPushButton *mOk;
    QPushButton *mCancel;
    QPushButton *mOther;
    AlertPaneWindowControllerDelegateProtocol *mDelegateObj;
    int mButtonClicked = 0;
    bool mIsModal = false;
    bool mIsReverse = false;
};
