#include "CommonSources/DaemonLink/KVProxySettingRequest.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/DaemonLink/KVCommandLink.h"

#include <QTimer>

KVProxySettingRequest::KVProxySettingRequest(const QString &portFilePath, const QString &type, Answer answer)
    : mLink(new KVCommandLink(portFilePath, this)), mType(type), mAnswer(std::move(answer))
{
    connect(mLink, &KVCommandLink::messageReceived, this, [this](const QVariantMap &message) {
        if (message.value(QStringLiteral("type")).toString() != mType)
            return;
        const QVariantMap answer = message.value(QStringLiteral("data")).toMap();
        finish(answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success"), answer,
               answer.value(QStringLiteral("Reason")).toString());
    });
    connect(mLink, &KVCommandLink::linkLost, this, [this] {
        const QString reason = mLink->unreachableReason();
        finish(false, {}, reason.isEmpty() ? QStringLiteral("the Kavora service could not be reached") : reason);
    });
    QTimer::singleShot(kAnswerTimeoutMs, this, [this] { finish(false, {}, QStringLiteral("the Kavora service did not answer")); });
}

void KVProxySettingRequest::start(const QVariantMap &data)
{
    mLink->sendData({{QStringLiteral("type"), mType}, {QStringLiteral("data"), data}});
    mLink->connectToDaemon();
}

void KVProxySettingRequest::send(const QVariantMap &settings, const QString &portFilePath, Completion completion)
{
    auto *request = new KVProxySettingRequest(portFilePath, QStringLiteral("SaveProxySetting"),
                                              [completion = std::move(completion)](bool success, const QVariantMap &, const QString &reason) {
                                                  KVAppTrace::log(success ? QStringLiteral("Proxy settings saved")
                                                                          : QStringLiteral("Proxy settings not saved: %1").arg(reason));
                                                  completion(success, reason);
                                              });
    request->start(settings);
}

void KVProxySettingRequest::fetch(const QString &portFilePath, FetchCompletion completion)
{
    auto *request = new KVProxySettingRequest(portFilePath, QStringLiteral("GetProxySetting"),
                                              [completion = std::move(completion)](bool success, const QVariantMap &answer, const QString &reason) {
                                                  if (!success) {
                                                      KVAppTrace::log(QStringLiteral("Proxy settings not received: %1").arg(reason));
                                                      completion(std::nullopt, reason);
                                                      return;
                                                  }
                                                  completion(answer.value(QStringLiteral("ProxySetting")).toMap(), QString());
                                              });
    request->start({});
}

void KVProxySettingRequest::finish(bool success, const QVariantMap &answer, const QString &reason)
{
    if (mFinished)
        return;
    mFinished = true;
    mAnswer(success, answer, reason);
    deleteLater();
}
