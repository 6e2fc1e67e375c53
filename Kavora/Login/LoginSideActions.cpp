#include "Kavora/Login/LoginSideActions.h"

#include "Kavora/Controls/NSButtonHover.h"
#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVHelpPages.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Login/LoginView.h"
#include "Platform/AtomicFile.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

LoginSideActions::LoginSideActions(LoginView *view, QObject *parent)
    : QObject(parent), mLoginBottomView(view->mLoginBottomView), getAccessTokenConnection(new KVAccessTokenRequest(this))
{
    SignUpForNewAccount = NSButtonHover::linkButton("Create new account", "SignUpForNewAccount");
    ForGotPassword = NSButtonHover::linkButton("Forgot Password?", "ForGotPassword");
    mVideoTutorial = NSButtonHover::linkButton("Video Tutorial", "mVideoTutorial");
    onlineHelp = NSButtonHover::linkButton("Online Help", "onlineHelp");
    onlineHelp->setToolTip(TRLocalizedString(QStringLiteral("Online help")));
    AccountSettings = NSButtonHover::linkButton("Account Settings", "AccountSettings");
    mBandwidthTestButton = NSButtonHover::linkButton("Bandwidth Test", "mBandwidthTestButton");
    mUploadSpeedButton = NSButtonHover::linkButton("Upload", "mUploadSpeedButton");
    mDownloadSpeedButton = NSButtonHover::linkButton("Download", "mDownloadSpeedButton");
    Preferences = NSButtonHover::linkButton("Monitor Preferences", "Preferences");
    SendErrorReport = NSButtonHover::linkButton("Send Error Report", "SendErrorReport");
    mSpeedResultLabel = new QLabel;
    mSpeedResultLabel->setObjectName(QStringLiteral("mSpeedResultLabel"));
    mSpeedResultLabel->hide();
    // Two columns under the form, the speed test's buttons under its toggle.
    auto *grid = new QGridLayout(mLoginBottomView);
    grid->setContentsMargins(0, 0, 0, 0);
    const QList<QPushButton *> order{SignUpForNewAccount, ForGotPassword, mVideoTutorial, onlineHelp,
                                     AccountSettings,     Preferences,    SendErrorReport, mBandwidthTestButton};
    for (int at = 0; at < order.size(); ++at)
        grid->addWidget(order.at(at), at / 2, at % 2, Qt::AlignLeft);
    const int speedRow = int(order.size()) / 2;
    grid->addWidget(mUploadSpeedButton, speedRow, 0, Qt::AlignLeft);
    grid->addWidget(mDownloadSpeedButton, speedRow, 1, Qt::AlignLeft);
    grid->addWidget(mSpeedResultLabel, speedRow + 1, 0, 1, 2, Qt::AlignLeft);
    for (QPushButton *speed : {mUploadSpeedButton, mDownloadSpeedButton}) {
        speed->hide();
        speed->setEnabled(false);
    }
    connect(SignUpForNewAccount, &QPushButton::clicked, this, &LoginSideActions::goToSignupForm);
    connect(ForGotPassword, &QPushButton::clicked, this, &LoginSideActions::forgotPasswordHandling);
    connect(mVideoTutorial, &QPushButton::clicked, this, &LoginSideActions::viedoTutorialPressed);
    connect(onlineHelp, &QPushButton::clicked, this, &LoginSideActions::DisplayHelp);
    connect(AccountSettings, &QPushButton::clicked, this, &LoginSideActions::showAccountSettings);
    connect(mBandwidthTestButton, &QPushButton::clicked, this, &LoginSideActions::toggleBandwithTestButton);
    connect(mUploadSpeedButton, &QPushButton::clicked, this, &LoginSideActions::UploadSpeed);
    connect(mDownloadSpeedButton, &QPushButton::clicked, this, &LoginSideActions::DownloadSpeed);
    connect(Preferences, &QPushButton::clicked, this, [this] { openPreferences(false); });
    connect(SendErrorReport, &QPushButton::clicked, this, &LoginSideActions::sendErrorReport);
    connect(view->ssoHelpButton, &QPushButton::clicked, this, [this] { loginHelpAction(kSingleSignOnHelpTag); });
}

void LoginSideActions::openServicePage(const QString &path)
{
    QDesktopServices::openUrl(QUrl(KVAppSettings::productWebSite() + path));
    emit sideActionTaken();
}

void LoginSideActions::askMonitor(const QString &launchText, const QString &object)
{
    // A monitor started now reads what is asked at its start; one that
    // runs already takes the notification.
    const QString request = KVAppUser::homePath(QStringLiteral("LaunchPath"));
    if (!AtomicFile::write(request, launchText.toUtf8()))
        KVAppTrace::log(QStringLiteral("The monitor's launch request could not be written to %1").arg(request));
    const bool wasRunning = mMonitorStarter ? mMonitorStarter() : true;
    if (wasRunning)
        QFile::remove(request);
    DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("OpenPreferencesNotification")),
                                                                         object);
    emit sideActionTaken();
}

void LoginSideActions::openPreferences(bool fromProxyButton)
{
    askMonitor(fromProxyButton ? QStringLiteral("DisablePreferencesNotification") : QString(), QString());
}

void LoginSideActions::sendErrorReport()
{
    askMonitor(QStringLiteral("sendErrorReport"), QStringLiteral("sendErrorReport"));
}

QString LoginSideActions::loginHelpAction(int tag)
{
    // The encryption key's help is linked from the thin client's key window only.
    const char *topic = tag == kSignInHelpTag                                     ? "Sign in"
                        : tag == kSingleSignOnHelpTag                            ? "Single sign-on"
                        : tag == kEncryptionHelpTag && TRUtility::isThinClient() ? "Encryption key"
                                                                                 : nullptr;
    if (!topic)
        return QString();
    const QString path = KVHelpPages::path(QLatin1String(topic));
    if (!path.isEmpty())
        openServicePage(path);
    return path;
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
    for (QPushButton *speed : {mUploadSpeedButton, mDownloadSpeedButton}) {
        speed->setVisible(shown);
        speed->setEnabled(shown);
    }
    if (!shown)
        mSpeedResultLabel->hide();
}

bool LoginSideActions::DownloadSpeed()
{
    QVariantMap account = rememberedAccount();
    if (account.isEmpty() || !mDownloadRateTest)
        return false;
    account.remove(QStringLiteral("plainPassword"));
    setSpeedResult(TRLocalizedString(QStringLiteral("Measuring the download rate...")));
    mDownloadRateTest(account);
    return true;
}

void LoginSideActions::showMeasuredRate(const QString &direction, const QString &rate)
{
    // The measure comes in KB a second; it is shown in the unit that reads
    // best (a fast link measures in the millions of KB).
    bool isNumber = false;
    const double kilobytes = rate.toDouble(&isNumber);
    const QString shown = isNumber ? TRUtility::formatedFileSizeAsString(qulonglong(kilobytes * 1024.0)) : rate + QStringLiteral(" KB");
    setSpeedResult(rate.isEmpty() ? TRLocalizedString(QStringLiteral("The %1 rate could not be measured.")).arg(direction)
                                  : TRLocalizedString(QStringLiteral("%1 rate: %2/s")).arg(direction, shown));
}

void LoginSideActions::forgetMeasuredRate()
{
    setSpeedResult(QString());
}

void LoginSideActions::setSpeedResult(const QString &text)
{
    mSpeedResultLabel->setText(text);
    mSpeedResultLabel->setVisible(!text.isEmpty());
    emit speedResultChanged(text);
}

bool LoginSideActions::UploadSpeed()
{
    QVariantMap account = rememberedAccount();
    if (account.isEmpty() || !mUploadRateTest)
        return false;
    account.remove(QStringLiteral("plainPassword"));
    setSpeedResult(TRLocalizedString(QStringLiteral("Measuring the upload rate...")));
    mUploadRateTest(account);
    return true;
}
