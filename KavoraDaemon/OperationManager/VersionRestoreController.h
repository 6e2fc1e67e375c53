#pragma once
#include "KavoraDaemon/OperationManager/RestoreOperationController.h"

// The restore of one stored version of one file of a storage-tool account,
// started by a "BackupRestore" start message with JobType "VersionRestore"
// and known to the daemon as the account's "IntRestore" job: the version
// comes back into the restore location under the file's own name, through
// the restore session's operation manager. Besides the restore session's
// reports, the application is told "versionWillStart" and, at a success,
// "versionDidFinish" (a cancel: "VersiondidCancel").
class VersionRestoreController : public RestoreOperationController
{
    Q_OBJECT
public:
    // One version of one file of a deduplicated account is restored by the
    // core operations (a version restore of their own).
    bool servesDeduplicatedAccounts() const override { return false; }
    using RestoreOperationController::RestoreOperationController;

    // The list entry of a version: the path and "_TRVER" with the number
    // padded to three digits (version 7: "_TRVER007").
    static QString versionEntry(const QString &path, qint64 version);

    // message: the start message ("versionFilePath", "versionSelected",
    // "restoreLocation" when the location is named). False, with the
    // reason traced, when nothing could start.
    bool versionRestore(const QVariantMap &message);

    void operationDidStart(StovaOperationManager *manager) override;
    void operationDidFinishSuccessfully(StovaOperationManager *manager) override;
    void operationDidCancel(StovaOperationManager *manager) override;

private:
    void sendVersionMessage(const QString &operation);
};
