#pragma once
#include "KavoraDaemon/Core/KVMessageHandlerGroup.h"

// Binding the programs and signing in: the pings that bind an
// application's or a monitor's connection to its profile and account, the
// sign-ins (automatic and by the user), the sign-out, the stop of the
// account's sync engines on its other profiles, the stop of its remote
// channels, the application folder's permissions, the disk-access
// question and the reports the application asks the daemon to post.
class KVBindingRequests : public KVMessageHandlerGroup
{
    Q_OBJECT
public:
    KVBindingRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller);

    KVMessageRoutes routes() override;

private:
    void pingMessage(const QVariantMap &data, QTcpSocket *socket);
    void pingFromMonitor(const QVariantMap &data, QTcpSocket *socket);
    void logout(const KVMessageRequest &request);
    static void forgetPasswordUnlessRemembered(const QString &user, const QString &profile);
    static QVariantMap withBoundProfile(const KVMessageRequest &request);
    // Root's, or one the binding holds for the console user's profile: what
    // the daemon keeps for the console user follows only such a sign-in.
    bool isConsoleSignIn(const QString &profile, bool fromRoot) const;
    void autoLogin(const QVariantMap &data, bool fromRoot);
    void normalLogin(const QVariantMap &data, bool fromRoot);
    void accountSwitch(const QString &user, const QString &profile, const QString &previous);
    void fullDiskAccess(const KVMessageRequest &request);
    void setPermission();
    // The account's other profiles stop their sync engines: this profile
    // signs in to it.
    void stopSyncForUser(const QString &user, const QString &profile);
    // The one continuous backup watches the console user's set: a user's
    // sign-in starts it for her profile only when she is at the console.
    void scheduleContinuousBackupStart(const QString &user, const QString &profile, bool fromRoot);
    void timerCallForInitilazeCDP(const QVariantMap &details);
    // Opens the account's file database for the profile (once; the registry keeps it).
    void dbControllerForUser(const QString &user, const QString &profile);
    void stopConnectedChannelForUser(const QString &user, const QString &onlyProfile);
    void resetRemoteOnLoginForUser(const QString &user, const QString &profile);
    void pullLockDetailsForUser(const QString &user, const QString &profile);
    // The account of the profile's remote-management hub, which is the
    // account a login replaces; empty without a hub.
    QString remoteChannelAccountForProfile(const QString &profile) const;
    void stopPropagationChannelforUser(const QString &user, const QString &profile);
    void stopAndStartAdminChannelforUser(const QString &user, const QString &profile, const QString &previous);
    void sendLastActivityStatusNotificationWithErrorString(const QString &error, const QString &user, const QString &profile);
    void sendProgressForOngoingCoreOperationToUser(const QString &user, const QString &profile, bool browser);
    void stopAllOperationsForUser(const QString &user, const QString &profile);
    void CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &details);
    void senndFDAMessageToMonitor(const QVariantMap &details, const QString &monitorProfile);
    static void remoteTrace(const QString &text);
    // Removes the profile's record of its last operation.
    static void removeLastOperationStatus(const QString &profile);
};
