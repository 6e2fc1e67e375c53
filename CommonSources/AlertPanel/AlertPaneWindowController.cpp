#include "CommonSources/AlertPanel/AlertPaneWindowController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QPointer<AlertPaneWindowController> gMostRecent;

} // namespace

AlertPaneWindowController::AlertPaneWindowController(const QString &defaultButton, const QString &alternateButton,
                                                     const QString &otherButton,
                                                     AlertPaneWindowControllerDelegateProtocol *delegate, QWidget *parent)
    : QDialog(parent), mTitleString(new QLabel(this)), mMessageString(new QLabel(this)), mImageView(new QLabel(this)),
      mOk(new QPushButton(this)), mCancel(new QPushButton(this)), mOther(new QPushButton(this)), mDelegateObj(delegate)
{
    if (gMostRecent)
        gMostRecent->hide();
    gMostRecent = this;
    setObjectName(QStringLiteral("AlertPanel"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    mTitleString->setObjectName(QStringLiteral("mTitleString"));
    mMessageString->setObjectName(QStringLiteral("mMessageString"));
    mImageView->setObjectName(QStringLiteral("mImageView"));
    mOk->setObjectName(QStringLiteral("mOkButton"));
    mCancel->setObjectName(QStringLiteral("mCancelButton"));
    mOther->setObjectName(QStringLiteral("mOtherButton"));
    QFont titleFont = mTitleString->font();
    titleFont.setBold(true);
    mTitleString->setFont(titleFont);
    mMessageString->setWordWrap(true);
    mMessageString->setMinimumWidth(320);
    mImageView->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));

    auto *text = new QVBoxLayout;
    text->addWidget(mTitleString);
    text->addWidget(mMessageString, 1);
    auto *body = new QHBoxLayout;
    body->addWidget(mImageView, 0, Qt::AlignTop);
    body->addLayout(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mOther);
    buttons->addWidget(mCancel);
    buttons->addWidget(mOk);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    mOk->setText(defaultButton.isEmpty() ? QStringLiteral("OK") : defaultButton);
    mOk->setDefault(true);
    mCancel->setText(alternateButton);
    mCancel->setVisible(!alternateButton.isEmpty());
    mOther->setText(otherButton);
    mOther->setVisible(!otherButton.isEmpty());
    connect(mOk, &QPushButton::clicked, this, [this] { buttonPressed(mIsReverse ? 0 : 1); });
    connect(mCancel, &QPushButton::clicked, this, [this] { buttonPressed(mIsReverse ? 1 : 0); });
    connect(mOther, &QPushButton::clicked, this, [this] { buttonPressed(-1); });
}

AlertPaneWindowController *AlertPaneWindowController::reverseAlert(const QString &firstButton, const QString &secondButton,
                                                                   AlertPaneWindowControllerDelegateProtocol *delegate,
                                                                   QWidget *parent)
{
    auto *panel = new AlertPaneWindowController(firstButton, secondButton, QString(), delegate, parent);
    panel->mIsReverse = true;
    panel->setObjectName(QStringLiteral("reverseAlertWindow"));
    panel->mOk->setObjectName(QStringLiteral("rAOkButton"));
    panel->mCancel->setObjectName(QStringLiteral("rACancelButton"));
    panel->mMessageString->setObjectName(QStringLiteral("rAMessageString"));
    if (!secondButton.isEmpty()) {
        panel->mOk->setDefault(false);
        panel->mCancel->setDefault(true);
    }
    return panel;
}

AlertPaneWindowController *AlertPaneWindowController::mostRecentPanel()
{
    return gMostRecent.data();
}

int AlertPaneWindowController::displayMessage(const QString &message, const QString &title, bool isModal)
{
    return present(message, title, isModal, false);
}

int AlertPaneWindowController::showMessage(const QString &message, const QString &title, bool isModal)
{
    return present(message, title, isModal, true);
}

int AlertPaneWindowController::displayReverseAlertMessage(const QString &message, const QString &title, bool isModal)
{
    return present(message, title, isModal, false);
}

int AlertPaneWindowController::present(const QString &message, const QString &title, bool isModal, bool rich)
{
    mIsModal = isModal;
    mMessageString->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    mMessageString->setOpenExternalLinks(rich);
    mMessageString->setTextInteractionFlags(rich ? Qt::TextBrowserInteraction : Qt::NoTextInteraction);
    mMessageString->setText(message);
    mTitleString->setText(title);
    setWindowTitle(title);
    adjustSize();
    if (!isModal) {
        show();
        raise();
        return -1;
    }
    exec();
    return mButtonClicked;
}

void AlertPaneWindowController::buttonPressed(int code)
{
    mButtonClicked = code;
    if (mIsModal) {
        done(code);
        return;
    }
    hide();
    if (mDelegateObj)
        mDelegateObj->didClickButton(code);
}
