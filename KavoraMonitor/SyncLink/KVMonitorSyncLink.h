#pragma once
#include "CommonSources/MessageSending/MessageSendingDelegate.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"

#include <QObject>
#include <QVariant>

// The monitor's link to the user's sync engine over the message module the
// engine speaks: the monitor takes "SyncMD<machine id><login name>" on the
// session bus and sends to "SyncDM<machine id><login name>". Messages come
// in on the module's listening thread and are handed to the main thread as
// messageReceived(type, payload); sends never wait.
class KVMonitorSyncLink : public QObject, public MessageSendingDelegate
{
    Q_OBJECT
public:
    // Engine to monitor.
    static constexpr int kToolTip = 500;
    static constexpr int kNotice = 501;
    static constexpr int kPauseSync = 502;
    static constexpr int kResumeSync = 503;
    static constexpr int kQuotaAvailable = 504;
    static constexpr int kQuotaFull = 505;
    static constexpr int kSyncDisabled = 506;
    static constexpr int kUnlinked = 507;
    static constexpr int kRecalculateQuota = 508;
    static constexpr int kPasswordChanged = 509;
    static constexpr int kPing = 510;
    static constexpr int kFolderInvalid = 511;
    static constexpr int kFolderDeleted = 512;
    static constexpr int kSelectiveSyncModified = 513;
    static constexpr int kSelectiveSyncUpdated = 514;
    static constexpr int kRestarted = 515;
    static constexpr int kReinitializationEnded = 516;
    // An installation prepared for internal support use asks before it
    // syncs an account: the sync user's name; the answer goes back as
    // kVerifySyncAnswer, [that user, "Yes" (sync) or "No" (skip)].
    static constexpr int kVerifySyncForUser = 518;
    // Monitor to engine: "Reinitialization Start".
    static constexpr int kReinitializeStart = 517;
    static constexpr int kVerifySyncAnswer = 519;
    static constexpr int kTogglePause = 5000;

    KVMonitorSyncLink(const QString &machineId, const QString &loginName, QObject *parent = nullptr);

    static QString localName(const QString &machineId, const QString &loginName);
    static QString remoteName(const QString &machineId, const QString &loginName);

    void send(int type, const QVariant &payload = QString());
    void didReceiveIPCMessage(const QVariantList &message) override;

signals:
    void messageReceived(int type, const QVariant &payload);

private:
    // Stops listening before the QObject goes: queued deliveries to a
    // destroyed link are dropped by Qt.
    MessageSendingModule mModule;
};
