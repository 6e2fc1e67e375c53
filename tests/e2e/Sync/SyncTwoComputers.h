#pragma once
#include "tests/Kavora/Support/AppTestEnvironment.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QTemporaryDir>
#include <memory>

// How long a sync test waits for what its engines do before it fails. Two
// engines, the storage tool and the web service take seconds alone, but on
// two loaded cores (CI runs several such tests side by side there) each of
// their steps can take minutes: one sync seen from start to end took over
// two. A passing test never waits that long; the deadline only ends a
// failing one. SYNC_E2E_WAIT_MS sets another.
int syncWaitMs();

// The engine's cycles at a test's pace: entries of the preferences file it
// shares with the daemon.
QVariantMap syncTestPace();

// Names in a folder's tree that no user made: the tool's half-written files
// and the engine's conflict copies.
QStringList strayNames(const QMap<QString, QByteArray> &tree);

// Two computers of one sync account, each a root tree of its own with the
// console user alice, her sync details and her sync folder, running the real
// sync engine against one stand-in storage account.
class SyncComputer
{
public:
    // appSettings: the desktop user's application settings (the account web
    // service); without them the service is an address where nothing listens.
    SyncComputer(const QString &name, const QString &standInConfig, const QVariantMap &appSettings = {});
    ~SyncComputer();

    // Before start: the push service the engine subscribes to ("host:port").
    void usePushServer(const QString &server) const;
    // Before start: more entries of the engine's preferences (intervals).
    void setPreferences(const QVariantMap &entries) const;
    // Before start: the engine and its tools make what they create open to
    // every user. An engine run as root then leaves the stand-in server's
    // folders and files writable by the other computer's engine, run as
    // alice: a real server belongs to neither.
    void openWhatItMakes() { mOpenWhatItMakes = true; }
    void start();
    // Ends the engine with SIGKILL (the engine has no other way out in tests).
    void kill();
    bool isRunning() const;
    // Stops the running engine's process where it is (SIGSTOP), or lets it
    // go on (SIGCONT): what happens meanwhile waits in the kernel's queues.
    void holdProcess(bool held) const;
    // The running engine's process id, or 0.
    qint64 processId() const;
    // The engine's exit status once it ended by itself within the time, or -1.
    int waitForExit(int timeoutMs);

    QString folder() const { return mFolder; }
    QString path(const QString &relative) const { return mFolder + QLatin1Char('/') + relative; }
    QString root() const { return mRoot.path(); }
    // Writes a file (and its folders) in the sync folder.
    void write(const QString &relative, const QByteArray &content) const;
    // Relative path -> content of every file, and "<path>/" for every folder,
    // below the sync folder, without the engine's cache.
    QMap<QString, QByteArray> tree() const;
    QByteArray trace() const;
    // The file trace() reads.
    QString traceFile() const;
    // The engine's second trace, where the listings' starts are told.
    QByteArray interactiveTrace() const;
    // The environment of a desktop program of alice on this computer (the
    // versions tool, say): the computer's root, alice's home, no display.
    QProcessEnvironment desktopEnvironment() const;
    // The machine id the engine of this computer sees.
    QString machineId() const;
    // A file of alice's sync support folder.
    QString supportFile(const QString &name) const;
    // The engine's own settings store: the engine runs as the test's user,
    // whose home lies below the computer's root.
    QString engineDefaultsFile() const;
    // FILEPATH -> BACKUP_STATUS (or another column) of a table of the sync
    // database's master (the sync folder's rows, or FILE_TABLE_OB for the
    // out-of-box folders).
    QMap<QString, QString> databaseRows(const QString &table = QStringLiteral("FILE_TABLE"),
                                        const QString &column = QStringLiteral("BACKUP_STATUS")) const;
    // The same for the sync folder's rows with the closed journals that wait for
    // the next merge laid over the master in their order: what the engine
    // has on record, and finds again after a kill.
    QMap<QString, QString> recordedRows(const QString &column) const;

private:
    QTemporaryDir mRoot;
    QString mFolder;
    QString mConfig;
    std::unique_ptr<QProcess> mProcess;
    bool mOpenWhatItMakes = false;
};

// Lets every user into a test tree, so that a desktop user of its own can
// run a program there.
void openToAll(const QString &folder);

// The shared storage account: its stand-in configuration and storage root.
class SyncAccount
{
public:
    // accountFields: more fields of the account's entry ("\"quotaBytes\": 10").
    explicit SyncAccount(const QByteArray &accountFields = QByteArray());
    // Writes the stand-ins' configuration again: the storage servers by name
    // (all on the one storage root), more fields of the sync account's entry
    // ("server" among them replaces its server) and more accounts (JSON
    // members). The tool reads it at each run.
    void configure(const QStringList &servers, const QByteArray &accountFields = QByteArray(),
                   const QByteArray &moreAccounts = QByteArray()) const;
    QString config() const { return mDir.filePath(QStringLiteral("standins.json")); }
    QString storage() const { return mDir.filePath(QStringLiteral("storage")); }
    void setFaultPlan(const QByteArray &json) const;
    // The storage's full speed for every transfer (bytes a second; 0 none):
    // a bandwidth value is a percentage of it.
    void setMaxRate(qint64 bytesPerSecond) const;
    // Starts the account web service's stand-in; its address and authority
    // are the settings to give the computers.
    bool startService(QString *error);
    QVariantMap appSettings() const;
    // The push service the web service's stand-in runs too: "127.0.0.1:<port>".
    QString pushServer() const;
    // Pushes a message as the account's web site does; false when the
    // service does not take it.
    bool pushFromTheWeb(const QByteArray &payload) const;
    // Subscriptions the push service took so far.
    int pushSubscriptions() const;
    // While held, the push service leaves new subscriptions unanswered (they
    // are counted all the same); let go, it answers them.
    void holdPushSubscriptions(bool held) const;
    // Unlinks a computer on the web service, as the account's web page does.
    bool unlinkOnTheWeb(const QString &machineId) const;
    // The requests the web service received on a path.
    QList<QJsonObject> serviceRequests(const QString &path) const;
    // Rows of the account's file index for a path and an operation
    // ("upload", "link", ...); -1 when the catalogue cannot be read.
    int indexRows(const QString &path, const QString &op) const;
    // The newest row of the index for a path and an operation; 0 when there
    // is none, -1 when the catalogue cannot be read.
    qint64 lastIndexRow(const QString &path, const QString &op) const;
    // The paths of the index's rows, of any operation, that hold a text.
    QStringList indexPathsHolding(const QString &text) const;

private:
    // One value over the index rows of a path and an operation (a fixed
    // aggregate of this file); -1 when the catalogue cannot be read.
    qint64 indexValue(const QString &column, const QString &path, const QString &op) const;

    QTemporaryDir mDir;
    ServiceStandIn mService;
};
