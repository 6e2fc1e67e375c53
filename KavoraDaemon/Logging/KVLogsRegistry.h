#pragma once
#include <QString>
#include <QVariantMap>

// What the operation logs need of the daemon's user and profile registry:
// sending messages to the per-user programs over the command channel, and
// two account facts. The daemon installs its registry when the command
// channel opens; until then messages are dropped and the facts have their
// defaults (account type 0, no port).
class KVLogsRegistry
{
public:
    virtual ~KVLogsRegistry() = default;
    // To every monitor without a profile, else to that profile's monitor.
    virtual void sendData(const QVariantMap &message, long tag, const QString &profile) = 0;
    // To every application connection of the account without a profile,
    // else to the console profile's application when it is the account's.
    virtual void sendData(const QVariantMap &message, long tag, const QString &profile, const QString &user) = 0;
    // To the application of that one profile, and only while the profile is
    // signed in to the account: a profile never hears of another's work.
    virtual void sendToProfileApplication(const QVariantMap &message, long tag, const QString &profile, const QString &user) = 0;
    // The account-type code of the account (0 to 3).
    virtual int typeOfUser(const QString &user) = 0;
    // The storage server's port number for the profile's account.
    virtual QString getStovaSrvPort(const QString &profile) = 0;

    static KVLogsRegistry *shared();
    static void setShared(KVLogsRegistry *registry);
};
