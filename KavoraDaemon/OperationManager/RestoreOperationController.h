#pragma once
#include "StovaSessionController.h"

// One classic restore of a storage-tool account for one profile, started
// by a "BackupRestore" start message with JobType "IntRestore": the chosen
// items (paths in the account, files or folders) come back below the
// restore location through the operation manager's two engines, which run
// with the profile's rights, so the restored files are that user's and a
// location that user cannot write is refused. The run is reported as the
// backup session reports it.
class RestoreOperationController : public StovaSessionController
{
    Q_OBJECT
public:
    using StovaSessionController::StovaSessionController;
    ~RestoreOperationController() override;

    // location: the folder the start message names, else the profile's
    // restore-location file, else "Restored" in the home folder; sizes: the
    // items as the message lists them ({"FileName", "FileType",
    // "fileSize"}), else the profile's restore-set size list. False, with
    // the reason traced, when nothing could start.
    bool initializeRestoreAtLocation(const QString &location, const QVariantList &sizes);
    QString restoreDestination() const { return mRestoreDestination; }
    // The items come back under their names alone, not their whole paths.
    void setRestoreWithoutPaths(bool flat) { mRestoreWithoutPaths = flat; }

    QString jobType() const override { return QStringLiteral("IntRestore"); }
    void stopProcess() override;

    void operationDidStart(StovaOperationManager *manager) override;
    void backupsetSizeCalculationDidFinishSuccessfully() override;
    void operationDidReceiveData(const QVariantMap &record, StovaOperationManager *manager) override;
    void operationDidReceiveErrors(const QString &text, const QString &file, StovaOperationManager *manager) override;
    void operationDidFinishSuccessfully(StovaOperationManager *manager) override;
    void operationDidFailWithError(const QString &error, StovaOperationManager *manager) override;
    void operationDidCancel(StovaOperationManager *manager) override;

private:
    QString chooseDestination(const QString &location) const;
    // The older account type's connection: the tunnel when SSL is chosen.
    bool chooseConnection();
    void endRun(const QString &state, const QString &status, const QString &error);

    QString mRestoreDestination;
    QStringList mRestoreFilesList;
    bool mRestoreWithoutPaths = false;
};
