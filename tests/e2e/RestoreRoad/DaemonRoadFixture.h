#pragma once
// What the end-to-end tests of a core operation share: the built daemon,
// started as root in a temporary root with the stand-in storage tool, an
// account signed in as the application leaves it, and a connection of the
// command channel that sends "clientCoreOperation" requests and reads the
// "operationProgress" messages they bring.
#include "TempRoot.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>

#include <sys/types.h>

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000);
QByteArray readAll(const QString &path);

// One connection of the command channel, as the application holds it.
class ChannelClient
{
public:
    bool connectTo(quint16 port);
    void send(const QString &type, const QVariantMap &data);
    // The next pushed message; empty on time-out.
    QVariantMap receive(int timeoutMs);

private:
    QTcpSocket mSocket;
    QByteArray mBuffer;
};

struct Progress
{
    qint64 at = 0; // ms since the request
    QVariantMap message;
    int type() const { return message.value(QStringLiteral("progressType")).toInt(); }
    QVariantMap data() const { return message.value(QStringLiteral("operationData")).toMap(); }
};

// The daemon and its surroundings. The profile is "alice" (uid 1000), the
// account "acc" (password "pw1") on "storage.kavora.test"; the profile's
// files go below data().
class DaemonRoadFixture : public ::testing::Test
{
protected:
    static constexpr uid_t kAliceUid = 1000;
    static const QString kAccount;
    static const QString kProfile;

    void SetUp() override;
    void TearDown() override { stopDaemon(); }

    QString home() const { return root.filePath(QStringLiteral("home/alice")); }
    QString storage() const { return root.filePath(QStringLiteral("etc/kavora/storage")); }
    QString data() const { return home() + QStringLiteral("/Data"); }
    QString operationFolder(const QString &kind) const;

    void writePlist(const QString &relative, const QVariant &value);
    void writeStandInConfig(qint64 maxRate = 0);
    // A file of the profile's folder, owned by the profile's user; its path.
    QString addFile(const QString &relative, const QByteArray &content, qint64 mtime = 0);
    // Gives a folder and everything below it to the profile's user.
    void giveTree(const QString &folder) const;
    // The account files the application writes after sign-in.
    void signIn();
    void startDaemon();
    void stopDaemon();
    QString trace(const char *name) const;
    // Every log file of the profile, as one text.
    QString profileLogs() const;
    bool hasJobRecord() const;

    // Sends a "clientCoreOperation" request (actionType 0 starts it).
    void sendOperation(const QVariantMap &request);
    QVariantMap backupRequest() const;
    QVariantMap restoreRequest(int detailedType, const QVariantMap &operationData) const;
    // Messages until the one of the progress type (the completion: 6);
    // fails the test when it does not come in time.
    QList<Progress> readUntil(int progressType = 6, int timeoutMs = 90000);
    // Starts a backup of data() and waits for its completion status.
    int backUp();
    static QVariantMap completionStats(const QList<Progress> &messages);
    static int completionStatus(const QList<Progress> &messages);

    TempRoot root;
    QProcess daemon;
    ChannelClient client;
    QElapsedTimer clock;
    QList<Progress> progress;
};
