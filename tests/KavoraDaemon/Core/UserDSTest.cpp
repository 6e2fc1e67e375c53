/*
 * Tests the UserDS registry, the one object per process that keeps client connections, account
 * types, databases, running operations, enumerators, timers and sub-accounts by profile or
 * account. Its templates are given small fake classes that have just the methods the registry
 * calls, so creation, reuse, stopping and release can be watched from outside. Messages are tested
 * over real loopback sockets: one end is registered, sendData writes frames to it, and the test
 * reads them at the other end. Since the registry keeps its state between tests, most of them use
 * fresh names, and switches that are turned on are turned off again.
 */
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/OperationInputs/LocalFMDBQueueWrapper.h"
#include "Platform/NotificationCenter.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

// The registry lives for the whole process, so every test works with names
// of its own.
QString unique(const char *prefix)
{
    // The Id128 form is 32 hex digits without braces or dashes, of which 12 are kept; the prefix
    // "p" thus gives a name of 13 characters.
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A connected pair on the loopback: the daemon's end goes into the registry,
// the program's end reads the frames.
struct Connection
{
    // Declared first, so it is destroyed last. It owns the socket that programEnd points to, which
    // is why that one is a plain pointer and is not deleted here.
    QTcpServer server;
    std::unique_ptr<QTcpSocket> daemonEnd;
    QTcpSocket *programEnd = nullptr;

    Connection()
    {
        // No port is given, so the system picks a free one and serverPort() tells which. The
        // waiting calls below complete the connection without an event loop.
        server.listen(QHostAddress::LocalHost);
        daemonEnd = std::make_unique<QTcpSocket>();
        daemonEnd->connectToHost(QHostAddress::LocalHost, server.serverPort());
        daemonEnd->waitForConnected(2000);
        server.waitForNewConnection(2000);
        programEnd = server.nextPendingConnection();
    }

    // The next frame's body, or an empty map when none arrives in time.
    QVariantMap readFrame(int timeoutMs = 1000)
    {
        // Pushes out what the daemon's end still has buffered. The test runs no event loop that
        // would do it, so without this the frame might not leave the socket.
        daemonEnd->waitForBytesWritten(timeoutMs);
        // A frame starts with 8 bytes of length. They can arrive in pieces, so nothing is read
        // before all 8 are there; the timeout applies to each wait and not to the whole frame.
        while (programEnd->bytesAvailable() < 8) {
            if (!programEnd->waitForReadyRead(timeoutMs))
                return {};
        }
        quint64 length = 0;
        const QByteArray header = programEnd->read(8);
        // The length is copied as it lies in memory, so both ends have to use the same byte order,
        // which holds here as they are one process.
        std::memcpy(&length, header.constData(), 8);
        // The body may come in several pieces too. Reading exactly the announced length leaves the
        // following frame untouched in the buffer.
        while (quint64(programEnd->bytesAvailable()) < length) {
            if (!programEnd->waitForReadyRead(timeoutMs))
                return {};
        }
        return QJsonDocument::fromJson(programEnd->read(qint64(length))).toVariant().toMap();
    }
};

// The smallest message the tests need: a type to recognise it by and an empty data map.
QVariantMap message(const char *type)
{
    return {{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("data"), QVariantMap()}};
}

struct FakeManager
{
    // A count of constructions shared by all instances.
    static inline std::atomic<int> made{0};
    FakeManager() { ++made; }
    void setIsDedupServer(bool dedup) { isDedup = dedup; }
    bool isDedup = false;
};

struct FakeDatabase
{
    // Counts constructions over all threads; it is atomic because a registry that failed to
    // serialise the first use would run several constructors at once.
    static inline std::atomic<int> made{0};
    FakeDatabase(const QString &user, const QString &profile) : user(user), profile(profile) { ++made; }
    void initializeMainDataBase(bool dedup) { deduplicated = dedup; }
    // Part of what the registry expects of a database class. The function is stored here, and no
    // test calls it.
    void setDeletedFilesFollower(std::function<void(const QStringList &)> follower) { deletedFilesFollower = follower; }
    QString user, profile;
    std::function<void(const QStringList &)> deletedFilesFollower;
    bool deduplicated = false;
};

// Serves for both the account and the repository mirror, so it has the opening method of each;
// opened shows that the registry called one of them with true.
struct FakeMirror
{
    FakeMirror(const QString &, const QString &) {}
    void initializeAccountServerDatabase(bool open) { opened = open; }
    void initializeRepoServerDatabase(bool open) { opened = open; }
    bool opened = false;
};

// The account name can be read back as well as set, which lets the registry see that a kept
// controller belongs to another account.
struct FakeArchive
{
    QString userName() const { return user; }
    void setUserName(const QString &name) { user = name; }
    void setProfileName(const QString &name) { profile = name; }
    void setShouldStopCleanupOperation(bool stop) { stopped = stop; }
    QString user, profile;
    bool stopped = false;
};

struct FakeHub
{
    void setStopOperation(bool stop) { stopped = stop; }
    bool stopped = false;
};

// The answers are fixed and are the opposite of what the registry says without an enumerator: true
// against false for progress, false against true for the sync check, 2 against 0 for the checksum
// status. A changed answer therefore shows that the enumerator was asked.
struct FakeEnumerator
{
    bool isEnumerationProgress() const { return true; }
    bool isSyncCheckDone() const { return false; }
    bool isCdpChecksumIsInProgress() const { return false; }
    int checksumCreationStatus() const { return 2; }
    bool didSkipSyncCheck() const { return false; }
};

// An enumerator whose end waits for work of its own that asks the registry
// on another thread, as the change checksums of a real one do. The work
// stays with the test, so that a registry that held its lock over the end
// makes the wait run out instead of standing still.
struct EnumeratorEndingWithWork
{
    QString profile;
    // This and the next pointer lead to variables of the test, which have to outlive the
    // enumerator because its destructor writes to them.
    std::future<void> *work;
    bool *answered;
    ~EnumeratorEndingWithWork()
    {
        // The thread gets its own copy of the name: if the wait below runs out, the enumerator is
        // gone while the thread still runs.
        const QString asked = profile;
        *work = std::async(std::launch::async, [asked] {
            // This needs the registry's lock. If the thread that is destroying the enumerator
            // still held it, the call could not return within the 20 seconds and answered would
            // become false.
            UserDS::userDsObject()->getEnumerationControllerForProfile<FakeEnumerator>(asked, QString(), QStringLiteral("Online"));
        });
        *answered = work->wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
};

// Records the two calls the registry makes on a timer: the user name when it is created and the
// invalidation when it is removed.
struct FakeTimer
{
    void setUsername(const QString &name) { user = name; }
    void InvalidateTimerData() { invalidated = true; }
    QString user;
    bool invalidated = false;
};

} // namespace

TEST(UserDS, FramesAreLengthAndCompactJson)
{
    const QByteArray frame = UserDS::frameForMessage(message("PingMessage"));
    quint64 length = 0;
    std::memcpy(&length, frame.constData(), 8);
    // The length covers the body without its own 8 bytes. The body expected below has 32 bytes, so
    // the whole frame has 40.
    EXPECT_EQ(length, quint64(frame.size() - 8));
    // The keys come out in alphabetical order, "data" before "type", whatever order the map was
    // written in.
    EXPECT_EQ(frame.mid(8), QByteArray(R"({"data":{},"type":"PingMessage"})"));
}

TEST(UserDS, LoggedOutProfileKeepsItsAccountButGetsNothing)
{
    TempRoot root;
    const QString profile = unique("p");
    const QString user = unique("u");
    ScopedEnvironment console("KAVORA_CONSOLE_USER", profile.toUtf8());
    // The log folder has to exist before the registry writes the line that is looked for below.
    makeLogFolder();
    UserDS *registry = UserDS::userDsObject();
    Connection client;
    // With true as the last argument the socket is bound as a client of the profile; the monitor
    // test passes false.
    registry->addEntryForUser(user, profile, client.daemonEnd.get(), true);
    EXPECT_EQ(registry->socketOnProfile(profile), client.daemonEnd.get());
    EXPECT_TRUE(logText("DaemonTraceFilePath").contains(QStringLiteral("Adding client socket for profile %1 with port").arg(profile)));

    registry->sendData(message("Progress"), 100, profile, user);
    EXPECT_EQ(client.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("Progress"));

    // Logging out removes the connection but not the account name, so the profile can still be
    // asked who it belonged to.
    registry->removeUserOnLogout(user, profile);
    EXPECT_EQ(registry->userLoggedInProfile(profile), user);
    EXPECT_EQ(registry->socketOnProfile(profile), nullptr);
    registry->sendData(message("Progress"), 100, profile, user);
    // Silence can only be shown by waiting, so the time is cut to 200 ms here to keep the test
    // short.
    EXPECT_TRUE(client.readFrame(200).isEmpty());
}

TEST(UserDS, ClientMessagesGoToTheNamedProfileOrToEveryClientOfTheAccount)
{
    TempRoot root;
    const QString consoleProfile = unique("p");
    const QString otherProfile = unique("p");
    const QString user = unique("u");
    // One of the two profiles is the console user, so the checks can show that sitting at the
    // console gives no extra messages.
    ScopedEnvironment console("KAVORA_CONSOLE_USER", consoleProfile.toUtf8());
    UserDS *registry = UserDS::userDsObject();
    Connection first, second;
    registry->addEntryForUser(user, consoleProfile, first.daemonEnd.get(), true);
    // Both profiles are bound to the same account, so the account alone could not tell them apart;
    // the profile passed to sendData must.
    registry->addEntryForUser(user, otherProfile, second.daemonEnd.get(), true);

    // With a profile, only that profile's client: the console user signed
    // in to the same account hears nothing meant for another user.
    registry->sendData(message("One"), 100, otherProfile, user);
    EXPECT_EQ(second.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("One"));
    EXPECT_TRUE(first.readFrame(200).isEmpty());
    registry->sendData(message("ForConsole"), 100, consoleProfile, user);
    EXPECT_EQ(first.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("ForConsole"));
    EXPECT_TRUE(second.readFrame(200).isEmpty());
    // A profile bound to another account gets nothing, the console's or not.
    registry->sendData(message("Two"), 100, consoleProfile, unique("u"));
    // A fresh account name matches neither profile's binding, so the message must be dropped even
    // though the profile itself is known.
    registry->sendData(message("Two"), 100, otherProfile, unique("u"));
    EXPECT_TRUE(first.readFrame(200).isEmpty());
    EXPECT_TRUE(second.readFrame(200).isEmpty());
    // Without a profile, every client of the account.
    registry->sendData(message("Three"), 100, QString(), user);
    EXPECT_EQ(first.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("Three"));
    EXPECT_EQ(second.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("Three"));
}

// A second application of the profile (another window, a restarted
// application, a script) joins the first: both hear the profile's and the
// account's messages, and the one that leaves takes nothing from the other.
TEST(UserDS, EveryApplicationOfAProfileHearsItUntilItLeaves)
{
    TempRoot root;
    const QString profile = unique("p");
    const QString user = unique("u");
    ScopedEnvironment console("KAVORA_CONSOLE_USER", profile.toUtf8());
    UserDS *registry = UserDS::userDsObject();
    Connection first;
    // Held by pointer, unlike the first, so that this connection can be destroyed on its own.
    auto second = std::make_unique<Connection>();
    registry->addEntryForUser(user, profile, first.daemonEnd.get(), true);
    registry->addEntryForUser(user, profile, second->daemonEnd.get(), true);
    // A binding sent again on the same connection does not double its frames.
    registry->addEntryForUser(user, profile, first.daemonEnd.get(), true);
    // Three bindings were made but only two sockets are listed, since the first one was sent
    // twice.
    EXPECT_EQ(registry->clientSocketsOnProfile(profile).size(), 2);
    // When several are bound, the single-socket query gives the one that joined last. Binding the
    // first again does not move it to that place.
    EXPECT_EQ(registry->socketOnProfile(profile), second->daemonEnd.get());

    struct Send
    {
        const char *type;
        QString profile;
    } const sends[] = {{"ForProfile", profile}, {"ForAccount", QString()}};
    // Both ways of addressing are tried with two applications present: by profile, and by account
    // with no profile named.
    for (const Send &send : sends) {
        registry->sendData(message(send.type), 100, send.profile, user);
        EXPECT_EQ(first.readFrame().value(QStringLiteral("type")).toString(), QLatin1String(send.type));
        EXPECT_EQ(second->readFrame().value(QStringLiteral("type")).toString(), QLatin1String(send.type));
        // A socket listed twice would get the frame twice, and the copy would turn up in this
        // extra read.
        EXPECT_TRUE(first.readFrame(100).isEmpty()) << send.type << " came twice";
    }

    // The second leaves as the channel sees it: its binding goes at once.
    registry->removeSocket(second->daemonEnd.get());
    EXPECT_EQ(registry->clientSocketsOnProfile(profile).size(), 1);
    // The query falls back to the connection that is left instead of returning nothing.
    EXPECT_EQ(registry->socketOnProfile(profile), first.daemonEnd.get());
    registry->sendData(message("AfterOneLeft"), 100, QString(), user);
    EXPECT_TRUE(second->readFrame(200).isEmpty());
    EXPECT_EQ(first.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("AfterOneLeft"));

    // A connection deleted without a word is no target either.
    auto third = std::make_unique<Connection>();
    registry->addEntryForUser(user, profile, third->daemonEnd.get(), true);
    // Destroys the socket without calling removeSocket, so the registry has to notice by itself
    // that its entry is dead before it writes to it.
    third.reset();
    registry->sendData(message("AfterADrop"), 100, profile, user);
    EXPECT_EQ(first.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("AfterADrop"));
    EXPECT_EQ(registry->clientSocketsOnProfile(profile).size(), 1);

    registry->removeUserOnLogout(user, profile);
    EXPECT_TRUE(registry->clientSocketsOnProfile(profile).isEmpty());
}

TEST(UserDS, MonitorMessagesAndFramesFromOtherThreads)
{
    TempRoot root;
    const QString profile = unique("p");
    UserDS *registry = UserDS::userDsObject();
    Connection monitor;
    // Bound with false, as a monitor and not as a client; the messages below are addressed by
    // profile, with no account given.
    registry->addEntryForUser(unique("u"), profile, monitor.daemonEnd.get(), false);
    registry->sendData(message("ForMonitor"), 2, profile);
    EXPECT_EQ(monitor.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("ForMonitor"));
    // A profile that nobody registered: the message must not end up at the monitor of another one.
    registry->sendData(message("None"), 2, unique("p"));
    EXPECT_TRUE(monitor.readFrame(200).isEmpty());

    // Frames sent from several threads arrive whole, one after another.
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            // The data is a string of 500 characters, so frames are long enough for mixed-up
            // writes to show as a wrong length or unreadable JSON.
            for (int i = 0; i < 25; ++i)
                registry->sendData({{QStringLiteral("type"), QStringLiteral("Burst")},
                                    {QStringLiteral("data"), QString(500, QLatin1Char('x'))}},
                                   100, profile);
        });
    for (auto &sender : senders)
        sender.join();
    // The writes were handed to the socket's own thread (this one).
    QCoreApplication::processEvents();
    // 4 threads with 25 messages each give 100 frames. The order between threads is open, so only
    // the type is checked; the assertion stops at the first bad frame, as the ones after it could
    // no longer be read at the right place.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(monitor.readFrame().value(QStringLiteral("type")).toString(), QStringLiteral("Burst")) << i;
}

TEST(UserDS, AccountTypeFromTheAccountFiles)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:1000:/home/alice")});
    ScopedEnvironment console("KAVORA_CONSOLE_USER", "alice");
    makeLogFolder();
    UserDS *registry = UserDS::userDsObject();
    // This path depends on the account alone, while the sign-in details below lie in a user's
    // home.
    const auto userInfo = [](const QString &user) { return TRLocalizedPath(QStringLiteral("UserInfoPath"), {user}); };
    const QString home = root.filePath(QStringLiteral("home/alice"));
    const auto loginPath = [&](const QString &user) {
        return TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user});
    };

    // An empty variant means that the file is not written. Dedup "on" gives 2 and "off" gives 0,
    // the user's own setting turns "off" into 1, and isStova false gives 3. With no files the
    // answer is 2, and with an unknown dedup value 0; neither is remembered, because nothing
    // definite was read.
    struct Case
    {
        const char *name;
        QVariant userInfo;
        QVariant dedupSettings;
        QVariant loginDetails;
        int expected;
        bool cached;
    } cases[] = {
        {"nothing yet", {}, {}, {}, 2, false},
        {"dedup on", QVariantMap{{"dedup", "on"}}, {}, {}, 2, true},
        {"dedup off", QVariantMap{{"dedup", "off"}}, {}, {}, 0, true},
        {"dedup unknown", QVariantMap{{"dedup", "maybe"}}, {}, {}, 0, false},
        {"user setting", QVariantMap{{"dedup", "off"}}, QVariantMap{{"deduplicationEnabled", true}}, {}, 1, true},
        {"older server", {}, {}, QVariantMap{{"isStova", false}}, 3, true},
        {"login says on", {}, {}, QVariantMap{{"isStova", true}, {"dedup", "on"}}, 2, true},
    };
    for (const Case &c : cases) {
        // A new account for each row, as a type remembered for one row would answer for the next.
        const QString user = unique("u");
        if (c.userInfo.isValid())
            writePlist(userInfo(user), c.userInfo);
        if (c.dedupSettings.isValid())
            writePlist(TRLocalizedPath(QStringLiteral("DeduplicationSettingFilePath"), {user}), c.dedupSettings);
        if (c.loginDetails.isValid())
            writePlist(loginPath(user), c.loginDetails);
        EXPECT_EQ(registry->typeOfUser(user), c.expected) << c.name;
        // A cached type no longer reads the files; an uncached one does.
        writePlist(userInfo(user), QVariantMap{{"dedup", "off"}});
        // With the setting gone and dedup "off" in place, the files now say 0. The "user setting"
        // row must still answer 1 from memory, while "nothing yet" goes from 2 to 0.
        QFile::remove(TRLocalizedPath(QStringLiteral("DeduplicationSettingFilePath"), {user}));
        EXPECT_EQ(registry->typeOfUser(user), c.cached ? c.expected : 0) << c.name;
    }
    // This line comes from the first row, where the 2 is only a provisional answer.
    EXPECT_TRUE(logText("DaemonTraceFilePath").contains(QLatin1String("Returning user type EUserTypeNon--, not data available yet")));
}

// Any user may back up while another sits at the console: an account's
// sign-in details are looked for in the homes of the users root's record
// holds it for first, and in the console user's home for an account nobody
// holds. Before, only the console user's home was looked at: bob's account
// had no details there and was taken for a deduplicated one, and a file
// alice kept there for his account decided its type. The console user's
// home answers only for an account nobody holds: while bob keeps no
// details of an account he holds (yet), her file for it must not decide
// its type, which the daemon keeps for the rest of its run; it stays
// unknown until his own details say. Before, her file was read after his
// home and the type she chose stuck.
TEST(UserDS, AnAccountsTypeComesFromTheHomeOfAUserWhoSignedInToIt)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:1000:/home/alice"), QStringLiteral("bob:1001:/home/bob")});
    ScopedEnvironment console("KAVORA_CONSOLE_USER", "alice");
    makeLogFolder();
    UserDS *registry = UserDS::userDsObject();
    const auto loginPath = [&](const char *user, const QString &account) {
        return TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {root.filePath(QStringLiteral("home/") + QLatin1String(user)), account});
    };
    // Both homes hold details for this account and they disagree: bob's say dedup off, alice's say
    // on. The answer shows whose file was used.
    const QString bobs = unique("bobs");
    const QString nobodys = unique("nobodys");
    writePlist(loginPath("bob", bobs), QVariantMap{{"isStova", true}, {"dedup", "off"}});
    writePlist(loginPath("alice", bobs), QVariantMap{{"isStova", true}, {"dedup", "on"}});
    writePlist(loginPath("alice", nobodys), QVariantMap{{"isStova", false}});
    // Bob holds this account, but at first only alice's home has a file for it.
    const QString bobsBare = unique("bobsbare");
    writePlist(loginPath("alice", bobsBare), QVariantMap{{"isStova", false}});
    // The record maps a uid, written as text, to the accounts that user signed in to; 1001 is bob
    // in the user list above. It is written directly here instead of through record().
    writePlist(KVChannelAccounts::recordPath(), QVariantMap{{QStringLiteral("1001"), QStringList{bobs, bobsBare}}});
    ASSERT_TRUE(QFile::setPermissions(KVChannelAccounts::recordPath(), QFile::ReadOwner | QFile::WriteOwner));

    EXPECT_EQ(registry->typeOfUser(bobs), UserDS::StovaAccount);
    EXPECT_EQ(registry->typeOfUser(nobodys), UserDS::OlderServerAccount);
    // Only the type from alice's file is ruled out; the provisional answer itself is not fixed by
    // this test.
    EXPECT_NE(registry->typeOfUser(bobsBare), UserDS::OlderServerAccount);
    writePlist(loginPath("bob", bobsBare), QVariantMap{{"isStova", true}, {"dedup", "off"}});
    // Works only because the earlier answer was not remembered: a stored type would hide the file
    // bob has just got.
    EXPECT_EQ(registry->typeOfUser(bobsBare), UserDS::StovaAccount);
}

TEST(UserDS, CachedTypeIsReplacedOnlyWhileUpdatesAreAllowed)
{
    UserDS *registry = UserDS::userDsObject();
    const QString user = unique("u");
    registry->setUserType(0, user);
    // A type is already stored and updates are not allowed, so this call changes nothing and 0
    // stays.
    registry->setUserType(2, user);
    EXPECT_EQ(registry->typeOfUser(user), 0);
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(2, user);
    // The switch belongs to the shared registry, so leaving it on would let later calls replace
    // the stored types of other accounts.
    registry->setShouldUpdateDedupType(false);
    EXPECT_EQ(registry->typeOfUser(user), 2);
    // Type 2 counts as a deduplicated account.
    EXPECT_TRUE(registry->isDedupServerForUserName(user));
}

TEST(UserDS, StorageServerPortOfAProfile)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:1000:/home/alice"), QStringLiteral("bob:1001:/home/bob")});
    // Only alice's file names a port. Bob has a file without one and carol is not a user at all,
    // and both get 443.
    writePlist(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {root.filePath(QStringLiteral("home/alice"))}),
               QVariantMap{{QStringLiteral("stovasrvrport"), QStringLiteral("4437")}});
    writePlist(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {root.filePath(QStringLiteral("home/bob"))}),
               QVariantMap{{QStringLiteral("Username"), QStringLiteral("bob")}});
    EXPECT_EQ(UserDS::userDsObject()->getStovaSrvPort(QStringLiteral("alice")), QStringLiteral("4437"));
    EXPECT_EQ(UserDS::userDsObject()->getStovaSrvPort(QStringLiteral("bob")), QStringLiteral("443"));
    EXPECT_EQ(UserDS::userDsObject()->getStovaSrvPort(QStringLiteral("carol")), QStringLiteral("443"));
}

TEST(UserDS, UpdatersAreRemovedOnlyForAnAccountOfOneProfile)
{
    UserDS *registry = UserDS::userDsObject();
    const QString user = unique("u");
    // The type has to be known before the manager is made, as the registry passes it on: type 2
    // makes isDedup true.
    registry->setUserType(2, user);
    auto manager = registry->dbManagerForUser<FakeManager>(user, false);
    EXPECT_TRUE(manager->isDedup);
    EXPECT_EQ(registry->dbManagerForUser<FakeManager>(user, false), manager);
    // The entries need no connection here, so the socket is null. Two profiles now share the
    // account, and removing its manager must leave the object alone, because the other profile may
    // still use it.
    registry->addEntryForUser(user, unique("p"), nullptr, true);
    registry->addEntryForUser(user, unique("p"), nullptr, true);
    registry->removeDBManagerForUser(user);
    EXPECT_EQ(registry->dbManagerForUser<FakeManager>(user, false), manager);

    const QString single = unique("u");
    registry->addEntryForUser(single, unique("p"), nullptr, true);
    // The test keeps this reference past the removal. The old object thus stays alive, and a new
    // one cannot be given the same address, which makes the comparison below reliable.
    auto own = registry->dbManagerForUser<FakeManager>(single, true);
    registry->removeDBManagerForUser(single);
    EXPECT_NE(registry->dbManagerForUser<FakeManager>(single, true), own);
}

TEST(UserDS, ConcurrentFirstUseMakesOneObject)
{
    UserDS *registry = UserDS::userDsObject();
    const QString user = unique("u");
    const QString profile = unique("p");
    // Type 1 is deduplicated as well, so the database must be initialised with true.
    registry->setUserType(1, user);
    // The counter is static and may hold constructions from other tests, so it starts again from
    // zero.
    FakeDatabase::made = 0;
    // Sized before the threads start: each one writes only to its own element, so the vector needs
    // no lock.
    std::vector<std::shared_ptr<FakeDatabase>> got(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = registry->dbControllerForUser<FakeDatabase>(user, profile); });
    for (auto &thread : threads)
        thread.join();
    // All 16 threads ask for an object that does not exist yet. Looking it up and creating it must
    // be one step under the lock; otherwise two threads could both find nothing and both create
    // one.
    EXPECT_EQ(FakeDatabase::made, 1);
    for (const auto &database : got)
        EXPECT_EQ(database, got.front());
    EXPECT_TRUE(got.front()->deduplicated);
    EXPECT_EQ(got.front()->profile, profile);
}

TEST(UserDS, OperationsFromManyThreads)
{
    UserDS *registry = UserDS::userDsObject();
    const QString user = unique("u");
    const QString profile = unique("p");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The thread number is part of the name, so the threads never add or remove each
                // other's operations.
                const QString name = QStringLiteral("op%1_%2").arg(t).arg(i);
                registry->addOperation(name, std::make_shared<int>(i), user, profile);
                // Reads the operations of all users while other threads change them; the result is
                // not used, as the call only has to get through.
                registry->getAllBackupOperationController();
                // Odd numbers are removed again, which leaves 100 of 200 per thread and 800 in
                // all. That is why op3_10 is found below and op3_11 is not.
                if (i % 2)
                    registry->removeOperation(name, user, profile);
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(registry->operationsRunningForUser(user).size(), 8 * 100);
    EXPECT_EQ(registry->operationsRunningForProfile(profile).size(), 8 * 100);
    EXPECT_TRUE(registry->doesOperationExistsForUser(QStringLiteral("op3_10"), user));
    EXPECT_FALSE(registry->doesOperationExistsForUser(QStringLiteral("op3_11"), user));
    // The type named here must be the one the operation was added with, an int in this test.
    EXPECT_EQ(*registry->controllerForOperation<int>(QStringLiteral("op3_10"), user), 10);
}

TEST(UserDS, ArchiveControllerOfAnotherAccountIsStoppedAndReplaced)
{
    UserDS *registry = UserDS::userDsObject();
    const QString profile = unique("p");
    auto first = registry->getArchiveControllerForProfile<FakeArchive>(profile, QStringLiteral("one"));
    EXPECT_EQ(registry->getArchiveControllerForProfile<FakeArchive>(profile, QStringLiteral("one")), first);
    // The profile keeps one archive controller. Asking for another account tells the old one to
    // stop before a new one takes its place, and the reference in first lets the test still look
    // at it.
    auto second = registry->getArchiveControllerForProfile<FakeArchive>(profile, QStringLiteral("two"));
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->stopped);
    EXPECT_EQ(second->user, QStringLiteral("two"));
    EXPECT_EQ(second->profile, profile);
}

TEST(UserDS, NewHubOfAProfileStopsTheOldOne)
{
    UserDS *registry = UserDS::userDsObject();
    const QString profile = unique("p");
    auto first = std::make_shared<FakeHub>();
    auto second = std::make_shared<FakeHub>();
    registry->addConnChannel(first, profile);
    // A profile has one hub at a time, and the newcomer wins: the old one is told to stop, and the
    // new one is what the registry returns.
    registry->addConnChannel(second, profile);
    EXPECT_TRUE(first->stopped);
    EXPECT_FALSE(second->stopped);
    EXPECT_EQ(registry->connChannelForProfile<FakeHub>(profile), second);
}

TEST(UserDS, EnumeratorQueriesAnswerDefaultsWithoutAnEnumerator)
{
    UserDS *registry = UserDS::userDsObject();
    const QString profile = unique("p");
    const QString online = QStringLiteral("Online");
    EXPECT_FALSE(registry->isEnumerationInProgressForUser<FakeEnumerator>(QStringLiteral("u"), profile, online));
    // Without an enumerator the sync check counts as done and also as skipped, while the change
    // checksum counts as in progress. Callers get these answers instead of a failure.
    EXPECT_TRUE(registry->isSyncCheckDoneForUser<FakeEnumerator>(QStringLiteral("u"), profile, online));
    EXPECT_TRUE(registry->isCdpChecksumInProgress<FakeEnumerator>(QStringLiteral("u"), profile, online));
    EXPECT_EQ(registry->isChecksumInsertionInProgressForUser<FakeEnumerator>(QStringLiteral("u"), profile, online), 0);
    EXPECT_TRUE(registry->didSkipSyncForUser<FakeEnumerator>(QStringLiteral("u"), profile, online));

    registry->addEnumerationController(std::make_shared<FakeEnumerator>(), profile, QStringLiteral("u"), online);
    EXPECT_TRUE(registry->isEnumerationInProgressForUser<FakeEnumerator>(QStringLiteral("u"), profile, online));
    EXPECT_FALSE(registry->isSyncCheckDoneForUser<FakeEnumerator>(QStringLiteral("u"), profile, online));
    EXPECT_EQ(registry->isChecksumInsertionInProgressForUser<FakeEnumerator>(QStringLiteral("u"), profile, online), 2);
    // After the removal the answer goes back to the default, so nothing of the enumerator is kept.
    registry->removeEnumerationControllerForProfile(profile, online);
    EXPECT_FALSE(registry->isEnumerationInProgressForUser<FakeEnumerator>(QStringLiteral("u"), profile, online));
}

TEST(UserDS, AnEnumeratorReplacedOrRemovedEndsAfterTheRegistryLetGo)
{
    UserDS *registry = UserDS::userDsObject();
    const QString online = QStringLiteral("Online");
    // The two ways in which the registry lets go of an enumerator. The functions are plain
    // pointers, so their lambdas cannot capture anything and spell out "Online" themselves.
    const struct
    {
        const char *name;
        void (*letGo)(UserDS *, const QString &profile);
    } cases[] = {
        {"replaced by a new enumerator",
         [](UserDS *r, const QString &p) { r->addEnumerationController(std::make_shared<FakeEnumerator>(), p, QStringLiteral("u"), QStringLiteral("Online")); }},
        {"removed", [](UserDS *r, const QString &p) { r->removeEnumerationControllerForProfile(p, QStringLiteral("Online")); }},
    };
    for (const auto &c : cases) {
        const QString profile = unique("p");
        // Declared before the enumerator is made, because its destructor fills in this variable
        // and the next.
        std::future<void> work;
        bool answered = false;
        // The pointer is passed on as a temporary, so the registry holds the only reference and
        // the destructor runs inside the call to letGo.
        registry->addEnumerationController(
            std::shared_ptr<EnumeratorEndingWithWork>(new EnumeratorEndingWithWork{profile, &work, &answered}), profile,
            QStringLiteral("u"), online);
        c.letGo(registry, profile);
        // The future becomes valid in the destructor; if it is not, the enumerator is still alive
        // somewhere.
        EXPECT_TRUE(work.valid()) << c.name << ": the registry held the only reference";
        EXPECT_TRUE(answered) << c.name << ": the enumerator's work found the registry locked while it ended";
        if (work.valid())
            work.wait();
        // Takes out the enumerator that the first case put in as the replacement; after the second
        // case there is nothing left to remove.
        registry->removeEnumerationControllerForProfile(profile, online);
    }
}

TEST(UserDS, TimersAreInvalidatedWhenRemoved)
{
    UserDS *registry = UserDS::userDsObject();
    const QString profile = unique("p");
    // The registry reads the profile and the account from this map by their keys, creates the
    // timer and passes the account to setUsername.
    auto timer = registry->createTimerDataWithDetailsAndAdd<FakeTimer>(
        {{QStringLiteral("profileName"), profile}, {QStringLiteral("userName"), QStringLiteral("acc")}});
    EXPECT_EQ(timer->user, QStringLiteral("acc"));
    EXPECT_EQ(registry->GetTimerDataForProfileName<FakeTimer>(profile), timer);
    // The timer is invalidated before the registry drops it. The test's own reference keeps it
    // alive, so the flag can still be read, and a later query gives a null pointer.
    registry->RemoveTimerDataForProfile<FakeTimer>(profile);
    EXPECT_TRUE(timer->invalidated);
    EXPECT_EQ(registry->GetTimerDataForProfileName<FakeTimer>(profile), nullptr);
}

TEST(UserDS, SubAccountsAndTheirProfiles)
{
    UserDS *registry = UserDS::userDsObject();
    const QString parent = unique("admin");
    registry->addSubaccountName(QStringLiteral("sub1"), QStringLiteral("p1"), parent);
    registry->addSubaccountName(QStringLiteral("sub2"), QStringLiteral("p1"), parent);
    // Without a parent account the entry is not taken: p2 does not show up among the profiles of
    // sub1.
    registry->addSubaccountName(QStringLiteral("sub1"), QStringLiteral("p2"), QString());
    EXPECT_EQ(registry->addedSubAccountsForParentAccount(parent), (QSet<QString>{"sub1", "sub2"}));
    EXPECT_EQ(registry->profilesForSubAccount(QStringLiteral("sub1")), (QSet<QString>{"p1"}));
    registry->removeSubaccountName(QStringLiteral("sub1"), QStringLiteral("p1"), parent);
    // This form names no profile, unlike the call above. With the last sub-account gone, the
    // parent must also leave the list of admin names.
    registry->removeSubaccountName(QStringLiteral("sub2"), parent);
    EXPECT_TRUE(registry->addedSubAccountsForParentAccount(parent).isEmpty());
    EXPECT_FALSE(registry->adminUserNames().contains(parent));
}

TEST(UserDS, RemoteLoginIsCalledAgainAfterAnHour)
{
    UserDS *registry = UserDS::userDsObject();
    const QString profile = unique("p");
    // The time is handed in with every call, so the hour can be tested without waiting for it.
    const QDateTime then = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(registry->shouldCallRemoteLoginForUser(QStringLiteral("acc"), then, profile));
    registry->setRemoteLoginScriptDictForUser(QStringLiteral("acc"), profile, then);
    // Exactly 3600 seconds later is still too early; at 3601 the login is due again. The stored
    // time counts for its account only, so "other" is due at once.
    EXPECT_FALSE(registry->shouldCallRemoteLoginForUser(QStringLiteral("acc"), then.addSecs(3600), profile));
    EXPECT_TRUE(registry->shouldCallRemoteLoginForUser(QStringLiteral("acc"), then.addSecs(3601), profile));
    EXPECT_TRUE(registry->shouldCallRemoteLoginForUser(QStringLiteral("other"), then, profile));
}

TEST(UserDS, BlockingAProfileIsAnnounced)
{
    UserDS *registry = UserDS::userDsObject();
    const QString profile = unique("p");
    QVariantMap seen;
    int observer = 0;
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("logOperationStatus"), &observer,
        [&](const NotificationCenter::Notification &note) { seen = note.userInfo; });
    registry->blockForProfile(profile, true, QStringLiteral("acc"));
    EXPECT_TRUE(registry->isProfileBlocked(profile));
    EXPECT_EQ(seen.value(QStringLiteral("Type")).toString(), QStringLiteral("BlockProfile"));
    EXPECT_EQ(seen.value(QStringLiteral("ProfileName")).toString(), profile);
    registry->blockForProfile(profile, false, QStringLiteral("acc"));
    EXPECT_FALSE(registry->isProfileBlocked(profile));
    // The callback refers to the local map, so it is unsubscribed before the test returns.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST(UserDS, ServerMirrorsAreRebuiltOnRequest)
{
    UserDS *registry = UserDS::userDsObject();
    const QString user = unique("u");
    auto first = registry->serverAccountDatabaseControllerForUser<FakeMirror>(user, QStringLiteral("p"));
    EXPECT_TRUE(first->opened);
    EXPECT_EQ(registry->serverAccountDatabaseControllerForUser<FakeMirror>(user, QStringLiteral("p")), first);
    // A request for one rebuild: the next query makes a new mirror and clears the flag, so the
    // query after that does not build yet another.
    registry->setShouldRecreateAccountDB(true);
    auto rebuilt = registry->serverAccountDatabaseControllerForUser<FakeMirror>(user, QStringLiteral("p"));
    EXPECT_NE(rebuilt, first);
    EXPECT_FALSE(registry->shouldRecreateAccountDB());
    // The repository mirror is kept apart from the account mirror.
    EXPECT_NE(std::static_pointer_cast<void>(registry->serverRepoDatabaseControllerForUser<FakeMirror>(user, QStringLiteral("p"))),
              std::static_pointer_cast<void>(rebuilt));
}

// Files deleted from a restore window leave both mirrors, also a repository
// mirror whose download has not yet ended: its rows are there already, and
// an ended download would not bring them back.
TEST(UserDS, DeletedFilesLeaveAMirrorThatIsStillDownloading)
{
    TempRoot root;
    UserDS *registry = UserDS::userDsObject();
    const QString user = unique("u");
    const QString profile = unique("p");
    // Called without a template argument, so this is the real database controller and not a fake
    // one; the rows below go into a real database.
    const auto repository = registry->serverRepoDatabaseControllerForUser(user, profile);
    ASSERT_TRUE(repository->addFilesToServerDBWithFilePathDetails(
        {QVariantMap{{QStringLiteral("FILE_PATH"), QStringLiteral("/h/a/gone.bin")}, {QStringLiteral("CHECKSUM"), QStringLiteral("k1")}},
         QVariantMap{{QStringLiteral("FILE_PATH"), QStringLiteral("/h/a/kept.bin")}, {QStringLiteral("CHECKSUM"), QStringLiteral("k2")}}},
        profile, QStringLiteral("Online"), KVServerDatabaseController::RepositoryDatabase));
    // The download's marker: the mirror does not count as downloaded yet.
    const QString marker = TRLocalizedPath(QStringLiteral("RepoDBTempTextFile"), {user});
    // Opening a file for writing does not create its folder, so that is made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).path()));
    QFile(marker).open(QIODevice::WriteOnly);
    // Makes sure the marker works: if the mirror counted as downloaded, the rest would not test
    // the case it is meant for.
    ASSERT_FALSE(TRUtility::isRepoDBDownloadedForUser(user));

    // The follower is a function bound to the account and profile; it is called here with the list
    // of deleted paths, as a database would do. Of the two rows only kept.bin is left.
    registry->accountMirrorFollower(user, profile)({QStringLiteral("/h/a/gone.bin")});
    EXPECT_EQ(repository->fileRowCount(), 1);
    // An account mirror that was never downloaded is not made by the removal.
    EXPECT_FALSE(QFile::exists(KVServerDatabaseController::accountMirrorPath(user)));
}

// One queue per database file while the file is there, so callers of one
// drive share it; a file gone gets a new one. A write through the registry
// reaches the file and leaves no queue behind.
TEST(UserDS, ADrivesDatabaseHasOneQueueWhileItsFileIsThere)
{
    TempRoot root;
    UserDS *registry = UserDS::userDsObject();
    const QString path = root.filePath(QStringLiteral("drive/LDB/acc.trenc"));
    // One row of the local database, with its values in the order of the columns; moving one would
    // put it into the wrong column.
    const QVariantList record{QStringLiteral("/Mac/a.txt"), QStringLiteral("01/31/2024 10:00:00"), 7, QStringLiteral("NA"),
                              QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"), QStringLiteral("1"),
                              QStringLiteral("F"), QStringLiteral("Mac"), QStringLiteral("enc-a")};
    QString error;
    // This goes through a queue only for the length of the call, and it creates the file and its
    // folder, which do not exist yet.
    ASSERT_TRUE(UserDS::updateLocalDatabaseThroughQueue(path, false, {QVariant(record)}, LocalFMDBQueueWrapper::Insert, &error))
        << error.toStdString();
    QVariantList rows;
    ASSERT_TRUE(LocalFMDBQueueWrapper().selectQueryLocalDatabase(
        path, false, {{QStringLiteral("operationType"), 5}, {QStringLiteral("data"), QStringLiteral("/Mac")}}, &rows, &error));
    EXPECT_EQ(rows.size(), 1);

    const auto first = registry->getLocalFMDBQueueWrapperObject(path, false);
    EXPECT_EQ(first->databasePath(), path);
    // While the file exists the path alone decides: the queue made with false is returned even
    // when true is asked for.
    EXPECT_EQ(registry->getLocalFMDBQueueWrapperObject(path, true), first);
    ASSERT_TRUE(QFile::remove(path));
    const auto second = registry->getLocalFMDBQueueWrapperObject(path, true);
    EXPECT_NE(second, first);
    // The new queue takes the flag of the call that made it, so it is now one for a deduplicated
    // account.
    EXPECT_TRUE(second->isDedupUser());
    registry->removeEntryForLocalFMDBPath(path);
    // After the entry is removed the same path gets a new queue. second is still held, so the two
    // cannot share an address.
    EXPECT_NE(registry->getLocalFMDBQueueWrapperObject(path, false), second);
    // Leaves no entry behind in the shared registry for a path below this test's temporary root.
    registry->removeEntryForLocalFMDBPath(path);
}
