// The application's question to the daemon about the stored proxy
// settings: the daemon's answer comes back as given, and a daemon that
// cannot be reached answers "none" at once rather than after the time-out,
// so that a web request never waits for it.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Kavora/Support/FakeDaemon.h"
#include "CommonSources/DaemonLink/KVProxySettingRequest.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

TEST(KVProxySettingRequestTest, FetchAnswersTheDaemonsSettingsOrNoneAtOnce)
{
    AppTestEnvironment env;
    const QString portFile = env.root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"));
    const QVariantMap stored{{QStringLiteral("ProxyEnable"), 1},
                             {QStringLiteral("ProxyAuthEnable"), 0},
                             {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
                             {QStringLiteral("ProxyPort"), QStringLiteral("3128")}};
    std::optional<std::optional<QVariantMap>> answer;
    {
        FakeDaemon daemon(portFile);
        ASSERT_TRUE(daemon.listen());
        daemon.setProxySetting(stored);
        KVProxySettingRequest::fetch(portFile, [&](const std::optional<QVariantMap> &settings, const QString &) { answer = settings; });
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 5000));
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, stored);
        EXPECT_EQ(daemon.proxyQueries(), 1);
        EXPECT_EQ(daemon.connections(), 0) << "the question is no application link";
    }

    // A port nobody listens on any more.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(PropertyList::writeFile(portFile, QVariantMap{{QStringLiteral("port"), int(closed.serverPort())}}));
    closed.close();
    answer.reset();
    QElapsedTimer clock;
    clock.start();
    KVProxySettingRequest::fetch(portFile, [&](const std::optional<QVariantMap> &settings, const QString &) { answer = settings; });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, KVProxySettingRequest::kAnswerTimeoutMs + 2000));
    EXPECT_FALSE(answer->has_value());
    EXPECT_LT(clock.elapsed(), KVProxySettingRequest::kAnswerTimeoutMs / 2) << "not the time-out";
}

} // namespace
