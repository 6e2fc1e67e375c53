#pragma once
// The daemon road with two real users of this machine (made for the test,
// removed after it) in the rooted user database: "alice", the first, whose
// account "acc" backs up as on every daemon road, and a second user with an
// account of her own ("macc"), who talks to the daemon from her own
// programs. The daemon checks sign-ins with the web-service stand-in, which
// knows both accounts. Header only, like the application's fixture.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/LinuxUsers.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

class TwoUserDaemonFixture : public DaemonRoadFixture
{
protected:
    static inline const QString kSecondAccount = QStringLiteral("macc");

    // What a program of the second user saw of the channel.
    struct Session
    {
        // 2: the connection stayed open; 3: the daemon closed it.
        int exitCode = -1;
        QList<QVariantMap> frames;
        bool closedByDaemon() const { return exitCode == 3; }
        bool sawType(const QString &type) const
        {
            return std::any_of(frames.cbegin(), frames.cend(),
                               [&](const QVariantMap &frame) { return frame.value(QStringLiteral("type")) == type; });
        }
        // The data of the frames of that type, in order.
        QList<QVariantMap> answersOf(const QString &type) const
        {
            QList<QVariantMap> answers;
            for (const QVariantMap &frame : frames)
                if (frame.value(QStringLiteral("type")) == type)
                    answers << frame.value(QStringLiteral("data")).toMap();
            return answers;
        }
    };

    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(users.make(2, &error)) << qPrintable(error);
        first = LinuxUser{kProfile, users.at(0).uid, users.at(0).gid};
        second = users.at(1);
        root.writeFile(QStringLiteral("etc/passwd"), first.passwdLine() + second.passwdLine());
        // Administrators' groups with no member: neither user administers
        // the machine.
        root.writeFile(QStringLiteral("etc/group"),
                       "adm:x:4:\nsudo:x:27:\n" + first.groupLine() + second.groupLine());
        giveTo(home(), first);
        giveTo(storage(), first);
        // The storage tool runs with the rights of the user it acts for:
        // her account's part of the stand-in's storage is hers.
        QDir().mkpath(storage() + QLatin1Char('/') + kSecondAccount);
        giveTo(storage() + QLatin1Char('/') + kSecondAccount, second);
        QDir().mkpath(secondHome() + QStringLiteral("/Data"));
        giveTo(secondHome(), second);

        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("password"), QStringLiteral("pw2"));
        account.insert(QStringLiteral("encodedPassword"), QStringLiteral("encoded-pw2"));
        accounts.insert(kSecondAccount, account);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        ASSERT_TRUE(service.start(configPath, root.filePath(QStringLiteral("service")), &error)) << qPrintable(error);
        basePreferences = service.addressSettings();
        writeDaemonPreferences();
    }

    QString secondHome() const { return root.filePath(QStringLiteral("home/") + second.name); }

    // Gives a file, or a folder and everything below it, to the user.
    static void giveTo(const QString &path, const LinuxUser &user)
    {
        const auto own = [&](const QString &item) {
            EXPECT_EQ(::lchown(QFile::encodeName(item).constData(), user.uid, user.gid), 0) << qPrintable(item);
        };
        own(path);
        QDirIterator items(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                           QDirIterator::Subdirectories);
        while (items.hasNext())
            own(items.next());
    }

    // The account files the application leaves in a user's home after a
    // sign-in, with the password it was given (right or not).
    void leaveLoginFiles(const QString &home, const LinuxUser &user, const QString &account, const QString &password)
    {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(QStringLiteral("bash"),
                     {sourceFile(QStringLiteral("scripts/demo-account")), QStringLiteral("--home"), home,
                      QStringLiteral("--owner"), QStringLiteral("%1:%2").arg(user.uid).arg(user.gid),
                      QStringLiteral("--account"), account, QStringLiteral("--password"), password,
                      QStringLiteral("--encoded-password"), QStringLiteral("encoded-") + password,
                      QStringLiteral("--server"), QStringLiteral("storage.kavora.test"), home + QStringLiteral("/Data")});
        ASSERT_TRUE(helper.waitForFinished(60000));
        ASSERT_EQ(helper.exitCode(), 0);
    }

    // Her account's sign-in details say it deduplicates, as the service's
    // answer to her sign-in put it (call after leaveLoginFiles).
    void makeSecondAccountDeduplicated()
    {
        const QString file = secondHome() + QStringLiteral("/.local/share/kavora/") + kSecondAccount + QStringLiteral("/LoginDetails.plist");
        QVariantMap login = PropertyList::readFile(file).toMap();
        ASSERT_FALSE(login.isEmpty()) << qPrintable(file);
        login.insert(QStringLiteral("dedup"), QStringLiteral("on"));
        ASSERT_TRUE(PropertyList::writeFile(file, login));
        giveTo(file, second);
    }

    // The first user's account signed in as on every daemon road, her files
    // hers.
    void signInFirst()
    {
        signIn();
        giveTo(home(), first);
    }

    // The second user's program: connects as that user, sends the messages
    // in order and reads what comes back for the given seconds.
    Session runAsSecondUser(const QList<QVariantMap> &messages, double seconds) { return runAs(second, messages, seconds); }

    // The same program run as either user.
    Session runAs(const LinuxUser &user, const QList<QVariantMap> &messages, double seconds)
    {
        QProcess client;
        startAs(user, client, messages, seconds);
        Session session;
        if (!client.waitForFinished(int(seconds * 1000) + 30000)) {
            ADD_FAILURE() << "the second user's client did not finish";
            client.kill();
            client.waitForFinished();
            return session;
        }
        session.exitCode = client.exitCode();
        for (const QByteArray &line : client.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                session.frames << QJsonDocument::fromJson(line).object().toVariantMap();
        return session;
    }

    // The same program, left running: the test reads its session or ends it.
    void startAsSecondUser(QProcess &client, const QList<QVariantMap> &messages, double seconds)
    {
        startAs(second, client, messages, seconds);
    }

    void startAs(const LinuxUser &user, QProcess &client, const QList<QVariantMap> &messages, double seconds)
    {
        const quint16 port = ChannelClient::publishedPort(root);
        QStringList arguments{QStringLiteral("--port=%1").arg(port), QStringLiteral("--wait-type=NothingTheDaemonSends"),
                              QStringLiteral("--timeout=%1").arg(seconds)};
        for (const QVariantMap &message : messages)
            arguments << QStringLiteral("--send=")
                             + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact));
        runAsUser(client, user);
        client.start(builtProgram(QStringLiteral("StandIns/client/kavora-channel-client")), arguments);
    }

    static QVariantMap frame(const QString &type, const QVariantMap &data)
    {
        return {{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
    }

    QVariantMap secondUsersPing() const
    {
        return frame(QStringLiteral("PingMessage"),
                     {{QStringLiteral("kavoraUserName"), kSecondAccount}, {QStringLiteral("profileName"), second.name}});
    }

    ScratchLinuxUsers users;
    LinuxUser first;
    LinuxUser second;
    ServiceStandIn service;
};
