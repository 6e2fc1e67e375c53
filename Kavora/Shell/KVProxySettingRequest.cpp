/*
 * Sends one settings map to the daemon and turns whichever comes first, a matching reply or the
 * timeout, into a single completion call. The object is made on the heap without a parent, so the
 * finishing step is also what frees it.
 */
#include "KVProxySettingRequest.h"

#include "KVAppTrace.h"
#include "KVCommandLink.h"

#include <QTimer>

namespace {
const QString kSaveProxySetting = QStringLiteral("SaveProxySetting");
}

KVProxySettingRequest::KVProxySettingRequest(const QString &portFilePath, Completion completion)
    : mLink(new KVCommandLink(portFilePath, this)), mCompletion(std::move(completion))
{
    connect(mLink, &KVCommandLink::messageReceived, this, [this](const QVariantMap &message) {
        // A message of another type is passed over and leaves the timeout running.
        if (message.value(QStringLiteral("type")).toString() != kSaveProxySetting)
            return;
        const QVariantMap answer = message.value(QStringLiteral("data")).toMap();
        finish(answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success"),
               answer.value(QStringLiteral("Reason")).toString());
    });
    QTimer::singleShot(kAnswerTimeoutMs, this, [this] { finish(false, QStringLiteral("the Kavora service did not answer")); });
}

void KVProxySettingRequest::send(const QVariantMap &settings, const QString &portFilePath, Completion completion)
{
    auto *request = new KVProxySettingRequest(portFilePath, std::move(completion));
    request->mLink->sendData({{QStringLiteral("type"), kSaveProxySetting}, {QStringLiteral("data"), settings}});
    request->mLink->connectToDaemon();
}

void KVProxySettingRequest::finish(bool stored, const QString &reason)
{
    // The timer can still fire between an answer and the deferred deletion; the first outcome
    // wins.
    if (mFinished)
        return;
    mFinished = true;
    KVAppTrace::log(stored ? QStringLiteral("Proxy settings saved")
                           : QStringLiteral("Proxy settings not saved: %1").arg(reason));
    mCompletion(stored, reason);
    // Deferred, because this runs inside a handler that belongs to the object itself.
    deleteLater();
}
