#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/MessageSending/MessageSendingDelegate.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QWaitCondition>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Collects what a module hands to its delegate (on the listening thread).
class Inbox : public MessageSendingDelegate
{
public:
    void didReceiveIPCMessage(const QVariantList &message) override
    {
        QMutexLocker lock(&mLock);
        mMessages.append(message);
        mArrived.wakeAll();
    }

    // The next message, or an empty list when none came within the time.
    QVariantList next(int waitMs = 2000)
    {
        QMutexLocker lock(&mLock);
        QDeadlineTimer deadline(waitMs);
        while (mMessages.isEmpty()) {
            if (!mArrived.wait(&mLock, deadline))
                return {};
        }
        return mMessages.takeFirst();
    }

private:
    QMutex mLock;
    QWaitCondition mArrived;
    QList<QVariantList> mMessages;
};

bool sessionBusAvailable()
{
    return QDBusConnection::sessionBus().isConnected();
}

QString uniqueName(const QString &prefix)
{
    return prefix + QStringLiteral("m%1user").arg(getpid());
}

class MessageSendingModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!sessionBusAvailable())
            GTEST_SKIP() << "no session bus";
    }
};

} // namespace

TEST(MessageSendingBusName, IsValidDeterministicAndKeepsNamesApart)
{
    const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$"));
    struct Case
    {
        QString name;
        QString expectedTail;
    };
    const QList<Case> cases = {
        {QStringLiteral("SyncDMabc123alice"), QStringLiteral("SyncDMabc123alice")},
        {QStringLiteral("SyncMD0f9e.bob"), QStringLiteral("SyncMD0f9e_2Ebob")},
        {QStringLiteral("9lives"), QStringLiteral("_39lives")},
        {QStringLiteral("a_b"), QStringLiteral("a_5Fb")},
        {QStringLiteral("a b"), QStringLiteral("a_20b")},
        {QStringLiteral("é"), QStringLiteral("_C3_A9")},
        {QString(), QStringLiteral("_")},
    };
    for (const Case &c : cases) {
        const QString bus = MessageSendingModule::busNameForRegisteredName(c.name);
        EXPECT_TRUE(valid.match(bus).hasMatch()) << bus.toStdString();
        EXPECT_EQ(bus, QStringLiteral("org.kavora.MessageSending.") + c.expectedTail) << c.name.toStdString();
        EXPECT_EQ(bus, MessageSendingModule::busNameForRegisteredName(c.name));
    }
    // "_" and "." both survive as distinct escapes, so these two stay apart.
    EXPECT_NE(MessageSendingModule::busNameForRegisteredName(QStringLiteral("a_2Eb")),
              MessageSendingModule::busNameForRegisteredName(QStringLiteral("a.b")));

    const QString longName(400, QLatin1Char('x'));
    const QString longBus = MessageSendingModule::busNameForRegisteredName(longName);
    EXPECT_LE(longBus.size(), 255);
    EXPECT_TRUE(valid.match(longBus).hasMatch());
    EXPECT_NE(longBus, MessageSendingModule::busNameForRegisteredName(longName + QLatin1Char('y')));
}

TEST_F(MessageSendingModuleTest, MessageArrivesAsFourElementList)
{
    const QString monitorName = uniqueName(QStringLiteral("SyncMD"));
    const QString engineName = uniqueName(QStringLiteral("SyncDM"));
    Inbox inbox;
    MessageSendingModule monitor;
    monitor.setDelegate(&inbox);
    monitor.setupConnection(monitorName, engineName);
    ASSERT_TRUE(monitor.isListening());

    MessageSendingModule engine;
    engine.setupConnection(engineName, monitorName);
    engine.sendIPCMessage(QStringLiteral("T1001"), 502, false);
    const QVariantList message = inbox.next();
    ASSERT_EQ(message.size(), 4);
    EXPECT_EQ(message.at(0).toString(), QStringLiteral("T1001"));
    EXPECT_EQ(message.at(1).toString(), QStringLiteral("502"));
    EXPECT_EQ(message.at(2).toString(), engineName);
    EXPECT_EQ(message.at(3).toString(), monitorName);

    // A list payload and the detached-thread send keep their shape too.
    engine.sendIPCMessage(QStringList{QStringLiteral("/a"), QStringLiteral("/a/b")}, 17, true);
    const QVariantList list = inbox.next();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.at(0).toStringList(), (QStringList{QStringLiteral("/a"), QStringLiteral("/a/b")}));
    EXPECT_EQ(list.at(1).toString(), QStringLiteral("17"));
}

TEST_F(MessageSendingModuleTest, SendBeforePeerRegisteredIsDroppedThenDelivered)
{
    const QString peerName = uniqueName(QStringLiteral("LatePeer"));
    const QString ownName = uniqueName(QStringLiteral("EarlySender"));
    MessageSendingModule sender;
    sender.setupConnection(ownName, peerName);
    sender.sendIPCMessage(QStringLiteral("lost"), 1, false);

    // The sender sends one message after the other: once a sentinel sent
    // behind the first reached another peer, the first has failed against
    // the missing one.
    Inbox probeInbox;
    const QString probeName = uniqueName(QStringLiteral("Probe"));
    MessageSendingModule probe;
    probe.setDelegate(&probeInbox);
    probe.setupConnection(probeName, ownName);
    sender.setRemoteHost(probeName);
    sender.sendIPCMessage(QStringLiteral("sentinel"), 3, false);
    ASSERT_EQ(probeInbox.next().value(0).toString(), QStringLiteral("sentinel"));
    sender.setRemoteHost(peerName);

    Inbox inbox;
    MessageSendingModule peer;
    peer.setDelegate(&inbox);
    peer.setupConnection(peerName, ownName);
    sender.sendIPCMessage(QStringLiteral("kept"), 2, false);
    sender.sendIPCMessage(QStringLiteral("last"), 3, false);
    const QVariantList message = inbox.next();
    ASSERT_EQ(message.size(), 4);
    EXPECT_EQ(message.at(0).toString(), QStringLiteral("kept"));
    EXPECT_EQ(inbox.next().value(0).toString(), QStringLiteral("last")) << "nothing else came";
}

TEST_F(MessageSendingModuleTest, EmptyOwnNameDoesNotListen)
{
    MessageSendingModule module;
    module.setupConnection(QString(), QStringLiteral("Anyone"));
    EXPECT_FALSE(module.isListening());
}

TEST_F(MessageSendingModuleTest, SenderOfAnotherUserIsRefusedWithTraceLine)
{
    QStringList traces;
    QMutex traceLock;
    MessageSendingModule::setTraceWriter([&](const QString &line) {
        QMutexLocker lock(&traceLock);
        traces.append(line);
    });
    const QString guardedName = uniqueName(QStringLiteral("Guarded"));
    const QString senderName = uniqueName(QStringLiteral("Stranger"));
    Inbox inbox;
    MessageSendingModule guarded;
    guarded.setDelegate(&inbox);
    // Pretend the accepted user is someone else: this process becomes the stranger.
    guarded.setAcceptedUid(getuid() + 1);
    guarded.setupConnection(guardedName, senderName);

    MessageSendingModule stranger;
    stranger.setupConnection(senderName, guardedName);
    stranger.sendIPCMessage(QStringLiteral("delete everything"), 517, false);
    EXPECT_TRUE(inbox.next(1000).isEmpty());
    MessageSendingModule::setTraceWriter(nullptr);
    QMutexLocker lock(&traceLock);
    ASSERT_FALSE(traces.isEmpty());
    EXPECT_TRUE(traces.first().contains(QStringLiteral("refused"))) << traces.first().toStdString();
}

TEST_F(MessageSendingModuleTest, WhileReceivingTheModuleAsksToPostponeQuitting)
{
    MessageSendingModule module;
    module.setupConnection(uniqueName(QStringLiteral("Quitter")), QStringLiteral("Nobody"));
    EXPECT_TRUE(module.applicationShouldTerminate());
    EXPECT_TRUE(module.isListening());
    module.setCurrentlyReceivingData();
    EXPECT_FALSE(module.applicationShouldTerminate());
    EXPECT_FALSE(module.isListening());
}
