// The command-channel client against a daemon played by the test.
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Puts the body's length before it as eight little-endian bytes that do not count themselves. The
// 25 bytes of {"type":"Done","data":{}} make a frame of 33.
QByteArray frame(const QByteArray &body)
{
    QByteArray header(8, '\0');
    qToLittleEndian<quint64>(quint64(body.size()), header.data());
    return header + body;
}

// Collects the length first and then the body, since either may arrive in pieces. Each wait lasts
// up to five seconds. If the length does not come the result is empty, and if the body is cut
// short the result is what arrived.
QByteArray readFrame(QTcpSocket *socket)
{
    QByteArray data;
    while (data.size() < 8 && socket->waitForReadyRead(5000))
        data += socket->readAll();
    const quint64 length = data.size() >= 8 ? qFromLittleEndian<quint64>(data.constData()) : 0;
    while (quint64(data.size()) < 8 + length && socket->waitForReadyRead(5000))
        data += socket->readAll();
    return data.mid(8, qsizetype(length));
}

class ChannelClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mServer.listen(QHostAddress::LocalHost));
        mPortFile = mRoot.filePath(QStringLiteral("DaemonPort.plist"));
        // The client is a separate process and learns the port, which the system chose, from this
        // file. It must be written before the client starts.
        ASSERT_TRUE(PropertyList::writeFile(mPortFile, QVariantMap{{QStringLiteral("port"), int(mServer.serverPort())}}));
    }

    void startClient(const QStringList &arguments)
    {
        mClient.start(QStringLiteral(STANDIN_CHANNEL_CLIENT), QStringList{QStringLiteral("--port-file=") + mPortFile} + arguments);
        ASSERT_TRUE(mClient.waitForStarted());
    }

    TempRoot mRoot;
    QTcpServer mServer;
    QString mPortFile;
    // Declared last and so destroyed first: the client is gone before the server and the folder
    // with its port file.
    QProcess mClient;
};

TEST_F(ChannelClientTest, SendsItsMessageAndPrintsPushesUntilTheWaitedType)
{
    startClient({QStringLiteral("--type=PingMessage"), QStringLiteral("--data={\"profileName\":\"p1\",\"kavoraUserName\":\"alice\"}"),
                 QStringLiteral("--wait-type=Done"), QStringLiteral("--timeout=10")});
    ASSERT_TRUE(mServer.waitForNewConnection(5000));
    QTcpSocket *socket = mServer.nextPendingConnection();
    const QJsonObject sent = QJsonDocument::fromJson(readFrame(socket)).object();
    EXPECT_EQ(sent.value(QStringLiteral("type")).toString(), QStringLiteral("PingMessage"));
    EXPECT_EQ(sent.value(QStringLiteral("data")).toObject().value(QStringLiteral("profileName")).toString(), QStringLiteral("p1"));

    // Two frames in one write, the second one split across writes.
    const QByteArray progress = frame(R"({"type":"operationProgress","data":{"progressType":1}})");
    const QByteArray done = frame(R"({"type":"Done","data":{}})");
    // Five bytes end inside the eight-byte length of the second frame, so the client must keep a
    // partial header until the rest comes. Waiting for the bytes to be written sends this part
    // before the next is queued.
    socket->write(progress + done.left(5));
    socket->waitForBytesWritten(5000);
    socket->write(done.mid(5));
    socket->waitForBytesWritten(5000);

    ASSERT_TRUE(mClient.waitForFinished(10000));
    EXPECT_EQ(mClient.exitCode(), 0) << mClient.readAllStandardError().constData();
    // Without the trim, the newline after the last message would give a third, empty line.
    const QList<QByteArray> lines = mClient.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("type")).toString(),
              QStringLiteral("operationProgress"));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("type")).toString(), QStringLiteral("Done"));
}

TEST_F(ChannelClientTest, ReportsWhenTheWaitedTypeNeverComes)
{
    // The server takes the connection and stays silent, so the client's own limit of 0.3 seconds
    // ends the wait. Exit code 2 tells this from success.
    startClient({QStringLiteral("--wait-type=Done"), QStringLiteral("--timeout=0.3")});
    ASSERT_TRUE(mServer.waitForNewConnection(5000));
    ASSERT_TRUE(mClient.waitForFinished(10000));
    EXPECT_EQ(mClient.exitCode(), 2);
}

TEST_F(ChannelClientTest, OversizedFrameIsRefused)
{
    startClient({QStringLiteral("--timeout=5")});
    ASSERT_TRUE(mServer.waitForNewConnection(5000));
    QTcpSocket *socket = mServer.nextPendingConnection();
    QByteArray header(8, '\0');
    // Announces a body of 2^40 bytes and sends none of it. The client must refuse on the length
    // alone, with a code of its own, 4, rather than wait for the body.
    qToLittleEndian<quint64>(quint64(1) << 40, header.data());
    socket->write(header);
    socket->waitForBytesWritten(5000);
    ASSERT_TRUE(mClient.waitForFinished(10000));
    EXPECT_EQ(mClient.exitCode(), 4);
}

} // namespace
