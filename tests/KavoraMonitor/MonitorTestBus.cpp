// Each run of the monitor's tests gets a session bus of its own: the tests
// take well-known names there (a tray watcher, a notice server) and post
// session-wide notifications, which must not reach tests running beside
// them.
#include <QByteArray>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class PrivateSessionBus : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!mDaemon.waitForStarted() || !mDaemon.waitForReadyRead(10000))
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", mDaemon.readLine().trimmed());
    }
    void TearDown() override
    {
        mDaemon.kill();
        mDaemon.waitForFinished();
    }

private:
    QProcess mDaemon;
};

const auto *const kBus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

} // namespace
