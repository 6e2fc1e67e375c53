// A second user of the machine spending the root daemon's resources through
// its command channel: descriptors (idle connections by the thousand),
// memory (frames announced at the largest size and never finished), time
// (connections that never bind, an update order that takes long to read)
// and the daemon's own folders (requests that name no account). The daemon
// goes on serving the first user all the while, within its bounds.
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/HostileUser/PlantedFiles.h"
#include "tests/e2e/Support/ProcessSockets.h"
#include "tests/Support/QtPrinters.h"
#include "tests/e2e/Support/TwoUserDaemonFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Connections made with plain sockets, many at once: the kernel records the
// user whose effective uid created a socket as its owner, which is how the
// daemon tells whose connection it is.
class RawConnections
{
public:
    RawConnections() = default;
    RawConnections(const RawConnections &) = delete;
    RawConnections &operator=(const RawConnections &) = delete;
    ~RawConnections()
    {
        for (int fd : mFds)
            ::close(fd);
    }

    // Starts count connections of the user to the port, a few at a time
    // with a pause between (a burst would overflow the listening socket's
    // queue, and the kernel would complete connections the daemon never
    // sees); how many the kernel completed.
    int open(int count, uid_t owner, quint16 port)
    {
        constexpr int kBatch = 20;
        int connected = 0;
        for (int start = 0; start < count; start += kBatch) {
            connected += openBatch(qMin(kBatch, count - start), owner, port);
            ::usleep(20000);
        }
        return connected;
    }

    int openBatch(int count, uid_t owner, quint16 port, int timeoutMs = 10000)
    {
        std::vector<int> fresh;
        if (::seteuid(owner) != 0)
            return 0;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd >= 0)
                fresh.push_back(fd);
        }
        if (::seteuid(0) != 0)
            std::abort();
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int fd : fresh)
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        int connected = 0;
        QElapsedTimer clock;
        clock.start();
        for (int fd : fresh) {
            pollfd entry{fd, POLLOUT, 0};
            const int left = qMax(0, timeoutMs - int(clock.elapsed()));
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&entry, 1, left) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                ++connected;
        }
        mFds.insert(mFds.end(), fresh.begin(), fresh.end());
        return connected;
    }

    // Writes the bytes on the connection until they are all written, the
    // daemon closes it, or it takes nothing more for the stall time; how
    // many bytes went.
    qint64 write(int index, const QByteArray &bytes, int stallMs = 3000)
    {
        const int fd = mFds.at(size_t(index));
        qint64 sent = 0;
        while (sent < bytes.size()) {
            pollfd entry{fd, POLLOUT, 0};
            if (::poll(&entry, 1, stallMs) != 1 || (entry.revents & (POLLERR | POLLHUP)))
                break;
            const ssize_t written = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (written < 0 && errno != EAGAIN)
                break;
            if (written > 0)
                sent += written;
        }
        return sent;
    }

    // How many of the connections the daemon has closed (or reset).
    int closedByDaemon() const
    {
        int closed = 0;
        for (int fd : mFds) {
            char byte = 0;
            const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN))
                ++closed;
        }
        return closed;
    }

    // Reads the connection to its end; how many bytes came before it, or
    // -1 when it did not end in the time.
    qint64 readToEnd(int index, int timeoutMs)
    {
        const int fd = mFds.at(size_t(index));
        QByteArray buffer(64 * 1024, Qt::Uninitialized);
        qint64 total = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 200) != 1)
                continue;
            const ssize_t got = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return total;
            if (got > 0)
                total += got;
        }
        return -1;
    }

    int size() const { return int(mFds.size()); }

private:
    std::vector<int> mFds;
};

// A frame's header announcing a body of the given length.
QByteArray header(quint64 length)
{
    QByteArray bytes(sizeof length, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

// The soft and hard descriptor limits of a process, from /proc/<pid>/limits.
QPair<QByteArray, QByteArray> descriptorLimits(qint64 pid)
{
    for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/limits").arg(pid)).split('\n'))
        if (line.startsWith("Max open files")) {
            const QList<QByteArray> fields = line.mid(14).simplified().split(' ');
            return {fields.value(0), fields.value(1)};
        }
    return {};
}

class HostileUser : public TwoUserDaemonFixture
{
protected:
    quint16 channelPort() const { return ChannelClient::publishedPort(root); }

    // The daemon under the descriptor limits (soft:hard) it would get from
    // a service manager.
    void startDaemonWithDescriptors(const QString &limits)
    {
        daemonCommand = {QStringLiteral("prlimit"), QStringLiteral("--nofile=") + limits, QStringLiteral("--"),
                         QStringLiteral(KAVORA_DAEMON_PROGRAM)};
        startDaemon();
    }

    // A connection of the user's own (its socket created with the user's
    // uid), bound by a ping (a monitor's unless told) naming the account.
    bool connectAs(ChannelClient &connection, const LinuxUser &user, const QString &account,
                   const QString &pingType = QStringLiteral("PingFromMonitor"))
    {
        if (::seteuid(user.uid) != 0)
            return false;
        const bool connected = connection.connectTo(channelPort());
        if (::seteuid(0) != 0)
            std::abort();
        if (!connected)
            return false;
        connection.send(pingType, {{QStringLiteral("kavoraUserName"), account}, {QStringLiteral("profileName"), user.name}});
        return true;
    }

    // A connection of the second user's application, bound by its ping
    // naming her account; true once the daemon accepted her sign-in.
    bool secondSignedIn(ChannelClient &connection)
    {
        return connectAs(connection, second, kSecondAccount, QStringLiteral("PingMessage"))
               && !nextMessage(connection, QStringLiteral("RemoteManage"), 60000).isEmpty();
    }

    // The first user's monitor pings: how long until the daemon's first
    // answer came (ms), or -1 when none came in the time.
    qint64 firstUsersPingAnswered(int timeoutMs)
    {
        ChannelClient monitor;
        QElapsedTimer clock;
        clock.start();
        if (!connectAs(monitor, first, kAccount))
            return -1;
        return monitor.receive(timeoutMs).isEmpty() ? -1 : clock.elapsed();
    }

    // Path, owner and mode of every item of the daemon's state folder, the
    // folder itself included.
    QStringList stateTree() const
    {
        const QString folder = root.filePath(QStringLiteral("var/lib/kavora"));
        QStringList items;
        const auto note = [&](const QString &path) {
            struct stat info = {};
            if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
                items << QStringLiteral("%1 %2 %3").arg(path).arg(info.st_uid).arg(info.st_mode & 07777, 0, 8);
        };
        note(folder);
        for (QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDirIterator::Subdirectories);
             walk.hasNext();)
            note(walk.next());
        items.sort();
        return items;
    }
};

// A second user's 1,100 idle connections and 48 frames announced at 16 MiB
// and sent one byte short, with the descriptor limit a service gets by
// default: the daemon takes only her share of connections, reads no frame
// of that size from a connection that has not bound itself, stays small and
// answers the first user at once. Root's own connections beyond the total
// shed the oldest unbound one rather than the daemon refusing every newcomer.
TEST_F(HostileUser, ASecondUsersFloodOfConnectionsAndFramesLeavesTheDaemonServing)
{
    signInFirst();
    startDaemonWithDescriptors(QStringLiteral("1024:1024"));
    const qint64 pid = daemon.processId();
    ASSERT_GT(firstUsersPingAnswered(60000), -1) << "the first user's sign-in was not accepted";

    // The frames first, so that her share of connections takes some of them.
    RawConnections frames;
    const int framesConnected = frames.open(48, second.uid, channelPort());
    constexpr quint64 kAnnounced = 16 * 1024 * 1024;
    const QByteArray halfSent = header(kAnnounced) + QByteArray(qsizetype(kAnnounced - 1), '{');
    qint64 framesSent = 0;
    for (int i = 0; i < frames.size(); ++i)
        framesSent += frames.write(i, halfSent);
    RawConnections idle;
    const int idleConnected = idle.open(1100, second.uid, channelPort());
    RawConnections roots;
    const int rootsConnected = roots.open(300, 0, channelPort());

    ASSERT_EQ(daemon.state(), QProcess::Running) << "the daemon stopped";
    const qint64 latency = firstUsersPingAnswered(5000);
    // Every connection of hers is closed (refused at once, closed at its
    // frame's header or at the binding's time-out), the daemon holding no
    // more than its total meanwhile.
    int mostHeld = 0;
    const bool allClosed = waitFor(
        [&] {
            mostHeld = qMax(mostHeld, processConnectionsOnPort(pid, channelPort()));
            return idle.closedByDaemon() == idle.size() && frames.closedByDaemon() == frames.size();
        },
        30000, 200);
    const qint64 peakKilobytes = PlantedFiles::statusKilobytes(pid, "VmHWM");
    std::cout << "idle connections completed " << idleConnected << "/1100, frame connections " << framesConnected
              << "/48 taking " << framesSent << " bytes, root's " << rootsConnected << "/300; the daemon held at most "
              << mostHeld << " connections, peak resident " << peakKilobytes / 1024
              << " MB, the first user's ping answered in " << latency << " ms" << std::endl;
    EXPECT_TRUE(allClosed) << idle.closedByDaemon() << " of the idle and " << frames.closedByDaemon()
                           << " of the frame connections closed";
    EXPECT_GE(latency, 0) << "the first user's ping was not answered";
    EXPECT_LT(latency, 1000);
    EXPECT_GT(peakKilobytes, 0);
    EXPECT_LT(peakKilobytes, 150 * 1024) << "peak resident size";
    EXPECT_LE(mostHeld, 256) << "the daemon held more connections than its total";
    const QString traces = trace("DaemonTrace.log");
    EXPECT_TRUE(traces.contains(QLatin1String("its user holds 16 connections already")));
    EXPECT_TRUE(traces.contains(QLatin1String("a frame of 16777216 bytes is above the limit of 65536 before the binding")));
    EXPECT_TRUE(traces.contains(QLatin1String("shed, not bound yet")));
    EXPECT_EQ(daemon.state(), QProcess::Running);
    EXPECT_GE(firstUsersPingAnswered(5000), 0) << "the first user's ping was not answered after the flood";
}

// Connections that never bind themselves (silent, or a ping's header and
// no more) are closed after a few seconds; the daemon raised its soft
// descriptor limit to the hard one at its start.
TEST_F(HostileUser, ConnectionsThatNeverBindAreClosedAfterAFewSeconds)
{
    signInFirst();
    startDaemonWithDescriptors(QStringLiteral("1024:4096"));
    EXPECT_EQ(descriptorLimits(daemon.processId()), (QPair<QByteArray, QByteArray>{"4096", "4096"}));
    RawConnections silent;
    ASSERT_EQ(silent.open(3, second.uid, channelPort()), 3);
    ASSERT_EQ(silent.write(2, header(300)), 8);
    ChannelClient monitor;
    ASSERT_TRUE(connectAs(monitor, first, kAccount));
    ASSERT_FALSE(monitor.receive(60000).isEmpty());

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitFor([&] { return silent.closedByDaemon() == 3; }, 15000)) << silent.closedByDaemon() << " of 3 closed";
    std::cout << "unbound connections closed after " << clock.elapsed() << " ms" << std::endl;
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("it did not bind itself within 5000 ms")));
    // The bound connection stays.
    monitor.send(QStringLiteral("PingFromMonitor"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), first.name}});
    EXPECT_FALSE(monitor.receive(5000).isEmpty()) << "the bound connection was closed";
}

// A core-operation request whose data names no account, from a second user
// with an accepted sign-in, is refused before any work: it makes no file
// and changes no mode in the daemon's state folder (where the port file
// every user's programs read lies).
TEST_F(HostileUser, ACoreOperationNamingNoAccountMakesNoFileAndChangesNoMode)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    // Her sign-in recorded first, so that only the requests differ.
    const Session signIn = runAsSecondUser({secondUsersPing()}, 3);
    ASSERT_EQ(signIn.exitCode, 2) << "the second user's sign-in was not accepted";
    // The tree as it stands once the daemon has settled (two looks half a
    // second apart agree).
    QStringList before = stateTree();
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList now = stateTree();
            const bool settled = now == before;
            before = now;
            return settled;
        },
        30000, 500));

    const QVariant bodies[] = {QVariantMap(), QVariantMap{{QStringLiteral("operationType"), 1}}, QVariant(-1), QVariant(1.797e308)};
    QList<QVariantMap> messages{secondUsersPing()};
    for (const QVariant &body : bodies)
        messages << QVariantMap{{QStringLiteral("type"), QStringLiteral("clientCoreOperation")}, {QStringLiteral("data"), body}};
    const Session session = runAsSecondUser(messages, 3);
    EXPECT_EQ(session.exitCode, 2);
    // Work a handler would have started has had its time.
    ASSERT_TRUE(holdsFor([&] { return daemon.state() == QProcess::Running; }, 2000));
    QHash<QString, QString> known;
    for (const QString &item : std::as_const(before))
        known.insert(item.section(QLatin1Char(' '), 0, 0), item);
    QStringList made;
    QStringList changed;
    for (const QString &item : stateTree()) {
        const QString path = item.section(QLatin1Char(' '), 0, 0);
        if (!known.contains(path))
            made << item;
        else if (known.value(path) != item)
            changed << known.value(path) + QStringLiteral(" -> ") + item;
    }
    EXPECT_EQ(made, QStringList()) << "files made";
    EXPECT_EQ(changed, QStringList()) << "owners or modes changed";
    EXPECT_EQ(trace("DaemonTrace.log").count(QLatin1String("Refused message clientCoreOperation")), 2);
    // The first user's programs still reach the daemon.
    ChannelClient monitor;
    ASSERT_TRUE(connectAs(monitor, first, kAccount));
    EXPECT_FALSE(monitor.receive(60000).isEmpty());
}

// An update order is read and verified off the channel's thread: while the
// second user's large packages are being read, the first user's ping is
// answered at once. Her orders are taken one at a time: four wait their
// turn behind the one being read, and one more is refused at once.
TEST_F(HostileUser, AnUpdateOrderBeingReadDoesNotStallAnotherUsersPing)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString folder = secondHome() + QStringLiteral("/.local/share/kavora/Update");
    QDir().mkpath(folder);
    const QString package = folder + QStringLiteral("/kavora_99.0_all.deb");
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(4 * 1024 * 1024, 'p');
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(file.write(block), block.size());
    }
    root.writeFile(QStringLiteral("home/%1/.local/share/kavora/Update/kavora_99.0_all.deb.sig").arg(second.name), "not a signature");
    giveTo(secondHome(), second);
    startDaemon();
    ASSERT_GT(firstUsersPingAnswered(60000), -1) << "the first user's sign-in was not accepted";
    ChannelClient seconds;
    ASSERT_TRUE(secondSignedIn(seconds)) << "her sign-in was not accepted";

    const QVariantMap order = {{QStringLiteral("SetupName"), QStringLiteral("kavora_99.0_all.deb")},
                               {QStringLiteral("InstallType"), QStringLiteral("Default")}};
    constexpr int kOrders = 6;
    for (int i = 0; i < kOrders; ++i)
        seconds.send(QStringLiteral("UpdateOrder"), order);
    QElapsedTimer clock;
    clock.start();
    const qint64 latency = firstUsersPingAnswered(5000);
    QStringList reasons;
    for (int i = 0; i < kOrders; ++i)
        reasons << nextMessage(seconds, QStringLiteral("UpdateOrder"), 120000).value(QStringLiteral("Reason")).toString();
    std::cout << "the first user's ping answered in " << latency << " ms while the orders were read; the last order answered after "
              << clock.elapsed() << " ms" << std::endl;
    EXPECT_GE(latency, 0) << "the first user's ping was not answered";
    EXPECT_LT(latency, 1000);
    ASSERT_EQ(reasons.size(), kOrders);
    EXPECT_EQ(reasons.first(), QStringLiteral("Too many update orders of this user are waiting.")) << "refused before any was read";
    for (int i = 1; i < kOrders; ++i)
        EXPECT_TRUE(reasons.at(i).contains(QLatin1String("could not be verified"))) << qPrintable(reasons.at(i));
}

// A second user whose connection asks and asks and never reads an answer:
// each listing request names a drive that is none and a folder of 1 MiB,
// which the answer repeats. The daemon keeps no more than its bound unsent
// for her, closes her connection, stays small, and answers the first user
// at once.
TEST_F(HostileUser, ASecondUserWhoNeverReadsHerAnswersIsClosedAndTheDaemonStaysSmall)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    startDaemon();
    ASSERT_GT(firstUsersPingAnswered(60000), -1) << "the first user's sign-in was not accepted";
    // Her sign-in recorded first, so that her flood is read at once.
    ASSERT_EQ(runAsSecondUser({secondUsersPing()}, 3).exitCode, 2) << "the second user's sign-in was not accepted";
    const qint64 pid = daemon.processId();

    const auto frame = [](const QVariantMap &message) {
        const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact);
        return header(quint64(body.size())) + body;
    };
    QByteArray flood = frame(secondUsersPing());
    const QByteArray listing = frame({{QStringLiteral("type"), QStringLiteral("LocalRestoreListing")},
                                      {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), QStringLiteral("/nowhere")},
                                                                           {QStringLiteral("Folder"), QString(1024 * 1024, QLatin1Char('f'))}}}});
    constexpr int kRequests = 256;
    for (int i = 0; i < kRequests; ++i)
        flood += listing;
    RawConnections hers;
    ASSERT_EQ(hers.open(1, second.uid, channelPort()), 1);
    const qint64 sent = hers.write(0, flood, 10000);
    const qint64 latency = firstUsersPingAnswered(5000);
    const bool closed = waitFor(
        [&] { return trace("DaemonTrace.log").contains(QLatin1String("unread, the most the daemon keeps for a peer")); }, 30000, 200);
    const qint64 peakKilobytes = PlantedFiles::statusKilobytes(pid, "VmHWM");
    // What the daemon had sent her before it gave up lies in the kernel's
    // buffers; past it, her connection ends.
    const qint64 readLater = hers.readToEnd(0, 20000);
    std::cout << "she sent " << sent << " of " << flood.size() << " bytes and read none; peak resident "
              << peakKilobytes / 1024 << " MB, the first user's ping answered in " << latency << " ms; reading at last, she got "
              << readLater << " bytes before the end" << std::endl;
    EXPECT_TRUE(closed) << "her connection was not closed for what she left unread";
    EXPECT_GE(readLater, 0) << "her connection did not end";
    EXPECT_GT(peakKilobytes, 0);
    EXPECT_LT(peakKilobytes, 150 * 1024) << "peak resident size";
    EXPECT_GE(latency, 0) << "the first user's ping was not answered";
    EXPECT_LT(latency, 1000);
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

// A listing of a drive's backup is read off the channel's thread: while a
// second user's drive database, a folder of many thousand files, is read
// for her four times over, the first user's ping is answered at once, and
// her listings come whole.
TEST_F(HostileUser, ASlowDriveListingDoesNotStallAnotherUsersPing)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    ASSERT_NO_FATAL_FAILURE(makeSecondAccountDeduplicated());
    const QString volume = root.filePath(QStringLiteral("media/HerDrive"));
    ASSERT_TRUE(QDir().mkpath(volume));
    const QByteArray options = QByteArray("size=512m,mode=0755,uid=") + QByteArray::number(second.uid) + ",gid="
                               + QByteArray::number(second.gid);
    if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, options.constData()) != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const std::shared_ptr<void> unmount(nullptr, [&](void *) { ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH); });
    // Her account deduplicates: the drive keeps a database per computer,
    // and the listed folder's first component names it.
    const QString folder = volume + QStringLiteral("/KavoraLocal/") + kSecondAccount + QStringLiteral("/LDBNEW/Big/");
    ASSERT_TRUE(QDir().mkpath(folder));
    constexpr int kFiles = 50000;
    QVariantList records;
    records.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i)
        records << QVariant(QVariantList{QStringLiteral("/Big/file-%1.txt").arg(i), QStringLiteral("01/31/2024 10:00:00"), i,
                                         QStringLiteral("NA"), QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"),
                                         QStringLiteral("1"), QStringLiteral("F"), QStringLiteral("Mac"), QStringLiteral("e")});
    LocalKVDatabaseWrapper database;
    QString error;
    ASSERT_TRUE(database.updateMasterDatabaseTable(folder, kSecondAccount, records, QStringLiteral("Insert"), &error))
        << error.toStdString();
    for (QDirIterator walk(volume, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         walk.hasNext();)
        ASSERT_EQ(::lchown(QFile::encodeName(walk.next()).constData(), second.uid, second.gid), 0);
    startDaemon();
    ASSERT_GT(firstUsersPingAnswered(60000), -1) << "the first user's sign-in was not accepted";
    ChannelClient hers;
    ASSERT_TRUE(secondSignedIn(hers)) << "her sign-in was not accepted";

    constexpr int kListings = 4;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kListings; ++i)
        hers.send(QStringLiteral("LocalRestoreListing"), {{QStringLiteral("Drive"), volume}, {QStringLiteral("Folder"), QStringLiteral("Big")}});
    const qint64 latency = firstUsersPingAnswered(20000);
    QList<qsizetype> entries;
    for (int i = 0; i < kListings; ++i) {
        const QVariantMap answer = nextMessage(hers, QStringLiteral("LocalRestoreListing"), 120000);
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
            << qPrintable(answer.value(QStringLiteral("Reason")).toString());
        entries << answer.value(QStringLiteral("Entries")).toList().size();
    }
    std::cout << "her " << kListings << " listings of " << kFiles << " files answered after " << clock.elapsed()
              << " ms; the first user's ping answered in " << latency << " ms meanwhile" << std::endl;
    EXPECT_EQ(entries, QList<qsizetype>(kListings, kFiles));
    EXPECT_GE(latency, 0) << "the first user's ping was not answered";
    EXPECT_LT(latency, 1000);
}

} // namespace
