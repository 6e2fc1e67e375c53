// The monitor's end of the command channel against a daemon side written
// for the tests.
#include "AppTestEnvironment.h"
#include "FakeDaemon.h"
#include "KVMonitorDaemonLink.h"
#include "SpinUntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class MonitorDaemonLink : public ::testing::Test
{
protected:
    QString portFile() const { return env.root.filePath(QStringLiteral("var/lib/kavora/DaemonPort.plist")); }

    AppTestEnvironment env;
    FakeDaemon daemon{portFile()};
};

} // namespace

TEST_F(MonitorDaemonLink, EveryConnectionStartsWithThePingAndTheLinkComesBackAfterADrop)
{
    KVMonitorDaemonLink link(portFile(), QStringLiteral("alice"));
    link.setAccount(QStringLiteral("acc"));
    // No daemon yet: the link keeps trying and connects once the port is published.
    link.connectToDaemon();
    spinUntil([] { return false; }, 100);
    ASSERT_TRUE(daemon.listen());
    ASSERT_TRUE(spinUntil([&] { return !daemon.frames().isEmpty(); }));
    const QVariantMap ping = daemon.frames().first();
    EXPECT_EQ(ping.value(QStringLiteral("type")).toString(), QStringLiteral("PingFromMonitor"));
    EXPECT_EQ(ping.value(QStringLiteral("data")).toMap(),
              (QVariantMap{{QStringLiteral("profileName"), QStringLiteral("alice")},
                           {QStringLiteral("kavoraUserName"), QStringLiteral("acc")}}));
    link.sendData(QStringLiteral("6000"), QStringLiteral(""));
    link.sendData(QStringLiteral("SetResumeState"), QStringLiteral(""));
    ASSERT_TRUE(spinUntil([&] { return daemon.frames().size() == 3; }));
    EXPECT_EQ(daemon.types(), (QStringList{QStringLiteral("PingFromMonitor"), QStringLiteral("6000"),
                                           QStringLiteral("SetResumeState")}));
    daemon.dropPeer();
    ASSERT_TRUE(spinUntil([&] { return daemon.connections() == 2 && daemon.frames().size() == 4; }));
    EXPECT_EQ(daemon.frames().last().value(QStringLiteral("type")).toString(), QStringLiteral("PingFromMonitor"));
}

TEST_F(MonitorDaemonLink, ABrokenBodyIsSkippedAndMessagesArePassedOnAsTheirValues)
{
    ASSERT_TRUE(daemon.listen());
    KVMonitorDaemonLink link(portFile(), QStringLiteral("alice"));
    QList<QVariantList> messages;
    QList<QVariantMap> reports;
    QObject::connect(&link, &KVMonitorDaemonLink::didReceiveIPCMessage,
                     [&](const QVariantList &message) { messages.append(message); });
    QObject::connect(&link, &KVMonitorDaemonLink::didReceiveIPCMessageOperationForProgress,
                     [&](const QVariantMap &report) { reports.append(report); });
    link.connectToDaemon();
    ASSERT_TRUE(spinUntil([&] { return daemon.hasPeer(); }));
    daemon.sendRaw(FakeDaemon::frame("{not json"));
    // No "State": the user name moves up to third place.
    daemon.send({{QStringLiteral("type"), QStringLiteral("SetToolTip")},
                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QStringLiteral("Hi")}}},
                 {QStringLiteral("UserName"), QStringLiteral("acc")}});
    const QVariantMap report = {{QStringLiteral("type"), QStringLiteral("operationProgress")},
                                {QStringLiteral("userName"), QStringLiteral("acc")},
                                {QStringLiteral("progressType"), 1}};
    daemon.send(report);
    ASSERT_TRUE(spinUntil([&] { return messages.size() == 1 && reports.size() == 1; }));
    const QVariantList values = messages.first();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values.at(0).toString(), QStringLiteral("SetToolTip"));
    EXPECT_EQ(values.at(1).toMap().value(QStringLiteral("message")).toString(), QStringLiteral("Hi"));
    EXPECT_EQ(values.at(2).toString(), QStringLiteral("acc"));
    EXPECT_EQ(reports.first(), report);
}
