#include "ProxyWindowController.h"

#include "KVMonitorDaemonLink.h"
#include "KVMonitorTrace.h"
#include "KVProxyController.h"
#include "ProxyController.h"

#include <QLabel>
#include <QTimer>

namespace {

const QString kGetProxySetting = QStringLiteral("GetProxySetting");
const QString kSaveProxySetting = QStringLiteral("SaveProxySetting");

QTimer *answerTimer(QObject *parent, int timeoutMs)
{
    auto *timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(timeoutMs);
    return timer;
}

} // namespace

ProxyWindowController::ProxyWindowController(KVMonitorDaemonLink *link, QObject *parent)
    : QObject(parent), mLink(link), mFetchTimer(answerTimer(this, kAnswerTimeoutMs)),
      mSaveTimer(answerTimer(this, kAnswerTimeoutMs))
{
    if (mLink)
        connect(mLink, &KVMonitorDaemonLink::didReceiveIPCMessage, this, &ProxyWindowController::answered);
    connect(mFetchTimer, &QTimer::timeout, this, [this] {
        open(ProxyController().ProxySetting(), QStringLiteral("The Kavora service did not answer; the settings shown may be out of date."));
    });
    connect(mSaveTimer, &QTimer::timeout, this, [this] { saveAnswered(false, QStringLiteral("the Kavora service did not answer")); });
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
    mFetchTimer->start();
    mLink->sendData(kGetProxySetting, QVariantMap());
}

void ProxyWindowController::closeProxySettingsWindow()
{
    if (mWindow && mWindow->isVisible())
        mWindow->close();
}

void ProxyWindowController::answered(const QVariantList &message)
{
    const QString type = message.value(0).toString();
    const QVariantMap answer = message.value(1).toMap();
    const bool success = answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success");
    const QString reason = answer.value(QStringLiteral("Reason")).toString();
    if (type == kGetProxySetting && mFetchTimer->isActive()) {
        mFetchTimer->stop();
        if (success)
            open(answer.value(QStringLiteral("ProxySetting")).toMap(), QString());
        else
            open(ProxyController().ProxySetting(), QStringLiteral("The stored proxy settings could not be read: %1").arg(reason));
    } else if (type == kSaveProxySetting && mSaveTimer->isActive()) {
        mSaveTimer->stop();
        saveAnswered(success, reason);
    }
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
    emit shown();
}

void ProxyWindowController::save(const QVariantMap &settings)
{
    if (!mLink) {
        saveAnswered(false, QStringLiteral("sign in to Kavora first"));
        return;
    }
    mSaveTimer->start();
    mLink->sendData(kSaveProxySetting, settings);
}

void ProxyWindowController::saveAnswered(bool stored, const QString &reason)
{
    KVMonitorTrace::log(stored ? QStringLiteral("Proxy settings saved") : QStringLiteral("Proxy settings not saved: %1").arg(reason));
    if (mWindow)
        mWindow->saveFinished(stored, reason);
}
