#pragma once
#include "Kavora/Backup/BackupPageHost.h"

#include <QString>
#include <QVariantMap>

// The backup page's shell for a page part that only asks for the account's
// name ("acc"): it sends nothing and tells nothing.
class QuietPageHost : public BackupPageHost
{
public:
    void sendData(const QVariantMap &) override {}
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &) override { return true; }
    void updateDetailsServer(const QString &) override {}
    QString accountUserName() const override { return QStringLiteral("acc"); }
    bool isStovaUser() const override { return true; }
    bool isDaemonConnected() const override { return true; }
    void removeJob(const QString &) override {}
    void setBackupMiniProgressHidden(bool) override {}
    void setBackupMiniPercentage(const QString &) override {}
    void openServicePage(const QString &) override {}
};
