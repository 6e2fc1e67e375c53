// The session's events against a stand-in of the login manager on the
// test's session bus, which names a session path of its own (not the
// ".../session/auto" alias, which the real one only answers calls on) and
// sends that session's signals from it.
#include "Kavora/Shell/KVSessionEvents.h"
#include "CommonSources/DaemonLink/KVCommandLink.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

class LoginManagerStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Lock
    {
        QStringList request; // what, who, why, mode
        int readEnd = -1;
    };
    bool knowsPid = true;
    QList<uint> pidsAsked;
    QStringList sessionsAsked;
    QList<Lock> locks;

    ~LoginManagerStandIn() override
    {
        for (const Lock &lock : std::as_const(locks))
            ::close(lock.readEnd);
    }

    // Whether the taker still holds the descriptor handed out: the pipe's
    // read end hangs up once every copy of its write end is closed.
    bool held(int index) const
    {
        pollfd end{locks.at(index).readEnd, POLLIN, 0};
        return ::poll(&end, 1, 0) == 0;
    }

public slots:
    Q_SCRIPTABLE QDBusObjectPath GetSessionByPID(uint pid)
    {
        pidsAsked.append(pid);
        if (!knowsPid)
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("PID does not belong to any known session"));
        return QDBusObjectPath(kSessionPath);
    }

    Q_SCRIPTABLE QDBusObjectPath GetSession(const QString &id)
    {
        sessionsAsked.append(id);
        return QDBusObjectPath(kSessionPath);
    }

    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        locks.append({{what, who, why, mode}, ends[0]});
        // The reply carries its own copy; the stand-in keeps none.
        QDBusUnixFileDescriptor handedOut(ends[1]);
        ::close(ends[1]);
        return handedOut;
    }
};

// The stand-in on a connection of its own, so that its signals reach the
// class under test as another peer's would.
class SessionEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        ASSERT_TRUE(standInBus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
        ASSERT_TRUE(standInBus.registerObject(kLoginPath, &manager, QDBusConnection::ExportScriptableSlots));
        // The tests of this file run side by side on one bus: they take the
        // name in turn.
        ASSERT_TRUE(spinUntil([this] { return standInBus.registerService(kLoginService); }, 60000));
    }

    void TearDown() override
    {
        standInBus.unregisterService(kLoginService);
        standInBus.unregisterObject(kLoginPath);
        QDBusConnection::disconnectFromBus(standInBus.name());
    }

    // Once this returns, the match rules the class asked for before are in
    // force: the bus daemon takes one connection's messages in order.
    static void roundTrip() { QDBusConnection::sessionBus().interface()->isServiceRegistered(kLoginService); }

    void send(const QString &path, const QString &interface, const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        ASSERT_TRUE(standInBus.send(signal));
    }

    void sendActive(bool active)
    {
        send(kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
             {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{QStringLiteral("Active"), active}}, QStringList()});
    }

    void sendPrepareForShutdown(bool starting)
    {
        send(kLoginPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"), {starting});
    }

    QDBusConnection standInBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("login-manager-stand-in"));
    LoginManagerStandIn manager;
};

} // namespace

// Whether the program's own pid is known to the login manager or the
// session comes from the "auto" fallback, its signals come from its own path.
TEST_F(SessionEvents, TheSessionsSignalsAreHeardFromItsOwnPathWithOrWithoutAProcessSession)
{
    for (const bool knowsPid : {true, false}) {
        SCOPED_TRACE(knowsPid ? "session by pid" : "session \"auto\"");
        manager.knowsPid = knowsPid;
        manager.pidsAsked.clear();
        manager.sessionsAsked.clear();
        KVSessionEvents events(QDBusConnection::sessionBus());
        int became = 0;
        int resigned = 0;
        QObject::connect(&events, &KVSessionEvents::sessionBecameActive, [&] { ++became; });
        QObject::connect(&events, &KVSessionEvents::sessionResignedActive, [&] { ++resigned; });
        ASSERT_TRUE(spinUntil([&] { return events.sessionPath() == kSessionPath; }));
        EXPECT_EQ(manager.pidsAsked, QList<uint>{uint(QCoreApplication::applicationPid())});
        EXPECT_EQ(manager.sessionsAsked, knowsPid ? QStringList() : QStringList{QStringLiteral("auto")});
        roundTrip();
        sendActive(false);
        ASSERT_TRUE(spinUntil([&] { return resigned == 1; }));
        sendActive(true);
        ASSERT_TRUE(spinUntil([&] { return became == 1; }));
        EXPECT_EQ(resigned, 1);
    }
}

TEST_F(SessionEvents, TheShutdownLockIsHeldUntilThePowerOffIsHandledAndTakenAgainWhenItIsCalledOff)
{
    KVSessionEvents events(QDBusConnection::sessionBus());
    ASSERT_TRUE(spinUntil([&] { return manager.locks.size() == 1 && events.holdsShutdownLock(); }));
    EXPECT_EQ(manager.locks.at(0).request.at(0), QStringLiteral("shutdown"));
    EXPECT_EQ(manager.locks.at(0).request.at(3), QStringLiteral("delay"));
    EXPECT_TRUE(manager.held(0));

    int powerOffs = 0;
    bool heldWhileHandled = false;
    QObject::connect(&events, &KVSessionEvents::willPowerOff, [&] {
        ++powerOffs;
        heldWhileHandled = manager.held(0);
    });
    roundTrip();
    sendPrepareForShutdown(true);
    ASSERT_TRUE(spinUntil([&] { return powerOffs == 1; }));
    EXPECT_TRUE(heldWhileHandled);
    EXPECT_FALSE(events.holdsShutdownLock());
    EXPECT_FALSE(manager.held(0));

    sendPrepareForShutdown(false);
    ASSERT_TRUE(spinUntil([&] { return manager.locks.size() == 2 && events.holdsShutdownLock(); }));
    EXPECT_TRUE(manager.held(1));
    EXPECT_EQ(powerOffs, 1);
}

// The daemon's end of the link as a raw socket: what has left the
// application is read from the kernel, whether or not this thread's socket
// notifiers ran.
class DaemonEnd
{
public:
    bool listen()
    {
        if (!mServer.listen(QHostAddress::LocalHost))
            return false;
        return PropertyList::writeFile(portFile(), QVariantMap{{QStringLiteral("port"), mServer.serverPort()}});
    }
    QString portFile() const { return mFolder.filePath(QStringLiteral("DaemonPort.plist")); }
    bool accept()
    {
        if (!mPeer)
            mPeer.reset(mServer.nextPendingConnection());
        return mPeer != nullptr;
    }
    // What has arrived since the last read: what the socket's notifier
    // read already, then what the kernel holds.
    QByteArray take()
    {
        QByteArray all = mPeer ? mPeer->readAll() : QByteArray();
        char chunk[4096];
        for (ssize_t got; mPeer && (got = ::recv(int(mPeer->socketDescriptor()), chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            all.append(chunk, got);
        return all;
    }

private:
    QTemporaryDir mFolder;
    QTcpServer mServer;
    std::unique_ptr<QTcpSocket> mPeer;
};

// The power-off's stop requests go to the daemon through the link's
// buffer, behind whatever the link still has to write (here more than the
// kernel takes at once): the lock goes only once they have left the
// application, so the daemon's end holds them when the lock is seen gone;
// from a link that cannot write them (down, its requests waiting for a
// daemon) it goes at the bound.
TEST_F(SessionEvents, TheLockGoesOnlyOnceThePowerOffsStopRequestsHaveLeftOrAtTheBound)
{
    DaemonEnd daemon;
    ASSERT_TRUE(daemon.listen());
    KVCommandLink link(daemon.portFile());
    QObject::connect(&link, &KVCommandLink::didConnect, &link,
                     [&link] { link.sendGreeting({{QStringLiteral("type"), QStringLiteral("PingMessage")}}); });
    link.connectToDaemon();
    ASSERT_TRUE(spinUntil([&] { return link.isConnected() && daemon.accept(); }));
    ASSERT_TRUE(spinUntil([&] { return daemon.take().contains("PingMessage"); }));

    const QVariantMap stop{{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                           {QStringLiteral("data"), QVariantMap{{QStringLiteral("actionType"), 3}}}};
    KVCommandLink *linkOfPowerOff = &link;
    KVSessionEvents events(QDBusConnection::sessionBus());
    events.holdPowerOffUntilWritten([&] { return linkOfPowerOff; });
    const QVariantMap queued{{QStringLiteral("type"), QStringLiteral("ScanningStatus")},
                             {QStringLiteral("data"), QString(12 * 1024 * 1024, QLatin1Char('x'))}};
    QObject::connect(&events, &KVSessionEvents::willPowerOff, [&] {
        linkOfPowerOff->sendData(queued);
        linkOfPowerOff->sendData(stop);
    });
    ASSERT_TRUE(spinUntil([&] { return events.holdsShutdownLock(); }));
    roundTrip();
    sendPrepareForShutdown(true);
    QByteArray arrived;
    ASSERT_TRUE(spinUntil([&] {
        arrived += daemon.take();
        return !manager.held(0);
    }));
    arrived += daemon.take();
    EXPECT_TRUE(arrived.endsWith(KVCommandLink::frameForMessage(stop))) << "the lock went before the stop request had left: "
                                                                        << arrived.size() << " bytes had";

    // Called off, then again, with a link whose daemon is away: the
    // request waits in it, and the lock is kept until the bound.
    sendPrepareForShutdown(false);
    ASSERT_TRUE(spinUntil([&] { return manager.locks.size() == 2 && events.holdsShutdownLock(); }));
    KVCommandLink away(QStringLiteral("/nonexistent/DaemonPort.plist"));
    linkOfPowerOff = &away;
    QElapsedTimer powerOff;
    QObject::connect(&events, &KVSessionEvents::willPowerOff, [&] { powerOff.start(); });
    sendPrepareForShutdown(true);
    ASSERT_TRUE(spinUntil([&] { return powerOff.isValid(); }));
    EXPECT_TRUE(manager.held(1)) << "let go before the bound";
    ASSERT_TRUE(spinUntil([&] { return !manager.held(1); }, 10000));
    // A coarse timer may fire a twentieth early.
    EXPECT_GE(powerOff.elapsed(), KVSessionEvents::kPowerOffHoldMs * 9 / 10);
}

#include "KVSessionEventsTest.moc"
