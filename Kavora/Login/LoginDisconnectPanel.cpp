#include "Kavora/Login/LoginDisconnectPanel.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Login/LoginSideActions.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QPushButton *panelButton(const char *title, const char *name)
{
    auto *button = new QPushButton(TRLocalizedString(QLatin1String(title)));
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(39, 108, 186); border: none; text-align: left; padding: 4px 10px; }"
                                         "QPushButton:hover { background: rgb(232, 241, 250); }"));
    return button;
}

} // namespace

LoginDisconnectPanel::LoginDisconnectPanel(LoginSideActions *actions, QObject *parent) : QObject(parent), mActions(actions)
{
    mDisconnectWindow = new QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    mDisconnectWindow->setObjectName(QStringLiteral("mDisconnectWindow"));
    mDisconnectWindow->setFrameShape(QFrame::StyledPanel);
    mDisconnectWindow->setStyleSheet(QStringLiteral("QFrame#mDisconnectWindow { background: white; border: 1px solid rgb(187, 202, 211);"
                                                    " border-radius: 4px; }"));
    mDisconnectButton = panelButton("Disconnect", "mDisconnectButton");
    mLoginAsDiffUserButton = panelButton("Sign in as a different user", "mLoginAsDiffUserButton");
    mLoginAsDiffUserButton->setToolTip(TRLocalizedString(QStringLiteral("Sign in as a different user")));
    AccountSettings = panelButton("Account Settings", "AccountSettings");
    mBandwidthTestButton = panelButton("Bandwidth Test", "mBandwidthTestButton");
    mUploadSpeedButton = panelButton("Upload", "mUploadSpeedButton");
    mDownloadSpeedButton = panelButton("Download", "mDownloadSpeedButton");
    Preferences = panelButton("Monitor Preferences", "Preferences");
    SendErrorReport = panelButton("Send Error Report", "SendErrorReport");
    mVideoTutorial = panelButton("Video Tutorial", "mVideoTutorial");
    onlineHelp = panelButton("Online Help", "onlineHelp");
    mSpeedResultLabel = new QLabel;
    mSpeedResultLabel->setObjectName(QStringLiteral("mSpeedResultLabel"));
    mSpeedResultLabel->setStyleSheet(QStringLiteral("QLabel { color: rgb(70, 70, 70); padding: 2px 10px 6px 23px; }"));
    mSpeedResultLabel->hide();
    auto *layout = new QVBoxLayout(mDisconnectWindow);
    layout->setContentsMargins(4, 6, 4, 6);
    layout->setSpacing(0);
    for (QPushButton *button : {mDisconnectButton, mLoginAsDiffUserButton, AccountSettings, mBandwidthTestButton, mUploadSpeedButton,
                                mDownloadSpeedButton})
        layout->addWidget(button);
    layout->addWidget(mSpeedResultLabel);
    for (QPushButton *button : {Preferences, SendErrorReport, mVideoTutorial, onlineHelp})
        layout->addWidget(button);
    // The speed tests sit under their toggle, indented, their rate under them.
    for (QPushButton *speed : {mUploadSpeedButton, mDownloadSpeedButton}) {
        speed->setStyleSheet(speed->styleSheet().replace(QStringLiteral("padding: 4px 10px"), QStringLiteral("padding: 4px 10px 4px 26px")));
        speed->hide();
    }
    // The account's rate, whichever test measured it (the one after the
    // sign-in among them), reads here while the speed tests are open.
    connect(mActions, &LoginSideActions::speedResultChanged, this, [this](const QString &text) {
        mSpeedResultLabel->setText(text);
        showSpeedTests(!mUploadSpeedButton->isHidden());
    });
    // An action that leads away closes the panel; the speed test's toggle
    // and its tests keep it up, so that the result line can be read.
    connect(mDisconnectButton, &QPushButton::clicked, this, [this] {
        closeDisconnectWindow();
        emit disconnectRequested();
    });
    connect(mLoginAsDiffUserButton, &QPushButton::clicked, this, [this] {
        closeDisconnectWindow();
        emit loginAsDifferentUserRequested();
    });
    connect(AccountSettings, &QPushButton::clicked, this, [this] {
        closeDisconnectWindow();
        mActions->showAccountSettings();
    });
    connect(mBandwidthTestButton, &QPushButton::clicked, this, [this] { showSpeedTests(mUploadSpeedButton->isHidden()); });
    connect(mUploadSpeedButton, &QPushButton::clicked, mActions, &LoginSideActions::UploadSpeed);
    connect(mDownloadSpeedButton, &QPushButton::clicked, mActions, &LoginSideActions::DownloadSpeed);
    connect(Preferences, &QPushButton::clicked, this, [this] {
        closeDisconnectWindow();
        mActions->openPreferences(false);
    });
    connect(SendErrorReport, &QPushButton::clicked, this, [this] {
        closeDisconnectWindow();
        mActions->sendErrorReport();
    });
    connect(mVideoTutorial, &QPushButton::clicked, this, [this] {
        closeDisconnectWindow();
        mActions->viedoTutorialPressed();
    });
    connect(onlineHelp, &QPushButton::clicked, this, [this] {
        closeDisconnectWindow();
        mActions->DisplayHelp();
    });
}

LoginDisconnectPanel::~LoginDisconnectPanel()
{
    delete mDisconnectWindow;
}

bool LoginDisconnectPanel::isShown() const
{
    return mDisconnectWindow && mDisconnectWindow->isVisible();
}

void LoginDisconnectPanel::showDisconnectWindow(QWidget *anchor, bool isStova)
{
    show(anchor, true, isStova);
}

void LoginDisconnectPanel::showViewLogDisconnectWindow(QWidget *anchor)
{
    show(anchor, false, false);
}

void LoginDisconnectPanel::show(QWidget *anchor, bool accountButtons, bool isStova)
{
    if (isShown())
        closeDisconnectWindow();
    mDisconnectButton->setVisible(accountButtons);
    mLoginAsDiffUserButton->setVisible(accountButtons);
    mLoginAsDiffUserButton->setEnabled(accountButtons);
    AccountSettings->setVisible(accountButtons);
    mBandwidthTestButton->setVisible(accountButtons && isStova);
    showSpeedTests(false);
    // Under the anchor's centre, kept on the anchor's screen.
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + 5)) : QPoint();
    at.rx() -= mDisconnectWindow->width() / 2 + 10;
    if (anchor && anchor->screen()) {
        const QRect screen = anchor->screen()->availableGeometry();
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - mDisconnectWindow->width())));
    }
    mDisconnectWindow->move(at);
    mDisconnectWindow->show();
    mDisconnectWindow->raise();
    mDisconnectWindow->activateWindow();
    KVAppTrace::log(accountButtons ? QStringLiteral("Login:showDisconnectWindow") : QStringLiteral("Login:showViewLogDisconnectWindow"));
}

void LoginDisconnectPanel::showSpeedTests(bool shown)
{
    mUploadSpeedButton->setVisible(shown);
    mDownloadSpeedButton->setVisible(shown);
    mSpeedResultLabel->setVisible(shown && !mSpeedResultLabel->text().isEmpty());
    mDisconnectWindow->adjustSize();
}

void LoginDisconnectPanel::closeDisconnectWindow()
{
    if (isShown())
        mDisconnectWindow->hide();
}
