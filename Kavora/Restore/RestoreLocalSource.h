#pragma once
#include <QHash>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "Kavora/Restore/DatabaseInitializerController.h"
#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"

#include <memory>

class RemoteViewController;
class Volumes;
class RemoteViewHost;
class RestoreView;

// Where the restore page lists and restores from besides the account
// online: the local backup of the account on an attached drive or a Wi-Fi
// device's volume (the daemon, which holds the key of that backup's
// database, lists it folder by folder and restores from it), the computer
// menu of a deduplicated account, and the re-index of a drive's database.
// It owns the source chosen, the drive's computers and the running
// re-index; the page (the coordinator) keeps the Part's operations.
class RestoreLocalSource : public QObject, public DatabaseInitializerControllerDelegateProtocol
{
    Q_OBJECT
public:
    RestoreLocalSource(RemoteViewHost *host, RemoteViewController *page);
    ~RestoreLocalSource() override;

    // A new page starts on the account online.
    void reset();
    QString localRestoreSource() const { return mLocalSource; }
    QString localComputer() const { return mLocalComputer; }
    // The nickname of the computer chosen on the drive, empty without one.
    QString localNickName() const;
    bool isLocalSourceRestoreRunning() const { return mLocalRestoreRunning; }
    void setLocalSourceRestoreRunning(bool running) { mLocalRestoreRunning = running; }
    bool isReIndexInProgress() const { return mIsReIndexInProgress; }

    void selectLocalRestoreDestination();
    // The page's run or re-index ended: a drive that came or went
    // meanwhile changes the source menu now.
    void runEnded();
    void clickedDestMenu(const QString &volume);
    void showRestoreView(const QString &volume);
    // A restore from a local backup that the page did not start (a
    // schedule, another client): the page shows that source and the run.
    void followLocalRestore();
    void getNickName();
    void setNickNameMenu();
    void machineIdChanged(int index);
    // Says that the drive's top is being listed.
    void showListingStatus();
    void requestLocalListing(const QString &folderPath);
    // A drive whose database cannot be read may be listed from the folder
    // structure beside it ("isDBConnectionFailed"): a folder then comes in
    // batches while the daemon reads it ("isListingRunning"), counted on the
    // status line, and goes into the tree whole with the last one, since a
    // listing of a folder replaces its rows and settles its kept ticks.
    void didReceiveLocalListing(const QVariantMap &answer);
    // The last listing of the drive came from its folder structure.
    bool isDBConnectionFailed() const { return mIsDBConnectionFailed; }
    // The restore of records from the source shown: the tree's (2) or a
    // search's hits (11).
    QVariantMap localRestoreRequest(const QVariantList &records, int detailedType = 2) const;
    bool reIndexRefused() const;
    void reIndexLocalDisk();
    void didReceiveReindexAnswer(const QVariantMap &answer);
    void daemonLinkLost();
    // Stops the re-index under way (the application closes).
    void stopReIndexing();
    void databaseInitialisationDidStart(DatabaseInitializerController *controller) override;
    void databaseInitialisationDidFinish(DatabaseInitializerController *controller) override;
    void databaseInitialisationDidFailWitherror(const QString &error) override;

private:
    RestoreView *view() const;
    // A drive came or went: the source menu follows at once, not at the
    // next Refresh; a restore or re-index under way keeps its source until
    // it ends (afterRun: the run has just ended).
    void volumesChanged(bool afterRun);
    void setOnlineDeviceMenu();

    RemoteViewHost *mHost;
    RemoteViewController *mPage;
    QString mLocalSource;
    QList<KVDatabasePathsIndex::Entry> localDiskDetailArray;
    int LocalSelectedIndex = 0;
    int onlineSelectedIndex = -1;
    QString mLocalComputer;
    bool mLocalRestoreRunning = false;
    // The running re-index; released once its answer is handled.
    std::unique_ptr<DatabaseInitializerController> dbInit;
    bool mIsReIndexInProgress = false;
    Volumes *mVolumes;
    bool mVolumesChangedDuringRun = false;
    // The batches of each folder being listed from the folder structure.
    QHash<QString, QVariantList> mRunningListings;
    bool mIsDBConnectionFailed = false;
};
