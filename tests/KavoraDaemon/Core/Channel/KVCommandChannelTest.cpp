#include "tests/KavoraDaemon/Core/Channel/ChannelTestSupport.h"
#include "Platform/ChildProcess.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("ann@example.com");

} // namespace

class CommandChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(mRoot.filePath(QStringLiteral("var/log/kavora")));
        const QByteArray me = QByteArray::number(geteuid());
        const QByteArray other = QByteArray::number(geteuid() + 1);
        mRoot.writeFile(QStringLiteral("etc/passwd"), "ann:x:" + me + ":" + me + "::/home/ann:/bin/sh\n"
                                                      "bob:x:" + other + ":" + other + "::/home/bob:/bin/sh\n"
                                                      "carl:x:4321:4321::/home/carl:/bin/sh\n"
                                                      "dave:x:4322:4322::/home/dave:/bin/sh\n");
        mRoot.writeFile(QStringLiteral("etc/group"), "ann:x:" + me + ":\nbob:x:" + other + ":\n");
        mPortFile = mRoot.filePath(QStringLiteral("run/kavora/DaemonPort.plist"));
        KVChannelAccounts::record(geteuid(), kUser);
        KVChannelAccounts::record(4321, kUser);
        // The account service: it accepts only the sign-ins the test lists.
        KVChannelAccounts::setSignInCheck([this](const QString &profile, const QString &account, QString *reason) {
            mChecked << profile + QLatin1Char('/') + account;
            *reason = QStringLiteral("the account service refused the credentials");
            return mAccepted.contains(profile + QLatin1Char('/') + account);
        });
        mChannel.setMessageHandler([this](const QVariantList &message) { mHandled << message; });
        mChannel.initializeTCPServer(mPortFile);
        ASSERT_TRUE(mChannel.isListening());
    }

    void TearDown() override
    {
        KVChannelAccounts::setSignInCheck({});
    }

    QStringList handledTypes() const
    {
        QStringList types;
        for (const QVariantList &message : mHandled)
            types << message.value(0).toString();
        return types;
    }

    std::unique_ptr<TestClient> boundClient(const QString &profile = QStringLiteral("ann"))
    {
        auto client = std::make_unique<TestClient>(publishedPort(mPortFile));
        client->send(ping(QStringLiteral("PingMessage"), kUser, profile));
        const auto before = mHandled.size();
        spinUntil([&] { return mHandled.size() > before; });
        return client;
    }

    // A login file as the application leaves it in the profile's home: the
    // user may write any; it decides nothing by itself.
    void writeLoginFile(const QString &profile, uid_t uid, const QString &account)
    {
        const QString details = mRoot.writeFile(
            QStringLiteral("home/%1/.local/share/kavora/%2/LoginDetails.plist").arg(profile, account), "<plist/>");
        EXPECT_EQ(::chown(QFile::encodeName(details).constData(), uid, uid), 0);
    }

    // Runs frameclient as another user: it sends the frames, then says
    // whether the channel closed the connection.
    QString runClient(uid_t uid, const QByteArray &frames)
    {
        ChildProcess client;
        client.setArguments({QCoreApplication::applicationDirPath() + QStringLiteral("/frameclient"),
                             QString::number(mChannel.port()), QString::fromLatin1(frames.toHex()),
                             QStringLiteral("600")});
        client.setCredentials(uid, uid);
        client.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
        EXPECT_TRUE(client.start());
        spinUntil([&] { return client.isFinished(); }, 10000);
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    }

    TempRoot mRoot;
    QString mPortFile;
    KVCommandChannel mChannel;
    QList<QVariantList> mHandled;
    QStringList mAccepted;
    QStringList mChecked;
};

TEST_F(CommandChannel, PortFileIsAPlistReadableByAllWritableByItsOwner)
{
    const QByteArray content = [&] {
        QFile file(mPortFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_TRUE(content.startsWith("<?xml")) << content.toStdString();
    EXPECT_EQ(PropertyList::readFile(mPortFile).toMap(), (QVariantMap{{QStringLiteral("port"), qlonglong(mChannel.port())}}));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(mPortFile).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_TRUE(mChannel.server()->serverAddress().isLoopback()) << "loopback only";
}

TEST_F(CommandChannel, TwoFramesInOneWriteAreHandledInOrder)
{
    TestClient client(publishedPort(mPortFile));
    client.sendRaw(testFrame(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("ann")))
                   + testFrame(message(QStringLiteral("LogReports"), QVariantMap{{QStringLiteral("n"), 2}})));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 2; }));
    EXPECT_EQ(handledTypes(), (QStringList{QStringLiteral("PingMessage"), QStringLiteral("LogReports")}));
    EXPECT_EQ(mHandled[0].value(1).toMap().value(QStringLiteral("profileName")), QStringLiteral("ann"));
    EXPECT_EQ(mHandled[1].value(1).toMap().value(QStringLiteral("n")), 2);
    EXPECT_NE(qobject_cast<QTcpSocket *>(mHandled[0].value(2).value<QObject *>()), nullptr);
    EXPECT_EQ(mChannel.boundProfile(qobject_cast<QTcpSocket *>(mHandled[0].value(2).value<QObject *>())),
              QStringLiteral("ann"));
}

// A handler may wait on the event loop (a web request of a run's start);
// the peer's next frame, a Stop of that run say, arrives meanwhile and the
// socket does not announce it again once the handler returns. It is
// handled then all the same, with nothing more sent.
TEST_F(CommandChannel, AFrameThatArrivesWhileAHandlerWaitsIsHandledAfterIt)
{
    const auto client = boundClient();
    ASSERT_EQ(handledTypes(), QStringList{QStringLiteral("PingMessage")});
    QTcpSocket *daemonEnd = daemonEndOf(mChannel.connectedSockets(), *client);
    ASSERT_NE(daemonEnd, nullptr);
    bool arrivedDuringTheWait = false;
    mChannel.setMessageHandler([&](const QVariantList &handled) {
        mHandled << handled;
        if (handled.value(0).toString() != QLatin1String("LogReports"))
            return;
        client->send(message(QStringLiteral("OpenLogfile"), QVariantMap()));
        arrivedDuringTheWait = spinUntil([&] { return daemonEnd->bytesAvailable() > 0; });
    });
    client->send(message(QStringLiteral("LogReports"), QVariantMap()));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() >= 2; }));
    EXPECT_TRUE(arrivedDuringTheWait) << "the second frame did not come while the handler waited";
    EXPECT_TRUE(spinUntil([&] { return mHandled.size() == 3; })) << "the frame that came during the wait stayed in the socket";
    EXPECT_EQ(handledTypes(),
              (QStringList{QStringLiteral("PingMessage"), QStringLiteral("LogReports"), QStringLiteral("OpenLogfile")}));
}

TEST_F(CommandChannel, FrameSplitOverManyWritesIsHandledOnceComplete)
{
    TestClient client(publishedPort(mPortFile));
    const QByteArray frame = testFrame(ping(QStringLiteral("PingFromMonitor"), kUser, QStringLiteral("ann")));
    ASSERT_TRUE(spinUntil([&] { return mChannel.connectedSockets().size() == 1; }));
    QTcpSocket *daemonEnd = daemonEndOf(mChannel.connectedSockets(), client);
    for (char byte : frame.chopped(1)) {
        client.sendRaw(QByteArray(1, byte));
        ASSERT_TRUE(client.waitUntilReadBy(daemonEnd));
        ASSERT_TRUE(mHandled.isEmpty()) << "handled before the frame was complete";
    }
    client.sendRaw(frame.right(1));
    // A second frame behind it: once it is handled, the first was handled
    // exactly once.
    client.send(message(QStringLiteral("LogReports"), QVariantMap()));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 2; }));
    EXPECT_EQ(handledTypes(), (QStringList{QStringLiteral("PingFromMonitor"), QStringLiteral("LogReports")}));
}

struct BadInput
{
    const char *name;
    QByteArray bytes;
    const char *trace;
};

void PrintTo(const BadInput &input, std::ostream *out)
{
    *out << input.name;
}

class CommandChannelBadInput : public CommandChannel, public ::testing::WithParamInterface<BadInput>
{
};

TEST_P(CommandChannelBadInput, ClosesThatConnectionOnly)
{
    auto healthy = boundClient();
    auto bad = boundClient();
    ASSERT_EQ(mHandled.size(), 2);
    bad->sendRaw(GetParam().bytes);
    EXPECT_TRUE(bad->waitForClose());
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String(GetParam().trace)));
    EXPECT_EQ(mHandled.size(), 2);

    healthy->send(message(QStringLiteral("LogReports"), QVariantMap()));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 3; }));
    EXPECT_TRUE(healthy->isConnected());
    EXPECT_EQ(mChannel.connectedSockets().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CommandChannelBadInput,
    ::testing::Values(BadInput{"LengthAboveLimit", QByteArray::fromHex("0100000101000000"), "above the limit"},
                      BadInput{"LengthFarAboveLimit", QByteArray::fromHex("ffffffffffffffff"), "above the limit"},
                      BadInput{"NotJson", testFrame(QByteArrayLiteral("{\"type\": ")), "is not JSON"},
                      BadInput{"EmptyBody", testFrame(QByteArray()), "is not JSON"},
                      BadInput{"JsonArray", testFrame(QByteArrayLiteral("[\"PingMessage\"]")), "not a JSON object"},
                      BadInput{"JsonText", testFrame(QByteArrayLiteral("\"PingMessage\"")), "Closed socket from port"}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

TEST_F(CommandChannel, FirstMessageMustBeAPing)
{
    auto other = boundClient();
    TestClient client(publishedPort(mPortFile));
    client.send(message(QStringLiteral("Logout"), QVariantMap{{QStringLiteral("profileName"), QStringLiteral("ann")}}));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("its first message Logout is not a ping")));
    EXPECT_EQ(handledTypes(), QStringList{QStringLiteral("PingMessage")});
    EXPECT_TRUE(other->isConnected());
}

TEST_F(CommandChannel, ClientLeavingMidFrameIsDropped)
{
    auto other = boundClient();
    {
        auto leaving = boundClient();
        ASSERT_TRUE(spinUntil([&] { return mChannel.connectedSockets().size() == 2; }));
        leaving->sendRaw(testFrame(message(QStringLiteral("LogReports"), QVariantMap())).left(12));
        ASSERT_TRUE(leaving->waitUntilReadBy(daemonEndOf(mChannel.connectedSockets(), *leaving)));
        leaving->socket().abort();
    }
    ASSERT_TRUE(spinUntil([&] { return mChannel.connectedSockets().size() == 1; }));
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("Removed socket with port")));
    other->send(message(QStringLiteral("LogReports"), QVariantMap()));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 3; }));
    EXPECT_EQ(handledTypes().last(), QStringLiteral("LogReports"));
}

TEST_F(CommandChannel, PeerMayNotClaimAnotherUsersProfile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "a root peer may act for every profile; the child-process test covers root";
    TestClient client(publishedPort(mPortFile));
    client.send(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("bob")));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(mHandled.isEmpty());

    auto bound = boundClient();
    bound->send(message(QStringLiteral("Logout"), QVariantMap{{QStringLiteral("profileName"), QStringLiteral("bob")}}));
    bound->send(message(QStringLiteral("LogReports"), QVariantMap{{QStringLiteral("profileName"), QStringLiteral("ann")}}));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 2; }));
    EXPECT_EQ(handledTypes(), (QStringList{QStringLiteral("PingMessage"), QStringLiteral("LogReports")}))
        << "the message naming bob is ignored";
    EXPECT_TRUE(bound->isConnected()) << "ignored, not closed";
}

TEST_F(CommandChannel, ChildOfAnotherUserIsBoundOnlyToItsOwnProfile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a client as another user";
    EXPECT_EQ(runClient(4321, testFrame(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("dave")))),
              QStringLiteral("closed"));
    EXPECT_TRUE(mHandled.isEmpty());
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("its user (4321) may not act for profile dave")));

    const QByteArray pingAndOther =
        testFrame(ping(QStringLiteral("PingFromMonitor"), kUser, QStringLiteral("carl")))
        + testFrame(message(QStringLiteral("Logout"), QVariantMap{{QStringLiteral("profileName"), QStringLiteral("dave")}}));
    EXPECT_EQ(runClient(4321, pingAndOther), QStringLiteral("open"));
    ASSERT_EQ(handledTypes(), QStringList{QStringLiteral("PingFromMonitor")}) << "the message naming dave is ignored";
    EXPECT_EQ(mHandled[0].value(1).toMap().value(QStringLiteral("profileName")), QStringLiteral("carl"));
}

// Two users of the machine, each signed in to an account of their own: a
// user's connection acts only for the account and profile its ping bound
// it to, whatever key of a message names another, at whatever depth; root
// may name any.
TEST_F(CommandChannel, MessagesNamingAnAccountTheProfileDoesNotHoldAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start clients as two other users";
    const QString carls = QStringLiteral("carl-account");
    const QString daves = QStringLiteral("dave-account");
    KVChannelAccounts::record(4321, carls);
    KVChannelAccounts::record(4322, daves);
    const QVariantMap own = {{QStringLiteral("kavoraUserName"), carls}, {QStringLiteral("profileName"), QStringLiteral("carl")}};
    const auto with = [&](std::initializer_list<std::pair<const QString, QVariant>> extra) {
        QVariantMap data = own;
        for (const auto &[key, value] : extra)
            data.insert(key, value);
        return data;
    };
    const struct
    {
        const char *what;
        QString type;
        QVariantMap data;
        bool admitted;
    } cases[] = {
        {"own names only", QStringLiteral("LogReports"), own, true},
        {"own account in another case", QStringLiteral("LogReports"), with({{QStringLiteral("UserName"), carls.toUpper()}}), true},
        {"empty names", QStringLiteral("LogReports"), with({{QStringLiteral("userName"), QString()}}), true},
        {"another account as the only account key", QStringLiteral("clientCoreOperation"),
         {{QStringLiteral("userName"), daves}, {QStringLiteral("profileName"), QStringLiteral("carl")}}, false},
        {"a second account key", QStringLiteral("clientCoreOperation"), with({{QStringLiteral("userName"), daves}}), false},
        {"a third spelling", QStringLiteral("Enumeration"), with({{QStringLiteral("Username"), daves}}), false},
        {"the key as the login files spell it", QStringLiteral("Enumeration"), with({{QStringLiteral("KavoraUsername"), daves}}), false},
        {"a plain user key", QStringLiteral("ExcludeChanged"), with({{QStringLiteral("user"), daves}}), false},
        {"another profile", QStringLiteral("DeleteFilesFromDB"), with({{QStringLiteral("Profile"), QStringLiteral("dave")}}), false},
        {"another profile spelt ProfileName", QStringLiteral("RegisterAlerts"), with({{QStringLiteral("ProfileName"), QStringLiteral("dave")}}), false},
        {"a nested dictionary", QStringLiteral("clientCoreOperation"),
         with({{QStringLiteral("operationData"), QVariantMap{{QStringLiteral("UserName"), daves}}}}), false},
        {"deeper still", QStringLiteral("ArchiveCleanup"),
         with({{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QVariantMap{{QStringLiteral("profile"), QStringLiteral("dave")}}}}}}), false},
        {"a list of dictionaries", QStringLiteral("DeleteOperation"),
         with({{QStringLiteral("Items"), QVariantList{QVariantMap{{QStringLiteral("userName"), carls}},
                                                       QVariantMap{{QStringLiteral("userName"), daves}}}}}), false},
        {"a list of names", QStringLiteral("StopAllChannel"), with({{QStringLiteral("UserName"), QVariantList{carls, daves}}}), false},
    };
    QByteArray frames = testFrame(ping(QStringLiteral("PingMessage"), carls, QStringLiteral("carl")));
    for (const auto &c : cases)
        frames += testFrame(message(c.type, c.data));
    EXPECT_EQ(runClient(4321, frames), QStringLiteral("open")) << "refused messages leave the connection open";
    ASSERT_FALSE(mHandled.isEmpty());
    EXPECT_EQ(mHandled.takeFirst().value(0).toString(), QStringLiteral("PingMessage"));
    QList<QVariantMap> handledData;
    for (const QVariantList &handled : std::as_const(mHandled))
        handledData << handled.value(1).toMap();
    const QString traced = daemonTraceText();
    for (const auto &c : cases) {
        EXPECT_EQ(handledData.contains(c.data), c.admitted) << c.what;
        if (!c.admitted)
            EXPECT_TRUE(traced.contains(QStringLiteral("Refused message %1 from port").arg(c.type))) << c.what;
    }
    EXPECT_TRUE(traced.contains(QLatin1String("the connection acts for account carl-account of profile carl")));
    EXPECT_TRUE(mChecked.isEmpty()) << "recorded accounts need no check";

    // Root acts for every account.
    mHandled.clear();
    auto rootPeer = boundClient(QStringLiteral("carl"));
    rootPeer->send(message(QStringLiteral("clientCoreOperation"), with({{QStringLiteral("userName"), daves}})));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 2; }));
}

// What a user's ping may claim: an account the daemon has not recorded for
// that user is checked with the account service first, whatever login file
// the user wrote; later frames wait for the answer and keep their order.
TEST_F(CommandChannel, AnAccountIsHeldOnlyOnceTheServiceAcceptedItsSignIn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start clients as other users";
    const QString daves = QStringLiteral("dave-account");
    KVChannelAccounts::record(4322, daves);
    // carl writes a login file of dave's account name into his own home.
    writeLoginFile(QStringLiteral("carl"), 4321, daves);
    EXPECT_EQ(runClient(4321, testFrame(ping(QStringLiteral("PingMessage"), daves, QStringLiteral("carl")))
                                  + testFrame(message(QStringLiteral("LogReports"), QVariantMap()))),
              QStringLiteral("closed"));
    EXPECT_TRUE(mHandled.isEmpty());
    EXPECT_EQ(mChecked, QStringList{QStringLiteral("carl/dave-account")});
    EXPECT_TRUE(daemonTraceText().contains(
        QLatin1String("profile carl does not hold account dave-account: the account service refused the credentials")));
    EXPECT_FALSE(KVChannelAccounts::holds(4321, daves));

    // A sign-in the service accepts is recorded, in root's own file.
    mAccepted << QStringLiteral("carl/carl-new");
    const QByteArray frames = testFrame(ping(QStringLiteral("PingMessage"), QStringLiteral("carl-new"), QStringLiteral("carl")))
                              + testFrame(message(QStringLiteral("LogReports"), QVariantMap{{QStringLiteral("userName"), QStringLiteral("carl-new")}}))
                              + testFrame(message(QStringLiteral("Logout"), QVariantMap()));
    EXPECT_EQ(runClient(4321, frames), QStringLiteral("open"));
    EXPECT_EQ(handledTypes(), (QStringList{QStringLiteral("PingMessage"), QStringLiteral("LogReports"), QStringLiteral("Logout")}));
    EXPECT_TRUE(KVChannelAccounts::holds(4321, QStringLiteral("carl-new")));
    EXPECT_FALSE(KVChannelAccounts::holds(4322, QStringLiteral("carl-new")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(KVChannelAccounts::recordPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A record someone else could write counts for nothing.
    ::chmod(QFile::encodeName(KVChannelAccounts::recordPath()).constData(), 0666);
    EXPECT_FALSE(KVChannelAccounts::holds(4321, QStringLiteral("carl-new")));
}

// A ping naming an account called like one of the daemon's own folders in
// its state folder binds nobody: the service is not asked, nothing is
// recorded, and the asking client is told why before its connection closes.
TEST_F(CommandChannel, APingNamingOneOfTheDaemonsOwnFoldersBindsNobody)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a client as another user";
    mAccepted << QStringLiteral("carl/Settings") << QStringLiteral("carl/ldb");
    for (const QString &account : {QStringLiteral("Settings"), QStringLiteral("ldb")}) {
        EXPECT_EQ(runClient(4321, testFrame(ping(QStringLiteral("PingMessage"), account, QStringLiteral("carl")))
                                      + testFrame(message(QStringLiteral("LogReports"), QVariantMap()))),
                  QStringLiteral("closed"))
            << account.toStdString();
        EXPECT_FALSE(KVChannelAccounts::holds(4321, account));
    }
    EXPECT_TRUE(mChecked.isEmpty()) << "the service was asked: " << mChecked.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(mHandled.isEmpty());
    EXPECT_TRUE(daemonTraceText().contains(
        QLatin1String("its ping names no account the daemon can keep: the account name \"ldb\" is also the name of the "
                      "daemon's own \"LDB\"")));

    // Root is told so too.
    TestClient rootPeer(publishedPort(mPortFile));
    rootPeer.send(ping(QStringLiteral("PingMessage"), QStringLiteral("DedupDB"), QStringLiteral("carl")));
    EXPECT_TRUE(rootPeer.waitForClose());
    const QList<QVariantMap> answers = rootPeer.received();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value(QStringLiteral("data")).toMap().value(QStringLiteral("Status")), QStringLiteral("Failed"));
    EXPECT_TRUE(answers[0].value(QStringLiteral("data")).toMap().value(QStringLiteral("Reason")).toString().contains(
        QLatin1String("DedupDB")));
    EXPECT_TRUE(mHandled.isEmpty());
}

// Her sign-out from an account, or her removal as its holder, unbinds her
// open connections from it: their next request for it is refused until a
// new ping binds them again, which asks the service again. Her other
// account's connection and another holder's stay bound.
TEST_F(CommandChannel, AHolderTakenOffAnAccountHasHerOpenConnectionsUnboundFromItAlone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make sockets of other users";
    // The daemon's channel, as the sign-out and the removal find it.
    KVCommandChannel::setShared(&mChannel);
    const QString carlsOther = QStringLiteral("carl-other");
    KVChannelAccounts::record(4321, carlsOther);
    KVChannelAccounts::record(4322, kUser);
    const quint16 port = publishedPort(mPortFile);
    TestClient first(port, 4321);
    TestClient second(port, 4321);
    TestClient other(port, 4321);
    TestClient daves(port, 4322);
    first.send(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("carl")));
    second.send(ping(QStringLiteral("PingFromMonitor"), kUser, QStringLiteral("carl")));
    other.send(ping(QStringLiteral("PingMessage"), carlsOther, QStringLiteral("carl")));
    daves.send(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("dave")));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 4; })) << handledTypes().join(QLatin1Char(' ')).toStdString();

    ASSERT_TRUE(KVChannelAccounts::forget(4321, kUser).isEmpty());
    const auto request = [](const QString &account, const QString &profile) {
        return message(QStringLiteral("LogReports"),
                       QVariantMap{{QStringLiteral("userName"), account}, {QStringLiteral("profileName"), profile}});
    };
    const auto handledFor = [&](const QString &account, const QString &profile) {
        return std::count_if(mHandled.cbegin(), mHandled.cend(), [&](const QVariantList &handled) {
            const QVariantMap data = handled.value(1).toMap();
            return handled.value(0) == QStringLiteral("LogReports") && data.value(QStringLiteral("userName")) == account
                   && data.value(QStringLiteral("profileName")) == profile;
        });
    };
    for (TestClient *unbound : {&first, &second}) {
        unbound->send(request(kUser, QStringLiteral("carl")));
        EXPECT_TRUE(unbound->waitUntilReadBy(daemonEndOf(mChannel.connectedSockets(), *unbound)));
        EXPECT_TRUE(unbound->isConnected()) << "refused, not closed";
    }
    other.send(request(carlsOther, QStringLiteral("carl")));
    daves.send(request(kUser, QStringLiteral("dave")));
    EXPECT_TRUE(spinUntil([&] { return handledFor(carlsOther, QStringLiteral("carl")) == 1 && handledFor(kUser, QStringLiteral("dave")) == 1; }))
        << "her other account and another holder stay bound";
    EXPECT_EQ(handledFor(kUser, QStringLiteral("carl")), 0) << "a connection of hers still acted for the account";
    EXPECT_EQ(daemonTraceText().count(QStringLiteral("of user 4321 from account %1: she no longer holds it").arg(kUser)), 2);
    EXPECT_TRUE(mChecked.isEmpty());

    // A new ping binds again, once the service accepted her again.
    mAccepted << QStringLiteral("carl/") + kUser;
    first.send(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("carl")));
    first.send(request(kUser, QStringLiteral("carl")));
    EXPECT_TRUE(spinUntil([&] { return handledFor(kUser, QStringLiteral("carl")) == 1; }));
    EXPECT_EQ(mChecked, QStringList{QStringLiteral("carl/") + kUser});
}

// She signs out of the account while the service is still asked about her
// ping: its yes came before the sign-out and binds nobody. Her next ping is
// checked again.
TEST_F(CommandChannel, ASignInCheckedAcrossHerSignOutBindsNobody)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a connection of another user";
    KVCommandChannel::setShared(&mChannel);
    const QString account = QStringLiteral("carl-leaving");
    std::atomic<bool> asked{false};
    std::atomic<bool> answer{false};
    KVChannelAccounts::setSignInCheck([&](const QString &, const QString &, QString *) {
        asked = true;
        while (!answer)
            QThread::msleep(10);
        return true;
    });
    const quint16 port = publishedPort(mPortFile);
    TestClient carl(port, 4321);
    carl.send(ping(QStringLiteral("PingMessage"), account, QStringLiteral("carl")));
    ASSERT_TRUE(spinUntil([&] { return asked.load(); }));
    ASSERT_TRUE(KVChannelAccounts::forget(4321, account).isEmpty());
    answer = true;
    ASSERT_TRUE(carl.waitForClose(30000)) << "the check's answer bound her";
    EXPECT_FALSE(KVChannelAccounts::holds(4321, account));
    EXPECT_TRUE(mHandled.isEmpty());
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("was taken off the account while her sign-in was checked")))
        << daemonTraceText().right(1500).toStdString();

    // A sign-in checked after it is recorded and binds.
    TestClient again(port, 4321);
    again.send(ping(QStringLiteral("PingMessage"), account, QStringLiteral("carl")));
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 1; }, 30000));
    EXPECT_TRUE(KVChannelAccounts::holds(4321, account));
}

// Pausing, stopping or throttling acts on the account's running operation
// only when it runs for the connection's own profile: two users may hold
// one account.
TEST_F(CommandChannel, RequestsOnAnotherProfilesRunningOperationAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start clients as other users";
    const QString shared = QStringLiteral("shared-account");
    KVChannelAccounts::record(4321, shared);
    KVChannelAccounts::record(4322, shared);
    PropertyList::writeFile(mRoot.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist")),
                            QVariantMap{{shared, QVariantList{QVariantMap{{QStringLiteral("profileName"), QStringLiteral("dave")},
                                                                          {QStringLiteral("operationType"), 0},
                                                                          {QStringLiteral("operationDetailedType"), 0},
                                                                          {QStringLiteral("operationStartType"), 0}}}}});
    const auto operation = [&](int action) {
        return testFrame(message(QStringLiteral("clientCoreOperation"),
                                 QVariantMap{{QStringLiteral("userName"), shared},
                                             {QStringLiteral("profileName"), QStringLiteral("carl")},
                                             {QStringLiteral("operationType"), 0},
                                             {QStringLiteral("actionType"), action}}));
    };
    EXPECT_EQ(runClient(4321, testFrame(ping(QStringLiteral("PingMessage"), shared, QStringLiteral("carl"))) + operation(3)
                                  + operation(0)),
              QStringLiteral("open"));
    ASSERT_EQ(handledTypes(), (QStringList{QStringLiteral("PingMessage"), QStringLiteral("clientCoreOperation")}));
    EXPECT_EQ(mHandled[1].value(1).toMap().value(QStringLiteral("actionType")), 0) << "a start acts on nothing running";
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("the operation of account shared-account it acts on runs for "
                                                        "profile dave, the connection acts for carl")));
}

// Before its ping binds it, a connection may send only a small frame: a
// peer that names no profile yet has no reason to send more, and any user
// of the machine may connect. Once bound, the same frame is read.
TEST_F(CommandChannel, OnlyASmallFrameIsTakenBeforeTheBinding)
{
    const QByteArray padding(int(KVChannelLimits().unboundBodyBytes), 'x');
    const QVariantMap large = message(QStringLiteral("LogReports"), QVariantMap{{QStringLiteral("padding"), padding}});
    ASSERT_GT(quint64(testFrame(large).size()), KVChannelLimits().unboundBodyBytes + 8);

    TestClient unbound(publishedPort(mPortFile));
    unbound.sendRaw(testFrame(large).left(64));
    EXPECT_TRUE(unbound.waitForClose()) << "the header alone announced a frame above the limit";
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("above the limit of 65536 before the binding")));

    auto bound = boundClient();
    bound->send(large);
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 2; }));
    EXPECT_EQ(mHandled.last().value(1).toMap().value(QStringLiteral("padding")).toString().size(), padding.size());
    EXPECT_TRUE(bound->isConnected());
}

namespace {

// Plain sockets, opened before a test takes the process's last descriptor.
std::vector<int> unconnectedSockets(int count)
{
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i)
        sockets.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return sockets;
}

bool connectTo(int fd, quint16 port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

bool closedByPeer(int fd)
{
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

// Out of descriptors, the channel sheds its oldest connection that has not
// bound itself and goes on accepting: newcomers get in, a bound connection
// keeps its place, and the channel never stops taking connections.
TEST_F(CommandChannel, OutOfDescriptorsTheOldestUnboundConnectionIsShed)
{
    KVChannelLimits limits;
    limits.total = 1000;
    limits.bindTimeoutMs = 600000;
    KVCommandChannel channel(limits);
    channel.setMessageHandler([](const QVariantList &) {});
    channel.initializeTCPServer(mRoot.filePath(QStringLiteral("var/lib/kavora/Shedding.plist")));
    ASSERT_TRUE(channel.isListening());

    std::vector<int> old = unconnectedSockets(3);
    std::vector<int> newcomers = unconnectedSockets(2);
    for (int fd : old)
        ASSERT_TRUE(connectTo(fd, channel.port()));
    const QByteArray bind = testFrame(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("ann")));
    ASSERT_EQ(::send(old.at(0), bind.constData(), size_t(bind.size()), MSG_NOSIGNAL), bind.size());
    ASSERT_TRUE(spinUntil([&] {
        const QList<QTcpSocket *> sockets = channel.connectedSockets();
        return sockets.size() == 3 && std::any_of(sockets.cbegin(), sockets.cend(), [&](QTcpSocket *socket) {
                   return !channel.boundProfile(socket).isEmpty();
               });
    }));

    // Every descriptor below the soft limit taken.
    struct rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        highest = qMax(highest, name.toInt());
    struct rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(highest) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    for (int fd : newcomers)
        ASSERT_TRUE(connectTo(fd, channel.port()));
    const bool shed = spinUntil([&] { return closedByPeer(old.at(1)) && closedByPeer(old.at(2)); }, 5000);
    const int held = int(channel.connectedSockets().size());
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(shed) << "the unbound connections were not shed";
    EXPECT_FALSE(closedByPeer(old.at(0))) << "the bound connection was shed";
    // The bound connection and a newcomer at least (the trace lines of the
    // shedding take descriptors too, so a newcomer may have been shed in
    // turn as the oldest unbound one).
    EXPECT_GE(held, 2) << "no newcomer got in";
    // Accepting goes on with descriptors to spare again.
    std::vector<int> later = unconnectedSockets(1);
    ASSERT_TRUE(connectTo(later.at(0), channel.port()));
    EXPECT_TRUE(spinUntil([&] { return channel.connectedSockets().size() > held; }));
    EXPECT_FALSE(closedByPeer(later.at(0)));
    for (const std::vector<int> *group : {&old, &newcomers, &later})
        for (int fd : *group)
            ::close(fd);
}

// While a ping's sign-in is checked, the channel reads nothing more from
// that connection: what the peer sends meanwhile waits in the kernel (its
// writes stall), never in the daemon's memory; once the answer comes, the
// frames are read and handled in order.
TEST_F(CommandChannel, NothingMoreIsReadWhileTheSignInIsChecked)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a connection of another user";
    std::atomic<bool> answer{false};
    KVChannelAccounts::setSignInCheck([&](const QString &, const QString &, QString *) {
        while (!answer)
            QThread::msleep(10);
        return true;
    });
    const QVariantMap large = message(QStringLiteral("LogReports"),
                                      QVariantMap{{QStringLiteral("padding"), QByteArray(15 * 1024 * 1024, 'x')}});
    const QByteArray frames = testFrame(ping(QStringLiteral("PingMessage"), QStringLiteral("carl-checked"), QStringLiteral("carl")))
                              + testFrame(large) + testFrame(large);
    const quint16 port = publishedPort(mPortFile);
    ASSERT_EQ(::seteuid(4321), 0);
    TestClient carl(port);
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_TRUE(carl.isConnected());
    carl.sendRaw(frames);
    // Long enough for the daemon to have read everything, had it read on.
    spinUntil([] { return false; }, 1500);
    const qint64 unsent = carl.socket().bytesToWrite();
    answer = true;
    EXPECT_GT(unsent, frames.size() / 2) << "the daemon read on while the sign-in was checked";
    ASSERT_TRUE(spinUntil([&] { return mHandled.size() == 3; }, 30000));
    EXPECT_EQ(handledTypes(), (QStringList{QStringLiteral("PingMessage"), QStringLiteral("LogReports"), QStringLiteral("LogReports")}));
}

// A peer that keeps asking and never reads what it is answered: the daemon
// keeps no more than its bound unsent for it and then closes it, with a
// trace line; another connection is answered all the while.
TEST_F(CommandChannel, APeerThatNeverReadsIsClosedAtTheBoundOnUnsentBytes)
{
    KVChannelLimits limits;
    limits.unsentBytes = 4 * 1024 * 1024;
    KVCommandChannel channel(limits);
    // Every request gets a large answer, as a listing or a report would.
    const QByteArray padding(256 * 1024, 'a');
    channel.setMessageHandler([&](const QVariantList &message) {
        auto *socket = qobject_cast<QTcpSocket *>(message.value(2).value<QObject *>());
        KVCommandChannel::writeMessage(socket, {{QStringLiteral("type"), message.value(0)},
                                                {QStringLiteral("data"), QVariantMap{{QStringLiteral("padding"), padding}}}});
    });
    channel.initializeTCPServer(mRoot.filePath(QStringLiteral("var/lib/kavora/Unread.plist")));
    ASSERT_TRUE(channel.isListening());

    // A plain socket that never reads, with a small receive buffer, so that
    // the answers pile up on the daemon's side rather than in the kernel.
    const int flooder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 16 * 1024;
    ASSERT_EQ(::setsockopt(flooder, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_TRUE(connectTo(flooder, channel.port()));
    ASSERT_EQ(::fcntl(flooder, F_SETFL, O_NONBLOCK), 0);
    TestClient reader(channel.port());
    reader.send(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("ann")));

    QByteArray requests = testFrame(ping(QStringLiteral("PingMessage"), kUser, QStringLiteral("ann")));
    const QByteArray request = testFrame(message(QStringLiteral("LogReports"), QVariantMap()));
    // Far more answers than the bound: 200 of 256 KiB.
    for (int i = 0; i < 200; ++i)
        requests += request;
    qint64 sent = 0;
    qint64 mostUnsent = 0;
    const auto watchUnsent = [&] {
        for (QTcpSocket *socket : channel.connectedSockets())
            mostUnsent = qMax(mostUnsent, socket->bytesToWrite());
    };
    const bool closed = spinUntil(
        [&] {
            if (sent < requests.size()) {
                const ssize_t written = ::send(flooder, requests.constData() + sent, size_t(requests.size() - sent), MSG_NOSIGNAL);
                if (written > 0)
                    sent += written;
            }
            watchUnsent();
            return closedByPeer(flooder);
        },
        20000);
    ::close(flooder);

    EXPECT_TRUE(closed) << "the peer that never reads was not closed; " << mostUnsent << " bytes were kept unsent for it";
    EXPECT_LE(mostUnsent, limits.unsentBytes);
    EXPECT_TRUE(daemonTraceText().contains(QLatin1String("unread, the most the daemon keeps for a peer")));
    // The reading connection is answered still, the flood over.
    reader.send(message(QStringLiteral("LogReports"), QVariantMap()));
    EXPECT_TRUE(spinUntil([&] { return reader.receivedTypes().count(QStringLiteral("LogReports")) == 1; }))
        << reader.receivedTypes().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(reader.isConnected());
}
