#include "Kavora/Login/LoginPasswordHelp.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Login/LoginView.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

using kavora::app::ScriptController;

namespace {

const QString kResetSent = QStringLiteral("A link to reset the password was sent to the account's e-mail address.");
const QString kResetRefused = QStringLiteral("The reset e-mail could not be sent: %1");
const QString kChangeOpened = QStringLiteral("The page to change the password is open in the web browser.");
const QString kChangeRefused = QStringLiteral("The page to change the password could not be opened: %1");

bool succeeded(const QVariantMap &reply)
{
    return reply.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0;
}

} // namespace

LoginPasswordHelp::LoginPasswordHelp(LoginView *view, QObject *parent) : QObject(parent), mView(view)
{
    mPasswordHelpView = new QWidget;
    mPasswordHelpView->setObjectName(QStringLiteral("mPasswordHelpView"));
    auto *layout = new QVBoxLayout(mPasswordHelpView);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QHBoxLayout;
    auto linkLike = [](const QString &text, const char *name) {
        auto *button = new NSButtonHover;
        button->setObjectName(QLatin1String(name));
        NSButtonHover::setHyperlinkWithTextField(button, TRLocalizedString(text));
        // No hand while a request runs and the button waits.
        button->setTag(NSButtonHover::kNoHandWhenDisabled);
        button->hide();
        return button;
    };
    mResetPasswordButton = linkLike(QStringLiteral("E-mail me a link to reset the password"), "mResetPasswordButton");
    mChangePasswordButton = linkLike(QStringLiteral("Change the password"), "mChangePasswordButton");
    buttons->addStretch(1);
    buttons->addWidget(mResetPasswordButton);
    buttons->addWidget(mChangePasswordButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    mPasswordHelpText = new KVAnimatedTextField;
    mPasswordHelpText->setObjectName(QStringLiteral("mPasswordHelpText"));
    mPasswordHelpText->setAlignment(Qt::AlignCenter);
    mPasswordHelpText->setWordWrap(true);
    mPasswordHelpText->hide();
    layout->addWidget(mPasswordHelpText);
    mPasswordHelpView->hide();

    // Under the sign-in's error text, in the room kept for messages.
    if (auto *messages = view->findChild<QWidget *>(QStringLiteral("mLoginMessages")))
        if (auto *messageLayout = qobject_cast<QBoxLayout *>(messages->layout()))
            messageLayout->insertWidget(messageLayout->indexOf(view->mErrorLabel) + 1, mPasswordHelpView);

    connect(mResetPasswordButton, &QPushButton::clicked, this, &LoginPasswordHelp::sendResetMail);
    connect(mChangePasswordButton, &QPushButton::clicked, this, &LoginPasswordHelp::changePassword);
    connect(view->mUsernameField, &QLineEdit::textEdited, this, &LoginPasswordHelp::withdraw);
    connect(view->mLoginButton, &QPushButton::clicked, this, &LoginPasswordHelp::withdraw);
}

void LoginPasswordHelp::offerFor(const QString &error, const QString &userName, const QString &password)
{
    withdraw();
    const bool wrong = error == LoginValidator::kWrongPasswordMessage;
    const bool toChange = error == LoginValidator::kResetPasswordMessage;
    if ((!wrong && !toChange) || userName.trimmed().isEmpty())
        return;
    mUserName = userName.trimmed();
    if (toChange)
        mPassword = password;
    mResetPasswordButton->setVisible(wrong);
    mChangePasswordButton->setVisible(toChange);
    mPasswordHelpView->show();
}

void LoginPasswordHelp::withdraw()
{
    mUserName.clear();
    mPassword.clear();
    if (mPending)
        mPending->deleteLater();
    mPending = nullptr;
    mResetPasswordButton->hide();
    mChangePasswordButton->hide();
    mPasswordHelpText->setAnimatedText(QString());
    mPasswordHelpText->hide();
    mPasswordHelpView->hide();
}

ScriptController *LoginPasswordHelp::newClient(bool change)
{
    if (mPending)
        mPending->deleteLater();
    auto *client = new ScriptController(this);
    client->setDelegate(this);
    mPending = client;
    mPendingChange = change;
    return client;
}

bool LoginPasswordHelp::sendResetMail()
{
    if (mUserName.isEmpty() || mPending)
        return false;
    mResetPasswordButton->setEnabled(false);
    newClient(false)->forgotPassword(mUserName);
    return true;
}

bool LoginPasswordHelp::changePassword()
{
    if (mUserName.isEmpty() || mPassword.isEmpty() || mPending)
        return false;
    mChangePasswordButton->setEnabled(false);
    newClient(true)->changePassword(mUserName, mPassword);
    return true;
}

void LoginPasswordHelp::didScriptControllerFinishedSuccessfully(const QVariant &reply, ScriptController *client)
{
    if (client != mPending)
        return;
    client->deleteLater();
    mPending = nullptr;
    const QVariantMap answer = reply.toMap();
    const QString desc = answer.value(QStringLiteral("desc")).toString();
    if (!mPendingChange) {
        show(succeeded(answer) ? TRLocalizedString(kResetSent) : TRLocalizedString(kResetRefused).arg(desc), succeeded(answer));
        return;
    }
    // Only a page of the account service itself, over verified TLS.
    const QUrl page(answer.value(QStringLiteral("url")).toString());
    const QUrl service = KVAppSettings::accountServiceURL();
    const bool ours = page.scheme() == QLatin1String("https") && page.host() == service.host() && page.port() == service.port();
    if (!succeeded(answer) || !ours) {
        show(TRLocalizedString(kChangeRefused).arg(desc.isEmpty() ? TRLocalizedString(QStringLiteral("no page was given")) : desc), false);
        return;
    }
    mPassword.clear();
    QDesktopServices::openUrl(page);
    show(TRLocalizedString(kChangeOpened), true);
}

void LoginPasswordHelp::connectionError(const QString &message, ScriptController *client)
{
    if (client != mPending)
        return;
    client->deleteLater();
    mPending = nullptr;
    show(TRLocalizedString(mPendingChange ? kChangeRefused : kResetRefused).arg(TRLocalizedString(message)), false);
}

void LoginPasswordHelp::parsingFailedWithError(const QString &description, ScriptController *client)
{
    connectionError(description, client);
}

void LoginPasswordHelp::show(const QString &text, bool success)
{
    mResetPasswordButton->setEnabled(true);
    mChangePasswordButton->setEnabled(true);
    mPasswordHelpText->setAnimatedText(text);
    mPasswordHelpText->setStyleSheet(success ? QString() : QStringLiteral("color: #c0392b;"));
    mPasswordHelpText->show();
    emit answered(success);
}
