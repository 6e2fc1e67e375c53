#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEngineOperationManagerProtocol.h"

#include <QString>

// What the backup manager asks of the one that brings a Wi-Fi device
// backup's files under 3 MB onto the device: it stands in for the manager
// towards the small-file engines, which stage their files in its folder, and
// tells when every staged file has been dealt with.
class KavoraWifiSmallFileTransfer : public KavoraEngineOperationManagerProtocol
{
public:
    virtual QString wifzAravevTempDestination() const = 0;
    // Every file handed over has been taken to the device or given up.
    virtual bool didCompleteTransfer() const = 0;
    virtual bool shouldStopTransfer() const = 0;
    virtual void stopTransferOperation() = 0;
    // Every small-file engine has ended: nothing more will be handed over.
    virtual void enginesDidCompleteProcessing() {}
    // A file the backup's other engines put on the device themselves; where
    // the device keeps a local backup database, its record goes in there
    // with writeRecordsOfFilesOnDevice, so that a restore finds it too.
    virtual void recordFileOnDevice(const KavoraCoreOperationProgressModel & /*file*/) {}
    virtual void writeRecordsOfFilesOnDevice() {}

    // The local staging folder: "<user folder>/TempWifzAravevLocation/<last
    // component of the engine destination>".
    static QString stagingFolderFor(const QString &userFolder, const QString &destinationForEngine);
    // Removes the folder that holds the staging folders, once nothing staged
    // is needed any more: copies of the user's files do not outlive the
    // backup. Links inside are removed, never followed.
    static void removeStagingArea(const QString &stagingFolder);

protected:
    // A file handed over that did not reach the device: its failure in the
    // backup, by the path it was backed up from, with the reason.
    static KavoraOperationErrorDataModel fileFailure(const KavoraCoreOperationProgressModel &file, const QString &reason);
    // Makes the staging folder anew, empty; a link at its place is removed,
    // never followed.
    static void emptyStagingFolder(const QString &path);
};
