/*
 * Pairs a message sent to the daemon with the first frame of the same type that comes back, or
 * with a time-out. Both outcomes end in finish, which lets only the first of them reach the
 * completion.
 */
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonRequest.h"

#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"

#include <QTimer>

KVMonitorDaemonRequest::KVMonitorDaemonRequest(const QString &type, QObject *context, Completion completion)
    : QObject(context), mType(type), mCompletion(std::move(completion))
{
}

void KVMonitorDaemonRequest::send(KVMonitorDaemonLink *link, const QString &type, const QVariantMap &data,
                                  QObject *context, Completion completion, int timeoutMs)
{
    auto *request = new KVMonitorDaemonRequest(type, context, std::move(completion));
    // The request is the receiver here and for the timer, so neither lambda runs once it is
    // deleted. Listening starts before sendData, so that no answer can slip past.
    connect(link, &KVMonitorDaemonLink::didReceiveIPCMessage, request, [request](const QVariantList &message) {
        if (message.value(0).toString() == request->mType)
            request->finish(true, message.value(1).toMap());
    });
    QTimer::singleShot(timeoutMs, request, [request] { request->finish(false, {}); });
    link->sendData(type, data);
}

void KVMonitorDaemonRequest::finish(bool answered, const QVariantMap &answer)
{
    if (!mCompletion)
        return;
    // Emptying mCompletion first turns a later answer or time-out into a no-op while the deletion
    // is pending. The local copy stays alive even if the callback deletes the context and this
    // request with it.
    const Completion completion = std::exchange(mCompletion, {});
    deleteLater();
    completion(answered, answer);
}

bool KVMonitorDaemonRequest::succeeded(bool answered, const QVariantMap &answer)
{
    return answered && answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success");
}
