#pragma once
// What the end-to-end tests of a core operation share: the built daemon,
// started as root in a temporary root with the stand-in storage tool, an
// account signed in as the application leaves it, and a connection of the
// command channel that sends "clientCoreOperation" requests and reads the
// "operationProgress" messages they bring.
#include "tests/e2e/Support/Polling.h"
#include "tests/Support/TempRoot.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <gtest/gtest.h>

#include <sys/types.h>

// One connection of the command channel, as the application holds it.
class ChannelClient
{
public:
    // The channel's port the daemon below the root published.
    static quint16 publishedPort(const TempRoot &root);
    bool connectTo(quint16 port);
    void send(const QString &type, const QVariantMap &data);
    // A message whose data is a bare value.
    void sendValue(const QString &type, const QVariant &data);
    // The next pushed message; empty on time-out.
    QVariantMap receive(int timeoutMs);

private:
    QTcpSocket mSocket;
    QByteArray mBuffer;
};

struct Progress
{
    qint64 at = 0; // ms since the request
    QVariantMap message;
    int type() const { return message.value(QStringLiteral("progressType")).toInt(); }
    QVariantMap data() const { return message.value(QStringLiteral("operationData")).toMap(); }
};

// The daemon and its surroundings. The profile is "alice" (uid 1000), the
// account "acc" (password accountPassword, "pw1" unless the test sets another
// before SetUp) on "storage.kavora.test"; the profile's
// files go below data().
class DaemonRoadFixture : public ::testing::Test
{
protected:
    static constexpr uid_t kAliceUid = 1000;
    static const QString kAccount;
    static const QString kProfile;
    // A test that looks for the password in files of encrypted data gives a
    // long one: three bytes turn up in such data by chance.
    QString accountPassword = QStringLiteral("pw1");

    void SetUp() override;
    void TearDown() override;

    QString home() const { return root.filePath(QStringLiteral("home/alice")); }
    QString storage() const { return root.filePath(QStringLiteral("etc/kavora/storage")); }
    QString data() const { return home() + QStringLiteral("/Data"); }
    // Where data() comes back in a restore of it into a folder: below that
    // folder by its name, from the account as from a drive.
    static QString dataRestoredIn(const QString &into) { return into + QStringLiteral("/Data"); }
    QString operationFolder(const QString &kind) const;
    // Where a file (its path below the test's root) is kept on the storage
    // side of the account; empty when it is not.
    QString stored(const QString &path) const;

    void writePlist(const QString &relative, const QVariant &value);
    // The daemon's record that the Linux user signed in to the account on
    // this computer, as her application's first ping leaves it (root's,
    // 0600); the accounts already recorded stay.
    void recordChannelAccount(uid_t uid, const QString &account = kAccount);
    // A computer remote management knows: a daemon that ran yesterday (no
    // quick restart, so remote management starts at once), the machine id,
    // and a profile that has run an operation before (no alerts of a fresh
    // installation, which tests of their own show).
    void leaveRemoteManagementHistory(const QString &machineId);
    // The daemon's dashboard settings for the service stand-in at that port,
    // with short cycles: the alive push every 2 s, the browser poll and the
    // browser channels' passes every second, no pause before a hub is built,
    // an administrator's group poll given up after 10 s.
    static QVariantMap quickDashboardPreferences(int port);
    // The page at url as a browser (headless chromium) draws it in a
    // window of that size, saved as a PNG at shot; empty when it was, else
    // why not.
    QString drawInBrowser(const QString &url, const QString &shot, int width, int height) const;
    // A day's log index of the profile with a backup record of 40 days
    // ago, one of two days ago (its account "ACC", an alert, no location:
    // "log-2-days") and one of another account.
    void leaveDashboardLogIndex();
    QString statusRecord() const { return home() + QStringLiteral("/.local/share/kavora/LastOperationStatus.plist"); }
    // The daemon's settings: engines wait one second to retry, plus extra.
    void writeDaemonPreferences(const QVariantMap &extra = {});
    void writeStandInConfig(qint64 maxRate = 0);
    // Sets one field of the account (by default the road's own) as the
    // stand-ins hold it.
    void setStoredAccountField(const QString &field, const QString &value, const QString &account = kAccount);
    // The stand-in's full speed, and the throttle (percent of it) the
    // daemon's settings ask for.
    void slowTransfers(qint64 fullRate, int percent);
    // Faults the stand-in storage tool meets, as its "faults.json" lists them.
    void injectFaults(const QByteArray &faults);
    // A file of the profile's folder with its mode and owner (its folders
    // belong to the profile's user); its path.
    QString addFile(const QString &relative, const QByteArray &content, qint64 mtime = 0, mode_t mode = 0644,
                    uid_t owner = kAliceUid);
    // Gives a folder and everything below it to the profile's user.
    void giveTree(const QString &folder) const;
    // Another account's backup ("bob": its database and a copy) on a
    // destination, as its own backups left it; the files below its folder.
    QMap<QString, QByteArray> plantAnotherAccountsBackup(const QString &volume) const;
    // The account files the application writes after sign-in: alice's, or
    // another desktop user's (home, "uid:gid", backup set folder). Alice's
    // is recorded as her sign-in (recordChannelAccount) where the rooted
    // user database gives her the road's uid.
    void signIn();
    void signIn(const QString &userHome, const QString &owner, const QString &setFolder);
    // Makes the signed-in account a deduplicating one, with data() as its
    // ordered backup set (as the application writes it).
    void makeAccountDeduplicating();
    // Registers the deduplicating account's device with the stand-in
    // storage (makeAccountDeduplicating does it).
    void registerDeduplicatingDevice();
    // The application's "NormalLogin" after a sign-in by password; "userType"
    // 1 is a deduplicated account.
    void logIn(int userType);
    // The next message of the type the daemon sends the application; empty
    // when none comes in time.
    QVariantMap nextMessage(const QString &type, int timeoutMs = 30000);
    // The same on another connection of the channel (a monitor's).
    static QVariantMap nextMessage(ChannelClient &connection, const QString &type, int timeoutMs = 30000);
    // Reads the "RemoteManage" notices of the connection until one that
    // seen() accepts; false when none comes within the time-out of a notice.
    static bool readNoticesUntil(ChannelClient &connection, const std::function<bool(const QVariantMap &)> &seen,
                                 int timeoutMs = 30000);
    // A monitor of the profile on the daemon's command channel, past its
    // ping's answer.
    void connectMonitor(ChannelClient &monitor);
    // Whether a message of the type reached the connection before it fell
    // silent for a second (five at first).
    static bool received(ChannelClient &connection, const QString &type);
    // The application's request to walk the profile's online set again.
    void requestOnlineEnumeration();
    void startDaemon();
    void stopDaemon();
    QString trace(const char *name) const;
    // Continuous backup of the signed-in account every few seconds; then
    // starts the daemon and waits until it watches the set. False where the
    // kernel refuses both file-event sources. backupsOn false: continuous
    // backup switched off, which only a deduplicated account still watches.
    bool startDaemonWatchingContinuously(int intervalSeconds, bool backupsOn = true);
    // The paths of every continuous backup started so far.
    QStringList continuousBackupPaths() const;
    QStringList profileLogFiles() const;
    // Every log file of the profile, as one text.
    QString profileLogs() const;
    bool hasJobRecord() const;
    // The job record goes before the completion message, the operation's
    // place in the coordinator after it: whether both have gone, and a wait
    // for it. The wait spins no event loop: a test of the application asks
    // operationsLeft() within its own spin, so that its requests go out.
    bool operationsLeft() const;
    bool jobRecordGone() const;

    // Sends a "clientCoreOperation" request; one that starts an operation
    // (actionType 0) starts the clock of the progress messages.
    void sendOperation(const QVariantMap &request);
    // actionType: 0 start, 1 pause, 2 resume, 3 stop.
    QVariantMap backupRequest(int actionType = 0) const;
    QVariantMap restoreRequest(int detailedType, const QVariantMap &operationData) const;
    // A restore from the drive of the records (the restore page's
    // "FileName" and "FileType") into the folder, asked as the application
    // asks it for a deduplicated account (server type 1).
    QVariantMap deduplicatedLocalRestoreRequest(const QString &drive, const QVariantList &records, const QString &into) const;
    // Messages until the one of the progress type (the completion: 6);
    // fails the test when it does not come in time.
    QList<Progress> readUntil(int progressType = 6, int timeoutMs = 90000);
    // The "operationProgress" messages of a connection up to the first of
    // the progress type (any type: -1), that one last when it came; what
    // came when it does not come in time.
    static QList<QVariantMap> operationMessagesUntil(ChannelClient &connection, int progressType, int timeoutMs);
    // Reads pushed messages until the operation's completion (progress type
    // 6) and a message of the given type have both come; returns that
    // message (empty when it did not come in time) and the completion in
    // *completion.
    QVariantMap readUntilCompletionAnd(const QString &type, QVariantMap *completion, int timeoutMs = 90000);
    // A "BackupRestore" message of a classic session of the account and
    // profile: its job type, state and further keys.
    void sendClassic(const QString &jobType, const QString &state, const QVariantMap &extra = {});
    // The "Progress" messages of the classic sessions (and "versionRestore"
    // messages) until one of an end state ("Success", "FailWithError",
    // "Cancel", "FailWithOverQuota"), which comes last; fails the test when
    // none comes in time.
    QList<QVariantMap> readClassicSession(int timeoutMs = 120000);
    // Starts a backup of data() and waits for its completion status.
    int backUp();
    // A drive of the profile's user, a file system of its own (unmounted at
    // the end), chosen as the local backup destination of data(); skips the
    // test where this machine cannot mount one.
    void attachLocalDrive();
    // A file system of alice's own (tmpfs) of that size ("64m") at the
    // folder, unmounted at the end; false where none can be mounted. Its
    // size can change while it is mounted.
    bool mountVolume(const QString &volume, const QByteArray &size);
    static bool resizeVolume(const QString &volume, const QByteArray &size);
    // The volume of a Wi-Fi storage device, mounted as the drive above and
    // chosen the same way, remembered as a Wi-Fi drive of the device at the
    // address (the product's own device answers at 10.10.10.254); the
    // volume is localDrive().
    void attachWifiDevice(const QByteArray &address, const QByteArray &size = "64m");
    // The daemon reaches the device's WebDAV interface by the address
    // template of its resource, here a copy that names the loopback server.
    void useWifiDeviceAddress(const QString &urlTemplate);
    // The volume as the local backup destination of data().
    void chooseLocalDrive(const QString &volume);
    QString localDrive() const { return mLocalDrive; }
    // A backup of data() to that drive, up to its completion message.
    QList<Progress> backUpToLocalDrive();
    // A local backup to the profile's drive (an attached one or a Wi-Fi
    // device's volume): the computer's folder of the backup on the drive,
    // and a restore of a folder, as the drive's database names it, from the
    // drive into another folder (made for alice); its messages until the
    // completion; a version restore gives its detailed type and version
    // fields.
    static QString computerFolderOnDrive(const QString &drive);
    QList<Progress> restoreFromLocalDrive(const QString &drive, const QString &folder, const QString &into,
                                          int detailedType = 2, const QVariantMap &versionFields = {});
    // That restore's request (the folder made for alice), not sent.
    QVariantMap localDriveRestoreRequest(const QString &drive, const QString &folder, const QString &into, int detailedType = 2,
                                         const QVariantMap &versionFields = {});
    // Every file below a folder, hidden ones too, by its path there.
    static QMap<QString, QByteArray> filesBelow(const QString &folder);
    // The bytes below a folder, the tool's hidden partial copies too.
    static qint64 bytesBelow(const QString &folder);
    // A storage tool of the stand-in has marked itself held by a pause.
    bool storageToolHeld() const;
    // Every storage tool that runs (in the test's own process table) has
    // marked itself held, and one at least runs: after a pause, nothing
    // more comes from any engine.
    bool everyStorageToolHeld() const;
    // The same without a database's write-ahead files: they come and go with
    // the daemon's connection to it, after a run has been reported ended,
    // and hold nothing that was backed up.
    static QMap<QString, QByteArray> filesBelowButDatabaseSidecars(const QString &folder);
    static bool isDatabaseSidecar(const QString &path);
    static QVariantMap completionStats(const QList<Progress> &messages);
    static int completionStatus(const QList<Progress> &messages);
    // File progress (type 1) comes at most once a quarter second after the
    // operation started; a run that outlasts two intervals has some.
    static void expectFileProgressPaced(const QList<Progress> &messages);

    TempRoot root;
    // Settings every writeDaemonPreferences keeps (the account service's
    // address, for one).
    QVariantMap basePreferences;
    QProcess daemon;
    // How startDaemon starts it: the built daemon in the test's environment
    // as it is at the start, unless a test gives a command line (program and
    // arguments) or an environment to start it with (KAVORA_ROOT and the
    // console user are added to either).
    QStringList daemonCommand;
    QProcessEnvironment daemonEnvironment;
    ChannelClient client;
    QElapsedTimer clock;
    QList<Progress> progress;

private:
    QString mLocalDrive;
    QStringList mMounted; // the last mounted first
    // The resource folder the run had before useWifiDeviceAddress.
    std::optional<QByteArray> mResourcesBefore;
};
