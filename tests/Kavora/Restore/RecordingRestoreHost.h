#pragma once
// The restore page's host for tests: account "acc", and every core
// operation the page hands to the daemon kept in order.
#include "Kavora/Restore/RemoteViewHost.h"

#include <QList>
#include <QVariantMap>

class RecordingRestoreHost : public RemoteViewHost
{
public:
    QVariantMap accountUserDetails() const override { return {{QStringLiteral("KavoraUsername"), QStringLiteral("acc")}}; }
    bool isAutoLogin() const override { return false; }
    void performLoginOnAdoptSuccessful() override {}
    void loginValidationFailedWithError(const QString &) override {}
    void disconnectAccount() override {}
    void performLogOutOnAccountCancel() override { ++accountCancels; }
    void stopAllOpertaionOnMachineAdopt(const QString &) override {}
    void showEncryptionKeyView(const QString &) override {}
    void sendToDaemon(const QVariantMap &message) override { messages << message; }
    bool sendToDaemonWhileLinked(const QVariantMap &message) override
    {
        // The link is down: nothing goes, nothing is kept.
        if (!sends)
            return false;
        messages << message;
        return true;
    }
    void startEnumerationForNewDevice() override {}
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &details) override
    {
        // A shell without the daemon's link or the sign-in details sends nothing.
        if (!sends)
            return false;
        operations << details;
        return true;
    }
    void displayNextSchedule() override { ++nextScheduleShown; }
    void ShowAlertForEncryptionVerification() override { ++encryptionAlerts; }
    ReindexHold reindexHold() const override { return runningJobsHold; }

    QList<QVariantMap> operations;
    QList<QVariantMap> messages;
    int nextScheduleShown = 0;
    int encryptionAlerts = 0;
    int accountCancels = 0;
    ReindexHold runningJobsHold = ReindexHold::None;
    bool sends = true;
};
