/*
 * Runs the system-facing functions of TRUtility against a made-up system, so that the answers are
 * known beforehand. Tests that depend on system files build a SystemTree, which fills a temporary
 * root with user, group and home entries and sets the console user in the environment; they then
 * write files below that root and compare what TRUtility reads from them. The network tests
 * instead open real sockets on the loopback address, with LoopbackPeer playing the proxy.
 * Environment, application version and account name source belong to the whole process, so
 * whatever a test changes there is put back before the next one runs.
 */
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A test tree with its own user database (alice, and the test's own user as
// "tester") and a console user given by setting.
class SystemTree
{
public:
    // The old value is taken in the initializer list, before the body overwrites the variable. The
    // default user alice has both a passwd entry and a home folder in the tree; a test that needs
    // one without them passes another name.
    explicit SystemTree(const QString &consoleUser = QStringLiteral("alice"))
        : mPrevious(qgetenv("KAVORA_CONSOLE_USER")), mHadPrevious(qEnvironmentVariableIsSet("KAVORA_CONSOLE_USER"))
    {
        // The passwd entry for tester carries the real uid and gid of the running process, so a
        // lookup of the own user in this file gives tester and /home/tester, whoever runs the
        // tests.
        const QByteArray own = QByteArray::number(getuid()) + ':' + QByteArray::number(getgid());
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1001:1001::/home/alice:/bin/sh\n"
                                                     "tester:x:" + own + "::/home/tester:/bin/sh\n");
        root.writeFile(QStringLiteral("etc/group"), "alice:x:1001:\n");
        // Only alice gets a home folder. The fallback for a user without one relies on no other
        // being made here.
        QDir().mkpath(root.filePath(QStringLiteral("home/alice")));
        QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora")));
        qputenv("KAVORA_CONSOLE_USER", consoleUser.toUtf8());
    }
    ~SystemTree()
    {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // the flag decides between setting it again and removing it.
        if (mHadPrevious)
            qputenv("KAVORA_CONSOLE_USER", mPrevious);
        else
            qunsetenv("KAVORA_CONSOLE_USER");
    }

    TempRoot root;

private:
    QByteArray mPrevious;
    bool mHadPrevious;
};

// A one-shot HTTP peer on 127.0.0.1 that answers every request with a fixed
// status line and remembers the first request line it saw.
class LoopbackPeer : public QObject
{
public:
    explicit LoopbackPeer(QByteArray statusLine) : mStatusLine(std::move(statusLine))
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide. Listening
        // starts in the constructor, which makes port() valid as soon as the object exists.
        mServer.listen(QHostAddress::LocalHost, 0);
        // The slots run in the thread that made the peer, so an answer comes only while that
        // thread handles events during the call under test.
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = mServer.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in several pieces. They are gathered until the blank line
                // that ends the HTTP header; answering earlier could leave firstLine() with half a
                // line.
                mRequest += socket->readAll();
                if (!mRequest.contains("\r\n\r\n"))
                    return;
                // Content-Length is 2 for the two bytes of "ok" and must change with the body.
                // disconnectFromHost closes only after the waiting bytes are written, so the
                // answer is not cut off.
                socket->write(mStatusLine + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
        });
    }
    quint16 port() const { return mServer.serverPort(); }
    QByteArray firstLine() const { return mRequest.left(mRequest.indexOf("\r\n")); }

private:
    QTcpServer mServer;
    QByteArray mStatusLine;
    QByteArray mRequest;
};

// The port goes in as text while the enable value is a number, so the tests cover a settings map
// of mixed types.
QVariantMap proxyTo(quint16 port, int enable = 1)
{
    return {{"ProxyEnable", enable}, {"ProxyAddress", QStringLiteral("127.0.0.1")}, {"ProxyPort", QString::number(port)}};
}

} // namespace

// ---------------------------------------------------------------- console user and processes

TEST(TRUtilityConsoleUser, RealUserOrTheLoginHistory)
{
    {
        SystemTree tree(QStringLiteral("alice"));
        EXPECT_EQ(TRUtility::currentConsoleUserName(), QStringLiteral("alice"));
        EXPECT_EQ(TRUtility::getConsoleUserName(), QStringLiteral("alice"));
    }
    {
        // The login screen, and a user without a home folder, fall back to
        // the login history (none in the tree: the empty text, never null).
        SystemTree tree(QStringLiteral("loginwindow"));
        EXPECT_EQ(TRUtility::getConsoleUserName(), TRUtility::lastConsoleUserName());
        EXPECT_FALSE(TRUtility::lastConsoleUserName().isNull());
    }
    {
        // ghost is neither in the passwd file nor has a home folder. What the history gives
        // instead is left open; the name itself must not come back.
        SystemTree tree(QStringLiteral("ghost"));
        EXPECT_NE(TRUtility::getConsoleUserName(), QStringLiteral("ghost"));
    }
}

TEST(TRUtilityProcesses, OwnProcessIsListed)
{
    SystemTree tree;
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(TRUtility::getBSDProcessList().contains(self));
}

TEST(TRUtilitySystemFacts, ClockStyleOfTheConsoleUsersLocale)
{
    SystemTree tree;
    // American English writes times with AM and PM, British English counts to 24. The second call
    // must follow the rewritten file, so an answer kept from the first call would fail here.
    tree.root.writeFile(QStringLiteral("home/alice/.config/locale.conf"), "LANG=\"en_US.UTF-8\"\n");
    EXPECT_FALSE(TRUtility::is24HourFormatEnabledRoot());
    tree.root.writeFile(QStringLiteral("home/alice/.config/locale.conf"), "LANG=de_DE.UTF-8\nLC_TIME=en_GB.UTF-8\n");
    EXPECT_TRUE(TRUtility::is24HourFormatEnabledRoot());
}

TEST(TRUtilitySystemFacts, ReleaseVersionAndUserAgent)
{
    const QRegularExpression threeNumbers(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    const QString version = TRUtility::MacOSVersionWithBugfix();
    ASSERT_TRUE(threeNumbers.match(version).hasMatch()) << version.toStdString();
    EXPECT_TRUE(version.startsWith(TRUtility::MacOSVersion()));
    // The major number is taken from the running system, so the bounds fit any release: major.0 is
    // not above it, and major + 1 with minor 0 is.
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt();
    EXPECT_TRUE(TRUtility::isOSVersionGreaterThan(major, 0));
    EXPECT_FALSE(TRUtility::isOSVersionGreaterThan(major + 1, 0));

    const QString previous = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
    EXPECT_EQ(TRUtility::getUserAgent(), QStringLiteral("Kavora Mac:4.2.1"));
    QCoreApplication::setApplicationVersion(previous);
}

TEST(TRUtilitySystemFacts, WindowFrameCentredOnTheSavedMainWindow)
{
    SystemTree tree; // the test's own user is "tester", home below the tree
    const QString preferences =
        TRLocalizedPath(QStringLiteral("ApplicationPreferenceFile"), {tree.root.filePath(QStringLiteral("home/tester"))});
    // No preferences file exists yet, which must give a null rectangle and not one centred on some
    // default.
    EXPECT_TRUE(TRUtility::centerFrameForWindowFrame(QRectF(0, 0, 400, 300)).isNull());
    QDir().mkpath(QFileInfo(preferences).absolutePath());
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{"NSWindow Frame MainWindow", QStringLiteral("100 200 800 600 0 0 1920 1080")}}));
    // The saved window starts at 100, 200 and measures 800 by 600, so its centre is 500, 500. Half
    // of 400 by 300 is taken off: 500 - 200 = 300 and 500 - 150 = 350. The four numbers after the
    // size do not enter the result.
    EXPECT_EQ(TRUtility::centerFrameForWindowFrame(QRectF(0, 0, 400, 300)), QRectF(300, 350, 400, 300));
    // An origin without a size gives no centre, so a text cut short counts as no saved window.
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{"NSWindow Frame MainWindow", QStringLiteral("100 200")}}));
    EXPECT_TRUE(TRUtility::centerFrameForWindowFrame(QRectF(0, 0, 400, 300)).isNull());
}

// ---------------------------------------------------------------- machine identity

TEST(TRUtilityMachineIdentity, StoredIdentifierWins)
{
    SystemTree tree;
    tree.root.writeFile(QStringLiteral("etc/machine-id"), "0123456789abcdef0123456789abcdef\n");
    const QString derived = TRUtility::machineIDForNullCheck();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(derived).hasMatch()) << derived.toStdString();
    // The derived identifier must not carry the first half of the system's own id in either letter
    // case, so passing the file's text through in capitals would fail.
    EXPECT_FALSE(derived.contains(QStringLiteral("0123456789abcdef"), Qt::CaseInsensitive));
    EXPECT_EQ(TRUtility::machineID(), derived);

    // Once an identifier is stored, machineID() and machineIDForRemoteMange() return it as it
    // stands, slash included. machineIDForNullCheck() goes on deriving its own and ignores the
    // stored one.
    const QString infoPath = TRLocalizedString(QStringLiteral("RootMachineInfoPath"));
    ASSERT_TRUE(PropertyList::writeFile(infoPath, QVariantMap{{"machineId", QStringLiteral("STORED/ID")}}));
    EXPECT_EQ(TRUtility::machineID(), QStringLiteral("STORED/ID"));
    EXPECT_EQ(TRUtility::machineIDForRemoteMange(), QStringLiteral("STORED/ID"));
    EXPECT_EQ(TRUtility::machineIDForNullCheck(), derived);
}

TEST(TRUtilityMachineIdentity, SerialNumberWhenNoMachineIdAndNullWhenNothing)
{
    SystemTree tree;
    // Both places for a machine id hold unusable text, so the serial number is next in line. The
    // remote form drops the slash: AB/12 becomes AB12.
    tree.root.writeFile(QStringLiteral("etc/machine-id"), "not-an-id\n");
    tree.root.writeFile(QStringLiteral("var/lib/dbus/machine-id"), "\n");
    tree.root.writeFile(QStringLiteral("sys/class/dmi/id/product_serial"), "AB/12\n");
    EXPECT_EQ(TRUtility::machineIDForNullCheck(), QStringLiteral("AB/12"));
    EXPECT_EQ(TRUtility::machineID(), QStringLiteral("AB/12"));
    EXPECT_EQ(TRUtility::machineIDForRemoteMange(), QStringLiteral("AB12"));

    // A vendor's filler text and a blank line do not count as serial numbers. With nothing left,
    // one function gives the four-letter text "null" and the other a null QString, so callers have
    // to test them differently.
    tree.root.writeFile(QStringLiteral("sys/class/dmi/id/product_serial"), "To Be Filled By O.E.M.\n");
    tree.root.writeFile(QStringLiteral("sys/class/dmi/id/board_serial"), "\n");
    EXPECT_EQ(TRUtility::machineIDForNullCheck(), QStringLiteral("null"));
    EXPECT_TRUE(TRUtility::machineID().isNull());
}

TEST(TRUtilityMachineIdentity, ComputerNamesAndFolderName)
{
    SystemTree tree;
    // machineName() drops the space and the hyphen, Office Mac-2 becoming OfficeMac2, while
    // currentMachineName() only loses the quotes of the file.
    tree.root.writeFile(QStringLiteral("etc/machine-info"), "ICON_NAME=computer\nPRETTY_HOSTNAME=\"Office Mac-2\"\n");
    EXPECT_EQ(TRUtility::machineName(), QStringLiteral("OfficeMac2"));
    EXPECT_EQ(TRUtility::currentMachineName(), QStringLiteral("Office Mac-2"));

    TRUtility::setAccountUserNameSource([] { return QStringLiteral("bob@example.com"); });
    EXPECT_EQ(TRUtility::mpcName(), QStringLiteral("/OfficeMac2"));
    const QString state = TRLocalizedString(QStringLiteral("MultiplePCStateFilePath"));
    ASSERT_TRUE(PropertyList::writeFile(
        state, QVariantMap{{"bob@example.com", QVariantMap{{"MultipleMacFolderName", QStringLiteral("Office")}}}}));
    EXPECT_EQ(TRUtility::mpcName(), QStringLiteral("/Office"));
    // The state file is keyed by account name. An account without an entry gets the machine name
    // again, although the file holds a folder for bob.
    TRUtility::setAccountUserNameSource([] { return QStringLiteral("someone-else"); });
    EXPECT_EQ(TRUtility::mpcName(), QStringLiteral("/OfficeMac2"));
    // The source is shared by the process, so it is taken out again to keep this account name from
    // reaching later tests.
    TRUtility::setAccountUserNameSource(nullptr);

    // Symbols only: the host name takes its place.
    tree.root.writeFile(QStringLiteral("etc/machine-info"), "PRETTY_HOSTNAME=\"--- !!\"\n");
    EXPECT_FALSE(TRUtility::machineName().isEmpty());
    EXPECT_EQ(TRUtility::currentMachineName(), QSysInfo::machineHostName());
}

TEST(TRUtilityMachineIdentity, HardwareDescriptionIsCached)
{
    SystemTree tree;
    const QString cache = TRLocalizedString(QStringLiteral("MachineDetails"));
    tree.root.writeFile(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Test CPU 9000\n");
    const QString described = TRUtility::machineDetails();
    EXPECT_TRUE(described.contains(QStringLiteral("Processor Name: Test CPU 9000"))) << described.toStdString();
    QFile cached(cache);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(cached.readAll()), described);

    // The cache file is overwritten by hand with a text that the hardware files could not produce.
    // Getting it back shows that the second call reads the cache and does not describe the machine
    // anew.
    tree.root.writeFile(QStringLiteral("var/lib/kavora/") + QFileInfo(cache).fileName(), "Model Name: Cached Box");
    EXPECT_EQ(TRUtility::machineDetails(), QStringLiteral("Model Name: Cached Box"));
}

// ---------------------------------------------------------------- network

TEST(TRUtilityNetwork, IPv4AddressOfAnInterface)
{
    const QString address = TRUtility::getIPAddress();
    QHostAddress parsed;
    ASSERT_TRUE(parsed.setAddress(address)) << address.toStdString();
    EXPECT_EQ(parsed.protocol(), QAbstractSocket::IPv4Protocol);
}

TEST(TRUtilityNetwork, DirectCheckConnectsToTheHost)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QUrl open(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
    EXPECT_TRUE(TRUtility::isURLReachable(open, {}));
    EXPECT_TRUE(TRUtility::isURLReachable(open, {{"ProxyEnable", 0}}));
    // The port has to be read before close(), since a closed QTcpServer reports port 0. Nobody
    // listens there afterwards, so the connection is refused.
    const quint16 closedPort = server.serverPort();
    server.close();
    EXPECT_FALSE(TRUtility::isURLReachable(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), {}));
    EXPECT_FALSE(TRUtility::isURLReachable(QUrl(), {}));
}

TEST(TRUtilityNetwork, ProxyCheckNeedsStatus200FromTheProxy)
{
    // Names below .invalid are reserved and do not resolve, so a positive answer can come only
    // through the proxy.
    const QUrl target(QStringLiteral("http://reachability.invalid/"));
    {
        LoopbackPeer proxy("HTTP/1.1 200 OK");
        EXPECT_TRUE(TRUtility::isURLReachable(target, proxyTo(proxy.port())));
        // A client talking to a proxy names the whole URL in the request line, not just the path;
        // this tells a proxy request from a direct one.
        EXPECT_EQ(proxy.firstLine(), QByteArray("GET http://reachability.invalid/ HTTP/1.1"));
    }
    {
        LoopbackPeer proxy("HTTP/1.1 503 Service Unavailable");
        EXPECT_FALSE(TRUtility::isURLReachable(target, proxyTo(proxy.port(), 2)));
    }
}
