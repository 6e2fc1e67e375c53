// The menu's actions that leave the monitor: the account's pages on the web
// site, opened signed in through a one-time token, the online help and the
// main application.
#include "CommonSources/AppModels/KVAccessTokenRequest.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "KavoraMonitor/Shell/KVMonitorSyncShareWatcher.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "Platform/ProcessTable.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/KVHelpPages.h"

#include <QDesktopServices>
#include <QDir>
#include <algorithm>
#include <unistd.h>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The maker's public site, for a computer whose account is not signed in.
void openPublicSite(const QString &path)
{
    QDesktopServices::openUrl(QUrl(KVAppSettings::productWebSite() + path));
}

} // namespace

// The account's own pages open only for a computer that keeps the sign-in,
// or while the main application runs for an account still connected: a
// computer left signed out sends no credentials.
bool KavoraMonitorController::shouldShowWebFiles() const
{
    const QVariantMap details = PropertyList::readFile(pathForApplicationFile(4)).toMap();
    if (details.isEmpty())
        return false;
    if (details.value(QStringLiteral("RememberDetails")).toInt() != 0)
        return true;
    const QString account = details.value(QStringLiteral("KavoraUsername")).toString();
    return isApplicationRunningForThisUser() && !isDisconnnectedUser(account);
}

bool KavoraMonitorController::isApplicationRunningForThisUser()
{
    // This installation's application (the same root prefix), of this user.
    const QList<ProcessInfo> running =
        ProcessTable::findByExecutableNameOfRealUser(TRLocalizedString(QStringLiteral("ApplicationExecName")), ::getuid());
    return std::any_of(running.cbegin(), running.cend(), [](const ProcessInfo &process) { return ProcessTable::sharesRootPrefix(process.pid); });
}

bool KavoraMonitorController::isDisconnnectedUser(const QString &account) const
{
    return !account.isEmpty()
           && QFile::exists(QDir::cleanPath(TRLocalizedPath(QStringLiteral("DisconnectFilePath"), {mEnvironment.home, account})));
}

bool KavoraMonitorController::isStovaAccount() const
{
    return mUserDetails.value(QStringLiteral("isStova")).toBool();
}

// The token request carries the account's own credentials, read afresh from
// the sign-in so that a changed password is the one sent.
bool KavoraMonitorController::openAccountPage(const QString &operation, const QString &publicPath, const QString &failureTrace)
{
    mUserDetails = PropertyList::readFile(pathForApplicationFile(4)).toMap();
    if (!shouldShowWebFiles()) {
        openPublicSite(publicPath);
        return false;
    }
    if (!mAccessToken) {
        mAccessToken = std::make_unique<KVAccessTokenRequest>();
        connect(mAccessToken.get(), &KVAccessTokenRequest::finished, this, [](const QUrl &opened) {
            KVMonitorTrace::log(opened.isEmpty() ? QStringLiteral("Account page not opened") : QStringLiteral("Account page opened"));
        });
    }
    const bool stova = isStovaAccount();
    const QString password = mUserDetails.value(stova ? QStringLiteral("Password") : QStringLiteral("KavoraPassword")).toString();
    mAccessToken->setAccount(mUserDetails.value(QStringLiteral("KavoraUsername")).toString(),
                             KVStringExtensions::decryptedString(password), stova);
    if (!mAccessToken->getAccessTokenAndOpenURL(operation, failureTrace)) {
        KVMonitorTrace::log(QStringLiteral("%1: no request sent").arg(failureTrace));
        return false;
    }
    return true;
}

void KavoraMonitorController::referKavoraCall()
{
    openAccountPage(QStringLiteral("referral"), QStringLiteral("/index.html"), QStringLiteral("Get acces token failed 1"));
}

// An account of the older kind has no token page for the upgrade: its
// upgrade page is told the account and the storage it uses.
void KavoraMonitorController::upgradeAccount()
{
    mUserDetails = PropertyList::readFile(pathForApplicationFile(4)).toMap();
    if (!shouldShowWebFiles() || isStovaAccount()) {
        openAccountPage(QStringLiteral("upgrade"), QStringLiteral("/index.html"),
                        QStringLiteral("Get access token failed in upgarde account"));
        return;
    }
    const QString account = mUserDetails.value(QStringLiteral("KavoraUsername")).toString();
    if (account.isEmpty())
        return;
    QUrl page = KVAppSettings::olderWebApplicationURL(QStringLiteral("/kavoraweb/jsp/KVWebUpgradeApp.jsp"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("username"), QString::fromUtf8(QUrl::toPercentEncoding(account)));
    query.addQueryItem(QStringLiteral("quota"),
                       QString::number(qint64(mUserDetails.value(QStringLiteral("KavoraQuotaUsed")).toDouble() * 1048576)));
    page.setQuery(query);
    QDesktopServices::openUrl(page);
}

void KavoraMonitorController::changePassword()
{
    mUserDetails = PropertyList::readFile(pathForApplicationFile(4)).toMap();
    openAccountPage(isStovaAccount() ? QStringLiteral("pwd_chng") : QStringLiteral("pwd_change"), QStringLiteral("/"),
                    QStringLiteral("Get access token failed in change password"));
}

void KavoraMonitorController::launchWeb()
{
    openAccountPage(QStringLiteral("home"), QStringLiteral("/"), QStringLiteral("Get access token failed in launch web"));
}

void KavoraMonitorController::onlineHelp()
{
    openPublicSite(KVHelpPages::path(QStringLiteral("Monitor")));
}

// The main application's program by its path, else by its name on the
// search path; it runs on its own.
void KavoraMonitorController::launchApplication()
{
    const QString path = TRLocalizedString(QStringLiteral("ApplicationExecPath"));
    if (!path.isEmpty() && QFile::exists(path) && QProcess::startDetached(path, {}))
        return;
    if (!QProcess::startDetached(TRLocalizedString(QStringLiteral("ApplicationExecName")), {}))
        KVMonitorTrace::log(QStringLiteral("The main application could not be started"));
}

// The file manager's requests carry their own credentials; the sign-in kept
// here only decides whether a signed-out computer may send them.
void KavoraMonitorController::startSyncShareWatcher()
{
    mSyncShareWatcher = std::make_unique<KVMonitorSyncShareWatcher>(mEnvironment.home, [this] {
        const QVariantMap details = PropertyList::readFile(pathForApplicationFile(4)).toMap();
        return KVMonitorSyncShareWatcher::Account{
            details.value(QStringLiteral("RememberDetails")).toInt() != 0,
            isDisconnnectedUser(details.value(QStringLiteral("KavoraUsername")).toString())};
    });
    connect(mSyncShareWatcher.get(), &KVMonitorSyncShareWatcher::requestFinished, this,
            [](KVSyncShareRequest::Kind kind, const QUrl &opened) {
                KVMonitorTrace::log(QStringLiteral("Devar Ereze %1 request: %2")
                                        .arg(kind == KVSyncShareRequest::Share ? QStringLiteral("share") : QStringLiteral("web access"),
                                             opened.isEmpty() ? QStringLiteral("nothing opened") : QStringLiteral("page opened")));
            });
    mSyncShareWatcher->start();
}
