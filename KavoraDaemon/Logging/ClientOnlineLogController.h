#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The desktop backup report of one operation: its session file, staged
// uploads and the backup-summary post. The report itself comes with the
// session-file uploads; so far this keeps its set-up and status and writes
// nothing, so the operation has no session file ("NO File").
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
    void postBackupSummary(const QVariantMap &) {}
    // The name of the current session file; empty while there is none.
    QString currentSessionFileName() const { return QString(); }

private:
    Setup mSetup;
};
