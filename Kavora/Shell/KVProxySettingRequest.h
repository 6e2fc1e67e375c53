#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class KVCommandLink;

// Asks the daemon to store proxy settings ("SaveProxySetting") over a
// connection of its own, which may come before any sign-in, and reports
// the daemon's answer once: stored, or the reason why not (also when the
// daemon does not answer within kAnswerTimeoutMs). Deletes itself then.
class KVProxySettingRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAnswerTimeoutMs = 10000;
    using Completion = std::function<void(bool stored, const QString &reason)>;

    // Starts the request; the completion runs on the calling thread.
    static void send(const QVariantMap &settings, const QString &portFilePath, Completion completion);

private:
    KVProxySettingRequest(const QString &portFilePath, Completion completion);
    void finish(bool stored, const QString &reason);

    KVCommandLink *mLink;
    Completion mCompletion;
    bool mFinished = false;
};
