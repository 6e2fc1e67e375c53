#include "Kavora/Login/LoginSideActions.h"

#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVHelpPages.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Login/LoginView.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QPushButton>
#include <QUrl>

namespace {

QPushButton *linkButton(const char *title, const char *name)
{
    auto *button = new QPushButton(TRLocalizedString(QLatin1String(title)));
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(39, 108, 186); border: none; padding: 2px 6px; }"));
    return button;
}

} // namespace

LoginSideActions::LoginSideActions(LoginView *view, QObject *parent)
    : QObject(parent), mLoginBottomView(view->mLoginBottomView), getAccessTokenConnection(new KVAccessTokenRequest(this))
{
    SignUpForNewAccount = linkButton("Create new account", "SignUpForNewAccount");
    ForGotPassword = linkButton("Forgot Password?", "ForGotPassword");
    mVideoTutorial = linkButton("Video Tutorial", "mVideoTutorial");
    onlineHelp = linkButton("Online Help", "onlineHelp");
    onlineHelp->setToolTip(TRLocalizedString(QStringLiteral("Online help")));
    AccountSettings = linkButton("Account Settings", "AccountSettings");
    mBandwidthTestButton = linkButton("Bandwidth Test", "mBandwidthTestButton");
    mUploadSpeedButton = linkButton("Upload", "mUploadSpeedButton");
    // Two columns under the form, the speed test's button beside its toggle.
    auto *grid = new QGridLayout(mLoginBottomView);
    grid->setContentsMargins(0, 0, 0, 0);
    const QList<QPushButton *> order{SignUpForNewAccount, ForGotPassword, mVideoTutorial, onlineHelp, AccountSettings, mBandwidthTestButton};
    for (int at = 0; at < order.size(); ++at)
        grid->addWidget(order.at(at), at / 2, at % 2, Qt::AlignLeft);
    grid->addWidget(mUploadSpeedButton, int(order.size()) / 2, 1, Qt::AlignLeft);
    mUploadSpeedButton->hide();
    mUploadSpeedButton->setEnabled(false);
    connect(SignUpForNewAccount, &QPushButton::clicked, this, &LoginSideActions::goToSignupForm);
    connect(ForGotPassword, &QPushButton::clicked, this, &LoginSideActions::forgotPasswordHandling);
    connect(mVideoTutorial, &QPushButton::clicked, this, &LoginSideActions::viedoTutorialPressed);
    connect(onlineHelp, &QPushButton::clicked, this, &LoginSideActions::DisplayHelp);
    connect(AccountSettings, &QPushButton::clicked, this, &LoginSideActions::showAccountSettings);
    connect(mBandwidthTestButton, &QPushButton::clicked, this, &LoginSideActions::toggleBandwithTestButton);
    connect(mUploadSpeedButton, &QPushButton::clicked, this, &LoginSideActions::UploadSpeed);
}

void LoginSideActions::openServicePage(const QString &path)
{
    QDesktopServices::openUrl(QUrl(KVAppSettings::productWebSite() + path));
}

void LoginSideActions::goToSignupForm()
{
    openServicePage(QStringLiteral("/kavora/signup"));
}

void LoginSideActions::viedoTutorialPressed()
{
    openServicePage(QStringLiteral("/videos"));
}

void LoginSideActions::DisplayHelp()
{
    openServicePage(KVHelpPages::path(QStringLiteral("Sign in")));
}

void LoginSideActions::forgotPasswordHandling()
{
    openServicePage(QStringLiteral("/kavora/forgotPassword/redirectPassword"));
}

QVariantMap LoginSideActions::rememberedAccount()
{
    QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))).toMap();
    const QString user = details.value(QStringLiteral("KavoraUsername")).toString();
    const QString stored = details.contains(QStringLiteral("KavoraPassword")) ? details.value(QStringLiteral("KavoraPassword")).toString()
                                                                              : details.value(QStringLiteral("Password")).toString();
    const QString password = KVStringExtensions::decryptedString(stored);
    if (user.isEmpty() || password.isEmpty())
        return {};
    details.insert(QStringLiteral("plainPassword"), password);
    return details;
}

bool LoginSideActions::showAccountSettings()
{
    const QVariantMap account = rememberedAccount();
    if (account.isEmpty())
        return false;
    getAccessTokenConnection->setAccount(account.value(QStringLiteral("KavoraUsername")).toString(),
                                         account.value(QStringLiteral("plainPassword")).toString(),
                                         account.value(QStringLiteral("isStova"), true).toBool());
    return getAccessTokenConnection->getAccessTokenAndOpenURL(QStringLiteral("account"), QStringLiteral("Failed to get token for acc settings"));
}

void LoginSideActions::toggleBandwithTestButton()
{
    const bool shown = mUploadSpeedButton->isHidden();
    mUploadSpeedButton->setVisible(shown);
    mUploadSpeedButton->setEnabled(shown);
}

bool LoginSideActions::UploadSpeed()
{
    QVariantMap account = rememberedAccount();
    if (account.isEmpty() || !mUploadRateTest)
        return false;
    account.remove(QStringLiteral("plainPassword"));
    mUploadRateTest(account);
    return true;
}
