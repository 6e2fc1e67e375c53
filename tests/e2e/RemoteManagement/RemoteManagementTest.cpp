// The daemon's remote-management hub against the dashboard of the service
// stand-in: the application signs an account in, and the computer shows on
// the dashboard, keeps its alive time, survives a refused token and goes
// quiet when the account's channels are stopped; a browser showing the
// computer starts its backups, and its requests are answered on the
// browser's channels for the channel's own account and profile.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/ProcessSockets.h"
#include "Platform/PropertyList.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMachineId = QStringLiteral("kavora-test-mid");
// The dashboard's page is fetched with curl (a TLS handshake each time):
// polled four times a second.
constexpr int kPagePollMs = 250;
// How long nothing more may reach the dashboard once a stop went through:
// four periods of the browser poll, of the channels' passes and of the
// administrator's poll, two of the alive push.
constexpr int kQuietAfterStopMs = 4000;
// Each look at a process's sockets reads the machine's whole TCP table: the
// checks that wait on sockets look less often than the usual 20 ms.
constexpr int kSocketPollMs = 100;

class RemoteManagement : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startService();
        leaveRemoteManagementHistory(kMachineId);
    }

    // The service stand-in on its configuration, and the daemon's settings
    // naming it.
    void startService()
    {
        QString error;
        ASSERT_TRUE(service.start(root.filePath(QStringLiteral("etc/kavora/standins.json")), root.filePath(QStringLiteral("service")),
                                  &error))
            << qPrintable(error);
        basePreferences = service.addressSettings();
        basePreferences.insert(quickDashboardPreferences(service.port()));
        writeDaemonPreferences();
    }
    // The service stand-in again, its account's details answer carrying
    // these attributes too.
    void restartServiceWithAccountDetails(const QJsonObject &attributes)
    {
        const QString config = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject settings = QJsonDocument::fromJson(readAll(config)).object();
        QJsonObject accounts = settings.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("userDetails"), attributes);
        accounts.insert(kAccount, account);
        settings.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(settings).toJson());
        service.stop();
        startService();
    }

    // The application's sign-in: its files, naming the dashboard, then the
    // "NormalLogin" message.
    void signInWithDashboard()
    {
        leaveSignInFiles();
        logIn(0);
    }
    // The daemon started and the account signed in, until the computer
    // shows on the dashboard.
    void startAndShowOnTheDashboard()
    {
        startDaemon();
        signInWithDashboard();
        ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000))
            << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();
    }
    void leaveSignInFiles()
    {
        signIn();
        // A personal account, which no administrator manages.
        changeLastLoginDetails({{QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                                {QStringLiteral("Plan"), QStringLiteral("Personal")}});
    }
    // The profile's last-login details with these entries changed.
    void changeLastLoginDetails(const QVariantMap &changes)
    {
        const QString path = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap details = PropertyList::readFile(path).toMap();
        details.insert(changes);
        ASSERT_TRUE(PropertyList::writeFile(path, details));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kAliceUid, kAliceUid), 0);
    }
    // The account as a sub-account of the administrator "boss", whose
    // console is on the same dashboard.
    void leaveSubAccountSignInFiles()
    {
        leaveSignInFiles();
        const QString path = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap details = PropertyList::readFile(path).toMap();
        details.remove(QStringLiteral("Plan"));
        details.insert(QStringLiteral("ParentAccount"), QStringLiteral("boss"));
        details.insert(QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(PropertyList::writeFile(path, details));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kAliceUid, kAliceUid), 0);
    }

    // The sub-account's sign-in files of alice, and a copy in the home of
    // bob, a second Linux user signed in to the same sub-account.
    void leaveSubAccountSignInFilesOfAliceAndBob()
    {
        addBob();
        leaveSubAccountSignInFiles();
        copySignInFilesToBob();
    }
    // The personal account's sign-in files of alice, and the same in bob's
    // home.
    void leaveSignInFilesOfAliceAndBob()
    {
        addBob();
        leaveSignInFiles();
        copySignInFilesToBob();
    }
    void addBob()
    {
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000:Alice:/home/alice:/bin/sh\nbob:x:1001:1001:Bob:/home/bob:/bin/sh\n");
        root.writeFile(QStringLiteral("etc/group"), "alice:x:1000:\nbob:x:1001:\n");
    }
    void copySignInFilesToBob()
    {
        const QString bobFolder = root.filePath(QStringLiteral("home/bob/.local/share/kavora"));
        ASSERT_TRUE(QDir().mkpath(bobFolder));
        ASSERT_TRUE(QFile::copy(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"),
                                bobFolder + QStringLiteral("/LastUserLoginDetails.plist")));
        for (const QString &path : {root.filePath(QStringLiteral("home/bob")), root.filePath(QStringLiteral("home/bob/.local")),
                                    root.filePath(QStringLiteral("home/bob/.local/share")), bobFolder,
                                    bobFolder + QStringLiteral("/LastUserLoginDetails.plist")})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 1001, 1001), 0) << path.toStdString();
        // His application's ping after his sign-in recorded him too.
        recordChannelAccount(1001);
    }
    // Whether the administrator "boss" has the profile's registration.
    bool adminRegistered(const QString &profile) const
    {
        return !store().value(QStringLiteral("admins")).toObject().value(QStringLiteral("boss")).toObject().value(QStringLiteral("registrations"))
                    .toObject().value(QStringLiteral("acc") + kMachineId + profile).toObject().isEmpty();
    }

    QJsonObject store() const
    {
        return QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
    }
    QJsonObject computer() const
    {
        for (const QJsonValue &entry : store().value(QStringLiteral("computers")).toArray()) {
            const QJsonObject record = entry.toObject();
            if (record.value(QStringLiteral("mid")).toString() == kMachineId)
                return record;
        }
        return store().value(QStringLiteral("computers")).toObject().value(QStringLiteral("acc") + kMachineId + kProfile).toObject();
    }
    QJsonObject account() const
    {
        return store().value(QStringLiteral("accounts")).toObject().value(QStringLiteral("acc")).toObject();
    }
    int accountCount(const char *key) const { return account().value(QLatin1String(key)).toInt(); }

    // A dashboard user's action through the stand-in's control interface;
    // its reply.
    QJsonObject control(const QString &what, const QString &form)
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"), service.caCertificate(),
                    QStringLiteral("--data"), form,
                    QStringLiteral("https://127.0.0.1:%1/dashboard/control/%2").arg(service.port()).arg(what)});
        EXPECT_TRUE(curl.waitForFinished(20000));
        EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
    }

    // A browser that shows this computer, and the computer's alive time
    // that shows the hub saw it.
    void openBrowser()
    {
        control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b1&stage=") + kMachineId + kProfile);
        ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("alivePushes")).toInt() >= 1; }, 30000));
    }
    // The application took over the device of the computer of the account
    // whose profile is "bob": its take-over details, then the device's
    // record.
    QString adoptionDetails() const { return home() + QStringLiteral("/.local/share/kavora/acc/RemoteManageAdoptDetails.plist"); }
    void adoptDevice(const QString &device, const QString &oldComputer, qint64 time, int skip = 0)
    {
        ASSERT_TRUE(PropertyList::writeFile(adoptionDetails(), QVariantMap{{QStringLiteral("device_id"), device},
                                                                           {QStringLiteral("Profile"), QStringLiteral("bob")},
                                                                           {QStringLiteral("uid"), oldComputer},
                                                                           {QStringLiteral("dtime"), QString::number(time)},
                                                                           {QStringLiteral("isPropogationSkip"), skip}}));
        giveTree(home() + QStringLiteral("/.local"));
        client.send(QStringLiteral("SaveRootDeviceInfo"),
                    {{QStringLiteral("DeviceInfo"), QVariantMap{{kAccount, QVariantMap{{QStringLiteral("device_id"), device},
                                                                                       {QStringLiteral("server_root"), QStringLiteral("/srv-root")}}}}}});
    }
    // A browser of the account that shows another computer: the account
    // listens to its propagation channel while a browser is open.
    void openBrowserElsewhere()
    {
        control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b9&stage=another-computer"));
        ASSERT_TRUE(waitFor([&] { return accountCount("propagationPolls") >= 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    }
    static QString formValue(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }
    // A command of the browser on one of its channels; its sequence.
    int command(const char *channel, const QString &content, bool raw = false)
    {
        return control(QStringLiteral("command"), QStringLiteral("user=acc&bid=b1&stage=%1%2&channel=%3&content=%4%5")
                                                      .arg(kMachineId, kProfile, QLatin1String(channel), formValue(content),
                                                           raw ? QStringLiteral("&raw=1") : QString()))
            .value(QStringLiteral("sequence"))
            .toInt();
    }
    // The stand-in's page as a person's browser gets it, or a button's post.
    QString page(const QString &path = QStringLiteral("/"), const QString &form = QString())
    {
        QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"), service.caCertificate()};
        if (!form.isNull())
            arguments << QStringLiteral("--data") << form;
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments << QStringLiteral("https://127.0.0.1:%1%2").arg(service.port()).arg(path));
        EXPECT_TRUE(curl.waitForFinished(20000));
        EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
        return QString::fromUtf8(curl.readAllStandardOutput());
    }
    // A channel of the browser as the dashboard holds it: read from its
    // store, which it writes after every request it answers, so that a
    // test polling a channel starts no client program each time.
    QJsonObject browserChannel(const char *channel) const
    {
        return store().value(QStringLiteral("channels")).toObject().value(QStringLiteral("acc%1%2b1_%3").arg(kMachineId, kProfile, QLatin1String(channel))).toObject();
    }
    // The computer's answer to a request; null when none came.
    QString answerTo(int sequence, int timeoutMs = 30000)
    {
        QString answer;
        waitFor([&] {
            const QJsonValue value = browserChannel("websock").value(QStringLiteral("answers")).toObject().value(QString::number(sequence));
            answer = value.toString();
            return !value.isUndefined();
        }, timeoutMs);
        return answer;
    }
    // The progress items the browser got, once the last is a stop item;
    // none (and a failure) when it does not come in time.
    QStringList progressUntilStop(int timeoutMs)
    {
        QStringList items;
        const bool stopped = waitFor([&] {
            items.clear();
            for (const QJsonValue &item : browserChannel("progress").value(QStringLiteral("progress")).toArray())
                items.append(item.toString());
            return !items.isEmpty() && items.last().contains(QStringLiteral("desc=\"?stop\""));
        }, timeoutMs);
        EXPECT_TRUE(stopped) << items.join(QLatin1Char('\n')).toStdString();
        return stopped ? items : QStringList();
    }
    // The request's answer, asked for on a running daemon with a browser.
    QString ask(const QString &request) { return answerTo(command("websock", request)); }
    QJsonArray statuses() const { return computer().value(QStringLiteral("statuses")).toArray(); }

    // The daemon's threads, all of them or those of one name.
    int daemonThreads() const { return int(QDir(QStringLiteral("/proc/%1/task").arg(daemon.processId())).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }
    int daemonThreadsNamed(const QString &name) const
    {
        int count = 0;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(daemon.processId()));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            count += readAll(tasks.filePath(task + QStringLiteral("/comm"))).trimmed() == name.toUtf8() ? 1 : 0;
        return count;
    }

    // Sockets of the daemon connected to the stand-in's port.
    int daemonSocketsToService() const { return processSocketsToPort(daemon.processId(), service.port()); }
    // Once the daemon stopped what talks to the dashboard, whether it lets
    // every connection go and the dashboard takes in all that came before
    // (it holds no connection any more): the exchanges the stop cut short
    // are counted by then.
    bool connectionsToServiceGone() const
    {
        return waitFor([&] { return daemonSocketsToService() == 0 && processConnectionsOnPort(service.processId(), service.port()) == 0; },
                       30000, kSocketPollMs);
    }

    // The administrator's side of the stand-in.
    QJsonObject adminRegistration() const
    {
        return store().value(QStringLiteral("admins")).toObject().value(QStringLiteral("boss")).toObject().value(QStringLiteral("registrations"))
            .toObject().value(QStringLiteral("acc") + kMachineId + kProfile).toObject();
    }
    int adminCount(const char *key) const
    {
        return store().value(QStringLiteral("accounts")).toObject().value(QStringLiteral("boss#admin")).toObject().value(QLatin1String(key)).toInt();
    }
    // A message of the administrator's group, its lines as given (raw: not
    // packed, as a broken dashboard might send it).
    void adminGroupMessage(const QStringList &lines, bool raw = false)
    {
        control(QStringLiteral("admin/group"), QStringLiteral("parent=boss&text=%1%2")
                                                    .arg(formValue(lines.join(QStringLiteral("\r\n"))), raw ? QStringLiteral("&raw=1") : QString()));
    }
    // The limits the application's bandwidth page shows.
    QVariantMap limits()
    {
        client.send(QStringLiteral("BandwidthSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}});
        return nextMessage(QStringLiteral("BandwidthSettings")).value(QStringLiteral("Settings")).toMap();
    }
    int throttle() { return limits().value(QStringLiteral("BandwidthThrottleKey")).toInt(); }
    QVariantMap locks() const { return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"))).toMap(); }
    int traced(const QString &text) const { return int(trace("RemoteTrace.log").count(text)); }
    // The hub's dashboard work as the dashboard counts it.
    struct DashboardWork
    {
        int alivePushes = 0;
        int browserPolls = 0;
        int propagationPolls = 0;
    };
    // Once an exchange under way has landed, nothing more comes in twice
    // the time of the alive and poll cycles; the counts then.
    DashboardWork expectDashboardWorkStopped() const
    {
        const auto counts = [&] {
            return DashboardWork{computer().value(QStringLiteral("alivePushes")).toInt(), accountCount("browserPolls"),
                                 accountCount("propagationPolls")};
        };
        QThread::msleep(1500);
        const DashboardWork stopped = counts();
        QThread::msleep(4000);
        const DashboardWork later = counts();
        EXPECT_EQ(later.alivePushes, stopped.alivePushes);
        EXPECT_EQ(later.browserPolls, stopped.browserPolls);
        EXPECT_EQ(later.propagationPolls, stopped.propagationPolls);
        return stopped;
    }
    // The monitor's web-access switch of the profile.
    void webAccess(bool on)
    {
        client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), kProfile},
                                                     {QStringLiteral("UserName"), kAccount},
                                                     {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                                                     {QStringLiteral("remoteStatus"), on}});
    }
    // A folder only root may read, and a link to it ("shortcut") that the
    // profile's user planted in its data folder; the folder.
    QString rootOnlyFolderWithPlantedLink()
    {
        const QString rootOnly = root.filePath(QStringLiteral("srv/private"));
        EXPECT_TRUE(QDir().mkpath(rootOnly));
        EXPECT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
        addFile(QStringLiteral("kept.txt"), "kept");
        const QString link = data() + QStringLiteral("/shortcut");
        EXPECT_EQ(::symlink(QFile::encodeName(rootOnly).constData(), QFile::encodeName(link).constData()), 0);
        EXPECT_EQ(::lchown(QFile::encodeName(link).constData(), kAliceUid, kAliceUid), 0);
        return rootOnly;
    }
    // The profile's daily backup, due this many seconds from now: the
    // account's daily refresh comes before its start.
    bool writeDailyJobDueIn(int seconds)
    {
        KavoraScheduleItem job;
        job.setFrequency(KavoraScheduleItem::kDaily);
        job.setScheduleTime(QDateTime::fromSecsSinceEpoch(QDateTime::currentDateTime().addSecs(seconds).toSecsSinceEpoch()));
        job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
        job.setKavoraUserName(kAccount);
        job.setProfileName(kProfile);
        return KavoraScheduleArchive::write(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")), {job});
    }
    // The daemon started with the sub-account signed in, until the
    // administrator's console shows the profile.
    void startWithAdministrator()
    {
        leaveSubAccountSignInFiles();
        startDaemon();
        logIn(0);
        ASSERT_TRUE(waitFor([&] { return !adminRegistration().isEmpty(); }, 60000))
            << trace("RemoteTrace.log").toStdString() << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();
    }

    // The stand-in knows a second account, "acc2", with the first one's
    // password (the service restarts).
    void addSecondAccountToTheDashboard()
    {
        const QString config = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject settings = QJsonDocument::fromJson(readAll(config)).object();
        QJsonObject accounts = settings.value(QStringLiteral("accounts")).toObject();
        accounts.insert(QStringLiteral("acc2"), accounts.value(kAccount));
        settings.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(settings).toJson());
        service.stop();
        startService();
    }
    // The dashboard's record of this computer and profile for an account.
    QJsonObject computerOf(const char *account) const
    {
        return store().value(QStringLiteral("computers")).toObject().value(QLatin1String(account) + kMachineId + kProfile).toObject();
    }
    // The profile signed in to "acc2" last (its hub has not heard of it),
    // and its monitor, bound to acc2, is connected.
    void signInTheProfileToTheSecondAccount(ChannelClient &monitor)
    {
        ASSERT_NO_FATAL_FAILURE(changeLastLoginDetails(
            {{QStringLiteral("Username"), QStringLiteral("acc2")}, {QStringLiteral("KavoraUsername"), QStringLiteral("acc2")}}));
        // Her application's ping after that sign-in recorded her as its.
        recordChannelAccount(kAliceUid, QStringLiteral("acc2"));
        ASSERT_TRUE(monitor.connectTo(ChannelClient::publishedPort(root)));
        monitor.send(QStringLiteral("PingFromMonitor"),
                     {{QStringLiteral("kavoraUserName"), QStringLiteral("acc2")}, {QStringLiteral("profileName"), kProfile}});
        ASSERT_EQ(monitor.receive(10000).value(QStringLiteral("type")), QStringLiteral("ResetProfileUser"));
    }
    // A log record of the account one minute old in the profile's log
    // index of one day, beside the ones given before, and the application's
    // notice of the changed log list.
    void addLogRecordAndTellTheDaemon(const QString &logName)
    {
        mLogRecords += QStringLiteral("<record><datetime>%1</datetime><uname>acc</uname><files>4</files><status>Success</status>"
                                      "<duration>00:00:02</duration><optype>1</optype><logfile>/x/Backup/%2</logfile>"
                                      "<alert></alert><size>10</size><backedupfiles>4</backedupfiles></record>")
                           .arg(QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")), logName);
        const QString index = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/LOGXML/01-02-2020.xml");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(index).path()));
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("<records>%1</records>").arg(mLogRecords).toUtf8());
        file.close();
        giveTree(home() + QStringLiteral("/.local"));
        client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), kProfile},
                                                     {QStringLiteral("UserName"), kAccount},
                                                     {QStringLiteral("ChannelType"), QStringLiteral("LogChanged")}});
    }
    QString mLogRecords;

    ServiceStandIn service;
};

TEST_F(RemoteManagement, SigningInMakesTheComputerAppearOnTheDashboardWithItsRegistration)
{
    startDaemon();
    signInWithDashboard();
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000)) << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();
    const QJsonObject record = computer();
    EXPECT_EQ(record.value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(record.value(QStringLiteral("aname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(record.value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_EQ(record.value(QStringLiteral("ver")).toString(), QStringLiteral("stova004"));
    EXPECT_EQ(record.value(QStringLiteral("type")).toString(), QStringLiteral("mac"));
    EXPECT_EQ(record.value(QStringLiteral("ct")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(record.value(QStringLiteral("hname")).toString().isEmpty());
    // The start-up's login gave the token the registration carried.
    EXPECT_GE(accountCount("logins"), 1);
    EXPECT_EQ(accountCount("refused"), 0);
    EXPECT_TRUE(waitFor([&] { return accountCount("browserPolls") >= 2; }));
}

TEST_F(RemoteManagement, ADaemonStartingWithASignedInAccountRegistersTheComputer)
{
    leaveSignInFiles();
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000));
    EXPECT_EQ(computer().value(QStringLiteral("pname")).toString(), kProfile);
}

// The start-up pass meets a profile whose hub the sign-in built while the
// pass waited for its token: that profile keeps its hub, and the profiles
// after it get theirs.
TEST_F(RemoteManagement, TheStartPassPassesOverAProfileWithAHubAndStartsTheNextProfilesHub)
{
    leaveSignInFilesOfAliceAndBob();
    // The pass's pause after the refusal holds it at alice while her sign-in
    // builds her hub. The pause has no end but its length, so it is long
    // (90 s) and the sign-in's wait for her registration ends well inside
    // it (80 s): a loaded machine can slow the sign-in but not let the pass
    // overtake it. The wait for bob's hub allows the pause and a minute.
    constexpr int kPauseSeconds = 90;
    basePreferences.insert(QStringLiteral("RemoteTokenRetryPauseSeconds"), kPauseSeconds);
    writeDaemonPreferences();
    const auto registered = [&](const char *profile) {
        return !store().value(QStringLiteral("computers")).toObject().value(QStringLiteral("acc") + kMachineId + QLatin1String(profile))
                    .toObject().isEmpty();
    };
    // The pass asks the token for alice first, and is refused.
    control(QStringLiteral("refuse"), QStringLiteral("user=acc&count=1&only=token"));
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("profile:alice retryCount:1")) == 1; }, 60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(registered("bob"));
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return registered("alice"); }, (kPauseSeconds - 10) * 1000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(registered("bob")) << "the pass is still at alice";

    ASSERT_TRUE(waitFor([&] { return registered("bob"); }, (kPauseSeconds + 60) * 1000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("ConnectedChannel already created for user acc profile alice")), 1)
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("ConnectedChannel already created")), 1);
}

TEST_F(RemoteManagement, ADaemonRestartedWithinTwoMinutesHoldsRemoteManagementBack)
{
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addSecs(-30)}});
    leaveSignInFiles();
    startDaemon();
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("Skipping Remote Manage due to Daemon Quit within  2 mins."));
    }));
    QThread::msleep(3000);
    EXPECT_TRUE(computer().isEmpty());
    EXPECT_EQ(accountCount("logins"), 0) << "no token is asked for";
}

// Once the hold-back of a quick restart ends, each profile gets its hub and
// its administrator channel, without a sign-in; an account another computer
// took over gets neither.
TEST_F(RemoteManagement, AHeldBackStartStartsEachProfilesHubAndAdminChannelWhenTheHoldEnds)
{
    // Short: what comes before the hold's end is told by its trace line, not
    // by the clock.
    constexpr int kHoldSeconds = 2;
    const QString held = QStringLiteral("Skipping Remote Manage due to Daemon Quit within  2 mins.");
    const QString holdEnded = QStringLiteral("Resetting isDaemonStartedWithin5mins to NO for login script call ");
    basePreferences.insert(QStringLiteral("RemoteHoldBackSeconds"), kHoldSeconds);
    writeDaemonPreferences();
    leaveSubAccountSignInFiles();
    const QString adoptedMarker = QStringLiteral("var/lib/kavora/acc/MachineAdoptStatus.plist");
    // Each start holds back anew: the trace keeps the lines of the start
    // before.
    const auto startHeldBack = [&] {
        const int before = traced(held);
        writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
                   QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addSecs(-30)}});
        startDaemon();
        return waitFor([&] { return traced(held) > before; });
    };
    const auto nothingRegistered = [&] { return computer().isEmpty() && adminRegistration().isEmpty(); };

    writePlist(adoptedMarker, QVariantMap{{QStringLiteral("adopted"), true}});
    ASSERT_TRUE(startHeldBack());
    ASSERT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QStringLiteral("Machine adopted. Hence, not started Remote manage Admin post skip  for user : acc "));
    }, (kHoldSeconds + 30) * 1000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(holdsFor(nothingRegistered, 3000)) << "the account another computer took over got a hub or a channel";
    EXPECT_EQ(accountCount("logins"), 0) << "no token is asked for";
    stopDaemon();

    ASSERT_TRUE(QFile::remove(root.filePath(adoptedMarker)));
    const int endsBefore = traced(holdEnded);
    QElapsedTimer holding;
    holding.start();
    ASSERT_TRUE(startHeldBack());
    // Until the hold's end is traced, nothing is registered: the line goes
    // out before its start pass, so a registration seen before it (read
    // after the registration) came while the hold held.
    bool early = false;
    ASSERT_TRUE(waitFor([&] {
        const bool registered = !nothingRegistered();
        early = early || (registered && traced(holdEnded) == endsBefore);
        return !computer().isEmpty() && !adminRegistration().isEmpty();
    }, (kHoldSeconds + 60) * 1000))
        << trace("RemoteTrace.log").toStdString() << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();
    EXPECT_FALSE(early) << "registered before the hold ended";
    EXPECT_GE(holding.elapsed(), kHoldSeconds * 1000) << "nothing before the hold ends";
    EXPECT_EQ(traced(QStringLiteral("resetRemoteForUser stopping and removing previous connected channel")), 0)
        << "the held-back start built no hub to replace";
}

// A sign-in while remote management is held back starts the sub-account's
// administrator channel, which registers the profile with the
// administrator's console at once, not only after the hold.
TEST_F(RemoteManagement, ASignInDuringTheHoldBackRegistersItsProfileWithTheAdministrator)
{
    basePreferences.insert(QStringLiteral("RemoteHoldBackSeconds"), 3600);
    writeDaemonPreferences();
    leaveSubAccountSignInFiles();
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addSecs(-30)}});
    startDaemon();
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("Skipping Remote Manage due to Daemon Quit within  2 mins."));
    }));
    logIn(0);
    EXPECT_TRUE(waitFor([&] { return !adminRegistration().isEmpty(); }, 60000))
        << trace("RemoteTrace.log").toStdString() << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();
}

TEST_F(RemoteManagement, ADashboardWhoseCertificateIsNotTrustedLearnsNothing)
{
    // Without the stand-in's authority among the trusted ones, its
    // certificate is refused before any request is sent.
    basePreferences.remove(QStringLiteral("TrustedCertificateFile"));
    writeDaemonPreferences();
    startDaemon();
    signInWithDashboard();
    ASSERT_TRUE(waitFor([&] {
        return trace("RemoteTrace.log").contains(QStringLiteral("Remote access not started as ST not available."));
    }, 60000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(computer().isEmpty());
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QLatin1String("SSL"), Qt::CaseInsensitive)) << trace("RemoteTrace.log").toStdString();
    for (const QJsonObject &request : service.requests())
        EXPECT_FALSE(request.value(QStringLiteral("path")).toString().contains(QLatin1String("RemoteLogin")));
}

TEST_F(RemoteManagement, ABrowserShowingTheComputerStartsTheAliveTimeWhichIsRenewed)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    EXPECT_TRUE(computer().value(QStringLiteral("alivePushes")).isUndefined()) << "no browser, no alive time";
    control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b1&stage=") + kMachineId + kProfile);
    ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("alivePushes")).toInt() >= 1; }));
    const qint64 first = computer().value(QStringLiteral("aliveTime")).toInteger();
    EXPECT_LE(qAbs(first - QDateTime::currentSecsSinceEpoch()), 60);
    // The pushes go on, and the time they carry follows the dashboard's
    // clock in its ten-second steps.
    EXPECT_TRUE(waitFor([&] { return computer().value(QStringLiteral("alivePushes")).toInt() >= 3; }));
    EXPECT_TRUE(waitFor([&] { return computer().value(QStringLiteral("aliveTime")).toInteger() > first; }, 30000));
}

// The profile's web-access switch in the polling flow: with its keep-alive
// marker gone the dashboard reads the computer's account status as
// disabled and blocked, and after a pause the hub stops a watching
// browser's alive time, polls for browsers no more and leaves the
// account's propagation channel; with the marker back the status reads
// enabled, the computer registers again and the alive time and the
// propagation polls resume.
TEST_F(RemoteManagement, TheWebAccessSwitchStopsTheHubsDashboardWorkAndResumesIt)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b1&stage=") + kMachineId + kProfile);
    ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("alivePushes")).toInt() >= 1; }));
    ASSERT_TRUE(waitFor([&] { return accountCount("propagationPolls") >= 1; }));
    const auto accountStatus = [&] {
        return computer().value(QStringLiteral("channels")).toObject().value(QStringLiteral("accstatus")).toString();
    };
    webAccess(false);
    EXPECT_TRUE(waitFor([&] { return accountStatus() == QLatin1String("<item disable=\"1\" block=\"1\"/>"); }))
        << accountStatus().toStdString();
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QLatin1String("Propagation channel stopped")); }))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QLatin1String("Remote manage disabled by the web-access switch")));
    const DashboardWork stopped = expectDashboardWorkStopped();
    const int pushes = stopped.alivePushes;
    const int propagationPolls = stopped.propagationPolls;
    const int registrations = computer().value(QStringLiteral("registrations")).toInt();

    const QString marker = root.writeFile(QStringLiteral("home/alice/.local/share/kavora/KeepAlive"), QByteArray());
    ASSERT_EQ(::chown(QFile::encodeName(marker).constData(), kAliceUid, kAliceUid), 0);
    webAccess(true);
    EXPECT_TRUE(waitFor([&] { return computer().value(QStringLiteral("registrations")).toInt() > registrations; }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return computer().value(QStringLiteral("alivePushes")).toInt() > pushes; }, 30000));
    EXPECT_TRUE(waitFor([&] { return accountStatus() == QLatin1String("<item disable=\"0\" block=\"0\"/>"); }))
        << accountStatus().toStdString();
    EXPECT_TRUE(waitFor([&] { return accountCount("propagationPolls") > propagationPolls; }, 30000));

    // Off and at once on again, whether the switch back lands within the
    // pause or after it: the hub keeps its work.
    const qsizetype offs = trace("DaemonTrace.log").count(QLatin1String("web access off"));
    ASSERT_TRUE(QFile::remove(marker));
    webAccess(false);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(QLatin1String("web access off")) > offs; }));
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/KeepAlive"), QByteArray());
    ASSERT_EQ(::chown(QFile::encodeName(marker).constData(), kAliceUid, kAliceUid), 0);
    webAccess(true);
    QThread::msleep(2000);
    const int pushesAfter = computer().value(QStringLiteral("alivePushes")).toInt();
    const int propagationAfter = accountCount("propagationPolls");
    EXPECT_TRUE(waitFor([&] {
        return computer().value(QStringLiteral("alivePushes")).toInt() > pushesAfter && accountCount("propagationPolls") > propagationAfter;
    }, 30000));
    EXPECT_EQ(accountStatus(), QLatin1String("<item disable=\"0\" block=\"0\"/>"));
}

TEST_F(RemoteManagement, ARefusedTokenIsRenewedOnceAndTheBrowserPollComesBack)
{
    startDaemon();
    signInWithDashboard();
    // The registration and the first poll go out together: both answered.
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty() && accountCount("browserPolls") >= 1; }, 60000));
    const int logins = accountCount("logins");
    // The browser poll meets the refusal: the log feed and the other pushes
    // that go beside it do not renew a token they had refused.
    control(QStringLiteral("refuse"), QStringLiteral("user=acc&count=1&only=poll"));
    ASSERT_TRUE(waitFor([&] { return accountCount("refused") == 1; }));
    const int pollsAtRefusal = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("logins") == logins + 1; }))
        << "the token was not renewed\n" << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return accountCount("browserPolls") >= pollsAtRefusal + 2; })) << "the poll did not come back";
    EXPECT_EQ(accountCount("logins"), logins + 1);
    EXPECT_EQ(accountCount("refused"), 1);
}

TEST_F(RemoteManagement, AStaleTokenIsRefusedAndRenewedFromTheDashboardsClock)
{
    startDaemon();
    signInWithDashboard();
    // The registration and the first poll go out together: both answered.
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty() && accountCount("browserPolls") >= 1; }, 60000));
    const int logins = accountCount("logins");
    // The dashboard's clock moves an hour on: the token the hub holds is stale.
    control(QStringLiteral("clock"), QStringLiteral("offset=3600"));
    ASSERT_TRUE(waitFor([&] { return accountCount("refused") >= 1; }));
    const int pollsAtRefusal = accountCount("browserPolls");
    EXPECT_TRUE(waitFor([&] { return accountCount("logins") > logins; }));
    // The new token takes over at the clock's next step.
    EXPECT_TRUE(waitFor([&] { return accountCount("browserPolls") >= pollsAtRefusal + 2; }, 40000)) << "the poll did not come back";
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

TEST_F(RemoteManagement, ABackupsStatusReachesTheDashboardAtItsStartAndItsEnd)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("statuses")).toArray().size() >= 2; }));
    const QJsonArray statuses = computer().value(QStringLiteral("statuses")).toArray();
    EXPECT_EQ(statuses.first().toObject().value(QStringLiteral("inprogress")).toString(), QStringLiteral("1"));
    EXPECT_EQ(statuses.first().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("0"));
    EXPECT_EQ(statuses.last().toObject().value(QStringLiteral("inprogress")).toString(), QStringLiteral("0"));
    EXPECT_EQ(statuses.last().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("0"));
    EXPECT_LE(qAbs(statuses.last().toObject().value(QStringLiteral("time")).toString().toLongLong() - QDateTime::currentSecsSinceEpoch()),
              60);
}

// A dashboard down for every push of the backup's end: the status waits in
// root's last backup status file of the account and goes, once, when the
// network comes back; the file goes with it.
TEST_F(RemoteManagement, ABackupsEndTheDashboardNeverTookWaitsInTheStatusFileUntilTheNetworkComesBack)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    control(QStringLiteral("failpush"), QStringLiteral("user=acc&channel=_bkpstatus&count=1000"));
    ASSERT_EQ(backUp(), 0);
    const QString kept = root.filePath(QStringLiteral("var/lib/kavora/acc/LastBackupStatus.txt"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(kept); }, 60000)) << trace("RemoteTrace.log").toStdString();
    const QString status = QString::fromUtf8(readAll(kept));
    EXPECT_TRUE(status.contains(QLatin1String("inprogress=\"0\" status=\"0\""))) << status.toStdString();
    EXPECT_EQ(QFileInfo(kept).ownerId(), 0u);
    EXPECT_TRUE(computer().value(QStringLiteral("statuses")).toArray().isEmpty());

    control(QStringLiteral("failpush"), QStringLiteral("user=acc&channel=_bkpstatus&count=0"));
    const QString marker = root.filePath(QStringLiteral("run/kavora/network-unreachable"));
    ASSERT_TRUE(waitFor([&] { return QDir(QFileInfo(marker).path()).exists(); }));
    root.writeFile(QStringLiteral("run/kavora/network-unreachable"), "");
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("networkReachability:0")) >= 1; })) << trace("RemoteTrace.log").toStdString();
    QFile::remove(marker);
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("statuses")).toArray().isEmpty(); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    const QJsonObject sent = computer().value(QStringLiteral("statuses")).toArray().first().toObject();
    EXPECT_EQ(sent.value(QStringLiteral("inprogress")).toString(), QStringLiteral("0"));
    EXPECT_EQ(sent.value(QStringLiteral("status")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(kept); }, 30000));
    // The daemon removes the kept file before it writes its trace line.
    const QString pushed = QStringLiteral("SuccessFully updated last backup status after network connection for user : acc");
    EXPECT_TRUE(waitFor([&] { return traced(pushed) >= 1; }));
    EXPECT_EQ(traced(pushed), 1);
    EXPECT_EQ(computer().value(QStringLiteral("statuses")).toArray().size(), 1);
}

// A dashboard briefly down fails the first pushes of the backup's status:
// each push goes again, so that both the start and the end of the backup
// reach it, and the end waits behind the start's retries: with one failure
// the end would otherwise land first and the start after it, and the
// dashboard would show the ended backup as running.
TEST_F(RemoteManagement, ABackupsStatusTheDashboardFailedToTakeIsPushedAgain)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    int failed = 0;
    for (const int failures : {1, 2}) {
        const qsizetype before = statuses().size();
        control(QStringLiteral("failpush"), QStringLiteral("user=acc&channel=_bkpstatus&count=%1").arg(failures));
        ASSERT_EQ(backUp(), 0) << failures;
        ASSERT_TRUE(waitFor([&] { return statuses().size() >= before + 2; })) << failures << trace("RemoteTrace.log").toStdString();
        failed += failures;
        EXPECT_EQ(accountCount("failedPushes"), failed) << failures;
        QStringList stages;
        const QJsonArray all = statuses();
        for (qsizetype i = before; i < all.size(); ++i)
            stages << all.at(i).toObject().value(QStringLiteral("inprogress")).toString();
        EXPECT_EQ(stages, (QStringList{QStringLiteral("1"), QStringLiteral("0")})) << failures;
    }
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QRegularExpression(QStringLiteral("while updating the backup status User: acc .*\\(attempt 2 of 3\\)"))))
        << trace("RemoteTrace.log").toStdString();
}

TEST_F(RemoteManagement, StoppingTheAccountsChannelsStopsTheHubWithNoSocketLeft)
{
    startDaemon();
    signInWithDashboard();
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= 2; }, 60000));
    // The polls keep a connection to the dashboard open.
    ASSERT_TRUE(waitFor([&] { return daemonSocketsToService() > 0; }));
    // A browser's channels run on the one thread of remote management.
    const int threadsBeforeBrowser = daemonThreads();
    openBrowser();
    ASSERT_TRUE(waitFor([&] { return !browserChannel("websock").isEmpty() || accountCount("browserPolls") > 4; }));
    EXPECT_EQ(daemonThreadsNamed("RemoteManagemen"), 1);
    EXPECT_LE(daemonThreads(), threadsBeforeBrowser + 1);
    client.send(QStringLiteral("StopAllChannel"), {{QStringLiteral("UserName"), kAccount}});
    // The hub's line once its timers, exchanges and browser channels are gone.
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Stop Connected Channels. \t\t\tUser: acc")) >= 1; }))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(connectionsToServiceGone()) << daemonSocketsToService() << " sockets of the daemon left";
    const int polls = accountCount("browserPolls");
    const auto answers = [&] { return int(browserChannel("websock").value(QStringLiteral("answers")).toObject().size()); };
    const int pushes = answers();
    const int requestsAtStop = int(service.requests().size());
    EXPECT_TRUE(holdsFor([&] {
        return daemonSocketsToService() == 0 && int(service.requests().size()) == requestsAtStop && accountCount("browserPolls") == polls
               && answers() == pushes;
    }, kQuietAfterStopMs, kSocketPollMs)) << "a connection or an exchange after the stop";
    EXPECT_EQ(accountCount("browserPolls"), polls) << "the hub still polls";
    EXPECT_EQ(daemonSocketsToService(), 0);
    EXPECT_EQ(int(service.requests().size()), requestsAtStop) << "a browser channel still polls";
    EXPECT_EQ(answers(), pushes);
    EXPECT_EQ(daemonThreadsNamed("RemoteManagemen"), 1) << "the one thread of remote management stays for the next hub";
    // The daemon goes on.
    client.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

TEST_F(RemoteManagement, ABrowsersCommandStartsTheProfilesBackupAndNoOtherProfiles)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    openBrowser();
    // The backup set of another profile, then one whose command names
    // another account and profile: neither starts anything.
    command("progress", QStringLiteral("<item backupsetname=\"Default BackupSet_bob\"/>"));
    ASSERT_TRUE(waitFor([&] { return browserChannel("progress").value(QStringLiteral("queue")).toArray().isEmpty(); }));
    command("progress", QStringLiteral("<item backupsetname=\"Default BackupSet_%1\" userName=\"other\" profileName=\"bob\"/>")
                            .arg(kProfile));
    ASSERT_TRUE(waitFor([&] { return statuses().size() >= 2; }, 90000)) << trace("RemoteTrace.log").toStdString();
    const QString remote = trace("RemoteTrace.log");
    EXPECT_TRUE(remote.contains(QStringLiteral("Progress channel. Not a backup set of this profile: Default BackupSet_bob")));
    EXPECT_TRUE(remote.contains(QStringLiteral("Online Backup Started/")));
    EXPECT_EQ(statuses().first().toObject().value(QStringLiteral("inprogress")).toString(), QStringLiteral("1"));
    EXPECT_EQ(statuses().last().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("0"));
    // The backup was the channel's profile's, started as a remote action.
    EXPECT_TRUE(waitFor([&] { return profileLogs().contains(QStringLiteral("note.txt")); }));
    QThread::msleep(3000);
    EXPECT_EQ(statuses().size(), 2) << "one backup only";
}

TEST_F(RemoteManagement, TheBrowsersRequestsAreAnsweredOnItsChannelAndABrokenOneIsDropped)
{
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    ASSERT_EQ(backUp(), 0);
    openBrowser();

    const QString time = ask(QStringLiteral("<item channel=\"info\" cmd=\"getsystime\"/>"));
    const QDateTime told = QLocale::c().toDateTime(time, QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
    ASSERT_TRUE(told.isValid()) << time.toStdString();
    EXPECT_LE(qAbs(told.secsTo(QDateTime::currentDateTime())), 120);

    // The computer's summary, and with it the local backup's space.
    const QString summary = ask(QStringLiteral("<item channel=\"info\" setting=\"1\" cmd=\"getsystime\"/>"));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("<item ip=\""))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral(" nxtsch=\"No Event\"/>"))) << summary.toStdString();
    const QString usage = ask(QStringLiteral("<item channel=\"log\" cmd=\"getlsize\"/>"));
    EXPECT_TRUE(usage.endsWith(QStringLiteral(" lsize=\"0\"/>"))) << usage.toStdString();

    // The backup's log is listed, and its text is sent.
    const QString logs = ask(QStringLiteral("<item channel=\"log\" noofdays=\"30\"/>"));
    ASSERT_TRUE(logs.contains(QStringLiteral("optype=\"Backup\""))) << logs.toStdString();
    const QString file = logs.section(QStringLiteral("filename=\""), 1).section(QLatin1Char('"'), 0, 0);
    ASSERT_FALSE(file.isEmpty());
    const QString details =
        ask(QStringLiteral("<item channel=\"log\" filename=\"%1\" operation=\"Backup\"/>").arg(file));
    EXPECT_TRUE(details.contains(QStringLiteral("note.txt"))) << details.toStdString();
    EXPECT_EQ(details.count(QLatin1Char('\n')), details.count(QStringLiteral("\r\n")));
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"log\" cmd=\"logdelete\" filename=\"%1\" optype=\"1\"/>").arg(file)),
              QStringLiteral("<item cmd=\"ok\"/>"));

    // Log texts come only from the session-log folders, whatever the
    // request names.
    struct Escape
    {
        const char *filename;
        const char *operation;
    };
    for (const Escape &escape : {Escape{"../../../../../../etc/passwd", "Backup"}, Escape{"passwd", "../../../../../../../etc"},
                                 Escape{"/etc/passwd", "Backup"}}) {
        const QString answer = ask(QStringLiteral("<item channel=\"log\" filename=\"%1\" operation=\"%2\"/>")
                                       .arg(QLatin1String(escape.filename), QLatin1String(escape.operation)));
        EXPECT_EQ(answer, QStringLiteral("\r\n")) << escape.filename << " " << escape.operation;
    }

    // A restore destination is kept and told back.
    const QString restored = data() + QStringLiteral("/Restored");
    // (A request with no answer is done when the next one is answered.)
    command("websock", QStringLiteral("<item channel=\"restore\" cmd=\"setpath\" path=\"%1\"/>").arg(restored));
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"restore\" cmd=\"getpath\"/>")),
              QStringLiteral("<item cmd=\"setpath\" path=\"%1\"/>").arg(restored));

    // The folder tree, with a name that needs escaping.
    addFile(QStringLiteral("a \"b\" & <c>.txt"), "odd name", 1600000000);
    const QString tree = ask(QStringLiteral("<item channel=\"treeview\" name=\"%1\"/>").arg(data()));
    EXPECT_TRUE(tree.contains(QStringLiteral("<item type=\"f\" name=\"note.txt\"/>"))) << tree.toStdString();
    EXPECT_TRUE(tree.contains(QStringLiteral("name=\"a &quot;b&quot; &amp; &lt;c&gt;.txt\""))) << tree.toStdString();
    // A listing of the account's side is never answered with a local folder.
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"treeview\" type=\"restore\" name=\"%1\"/>").arg(data())), QStringLiteral("ERROR"));

    // Content that is not in the text transform, and XML that is broken,
    // get no answer; the channel goes on.
    const int broken = command("websock", QStringLiteral("%%% not base64 %%%"), true);
    const int unparsable = command("websock", QStringLiteral("<item channel=\"info\" cmd=\"getsystime\""));
    EXPECT_FALSE(ask(QStringLiteral("<item channel=\"info\" cmd=\"getsystime\"/>")).isEmpty());
    const QJsonObject answers = browserChannel("websock").value(QStringLiteral("answers")).toObject();
    EXPECT_FALSE(answers.contains(QString::number(broken)));
    EXPECT_FALSE(answers.contains(QString::number(unparsable)));
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

TEST_F(RemoteManagement, AWatchingBrowserSeesTheBackupPrepareMoveAndEndAndAnEarlierOneNot)
{
    // A backup while no browser watches leaves nothing for a later one.
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    ASSERT_EQ(backUp(), 0);

    // A backup that moves a file a second on each of its two engines for
    // about twelve seconds, started by the browser.
    for (int part = 0; part < 24; ++part)
        addFile(QStringLiteral("part-%1.bin").arg(part), QByteArray(50 * 1024, char('a' + part)), 1600000000);
    slowTransfers(100 * 1024, 50);
    openBrowser();
    command("progress", QStringLiteral("<item backupsetname=\"Default BackupSet_%1\"/>").arg(kProfile));
    const QStringList items = progressUntilStop(120000);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_TRUE(items.first().startsWith(QStringLiteral("<item desc=\"MSG_PREP_FILE_LIST\" fname=\"\""))) << items.first().toStdString();
    const QStringList moving = items.filter(QStringLiteral("desc=\"\" fname=\"/"));
    ASSERT_FALSE(moving.isEmpty()) << items.join(QLatin1Char('\n')).toStdString();
    for (const QString &item : items) {
        EXPECT_TRUE(item.contains(QStringLiteral("opType=\"Backup\" username=\"acc\" prgtype=\"1\"")));
        EXPECT_TRUE(item.contains(QStringLiteral("bkpSetName=\"Default BackupSet_%1\"").arg(kProfile)));
    }
    // An item names the file last reported, which may be the unchanged
    // note passing by; the parts are what the run moves.
    const QStringList parts = moving.filter(QStringLiteral("/part-"));
    ASSERT_FALSE(parts.isEmpty()) << items.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(parts.first().contains(QStringLiteral(" type=\"1\""))) << parts.first().toStdString();
    // Throttled: at most one progress item in five seconds of a run that
    // lasted a little longer than its transfer.
    EXPECT_LE(moving.size(), 4) << items.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(items.filter(QStringLiteral("?stop")).size(), 1);
    ASSERT_TRUE(waitFor([&] { return statuses().size() >= 4; }, 30000));
}

// The dashboard's folder chooser and a restore it asks for: the file comes
// back into the chosen folder for the profile's user, and the watching
// browser sees the restore move and end.
TEST_F(RemoteManagement, ABrowsersRestoreBringsTheFileBackIntoTheChosenFolderWithItsProgress)
{
    const QString note = addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    ASSERT_EQ(backUp(), 0);
    openBrowser();

    // The top of the tree: the home's five folders, a blank line between
    // two, then the system's own drive.
    const QString top = ask(QStringLiteral("<item channel=\"treeview\" name=\"root\"/>"));
    const QStringList lines = top.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 11) << top.toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("<item type=\"d\" name=\"%1/Documents/\"/>").arg(home()));
    EXPECT_TRUE(lines.at(1).isEmpty());
    EXPECT_EQ(lines.at(8), QStringLiteral("<item type=\"d\" name=\"%1/Library/\"/>").arg(home()));
    EXPECT_EQ(lines.at(9), QStringLiteral("<item type=\"drive\" name=\"/\"/>"));

    const QString restored = home() + QStringLiteral("/Restored");
    QDir().mkpath(restored);
    giveTree(restored);
    QString stored;
    const QString base = storage() + QStringLiteral("/acc/home");
    for (QDirIterator files(base, QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
        const QString path = files.next();
        if (path.endsWith(note.mid(root.path().size())))
            stored = path.mid(base.size());
    }
    ASSERT_FALSE(stored.isEmpty());
    command("websock", QStringLiteral("<item channel=\"restore\" cmd=\"restore\" path=\"%1\" content=\"%2:24\"/>").arg(restored, stored));
    ASSERT_TRUE(waitFor([&] { return readAll(restored + QStringLiteral("/note.txt")) == QByteArray("a note for the dashboard"); }, 120000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(QFileInfo(restored + QStringLiteral("/note.txt")).ownerId(), kAliceUid);
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"restore\" cmd=\"getpath\"/>")), QStringLiteral("<item cmd=\"setpath\" path=\"%1\"/>").arg(restored));
    const QStringList items = progressUntilStop(60000);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_TRUE(items.last().contains(QStringLiteral("opType=\"Restore\" username=\"acc\" prgtype=\"3\""))) << items.last().toStdString();
}

TEST_F(RemoteManagement, TheLastThirtyDaysOfLogsReachTheDashboardAtStartAndNewOnesFollow)
{
    leaveDashboardLogIndex();
    addFile(QStringLiteral("note.txt"), "a note for the dashboard", 1600000000);
    startDaemon();
    signInWithDashboard();
    const auto logs = [&] { return computer().value(QStringLiteral("logs")).toArray(); };
    ASSERT_TRUE(waitFor([&] { return !logs().isEmpty(); }, 60000)) << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();
    ASSERT_EQ(logs().size(), 1) << QJsonDocument(logs()).toJson().toStdString();
    const QJsonObject old = logs().first().toObject();
    EXPECT_EQ(old.value(QStringLiteral("filename")).toString(), QStringLiteral("log-2-days"));
    EXPECT_EQ(old.value(QStringLiteral("optype")).toString(), QStringLiteral("Backup"));
    EXPECT_EQ(old.value(QStringLiteral("alert")).toString(), QStringLiteral("109"));
    EXPECT_EQ(old.value(QStringLiteral("prof")).toString(), kProfile);
    EXPECT_FALSE(old.value(QStringLiteral("mpc")).toString().isEmpty());

    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(waitFor([&] { return logs().size() == 2; }, 30000)) << QJsonDocument(logs()).toJson().toStdString();
    const QJsonObject fresh = logs().last().toObject();
    EXPECT_EQ(fresh.value(QStringLiteral("status")).toString(), QStringLiteral("Success"));
    EXPECT_FALSE(fresh.contains(QStringLiteral("alert")));
    EXPECT_EQ(fresh.value(QStringLiteral("files")).toString(), QStringLiteral("1"));
}

// The application's notice of a changed log list sends the profile's
// recent logs to the dashboard at once; the report's own names of an
// account and profile count for nothing, the connection's do.
TEST_F(RemoteManagement, TheApplicationsLogNoticeSendsTheNewLogsToTheDashboardForTheConnectionsOwnProfile)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const auto logs = [&] { return computer().value(QStringLiteral("logs")).toArray(); };
    const qsizetype before = logs().size();
    const QString index = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/LOGXML/01-02-2020.xml");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(index).path()));
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<records><record><datetime>%1</datetime><uname>acc</uname><files>4</files><status>Success</status>"
                              "<duration>00:00:02</duration><optype>1</optype><logfile>/x/Backup/log-noticed</logfile>"
                              "<alert></alert><size>10</size><backedupfiles>4</backedupfiles></record></records>")
                   .arg(QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")))
                   .toUtf8());
    file.close();
    giveTree(home() + QStringLiteral("/.local"));
    client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), QStringLiteral("bob")},
                                                 {QStringLiteral("UserName"), QStringLiteral("someone")},
                                                 {QStringLiteral("ChannelType"), QStringLiteral("LogChanged")}});
    ASSERT_TRUE(waitFor([&] { return logs().size() > before; }, 30000)) << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_EQ(logs().last().toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("log-noticed"));
    EXPECT_EQ(logs().last().toObject().value(QStringLiteral("prof")).toString(), kProfile);
}

TEST_F(RemoteManagement, ThePageShowsTheComputerAndItsBackupNowButtonBacksItUp)
{
    for (int part = 0; part < 12; ++part)
        addFile(QStringLiteral("part-%1.bin").arg(part), QByteArray(50 * 1024, char('a' + part)), 1600000000);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const QString empty = page();
    EXPECT_TRUE(empty.contains(QStringLiteral("<title>Kavora dashboard</title>")));
    EXPECT_TRUE(empty.contains(QStringLiteral("no backup yet"))) << empty.toStdString();
    EXPECT_TRUE(empty.contains(QStringLiteral("profile %1").arg(kProfile)));
    EXPECT_TRUE(empty.contains(QStringLiteral(">Backup Now</button>")));
    EXPECT_TRUE(empty.contains(QStringLiteral(">Stop</button>")));
    // The page watches as a browser: the hub starts that browser's channels.
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Start operation channels for browser: dashboard-page")); }));

    // About twenty-four seconds of moving, long enough for a browser to
    // start and draw the page.
    slowTransfers(100 * 1024, 25);
    page(QStringLiteral("/dashboard/page/backup"), QStringLiteral("user=acc&stage=%1%2&profile=%2").arg(kMachineId, kProfile));
    // Files move: the page shows how far the backup is.
    ASSERT_TRUE(waitFor([&] { return page().contains(QStringLiteral("% &mdash; ")); }, 60000, kPagePollMs)) << page().toStdString();
    const QString running = page();
    EXPECT_TRUE(running.contains(QStringLiteral("backup running since"))) << running.toStdString();
    if (!QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()) {
        const QString folder = builtProgram(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        EXPECT_EQ(drawInBrowser(QStringLiteral("https://127.0.0.1:%1/").arg(service.port()), folder + QStringLiteral("/dashboard-backup.png"), 1100, 700),
                  QString());
    }
    ASSERT_TRUE(waitFor([&] { return page().contains(QStringLiteral("last backup succeeded")); }, 90000, kPagePollMs))
        << page().toStdString();
    EXPECT_TRUE(waitFor([&] { return page().contains(QStringLiteral("Backup &middot; Success")); }, 20000, kPagePollMs))
        << page().toStdString();
    EXPECT_TRUE(page().contains(QStringLiteral("<p class=\"progress\">idle</p>"))) << page().toStdString();
}

// A computer whose backups ran before it reached the dashboard posted no
// status for them: its card tells the last one from its logs, and writes
// its times as the programs do.
TEST_F(RemoteManagement, ThePageTellsTheLastBackupFromTheLogsOfAComputerThatPostedNoStatus)
{
    leaveDashboardLogIndex();
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("logs")).toArray().isEmpty(); }, 60000));
    ASSERT_TRUE(statuses().isEmpty()) << "no backup ran while it was connected";
    const QString shown = page();
    EXPECT_FALSE(shown.contains(QStringLiteral("no backup yet"))) << shown.toStdString();
    const QDateTime twoDaysAgo =
        QDateTime::fromString(computer().value(QStringLiteral("logs")).toArray().last().toObject().value(QStringLiteral("datetime")).toString(),
                              QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    ASSERT_TRUE(twoDaysAgo.isValid());
    const QString when = QLocale::c().toString(twoDaysAgo, QStringLiteral("MMM d, yyyy h:mm AP"));
    EXPECT_TRUE(shown.contains(QStringLiteral("last backup: Failure at %1").arg(when))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("<li>%1 &middot; Backup &middot; Failure").arg(when))) << shown.toStdString();
}

TEST_F(RemoteManagement, LinksPlantedInTheProfilesTreeAndASecondUsersFolderGiveTheDashboardNothingOfTheirs)
{
    // Root's own files, which the profile's user may not read.
    const QString secrets = root.filePath(QStringLiteral("secrets"));
    QDir().mkpath(secrets);
    const QString secret = secrets + QStringLiteral("/secret.txt");
    const QString index = secrets + QStringLiteral("/index.xml");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SECRET-OF-ROOT\n");
        QFile xml(index);
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write(QStringLiteral("<records><record><datetime>%1</datetime><uname>acc</uname><optype>1</optype>"
                                 "<logfile>/x/Backup/SECRET-OF-ROOT</logfile></record></records>")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")))
                      .toUtf8());
    }
    for (const QString &path : {secrets, secret, index})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), path == secrets ? 0700 : 0600), 0);
    // The profile's user plants links to them where the dashboard's
    // requests read and write for her.
    const QString sessions = home() + QStringLiteral("/.local/state/kavora/logs/Sessions");
    const QString account = home() + QStringLiteral("/.local/share/kavora/acc");
    for (const QString &folder : {sessions + QStringLiteral("/Backup"), sessions + QStringLiteral("/LOGXML"), account})
        QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(secret, sessions + QStringLiteral("/Backup/planted")));
    ASSERT_TRUE(QFile::link(index, sessions + QStringLiteral("/LOGXML/01-01-2020.xml")));
    ASSERT_TRUE(QFile::link(secret, account + QStringLiteral("/RestorePath")));
    giveTree(home() + QStringLiteral("/.local"));
    for (const QString &link : {sessions + QStringLiteral("/Backup/planted"), sessions + QStringLiteral("/LOGXML/01-01-2020.xml"),
                                account + QStringLiteral("/RestorePath")})
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kAliceUid, kAliceUid), 0);

    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    openBrowser();
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"log\" filename=\"planted\" operation=\"Backup\"/>")), QStringLiteral("\r\n"));
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"log\" noofdays=\"30\"/>")), QStringLiteral("\r\n"));
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"treeview\" name=\"%1\"/>").arg(secrets)), QStringLiteral("<item type=\"\" name=\"\"/>\r\n"));
    // Nor does a second user's private folder show.
    const QString bobs = root.filePath(QStringLiteral("home/bob/private"));
    QDir().mkpath(bobs);
    QFile(bobs + QStringLiteral("/letter.txt")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chown(QFile::encodeName(bobs).constData(), kAliceUid + 1, kAliceUid + 1), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(bobs).constData(), 0700), 0);
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"treeview\" name=\"%1\"/>").arg(bobs)), QStringLiteral("<item type=\"\" name=\"\"/>\r\n"));
    const QString getpath = ask(QStringLiteral("<item channel=\"restore\" cmd=\"getpath\"/>"));
    EXPECT_FALSE(getpath.contains(QLatin1String("SECRET"))) << getpath.toStdString();
    // A new destination is written with her rights: not through her link
    // into root's file, which stays as it was.
    command("websock", QStringLiteral("<item channel=\"restore\" cmd=\"setpath\" path=\"%1/Restored\"/>").arg(home()));
    EXPECT_EQ(ask(QStringLiteral("<item channel=\"restore\" cmd=\"getpath\"/>")), QStringLiteral("<item cmd=\"setpath\" path=\"\"/>"));
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("The restore destination could not be written.")));
    EXPECT_EQ(readAll(secret), QByteArray("SECRET-OF-ROOT\n"));
    EXPECT_EQ(QFileInfo(secret).ownerId(), 0u);
    EXPECT_FALSE(computer().value(QStringLiteral("logs")).toArray().size() > 0
                 && QJsonDocument(computer().value(QStringLiteral("logs")).toArray()).toJson().contains("SECRET"));
}

TEST_F(RemoteManagement, TheDashboardsErrorReportCarriesTheMessageAndNoSecretOfTheAccount)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    QFile operationTrace(root.filePath(QStringLiteral("var/log/kavora/OperationTrace.log")));
    ASSERT_TRUE(operationTrace.open(QIODevice::Append));
    // Written for the profile, as the daemon's lines are: the report takes
    // the lines of the profile's field.
    operationTrace.write("Tue Mar 5 2024 02:07:09 PM : [profile=alice] a careless line of acc with pw1 in it \n");
    operationTrace.close();
    openBrowser();
    // The request names another account: the report is about the channel's.
    command("websock", QStringLiteral("<item channel=\"info\" cmd=\"senderr\" email=\"alice@example.com\" cno=\"555 0100\" "
                                      "tno=\"\" msg=\"Backups stop at night.\" userName=\"someone\" profile=\"bob\"/>"));
    const auto reports = [&] {
        QList<QJsonObject> found;
        for (const QJsonObject &request : service.requests())
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/Notify_unicode"))
                found.append(request);
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return !reports().isEmpty(); }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QJsonObject sent = reports().first();
    EXPECT_EQ(sent.value(QStringLiteral("query")).toObject().value(QStringLiteral("user_email")).toString(), QStringLiteral("alice@example.com"));
    const QString report = sent.value(QStringLiteral("parts")).toObject().value(QStringLiteral("errorreport")).toString();
    EXPECT_TRUE(report.contains(QLatin1String("Kavora Username: acc \n"))) << qPrintable(report.left(600));
    EXPECT_TRUE(report.contains(QLatin1String("Backups stop at night.")));
    EXPECT_TRUE(report.contains(QLatin1String("a careless line of acc with <removed> in it"))) << qPrintable(report.left(3000));
    EXPECT_FALSE(report.contains(QLatin1String("pw1")));
    EXPECT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Sending error report response : sent")); }));
}

TEST_F(RemoteManagement, TheDashboardsStopCancelsTheRunningBackupAndItsStatusSaysSo)
{
    for (int part = 0; part < 12; ++part)
        addFile(QStringLiteral("part-%1.bin").arg(part), QByteArray(50 * 1024, char('a' + part)), 1600000000);
    slowTransfers(100 * 1024, 25);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    openBrowser();
    command("progress", QStringLiteral("<item backupsetname=\"Default BackupSet_%1\"/>").arg(kProfile));
    ASSERT_TRUE(waitFor([&] { return statuses().size() == 1; }, 60000));
    // A stop of another kind (a restore's) leaves the backup running.
    command("websock", QStringLiteral("<item channel=\"restore\" cmd=\"stop\" prgtype=\"3\"/>"));
    ASSERT_TRUE(waitFor([&] { return browserChannel("websock").value(QStringLiteral("queue")).toArray().isEmpty(); }));
    command("websock", QStringLiteral("<item channel=\"restore\" cmd=\"stop\" prgtype=\"1\"/>"));
    ASSERT_TRUE(waitFor([&] { return statuses().size() >= 2; }, 60000)) << trace("RemoteTrace.log").toStdString();
    const QJsonObject last = statuses().last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("inprogress")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(last.value(QStringLiteral("status")).toString().startsWith(QLatin1Char('2'))) << last.value(QStringLiteral("status")).toString().toStdString();
    EXPECT_FALSE(profileLogs().contains(QStringLiteral("part-0.bin")) && profileLogs().contains(QStringLiteral("part-11.bin")))
        << "the backup ran to its end";
}

TEST_F(RemoteManagement, AFailedBackupReachesTheDashboardAsAFailureInItsStatusAndItsLogs)
{
    // A set folder the profile's user cannot read fails the backup.
    addFile(QStringLiteral("inside/a.txt"), "a", 1600000000);
    ASSERT_EQ(::chown(QFile::encodeName(data()).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data()).constData(), 0700), 0);
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    ASSERT_EQ(backUp(), 1);
    ASSERT_TRUE(waitFor([&] { return statuses().size() >= 2; }));
    EXPECT_EQ(statuses().last().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("1"));
    const auto logs = [&] { return computer().value(QStringLiteral("logs")).toArray(); };
    ASSERT_TRUE(waitFor([&] { return !logs().isEmpty(); })) << QJsonDocument(computer()).toJson().toStdString();
    const QJsonObject failed = logs().last().toObject();
    EXPECT_EQ(failed.value(QStringLiteral("optype")).toString(), QStringLiteral("Backup"));
    EXPECT_NE(failed.value(QStringLiteral("status")).toString(), QStringLiteral("Success")) << QJsonDocument(failed).toJson().toStdString();
}

} // namespace

TEST_F(RemoteManagement, AdminConsoleRegistersTheSubAccountsProfileWithItsParentAgainAndAgain)
{
    startWithAdministrator();
    const QJsonObject record = adminRegistration();
    EXPECT_EQ(record.value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(record.value(QStringLiteral("aname")).toString(), QStringLiteral("boss"));
    EXPECT_EQ(record.value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_EQ(record.value(QStringLiteral("mid")).toString(), kMachineId);
    EXPECT_EQ(record.value(QStringLiteral("ver")).toString(), QStringLiteral("stova004"));
    // The alive time is the dashboard's clock with web access on and the
    // profile not blocked; no backup yet and no alert.
    const QString alive = record.value(QStringLiteral("at")).toString();
    EXPECT_TRUE(alive.endsWith(QLatin1String("_0"))) << alive.toStdString();
    EXPECT_LE(qAbs(alive.chopped(2).toLongLong() - QDateTime::currentSecsSinceEpoch()), 120) << alive.toStdString();
    EXPECT_EQ(record.value(QStringLiteral("lbs")).toString(), QStringLiteral(" "));
    EXPECT_EQ(record.value(QStringLiteral("as")).toString(), QStringLiteral(" "));
    // The channel's token came from the administrator token exchange, and
    // the registration repeats on its timer while the group is polled.
    EXPECT_GE(adminCount("logins"), 1);
    EXPECT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("registrations")).toInt() >= 3; }, 30000));
    EXPECT_TRUE(waitFor([&] { return adminCount("groupPolls") >= 3; }, 30000));
    EXPECT_GE(adminCount("dataPulls"), 1) << "the parent's data is pulled when the channel starts";
    // A backup's result reaches the console at once, as the last backup
    // status and the last activity.
    addFile(QStringLiteral("note.txt"), "a note for the administrator", 1600000000);
    ASSERT_EQ(backUp(), 0);
    // Its status: the dashboard's seconds, the result and the destination
    // (online).
    EXPECT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("lbs")).toString().endsWith(QLatin1String("_0_0")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_LE(qAbs(adminRegistration().value(QStringLiteral("lbs")).toString().section(QLatin1Char('_'), 0, 0).toLongLong()
                   - QDateTime::currentSecsSinceEpoch()),
              120);
    // An operation report of the profile registers it at once as its last
    // activity.
    const int activities = adminRegistration().value(QStringLiteral("lastActivities")).toInt();
    client.send(QStringLiteral("LogReports"), {{QStringLiteral("userName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
    EXPECT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("lastActivities")).toInt() > activities; }, 30000))
        << trace("RemoteTrace.log").toStdString();
}

// A failed backup raises its alert on the administrator's console until a
// backup succeeds; the alerts the application raises stand beside it, and
// both outlive the daemon (they are the profile's status record).
TEST_F(RemoteManagement, AdminConsoleAFailedBackupsAlertStaysUntilASuccessBesideTheApplicationsAlerts)
{
    addFile(QStringLiteral("inside/a.txt"), "a", 1600000000);
    startWithAdministrator();
    const auto alerts = [&] { return adminRegistration().value(QStringLiteral("alerts")).toString(); };
    const QString noticeAlert = QStringLiteral("<item type=\"2\" errcode=\"201\"/>");
    client.send(QStringLiteral("RegisterAlerts"),
                {{QStringLiteral("UserName"), kAccount},
                 {QStringLiteral("ProfileName"), kProfile},
                 {QStringLiteral("Data"), QVariantList{QVariantMap{{QStringLiteral("AlertString"), QStringLiteral("Show desktop notification option is not selected")},
                                                                   {QStringLiteral("AlertOperation"), true}},
                                                       QVariantMap{{QStringLiteral("AlertString"), QStringLiteral("There are no scheduled jobs")},
                                                                   {QStringLiteral("AlertOperation"), true}},
                                                       QVariantMap{{QStringLiteral("AlertString"), QStringLiteral("There are no scheduled jobs")},
                                                                   {QStringLiteral("AlertOperation"), false}}}}});
    ASSERT_TRUE(waitFor([&] { return alerts() == noticeAlert; }, 30000)) << alerts().toStdString() << trace("RemoteTrace.log").toStdString();

    // A set folder the profile's user cannot read fails the backup.
    ASSERT_EQ(::chown(QFile::encodeName(data()).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data()).constData(), 0700), 0);
    ASSERT_EQ(backUp(), 1);
    ASSERT_TRUE(waitFor([&] { return alerts().contains(QLatin1String("type=\"1\"")); }, 30000)) << alerts().toStdString();
    EXPECT_TRUE(alerts().contains(noticeAlert)) << alerts().toStdString();
    EXPECT_TRUE(adminRegistration().value(QStringLiteral("lbs")).toString().endsWith(QLatin1String("_1_0")))
        << adminRegistration().value(QStringLiteral("lbs")).toString().toStdString();
    // The record is the profile's own file.
    const QString record = home() + QStringLiteral("/.local/share/kavora/LastOperationStatus.plist");
    EXPECT_EQ(QFileInfo(record).ownerId(), kAliceUid);
    EXPECT_EQ(QFileInfo(record).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ReadOther), 0);

    // The record outlives the daemon: a restarted one registers the same.
    stopDaemon();
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    const int registrations = adminRegistration().value(QStringLiteral("registrations")).toInt();
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("registrations")).toInt() > registrations; }, 60000));
    EXPECT_TRUE(alerts().contains(QLatin1String("type=\"1\""))) << alerts().toStdString();
    EXPECT_TRUE(adminRegistration().value(QStringLiteral("lbs")).toString().endsWith(QLatin1String("_1_0")));

    // A success clears the backup's alert only.
    ASSERT_EQ(::chown(QFile::encodeName(data()).constData(), kAliceUid, kAliceUid), 0);
    ASSERT_EQ(backUp(), 0);
    EXPECT_TRUE(waitFor([&] { return alerts() == noticeAlert; }, 30000)) << alerts().toStdString();
    EXPECT_TRUE(adminRegistration().value(QStringLiteral("lbs")).toString().endsWith(QLatin1String("_0_0")));
}

// A profile that has run nothing since installation reports the settings it
// leaves off to the administrator's console: here the desktop notice is
// chosen, but not the start of missed backups, and no schedule is made.
TEST_F(RemoteManagement, AdminConsoleAFreshProfileReportsTheSettingsItLeavesOff)
{
    ASSERT_TRUE(QFile::remove(statusRecord()));
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), 1}, {QStringLiteral("startMissedJobState"), 0}});
    giveTree(home() + QStringLiteral("/.local"));
    startWithAdministrator();
    const auto alerts = [&] { return adminRegistration().value(QStringLiteral("alerts")).toString(); };
    EXPECT_TRUE(waitFor([&] { return alerts() == QStringLiteral("<item type=\"2\" errcode=\"202\"/><item type=\"2\" errcode=\"203\"/>"); },
                        30000))
        << alerts().toStdString() << trace("RemoteTrace.log").toStdString();
    // They are the profile's record now, its own file.
    EXPECT_EQ(QFileInfo(statusRecord()).ownerId(), kAliceUid);
}

// The notification options are read with the profile's rights: a link the
// user planted in their place, to root's file with every option on, gives
// nothing of root's, and the profile reports them as left off.
TEST_F(RemoteManagement, AdminConsoleHostileUserAPlantedLinkToRootsNotificationOptionsIsNotRead)
{
    ASSERT_TRUE(QFile::remove(statusRecord()));
    writePlist(QStringLiteral("srv/root-only/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("desktopNotfnState"), 1}, {QStringLiteral("startMissedJobState"), 1}});
    const QString rootOnly = root.filePath(QStringLiteral("srv/root-only"));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    const QByteArray kept = readAll(rootOnly + QStringLiteral("/NotificationDetails.plist"));
    const QString options = home() + QStringLiteral("/.local/share/kavora/acc/NotificationDetails.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(options).path()));
    ASSERT_TRUE(QFile::link(rootOnly + QStringLiteral("/NotificationDetails.plist"), options));
    giveTree(home() + QStringLiteral("/.local"));
    ASSERT_EQ(::lchown(QFile::encodeName(options).constData(), kAliceUid, kAliceUid), 0);
    startWithAdministrator();
    const auto alerts = [&] { return adminRegistration().value(QStringLiteral("alerts")).toString(); };
    EXPECT_TRUE(waitFor([&] { return alerts().contains(QLatin1String("errcode=\"201\"")) && alerts().contains(QLatin1String("errcode=\"202\"")); },
                        30000))
        << alerts().toStdString() << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(readAll(rootOnly + QStringLiteral("/NotificationDetails.plist")), kept);
    EXPECT_TRUE(QFileInfo(options).isSymLink());
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// The computer is renamed: the administrator's channel notices it at its
// next registration, and the account's hub registers the computer again
// under its new name.
TEST_F(RemoteManagement, AdminConsoleARenamedComputerIsRegisteredAgainUnderItsNewName)
{
    startWithAdministrator();
    root.writeFile(QStringLiteral("etc/machine-info"), "PRETTY_HOSTNAME=\"Renamed Box\"\n");
    // A hub registers once at its start (the sign-in's join may start one
    // late); the rename makes one more registration than starts.
    const auto registeredAgain = [&] {
        return traced(QStringLiteral("Registering MacID: ")) > traced(QStringLiteral("Connected Channels for remote web access start."));
    };
    EXPECT_TRUE(waitFor(registeredAgain, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return computer().value(QStringLiteral("hname")).toString() == QLatin1String("RenamedBox"); }, 30000))
        << QJsonDocument(computer()).toJson().toStdString() << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("hname")).toString() == QLatin1String("RenamedBox"); }, 30000));
    EXPECT_EQ(traced(QStringLiteral("Machine name changed, updating machine name in account dashboard from admin timer")), 1);
}

// At sign-in the administrator's data is pulled for its locks while the
// account's locks are not known here; once they are, no such pull.
TEST_F(RemoteManagement, AdminConsoleASignInPullsTheLocksOnlyWhileTheyAreNotKnownHere)
{
    control(QStringLiteral("admin/data"),
            QStringLiteral("parent=boss&xml=") + formValue(QStringLiteral("<Admin><User id=\"acc\"><lock value=\"0000001000000000000000000000000000\"/></User></Admin>")));
    startWithAdministrator();
    // The channel's start pulled the locks, and so did the sign-in's join
    // when the sign-in came before the profile's hub.
    const QString pulled = QStringLiteral("Admin Console Propagation Data pulled for user : acc");
    const int starts = trace("RemoteTrace.log").contains(QStringLiteral("(Different User Case On normal login)")) ? 2 : 1;
    ASSERT_TRUE(waitFor([&] { return traced(pulled) >= starts; }, 30000)) << trace("RemoteTrace.log").toStdString();
    ASSERT_EQ(locks().value(QStringLiteral("chk_autopause")).toInt(), 1);

    const QString lockPull = QStringLiteral("Pulling lock details for user acc profile ") + kProfile;
    const QString handled = QStringLiteral("Cdp can intialize as autologin not found within 10 secs for user acc profile ") + kProfile;
    const auto autoLogin = [&] {
        const int before = traced(handled);
        client.send(QStringLiteral("AutoLogin"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
        ASSERT_TRUE(waitFor([&] { return traced(handled) > before; }, 30000)) << trace("RemoteTrace.log").toStdString();
    };
    // Known locks: no pull of its own.
    ASSERT_NO_FATAL_FAILURE(autoLogin());
    EXPECT_EQ(traced(lockPull), 0);

    // Locks not known (past the repeat window of a sign-in): pulled, ids
    // and locks only. The pull traces before it writes the locks: the file
    // goes after the window, when a start's late write is long done.
    QThread::msleep(11000);
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"))));
    ASSERT_NO_FATAL_FAILURE(autoLogin());
    EXPECT_EQ(traced(lockPull), 1);
    EXPECT_TRUE(waitFor([&] { return locks().value(QStringLiteral("chk_autopause")).toInt() == 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(pulled), starts + 1);
}

// The lock pull of a sign-in records the ids of the parent's settings
// without applying them, but the notice switch and the cleanup options it
// carries hold at once, and so does an install order, which then goes to
// the profile's monitor (and clears the daemon's start record, so that the
// restart after the installation is no quick restart); every page of the
// application reloads its locks.
// A fresh installation leaves its marker (the package's postinst): the
// administrator's install order the first pull finds is the one that
// installed this computer. It is recorded as carried out, not carried out
// again, and the marker goes; a later order runs as usual.
TEST_F(RemoteManagement, AdminConsoleAFreshInstallationsMarkerRecordsTheWaitingInstallOrderInsteadOfRunningIt)
{
    const QString marker = root.writeFile(QStringLiteral("var/lib/kavora/NewInstall"), QByteArray());
    control(QStringLiteral("admin/data"),
            QStringLiteral("parent=boss&xml=")
                + formValue(QStringLiteral("<Admin><User id=\"acc\"><install type=\"install\" id=\"30\"/></User></Admin>")));
    startWithAdministrator();
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Skipping remoteInstall as new installation already performed")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(QFile::exists(marker));
    const auto recorded = [&] {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/AdminRemoteInstallDetails.plist")))
            .toMap()
            .value(QStringLiteral("boss"))
            .toMap()
            .value(QStringLiteral("install"))
            .toLongLong();
    };
    EXPECT_EQ(recorded(), 30);
    EXPECT_EQ(traced(QStringLiteral("Installing app from admin propagation for parent account : boss")), 0);
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"))));

    // The next order of the administrator is carried out.
    control(QStringLiteral("admin/data"),
            QStringLiteral("parent=boss&xml=")
                + formValue(QStringLiteral("<Admin><User id=\"acc\"><install type=\"install\" id=\"31\"/></User></Admin>")));
    QThread::msleep(11000);
    client.send(QStringLiteral("AutoLogin"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Installing app from admin propagation for parent account : boss")) == 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(recorded(), 31);
    EXPECT_EQ(traced(QStringLiteral("Skipping remoteInstall as new installation already performed")), 1);
}

TEST_F(RemoteManagement, AdminConsoleASignInsLockPullAppliesTheNoticeSwitchCleanupAndInstallButNoSetting)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap()}});
    giveTree(home() + QStringLiteral("/.config"));
    const QString lockOnly = QStringLiteral("<lock value=\"0000001000000000000000000000000000\"/>");
    control(QStringLiteral("admin/data"),
            QStringLiteral("parent=boss&xml=") + formValue(QStringLiteral("<Admin><User id=\"acc\">%1</User></Admin>").arg(lockOnly)));
    startWithAdministrator();
    const QString pulled = QStringLiteral("Admin Console Propagation Data pulled for user : acc");
    const int starts = trace("RemoteTrace.log").contains(QStringLiteral("(Different User Case On normal login)")) ? 2 : 1;
    ASSERT_TRUE(waitFor([&] { return traced(pulled) >= starts; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const int throttleBefore = throttle();
    ASSERT_NE(throttleBefore, 33);
    const QString startRecord = root.filePath(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"));
    ASSERT_TRUE(QFile::exists(startRecord));
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));

    control(QStringLiteral("admin/data"),
            QStringLiteral("parent=boss&xml=")
                + formValue(QStringLiteral("<Admin><User id=\"acc\">%1"
                                           "<slide_throttle type=\"set\" value=\"33\" id=\"20\"/>"
                                           "<noti type=\"noti\" value=\"0\" id=\"21\"/>"
                                           "<arch_cleanup_checked type=\"arch_cleanup\" value=\"1\" id=\"22\"/>"
                                           "<freq_days type=\"arch_cleanup\" value=\"9\" id=\"23\"/>"
                                           "<install type=\"install\" id=\"30\"/></User></Admin>")
                                .arg(lockOnly)));
    // Past the repeat window of a sign-in, with the locks not known here.
    QThread::msleep(11000);
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"))));
    client.send(QStringLiteral("AutoLogin"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Admin Console Propagation Remote install Data pulled for parent account : boss")) == 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("Pulling lock details for user acc profile ") + kProfile), 1);
    // Read before any other request of the application's connection.
    EXPECT_TRUE(readNoticesUntil(client, [](const QVariantMap &notice) {
        return notice.value(QStringLiteral("ChannelType")).toString() == QLatin1String("UpdateLockDetails")
               && notice.value(QStringLiteral("tabType")).toString() == QLatin1String("AllTabs");
    }, 10000));

    const auto noticeSwitch = [&] {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"))).toMap();
    };
    EXPECT_TRUE(waitFor([&] { return noticeSwitch().contains(QStringLiteral("adminNotificationEnableState")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(noticeSwitch().value(QStringLiteral("adminNotificationEnableState")).toInt(), 0);
    const QVariantMap mine = PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap();
    EXPECT_TRUE(mine.value(QStringLiteral("AutomaticSync")).toBool()) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(mine.value(QStringLiteral("mNumberOfDays")).toInt(), 9);
    EXPECT_EQ(throttle(), throttleBefore) << "a setting of the lock pull is recorded, not applied";
    EXPECT_EQ(locks().value(QStringLiteral("chk_autopause")).toInt(), 1);

    EXPECT_TRUE(readNoticesUntil(monitor, [](const QVariantMap &notice) {
        return notice.value(QStringLiteral("ChannelType")).toString() == QLatin1String("remoteInstall");
    }, 10000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("Installing app from admin propagation for parent account : boss")), 1);
    EXPECT_FALSE(QFile::exists(startRecord));

    // The setting's id is taken all the same: the next pull does not apply it.
    EXPECT_EQ(PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/AdminConsolePropagationDetails.plist")))
                  .toMap()
                  .value(kProfile)
                  .toMap()
                  .value(QStringLiteral("slide_throttle"))
                  .toLongLong(),
              20);
}

// The administrator's console moved to another host: a sign-in that names
// it stops the old channel and starts one there, which registers the
// profile and polls the group; no channel of the old host is left.
TEST_F(RemoteManagement, AdminConsoleASignInNamingANewAdministratorHostMovesTheChannelThere)
{
    startWithAdministrator();
    ASSERT_TRUE(waitFor([&] { return adminCount("groupPolls") >= 1; }, 30000));
    const QString path = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap details = PropertyList::readFile(path).toMap();
    details.insert(QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("localhost"));
    ASSERT_TRUE(PropertyList::writeFile(path, details));
    const int registrations = adminRegistration().value(QStringLiteral("registrations")).toInt();
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("resetAdminChannelForAdmin boss SubAccount = acc Host localhost")) == 1; }, 60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Stop AdminConsole Channel. \t\t\tParentAccount: boss")) == 1; }, 30000));
    EXPECT_TRUE(waitFor([&] {
        return traced(QStringLiteral("AdminConsoleChannel started with new HTTPS flow with https ip localhost for admin account boss")) == 1;
    }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("registrations")).toInt() >= registrations + 3; }, 30000));
    const int polls = adminCount("groupPolls");
    EXPECT_TRUE(waitFor([&] { return adminCount("groupPolls") >= polls + 2; }, 30000));
    EXPECT_EQ(traced(QStringLiteral("AdminConsole channel Start.")), 2) << "one channel at a time";
    EXPECT_EQ(daemonThreadsNamed("RemoteManagemen"), 1);
}

TEST_F(RemoteManagement, AdminConsoleARefusedTokenIsRenewedByTheAdministratorTokenExchangeAndThePollsGoOn)
{
    // The channel of the daemon's start alone: a sign-in's own start of the
    // channel would fetch a token of its own at a time of its choosing.
    leaveSubAccountSignInFiles();
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return !adminRegistration().isEmpty(); }, 60000)) << trace("RemoteTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return adminCount("groupPolls") >= 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    // The poll takes the refusal: the registrations beside it do not renew
    // the token.
    control(QStringLiteral("refuse"), QStringLiteral("user=boss%23admin&count=1&only=poll"));
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Reset server time for admin channel : (a token)")) == 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    const int polls = adminCount("groupPolls");
    EXPECT_TRUE(waitFor([&] { return adminCount("groupPolls") >= polls + 3; }, 30000));
    EXPECT_EQ(adminCount("refused"), 1);
    EXPECT_EQ(traced(QStringLiteral("Admin Channel Reset Server time called")), 1) << "one refusal, one renewal";
    // The renewal went through the administrator token exchange. The
    // sign-in may make one more exchange of its own, late under load (each
    // is traced once answered), so the count is of those and the renewal.
    const auto exchanges = [&] { return traced(QStringLiteral("Fetching ST data for admin access on")) + 1; };
    EXPECT_TRUE(waitFor([&] { return adminCount("logins") == exchanges(); }, 30000))
        << adminCount("logins") << " token exchanges, " << exchanges() << " expected\n"
        << trace("RemoteTrace.log").toStdString();
}

// A service can lose a request: the group poll it never answers is given up
// at the poll's time-out, and the next poll, and the group message it
// carries, follow.
TEST_F(RemoteManagement, AdminConsoleALostGroupPollIsGivenUpAndThePollsGoOn)
{
    startWithAdministrator();
    ASSERT_TRUE(waitFor([&] { return adminCount("groupPolls") >= 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    control(QStringLiteral("lose"), QStringLiteral("user=boss%23admin&count=1"));
    ASSERT_TRUE(waitFor([&] { return adminCount("lostPolls") == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const int polls = adminCount("groupPolls");
    adminGroupMessage({QStringLiteral("<item pusers=\"acc\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"55\" id=\"7\"/>")});
    EXPECT_TRUE(waitFor([&] { return throttle() == 55; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_GE(adminCount("groupPolls"), polls + 1);
    EXPECT_GE(traced(QStringLiteral("while polling admin server ParentAccount: boss")), 1) << "the lost poll's end is traced";
}

TEST_F(RemoteManagement, AdminConsoleAGroupMessageChangesTheTargetedSubAccountsSettingsOnceAndLocksTheOthers)
{
    startWithAdministrator();
    ASSERT_NE(throttle(), 35);
    const int received = traced(QStringLiteral("Admin Console Propagation Data received for ParentAccount: boss"));
    adminGroupMessage({QStringLiteral("<item pusers=\"someone,acc\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"chk_autopause\" value=\"0\" id=\"3\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"35\" id=\"4\"/>"),
                       QStringLiteral("<item lousers=\"acc\" key=\"6,9\"/>")});
    ASSERT_TRUE(waitFor([&] { return throttle() == 35; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(limits().value(QStringLiteral("EnableBandwidthThrottleKey")).toBool());
    // A targeted sub-account takes the items, not the lock orders of the
    // same message.
    EXPECT_TRUE(locks().isEmpty());

    // The same ids again (a repeat) change nothing; an older one neither.
    adminGroupMessage({QStringLiteral("<item pusers=\"all\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"60\" id=\"4\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"70\" id=\"2\"/>")});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Admin Console Propagation Data received for ParentAccount: boss")) >= received + 2; }, 30000));
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("slide_throttle is not newer than the change already taken")) >= 2; }, 30000));
    EXPECT_EQ(throttle(), 35);

    // A message for others locks this sub-account; the lock holds against
    // the settings page, and an unlock order lifts it.
    adminGroupMessage({QStringLiteral("<item pusers=\"someone\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"80\" id=\"9\"/>"),
                       QStringLiteral("<item lousers=\"all\" key=\"6,9\"/>")});
    ASSERT_TRUE(waitFor([&] { return locks().value(QStringLiteral("chk_autopause")).toBool(); }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(locks().value(QStringLiteral("exclude")).toBool());
    // The application is told, per lock, which of its pages reloads.
    QMap<QString, QString> pages;
    readNoticesUntil(client, [&](const QVariantMap &notice) {
        if (notice.value(QStringLiteral("ChannelType")).toString() == QLatin1String("UpdateLockDetails"))
            pages.insert(notice.value(QStringLiteral("Key")).toString(), notice.value(QStringLiteral("tabType")).toString());
        return pages.size() == 2;
    });
    EXPECT_EQ(pages, (QMap<QString, QString>{{QStringLiteral("chk_autopause"), QStringLiteral("set")},
                                             {QStringLiteral("exclude"), QStringLiteral("exc")}}));
    EXPECT_EQ(throttle(), 35) << "the items were for another sub-account";
    adminGroupMessage({QStringLiteral("<item ulusers=\"acc\" key=\"6\"/>")});
    EXPECT_TRUE(waitFor([&] { return locks().contains(QStringLiteral("chk_autopause")) && !locks().value(QStringLiteral("chk_autopause")).toBool(); }, 30000));
    EXPECT_TRUE(locks().value(QStringLiteral("exclude")).toBool()) << "only the named lock is lifted";
}

// The administrator's install order reaches the targeted sub-account's
// monitor, whose update check installs only a signed, newer release; the
// same order again, or one for other sub-accounts, does not.
TEST_F(RemoteManagement, AdminConsoleAnInstallOrderReachesTheTargetedSubAccountsMonitorOncePerOrder)
{
    startWithAdministrator();
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
    const auto installOrdered = [&] { return received(monitor, QStringLiteral("RemoteManage")); };
    adminGroupMessage({QStringLiteral("<item pusers=\"someone,acc\"/>"), QStringLiteral("<item type=\"install\" id=\"5\"/>")});
    EXPECT_TRUE(installOrdered()) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("Installing app from admin propagation for parent account : boss")), 1);

    adminGroupMessage({QStringLiteral("<item pusers=\"all\"/>"), QStringLiteral("<item type=\"install\" id=\"5\"/>")});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Remote install order 5 of ParentAccount: boss already taken")) == 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    const QString message = QStringLiteral("Admin Console Propagation Data received for ParentAccount: boss");
    const int messages = traced(message);
    adminGroupMessage({QStringLiteral("<item pusers=\"someone\"/>"), QStringLiteral("<item type=\"install\" id=\"6\"/>")});
    ASSERT_TRUE(waitFor([&] { return traced(message) > messages; }, 30000));
    EXPECT_FALSE(installOrdered()) << "a repeat and another sub-account's order";
    EXPECT_EQ(traced(QStringLiteral("Installing app from admin propagation for parent account : boss")), 1);
}

TEST_F(RemoteManagement, AdminConsoleTheParentsDataIsPulledAtTheStartWithItsLocksAndSettings)
{
    control(QStringLiteral("admin/data"),
            QStringLiteral("parent=boss&xml=") + formValue(QStringLiteral(
                "<Admin><User id=\"other\"><slide_throttle type=\"set\" value=\"11\" id=\"50\"/></User>"
                "<User id=\"acc\"><lock value=\"0000001000000000000000000000000000\"/>"
                "<chk_autopause type=\"set\" value=\"0\" id=\"5\"/><slide_throttle type=\"set\" value=\"45\" id=\"6\"/></User></Admin>")));
    startWithAdministrator();
    EXPECT_TRUE(waitFor([&] { return throttle() == 45; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(locks().value(QStringLiteral("chk_autopause")).toInt(), 1);
    EXPECT_EQ(locks().value(QStringLiteral("chk_cdp")).toInt(), 0);
    // A later group message with an older id than the pulled one is not
    // taken.
    adminGroupMessage({QStringLiteral("<item pusers=\"acc\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"20\" id=\"6\"/>")});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("slide_throttle is not newer than the change already taken")) >= 1; }, 30000));
    EXPECT_EQ(throttle(), 45);
}

// The administrator's messages only choose among the sub-accounts that
// signed in on this computer: a message for another account, a backup set
// naming a folder the profile's user cannot read (also through a link
// planted in its home) and content that is no packed text change nothing,
// and the channel goes on.
TEST_F(RemoteManagement, AdminConsoleHostileUserMessagesForOthersUnreadablePathsAndBrokenContentChangeNothing)
{
    startWithAdministrator();
    const QString rootOnly = rootOnlyFolderWithPlantedLink();
    const QString link = data() + QStringLiteral("/shortcut");
    const QString setFile = home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist");
    const QStringList setBefore = PropertyList::readFile(setFile).toStringList();
    const int throttleBefore = throttle();

    adminGroupMessage({QStringLiteral("<item pusers=\"mallory\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"12\" id=\"70\"/>")});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Skipping admin Propagation for user : acc")) >= 1; }, 30000));
    for (const QString &path : {rootOnly, link}) {
        SCOPED_TRACE(path.toStdString());
        const int refused = traced(QStringLiteral("Admin console defaultbackupset channel: change refused"));
        // The profile's folder leaves the set and the path comes in.
        adminGroupMessage({QStringLiteral("<item pusers=\"acc\"/>"),
                           QStringLiteral("<item type=\"bkpset_mac\" key=\"Default BackupSet\" value=\"%1\\0 %2\\1\" id=\"%3\"/>")
                               .arg(data(), path)
                               .arg(80 + refused)});
        EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Admin console defaultbackupset channel: change refused")) > refused; }, 30000))
            << trace("RemoteTrace.log").toStdString();
    }
    adminGroupMessage({QStringLiteral("<item pusers=\"acc\"/>")}, true);
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("refused: not a packed text")) >= 1; }, 30000));
    EXPECT_EQ(PropertyList::readFile(setFile).toStringList(), setBefore);
    EXPECT_EQ(throttle(), throttleBefore);
    // The channel goes on: a sound change still lands.
    adminGroupMessage({QStringLiteral("<item pusers=\"acc\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"chk_autopause\" value=\"0\" id=\"90\"/>"),
                       QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"15\" id=\"91\"/>")});
    EXPECT_TRUE(waitFor([&] { return throttle() == 15; }, 30000));
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// An administrator's backup-set text: a path whose first component holds
// ":" lands in the profile's home, and a path on a network share stays out
// of the online set.
TEST_F(RemoteManagement, AdminConsoleAColonPathLandsInTheHomeAndAShareStaysOutOfTheOnlineSet)
{
    startWithAdministrator();
    addFile(QStringLiteral("photos/p.jpg"), "photo");
    const QString share = root.filePath(QStringLiteral("mnt/share"));
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/docs")));
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n41 1 0:60 / %1 rw - cifs //nas/share rw\n").arg(share).toUtf8());
    const QString setFile = home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist");
    const int applied = traced(QStringLiteral("Admin console defaultbackupset channel: change applied"));
    adminGroupMessage({QStringLiteral("<item pusers=\"acc\"/>"),
                       QStringLiteral("<item type=\"bkpset_mac\" key=\"Default BackupSet\" value=\"%1\\0 :Data/photos\\1 %2/docs\\1\" id=\"40\"/>")
                           .arg(data(), share.mid(1))});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Admin console defaultbackupset channel: change applied")) > applied; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    const QStringList set = PropertyList::readFile(setFile).toStringList();
    // The profile's folder leaves the set, and the folder below it comes in.
    EXPECT_TRUE(set.contains(data() + QStringLiteral("/photos"))) << set.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(set.contains(data()));
    EXPECT_FALSE(set.contains(share + QStringLiteral("/docs"))) << set.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("/docs\" stays out of the defaultbackupset"))) << trace("RemoteTrace.log").toStdString();
}

TEST_F(RemoteManagement, AdminConsoleStoppingTheAccountsChannelsStopsTheAdministratorsChannelWithNoSocketLeft)
{
    startWithAdministrator();
    ASSERT_TRUE(waitFor([&] { return adminCount("groupPolls") >= 1; }, 30000));
    // The start-up and the sign-in each start the channel, in either order:
    // the first makes it and the second joins it. The stop comes after
    // both, or the later start would make a new channel after it.
    ASSERT_TRUE(waitFor([&] {
        return traced(QStringLiteral("AdminConsoleChannel started with new HTTPS flow")) == 1
               && traced(QStringLiteral("joins the AdminConsoleChannel of admin account boss")) == 1;
    }, 30000)) << trace("RemoteTrace.log").toStdString();
    client.send(QStringLiteral("StopAllChannel"), {{QStringLiteral("UserName"), kAccount}});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Stop AdminConsole Channel. \t\t\tParentAccount: boss")) >= 1; }))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(connectionsToServiceGone()) << daemonSocketsToService() << " sockets of the daemon left";
    const int polls = adminCount("groupPolls");
    const auto registrations = [&] { return adminRegistration().value(QStringLiteral("registrations")).toInt(); };
    const int registrationsAtStop = registrations();
    const int requestsAtStop = int(service.requests().size());
    EXPECT_TRUE(holdsFor([&] {
        return daemonSocketsToService() == 0 && int(service.requests().size()) == requestsAtStop && adminCount("groupPolls") == polls
               && registrations() == registrationsAtStop;
    }, kQuietAfterStopMs, kSocketPollMs)) << "a connection or an exchange after the stop";
    EXPECT_EQ(adminCount("groupPolls"), polls);
    EXPECT_EQ(registrations(), registrationsAtStop);
    EXPECT_EQ(daemonSocketsToService(), 0);
    EXPECT_EQ(daemonThreadsNamed("RemoteManagemen"), 1);
}

TEST_F(RemoteManagement, TheBrowsersRequestChannelChangesTheSettingsAndTheBackupSetAndTheComputerPushesThemBack)
{
    startAndShowOnTheDashboard();
    openBrowser();
    addFile(QStringLiteral("report.txt"), "report");
    ASSERT_NE(throttle(), 40);
    command("req", QStringLiteral("<item channel=\"settings\" chk_autopause=\"0\" slide_throttle=\"40\"/>"));
    ASSERT_TRUE(waitFor([&] { return throttle() == 40; }, 30000)) << trace("RemoteTrace.log").toStdString();
    // The settings as they now stand go back on the computer's channel.
    EXPECT_TRUE(waitFor([&] {
        return computer().value(QStringLiteral("channels")).toObject().value(QStringLiteral("setting")).toString().contains(
            QLatin1String("slide_throttle=\"40\""));
    }, 30000)) << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();

    // The dashboard keeps the set with its volume name in front of a path.
    const QString set = QStringLiteral("Default BackupSet_") + kProfile;
    control(QStringLiteral("backupset"),
            QStringLiteral("user=acc&stage=%1%2&name=%3&content=%4")
                .arg(kMachineId, kProfile, formValue(set),
                     formValue(QStringLiteral("Startup Disk") + data() + QStringLiteral("\r\n") + data() + QStringLiteral("/report.txt\r\n"))));
    command("req", QStringLiteral("<item channel=\"backupset\" name=\"%1\"/>").arg(set));
    const QString setFile = home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist");
    ASSERT_TRUE(waitFor([&] {
        return PropertyList::readFile(setFile).toStringList() == QStringList{data(), data() + QStringLiteral("/report.txt")};
    }, 30000)) << trace("RemoteTrace.log").toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(setFile).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, kAliceUid) << "the set's file stays the profile's own";
    // The size list has the new set's paths, for the size calculator.
    const QString sizeList = home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist");
    EXPECT_TRUE(waitFor([&] {
        return PropertyList::readFile(sizeList).toMap().keys() == QStringList{data(), data() + QStringLiteral("/report.txt")};
    }, 30000)) << readAll(sizeList).toStdString();
    EXPECT_TRUE(waitFor([&] {
        return computer().value(QStringLiteral("backupsets")).toObject().value(set).toString()
               == data() + QStringLiteral("/\r\n") + data() + QStringLiteral("/report.txt\r\n");
    }, 30000)) << "the computer's set as it now stands";
}

// The dashboard has the profile's settings, schedules and cleanup options
// from the start and again for each new browser, before anything changes.
TEST_F(RemoteManagement, ABrowserShowingTheComputerFindsItsRecordsWithoutAChange)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    openBrowser();
    const auto channels = [&] { return computer().value(QStringLiteral("channels")).toObject(); };
    EXPECT_TRUE(waitFor([&] {
        return channels().value(QStringLiteral("setting")).toString().startsWith(QLatin1String("<item "))
               && channels().value(QStringLiteral("sch")).toString().startsWith(QLatin1String("<item "))
               && !channels().value(QStringLiteral("archivecleanup")).toString().isEmpty();
    }, 30000)) << QJsonDocument(computer()).toJson().toStdString();
    EXPECT_EQ(traced(QStringLiteral("Request queue:")), 0) << "no change made on the computer";
}

// The browser poll lists the device records of adoptions: another
// computer's two days old goes and a fresh one stays; one naming this
// computer and its device goes too, and the account stops here, as a
// computer taken over by another.
TEST_F(RemoteManagement, ADeviceRecordNamingThisComputerStopsTheAccountAndAnOldOneOfAnotherGoes)
{
    writePlist(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"), QVariantMap{{QStringLiteral("device_id"), QStringLiteral("device-7")}});
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto devices = [&] {
        QStringList ids;
        for (const QJsonValue &device : account().value(QStringLiteral("devices")).toArray())
            ids << device.toObject().value(QStringLiteral("did")).toString();
        return ids;
    };
    control(QStringLiteral("device"), QStringLiteral("user=acc&did=device-2&pname=bob&mid=m2&dtime=%1").arg(now - 60));
    control(QStringLiteral("device"), QStringLiteral("user=acc&did=device-3&pname=bob&mid=m3&dtime=%1").arg(now - 3 * 24 * 3600));
    control(QStringLiteral("device"), QStringLiteral("user=acc&did=device-4&pname=bob&mid=m4"));
    ASSERT_TRUE(waitFor([&] { return devices() == QStringList{QStringLiteral("device-2"), QStringLiteral("device-4")}; }, 30000))
        << QJsonDocument(account()).toJson().toStdString() << trace("RemoteTrace.log").toStdString();
    const int polls = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= polls + 2; }, 30000));
    EXPECT_EQ(devices(), (QStringList{QStringLiteral("device-2"), QStringLiteral("device-4")})) << "a fresh record and one without a time stay";
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/MachineAdoptStatus.plist"))));

    // The device's id with another computer's machine id: this computer
    // took the device over from that one, and goes on.
    control(QStringLiteral("device"), QStringLiteral("user=acc&did=device-7&pname=alice&mid=m8&dtime=%1").arg(now));
    const int pollsAfter = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= pollsAfter + 3; }, 30000));
    EXPECT_TRUE(devices().contains(QStringLiteral("device-7")));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/MachineAdoptStatus.plist"))));

    control(QStringLiteral("device"), QStringLiteral("user=acc&did=device-7&pname=alice&mid=%1&dtime=%2").arg(kMachineId).arg(now));
    EXPECT_TRUE(waitFor([&] { return devices().count(QStringLiteral("device-7")) == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/MachineAdoptStatus.plist"))); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Found deviceID:device-7 matches current deviceId :device-7")) == 1; }, 30000));
}

// This computer took over the device of another computer of the account,
// which the dashboard knows: the device record goes on the account's list
// whatever the user chose, so that the other computer stops; that
// computer's backup set, settings and schedule become this profile's unless
// the user chose to keep this computer's own. This computer has the
// device's id from then on, but the record names the other computer: it
// goes on.
TEST_F(RemoteManagement, AdoptingADevicePushesItsRecordAndPullsTheOtherComputersChannelsUnlessSkipped)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    addFile(QStringLiteral("photos/p.jpg"), "photo");
    const QString oldComputer = QStringLiteral("old-mid");
    const auto record = [&](const char *channel, const QString &content) {
        control(QStringLiteral("record"),
                QStringLiteral("user=acc&mid=%1&pname=bob&channel=%2&content=%3").arg(oldComputer, QLatin1String(channel), formValue(content)));
    };
    record("setting", QStringLiteral("<item chk_autopause=\"0\" slide_throttle=\"35\" txt_mpc=\"Old Mac\"/>"));
    record("sch", QStringLiteral("<item bksetname=\"Default BackupSet_bob\" freq=\"17\" nxttrftime=\"03-01-2026 22:15:00\"/>"));
    control(QStringLiteral("backupset"), QStringLiteral("user=acc&stage=%1bob&name=%2&content=%3")
                                             .arg(oldComputer, formValue(QStringLiteral("Default BackupSet_bob")),
                                                  formValue(data() + QStringLiteral("/photos\r\n"))));
    const int throttleBefore = throttle();
    ASSERT_NE(throttleBefore, 35);
    const QString setFile = home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist");
    const QStringList setBefore = PropertyList::readFile(setFile).toStringList();

    const QString details = adoptionDetails();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto adopt = [&](const QString &device, int skip) { adoptDevice(device, oldComputer, now, skip); };
    const auto deviceRecord = [&](const QString &device) {
        for (const QJsonValue &entry : account().value(QStringLiteral("devices")).toArray())
            if (entry.toObject().value(QStringLiteral("did")).toString() == device)
                return entry.toObject();
        return QJsonObject();
    };

    // Keeping this computer's settings: the record still goes, nothing
    // comes from the other computer.
    ASSERT_NO_FATAL_FAILURE(adopt(QStringLiteral("device-8"), 1));
    ASSERT_TRUE(waitFor([&] { return !deviceRecord(QStringLiteral("device-8")).isEmpty(); }, 30000))
        << QJsonDocument(account()).toJson().toStdString() << trace("RemoteTrace.log").toStdString();
    const QJsonObject pushed = deviceRecord(QStringLiteral("device-8"));
    EXPECT_EQ(pushed.value(QStringLiteral("mid")).toString(), oldComputer);
    EXPECT_EQ(pushed.value(QStringLiteral("pname")).toString(), QStringLiteral("bob"));
    EXPECT_EQ(pushed.value(QStringLiteral("dtime")).toInteger(), now);
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(details); }, 30000));
    EXPECT_EQ(traced(QStringLiteral("Pull AllSettingsOnBucketAdoption started")), 0);
    EXPECT_EQ(throttle(), throttleBefore);

    // Taking the other computer's settings over.
    ASSERT_NO_FATAL_FAILURE(adopt(QStringLiteral("device-9"), 0));
    EXPECT_TRUE(waitFor([&] { return throttle() == 35; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return PropertyList::readFile(setFile).toStringList() == QStringList{data() + QStringLiteral("/photos")}; }, 30000))
        << PropertyList::readFile(setFile).toStringList().join(QLatin1Char(' ')).toStdString() << " before: "
        << setBefore.join(QLatin1Char(' ')).toStdString();
    const auto onlineSchedule = [&] {
        client.send(QStringLiteral("ScheduleDetails"), {{QStringLiteral("Action"), QStringLiteral("List")}});
        for (const QVariant &job : nextMessage(QStringLiteral("ScheduleDetails")).value(QStringLiteral("Schedules")).toList())
            if (job.toMap().value(QStringLiteral("backupType")).toInt() == 0)
                return job.toMap();
        return QVariantMap();
    };
    ASSERT_TRUE(waitFor([&] { return onlineSchedule().value(QStringLiteral("selectedDaysForSchedule")).toList() == QVariantList{0, 6}; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(onlineSchedule().value(QStringLiteral("scheduleTime")).toLongLong()).time(), QTime(22, 15));
    EXPECT_FALSE(QFile::exists(details));

    // The record names this computer's device id now, but the other
    // computer: polls go by and this computer goes on.
    ASSERT_FALSE(deviceRecord(QStringLiteral("device-9")).isEmpty());
    const int polls = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= polls + 3; }, 30000));
    EXPECT_FALSE(deviceRecord(QStringLiteral("device-9")).isEmpty());
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/MachineAdoptStatus.plist"))));
    EXPECT_EQ(traced(QStringLiteral("Found deviceID:device-9")), 0);
}

// The take-over is reported at the sign-in, before the account's hub is
// built: the account's mirrors are rebuilt at once, and the device record
// and the other computer's settings wait in the daemon's own folder for the
// hub, whose start sends and pulls them, once.
TEST_F(RemoteManagement, ATakeOverReportedBeforeTheHubIsBuiltIsHandedToItAtItsStart)
{
    // The hub of the sign-in is built after this pause.
    basePreferences.insert(QStringLiteral("RemoteRestartPauseSeconds"), 6);
    writeDaemonPreferences();
    startDaemon();
    const QString oldComputer = QStringLiteral("old-mid");
    control(QStringLiteral("record"), QStringLiteral("user=acc&mid=%1&pname=bob&channel=setting&content=%2")
                                          .arg(oldComputer, formValue(QStringLiteral("<item chk_autopause=\"0\" slide_throttle=\"35\"/>"))));
    ASSERT_NO_FATAL_FAILURE(signInWithDashboard());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(adoptDevice(QStringLiteral("device-6"), oldComputer, now));
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("Adoption waits for the dashboard hub of User: acc")); },
                        20000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(computer().isEmpty()) << "the hub is not there yet";
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(adoptionDetails()); }, 20000));
    const QString pending = root.filePath(QStringLiteral("var/lib/kavora/acc/PendingAdoptionDetails.plist"));
    ASSERT_TRUE(QFile::exists(pending));
    EXPECT_EQ(QFileInfo(pending).ownerId(), 0u);
    EXPECT_EQ(QFileInfo(pending).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther), QFile::Permissions());
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("CancelAllServerDBDownloadOperation method start")));

    const auto deviceRecords = [&] {
        int found = 0;
        for (const QJsonValue &entry : account().value(QStringLiteral("devices")).toArray())
            found += entry.toObject().value(QStringLiteral("did")).toString() == QStringLiteral("device-6");
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return deviceRecords() == 1; }, 60000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return throttle() == 35; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(QFile::exists(pending));
    // The sign-in again to the same hub finds nothing left to send.
    logIn(0);
    const int polls = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= polls + 3; }, 30000));
    EXPECT_EQ(deviceRecords(), 1);
    EXPECT_EQ(traced(QStringLiteral("Pushing Device info:")), 1) << trace("RemoteTrace.log").toStdString();
}

// Stopped as the system stops it (SIGTERM) while a restart of the hub
// waits out its pause, the daemon ends at once and cleanly: the pause is
// cut short, no hub is built, and what the waiting restart holds is not
// torn down under it.
TEST_F(RemoteManagement, StoppedDuringAHubsRestartPauseTheDaemonEndsAtOnceAndCleanly)
{
    // The daemon itself, its warnings kept apart.
    const QString errors = root.filePath(QStringLiteral("daemon-errors.txt"));
    daemonCommand = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec \"$0\" 2>\"$1\""),
                     QStringLiteral(KAVORA_DAEMON_PROGRAM), errors};
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    // A sign-in naming another host replaces the hub, after a pause of an hour.
    basePreferences.insert(QStringLiteral("RemoteRestartPauseSeconds"), 3600);
    writeDaemonPreferences();
    ASSERT_NO_FATAL_FAILURE(changeLastLoginDetails({{QStringLiteral("remote_manage_server_https"), QStringLiteral("localhost")}}));
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("resetRemoteForUser stopping and removing previous connected channel")) == 1; },
                        20000))
        << trace("RemoteTrace.log").toStdString();
    const int tokenFetches = traced(QStringLiteral("Fetching ST data for remote access"));

    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished(20000)) << "the daemon waits out the pause";
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    const QByteArray output = readAll(errors);
    EXPECT_FALSE(output.contains("QMutex: destroying locked mutex")) << output.toStdString();
    EXPECT_EQ(traced(QStringLiteral("Fetching ST data for remote access")), tokenFetches) << "a hub was started after the stop";
}

// Take-over details planted as a link to a record of root's, or as a file
// of a second Linux user: neither the hub's start nor a sign-in again to
// the same hub reads them, sends a device record or removes anything.
TEST_F(RemoteManagement, HostileUserTakeOverDetailsPlantedAsALinkOrASecondUsersFileAreNotRead)
{
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000:Alice:/home/alice:/bin/sh\nbob:x:1001:1001:Bob:/home/bob:/bin/sh\n");
    const QVariantMap planted{{QStringLiteral("device_id"), QStringLiteral("device-66")},
                              {QStringLiteral("Profile"), QStringLiteral("bob")},
                              {QStringLiteral("uid"), QStringLiteral("old-mid")},
                              {QStringLiteral("dtime"), QStringLiteral("1700000066")}};
    const QString rootRecord = root.filePath(QStringLiteral("srv/adopt.plist"));
    QDir().mkpath(QFileInfo(rootRecord).path());
    ASSERT_TRUE(PropertyList::writeFile(rootRecord, planted));
    ASSERT_EQ(::chmod(QFile::encodeName(rootRecord).constData(), 0600), 0);
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(leaveSignInFiles());
    ASSERT_TRUE(QFile::link(rootRecord, adoptionDetails()));
    ASSERT_EQ(::lchown(QFile::encodeName(adoptionDetails()).constData(), kAliceUid, kAliceUid), 0);
    const QString ignored = QStringLiteral("RemoteManageAdoptDetails of alice ignored: not a file of the profile");
    const auto deviceRecorded = [&] {
        for (const QJsonValue &entry : account().value(QStringLiteral("devices")).toArray())
            if (entry.toObject().value(QStringLiteral("did")).toString() == QStringLiteral("device-66"))
                return true;
        return false;
    };

    logIn(0);
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000)) << trace("RemoteTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(ignored) >= 1; }, 30000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(QFileInfo(adoptionDetails()).isSymLink());
    EXPECT_EQ(PropertyList::readFile(rootRecord).toMap(), planted);

    // A plain file, but bob's.
    ASSERT_TRUE(QFile::remove(adoptionDetails()));
    ASSERT_TRUE(PropertyList::writeFile(adoptionDetails(), planted));
    ASSERT_EQ(::chown(QFile::encodeName(adoptionDetails()).constData(), 1001, 1001), 0);
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(ignored) >= 2; }, 30000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(QFile::exists(adoptionDetails()));
    const int polls = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= polls + 3; }, 30000));
    EXPECT_FALSE(deviceRecorded());
    EXPECT_EQ(traced(QStringLiteral("Pushing Device info:")), 0);
}

// The take-over waits for the hub when the user deletes the computer from
// the account: the waiting record goes with the account's files, and the
// hub of a later sign-in sends no device record for it.
TEST_F(RemoteManagement, ATakeOverStillWaitingForTheHubGoesWithTheDeletedComputer)
{
    basePreferences.insert(QStringLiteral("RemoteRestartPauseSeconds"), 8);
    writeDaemonPreferences();
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(signInWithDashboard());
    ASSERT_NO_FATAL_FAILURE(adoptDevice(QStringLiteral("device-7"), QStringLiteral("old-mid"), QDateTime::currentSecsSinceEpoch()));
    const QString pending = root.filePath(QStringLiteral("var/lib/kavora/acc/PendingAdoptionDetails.plist"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(pending); }, 20000)) << trace("DaemonTrace.log").toStdString();
    ASSERT_TRUE(computer().isEmpty()) << "the hub is not there yet";

    client.send(QStringLiteral("MachineDelete"), {{QStringLiteral("kavoraUserName"), QStringLiteral("acc")}});
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")); }, 30000));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(pending); }, 10000)) << trace("DaemonTrace.log").toStdString();

    ASSERT_NO_FATAL_FAILURE(signInWithDashboard());
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000)) << trace("RemoteTrace.log").toStdString();
    const int polls = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= polls + 3; }, 30000));
    for (const QJsonValue &entry : account().value(QStringLiteral("devices")).toArray())
        EXPECT_NE(entry.toObject().value(QStringLiteral("did")).toString(), QStringLiteral("device-7"));
    EXPECT_EQ(traced(QStringLiteral("Pushing Device info:")), 0) << trace("RemoteTrace.log").toStdString();
}

// The computer taken over had a set naming root's folder or a link planted
// to it, and a schedule at an impossible time: nothing of it is taken.
TEST_F(RemoteManagement, HostileUserAnAdoptedComputersUnreadableSetAndImpossibleScheduleChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const QString rootOnly = rootOnlyFolderWithPlantedLink();
    const QString link = data() + QStringLiteral("/shortcut");
    const QString setFile = home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist");
    const QStringList setBefore = PropertyList::readFile(setFile).toStringList();
    control(QStringLiteral("record"), QStringLiteral("user=acc&mid=old-mid&pname=bob&channel=sch&content=%1")
                                          .arg(formValue(QStringLiteral("<item bksetname=\"Default BackupSet_bob\" freq=\"1234567\" nxttrftime=\"25:61:00\"/>"))));
    int adoption = 0;
    for (const QString &path : {rootOnly, link}) {
        SCOPED_TRACE(path.toStdString());
        const int refused = traced(QStringLiteral("Adoption defaultbackupset channel: change refused"));
        control(QStringLiteral("backupset"), QStringLiteral("user=acc&stage=old-midbob&name=%1&content=%2")
                                                 .arg(formValue(QStringLiteral("Default BackupSet_bob")), formValue(path + QStringLiteral("\r\n"))));
        ASSERT_NO_FATAL_FAILURE(adoptDevice(QStringLiteral("device-%1").arg(++adoption), QStringLiteral("old-mid"), QDateTime::currentSecsSinceEpoch()));
        EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Adoption defaultbackupset channel: change refused")) > refused; }, 30000))
            << trace("RemoteTrace.log").toStdString();
    }
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Adoption scheduler channel: change refused")) >= 2; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(PropertyList::readFile(setFile).toStringList(), setBefore);
    EXPECT_FALSE(computer().value(QStringLiteral("channels")).toObject().value(QStringLiteral("sch")).toString().contains(QLatin1String("25:61")));
}

// A browser list in the older account type's form (a list of transformed
// items) is read like the newer one: a browser showing the computer gets
// its channels, and once it has been quiet for five minutes its channels
// stop and the account's browser list is cleared.
TEST_F(RemoteManagement, AnOlderTypeBrowserListStartsTheBrowsersChannelsAndClearsOneGoneQuiet)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    control(QStringLiteral("olderlist"), QStringLiteral("user=acc&on=1"));
    openBrowser();
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Start operation channels for browser: b1")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(ask(QStringLiteral("<item channel=\"restore\" cmd=\"getpath\"/>")).startsWith(QLatin1String("<item cmd=\"setpath\"")))
        << "the browser's channel answers";

    // Well past five minutes: the hub's clock advances in steps and may
    // lag the dashboard's by one.
    const int removals = accountCount("browserRemovals");
    control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b1&age=400&stage=") + kMachineId + kProfile);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("removing inactive browsers: b1")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return accountCount("browserRemovals") == removals + 1; }, 30000));
    // Listed again as quiet, it is not removed twice.
    const int polls = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= polls + 2; }, 30000));
    EXPECT_EQ(traced(QStringLiteral("removing inactive browsers: b1")), 1);
}

// A change made on the computer while two browsers watch it goes to the
// dashboard once, on the first browser's channel; while the network is
// away it waits in that channel's queue and goes when the network is back.
TEST_F(RemoteManagement, ALocalChangeGoesOnceWhileTwoBrowsersWatchAndWaitsWhileTheNetworkIsAway)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    openBrowser();
    control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b2&stage=") + kMachineId + kProfile);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Start operation channels for browser: b2")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    const auto pushes = [&](const char *channel) {
        return computer().value(QStringLiteral("channelPushes")).toObject().value(QLatin1String(channel)).toInt();
    };
    const auto changed = [&](const char *type) {
        client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), kProfile},
                                                     {QStringLiteral("UserName"), kAccount},
                                                     {QStringLiteral("ChannelType"), QLatin1String(type)}});
    };
    // Each new browser had the profile's records sent.
    ASSERT_TRUE(waitFor([&] { return pushes("setting") >= 2 && pushes("archivecleanup") >= 2 && pushes("sch") >= 4; }, 30000))
        << QJsonDocument(computer()).toJson().toStdString();
    const int settings = pushes("setting");
    const QString pushed = QStringLiteral("Request queue: Settings change pushed");
    changed("Settings");
    changed("archivecleanup");
    // The queue is sent in order, by the first browser's channel alone.
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Request queue: archivecleanup change pushed")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(pushed), 1) << "one push for both browsers";
    EXPECT_TRUE(trace("RemoteTrace.log").contains(pushed + QStringLiteral(" \t\t\tbrowser: b1")));

    const QString marker = root.filePath(QStringLiteral("run/kavora/network-unreachable"));
    ASSERT_TRUE(waitFor([&] { return QDir(QFileInfo(marker).path()).exists(); }));
    root.writeFile(QStringLiteral("run/kavora/network-unreachable"), "");
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("networkReachability:0")) >= 1; })) << trace("RemoteTrace.log").toStdString();
    changed("Settings");
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Request queue keeps 1 changes while the network is away")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(pushed), 1) << "nothing goes while the network is away";
    QFile::remove(marker);
    EXPECT_TRUE(waitFor([&] { return traced(pushed) == 2; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return pushes("setting") >= settings + 2; }, 30000));
}

// The browser's settings record in the polling flow: the hidden files, the
// start delay and the profile block reach the account's settings, and a
// record with a value that is not sound changes nothing.
TEST_F(RemoteManagement, TheBrowsersRequestChannelChangesTheHiddenFilesDelayAndBlockAndRefusesAMalformedRecord)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    giveTree(home() + QStringLiteral("/.config"));
    startAndShowOnTheDashboard();
    openBrowser();
    const auto mine = [&] { return PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap(); };
    command("req", QStringLiteral("<item channel=\"settings\" exclude_hidden=\"0\" chk_cdpDelay=\"1\" cmb_cdpDelay=\"20\" chk_blockprf=\"1\"/>"));
    ASSERT_TRUE(waitFor([&] { return mine().value(QStringLiteral("StartBackupTimerTextFieldValue")).toInt() == 20; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(mine().value(QStringLiteral("enableExcludeHiddenFilesKey"), true).toBool());
    EXPECT_TRUE(mine().value(QStringLiteral("StartBackupTimer")).toBool());
    EXPECT_EQ(mine().value(QStringLiteral("blockProfile")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] {
        return computer().value(QStringLiteral("channels")).toObject().value(QStringLiteral("setting")).toString().contains(
            QLatin1String("exclude_hidden=\"0\""));
    }, 30000)) << readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).toStdString();

    const QByteArray before = readAll(settingsFile);
    command("req", QStringLiteral("<item channel=\"settings\" exclude_hidden=\"1\" cmb_cdpDelay=\"later\"/>"));
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("The setting cmb_cdpDelay is not a number: later")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(readAll(settingsFile), before);
}

// The browser's start-stop orders in the polling flow: a block signs the
// profile out and forgets its remembered sign-in and its password, and a
// switch-off stops the hub's dashboard work: no more alive times, browser
// polls or propagation polls.
TEST_F(RemoteManagement, TheBrowsersRequestChannelBlocksTheProfileAndSwitchesRemoteManagementOff)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap details = PropertyList::readFile(last).toMap();
    details.insert(QStringLiteral("RememberDetails"), 1);
    ASSERT_TRUE(PropertyList::writeFile(last, details));
    ASSERT_EQ(::chown(QFile::encodeName(last).constData(), kAliceUid, kAliceUid), 0);
    openBrowser();
    ASSERT_TRUE(waitFor([&] { return accountCount("propagationPolls") >= 1; }));

    command("req", QStringLiteral("<item channel=\"startstop\" blc=\"1\"/>"));
    EXPECT_TRUE(waitFor([&] { return PropertyList::readFile(last).toMap().value(QStringLiteral("RememberDetails")).toInt() == 0; }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_EQ(QFileInfo(last).ownerId(), kAliceUid);
    EXPECT_FALSE(PropertyList::readFile(last).toMap().contains(QStringLiteral("Password"))) << "the daemon signs the profile out itself";
    EXPECT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QLatin1String("StartStop channel. sending msg to client")); }));
    EXPECT_FALSE(trace("RemoteTrace.log").contains(QLatin1String("Remote manage disabled"))) << "blocking alone keeps the hub";

    command("req", QStringLiteral("<item channel=\"startstop\" dk=\"1\"/>"));
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QLatin1String("Propagation channel stopped")); }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QLatin1String("Remote manage disabled")));
    expectDashboardWorkStopped();
}

// A walk-now request and a hidden-file change from the dashboard, with the
// profile's settings file and verify-selection file links to root-only
// files: root's files stay as they were.
TEST_F(RemoteManagement, HostileUserTheDashboardsSettingsThroughPlantedLinksLeaveRootsFilesAlone)
{
    const QString rootOnly = rootOnlyFolderWithPlantedLink();
    writePlist(QStringLiteral("srv/private/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    writePlist(QStringLiteral("srv/private/Verify.plist"),
               QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("VerifySelection"), QStringLiteral("1")}}}});
    const QByteArray keptSettings = readAll(rootOnly + QStringLiteral("/Kavora.plist"));
    const QByteArray keptVerify = readAll(rootOnly + QStringLiteral("/Verify.plist"));
    for (const auto &[file, target] : {std::pair{QStringLiteral("/.config/kavora/Kavora.plist"), QStringLiteral("/Kavora.plist")},
                                       std::pair{QStringLiteral("/.local/share/kavora/EnumerationVerifySelectionSettings.plist"),
                                                 QStringLiteral("/Verify.plist")}}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home() + file).path()));
        QFile::remove(home() + file);
        ASSERT_TRUE(QFile::link(rootOnly + target, home() + file));
        ASSERT_EQ(::lchown(QFile::encodeName(home() + file).constData(), kAliceUid, kAliceUid), 0);
    }
    giveTree(home() + QStringLiteral("/.config"));
    startAndShowOnTheDashboard();
    openBrowser();
    command("req", QStringLiteral("<item channel=\"settings\" exclude_hidden=\"0\" verify_now=\"1\" chk_blockprf=\"1\"/>"));
    // The walk-now request rewrote the verify selection as a file of hers.
    const QString verifyFile = home() + QStringLiteral("/.local/share/kavora/EnumerationVerifySelectionSettings.plist");
    EXPECT_TRUE(waitFor([&] { return !QFileInfo(verifyFile).isSymLink(); }, 30000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Request settings channel: change")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(readAll(rootOnly + QStringLiteral("/Kavora.plist")), keptSettings);
    EXPECT_EQ(readAll(rootOnly + QStringLiteral("/Verify.plist")), keptVerify);
}

// The request channel acts only for its own profile and with its user's
// rights: a set naming a folder the user cannot read (also through a link
// planted in the home), a set of another profile, an impossible schedule
// and an acknowledgement without a set change nothing.
TEST_F(RemoteManagement, HostileUserTheRequestChannelRefusesUnreadableSetsAnotherProfilesSetAndAnImpossibleSchedule)
{
    startAndShowOnTheDashboard();
    openBrowser();
    const QString rootOnly = rootOnlyFolderWithPlantedLink();
    const QString link = data() + QStringLiteral("/shortcut");
    const QString setFile = home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist");
    const QStringList setBefore = PropertyList::readFile(setFile).toStringList();
    const QString set = QStringLiteral("Default BackupSet_") + kProfile;

    // The profile's local set is empty, so the computer published none: the
    // dashboard holds none either.
    command("req", QStringLiteral("<item channel=\"backupset\" name=\"LocalBackupSet_%1\"/>").arg(kProfile));
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("no backup set came; LocalBackupSet is left as it is")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    for (const QString &path : {rootOnly, link}) {
        SCOPED_TRACE(path.toStdString());
        const int refused = traced(QStringLiteral("Request defaultbackupset channel: change refused"));
        control(QStringLiteral("backupset"), QStringLiteral("user=acc&stage=%1%2&name=%3&content=%4")
                                                 .arg(kMachineId, kProfile, formValue(set), formValue(path + QStringLiteral("\r\n"))));
        command("req", QStringLiteral("<item channel=\"backupset\" name=\"%1\"/>").arg(set));
        EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Request defaultbackupset channel: change refused")) > refused; }, 30000))
            << trace("RemoteTrace.log").toStdString();
    }
    command("req", QStringLiteral("<item channel=\"backupset\" name=\"Default BackupSet_bob\"/>"));
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Default BackupSet_bob is no backup set of this profile")) >= 1; }, 30000));
    command("req", QStringLiteral("<item channel=\"scheduler\" bksetname=\"%1\" freq=\"1234567\" nxttrftime=\"25:61:00\"/>").arg(set));
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Request scheduler channel: change refused")) >= 1; }, 30000));
    EXPECT_EQ(PropertyList::readFile(setFile).toStringList(), setBefore);
    EXPECT_FALSE(computer().value(QStringLiteral("channels")).toObject().value(QStringLiteral("sch")).toString().contains(QLatin1String("25:61")));
}

// The account's propagation channel is listened to while a browser of the
// account is open, whatever computer it shows, and started once however
// many browser lists name it.
TEST_F(RemoteManagement, TheAccountsPropagationChannelRunsFromTheFirstOpenBrowserOn)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const int polls = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= polls + 3; }, 30000));
    EXPECT_EQ(accountCount("propagationPolls"), 0) << "no browser is open";
    ASSERT_NO_FATAL_FAILURE(openBrowserElsewhere());
    control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b1&stage=") + kMachineId + kProfile);
    const int later = accountCount("browserPolls");
    ASSERT_TRUE(waitFor([&] { return accountCount("browserPolls") >= later + 3; }, 30000));
    EXPECT_EQ(traced(QStringLiteral("Propagation channel Start.")), 1) << trace("RemoteTrace.log").toStdString();
}

// Another account of the owner propagates item lines on the account's
// channel: each is taken once by its id, and the administrator's lock
// keeps a locked setting as it is.
TEST_F(RemoteManagement, AnotherAccountsPropagationChangesTheSettingsOnceAndNotWhatTheAdministratorLocked)
{
    startAndShowOnTheDashboard();
    ASSERT_NO_FATAL_FAILURE(openBrowserElsewhere());
    ASSERT_NE(throttle(), 30);
    const auto propagate = [&](const QStringList &lines) {
        control(QStringLiteral("propagate"), QStringLiteral("user=acc&text=") + formValue(lines.join(QStringLiteral("\r\n"))));
    };
    propagate({QStringLiteral("<item type=\"set\" key=\"chk_autopause\" value=\"0\" id=\"7\"/>"),
               QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"30\" id=\"8\"/>")});
    ASSERT_TRUE(waitFor([&] { return throttle() == 30; }, 30000)) << trace("RemoteTrace.log").toStdString();
    propagate({QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"50\" id=\"8\"/>")});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Propagation: slide_throttle is not newer than the change already taken")) >= 1; }, 30000));
    EXPECT_EQ(throttle(), 30);

    // The administrator locked the bandwidth settings.
    writePlist(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"), QVariantMap{{QStringLiteral("chk_autopause"), true}});
    propagate({QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"60\" id=\"9\"/>"), QStringLiteral("not an item")});
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Propagation: slide_throttle is locked by the administrator")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("dataForPropagation nil  not an item")), 1);
    EXPECT_EQ(throttle(), 30);
}

// What the dashboard propagated while the network was away (kept in the
// account's and the administrator's complete data, never delivered live)
// is pulled once the network is back, for the account's profile and the
// administrator's sub-account, and the profile's records go back to the
// dashboard.
TEST_F(RemoteManagement, AdminConsoleChangesMadeWhileTheNetworkWasAwayArePulledWhenItComesBack)
{
    startWithAdministrator();
    ASSERT_TRUE(waitFor([&] { return adminCount("groupPolls") >= 1; }, 30000));
    // The start's data pulls (the channel's, and the sign-in's join when it
    // came before the profile's hub) are in before the network goes.
    const int starts = trace("RemoteTrace.log").contains(QStringLiteral("(Different User Case On normal login)")) ? 2 : 1;
    ASSERT_TRUE(waitFor([&] { return adminCount("dataPulls") >= starts; }, 30000));
    const QString marker = root.filePath(QStringLiteral("run/kavora/network-unreachable"));
    ASSERT_TRUE(waitFor([&] { return QDir(QFileInfo(marker).path()).exists(); }));
    root.writeFile(QStringLiteral("run/kavora/network-unreachable"), "");
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("networkReachability:0")) >= 1; })) << trace("RemoteTrace.log").toStdString();

    // The profile took the account's propagation before (its first contact
    // only records what was pulled).
    writePlist(QStringLiteral("var/lib/kavora/acc/PropagationDetails.plist"),
               QVariantMap{{kProfile, QVariantMap{{QStringLiteral("fail_val"), 1}}}});
    control(QStringLiteral("propagate"),
            QStringLiteral("user=acc&held=1&text=") + formValue(QStringLiteral("<item type=\"set\" key=\"chk_autopause\" value=\"0\" id=\"7\"/>\r\n"
                                                                                "<item type=\"set\" key=\"slide_throttle\" value=\"31\" id=\"8\"/>")));
    control(QStringLiteral("admin/data"),
            QStringLiteral("parent=boss&xml=") + formValue(QStringLiteral(
                "<Admin><User id=\"acc\"><lock value=\"0000000001000000000000000000000000\"/></User></Admin>")));
    const int pulls = accountCount("propagationPulls");
    const int adminPulls = adminCount("dataPulls");
    QFile::remove(marker);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("PULL PERSISTENCE DATA ON NETWORK RECHABILITY:1")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return throttle() == 31; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(accountCount("propagationPulls"), pulls + 1) << "one pull for the account";
    EXPECT_TRUE(waitFor([&] { return locks().value(QStringLiteral("exclude")).toBool(); }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(adminCount("dataPulls"), adminPulls + 1);
    // The profile's settings, as they are now, reach the dashboard again.
    EXPECT_TRUE(waitFor([&] {
        return computer().value(QStringLiteral("channels")).toObject().value(QStringLiteral("setting")).toString().contains(
            QStringLiteral("slide_throttle=\"31\""));
    }, 30000)) << QJsonDocument(computer()).toJson().toStdString();
}

// The account's complete propagated data is pulled when the network comes
// back: on the profile's first contact with the account's propagation it is
// only recorded; afterwards its settings, schedules and backup sets are
// applied when newer, and so is a notice switch changed while it was away.
TEST_F(RemoteManagement, APulledPropagationIsOnlyRecordedAtFirstContactAndThenAppliesItsSettingsSchedulesSetsAndNotices)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const QString marker = root.filePath(QStringLiteral("run/kavora/network-unreachable"));
    ASSERT_TRUE(waitFor([&] { return QDir(QFileInfo(marker).path()).exists(); }));
    const auto awayThenBack = [&](const QString &lines) {
        const int away = traced(QStringLiteral("networkReachability:0"));
        root.writeFile(QStringLiteral("run/kavora/network-unreachable"), "");
        ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("networkReachability:0")) > away; })) << trace("RemoteTrace.log").toStdString();
        control(QStringLiteral("propagate"), QStringLiteral("user=acc&held=1&text=") + formValue(lines));
        const int pulls = accountCount("propagationPulls");
        QFile::remove(marker);
        ASSERT_TRUE(waitFor([&] { return accountCount("propagationPulls") > pulls; }, 30000)) << trace("RemoteTrace.log").toStdString();
    };
    const QString record = root.filePath(QStringLiteral("var/lib/kavora/acc/PropagationDetails.plist"));
    const auto recorded = [&](const char *key) {
        return PropertyList::readFile(record).toMap().value(kProfile).toMap().value(QLatin1String(key)).toLongLong();
    };
    const int before = throttle();
    ASSERT_NE(before, 31);
    ASSERT_NO_FATAL_FAILURE(awayThenBack(QStringLiteral("<item type=\"set\" key=\"slide_throttle\" value=\"31\" id=\"8\"/>\r\n"
                                                        "<item type=\"sch\" key=\"freq\" value=\"1234567\" bksetname=\"LocalBackupSet\" id=\"3\"/>")));
    // The local set's schedule field is recorded under its own key.
    ASSERT_TRUE(waitFor([&] { return recorded("slide_throttle") == 8 && recorded("freqLB") == 3; }, 30000))
        << readAll(record).toStdString() << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(throttle(), before) << "applied on the first contact";

    const QString notices = root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"));
    ASSERT_NO_FATAL_FAILURE(awayThenBack(QStringLiteral("<item type=\"noti\" key=\"noti\" value=\"0\" id=\"9\"/>\r\n"
                                                        "<item type=\"set\" key=\"slide_throttle\" value=\"32\" id=\"10\"/>")));
    ASSERT_TRUE(waitFor([&] { return throttle() == 32; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return PropertyList::readFile(notices).toMap().value(QStringLiteral("adminNotificationEnableState")) == 0; }))
        << readAll(notices).toStdString();
    EXPECT_EQ(recorded("noti"), 9) << "a notice switch changed while the computer was away is not lost";
}

// The profile's status record is written with its user's rights: a link the
// user planted in its place, to a file of root or of a second user, leaves
// that file as it was, and the alerts still reach the console.
TEST_F(RemoteManagement, AdminConsoleHostileUserAStatusRecordLinkedElsewhereLeavesRootsAndASecondUsersFilesAlone)
{
    startWithAdministrator();
    const QString record = home() + QStringLiteral("/.local/share/kavora/LastOperationStatus.plist");
    const QByteArray kept = PropertyList::toXml(QVariantMap{{QStringLiteral("AlertsArray"), QVariantList{107}}});
    struct Target
    {
        const char *folder;
        uid_t owner;
    };
    const Target targets[] = {{"srv/root-only", 0}, {"home/bob", 1001}};
    int round = 0;
    for (const Target &target : targets) {
        SCOPED_TRACE(target.folder);
        const QString folder = root.filePath(QLatin1String(target.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/status.plist");
        root.writeFile(QLatin1String(target.folder) + QStringLiteral("/status.plist"), kept);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), target.owner, target.owner), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), target.owner, target.owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        QFile::remove(record);
        ASSERT_TRUE(QFile::link(file, record));
        ASSERT_EQ(::lchown(QFile::encodeName(record).constData(), kAliceUid, kAliceUid), 0);

        const QString alert = round++ == 0 ? QStringLiteral("Show desktop notification option is not selected")
                                           : QStringLiteral("Start the missed backup when computer is turned on option is not selected");
        const QString code = round == 1 ? QStringLiteral("201") : QStringLiteral("202");
        client.send(QStringLiteral("RegisterAlerts"),
                    {{QStringLiteral("UserName"), kAccount},
                     {QStringLiteral("ProfileName"), kProfile},
                     {QStringLiteral("Data"), QVariantList{QVariantMap{{QStringLiteral("AlertString"), alert}, {QStringLiteral("AlertOperation"), true}}}}});
        EXPECT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("alerts")).toString().contains(code); }, 30000))
            << adminRegistration().value(QStringLiteral("alerts")).toString().toStdString();
        EXPECT_EQ(readAll(file), kept);
        EXPECT_EQ(QFileInfo(file).ownerId(), target.owner);
        EXPECT_FALSE(adminRegistration().value(QStringLiteral("alerts")).toString().contains(QLatin1String("107")));
        // The link gave way to the user's own record. The hub writes it on
        // its own thread, which may come after the administrator channel's
        // registration of the alert.
        EXPECT_TRUE(waitFor([&] { return !QFileInfo(record).isSymLink() && QFileInfo(record).ownerId() == kAliceUid; }))
            << "a link: " << QFileInfo(record).isSymLink() << ", owner " << QFileInfo(record).ownerId();
    }
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// Periodic cleanup, the notification switch and the partial-file exclusions
// another account propagates reach the profile's settings file and root's
// notice file of the account, and the cleanup options go back to the
// dashboard; a settings file linked to root's leaves root's as it was and
// the change is refused.
TEST_F(RemoteManagement, PropagatedCleanupNoticeSwitchAndPartialExclusionsReachTheirFilesAndNoPlantedLinksTarget)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("Partial File Exclusion"),
                                                                QVariantMap{{QStringLiteral("Backups.backupdb"), false}}}}}});
    giveTree(home() + QStringLiteral("/.config"));
    startAndShowOnTheDashboard();
    ASSERT_NO_FATAL_FAILURE(openBrowserElsewhere());
    const auto propagate = [&](const QStringList &lines) {
        control(QStringLiteral("propagate"), QStringLiteral("user=acc&text=") + formValue(lines.join(QStringLiteral("\r\n"))));
    };
    const auto mine = [&] { return PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap(); };
    const auto noticeSwitch = [&] {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"))).toMap();
    };
    propagate({QStringLiteral("<item type=\"arch_cleanup\" key=\"arch_cleanup_checked\" value=\"1\" id=\"3\"/>"),
               QStringLiteral("<item type=\"arch_cleanup\" key=\"freq_days\" value=\"7\" id=\"4\"/>"),
               QStringLiteral("<item type=\"arch_cleanup\" key=\"freq_percent\" value=\"25\" id=\"5\"/>")});
    ASSERT_TRUE(waitFor([&] { return mine().value(QStringLiteral("mNumberOfDays")).toInt() == 7; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(mine().value(QStringLiteral("AutomaticSync")).toBool());
    EXPECT_EQ(mine().value(QStringLiteral("mPercentageOfFiles")).toInt(), 25);
    EXPECT_TRUE(waitFor([&] {
        return computer().value(QStringLiteral("channels")).toObject().value(QStringLiteral("archivecleanup")).toString()
               == QLatin1String("<item arch_cleanup_checked=\"1\" freq_days=\"7\" freq_percent=\"25\"/>");
    }, 30000)) << QJsonDocument(computer()).toJson().toStdString();
    // -1 keeps the number; the switch goes off.
    propagate({QStringLiteral("<item type=\"arch_cleanup\" key=\"arch_cleanup_checked\" value=\"0\" id=\"6\"/>"),
               QStringLiteral("<item type=\"arch_cleanup\" key=\"freq_days\" value=\"-1\" id=\"7\"/>")});
    ASSERT_TRUE(waitFor([&] { return !mine().value(QStringLiteral("AutomaticSync")).toBool(); }, 30000));
    EXPECT_EQ(mine().value(QStringLiteral("mNumberOfDays")).toInt(), 7);

    propagate({QStringLiteral("<item type=\"noti\" key=\"noti\" value=\"0\" id=\"8\"/>")});
    ASSERT_TRUE(waitFor([&] { return noticeSwitch().contains(QStringLiteral("adminNotificationEnableState")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(noticeSwitch().value(QStringLiteral("adminNotificationEnableState")).toInt(), 0);
    propagate({QStringLiteral("<item type=\"noti\" key=\"noti\" value=\"1\" id=\"9\"/>")});
    EXPECT_TRUE(waitFor([&] { return noticeSwitch().value(QStringLiteral("adminNotificationEnableState")).toInt() == 1; }, 30000));

    propagate({QStringLiteral("<item type=\"set\" key=\"lst_partexclude\" value=\"cache1\\nscratch0\\nBackups.backupdb1\" id=\"10\"/>")});
    ASSERT_TRUE(waitFor([&] { return mine().value(QStringLiteral("Partial File Exclusion")).toMap().contains(QStringLiteral("cache")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(mine().value(QStringLiteral("Partial File Exclusion")).toMap(),
              (QVariantMap{{QStringLiteral("cache"), true}, {QStringLiteral("scratch"), false}, {QStringLiteral("Backups.backupdb"), false}}));
    EXPECT_EQ(QFileInfo(settingsFile).ownerId(), kAliceUid);

    // The settings file becomes a link to root's file: the next change is
    // written with the user's rights, which cannot reach it.
    const QString rootOnly = root.filePath(QStringLiteral("srv/root-only"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    const QByteArray kept = PropertyList::toXml(QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("mNumberOfDays"), 99}}}});
    root.writeFile(QStringLiteral("srv/root-only/Kavora.plist"), kept);
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    QFile::remove(settingsFile);
    ASSERT_TRUE(QFile::link(rootOnly + QStringLiteral("/Kavora.plist"), settingsFile));
    ASSERT_EQ(::lchown(QFile::encodeName(settingsFile).constData(), kAliceUid, kAliceUid), 0);
    const int handled = traced(QStringLiteral("Propagation archivecleanup channel: change"));
    const int settingsHandled = traced(QStringLiteral("Propagation settings channel: change"));
    propagate({QStringLiteral("<item type=\"arch_cleanup\" key=\"freq_days\" value=\"3\" id=\"11\"/>"),
               QStringLiteral("<item type=\"set\" key=\"fail_val\" value=\"3\" id=\"12\"/>")});
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Propagation archivecleanup channel: change")) > handled; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Propagation settings channel: change")) > settingsHandled; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(readAll(rootOnly + QStringLiteral("/Kavora.plist")), kept);
    // Settings the user's rights cannot read are not written over: the
    // change is refused with a trace line and the link is left as it was.
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Propagation archivecleanup channel: change refused: The profile's settings cannot be read")))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(QFileInfo(settingsFile).isSymLink());
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// The computer wakes: what the administrator changed while it slept is
// pulled for the sub-account's profile.
TEST_F(RemoteManagement, AdminConsoleAWakePullsWhatTheAdministratorChangedWhileTheComputerSlept)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus (dbus-run-session)";
    // The daemon meets the session bus as its system bus, where this test
    // plays the login manager.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));
    startWithAdministrator();
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The channel's start pulls, and so does the sign-in's join when it came
    // before the profile's hub: both are in before the sleep.
    const int starts = trace("RemoteTrace.log").contains(QStringLiteral("(Different User Case On normal login)")) ? 2 : 1;
    ASSERT_TRUE(waitFor([&] { return adminCount("dataPulls") >= starts; }, 30000));
    const auto signal = [&](bool sleeping) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        message << sleeping;
        ASSERT_TRUE(bus.send(message));
    };
    signal(true);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Recieved sleep notification")) >= 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    control(QStringLiteral("admin/data"),
            QStringLiteral("parent=boss&xml=") + formValue(QStringLiteral(
                "<Admin><User id=\"acc\"><lock value=\"0000001000000000000000000000000000\"/><slide_throttle type=\"set\" value=\"55\" id=\"30\"/></User></Admin>")));
    const int pulls = adminCount("dataPulls");
    signal(false);
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("PULL PERSISTENCE DATA ON NETWORK RECHABILITY:1 OR Machine Awake:1")) >= 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return throttle() == 55; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(locks().value(QStringLiteral("chk_autopause")).toInt(), 1);
    EXPECT_EQ(adminCount("dataPulls"), pulls + 1) << trace("RemoteTrace.log").toStdString();
    bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
}

// A second Linux user's profile signed in to the same sub-account shares
// the administrator's channel: the first user's own login file naming
// another console host does not move the shared channel there.
TEST_F(RemoteManagement, AdminConsoleHostileUserALoginFileNamingAnotherHostDoesNotMoveAChannelOtherUsersShare)
{
    leaveSubAccountSignInFilesOfAliceAndBob();
    startDaemon();
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return adminRegistered(kProfile) && adminRegistered(QStringLiteral("bob")); }, 60000))
        << trace("RemoteTrace.log").toStdString();

    const QString path = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap details = PropertyList::readFile(path).toMap();
    details.insert(QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("localhost"));
    ASSERT_TRUE(PropertyList::writeFile(path, details));
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Admin channel of boss stays on its host: it serves other profiles than alice")) >= 1; },
                        60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("resetAdminChannelForAdmin")), 0);
    EXPECT_EQ(traced(QStringLiteral("Stop AdminConsole Channel.")), 0);
    const int polls = adminCount("groupPolls");
    EXPECT_TRUE(waitFor([&] { return adminCount("groupPolls") >= polls + 2; }, 30000)) << "the shared channel goes on";
}

// Two Linux users signed in to the same sub-account: a change another
// account of the owner propagates, and one of the administrator's group
// messages, reach the settings of both profiles, each in its own user's
// file with that user's ownership.
TEST_F(RemoteManagement, AdminConsoleAccountAndAdministratorPropagationsReachEveryProfileOfTheSubAccount)
{
    leaveSubAccountSignInFilesOfAliceAndBob();
    const struct
    {
        const char *profile;
        uid_t owner;
    } profiles[] = {{"alice", kAliceUid}, {"bob", 1001}};
    const auto settingsFile = [&](const char *profile) {
        return root.filePath(QStringLiteral("home/%1/.config/kavora/Kavora.plist").arg(QLatin1String(profile)));
    };
    for (const auto &profile : profiles) {
        writePlist(QStringLiteral("home/%1/.config/kavora/Kavora.plist").arg(QLatin1String(profile.profile)),
                   QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
        for (const QString &path : {root.filePath(QStringLiteral("home/%1/.config").arg(QLatin1String(profile.profile))),
                                    root.filePath(QStringLiteral("home/%1/.config/kavora").arg(QLatin1String(profile.profile))),
                                    settingsFile(profile.profile)})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), profile.owner, profile.owner), 0);
    }
    startDaemon();
    logIn(0);
    const auto registered = [&](const char *profile) {
        return !store().value(QStringLiteral("computers")).toObject().value(QStringLiteral("acc") + kMachineId + QLatin1String(profile))
                    .toObject().isEmpty();
    };
    ASSERT_TRUE(waitFor([&] { return registered("alice") && registered("bob") && adminRegistered(QStringLiteral("bob")); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    ASSERT_NO_FATAL_FAILURE(openBrowserElsewhere());
    const auto failureValue = [&](const char *profile) {
        return PropertyList::readFile(settingsFile(profile)).toMap().value(QStringLiteral("acc")).toMap().value(QStringLiteral("NotifyFaiulreValue")).toInt();
    };
    const auto reachedEveryProfile = [&](int value) {
        for (const auto &profile : profiles) {
            SCOPED_TRACE(profile.profile);
            if (!waitFor([&] { return failureValue(profile.profile) == value; }, 30000))
                return false;
            EXPECT_EQ(QFileInfo(settingsFile(profile.profile)).ownerId(), profile.owner);
        }
        return true;
    };

    control(QStringLiteral("propagate"),
            QStringLiteral("user=acc&text=") + formValue(QStringLiteral("<item type=\"set\" key=\"fail_val\" value=\"7\" id=\"5\"/>")));
    EXPECT_TRUE(reachedEveryProfile(7)) << trace("RemoteTrace.log").toStdString();
    adminGroupMessage({QStringLiteral("<item pusers=\"acc\"/>"), QStringLiteral("<item type=\"set\" key=\"fail_val\" value=\"9\" id=\"6\"/>")});
    EXPECT_TRUE(reachedEveryProfile(9)) << trace("RemoteTrace.log").toStdString();
}

// The profile's hub still serves the account it signed in before when the
// profile's monitor, now of another account, switches web access on: the
// hub is replaced by one of the account the profile signed in last, which
// the dashboard then shows, enabled; the old account's hub goes.
TEST_F(RemoteManagement, WebAccessSwitchedOnForAnotherAccountOfTheProfileGivesTheProfileThatAccountsHub)
{
    ASSERT_NO_FATAL_FAILURE(addSecondAccountToTheDashboard());
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    ASSERT_TRUE(computerOf("acc2").isEmpty());
    const QString marker = root.writeFile(QStringLiteral("home/alice/.local/share/kavora/KeepAlive"), QByteArray());
    ASSERT_EQ(::chown(QFile::encodeName(marker).constData(), kAliceUid, kAliceUid), 0);
    const int accRegistrations = computerOf("acc").value(QStringLiteral("registrations")).toInt();

    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(signInTheProfileToTheSecondAccount(monitor));
    monitor.send(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), kProfile},
                                                  {QStringLiteral("UserName"), QStringLiteral("acc2")},
                                                  {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                                                  {QStringLiteral("remoteStatus"), true}});
    ASSERT_TRUE(waitFor([&] { return computerOf("acc2").value(QStringLiteral("registrations")).toInt() >= 1; }, 60000))
        << trace("DaemonTrace.log").right(3000).toStdString() << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(
        QStringLiteral("RemoteManage EnableDisable of account acc2 profile %1: web access on, replacing the hub of account acc").arg(kProfile)));
    // Enabled from the start: a browser of acc2 watching it gets its alive
    // time; the hub of acc registers no more.
    control(QStringLiteral("browser"), QStringLiteral("user=acc2&bid=b2&stage=") + kMachineId + kProfile);
    EXPECT_TRUE(waitFor([&] { return computerOf("acc2").value(QStringLiteral("alivePushes")).toInt() >= 1; }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_EQ(computerOf("acc").value(QStringLiteral("registrations")).toInt(), accRegistrations);
}

// Web access switched off by the profile's monitor while it is bound to
// another account than the one the profile's hub serves: the profile's web
// access is off all the same. The dashboard reads that hub's computer as
// disabled and blocked, and after the pause the hub stops its alive time,
// its browser polls and its account's propagation channel.
TEST_F(RemoteManagement, WebAccessSwitchedOffForAnotherAccountOfTheProfileStopsTheHubThatServesIt)
{
    ASSERT_NO_FATAL_FAILURE(addSecondAccountToTheDashboard());
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    control(QStringLiteral("browser"), QStringLiteral("user=acc&bid=b1&stage=") + kMachineId + kProfile);
    ASSERT_TRUE(waitFor([&] { return computer().value(QStringLiteral("alivePushes")).toInt() >= 1; }));
    ASSERT_TRUE(waitFor([&] { return accountCount("propagationPolls") >= 1; }));
    QFile::remove(home() + QStringLiteral("/.local/share/kavora/KeepAlive"));

    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(signInTheProfileToTheSecondAccount(monitor));
    monitor.send(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), kProfile},
                                                  {QStringLiteral("UserName"), QStringLiteral("acc2")},
                                                  {QStringLiteral("ChannelType"), QStringLiteral("EnableDisable")},
                                                  {QStringLiteral("remoteStatus"), false}});
    const auto accountStatus = [&] {
        return computerOf("acc").value(QStringLiteral("channels")).toObject().value(QStringLiteral("accstatus")).toString();
    };
    EXPECT_TRUE(waitFor([&] { return accountStatus() == QLatin1String("<item disable=\"1\" block=\"1\"/>"); }, 30000))
        << accountStatus().toStdString() << trace("DaemonTrace.log").right(2000).toStdString();
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Remote manage disabled by the web-access switch")) >= 1; }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Propagation channel stopped")) >= 1; }));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(
        QStringLiteral("RemoteManage EnableDisable of account acc2 profile %1: web access off, the hub of account acc").arg(kProfile)));
    expectDashboardWorkStopped();
    // No hub of acc2 came instead.
    EXPECT_TRUE(computerOf("acc2").isEmpty());
}

// The log feed goes through the hub's request queue. While the dashboard
// fails to take it, more often than one round of attempts, the feed waits
// there instead of being dropped; a newer feed made meanwhile replaces the
// waiting one; once the dashboard takes pushes again the newest feed
// arrives, once, and nothing is sent again afterwards.
TEST_F(RemoteManagement, ALogFeedTheDashboardFailsToTakeWaitsInTheRequestQueueAndArrivesOnce)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const auto feeds = [&] { return computer().value(QStringLiteral("logFeeds")).toInt(); };
    const auto logNames = [&] {
        QStringList names;
        for (const QJsonValue &log : computer().value(QStringLiteral("logs")).toArray())
            names.append(log.toObject().value(QStringLiteral("filename")).toString());
        return names;
    };
    ASSERT_TRUE(waitFor([&] { return feeds() >= 1; }, 30000));
    control(QStringLiteral("failpush"), QStringLiteral("user=acc&channel=_log&count=1000"));
    ASSERT_NO_FATAL_FAILURE(addLogRecordAndTellTheDaemon(QStringLiteral("log-waited")));
    ASSERT_TRUE(waitFor([&] { return accountCount("failedPushes") >= 4; }, 30000)) << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QLatin1String("The Log item did not reach the dashboard in 3 attempts; it waits in the request queue.")));
    ASSERT_NO_FATAL_FAILURE(addLogRecordAndTellTheDaemon(QStringLiteral("log-newer")));
    // Past the seconds in which the browser poll sends a freshly changed
    // log index again.
    QThread::msleep(12000);
    const int feedsBefore = feeds();
    EXPECT_FALSE(logNames().contains(QStringLiteral("log-waited")));
    control(QStringLiteral("failpush"), QStringLiteral("user=acc&channel=_log&count=0"));
    ASSERT_TRUE(waitFor([&] { return logNames().contains(QStringLiteral("log-newer")); }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    const QStringList names = logNames();
    EXPECT_LT(names.indexOf(QStringLiteral("log-waited")), names.indexOf(QStringLiteral("log-newer"))) << names.join(u',').toStdString();
    EXPECT_GE(names.indexOf(QStringLiteral("log-waited")), 0) << names.join(u',').toStdString();
    QThread::msleep(4000);
    EXPECT_EQ(feeds(), feedsBefore + 1) << "the waiting feed went once, and only the newest";
}

// Polling flow: the settings, the schedule and the backup set go through
// the hub's request queue too. While the dashboard fails the settings push,
// the head waits and the schedule and the set wait behind it; once the
// dashboard takes pushes again the three arrive once each, in the order
// they were made.
TEST_F(RemoteManagement, ChangesTheDashboardFailedToTakeWaitInTheRequestQueueAndArriveOnceInOrder)
{
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const auto pushes = [&](const char *channel) {
        return computer().value(QStringLiteral("channelPushes")).toObject().value(QLatin1String(channel)).toInt();
    };
    // The start's records, the settings last.
    ASSERT_TRUE(waitFor([&] { return pushes("setting") >= 1; }, 30000)) << trace("RemoteTrace.log").right(3000).toStdString();
    const int settings = pushes("setting");
    const int schedules = pushes("sch");
    control(QStringLiteral("failpush"), QStringLiteral("user=acc&channel=_setting&count=1000"));
    const auto changed = [&](const char *type) {
        client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("Profile"), kProfile},
                                                     {QStringLiteral("UserName"), kAccount},
                                                     {QStringLiteral("ChannelType"), QLatin1String(type)}});
    };
    const QString round = QStringLiteral("The Settings item did not reach the dashboard in 3 attempts; it waits in the request queue.");
    changed("Settings");
    ASSERT_TRUE(waitFor([&] { return traced(round) >= 1; }, 30000)) << trace("RemoteTrace.log").right(3000).toStdString();
    changed("Scheduler");
    changed("OnlineBackupSet");
    ASSERT_TRUE(waitFor([&] { return traced(round) >= 2; }, 60000)) << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_EQ(pushes("sch"), schedules) << "the schedule waits behind the settings";

    const qsizetype logged = service.requests().size();
    control(QStringLiteral("failpush"), QStringLiteral("user=acc&channel=_setting&count=0"));
    ASSERT_TRUE(waitFor([&] { return pushes("setting") == settings + 1 && pushes("sch") == schedules + 1; }, 60000))
        << trace("RemoteTrace.log").right(3000).toStdString();
    QThread::msleep(4000);
    EXPECT_EQ(pushes("setting"), settings + 1);
    EXPECT_EQ(pushes("sch"), schedules + 1);
    // The pushes the dashboard took since it came back, in order.
    QStringList taken;
    const QList<QJsonObject> requests = service.requests();
    for (qsizetype index = logged; index < requests.size(); ++index) {
        const QJsonObject &entry = requests.at(index);
        if (entry.value(QStringLiteral("path")).toString() != QLatin1String("/push") || entry.value(QStringLiteral("status")).toInt() != 200)
            continue;
        // The body begins with "?": the channel's field is "?cname".
        const QJsonObject form = entry.value(QStringLiteral("form")).toObject();
        QString channel;
        for (auto it = form.constBegin(); it != form.constEnd(); ++it)
            if (it.key().endsWith(QLatin1String("cname")))
                channel = it.value().toString();
        if (channel.endsWith(QLatin1String("_setting")) || channel.endsWith(QLatin1String("_sch")))
            taken.append(channel.section(QLatin1Char('_'), -1));
        else if (channel.contains(QLatin1String("BackupSet_")))
            taken.append(QStringLiteral("set"));
    }
    EXPECT_EQ(taken, (QStringList{QStringLiteral("setting"), QStringLiteral("sch"), QStringLiteral("set")})) << taken.join(u',').toStdString();
}

// Web access switched off in the polling flow: the dashboard's account
// status says so at once, and keeps the hidden flag a dashboard user set;
// without that flag the status carries none. (After the pause the hub
// goes, and the status says so without the flag.)
TEST_F(RemoteManagement, TheWebAccessSwitchedOffTellsTheDashboardAndKeepsItsHiddenFlag)
{
    // A pause long enough to read the first status before the last one.
    basePreferences.insert(QStringLiteral("RemoteSwitchOffPauseSeconds"), 8);
    writeDaemonPreferences();
    const struct
    {
        const char *dashboardStatus;
        const char *told;
    } cases[] = {
        {"<item disable=\"0\" block=\"0\"/>", "<item disable=\"1\" block=\"1\"/>"},
        {"<item disable=\"0\" block=\"0\" hiddenFlag=\"1\"/>", "<item disable=\"1\" block=\"1\" hiddenFlag=\"1\"/>"},
    };
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const auto told = [&] { return computer().value(QStringLiteral("channels")).toObject().value(QStringLiteral("accstatus")).toString(); };
    const QString marker = home() + QStringLiteral("/.local/share/kavora/KeepAlive");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dashboardStatus);
        ASSERT_TRUE(control(QStringLiteral("accstatus"), QStringLiteral("user=acc&stage=%1%2&content=%3")
                                                             .arg(kMachineId, kProfile, formValue(QLatin1String(c.dashboardStatus))))
                        .value(QStringLiteral("done"))
                        .toBool());
        QFile::remove(marker);
        const int disabled = traced(QStringLiteral("Remote manage disabled by the web-access switch"));
        webAccess(false);
        EXPECT_TRUE(waitFor([&] { return told() == QLatin1String(c.told); }, 30000)) << told().toStdString();
        ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Remote manage disabled by the web-access switch")) > disabled; }, 30000));
        root.writeFile(QStringLiteral("home/alice/.local/share/kavora/KeepAlive"), QByteArray());
        ASSERT_EQ(::chown(QFile::encodeName(marker).constData(), kAliceUid, kAliceUid), 0);
        const int enabled = traced(QStringLiteral("Remote manage enabled by the web-access switch"));
        webAccess(true);
        ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Remote manage enabled by the web-access switch")) > enabled; }, 30000));
    }
}

// Partial-file exclusions another account propagates reach a running
// continuous backup at once; the same list again changes nothing.
TEST_F(RemoteManagement, PropagatedPartialExclusionsResetTheRunningContinuousBackupOnlyWhenTheyChange)
{
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    giveTree(home() + QStringLiteral("/.config"));
    leaveSignInFiles();
    if (!startDaemonWatchingContinuously(2))
        GTEST_SKIP() << "the kernel gives no file events here";
    logIn(0);
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000)) << trace("RemoteTrace.log").toStdString();
    ASSERT_NO_FATAL_FAILURE(openBrowserElsewhere());
    const QString reset = QStringLiteral("Reset file fetcher on change of exclude setting");
    const auto resets = [&] { return trace("DaemonTrace.log").count(reset); };
    const qsizetype before = resets();
    const auto propagate = [&](int id) {
        control(QStringLiteral("propagate"),
                QStringLiteral("user=acc&text=")
                    + formValue(QStringLiteral("<item type=\"set\" key=\"lst_partexclude\" value=\"cache1\" id=\"%1\"/>").arg(id)));
    };
    propagate(5);
    ASSERT_TRUE(waitFor([&] { return resets() == before + 1; }, 30000)) << trace("DaemonTrace.log").toStdString();
    const int applied = traced(QStringLiteral("Propagation settings channel: change applied"));
    propagate(6);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Propagation settings channel: change applied")) > applied; }, 30000));
    QThread::msleep(1000);
    EXPECT_EQ(resets(), before + 1) << "the same list again is no change";
}

// A deduplicated account's partial-file exclusions changed on the
// dashboard: its walk starts again with them; the same list again starts
// nothing.
TEST_F(RemoteManagement, PropagatedExclusionsRestartADeduplicatedAccountsWalkOnlyWhenTheyChange)
{
    addFile(QStringLiteral("kept.txt"), "kept", 1600000000);
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    giveTree(home() + QStringLiteral("/.config"));
    leaveSignInFiles();
    makeAccountDeduplicating();
    startDaemon();
    logIn(1);
    ASSERT_TRUE(waitFor([&] { return !computer().isEmpty(); }, 60000)) << trace("RemoteTrace.log").toStdString();
    ASSERT_NO_FATAL_FAILURE(openBrowserElsewhere());
    const auto walks = [&] { return int(trace("DeduplicationTrace.log").count(QLatin1String("ENUMERATION_TIME> ENUMERATION COMPLETED"))); };
    ASSERT_TRUE(waitFor([&] { return walks() >= 1; }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    const QString restart = QStringLiteral("Exclude change observed from propagation, Restarting enumeration/backup for user:  acc in profile: ") + kProfile;
    const auto propagate = [&](int id) {
        control(QStringLiteral("propagate"),
                QStringLiteral("user=acc&text=")
                    + formValue(QStringLiteral("<item type=\"set\" key=\"lst_partexclude\" value=\"cache1\" id=\"%1\"/>").arg(id)));
    };
    const int before = walks();
    propagate(5);
    ASSERT_TRUE(waitFor([&] { return traced(restart) == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return walks() > before; }, 60000)) << trace("DeduplicationTrace.log").toStdString();
    const int applied = traced(QStringLiteral("Propagation settings channel: change applied"));
    propagate(6);
    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("Propagation settings channel: change applied")) > applied; }, 30000));
    EXPECT_EQ(traced(restart), 1) << "the same list again is no change";
}

// At the daemon's start, alice's login file names a console host of her
// choosing while bob's names the administrator's: the channel both share
// follows neither file alone but the account service's answer, so bob's
// profile is never registered at alice's host.
TEST_F(RemoteManagement, AdminConsoleHostileUserALoginFileDoesNotPickTheHostOfAChannelOtherUsersShareAtStart)
{
    restartServiceWithAccountDetails({{QStringLiteral("parent_account"), QStringLiteral("boss")},
                                      {QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("127.0.0.1")}});
    leaveSubAccountSignInFilesOfAliceAndBob();
    const QString path = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap details = PropertyList::readFile(path).toMap();
    details.insert(QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("localhost"));
    ASSERT_TRUE(PropertyList::writeFile(path, details));
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return adminRegistered(kProfile) && adminRegistered(QStringLiteral("bob")); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("AdminConsoleChannel started with new HTTPS flow with https ip 127.0.0.1 for admin account boss")), 1)
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("https ip localhost")), 0) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("resetAdminChannelForAdmin")), 0);
}

// The daily refresh of the account's details, before a scheduled start,
// names a dashboard on another port: the running hub leaves the first
// dashboard and registers the computer with the second, and the daemon is
// not restarted for it.
TEST_F(RemoteManagement, ADashboardMovedByTheDailyRefreshTakesTheHubThereWithoutARestart)
{
    // The second dashboard, under the same test authority.
    const QString second = root.filePath(QStringLiteral("service2"));
    ASSERT_TRUE(QDir().mkpath(second + QStringLiteral("/ca")));
    for (const char *name : {"ca.pem", "ca.key"})
        ASSERT_TRUE(QFile::copy(root.filePath(QStringLiteral("service/ca/")) + QLatin1String(name),
                                second + QStringLiteral("/ca/") + QLatin1String(name)));
    ServiceStandIn moved;
    QString error;
    ASSERT_TRUE(moved.start(root.filePath(QStringLiteral("etc/kavora/standins.json")), second, &error)) << qPrintable(error);
    const QString movedAddress = QStringLiteral("127.0.0.1:%1").arg(moved.port());
    ASSERT_NO_FATAL_FAILURE(restartServiceWithAccountDetails({{QStringLiteral("remote_manage_server_https"), movedAddress}}));
    // The schedule watcher's clock past the daemon's quiet first minutes.
    constexpr int kClockAhead = 600;
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}, {QStringLiteral("SchedulerClockOffsetSeconds"), kClockAhead}});
    ASSERT_NO_FATAL_FAILURE(startAndShowOnTheDashboard());
    const qint64 daemonId = daemon.processId();
    const auto movedComputer = [&] {
        const QJsonObject store = QJsonDocument::fromJson(readAll(second + QStringLiteral("/dashboard-store.json"))).object();
        for (const QJsonValue &entry : store.value(QStringLiteral("computers")).toArray())
            if (entry.toObject().value(QStringLiteral("mid")).toString() == kMachineId)
                return entry.toObject();
        return store.value(QStringLiteral("computers")).toObject().value(QStringLiteral("acc") + kMachineId + kProfile).toObject();
    };
    EXPECT_TRUE(movedComputer().isEmpty()) << "the second dashboard sees nothing before the refresh";

    ASSERT_TRUE(writeDailyJobDueIn(kClockAhead));

    ASSERT_TRUE(waitFor([&] { return !movedComputer().isEmpty(); }, 90000))
        << trace("RemoteTrace.log").toStdString() << trace("ScheduleTrace.log").toStdString();
    EXPECT_EQ(movedComputer().value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_EQ(traced(QStringLiteral("resetPropagationAndRemoteManageChannelsForUser acc Profile ") + kProfile), 1)
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(daemon.state(), QProcess::Running);
    EXPECT_EQ(daemon.processId(), daemonId) << "the same daemon moved its hub";
    // The first dashboard hears no more browser polls of the old hub: two
    // poll cycles of the moved hub let a poll the old one had under way
    // land, and two more bring none to the first dashboard.
    const auto movedPolls = [&] {
        return QJsonDocument::fromJson(readAll(second + QStringLiteral("/dashboard-store.json")))
            .object()
            .value(QStringLiteral("accounts"))
            .toObject()
            .value(QStringLiteral("acc"))
            .toObject()
            .value(QStringLiteral("browserPolls"))
            .toInt();
    };
    const int movedAtMove = movedPolls();
    ASSERT_TRUE(waitFor([&] { return movedPolls() >= movedAtMove + 2; }, 60000)) << trace("RemoteTrace.log").toStdString();
    const int polls = accountCount("browserPolls");
    const int movedThen = movedPolls();
    ASSERT_TRUE(waitFor([&] { return movedPolls() >= movedThen + 2; }, 60000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(accountCount("browserPolls"), polls) << "the first dashboard is left";
}

// The daily refresh of a sub-account's details names another host for the
// administrator's console: the running administrator channel stops and a
// new one starts there, which registers the profile; the profile's hub
// keeps its own dashboard, and the daemon is not restarted for it.
TEST_F(RemoteManagement, AdminConsoleMovedByTheDailyRefreshTakesTheChannelThereWithoutARestart)
{
    ASSERT_NO_FATAL_FAILURE(restartServiceWithAccountDetails({{QStringLiteral("parent_account"), QStringLiteral("boss")},
                                                              {QStringLiteral("parent_remote_manage_server_https"), QStringLiteral("localhost")}}));
    constexpr int kClockAhead = 600;
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}, {QStringLiteral("SchedulerClockOffsetSeconds"), kClockAhead}});
    ASSERT_NO_FATAL_FAILURE(startWithAdministrator());
    ASSERT_TRUE(waitFor([&] {
        return traced(QStringLiteral("AdminConsoleChannel started with new HTTPS flow with https ip 127.0.0.1 for admin account boss")) == 1;
    }, 30000)) << trace("RemoteTrace.log").toStdString();
    const qint64 daemonId = daemon.processId();
    const int registrations = adminRegistration().value(QStringLiteral("registrations")).toInt();

    ASSERT_TRUE(writeDailyJobDueIn(kClockAhead));

    ASSERT_TRUE(waitFor([&] { return traced(QStringLiteral("resetAdminChannelForAdmin boss SubAccount = acc Host localhost")) == 1; }, 90000))
        << trace("RemoteTrace.log").toStdString() << trace("ScheduleTrace.log").toStdString();
    EXPECT_EQ(traced(QStringLiteral("Changes Found In Parent Remote Manage Ip for User = acc Profile = ") + kProfile), 1);
    EXPECT_TRUE(waitFor([&] { return traced(QStringLiteral("Stop AdminConsole Channel. \t\t\tParentAccount: boss")) == 1; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] {
        return traced(QStringLiteral("AdminConsoleChannel started with new HTTPS flow with https ip localhost for admin account boss")) == 1;
    }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("registrations")).toInt() > registrations; }, 30000))
        << "the moved channel registers the profile";
    EXPECT_EQ(PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"))
                  .toMap()
                  .value(QStringLiteral("parent_remote_manage_server_https"))
                  .toString(),
              QStringLiteral("localhost"));
    // The dashboard's own address did not change: the hub stays.
    EXPECT_EQ(traced(QStringLiteral("resetPropagationAndRemoteManageChannelsForUser")), 0) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(daemon.state(), QProcess::Running);
    EXPECT_EQ(daemon.processId(), daemonId) << "the same daemon moved its channel";
}

// A sub-account's restore reports its last activity to the administrator's
// console: the profile registers there again with it.
TEST_F(RemoteManagement, AdminConsoleASubAccountsRestoreIsItsLastActivity)
{
    const QString file = addFile(QStringLiteral("inside/a.txt"), "a", 1600000000);
    // The account's own login details say whose sub-account it is, as
    // the application writes them at sign-in.
    const auto markSubAccount = [&] {
        const QString login = home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
        QVariantMap details = PropertyList::readFile(login).toMap();
        details.insert(QStringLiteral("ParentAccount"), QStringLiteral("boss"));
        ASSERT_TRUE(PropertyList::writeFile(login, details));
        ASSERT_EQ(::chown(QFile::encodeName(login).constData(), kAliceUid, kAliceUid), 0);
    };
    ASSERT_NO_FATAL_FAILURE(startWithAdministrator());
    ASSERT_NO_FATAL_FAILURE(markSubAccount());
    ASSERT_EQ(backUp(), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    QString accountPath;
    QDirIterator stored(storage() + QStringLiteral("/acc/home"), QDir::Files, QDirIterator::Subdirectories);
    while (accountPath.isEmpty() && stored.hasNext())
        if (const QString path = stored.next(); path.endsWith(QLatin1String("/inside/a.txt")))
            accountPath = path.mid(storage().size() + QStringLiteral("/acc/home").size());
    ASSERT_FALSE(accountPath.isEmpty());
    QThread::msleep(kQuietAfterStopMs);
    const int activities = adminRegistration().value(QStringLiteral("lastActivities")).toInt();

    const QString into = home() + QStringLiteral("/Restored");
    ASSERT_TRUE(QDir().mkpath(into));
    giveTree(into);
    sendOperation(restoreRequest(2, {{QStringLiteral("restoreLocation"), into},
                                     {QStringLiteral("restoreSetSize"), QVariantList{QVariantMap{{QStringLiteral("FileName"), accountPath},
                                                                                                 {QStringLiteral("FileType"), QStringLiteral("File")},
                                                                                                 {QStringLiteral("fileSize"), 1}}}}}));
    ASSERT_EQ(completionStatus(readUntil()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(waitFor([&] { return adminRegistration().value(QStringLiteral("lastActivities")).toInt() > activities; }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
}
