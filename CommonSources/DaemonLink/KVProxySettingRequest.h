#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class KVCommandLink;

// The application's requests about the proxy settings, which the daemon
// alone may read and write (the file is root's): each goes over a
// connection of its own, which may come before any sign-in, and reports the
// daemon's answer once, also when the daemon cannot be reached or does not
// answer within kAnswerTimeoutMs. Deletes itself then.
class KVProxySettingRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAnswerTimeoutMs = 10000;
    using Completion = std::function<void(bool stored, const QString &reason)>;
    // reason: why there are none (empty with settings).
    using FetchCompletion = std::function<void(const std::optional<QVariantMap> &settings, const QString &reason)>;

    // Asks the daemon to store the settings ("SaveProxySetting"); the
    // completion runs on the calling thread: stored, or the reason why not.
    static void send(const QVariantMap &settings, const QString &portFilePath, Completion completion);
    // Asks the daemon for the stored settings ("GetProxySetting"), password
    // scrambled; none when it refused or could not be asked. A daemon that
    // cannot be reached answers at once, not after the time-out.
    static void fetch(const QString &portFilePath, FetchCompletion completion);

private:
    using Answer = std::function<void(bool success, const QVariantMap &answer, const QString &reason)>;
    KVProxySettingRequest(const QString &portFilePath, const QString &type, Answer answer);
    void start(const QVariantMap &data);
    void finish(bool success, const QVariantMap &answer, const QString &reason);

    KVCommandLink *mLink;
    QString mType;
    Answer mAnswer;
    bool mFinished = false;
};
