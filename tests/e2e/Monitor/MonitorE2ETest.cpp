// The monitor as a desktop user meets it: started as alice on her session
// bus beside the real daemon, offscreen, its status item read over the bus
// by a tray watcher of the test's own, its menu clicked over the bus.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "tests/e2e/Monitor/MonitorProcess.h"
#include "Platform/DistributedNotificationCenter.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/e2e/Monitor/TrayWatcher.h"

#include <QDir>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace {

class Monitor : public ApplicationRoadFixture
{
protected:
    void SetUp() override
    {
        ApplicationRoadFixture::SetUp();
        if (IsSkipped())
            return;
        // Alice's sign-in was checked by an earlier session: the daemon's
        // record holds her account, so her monitor is bound at its ping.
        ASSERT_EQ(KVChannelAccounts::record(kAliceUid, kAccount), QString());
        for (int i = 0; i < 12; ++i)
            addFile(QStringLiteral("docs/file%1.bin").arg(i), QByteArray(20000, char('a' + i)));
        signIn();
        QString error;
        const QString socket = root.filePath(QStringLiteral("run/user/1000/bus"));
        ASSERT_TRUE(bus.start(socket, kAliceUid, kAliceUid, &error)) << qPrintable(error);
        busAddress = QStringLiteral("unix:path=") + socket;
        ::chmod(QFile::encodeName(root.filePath(QStringLiteral("run/user/1000"))).constData(), 0700);
        ASSERT_TRUE(tray.start(busAddress, &error)) << qPrintable(error);
    }

    void TearDown() override
    {
        stopMonitor(monitor);
        ApplicationRoadFixture::TearDown();
    }

    void startMonitor()
    {
        startMonitorAsAlice(monitor, root.path(), home(), busAddress);
        ASSERT_EQ(monitor.state(), QProcess::Running);
        ASSERT_TRUE(waitFor([&] { return !tray.items().isEmpty(); })) << "the status item registers with the tray";
    }

    // Waits until the item shows this icon and a tool tip the check accepts.
    bool itemShows(const QString &icon, const std::function<bool(const QString &)> &tip, int timeoutMs = 60000)
    {
        return tray.shows([&](const TrayItemState &state) { return state.iconName == icon && tip(state.toolTipText); },
                          &last, timeoutMs);
    }

    bool clicked(const QString &label) { return tray.clickWhenEnabled(label); }

    // The menu's Backup Now: the item calls it a backup (not a job of the
    // schedule) while it runs, rests after it, and the account holds files.
    void backUpFromTheMenu()
    {
        ASSERT_TRUE(clicked(QStringLiteral("Backup Now")));
        ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) {
            return tip.startsWith(QLatin1String("Backup is in progress."));
        })) << qPrintable(last.toolTipText) << trace("DaemonTrace.log").right(3000).toStdString();
        ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return tip == QLatin1String("Kavora"); }, 120000))
            << qPrintable(last.toolTipText);
        EXPECT_FALSE(QDir(storage() + QStringLiteral("/acc/home")).isEmpty()) << "the account was backed up";
    }

    bool menuOffers(const QString &label)
    {
        return waitFor([&] {
            const QList<TrayMenuEntry> entries = tray.menu();
            return std::any_of(entries.cbegin(), entries.cend(), [&](const TrayMenuEntry &entry) { return entry.label == label; });
        });
    }

    QString proxyFile() const { return root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist")); }

    NoticeBus bus;
    TrayWatcher tray;
    QString busAddress;
    QProcess monitor;
    TrayItemState last;
};

bool is(const QString &text, const char *wanted)
{
    return text == QLatin1String(wanted);
}

// A new user's first session: the application starts the monitor at its
// launch, before the first sign-in on this computer.
class NewUserWalk : public Monitor
{
protected:
    bool menuEntryEnabled(const QString &label, bool enabled)
    {
        return waitFor([&] {
            const QList<TrayMenuEntry> entries = tray.menu();
            return std::any_of(entries.cbegin(), entries.cend(),
                               [&](const TrayMenuEntry &entry) { return entry.label == label && entry.enabled == enabled; });
        });
    }

    bool noticeSays(const QString &body)
    {
        return waitFor([&] {
            const QList<RecordedNotice> notices = bus.notices();
            return std::any_of(notices.cbegin(), notices.cend(), [&](const RecordedNotice &notice) { return notice.body == body; });
        });
    }
};

} // namespace

TEST_F(Monitor, RootIsRefused)
{
    QProcess asRoot;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    asRoot.setProcessEnvironment(environment);
    asRoot.start(QStringLiteral(KAVORA_MONITOR_PROGRAM), {});
    ASSERT_TRUE(asRoot.waitForFinished(10000));
    EXPECT_EQ(asRoot.exitCode(), 1);
    EXPECT_TRUE(asRoot.readAllStandardError().contains("never as root"));
}

TEST_F(Monitor, TheTrayItemFollowsABackupItsMenuPausesAndResumes)
{
    // About 240,000 bytes at 20,000 bytes a second, halved: long enough to
    // pause and resume in the middle.
    slowTransfers(20000, 50);
    startDaemon();
    startMonitor();
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }))
        << qPrintable(last.iconName) << " / " << qPrintable(last.toolTipText);
    EXPECT_EQ(last.status, QStringLiteral("Active"));
    EXPECT_GT(last.pixmapCount, 0);

    ASSERT_TRUE(clicked(QStringLiteral("Backup Now")));
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) {
        // The menu's Backup Now is a backup by hand, not a job of the schedule.
        return tip.startsWith(QLatin1String("Backup is in progress.")) && tip.endsWith(QLatin1String(" %"));
    })) << qPrintable(last.toolTipText);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Start for operation")));

    // Its menu items name it so too.
    ASSERT_TRUE(clicked(QStringLiteral("Pause the backup")));
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor-paused"),
                          [](const QString &tip) { return is(tip, "Your backup is paused."); }))
        << qPrintable(last.iconName) << " / " << qPrintable(last.toolTipText);
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Pause for operation")); }));

    ASSERT_TRUE(clicked(QStringLiteral("Resume the backup")));
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QLatin1String("Perform action: Resume for operation")); }));
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) {
        return tip.startsWith(QLatin1String("Backup is in progress."));
    })) << qPrintable(last.toolTipText);

    // The end of the job brings back the resting state.
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }, 120000))
        << qPrintable(last.toolTipText);
    EXPECT_EQ(last.status, QStringLiteral("Active"));
    EXPECT_FALSE(QDir(storage() + QStringLiteral("/acc/home")).isEmpty());
}

// A job of the schedule archive, run by the daemon's scheduler, that fails:
// the item says so and asks for attention.
TEST_F(Monitor, AScheduledJobThatFailsMarksTheTrayItem)
{
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    // The set's folder is one the profile's user cannot read.
    ASSERT_EQ(::chown(QFile::encodeName(data()).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data()).constData(), 0700), 0);
    startDaemon();
    startMonitor();
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }));
    KavoraScheduleItem job;
    job.setFrequency(KavoraScheduleItem::kDaily);
    job.setScheduleTime(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()));
    job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
    job.setKavoraUserName(kAccount);
    job.setProfileName(kProfile);
    ASSERT_TRUE(KavoraScheduleArchive::write(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")), {job}));
    // The item's properties are read one by one: the status is waited for
    // with the tool tip, not taken from the read that saw the tool tip.
    EXPECT_TRUE(tray.shows(
        [](const TrayItemState &state) {
            return state.iconName == QLatin1String("kavora-monitor") && is(state.toolTipText, "The last scheduled backup failed.")
                   && state.status == QLatin1String("NeedsAttention");
        },
        &last, 60000))
        << qPrintable(last.toolTipText) << " " << qPrintable(last.status);
}

// The daemon restarts: the monitor connects again by itself, introduces
// itself anew, and its menu reaches the new daemon.
TEST_F(Monitor, TheMonitorComesBackToARestartedDaemon)
{
    slowTransfers(20000, 50);
    startDaemon();
    startMonitor();
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }));
    stopDaemon();
    startDaemon();
    ASSERT_NO_FATAL_FAILURE(backUpFromTheMenu());
}

// The daemon dies in the middle of a backup the monitor's log viewer shows
// running: the monitor tells the next daemon of it when it introduces itself.
TEST_F(Monitor, ARestartedDaemonHearsOfTheJobTheMonitorShowedRunning)
{
    slowTransfers(20000, 50);
    startDaemon();
    startMonitor();
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }));
    ASSERT_TRUE(clicked(QStringLiteral("Backup Now")));
    const QString monitorTrace = home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log");
    ASSERT_TRUE(waitFor([&] { return readAll(monitorTrace).contains("InProgressLog received: 2 Inprogress"); }))
        << readAll(monitorTrace).right(3000).toStdString();
    const QByteArray told = "Monitor of profile " + kProfile.toUtf8() + " showed running when its link dropped: Schedule Backup";
    EXPECT_FALSE(trace("DaemonTrace.log").toUtf8().contains(told));
    ::kill(daemon.processId(), SIGKILL);
    ASSERT_TRUE(daemon.waitForFinished(15000));
    startDaemon();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").toUtf8().contains(told); }))
        << readAll(monitorTrace).right(3000).toStdString();
}

// The real monitor's proxy item asks the daemon for the stored settings
// on the monitor's own channel, as alice (the file is root's), and its
// schedule manager opens from the scheduled-jobs submenu.
TEST_F(Monitor, TheMenuOpensTheProxyWindowThroughTheDaemonAndTheScheduleManager)
{
    ASSERT_TRUE(PropertyList::writeFile(proxyFile(), QVariantMap{{QStringLiteral("ProxyEnable"), 1},
                                                                  {QStringLiteral("ProxyAuthEnable"), 0},
                                                                  {QStringLiteral("ProxyAddress"), QStringLiteral("10.0.0.7")},
                                                                  {QStringLiteral("ProxyPort"), QStringLiteral("3128")}}));
    ASSERT_EQ(::chmod(QFile::encodeName(proxyFile()).constData(), 0600), 0);
    startDaemon();
    startMonitor();
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }));
    ASSERT_TRUE(clicked(QStringLiteral("Proxy Settings…")));
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(QLatin1String("GetProxySetting Received from user 1000: sent mode 1"));
    })) << trace("DaemonTrace.log").right(2000).toStdString();

    ASSERT_TRUE(clicked(QStringLiteral("Manage Schedules…")));
    EXPECT_TRUE(waitFor([&] {
        return readAll(home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log"))
            .contains("Exit of manageSchedules: In MonitorController");
    }));
}


// Every user's scheduled jobs go off and on together from the submenu, so
// only an administrator of the computer may do it: the daemon refuses
// alice and she is told why; once she administers the computer, the
// scheduler status file (root's) says off, the item offers to switch them
// on again, and does.
TEST_F(Monitor, OnlyAnAdministratorSwitchesAllScheduledJobsOffAndOn)
{
    const QString status = root.filePath(QStringLiteral("var/lib/kavora/SchedulerStatus.txt"));
    startDaemon();
    startMonitor();
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }));
    const QString refusal = QStringLiteral("Only an administrator of this computer may switch all scheduled jobs on or off.");
    ASSERT_TRUE(clicked(QStringLiteral("Disable all scheduled jobs")));
    EXPECT_TRUE(waitFor([&] {
        const QList<RecordedNotice> notices = bus.notices();
        return std::any_of(notices.cbegin(), notices.cend(), [&](const RecordedNotice &notice) { return notice.body == refusal; });
    }));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("SchedulerStatus Received from user 1000: refused")));
    EXPECT_FALSE(QFile::exists(status));

    root.writeFile(QStringLiteral("etc/group"), "sudo:x:27:alice\nalice:x:1000:\n");
    ASSERT_TRUE(clicked(QStringLiteral("Disable all scheduled jobs")));
    EXPECT_TRUE(waitFor([&] { return readAll(status) == QByteArray("0"); }));
    EXPECT_TRUE(menuOffers(QStringLiteral("Enable all scheduled jobs")));
    ASSERT_TRUE(clicked(QStringLiteral("Enable all scheduled jobs")));
    EXPECT_TRUE(waitFor([&] { return readAll(status) == QByteArray("1"); }));
    EXPECT_TRUE(menuOffers(QStringLiteral("Disable all scheduled jobs")));
}

namespace {

// Writes a property list in alice's home as hers, its folders too.
void writeAsAlice(const QString &home, const QString &relative, const QVariantMap &content)
{
    const QString path = home + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::writeFile(path, content));
    for (QString item = path; item.startsWith(home + QLatin1Char('/')); item = QFileInfo(item).path())
        ASSERT_EQ(::chown(QFile::encodeName(item).constData(), 1000, 1000), 0) << qPrintable(item);
}

} // namespace

// The language chosen in the application: the stored one at start, a notice
// for alice's account kept for the next start, and followed at once by a
// restart while the application runs; a notice for another account is left.
TEST_F(Monitor, TheMenuFollowsTheLanguageChosenInTheApplication)
{
    startDaemon();
    const QString shared = QStringLiteral(".config/kavora/GlobalPreferences.plist");
    writeAsAlice(home(), shared, {{QStringLiteral("AppleLanguages"), QVariantList{"de", "en", "fr", "es"}}});
    startMonitor();
    ASSERT_TRUE(menuOffers(QStringLiteral("Jetzt sichern")));
    EXPECT_TRUE(menuOffers(QStringLiteral("Kavora Monitor beenden")));
    EXPECT_TRUE(menuOffers(QStringLiteral("Fortlaufender Datenschutz")));
    ASSERT_TRUE(QFile::remove(home() + QLatin1Char('/') + shared));

    const QString poster = QStringLiteral("language-poster");
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, poster);
    ASSERT_TRUE(bus.isConnected());
    const auto notice = [&](const QString &user, const QString &language) {
        QDBusMessage signal = QDBusMessage::createSignal(DistributedNotificationCenter::objectPath(),
                                                         DistributedNotificationCenter::interfaceName(), QStringLiteral("notification"));
        signal << QStringLiteral("changeLanguage") << QString()
               << QVariantMap{{QStringLiteral("userName"), user}, {QStringLiteral("language"), language}};
        return bus.send(signal);
    };
    const QString monitorTrace = home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log");
    const QString defaults = home() + QStringLiteral("/.config/kavora/KavoraMonitor.plist");
    ASSERT_TRUE(notice(QStringLiteral("someone-else"), QStringLiteral("es")));
    ASSERT_TRUE(waitFor([&] { return readAll(monitorTrace).contains("changeLanguage for another account ignored"); }));
    EXPECT_FALSE(PropertyList::readFile(defaults).toMap().contains(QStringLiteral("AppleLanguages")));

    // The application is not running: kept for the next start, the menu
    // keeps its texts meanwhile.
    ASSERT_TRUE(notice(kAccount, QStringLiteral("fr")));
    ASSERT_TRUE(waitFor([&] { return readAll(monitorTrace).contains("applies at the monitor's next start"); }));
    EXPECT_EQ(PropertyList::readFile(defaults).toMap().value(QStringLiteral("AppleLanguages")).toStringList(),
              QStringList({"fr", "en", "es", "de"}));
    EXPECT_EQ(monitor.state(), QProcess::Running);
    stopMonitor(monitor);
    startMonitor();
    ASSERT_TRUE(menuOffers(QStringLiteral("Sauvegarder maintenant")));

    // With the application running (a program of that name as alice) the
    // monitor restarts at once in the new language.
    QTemporaryDir programs;
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), programs.filePath(QStringLiteral("Kavora"))));
    QProcess application;
    runAsAlice(application);
    ::chmod(QFile::encodeName(programs.path()).constData(), 0755);
    application.start(programs.filePath(QStringLiteral("Kavora")), {QStringLiteral("600")});
    ASSERT_TRUE(application.waitForStarted());
    const int before = int(tray.items().size());
    ASSERT_TRUE(notice(kAccount, QStringLiteral("es")));
    EXPECT_TRUE(monitor.waitForFinished(20000));
    EXPECT_EQ(monitor.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return tray.items().size() > before; })) << "the restarted monitor registers again";
    const uint restarted = bus.interface()->servicePid(tray.items().last()).value();
    EXPECT_TRUE(menuOffers(QStringLiteral("Copiar ahora")));
    EXPECT_TRUE(menuOffers(QStringLiteral("Salir de Kavora Monitor")));
    application.kill();
    application.waitForFinished();
    // The restarted monitor is no child of the test: ended by its own id.
    ASSERT_GT(restarted, 0u);
    ::kill(pid_t(restarted), SIGTERM);
    QDBusConnection::disconnectFromBus(poster);
}

// An account out of space: the item blinks between the upgrade image and
// the resting one and asks for attention, until the menu is opened; then
// the upgrade image stays still.
TEST_F(Monitor, AFullAccountBlinksTheItemUntilTheMenuIsOpened)
{
    // The daemon's quota record of the account (megabytes): 5 MB left.
    QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora/acc")));
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/acc/UserDetails.plist")),
                                        QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 1000}, {QStringLiteral("USEDQUOTASIZE"), 995}}));
    startDaemon();
    startMonitor();
    const auto blinking = [&](const TrayItemState &state) { return state.status == QLatin1String("NeedsAttention"); };
    ASSERT_TRUE(tray.shows(blinking, &last, 90000)) << qPrintable(last.status) << " / " << qPrintable(last.toolTipText);
    EXPECT_TRUE(last.toolTipText.startsWith(QLatin1String("You have exceeded the allocated quota limit."))) << qPrintable(last.toolTipText);
    QStringList icons;
    ASSERT_TRUE(tray.shows([&](const TrayItemState &state) {
        if (!icons.contains(state.iconName))
            icons << state.iconName;
        return icons.contains(QStringLiteral("kavora-monitor")) && icons.contains(QStringLiteral("kavora-monitor-upgrade"));
    }, &last, 10000)) << qPrintable(icons.join('|'));

    // Reading the menu opens it, as a click on the item does.
    EXPECT_FALSE(tray.menu().isEmpty());
    ASSERT_TRUE(tray.shows([](const TrayItemState &state) { return state.status == QLatin1String("Active"); }, &last, 10000));
    EXPECT_TRUE(tray.shows([](const TrayItemState &state) { return state.iconName == QLatin1String("kavora-monitor-upgrade"); }, &last, 10000));
    // Still: no resting image comes back over the next checks' blink steps.
    QThread::msleep(1500);
    EXPECT_EQ(tray.itemState().iconName, QStringLiteral("kavora-monitor-upgrade"));
    EXPECT_EQ(tray.itemState().status, QStringLiteral("Active"));
}

// The desktop's appearance: the monitor reads the portal's colour scheme at
// start and follows its changes; a monochrome status image is light on a
// dark desktop and dark on a light one.
TEST_F(Monitor, TheStatusImageFollowsTheDesktopsColourScheme)
{
    startDaemon();
    const QString settings = QStringLiteral(".config/kavora/Kavora.plist");
    QVariantMap app = PropertyList::readFile(home() + QLatin1Char('/') + settings).toMap();
    QVariantMap own = app.value(kAccount).toMap();
    own.insert(QStringLiteral("MonochromeMenuIcon"), true);
    app.insert(kAccount, own);
    writeAsAlice(home(), settings, app);
    tray.setColourScheme(1);
    startMonitor();
    const QString monitorTrace = home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log");
    ASSERT_TRUE(waitFor([&] { return readAll(monitorTrace).contains("Desktop colour scheme dark"); })) << readAll(monitorTrace).right(2000).toStdString();
    TrayItemState last;
    EXPECT_TRUE(tray.shows([](const TrayItemState &state) { return state.iconLightness > 128; }, &last, 20000)) << last.iconLightness;

    tray.setColourScheme(2);
    ASSERT_TRUE(waitFor([&] { return readAll(monitorTrace).contains("Desktop colour scheme light"); }));
    EXPECT_TRUE(tray.shows([](const TrayItemState &state) { return state.iconLightness >= 0 && state.iconLightness < 128; }, &last, 20000))
        << last.iconLightness;
}

// The file manager's share action beside the real monitor: the command,
// run as alice on a folder of her Devar Ereze folder, leaves its request;
// her monitor takes it and asks the account service for a token to share
// that folder. "Show Status" from the menu brings up the status popup.
TEST_F(Monitor, TheMonitorCarriesOutTheFileManagersShareRequestAndShowsItsStatus)
{
    const QString folder = home() + QStringLiteral("/Devar Ereze");
    QDir().mkpath(folder + QStringLiteral("/Photos 2026"));
    const QString reference = home() + QStringLiteral("/.local/share/kavora/Sync/SyncFolderPath.plist");
    QDir().mkpath(QFileInfo(reference).path());
    ASSERT_TRUE(PropertyList::writeFile(reference, QVariantMap{{kAccount, folder}}));
    // Her monitor reads the service's address and authority as she may.
    giveTree(home());
    ::chmod(QFile::encodeName(service.caCertificate()).constData(), 0644);
    startDaemon();
    startMonitor();
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }));

    QProcess command;
    startProgramAsDesktopUser(command, QStringLiteral(KVSYNC_SHARE_PROGRAM), {QStringLiteral("--share"), folder + QStringLiteral("/Photos 2026")});
    ASSERT_TRUE(command.waitForFinished(30000));
    ASSERT_EQ(command.exitCode(), 0);
    const auto shareAsked = [&] {
        for (const QJsonObject &request : service.requests()) {
            const QJsonObject form = request.value(QStringLiteral("form")).toObject();
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/kavora/desktop/getToken")
                && form.value(QStringLiteral("op_type")).toString() == QLatin1String("share"))
                return form.value(QStringLiteral("folderPaths")).toString() == QLatin1String("/Photos 2026")
                       && form.value(QStringLiteral("uid")).toString() == kAccount;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(shareAsked)) << readAll(home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log")).right(1500).toStdString();
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(home() + QStringLiteral("/.local/share/kavora/Sync/ShareDetails.plist")); }));

    ASSERT_TRUE(clicked(QStringLiteral("Show Status")));
    EXPECT_TRUE(waitFor([&] {
        return readAll(home() + QStringLiteral("/.local/state/kavora/logs/MonitorTrace.log"))
            .contains("Notification Message == You have no scheduled jobs");
    }));
}

// The monitor runs before the first sign-in and learns the account when the
// application signs in: the account's items open, the menu's Backup Now
// backs the account up and the item calls it a backup, not a scheduled job.
TEST_F(NewUserWalk, MonitorFollowsTheFirstSignIn)
{
    const QString details = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    const QByteArray signedIn = readAll(details);
    ASSERT_FALSE(signedIn.isEmpty());
    ASSERT_TRUE(QFile::remove(details)) << "a new user: no sign-in yet";
    slowTransfers(20000, 50);
    startDaemon();
    startMonitor();
    ASSERT_TRUE(itemShows(QStringLiteral("kavora-monitor"), [](const QString &tip) { return is(tip, "Kavora"); }))
        << qPrintable(last.toolTipText);
    ASSERT_TRUE(menuEntryEnabled(QStringLiteral("Bandwidth\u2026"), false)) << "no account yet";
    ASSERT_TRUE(clicked(QStringLiteral("Backup Now")));
    EXPECT_TRUE(noticeSays(QStringLiteral("Please login to the Kavora and configure a backup set")));

    // The application signs the new user in and writes the details (as
    // alice, readable by her alone).
    QFile file(details);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(signedIn), signedIn.size());
    file.close();
    ASSERT_EQ(::chown(QFile::encodeName(details).constData(), kAliceUid, kAliceUid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(details).constData(), 0600), 0);
    ASSERT_TRUE(menuEntryEnabled(QStringLiteral("Bandwidth\u2026"), true)) << "the monitor learned the account";
    EXPECT_TRUE(menuEntryEnabled(QStringLiteral("Upgrade Storage"), true));

    ASSERT_NO_FATAL_FAILURE(backUpFromTheMenu());
}
