#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class KavoraOperationDataModel;

// How a list creator reports to its operation manager. The manager
// implements it; every call comes on the thread that runs the creator (the
// manager's list-building thread). The first two calls and operationData
// must be answered; the others have empty defaults.
class KavoraOperationProcessesFilesCreatorProtocol
{
public:
    virtual ~KavoraOperationProcessesFilesCreatorProtocol() = default;

    // The operation's record (type, detailed type, start type, destination
    // drive type and file system, trace name). May be null.
    virtual std::shared_ptr<KavoraOperationDataModel> operationData() const = 0;

    // A list file "<operation folder>/<name>_<index>" has been written (or
    // its writing failed, which the trace says and the engine that runs it
    // will find). statistics: "totalFilesConsidered" and
    // "totalFileSizeConsidered" (qulonglong) at this moment. name "File"
    // is an engine list; any other name ("Wifi_File") a small-file list.
    virtual void didCreateFileWithIndex(quint64 index, const QVariantMap &cummulativeStatics,
                                        const QString &fileName) = 0;
    // No further list will come (details: null from the enumeration creator).
    virtual void didCompleteFileListCreationWithDetails(const QVariant &details) = 0;

    virtual void didEncounterFileErrorFileListCreationWithDetails(const QVariant &details) { Q_UNUSED(details); }
    // Sets the key to 1 in the operation's extra data.
    virtual void updateOperationExtraDataWithKey(const QString &key) { Q_UNUSED(key); }
    // How many files and folders the exclusion rules left out of this
    // operation's walk, once the walk has ended.
    virtual void updateExcludedFileCount(quint64 count) { Q_UNUSED(count); }
    virtual void updateFileCountAndShowPercentage(const QVariant &counts) { Q_UNUSED(counts); }
    virtual void updateSyncFilesCount(const QVariant &count) { Q_UNUSED(count); }
    virtual void updateSyncFileCountFromSyncModule() {}
    virtual void showProgressUIForRecords(const QVariant &records, const QVariant &cummulativeStatics)
    {
        Q_UNUSED(records);
        Q_UNUSED(cummulativeStatics);
    }
    // The first file small enough for the Wi-Fi device's own transfer was
    // found; sent once per operation.
    virtual void encounteredLessThan3MBForKavoraWifiDevice() {}
    virtual void didCreateLinkFileWithIndex(quint64 index, const QVariant &cummulativeStatics,
                                            const QVariant &fileName)
    {
        Q_UNUSED(index);
        Q_UNUSED(cummulativeStatics);
        Q_UNUSED(fileName);
    }
    virtual void didStartEngineFileCreation() {}
    virtual void didCompleteLinkFileCration() {}
    virtual void didCompleteErrorFilesCration() {}
    virtual bool allEnginesLaunchedAnWaiting() { return false; }
    // Whether this many considered files are all finished: uploaded, in
    // sync or failed.
    virtual bool didFinishEveryConsideredFile(quint64 considered)
    {
        Q_UNUSED(considered);
        return false;
    }

    // An item of the backup set that will not be in any list, with a
    // sentence that says why (the profile's user cannot read it, its name is
    // not valid UTF-8, it is a pipe or a device, it is too large for a FAT
    // destination). Such an item is not counted in totalFilesConsidered:
    // the manager counts it as failed with this reason. Folders the user
    // cannot open come instead through the permission-denied list file.
    virtual void didFailToConsiderFile(const QString &path, const QString &reason)
    {
        Q_UNUSED(path);
        Q_UNUSED(reason);
    }
};
