#include "tests/e2e/Support/OlderAccountRoad.h"

#include "Platform/PropertyList.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <iostream>

const QString OlderAccountRoad::kPassword = QStringLiteral("Sesame-7731-older");

void OlderAccountRoad::SetUp()
{
    DaemonRoadFixture::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    // The older account type's engines run the rsync-style client.
    const QString client = root.filePath(QStringLiteral("usr/lib/kavora/dedup/kavora_ver_001"));
    // QFile::link does not replace an existing name, so whatever holds the client's place has to
    // go first.
    QFile::remove(client);
    ASSERT_TRUE(QFile::link(builtProgram(QStringLiteral("StandIns/travine/kavora-travine-client")), client));
    server = std::make_unique<OlderAccountServer>(root.filePath(QStringLiteral("srv/older")), kAccount, kPassword);
    ASSERT_TRUE(server->start()) << server->error().toStdString();
    // A failed ASSERT leaves only the function it stands in. Without this wrapper SetUp would go
    // on and write preferences with an empty service URL.
    ASSERT_NO_FATAL_FAILURE(startAccountService(accountFields()));
    choosePreferences({});
}

void OlderAccountRoad::TearDown()
{
    DaemonRoadFixture::TearDown();
    // Asked after the base class's TearDown, so that a failure recorded there prints the logs too.
    // The server is null when SetUp returned early.
    if (server && HasFailure())
        std::cerr << server->logs().toStdString();
    if (server)
        server->stop();
    service.terminate();
    service.waitForFinished(5000);
}

void OlderAccountRoad::startAccountService(const QJsonObject &extra, quint16 port)
{
    QJsonObject account{{QStringLiteral("password"), kPassword},
                        {QStringLiteral("server"), server->address()},
                        {QStringLiteral("accountType"), QStringLiteral("TRSYNC")},
                        {QStringLiteral("webServer"), QStringLiteral("web.kavora.test")},
                        {QStringLiteral("status"), QStringLiteral("Y")}};
    // insert() replaces the value of a key already there, so an extra "status" overrides the "Y"
    // above while the other four fields stay.
    for (auto field = extra.begin(); field != extra.end(); ++field)
        account.insert(field.key(), field.value());
    // Has to be set before writeStandInConfig(), which reads the account from this member.
    serviceAccount = account;
    const QString config = writeStandInConfig();
    const QString portFile = root.filePath(QStringLiteral("service.port"));
    // A port file left by an earlier start would end the wait below at once, before the new
    // process is up.
    QFile::remove(portFile);
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.setStandardOutputFile(QProcess::nullDevice());
    // A port below the kernel's own range: the service is restarted on it,
    // and a port the kernel chose could meanwhile be an outgoing
    // connection's, which the restart would find taken.
    if (port == 0)
        port = freeLoopbackPort();
    service.start(builtProgram(QStringLiteral("StandIns/service/kavora-service-standin")),
                  {QStringLiteral("--config=") + config, QStringLiteral("--port-file=") + portFile,
                   QStringLiteral("--log=") + root.filePath(QStringLiteral("service-requests.jsonl")),
                   QStringLiteral("--port=%1").arg(port)});
    // A missing or empty file converts to 0, which keeps the wait going until the service has
    // written its port.
    ASSERT_TRUE(waitFor([&] { return readAll(portFile).trimmed().toInt() > 0; }));
    serviceURL = QStringLiteral("https://127.0.0.1:%1").arg(QString::fromUtf8(readAll(portFile).trimmed()));
}

QString OlderAccountRoad::writeStandInConfig()
{
    QJsonObject accounts = otherAccounts;
    // Inserted after the further accounts, so the account under test wins if one of them has the
    // same name.
    accounts.insert(kAccount, serviceAccount);
    QJsonObject config{{QStringLiteral("accounts"), accounts},
                       {QStringLiteral("servers"), QJsonObject{}}};
    // A cap of 0 means none, and the key is then left out altogether.
    if (rateCap > 0)
        config.insert(QStringLiteral("maxRateBytesPerSecond"), rateCap);
    return root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
}

void OlderAccountRoad::capTransferRate(qint64 bytesPerSecond)
{
    // The file is written again with the remembered accounts, so the cap joins them instead of
    // replacing them. No process is restarted here.
    rateCap = bytesPerSecond;
    writeStandInConfig();
}

void OlderAccountRoad::restartAccountService(const QJsonObject &extra)
{
    service.terminate();
    ASSERT_TRUE(service.waitForFinished(5000));
    startAccountService(extra, quint16(QUrl(serviceURL).port()));
}

void OlderAccountRoad::choosePreferences(const QVariantMap &extra)
{
    // The reverse of startAccountService(): the fixed keys go in last and win over extra. Both the
    // storage server and the service must have started, since their certificate path and URL are
    // read here.
    QVariantMap chosen = extra;
    chosen.insert(QStringLiteral("STunnelBackupPort"), backupPort);
    chosen.insert(QStringLiteral("STunnelRestorePort"), restorePort);
    chosen.insert(QStringLiteral("STunnelLoginPort"), loginPort);
    chosen.insert(QStringLiteral("STunnelCAFile"), server->certificate());
    chosen.insert(QStringLiteral("AccountServiceURL"), serviceURL);
    chosen.insert(QStringLiteral("TrustedCertificateFile"), root.filePath(QStringLiteral("etc/kavora/standin-ca/ca.pem")));
    writeDaemonPreferences(chosen);
}

QVariantMap OlderAccountRoad::preferences() const
{
    return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))).toMap();
}

void OlderAccountRoad::signInOlder(QString serverName)
{
    if (serverName.isEmpty())
        serverName = server->address();
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QStringLiteral("bash"),
                 {sourceFile(QStringLiteral("scripts/demo-account")), QStringLiteral("--home"), home(),
                  QStringLiteral("--owner"), QStringLiteral("1000:1000"), QStringLiteral("--account"), kAccount,
                  QStringLiteral("--password"), kPassword, QStringLiteral("--server"), serverName,
                  QStringLiteral("--older"), data()});
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_EQ(helper.exitCode(), 0);
}

QString OlderAccountRoad::loginDetailsPath() const
{
    return home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
}

QVariantMap OlderAccountRoad::loginDetails() const
{
    return PropertyList::readFile(loginDetailsPath()).toMap();
}

QVariantMap OlderAccountRoad::olderBackupRequest() const
{
    QVariantMap request = backupRequest();
    // Replaces any server type that the base request already carries.
    request.insert(QStringLiteral("serverType"), 3);
    return request;
}

int OlderAccountRoad::backUpOlder()
{
    sendOperation(olderBackupRequest());
    const QList<Progress> messages = readUntil(6, 120000);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that answers one.
    EXPECT_TRUE(jobRecordGone());
    return completionStatus(messages);
}

QVariantMap OlderAccountRoad::classicRequest(const char *state) const
{
    return {{QStringLiteral("JobType"), QStringLiteral("IntBackup")},
            {QStringLiteral("State"), QLatin1String(state)},
            {QStringLiteral("UserName"), kAccount},
            {QStringLiteral("Profile"), kProfile}};
}

QString OlderAccountRoad::waitForClassicEnd(int n)
{
    // The capture leaves out the prefix: "Classic backup: Backup done (files backed up 3)" yields
    // "Backup done (files backed up 3)". Excluding newlines keeps a match within one trace line.
    static const QRegularExpression end(QStringLiteral("Classic backup: (Backup [^\\n]*\\(files backed up [^\\n]*\\))"));
    QString last;
    const bool ended = waitFor(
        [&] {
            // The whole trace is read again at each poll, so the count restarts from 0. After the
            // wait, last holds the latest end line found, which is a later one than the n-th if
            // more runs have ended, and is empty if none has.
            int count = 0;
            for (auto it = end.globalMatch(trace("DaemonTrace.log")); it.hasNext(); ++count)
                last = it.next().captured(1);
            return count >= n;
        },
        120000);
    EXPECT_TRUE(ended) << trace("DaemonTrace.log").toStdString();
    return last;
}

void OlderAccountRoad::startClassicBackupHeldAtItsEngine()
{
    // The tunnel holds port 10900 on this address, so the silent listener can bind only once it is
    // gone. It must listen before the daemon starts: the kernel then completes the engines'
    // connections, and nothing here reads from them or writes to them.
    server->stopTunnel();
    silentTunnel = std::make_unique<QTcpServer>();
    ASSERT_TRUE(silentTunnel->listen(QHostAddress(server->address()), 10900)) << qPrintable(silentTunnel->errorString());
    startDaemon();
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("Classic backup: engine 1 starts")); }, 30000))
        << trace("DaemonTrace.log").toStdString();
}
