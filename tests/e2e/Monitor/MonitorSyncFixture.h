#pragma once
// The user's real sync engine and monitor on her own session bus, with a
// tray watcher: what the monitor's sync tests and the Devar Ereze page's
// tests share.
#include "Platform/DistributedNotificationCenter.h"
#include "tests/e2e/Monitor/MonitorProcess.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"
#include "tests/e2e/Monitor/TrayWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

const int kSyncMs = syncWaitMs();

// The folder and what is in it become alice's. Her engine and monitor may
// be running and replacing their files: an entry gone between the listing
// and its turn is no longer there to give.
inline void giveToAlice(const QString &path)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 1000, 1000), 0) << qPrintable(path);
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        if (::lchown(QFile::encodeName(entry).constData(), 1000, 1000) != 0)
            ASSERT_EQ(errno, ENOENT) << qPrintable(entry);
    }
}

class MonitorSync : public ::testing::Test
{
protected:

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the programs run as alice: the test starts them as root";
        const QString home = computer.root() + QStringLiteral("/home/alice");
        QDir().mkpath(home + QStringLiteral("/.local/share/kavora"));
        ASSERT_TRUE(PropertyList::writeFile(home + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("alice")}}));
        ASSERT_TRUE(PropertyList::writeFile(home + QStringLiteral("/.local/share/kavora/SyncState.plist"),
                                            QVariantMap{{QStringLiteral("alice"), true}}));
        ::chmod(QFile::encodeName(computer.root()).constData(), 0755);
        giveToAlice(home);
        // Both computers' tools write the account's one catalogue on the
        // stand-in server. Made here, it is alice's before either runs, and
        // the other computer's tool, which runs as root, keeps its journal
        // files hers; made first by that tool, it would be root's alone and
        // every run of hers would find it read-only.
        const QString catalog = QDir(account.storage()).filePath(QStringLiteral("syncer/catalog.db"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(catalog).path()));
        QFile made(catalog);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << qPrintable(catalog);
        made.close();
        giveToAlice(QFileInfo(account.config()).path());
        QString error;
        const QString socket = computer.root() + QStringLiteral("/run/user/1000/bus");
        ASSERT_TRUE(bus.start(socket, 1000, 1000, &error)) << qPrintable(error);
        ::chmod(QFile::encodeName(QFileInfo(socket).path()).constData(), 0700);
        busAddress = QStringLiteral("unix:path=") + socket;
        ASSERT_TRUE(tray.start(busAddress, &error)) << qPrintable(error);
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("application-poster"));
        stopMonitor(monitor);
        if (engine.state() != QProcess::NotRunning) {
            engine.kill();
            engine.waitForFinished();
        }
    }

    // The user's engine, as alice on her bus.
    void startEngine()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KAVORA_ROOT"), computer.root());
        environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), QStringLiteral("alice"));
        environment.insert(QStringLiteral("KAVORA_STOVA_CONFIG"), account.config());
        environment.insert(QStringLiteral("HOME"), computer.root() + QStringLiteral("/home/alice"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        engine.setProcessEnvironment(environment);
        runAsAlice(engine);
        engine.setProcessChannelMode(QProcess::ForwardedChannels);
        engine.start(QStringLiteral(SYNC_DAEMON_PROGRAM), {});
        ASSERT_TRUE(engine.waitForStarted());
    }

    // A notification of the session's programs, posted on alice's bus as
    // the application posts it.
    bool post(const QString &name, const QVariantMap &userInfo = {})
    {
        QDBusConnection poster = QDBusConnection::connectToBus(busAddress, QStringLiteral("application-poster"));
        QDBusMessage signal = QDBusMessage::createSignal(DistributedNotificationCenter::objectPath(),
                                                         DistributedNotificationCenter::interfaceName(),
                                                         QStringLiteral("notification"));
        signal << name << QString() << userInfo;
        return poster.send(signal);
    }

    // The engine and the monitor run, a file is synced, and then the Devar
    // Ereze folder goes away (the engine knew it held files, so it does not
    // make it anew but tells the user).
    void syncAFileThenRemoveTheFolder()
    {
        startEngine();
        startMonitorAsAlice(monitor, computer.root(), computer.root() + QStringLiteral("/home/alice"), busAddress);
        ASSERT_TRUE(waitFor([&] { return !tray.items().isEmpty(); }));
        computer.write(QStringLiteral("kept.txt"), "kept");
        const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/kept.txt"));
        ASSERT_TRUE(waitFor([&] { return readAll(stored) == "kept"; }, kSyncMs));
        ASSERT_TRUE(tipEndsWith("\nSync: All files are up to date")) << qPrintable(last.toolTipText);
        ASSERT_TRUE(QDir(computer.folder()).removeRecursively());
    }

    bool tipEndsWith(const char *sync)
    {
        return tray.shows([&](const TrayItemState &state) { return state.toolTipText.endsWith(QLatin1String(sync)); }, &last,
                          kSyncMs);
    }

    SyncAccount account;
    SyncComputer computer{QStringLiteral("A"), account.config()};
    NoticeBus bus;
    TrayWatcher tray;
    QString busAddress;
    QProcess engine;
    QProcess monitor;
    TrayItemState last;
};

