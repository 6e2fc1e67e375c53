// A polling hub that never got its dashboard token: the changes made on
// the computer are not pushed, since the dashboard could only refuse them.
#include "ConnectedChannels.h"
#include "HeldDashboard.h"

#include "PropertyList.h"
#include "SpinUntil.h"
#include "TRLocalizedString.h"
#include "TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Judges a polling hub by what it leaves behind: lines in its trace file, which remoteTrace
// rereads whole at each poll, and connections counted by the HeldDashboard. The port preference is
// written before the hub is made, and changes are forwarded only after the trace says remote
// access did not start. A trace file that cannot be opened reads as empty, so a poll made too
// early just goes on waiting.
QByteArray remoteTrace()
{
    QFile file(TRLocalizedString(QStringLiteral("RemoteTraceFile")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ConnectedChannelsToken, AHubWithoutATokenPushesNoLocalChange)
{
    TempRoot root;
    HeldDashboard dashboard;
    const QString preferences = TRLocalizedString(QStringLiteral("DeamonPreferencePath"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(TRLocalizedString(QStringLiteral("RemoteTraceFile"))).path()));
    ASSERT_TRUE(PropertyList::writeFile(preferences, QVariantMap{{QStringLiteral("RemoteManagePort"), dashboard.port()}}));
    const std::shared_ptr<ConnectedChannels> hub = ConnectedChannels::create();
    // RemoteServerTime is left out on purpose: hubAgainst passes a token under that key, so this
    // hub starts with none.
    hub->setParams({{QStringLiteral("userName"), QStringLiteral("acc")},
                    {QStringLiteral("profileName"), QStringLiteral("alice")},
                    {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("shouldFollowPollingFlow"), true},
                    {QStringLiteral("networkReachable"), true},
                    {QStringLiteral("passwd"), QStringLiteral("x")},
                    {QStringLiteral("parentName"), QStringLiteral("acc")}});
    ASSERT_TRUE(spinUntil([] { return remoteTrace().contains("Remote access not started as ST not available"); }, 30000))
        << remoteTrace().toStdString();

    for (const char *kind : {"Settings", "archivecleanup"})
        hub->forwardLocalChange(QStringLiteral("acc"), {{QStringLiteral("ChannelType"), QLatin1String(kind)}});
    EXPECT_TRUE(spinUntil([] { return remoteTrace().count("is not pushed: no token yet") == 2; }, 30000)) << remoteTrace().toStdString();
    // Checked only after both refusals are traced, so neither change can still be waiting to
    // connect.
    EXPECT_EQ(dashboard.held(), 0);
    hub->setStopOperation(true);
}

} // namespace
