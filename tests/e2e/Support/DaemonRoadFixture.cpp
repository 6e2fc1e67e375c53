#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <algorithm>

#include "Platform/PropertyList.h"
#include "tests/Support/EndsWithTheTest.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>
#include <iostream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

const QString DaemonRoadFixture::kAccount = QStringLiteral("acc");
const QString DaemonRoadFixture::kProfile = QStringLiteral("alice");

namespace {

// startDaemon() and operationsLeft() count these texts in the trace logs as they stand, so dashes,
// capitals and spaces have to agree with what the daemon writes.
const char kEndLine[] = "End of awakeFromNib : Daemon";
const char kStartLine[] = "Start of awakeFromNib: Daemon start";
const char kBeganLine[] = "------------------Starting Operation With type ";
const char kLeftLine[] = " Completed and removed from controller for user: ";
const char kLogsEndedLine[] = " logs ended for user: ";

void own(const QString &path, uid_t uid)
{
    // lchown changes a symbolic link itself and not what it points to. The uid serves as the group
    // id too.
    EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

// The daemon may be writing in a tree while it is handed over: an entry gone
// between the listing and the change (a temporary file renamed into place)
// is no fault.
void ownIfStillThere(const QString &path, uid_t uid)
{
    if (::lchown(QFile::encodeName(path).constData(), uid, uid) != 0)
        EXPECT_EQ(errno, ENOENT) << path.toStdString();
}

} // namespace

// ================= the command channel

bool ChannelClient::connectTo(quint16 port)
{
    // A restarted daemon gets a fresh connection.
    mSocket.abort();
    // The rest of a half-read frame from the last connection would otherwise be taken for the
    // length of the first new one.
    mBuffer.clear();
    mSocket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return mSocket.waitForConnected(5000);
}

void ChannelClient::send(const QString &type, const QVariantMap &data)
{
    sendValue(type, QVariant(data));
}

// A frame is the body's length as eight bytes in this machine's own byte order, then the body as
// compact JSON with "type" and "data". A body of 40 bytes makes a frame of 48. receive() takes the
// same layout apart.
void ChannelClient::sendValue(const QString &type, const QVariant &data)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("type"), type},
                                                      {QStringLiteral("data"), QJsonValue::fromVariant(data)}})
                                .toJson(QJsonDocument::Compact);
    quint64 length = quint64(body.size());
    QByteArray frame(sizeof length, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, sizeof length);
    mSocket.write(frame + body);
    // The socket only buffers a write until an event loop or a wait sends it; the wait does so for
    // tests that run no loop.
    mSocket.waitForBytesWritten(5000);
}

// Returns the next whole message, or an empty map when the time is up or the wait for more bytes
// fails, as it does on a closed connection. Bytes after the first frame stay in mBuffer for the
// next call. A body that is not a JSON object gives an empty map as well, which most readers here
// take for the end.
QVariantMap ChannelClient::receive(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // An event loop run between two calls (a test that spins one while
        // it waits) may have read the answer into the socket already; the
        // wait below would only see bytes that come after it.
        mBuffer += mSocket.readAll();
        if (mBuffer.size() >= 8) {
            quint64 length = 0;
            std::memcpy(&length, mBuffer.constData(), sizeof length);
            // With a body of 40 bytes, 47 buffered bytes mean waiting on and 48 are enough.
            // Cutting off all 48 leaves the start of a following frame at the front of the buffer.
            if (quint64(mBuffer.size()) >= 8 + length) {
                const QByteArray body = mBuffer.mid(8, qsizetype(length));
                mBuffer.remove(0, qsizetype(8 + length));
                return QJsonDocument::fromJson(body).object().toVariantMap();
            }
        }
        // The time is for the whole call, so a frame that comes in pieces does not renew it: of
        // 5000 ms with 1200 gone, the next wait gets 3800.
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0 || !mSocket.waitForReadyRead(left))
            return {};
    }
}

// ================= the daemon's surroundings

void DaemonRoadFixture::SetUp()
{
    // The skip returns from here with nothing laid out. GoogleTest leaves out the test's body but
    // still runs TearDown(), which then finds no daemon running.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the daemon only starts as root";
    // signIn() looks for this exact line before it records alice's account, so the two texts have
    // to change together.
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n");
    root.writeFile(QStringLiteral("etc/group"), "alice:x:1000:\n");
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    QDir().mkpath(home());
    own(home(), kAliceUid);
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc()}});
    // Work files stay for inspection; engines wait one second to retry.
    writePlist(QStringLiteral("var/lib/kavora/RetainDetails.plist"),
               QVariantMap{{QStringLiteral("ShouldRetainLogs"), QStringLiteral("0")},
                           {QStringLiteral("ShouldRetainCoreOperationFiles"), QStringLiteral("1")}});
    writeDaemonPreferences();
    for (const char *tool : {"usr/lib/kavora/kavora_ver_001", "usr/lib/kavora/dedup/kavora_ver_001"}) {
        QDir().mkpath(QFileInfo(root.filePath(QLatin1String(tool))).path());
        ASSERT_TRUE(QFile::link(builtProgram(QStringLiteral("StandIns/stova/stova")), root.filePath(QLatin1String(tool))));
    }
    // The storage tool runs as the profile's user.
    QDir().mkpath(storage());
    own(storage(), kAliceUid);
    writeStandInConfig();
}

// A failed test's daemon traces are printed, since its temporary root goes
// with it: an intermittent failure in a CI run can only be read from them.
void DaemonRoadFixture::TearDown()
{
    // The daemon goes first, so that it no longer uses the volumes and resources taken away below,
    // and so that the logs printed at the end include its shutdown.
    stopDaemon();
    // mResourcesBefore is filled only once useWifiDeviceAddress() has changed the variable. A null
    // byte array in it stands for a variable that was not set, which is then removed again and not
    // left behind with an empty value.
    if (mResourcesBefore)
        mResourcesBefore->isNull() ? qunsetenv("KAVORA_RESOURCES_DIR") : qputenv("KAVORA_RESOURCES_DIR", *mResourcesBefore);
    // The list has the newest mount first, so a volume mounted inside another comes off before it.
    // MNT_DETACH takes it out of the tree even while a file on it is still open.
    for (const QString &volume : std::as_const(mMounted))
        ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
    if (!HasFailure())
        return;
    const QDir logs(root.filePath(QStringLiteral("var/log/kavora")));
    for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        const QStringList lines = QString::fromUtf8(readAll(logs.filePath(name))).split(QLatin1Char('\n'));
        // Of a log with 1000 lines this prints from index 600 on; one with 50 lines is printed
        // whole, since qMax keeps the start from going below 0.
        std::cerr << "----- last lines of " << name.toStdString() << '\n'
                  << lines.mid(qMax<qsizetype>(0, lines.size() - 400)).join(QLatin1Char('\n')).toStdString() << '\n';
    }
}

// The result ends in a slash, so a file name can be put right behind it.
QString DaemonRoadFixture::operationFolder(const QString &kind) const
{
    return home() + QStringLiteral("/.local/share/kavora/acc/Operation/%1/").arg(kind);
}

// Returns the first stored file whose full path ends in the given text, or an empty string. The
// comparison is of plain text: "a.txt" is also the end of "data.txt", so a caller that means one
// file gives a slash or a folder with it.
QString DaemonRoadFixture::stored(const QString &path) const
{
    QDirIterator files(storage() + QStringLiteral("/acc/home"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString candidate = files.next();
        if (candidate.endsWith(path))
            return candidate;
    }
    return QString();
}

// Replaces the start time SetUp() wrote with one a day old, and adds a machine id and an empty
// status record.
void DaemonRoadFixture::leaveRemoteManagementHistory(const QString &machineId)
{
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    writePlist(QStringLiteral("var/lib/kavora/MachineInfo.plist"), QVariantMap{{QStringLiteral("machineId"), machineId}});
    writePlist(QStringLiteral("home/alice/.local/share/kavora/LastOperationStatus.plist"), QVariantMap());
    // The test runs as root, so the new files and any folders made for them belong to root until
    // the tree is handed to alice.
    giveTree(home() + QStringLiteral("/.local"));
    ASSERT_EQ(::chmod(QFile::encodeName(statusRecord()).constData(), 0600), 0);
}

// Apart from the port, each value is a number of seconds, two or less except for the poll timeout
// of ten. The map has the form writeDaemonPreferences() takes as its extra entries.
QVariantMap DaemonRoadFixture::quickDashboardPreferences(int port)
{
    return {{QStringLiteral("RemoteManagePort"), port},
            {QStringLiteral("RemoteAliveIntervalSeconds"), 2},
            {QStringLiteral("RemoteBrowserPollSeconds"), 1},
            {QStringLiteral("RemoteRestartPauseSeconds"), 0},
            {QStringLiteral("RemoteTokenRetryPauseSeconds"), 1},
            {QStringLiteral("RemoteRefusedTokenPauseSeconds"), 1},
            {QStringLiteral("RemoteChannelPauseSeconds"), 1},
            {QStringLiteral("RemoteSwitchOffPauseSeconds"), 1},
            {QStringLiteral("RemoteAdminRegisterSeconds"), 2},
            {QStringLiteral("RemoteAdminPollSeconds"), 1},
            {QStringLiteral("RemoteAdminPollTimeoutSeconds"), 10}};
}

// A returned text that is not empty says what went wrong, ready for a test's failure message.
QString DaemonRoadFixture::drawInBrowser(const QString &url, const QString &shot, int width, int height) const
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        return QStringLiteral("chromium is not installed (scripts/bootstrap installs it)");
    // A picture left under this name by an earlier call would pass the size check at the end even
    // if the browser drew nothing.
    QFile::remove(shot);
    QProcess browser;
    // The page's content is checked through a verifying client; the browser
    // only draws it, from a profile of its own in the test's root. Its own
    // background requests (updates, reports) are switched off, and anything
    // it still asks of another host goes to a proxy address where nothing
    // listens: only the loopback page is fetched directly.
    browser.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--ignore-certificate-errors"), QStringLiteral("--hide-scrollbars"),
                             QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                             QStringLiteral("--no-first-run"), QStringLiteral("--proxy-server=127.0.0.1:9"),
                             QStringLiteral("--user-data-dir=") + root.filePath(QStringLiteral("chromium")),
                             QStringLiteral("--window-size=%1,%2").arg(width).arg(height), QStringLiteral("--screenshot=") + shot, url});
    if (!browser.waitForFinished(60000))
        return QStringLiteral("the browser did not finish");
    // A missing file has size 0 and fails this check like one too small to be a drawn page.
    return QFileInfo(shot).size() > 1000 ? QString() : QString::fromUtf8(browser.readAllStandardError());
}

void DaemonRoadFixture::leaveDashboardLogIndex()
{
    // The status follows from the alert: an empty alert makes a Success, any text a Failure.
    // record(2, "ACC", "The Destination drive is not connected.") is dated two days back, is a
    // Failure and names the log file log-2-days. The five values go into one arg() call, so a
    // percent sign in one of them cannot be taken for a placeholder of the next.
    const auto record = [](int daysAgo, const char *user, const char *alert) {
        return QStringLiteral("<record><datetime>%1</datetime><uname>%2</uname><files>3</files><status>%3</status>"
                              "<duration>00:00:05</duration><optype>1</optype><logfile>/x/Backup/%4</logfile>"
                              "<alert>%5</alert><size>10</size><backedupfiles>3</backedupfiles><lpath>No File</lpath></record>")
            .arg(QDateTime::currentDateTime().addDays(-daysAgo).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")), QLatin1String(user),
                 QLatin1String(*alert ? "Failure" : "Success"), QStringLiteral("log-%1-days").arg(daysAgo), QLatin1String(alert));
    };
    // The three records differ in age and user: 40 days old for acc, two days for ACC in capitals,
    // one day for someone else. Their dates are reckoned from today and have nothing to do with
    // the date in the file's name.
    root.writeFile(QStringLiteral("home/alice/.local/state/kavora/logs/Sessions/LOGXML/01-01-2020.xml"),
                   (QStringLiteral("<records>") + record(40, "acc", "") + record(2, "ACC", "The Destination drive is not connected.")
                    + record(1, "someone", "") + QStringLiteral("</records>"))
                       .toUtf8());
    giveTree(home() + QStringLiteral("/.local"));
}

// The path is relative to the temporary root, and missing folders are made on the way. A failed
// ASSERT leaves only this function: the test is marked as failed, but the caller goes on with its
// next statement.
void DaemonRoadFixture::writePlist(const QString &relative, const QVariant &value)
{
    QDir().mkpath(QFileInfo(root.filePath(relative)).path());
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(relative), value));
}

// Adds the account to the uid's list and keeps the other uids and accounts in the file. With acc
// recorded for 1000, adding bob gives acc and bob; adding acc once more leaves the list as it is.
void DaemonRoadFixture::recordChannelAccount(uid_t uid, const QString &account)
{
    const QString relative = QStringLiteral("var/lib/kavora/ChannelAccounts.plist");
    QVariantMap record = PropertyList::readFile(root.filePath(relative)).toMap();
    QStringList accounts = record.value(QString::number(uid)).toStringList();
    if (!accounts.contains(account))
        accounts << account;
    record.insert(QString::number(uid), accounts);
    writePlist(relative, record);
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(relative)).constData(), 0600), 0);
}

// The file is written anew from basePreferences, then extra, then the retry wait, each replacing
// entries of the same name, so neither map can change the wait of 1. Extra entries of an earlier
// call are gone unless they are given again.
void DaemonRoadFixture::writeDaemonPreferences(const QVariantMap &extra)
{
    QVariantMap preferences = basePreferences;
    preferences.insert(extra);
    preferences.insert(QStringLiteral("EngineRetryWaitSeconds"), 1);
    writePlist(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"), preferences);
}

// Replaces the whole file with the one account kAccount. Whatever setStoredAccountField() or
// registerDeduplicatingDevice() put there before is lost, so those calls come after this one.
void DaemonRoadFixture::writeStandInConfig(qint64 maxRate)
{
    // signIn() hands the same account password, encoded password and server name to its script; a
    // change here has to be made there too.
    const QJsonObject account{{QStringLiteral("password"), accountPassword},
                              {QStringLiteral("encodedPassword"), QStringLiteral("encoded-pw")},
                              {QStringLiteral("server"), QStringLiteral("storage.kavora.test")},
                              {QStringLiteral("dedup"), false},
                              {QStringLiteral("privateKey"), QString()},
                              {QStringLiteral("status"), QStringLiteral("Y")}};
    const QJsonObject config{
        {QStringLiteral("servers"),
         QJsonObject{{QStringLiteral("storage.kavora.test"), QJsonObject{{QStringLiteral("root"), QStringLiteral("storage")}}}}},
        {QStringLiteral("maxRateBytesPerSecond"), maxRate},
        {QStringLiteral("accounts"), QJsonObject{{kAccount, account}}}};
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
}

// Changes one field and leaves the rest of the file alone. A name not yet among the accounts
// starts as an empty object and gets only this field.
void DaemonRoadFixture::setStoredAccountField(const QString &field, const QString &value, const QString &name)
{
    const QString config = root.filePath(QStringLiteral("etc/kavora/standins.json"));
    QJsonObject settings = QJsonDocument::fromJson(readAll(config)).object();
    QJsonObject accounts = settings.value(QStringLiteral("accounts")).toObject();
    QJsonObject account = accounts.value(name).toObject();
    account.insert(field, value);
    // The JSON objects taken out above are copies, so the changed account has to go back into
    // accounts, and accounts into settings, before the file is written.
    accounts.insert(name, account);
    settings.insert(QStringLiteral("accounts"), accounts);
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(settings).toJson());
}

void DaemonRoadFixture::slowTransfers(qint64 fullRate, int percent)
{
    writeDaemonPreferences({{QStringLiteral("BandwidthThrottleKey"), percent}});
    writeStandInConfig(fullRate);
}

void DaemonRoadFixture::injectFaults(const QByteArray &faults)
{
    // Root creates the file; it is handed to alice because the storage tool runs as her.
    own(root.writeFile(QStringLiteral("etc/kavora/storage/faults.json"), faults), kAliceUid);
}

// Creates the file below data() and returns its full path. An mtime of 0 or less leaves the time
// of writing. The mode is set while root still owns the file, and the owner may be someone other
// than alice.
QString DaemonRoadFixture::addFile(const QString &relative, const QByteArray &content, qint64 mtime, mode_t mode,
                                   uid_t owner)
{
    const QString path = data() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    // Bytes still buffered would be written at close, after the time is set.
    file.flush();
    if (mtime > 0)
        file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime);
    file.close();
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    own(path, owner);
    // The folders go to alice whoever owns the file, from the file's own folder up to data()
    // itself. Were data() "/d" and the file "/d/a/b.txt", the loop would hand over "/d/a" and "/d"
    // and stop at "/", which is shorter than data().
    for (QString folder = QFileInfo(path).path(); folder.size() >= data().size(); folder = QFileInfo(folder).path())
        own(folder, kAliceUid);
    return path;
}

// The folder itself has to exist, as own() reports any failure, while entries below it may vanish
// during the walk. Linked folders are not entered: the iterator does not follow links unless told
// to.
void DaemonRoadFixture::giveTree(const QString &folder) const
{
    own(folder, kAliceUid);
    QDirIterator items(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (items.hasNext())
        ownIfStillThere(items.next(), kAliceUid);
}

QMap<QString, QByteArray> DaemonRoadFixture::plantAnotherAccountsBackup(const QString &volume) const
{
    const QString other = volume + QStringLiteral("/KavoraLocal/bob");
    // writeFile() takes a path relative to the root, so the root's path and the slash after it are
    // cut off: with the root at /tmp/r, /tmp/r/media/Drive/KavoraLocal/bob becomes
    // media/Drive/KavoraLocal/bob. The volume therefore has to lie below the root.
    root.writeFile(other.mid(root.path().size() + 1) + QStringLiteral("/LDB/bob.trenc"), "bob's database");
    root.writeFile(other.mid(root.path().size() + 1) + QStringLiteral("/vm/123/mine.txt"), "bob's copy");
    giveTree(volume + QStringLiteral("/KavoraLocal"));
    // The other account's files as they are now, which a test can compare with a later
    // filesBelow() of the same folder.
    return filesBelow(other);
}

void DaemonRoadFixture::signIn()
{
    signIn(home(), QStringLiteral("1000:1000"), data());
    // Her application's ping after the sign-in had the daemon record her as
    // the account's, a record it keeps across its restarts. Fixtures of real
    // users give alice another uid and record whom they mean themselves.
    if (readAll(root.filePath(QStringLiteral("etc/passwd"))).split('\n').contains("alice:x:1000:1000:Alice:/home/alice:/bin/sh"))
        recordChannelAccount(kAliceUid);
}

void DaemonRoadFixture::signIn(const QString &userHome, const QString &owner, const QString &setFolder)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QStringLiteral("bash"),
                 {sourceFile(QStringLiteral("scripts/demo-account")), QStringLiteral("--home"), userHome,
                  QStringLiteral("--owner"), owner, QStringLiteral("--account"), kAccount,
                  QStringLiteral("--password"), accountPassword, QStringLiteral("--encoded-password"),
                  QStringLiteral("encoded-pw"), QStringLiteral("--server"), QStringLiteral("storage.kavora.test"), setFolder});
    // This is false too when bash could not be started at all, so the exit code below is only
    // looked at for a script that ran to its end.
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_EQ(helper.exitCode(), 0);
}

// The log is read anew on each call, which is what lets the conditions given to waitFor() see
// lines written in the meantime.
QString DaemonRoadFixture::trace(const char *name) const
{
    return QString::fromUtf8(readAll(root.filePath(QStringLiteral("var/log/kavora/") + QLatin1String(name))));
}

// Tells whether the daemon managed to watch the backup set. Its settings are written before the
// start. Either trace line ends the wait, the one about watching giving true and the one about
// failing to watch giving false. If neither comes in time, the test is marked as failed as well.
bool DaemonRoadFixture::startDaemonWatchingContinuously(int intervalSeconds, bool backupsOn)
{
    writePlist(QStringLiteral("var/lib/kavora/acc/CDP.plist"),
               QVariantMap{{QStringLiteral("Enabled"), backupsOn ? QStringLiteral("1") : QStringLiteral("0")},
                           {QStringLiteral("Frequency"), QStringLiteral("10")},
                           {QStringLiteral("Username"), kAccount}});
    writeDaemonPreferences({{QStringLiteral("ContinuousBackupIntervalSeconds"), intervalSeconds}});
    startDaemon();
    EXPECT_TRUE(waitFor([&] {
        const QString text = trace("DaemonTrace.log");
        return text.contains(QLatin1String("Continuous backup watches the backup set of acc with"))
               || text.contains(QLatin1String("Continuous backup cannot watch"));
    })) << trace("DaemonTrace.log").toStdString();
    return trace("DaemonTrace.log").contains(QLatin1String("Continuous backup watches the backup set of acc with"));
}

// Gathers the paths of all continuous backups in the trace, in order and with repeats. A line that
// ends in "Starting Stova CDP backup: /a,/b" adds /a and /b. The text is split at each comma, so a
// file name with a comma in it does not come back whole.
QStringList DaemonRoadFixture::continuousBackupPaths() const
{
    QStringList all;
    const QString marker = QStringLiteral("Starting Stova CDP backup: ");
    for (const QString &line : trace("DaemonTrace.log").split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            all += line.mid(at + marker.size()).trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    return all;
}

QStringList DaemonRoadFixture::profileLogFiles() const
{
    QStringList paths;
    QDirIterator files(home() + QStringLiteral("/.local/state/kavora/logs"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        paths << files.next();
    return paths;
}

// The files are joined without a separator, in the order the directory walk gives them, which is
// not sorted. The result is good for finding a text, not for telling which log came first.
QString DaemonRoadFixture::profileLogs() const
{
    QString logs;
    for (const QString &path : profileLogFiles())
        logs += QString::fromUtf8(readAll(path));
    return logs;
}

void DaemonRoadFixture::startDaemon()
{
    // An empty daemonEnvironment means the test's own environment, with variables the test has set
    // by now. The two entries inserted below replace any of the same name in either.
    QProcessEnvironment environment =
        daemonEnvironment.isEmpty() ? QProcessEnvironment::systemEnvironment() : daemonEnvironment;
    environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
    environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), kProfile);
    daemon.setProcessEnvironment(environment);
    daemon.setProcessChannelMode(QProcess::ForwardedChannels);
    // A daemon started again (after a kill) leaves its predecessor's port
    // file and start-up line behind: wait for this start's own.
    const QString portFile = root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"));
    QFile::remove(portFile);
    // If an earlier run left one start-up line in the trace, the wait below needs a second;
    // looking merely for the text would be satisfied by the old one at once.
    const qsizetype startsBefore = trace("DaemonTrace.log").count(QLatin1String(kEndLine));
    endWithTheTest(daemon);
    if (daemonCommand.isEmpty())
        daemon.start(QStringLiteral(KAVORA_DAEMON_PROGRAM), {});
    else
        daemon.start(daemonCommand.first(), daemonCommand.mid(1));
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(QLatin1String(kEndLine)) > startsBefore; }))
        << "daemon start-up";
    // The start-up line and the port file are separate signs, so each is waited for before the
    // client connects.
    ASSERT_TRUE(waitFor([&] { return ChannelClient::publishedPort(root) > 0; }));
    ASSERT_TRUE(client.connectTo(ChannelClient::publishedPort(root)));
    client.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
}

// Does nothing for a daemon that is not running, so TearDown() can call it whether or not the test
// has stopped the daemon itself.
void DaemonRoadFixture::stopDaemon()
{
    if (daemon.state() == QProcess::NotRunning)
        return;
    // This sends SIGTERM, which a process can handle to shut down in order. It gets 15 seconds for
    // that, and after the kill 5 more to be gone.
    daemon.terminate();
    // A daemon that outlives the wait is killed, and gone before a next
    // start reuses this process object.
    if (!daemon.waitForFinished(15000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

bool DaemonRoadFixture::hasJobRecord() const
{
    return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist"))).toMap().contains(kAccount);
}

bool DaemonRoadFixture::operationsLeft() const
{
    // The job record goes first, the operation's place in the coordinator
    // after it: until then a restore of the account is refused. Every
    // operation this daemon started has its line once it has left, and
    // another once its log files are ended, which may come after.
    const QString text = trace("InteractiveTrace.log");
    // The trace can hold several daemon runs, and only the part from the last start line on is
    // counted. An operation cut short by a kill has begun without ever leaving, which would keep
    // the counts apart for good.
    const qsizetype start = text.lastIndexOf(QLatin1String(kStartLine));
    const QString run = start < 0 ? text : text.mid(start);
    // With two operations begun, two left and one log ended, the answer is still false. With none
    // begun and no job record it is true at once, so ask only after the operation has shown
    // itself, for instance by its completion message.
    const qsizetype began = run.count(QLatin1String(kBeganLine));
    return !hasJobRecord() && run.count(QLatin1String(kLeftLine)) >= began && run.count(QLatin1String(kLogsEndedLine)) >= began;
}

bool DaemonRoadFixture::jobRecordGone() const
{
    return waitFor([&] { return operationsLeft(); }, 30000);
}

// ================= requests and messages

void DaemonRoadFixture::sendOperation(const QVariantMap &request)
{
    // readUntil() stamps its messages with this clock. Only action type 0 restarts it, so messages
    // that follow another action go on counting from the operation's start. A request without an
    // action type reads as 0 as well.
    if (request.value(QStringLiteral("actionType")).toInt() == 0)
        clock.start();
    client.send(QStringLiteral("clientCoreOperation"), request);
}

// The common ground of the requests here: restoreRequest() and backUpToLocalDrive() start from it
// and replace the fields that differ.
QVariantMap DaemonRoadFixture::backupRequest(int actionType) const
{
    return {{QStringLiteral("userName"), kAccount}, {QStringLiteral("profileName"), kProfile},
            {QStringLiteral("operationType"), 0},   {QStringLiteral("operationDetailedType"), 0},
            {QStringLiteral("operationStartType"), 0}, {QStringLiteral("actionType"), actionType},
            {QStringLiteral("serverType"), 0},      {QStringLiteral("operationData"), QVariantMap()}};
}

QVariantMap DaemonRoadFixture::restoreRequest(int detailedType, const QVariantMap &operationData) const
{
    QVariantMap request = backupRequest();
    request.insert(QStringLiteral("operationType"), 2);
    request.insert(QStringLiteral("operationDetailedType"), detailedType);
    request.insert(QStringLiteral("operationData"), operationData);
    return request;
}

QVariantMap DaemonRoadFixture::deduplicatedLocalRestoreRequest(const QString &drive, const QVariantList &records,
                                                                const QString &into) const
{
    QVariantMap request = restoreRequest(2, {{QStringLiteral("restoreLocation"), into},
                                             {QStringLiteral("localBackupDestination"), drive},
                                             {QStringLiteral("restoreSetSize"), records}});
    // Inserting a map replaces the values of keys already there: the operation type goes from the
    // 2 of restoreRequest() to 3, and the server type from 0 to 1.
    request.insert({{QStringLiteral("operationType"), 3}, {QStringLiteral("serverType"), 1}});
    return request;
}

bool DaemonRoadFixture::mountVolume(const QString &volume, const QByteArray &size)
{
    QDir().mkpath(volume);
    // The mounted file system brings its own top folder and hides the one made above, so that
    // folder's owner and mode have to come from the mount options. Otherwise it would belong to
    // root, who mounts it.
    const QByteArray options = "size=" + size + ",mode=0755,uid=1000,gid=1000";
    if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, options.constData()) != 0)
        return false;
    // Noted only after a successful mount, so TearDown() takes off just what was put on, newest
    // first.
    mMounted.prepend(volume);
    return true;
}

// A remount changes the limit of the tmpfs in place and its files stay. The kernel refuses a size
// below what is in use, which gives false here.
bool DaemonRoadFixture::resizeVolume(const QString &volume, const QByteArray &size)
{
    const QByteArray options = "size=" + size;
    return ::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
}

void DaemonRoadFixture::attachLocalDrive()
{
    const QString volume = root.filePath(QStringLiteral("media/Drive"));
    // The skip returns from this function only. A test that has more to do afterwards asks
    // IsSkipped() before it goes on.
    if (!mountVolume(volume, "64m"))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    mLocalDrive = volume;
    chooseLocalDrive(volume);
}

void DaemonRoadFixture::attachWifiDevice(const QByteArray &address, const QByteArray &size)
{
    const QString volume = root.filePath(QStringLiteral("media/KavoraWifi"));
    if (!mountVolume(volume, size))
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    mLocalDrive = volume;
    // The name in this list is that of the folder the volume is mounted on, so the two have to
    // change together.
    writePlist(QStringLiteral("home/alice/.local/share/kavora/WifdIviva.plist"),
               QVariantMap{{QStringLiteral("WifdIviva"), QVariantList{QStringLiteral("KavoraWifi")}}});
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/WifiDeviceAddress.txt"), address);
    chooseLocalDrive(volume);
}

void DaemonRoadFixture::useWifiDeviceAddress(const QString &urlTemplate)
{
    const QString folder = root.filePath(QStringLiteral("resources"));
    QDir().mkpath(folder);
    // The other texts are copied along, because the variable set below points to a folder with
    // only this file in it.
    QVariantMap resource = PropertyList::readFile(sourceFile(QStringLiteral("Resources/Localizable.plist"))).toMap();
    // A key renamed in the resource file fails the test here; without the check the insert below
    // would quietly add an entry under the old name.
    ASSERT_TRUE(resource.contains(QStringLiteral("KavoraWifiWebdavURL")));
    resource.insert(QStringLiteral("KavoraWifiWebdavURL"), urlTemplate);
    ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("/Localizable.plist"), resource));
    // Only the first call keeps the old value. A second would keep the folder set by the first,
    // and TearDown() would then leave that in the environment.
    if (!mResourcesBefore)
        mResourcesBefore = qEnvironmentVariableIsSet("KAVORA_RESOURCES_DIR") ? qgetenv("KAVORA_RESOURCES_DIR") : QByteArray();
    // The daemon gets this variable when it is started, and only if daemonEnvironment is empty or
    // names it too, so this call belongs before startDaemon().
    qputenv("KAVORA_RESOURCES_DIR", QFile::encodeName(folder));
}

void DaemonRoadFixture::chooseLocalDrive(const QString &volume)
{
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrivePermissionCheck.txt"), "1");
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/acc/DestinationDrive.txt"), volume.toUtf8());
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/LocalBackupset.plist"), QVariantList{data()});
    giveTree(home() + QStringLiteral("/.local"));
}

QList<Progress> DaemonRoadFixture::backUpToLocalDrive()
{
    QVariantMap request = backupRequest();
    request.insert(QStringLiteral("operationType"), 1);
    request.insert(QStringLiteral("operationDetailedType"), 8);
    sendOperation(request);
    // Type 6 is the completion message that completionStatus() reads. The list ends with it, or
    // the test is marked as failed after three minutes without one.
    return readUntil(6, 180000);
}

// Returns the first folder of the account on the drive that is not one of its databases, or an
// empty string when there is none: value(0) allows an empty list, which first() does not.
QString DaemonRoadFixture::computerFolderOnDrive(const QString &drive)
{
    QStringList folders = QDir(drive + QStringLiteral("/KavoraLocal/") + kAccount).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    folders.removeAll(QStringLiteral("LDB"));
    folders.removeAll(QStringLiteral("LDBNEW")); // a deduplicated account's databases
    return folders.value(0);
}

QList<Progress> DaemonRoadFixture::restoreFromLocalDrive(const QString &drive, const QString &folder, const QString &into,
                                                         int detailedType, const QVariantMap &versionFields)
{
    sendOperation(localDriveRestoreRequest(drive, folder, into, detailedType, versionFields));
    return readUntil(6, 180000);
}

QVariantMap DaemonRoadFixture::localDriveRestoreRequest(const QString &drive, const QString &folder, const QString &into,
                                                        int detailedType, const QVariantMap &versionFields)
{
    // The target is made by root if it is missing and then handed to alice, with everything
    // already in it.
    QDir().mkpath(into);
    giveTree(into);
    QVariantMap data = versionFields;
    // These three replace entries of the same name in versionFields; its other entries go along
    // unchanged.
    data.insert({{QStringLiteral("restoreLocation"), into},
                 {QStringLiteral("localBackupDestination"), drive},
                 {QStringLiteral("restoreSetSize"),
                  QVariantList{QVariantMap{{QStringLiteral("FileName"), folder}, {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}});
    QVariantMap request = restoreRequest(detailedType, data);
    request.insert(QStringLiteral("operationType"), 3);
    return request;
}

// The keys are paths relative to the folder, so trees in two places can be compared directly:
// x/f.txt stands for the file in either. Hidden files count, while an empty folder leaves no trace
// in the map.
QMap<QString, QByteArray> DaemonRoadFixture::filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        files.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return files;
}

// Adds up the files' lengths and not the blocks they take on the disk, so a sparse file counts
// with its full length.
qint64 DaemonRoadFixture::bytesBelow(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += QFileInfo(files.next()).size();
    return bytes;
}

// One marker file is enough here, whichever process it belongs to; everyStorageToolHeld() asks for
// one for each running tool.
bool DaemonRoadFixture::storageToolHeld() const
{
    return !QDir(storage() + QStringLiteral("/.standin-state")).entryList({QStringLiteral("held-*")}, QDir::Files).isEmpty();
}

bool DaemonRoadFixture::everyStorageToolHeld() const
{
    // The tools run under the names the daemon knows them by, each a link
    // to the stand-in: the kernel names the program they all run.
    const QString tool = QFileInfo(builtProgram(QStringLiteral("StandIns/stova/stova"))).canonicalFilePath();
    const QDir state(storage() + QStringLiteral("/.standin-state"));
    int running = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Names in /proc that are no process number read as 0 and are passed over. So is a process
        // that has ended since the listing: its link is gone and the target comes back empty.
        if (pid.toInt() <= 0 || QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) != tool)
            continue;
        ++running;
        // A process 4242 running the tool needs the marker held-4242; the first one without its
        // marker settles the answer.
        if (!state.exists(QStringLiteral("held-") + pid))
            return false;
    }
    // With no tool running the answer is false, so a wait for this does not end before the first
    // tool has started.
    return running > 0;
}

QMap<QString, QByteArray> DaemonRoadFixture::filesBelowButDatabaseSidecars(const QString &folder)
{
    QMap<QString, QByteArray> files = filesBelow(folder);
    files.removeIf([](const auto &file) { return isDatabaseSidecar(file.key()); });
    return files;
}

bool DaemonRoadFixture::isDatabaseSidecar(const QString &path)
{
    // SQLite keeps its write-ahead log and shared-memory index in files with these endings beside
    // the database. They come and go as the database is used, so a comparison of trees leaves them
    // out.
    return path.endsWith(QLatin1String("-wal")) || path.endsWith(QLatin1String("-shm"));
}

// Returns the progress messages read by this call, the wanted one last, and adds them to progress,
// which keeps those of earlier calls too. Messages of other kinds are dropped on the way and
// cannot be read afterwards. If the time runs out or receive() comes back empty, the test is
// marked as failed and the list holds what had come until then.
QList<Progress> DaemonRoadFixture::readUntil(int progressType, int timeoutMs)
{
    QList<Progress> seen;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const QVariantMap message = client.receive(int(timeoutMs - waited.elapsed()));
        if (message.isEmpty())
            break;
        if (message.value(QStringLiteral("type")) != QLatin1String("operationProgress"))
            continue;
        // The time kept is in milliseconds since sendOperation() last started the clock, not since
        // this call began.
        seen.append({clock.elapsed(), message});
        progress.append(seen.last());
        if (seen.last().type() == progressType)
            return seen;
    }
    ADD_FAILURE() << "no progress message of type " << progressType;
    return seen;
}

// Does for any connection what readUntil() does for the client, but keeps no times and marks no
// failure: the caller has to check whether the wanted message is in the list.
QList<QVariantMap> DaemonRoadFixture::operationMessagesUntil(ChannelClient &connection, int progressType, int timeoutMs)
{
    QList<QVariantMap> seen;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const QVariantMap message = connection.receive(int(timeoutMs - waited.elapsed()));
        if (message.isEmpty())
            break;
        if (message.value(QStringLiteral("type")) != QLatin1String("operationProgress"))
            continue;
        seen.append(message);
        // A negative type takes the first progress message, whatever its type.
        if (progressType < 0 || message.value(QStringLiteral("progressType")).toInt() == progressType)
            break;
    }
    return seen;
}

void DaemonRoadFixture::sendClassic(const QString &jobType, const QString &state, const QVariantMap &extra)
{
    QVariantMap request{{QStringLiteral("JobType"), jobType},
                        {QStringLiteral("State"), state},
                        {QStringLiteral("UserName"), kAccount},
                        {QStringLiteral("Profile"), kProfile}};
    // Inserted last, so a caller can replace any of the four fields above as well as add to them.
    request.insert(extra);
    client.send(QStringLiteral("BackupRestore"), request);
}

// Collects the Progress and versionRestore messages of one session and drops the others. Only a
// Progress message whose State is one of the four ends closes the session; a versionRestore does
// not, whatever it carries. Without such an end the test is marked as failed, with the last 2000
// characters of both traces.
QList<QVariantMap> DaemonRoadFixture::readClassicSession(int timeoutMs)
{
    static const QStringList ends{QStringLiteral("Success"), QStringLiteral("FailWithError"), QStringLiteral("Cancel"),
                                  QStringLiteral("FailWithOverQuota")};
    QList<QVariantMap> seen;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const QVariantMap message = client.receive(int(timeoutMs - waited.elapsed()));
        if (message.isEmpty())
            break;
        const QString type = message.value(QStringLiteral("type")).toString();
        if (type != QLatin1String("Progress") && type != QLatin1String("versionRestore"))
            continue;
        seen << message;
        if (type == QLatin1String("Progress") && ends.contains(message.value(QStringLiteral("State")).toString()))
            return seen;
    }
    ADD_FAILURE() << "the classic session did not end; the daemon's trace ends:\n"
                  << trace("DaemonTrace.log").right(2000).toStdString() << "\nthe interactive trace ends:\n"
                  << trace("InteractiveTrace.log").right(2000).toStdString();
    return seen;
}

// Waits for two messages that can come in either order and returns the one of the given type
// whole, not just its data. The map behind completion has to be empty at the call, since a filled
// one counts as already received. If the wanted type comes more than once before the loop ends,
// the last one is kept. When time runs out, whichever is missing stays empty.
QVariantMap DaemonRoadFixture::readUntilCompletionAnd(const QString &type, QVariantMap *completion, int timeoutMs)
{
    QVariantMap wanted;
    QElapsedTimer waited;
    waited.start();
    while ((wanted.isEmpty() || completion->isEmpty()) && waited.elapsed() < timeoutMs) {
        const QVariantMap message = client.receive(int(timeoutMs - waited.elapsed()));
        if (message.isEmpty())
            break;
        const QString name = message.value(QStringLiteral("type")).toString();
        if (name == QLatin1String("operationProgress") && message.value(QStringLiteral("progressType")).toInt() == 6)
            *completion = message;
        if (name == type)
            wanted = message;
    }
    return wanted;
}

int DaemonRoadFixture::backUp()
{
    sendOperation(backupRequest());
    const QList<Progress> messages = readUntil();
    // The completion message can come while the daemon still holds the operation, and a next
    // request for the account could then be refused. The wait's result is not used: the status
    // comes from the messages alone.
    jobRecordGone();
    return completionStatus(messages);
}

void DaemonRoadFixture::makeAccountDeduplicating()
{
    writePlist(QStringLiteral("var/lib/kavora/acc/UserInfo.plist"), QVariantMap{{QStringLiteral("Username"), kAccount}});
    writePlist(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"),
               QVariantMap{{QStringLiteral("deduplicationEnabled"), true}});
    // registerDeduplicatingDevice() gives the storage side the same device id and server root, and
    // the two places have to agree.
    writePlist(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"),
               QVariantMap{{QStringLiteral("server_root"), QStringLiteral("/srv-root")},
                           {QStringLiteral("device_id"), QStringLiteral("device-1")}});
    registerDeduplicatingDevice();
    const QString order = home() + QStringLiteral("/.local/share/kavora/acc/DedupBackupsetOrder.plist");
    // Unlike writePlist(), this has no mkpath() before it: the account's folder in alice's home
    // should be there by now. Only this one file is then handed to her.
    ASSERT_TRUE(PropertyList::writeFile(order, QVariantMap{{QStringLiteral("0"), data()}}));
    ASSERT_EQ(::chown(QFile::encodeName(order).constData(), kAliceUid, kAliceUid), 0);
}

// The storage side knows the device of DeviceInfo.plist, as the
// application registered it at sign-in: without it every run of the
// deduplicating tool is refused ("Invalid device id").
void DaemonRoadFixture::registerDeduplicatingDevice()
{
    const QString config = root.filePath(QStringLiteral("etc/kavora/standins.json"));
    QJsonObject settings = QJsonDocument::fromJson(readAll(config)).object();
    QJsonObject accounts = settings.value(QStringLiteral("accounts")).toObject();
    QJsonObject account = accounts.value(kAccount).toObject();
    // Changes the account that writeStandInConfig() wrote. Calling that again, or slowTransfers(),
    // sets dedup back to false and drops the device.
    account.insert(QStringLiteral("dedup"), true);
    account.insert(QStringLiteral("devices"),
                   QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("device-1")},
                                          {QStringLiteral("nickName"), QStringLiteral("vm")},
                                          {QStringLiteral("serverRoot"), QStringLiteral("/srv-root")}}});
    accounts.insert(kAccount, account);
    settings.insert(QStringLiteral("accounts"), accounts);
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(settings).toJson());
}

void DaemonRoadFixture::requestOnlineEnumeration()
{
    client.send(QStringLiteral("Enumeration"), {{QStringLiteral("type"), QStringLiteral("NormalEnumeration")},
                                                {QStringLiteral("Username"), kAccount},
                                                {QStringLiteral("Profile"), kProfile},
                                                {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
}

void DaemonRoadFixture::logIn(int userType)
{
    client.send(QStringLiteral("NormalLogin"), {{QStringLiteral("kavoraUserName"), kAccount},
                                                {QStringLiteral("profileName"), kProfile},
                                                {QStringLiteral("userType"), userType}});
    // The trace tells when the login has been received; nothing is read from the channel here, so
    // any answer is still waiting for the test.
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("NormalLogin Received User : acc")); }));
}

QVariantMap DaemonRoadFixture::nextMessage(const QString &type, int timeoutMs)
{
    return nextMessage(client, type, timeoutMs);
}

// Returns the data of the next message of this type and drops the others on the way, so they
// cannot be read later. An empty map stands for a timeout, but also for a message without data.
QVariantMap DaemonRoadFixture::nextMessage(ChannelClient &connection, const QString &type, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const QVariantMap message = connection.receive(int(timeoutMs - waited.elapsed()));
        if (message.value(QStringLiteral("type")).toString() == type)
            return message.value(QStringLiteral("data")).toMap();
    }
    return {};
}

bool DaemonRoadFixture::readNoticesUntil(ChannelClient &connection, const std::function<bool(const QVariantMap &)> &seen,
                                         int timeoutMs)
{
    // The time is given to each notice anew, not to the whole search: with 5000 ms and a notice
    // every four seconds, it goes on for as long as they come. A notice without data ends it like
    // a timeout.
    for (QVariantMap notice = nextMessage(connection, QStringLiteral("RemoteManage"), timeoutMs); !notice.isEmpty();
         notice = nextMessage(connection, QStringLiteral("RemoteManage"), timeoutMs))
        if (seen(notice))
            return true;
    return false;
}

// Gives 0 when the entry is missing or is not a number, which startDaemon() takes for a port not
// published yet.
quint16 ChannelClient::publishedPort(const TempRoot &root)
{
    return quint16(
        PropertyList::readFile(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"))).toMap().value(QStringLiteral("port")).toInt());
}

void DaemonRoadFixture::connectMonitor(ChannelClient &monitor)
{
    ASSERT_TRUE(monitor.connectTo(ChannelClient::publishedPort(root)));
    monitor.send(QStringLiteral("PingFromMonitor"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
    // The first answer has to be this one. Reading it here takes it off the connection, so a test
    // starts with what comes after it.
    ASSERT_EQ(monitor.receive(10000).value(QStringLiteral("type")), QStringLiteral("ResetProfileUser"));
}

bool DaemonRoadFixture::received(ChannelClient &connection, const QString &type)
{
    // The first message gets five seconds, and after that a single second of quiet ends the
    // search. Other messages met on the way are used up.
    for (QVariantMap message = connection.receive(5000); !message.isEmpty(); message = connection.receive(1000))
        if (message.value(QStringLiteral("type")) == type)
            return true;
    return false;
}

// Takes the last message whatever its type, so the list should be one that readUntil() ended with
// the completion.
QVariantMap DaemonRoadFixture::completionStats(const QList<Progress> &messages)
{
    return messages.isEmpty() ? QVariantMap() : messages.last().data().value(QStringLiteral("statsData")).toMap();
}

void DaemonRoadFixture::expectFileProgressPaced(const QList<Progress> &messages)
{
    ASSERT_FALSE(messages.isEmpty());
    const int fileProgress = int(std::count_if(messages.cbegin(), messages.cend(),
                                               [](const Progress &entry) { return entry.type() == 1; }));
    const qint64 lasted = messages.last().at;
    // At most one file message (type 1) for each 250 ms, and two more: a run of 1000 ms may have
    // up to 6. The run's length is the last message's time since the operation was sent.
    EXPECT_LE(fileProgress, lasted / 250 + 2);
    // A run of 500 ms or less may end before any file is reported, so only a longer one has to
    // show one.
    if (lasted > 500)
        EXPECT_GE(fileProgress, 1) << "a run of " << lasted << " ms reported no file";
}

// Gives -1 when the list is empty or does not end with a completion message, which keeps a
// broken-off run apart from a status of 0.
int DaemonRoadFixture::completionStatus(const QList<Progress> &messages)
{
    if (messages.isEmpty() || messages.last().type() != 6)
        return -1;
    return messages.last().data().value(QStringLiteral("completionStatus")).toInt();
}
