#pragma once
// The dispatcher's fixture: a real controller with its channel on loopback
// in a temporary root, and clients that talk to it as the application and
// the monitor do.
#include "tests/KavoraDaemon/Core/Channel/ChannelTestSupport.h"
#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

inline const QString kAccountX = QStringLiteral("x@example.com");
inline const QString kAccountY = QStringLiteral("y@example.com");

// A message sent on a connection and what the daemon's trace then holds
// (and, where set, does not hold).
struct TracedCase
{
    const char *what;
    const char *name;
    QVariant data;
    QString traced;
    QString notTraced;
};

inline QVariantMap forProfile(const QString &profile, const QString &user, QVariantMap extra = {})
{
    extra.insert(QStringLiteral("profileName"), profile);
    extra.insert(QStringLiteral("kavoraUserName"), user);
    return extra;
}

class MessageDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(mRoot.filePath(QStringLiteral("var/log/kavora")));
        const QByteArray me = QByteArray::number(geteuid());
        QByteArray passwd;
        for (const char *name : {"ann", "ann2", "ann3"})
            passwd += QByteArray(name) + ":x:" + me + ":" + me + "::/home/" + name + ":/bin/sh\n";
        mRoot.writeFile(QStringLiteral("etc/passwd"), passwd);
        // A sign-in restarts the account's remote hub after a pause that
        // spares the dashboard; here it would only make each sign-in wait.
        QDir().mkpath(mRoot.filePath(QStringLiteral("var/lib/kavora")));
        ASSERT_TRUE(PropertyList::writeFile(mRoot.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")),
                                            QVariantMap{{QStringLiteral("RemoteRestartPauseSeconds"), 0}}));
        mController.initializeTCPServer();
        mDispatcher = mController.findChild<KVMessageDispatcher *>();
        ASSERT_NE(mDispatcher, nullptr);
        KVMessageDispatcher::Timings fast;
        fast.permissionDelayMsecs = 0;
        fast.fullDiskAccessDelayMsecs = 0;
        fast.accountSwitchWaitMsecs = 0;
        fast.syncCheckDelayMsecs = 0;
        fast.continuousBackupStartMsecs = 0;
        mDispatcher->setTimings(fast);
        QObject::connect(mDispatcher, &KVMessageDispatcher::messageRouted, [this](int code) { mRouted << code; });
        mPort = publishedPort(TRLocalizedString(QStringLiteral("TCPPortFile")));
        ASSERT_NE(mPort, 0);
    }

    std::unique_ptr<TestClient> connect(const QString &pingType, const QString &profile, const QString &user)
    {
        auto client = std::make_unique<TestClient>(mPort);
        const auto before = mRouted.size();
        client->send(ping(pingType, user, profile));
        EXPECT_TRUE(spinUntil([&] { return mRouted.size() > before; }));
        return client;
    }
    void sendAndWait(TestClient &client, const QVariantMap &message)
    {
        const auto before = mRouted.size();
        client.send(message);
        EXPECT_TRUE(spinUntil([&] { return mRouted.size() > before; }));
    }

    // What the daemon sent the client before a sentinel written behind it.
    QList<QVariantMap> sentBefore(TestClient &client)
    {
        const auto messages = client.messagesBeforeSentinel(daemonEndOf(KVCommandChannel::shared()->connectedSockets(), client));
        EXPECT_TRUE(messages.has_value()) << "the sentinel never came";
        return messages.value_or(QList<QVariantMap>());
    }
    // The data of the last answer of the type the daemon sent the client.
    QVariantMap answerOf(TestClient &client, const QString &type)
    {
        QVariantMap answer;
        for (const QVariantMap &m : sentBefore(client))
            if (m.value(QStringLiteral("type")) == type)
                answer = m.value(QStringLiteral("data")).toMap();
        return answer;
    }
    // How many messages of the type the daemon sent the client so far.
    qsizetype countOf(TestClient &client, const QString &type)
    {
        return typesOf(sentBefore(client)).count(type);
    }
    // Sends a message and waits until the daemon's trace holds the text.
    bool sendAndTrace(TestClient &client, const QVariantMap &message, const QString &traced)
    {
        client.send(message);
        return spinUntil([&] { return daemonTraceText().contains(traced); });
    }
    void expectTraced(TestClient &client, const TracedCase &c)
    {
        EXPECT_TRUE(sendAndTrace(client, message(QLatin1String(c.name), c.data), c.traced)) << c.what;
        if (!c.notTraced.isEmpty())
            EXPECT_FALSE(daemonTraceText().contains(c.notTraced)) << c.what;
    }
    static QStringList typesOf(const QList<QVariantMap> &messages)
    {
        QStringList types;
        for (const QVariantMap &m : messages)
            types << m.value(QStringLiteral("type")).toString();
        return types;
    }

    TempRoot mRoot;
    KavoraDaemonController mController;
    KVMessageDispatcher *mDispatcher = nullptr;
    quint16 mPort = 0;
    QList<int> mRouted;
};
