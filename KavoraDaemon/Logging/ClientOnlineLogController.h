#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The desktop backup report of one operation: its session file, staged
// uploads and the backup-summary post. The summary post is real; the session
// file and its upload do nothing yet (session-file uploads come later), so
// the operation has no session file ("NO File").
class ClientOnlineLogController
{
public:
    struct Setup
    {
        QString profile;
        QString operationStartTime;
        QString status;
        QString sessionFolder;
        QString userName;
        QString encodedPassword;
        QString privateKeyPath;
        QString server;
        QString newServer;
        QString port;
        QString toolPath;
        QString computerName;
        bool isCDP = false;
        bool oneFilePerDay = false;
        bool isStovaUser = true;
        bool isDefaultKey = false;
    };

    void setUp(const Setup &setup) { mSetup = setup; }
    Setup setup() const { return mSetup; }
    void setStatus(const QString &status) { mSetup.status = status; }
    // Entry points of the report (nothing written yet).
    void AppendOperationMessage(const QString &) {}
    void removeSuccessFileEntries(const QStringList &) {}
    void setCdpcompllog(const QString &) {}
    void AppendMessageSessionUpload(const QString &, const QString &, const QString &) {}
    // Posts the backup summary ("/cgi-bin/kavora_backup_summary.cgi") after
    // the proxy check; {"user", "deviceType", "status" (letter), "backupType"
    // (operation name), "size", "date", "mpc", "considered", "success",
    // "failure", "inSync"}. The reply is only traced. The post runs on a
    // thread of its own, so the operation's end does not wait for it.
    void postBackupSummary(const QVariantMap &summary);
    // The post itself; blocks until the request ends.
    static void sendDashboardInfo(const QVariantMap &summary);
    // The code of an operation name ("Backup" 1, "Schedule Backup" 2 ...);
    // 0 for an unknown name.
    static int getOperationType(const QString &name);
    // The name of the current session file; empty while there is none.
    QString currentSessionFileName() const { return QString(); }

private:
    Setup mSetup;
};
