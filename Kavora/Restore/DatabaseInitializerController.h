#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

class DatabaseInitializerController;

// What the owner of a re-index hears, on the application's thread.
class DatabaseInitializerControllerDelegateProtocol
{
public:
    virtual ~DatabaseInitializerControllerDelegateProtocol() = default;
    virtual void databaseInitialisationDidStart(DatabaseInitializerController *controller) = 0;
    virtual void databaseInitialisationDidFinish(DatabaseInitializerController *controller) = 0;
    virtual void databaseInitialisationDidFailWitherror(const QString &error) = 0;
};

// One re-index of the database a local backup keeps on a drive: the
// database is rebuilt from the backup on the drive alone. The database is
// opened with the daemon's key, which this application does not hold, so
// the daemon runs the storage tool over the drive and writes the new
// database ("LocalDatabaseReindex"); this object asks for it and reports
// the answer. The daemon's rebuild replaces the database in one step: the
// drive keeps either the old database or the complete new one, also when
// the run is stopped ("StopLocalDatabaseReindex").
class DatabaseInitializerController
{
public:
    using Sender = std::function<void(const QVariantMap &message)>;

    explicit DatabaseInitializerController(Sender sender) : mSend(std::move(sender)) {}

    void setDelegate(DatabaseInitializerControllerDelegateProtocol *delegate) { mDelegateObj = delegate; }
    // The mount point of the drive whose database is rebuilt.
    void setDestinationDrive(const QString &drive) { mDestinationDrive = drive; }
    QString rootPath() const { return mDestinationDrive; }
    bool isRunning() const { return mRunning; }

    void startIndexing();
    // The daemon's answer; one for another drive is not this run's.
    void didReceiveAnswer(const QVariantMap &answer);
    // The link to the daemon dropped while the run was asked for: its
    // answer went to the closed connection and will never come, so the run
    // ends here as failed (the daemon's rebuild itself leaves the old
    // database or the complete new one).
    void daemonLinkLost();
    // The application closes during the run: the daemon is asked to stop
    // the rebuild, and no answer is waited for (the delegate hears nothing).
    void stopIndexing();

private:
    void failed(const QString &reason);

    Sender mSend;
    DatabaseInitializerControllerDelegateProtocol *mDelegateObj = nullptr;
    QString mDestinationDrive;
    bool mRunning = false;
};
