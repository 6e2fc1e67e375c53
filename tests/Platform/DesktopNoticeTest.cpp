// Which bus the desktop notice of a user goes to: the daemon runs as root,
// with a root prefix of its own in the demo and the tests, while the user's
// session names its bus in its own programs' environment.
#include "Platform/DesktopNotice.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A user of no account of the machine's, so that no other program of the
// machine is theirs.
constexpr uid_t kNoticeUser = 61237;

// A listening socket at the path, owned by the owner.
bool makeSocket(const QString &path, uid_t owner)
{
    QDir().mkpath(QFileInfo(path).path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool made = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0
                      && ::chown(name.constData(), owner, owner) == 0;
    ::close(fd);
    return made;
}

// A program of the user's with this environment.
bool startProgram(QProcess &program, const QString &busAddress, const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("KAVORA_ROOT"), root);
    program.setProcessEnvironment(environment);
    program.setChildProcessModifier([] {
        if (::setgid(kNoticeUser) != 0 || ::setuid(kNoticeUser) != 0)
            ::_exit(125);
    });
    program.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    if (!program.waitForStarted())
        return false;
    // Its environment is the one asked for once it runs the program.
    for (int i = 0; i < 200; ++i) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(program.processId())).endsWith(QLatin1String("sleep")))
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace

TEST(DesktopNotice, TheUsersBusIsTheOneTheirSessionNamesElseTheirRuntimeSocket)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another user";
    TempRoot root;
    const QString sessionBus = root.filePath(QStringLiteral("session/bus"));
    const QString foreignBus = root.filePath(QStringLiteral("session/foreign"));
    const QString runtimeBus = root.filePath(QStringLiteral("run/user/%1/bus").arg(kNoticeUser));
    ASSERT_TRUE(makeSocket(sessionBus, kNoticeUser));
    ASSERT_TRUE(makeSocket(foreignBus, 0));
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString sessionAddress = QStringLiteral("unix:path=%1,guid=0123456789abcdef0123456789abcdef").arg(sessionBus);
    const struct {
        const char *what;
        QString programAddress; // empty: no program of the user's
        QString programRoot;
        bool runtimeSocket;
        uid_t runtimeOwner;
        QString expected;
    } cases[] = {
        {"the session's address, no runtime socket", sessionAddress, root.path(), false, kNoticeUser, sessionAddress},
        {"the session's address before the runtime socket", sessionAddress, root.path(), true, kNoticeUser, sessionAddress},
        {"a socket of another user's is not the user's bus", QStringLiteral("unix:path=") + foreignBus, root.path(), true, kNoticeUser,
         QStringLiteral("unix:path=") + runtimeBus},
        {"a program of another installation", sessionAddress, QStringLiteral("/elsewhere"), false, kNoticeUser, QString()},
        {"a network address is not taken", QStringLiteral("tcp:host=127.0.0.1,port=1"), root.path(), false, kNoticeUser, QString()},
        {"no program: the runtime socket", QString(), root.path(), true, kNoticeUser, QStringLiteral("unix:path=") + runtimeBus},
        {"no program, a runtime socket of another user's", QString(), root.path(), true, 0, QString()},
        {"nothing at all", QString(), root.path(), false, kNoticeUser, QString()},
    };
    for (const auto &c : cases) {
        QFile::remove(runtimeBus);
        if (c.runtimeSocket)
            ASSERT_TRUE(makeSocket(runtimeBus, c.runtimeOwner)) << c.what;
        QProcess program;
        if (!c.programAddress.isEmpty())
            ASSERT_TRUE(startProgram(program, c.programAddress, c.programRoot)) << c.what;
        EXPECT_EQ(DesktopNotice::sessionBusAddress(kNoticeUser), c.expected) << c.what;
        program.kill();
        program.waitForFinished();
    }
}
