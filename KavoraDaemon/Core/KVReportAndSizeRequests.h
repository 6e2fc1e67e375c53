#pragma once
#include "KavoraDaemon/Core/KVMessageHandlerGroup.h"

class TRSizeCalculationDelegate;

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
    // Stops a calculation that was asked for by the display, and the
    // background passes over the console user's lists. A user's request
    // stops only her own: the display's calculation when she asked for it,
    // the passes when she is the console user. Root's stops every one.
    void StopSizeCalculationOfUIDisplay(const KVMessageRequest &request);

private:
    void sendErrorReport(const QVariantMap &data, QTcpSocket *socket);
    void backupSetChanged(const KVMessageRequest &request);
    void setShouldOnlineBackupsetChanged(bool changed, const KVMessageRequest &request);
    void setShouldLocalBackupsetChanged(bool changed, const KVMessageRequest &request);
    // Whether the request may act on a calculation made for the profile.
    static bool actsForProfile(const KVMessageRequest &request, const QString &profile);
    bool mayStopBackgroundPasses(const KVMessageRequest &request) const;
    // The display's calculation answers the profile it was asked for by.
    static bool mayStopDisplayCalculation(const KVMessageRequest &request, const TRSizeCalculationDelegate &display);
};
