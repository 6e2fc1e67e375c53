#pragma once
#include <QObject>
#include <QVariantMap>

#include <functional>

class KVMonitorDaemonLink;

// One request on the monitor's channel whose answer comes back as a frame
// of the same type: the completion runs once, with the answer's data, or
// unanswered when the daemon says nothing within the time-out (it may be
// stopped or restarting). The request deletes itself then; it ends
// silently with its context.
class KVMonitorDaemonRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAnswerTimeoutMs = 10000;
    using Completion = std::function<void(bool answered, const QVariantMap &answer)>;

    static void send(KVMonitorDaemonLink *link, const QString &type, const QVariantMap &data, QObject *context,
                     Completion completion, int timeoutMs = kAnswerTimeoutMs);
    // An answer that came and says "Status" "Success".
    static bool succeeded(bool answered, const QVariantMap &answer);

private:
    KVMonitorDaemonRequest(const QString &type, QObject *context, Completion completion);
    void finish(bool answered, const QVariantMap &answer);

    QString mType;
    Completion mCompletion;
};
