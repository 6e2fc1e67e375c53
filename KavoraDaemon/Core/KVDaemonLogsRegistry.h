/*
 * Lets code written against the KVLogsRegistry interface reach the daemon's registry; each method
 * overrides one of that interface, and the class adds no state of its own.
 */
#pragma once
#include "KavoraDaemon/Logging/KVLogsRegistry.h"

// The operation logs' view of the daemon's registry (UserDS).
class KVDaemonLogsRegistry : public KVLogsRegistry
{
public:
    void sendData(const QVariantMap &message, long tag, const QString &profile) override;
    void sendData(const QVariantMap &message, long tag, const QString &profile, const QString &user) override;
    void sendToProfileApplication(const QVariantMap &message, long tag, const QString &profile, const QString &user) override;
    int typeOfUser(const QString &user) override;
    QString getStovaSrvPort(const QString &profile) override;
};
