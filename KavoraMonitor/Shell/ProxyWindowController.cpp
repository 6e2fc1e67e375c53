#include "KavoraMonitor/Shell/ProxyWindowController.h"

#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonRequest.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QLabel>

namespace {

bool succeeded(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success");
}

} // namespace

ProxyWindowController::ProxyWindowController(KVMonitorDaemonLink *link, QObject *parent) : QObject(parent), mLink(link)
{
}

ProxyWindowController::~ProxyWindowController()
{
    delete mWindow;
}

KVProxyController *ProxyWindowController::window() const
{
    return mWindow;
}

void ProxyWindowController::show()
{
    if (!mLink) {
        open(ProxyController().ProxySetting(), QString());
        return;
    }
    KVMonitorTrace::log(QStringLiteral("Proxy settings asked of the daemon"));
    KVMonitorDaemonRequest::send(mLink, QStringLiteral("GetProxySetting"), {}, this, [this](bool answered, const QVariantMap &answer) {
        if (!answered && mLink && mLink->unreachableReason() == KVCommandLink::kServiceNotRunning)
            open(ProxyController().ProxySetting(),
                 TRLocalizedString(QStringLiteral("The Kavora service is not running; the settings shown may be out of date.")));
        else if (!answered)
            open(ProxyController().ProxySetting(),
                 TRLocalizedString(QStringLiteral("The Kavora service did not answer; the settings shown may be out of date.")));
        else if (succeeded(answer))
            open(answer.value(QStringLiteral("ProxySetting")).toMap(), QString());
        else
            open(ProxyController().ProxySetting(), TRLocalizedString(QStringLiteral("The stored proxy settings could not be read: %1"))
                                                       .arg(answer.value(QStringLiteral("Reason")).toString()));
    });
}

void ProxyWindowController::closeProxySettingsWindow()
{
    if (mWindow && mWindow->isVisible())
        mWindow->close();
}

void ProxyWindowController::open(const QVariantMap &settings, const QString &problem)
{
    if (!mWindow) {
        mWindow = new KVProxyController;
        connect(mWindow, &KVProxyController::saveRequested, this, &ProxyWindowController::save);
    }
    mWindow->loadProxySettings(settings);
    mWindow->mErrorLabel->setText(problem);
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void ProxyWindowController::save(const QVariantMap &settings)
{
    if (!mLink) {
        saveAnswered(false, TRLocalizedString(QStringLiteral("sign in to Kavora first")));
        return;
    }
    KVMonitorDaemonRequest::send(mLink, QStringLiteral("SaveProxySetting"), settings, this,
                                 [this](bool answered, const QVariantMap &answer) {
                                     if (!answered && mLink && mLink->unreachableReason() == KVCommandLink::kServiceNotRunning)
                                         saveAnswered(false, TRLocalizedString(KVCommandLink::kServiceNotRunning));
                                     else if (!answered)
                                         saveAnswered(false, TRLocalizedString(QStringLiteral("the Kavora service did not answer")));
                                     else
                                         saveAnswered(succeeded(answer), answer.value(QStringLiteral("Reason")).toString());
                                 });
}

void ProxyWindowController::saveAnswered(bool stored, const QString &reason)
{
    KVMonitorTrace::log(stored ? QStringLiteral("Proxy settings saved") : QStringLiteral("Proxy settings not saved: %1").arg(reason));
    if (mWindow)
        mWindow->saveFinished(stored, reason);
}
