#pragma once
#include "KavoraDaemon/Core/KVMessageHandlerGroup.h"

// The error report to support and the sizes of a backup set for the
// display: the sizes of the asking profile's set, answered on its
// connection, the stop of that calculation, and the change of a set that
// makes a running calculation of it useless.
class KVReportAndSizeRequests : public KVMessageHandlerGroup
{
    Q_OBJECT
public:
    KVReportAndSizeRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller);

    KVMessageRoutes routes() override;

    // What an error report about the account must never carry: its password
    // and key as the daemon and the profile's login details hold them, and
    // the proxy password.
    static QStringList errorReportSecrets(const QString &profile, const QString &userName);
    // Sizes the backup set of the sender's profile for the account and sends
    // the results back on the sender's connection ("BackupsetSize" frames).
    void CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin(const QString &user, QTcpSocket *socket);
    // Stops a calculation that was asked for by the display.
    void StopSizeCalculationOfUIDisplay();

private:
    void sendErrorReport(const QVariantMap &data, QTcpSocket *socket);
    void backupSetChanged(const QVariantMap &data);
    void setShouldOnlineBackupsetChanged(bool changed);
    void setShouldLocalBackupsetChanged(bool changed);
};
