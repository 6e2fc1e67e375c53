// The dashboard's install order, end to end: the daemon hands it to the
// profile's monitor (here in this process), whose update check downloads
// the release the update service offers; the daemon installs nothing whose
// signature is not the update key's, and the user is told.
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "KavoraMonitor/Shell/KVMonitorUpdater.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "tests/Support/SpinUntil.h"
#include "tests/e2e/Support/WebSocketDashboardFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// True only when the program starts, ends within 20 seconds, does not crash and returns 0. A
// missing openssl therefore reads as false, the same as a refused command, and the callers'
// assertions stop on it.
bool openssl(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("openssl"), arguments);
    return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

class RemoteManagement : public WebSocketDashboardFixture
{
protected:
    void TearDown() override
    {
        // HOME and the application version belong to the whole test process. The test changes
        // both, so they go back here before a later test can read them.
        qputenv("HOME", mSavedHome);
        QCoreApplication::setApplicationVersion(mSavedVersion);
        WebSocketDashboardFixture::TearDown();
    }

    // The update service offers the package, signed with the update key
    // (or over other content): a second service stand-in, which the
    // monitor's settings name.
    void offerUpdate(const QString &name, bool signedRight)
    {
        const QString key = root.filePath(QStringLiteral("keys/update.pem"));
        const QString publicKey = root.filePath(QStringLiteral("keys/update.pub"));
        QDir().mkpath(root.filePath(QStringLiteral("keys")));
        // An assertion that fails in this helper only returns from the helper, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"), key}));
        ASSERT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"), QStringLiteral("-out"), publicKey}));
        const QString package = root.writeDebianPackage(QStringLiteral("downloads/") + name, QStringLiteral("kavora"));
        ASSERT_FALSE(package.isEmpty());
        // With signedRight false, the right key signs the bytes "other". The signature is then
        // well formed but does not match the package, so only a check against the package's
        // content can refuse it.
        const QString signedContent = root.writeFile(QStringLiteral("keys/signed"), signedRight ? readAll(package) : QByteArray("other"));
        // Ed25519 signs the message itself rather than a digest made beforehand, hence -rawin. The
        // signature lies beside the package under its full name, as in kavora_9.8_all.deb.sig.
        ASSERT_TRUE(openssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"), key,
                             QStringLiteral("-in"), signedContent, QStringLiteral("-out"), package + QStringLiteral(".sig")}));

        // The existing configuration is kept and only its "update" entry is set. The result goes
        // to a file of its own, leaving the first service's configuration unchanged.
        QJsonObject config = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("etc/kavora/standins.json")))).object();
        config.insert(QStringLiteral("update"), QJsonObject{{QStringLiteral("version"), QStringLiteral("9.8")},
                                                            {QStringLiteral("setupname"), name},
                                                            {QStringLiteral("folder"), root.filePath(QStringLiteral("downloads"))}});
        const QString updatesConfig = root.writeFile(QStringLiteral("etc/kavora/updates.json"), QJsonDocument(config).toJson());
        QString error;
        ASSERT_TRUE(updates.start(updatesConfig, root.filePath(QStringLiteral("updates")), &error)) << qPrintable(error);
        // Comes after the start, because the port and the certificate are those of the running
        // service.
        writeAppSettings(home(), updates.port(), updates.caCertificate());
        basePreferences.insert(QStringLiteral("UpdateSigningPublicKey"), QString::fromUtf8(readAll(publicKey)));
        writeDaemonPreferences();
        const QString installer = root.writeFile(QStringLiteral("usr/share/kavora/installApp"),
                                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$1/installer-runs\"\n");
        ASSERT_EQ(::chmod(QFile::encodeName(installer).constData(), 0755), 0);
    }

    ServiceStandIn updates;
    // Read when the fixture is constructed, before the test body changes either value.
    const QByteArray mSavedHome = qgetenv("HOME");
    const QString mSavedVersion = QCoreApplication::applicationVersion();
};

TEST_F(RemoteManagement, WebSocketAnInstallOrderWhosePackageIsNotSignedByTheUpdateKeyInstallsNothing)
{
    // Has to precede startWithChannel(), since it writes the public key into the daemon's
    // preferences.
    ASSERT_NO_FATAL_FAILURE(offerUpdate(QStringLiteral("kavora_9.8_all.deb"), false));
    // Lower than the offered 9.8, so the offer counts as an update.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));
    startWithChannel();
    // The monitor is one of the profile's monitors at the daemon before the
    // order comes: the daemon has taken its ping and answered with the
    // profile's account. A connected socket alone is not enough on a loaded
    // machine, where the order can reach the daemon before the ping.
    qputenv("HOME", QFile::encodeName(home()));
    auto controller = std::make_unique<KavoraMonitorController>(
        KavoraMonitorController::Environment{home(), kProfile, QStringLiteral("m1"), false, false});
    controller->start();
    ASSERT_NE(controller->daemonLink(), nullptr) << "the account is signed in";
    bool registered = false;
    QObject::connect(controller->daemonLink(), &KVMonitorDaemonLink::didReceiveIPCMessage, [&registered](const QVariantList &message) {
        // Once true it stays true, whatever messages follow. An empty message gives an empty
        // string and does not match.
        registered = registered || message.value(0).toString() == QLatin1String("ResetProfileUser");
    });
    ASSERT_TRUE(spinUntil([&] { return registered; }, 60000)) << trace("DaemonTrace.log").toStdString();
    QStringList notices;
    // Connected before the order is sent, so that no notice of the run is missed.
    QObject::connect(controller.get(), &KavoraMonitorController::noticeRequested,
                     [&notices](const QString &, const QString &text, const QString &) { notices.append(text); });
    KVMonitorUpdater *updater = controller->updater();
    ASSERT_NE(updater, nullptr);
    QList<QPair<bool, QString>> runs;
    QObject::connect(updater, &KVMonitorUpdater::updateFinished,
                     [&runs](bool ordered, const QString &reason) { runs.append({ordered, reason}); });

    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("startstop")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("cmd"), QStringLiteral("install")}}}});
    ASSERT_TRUE(spinUntil([&] { return !runs.isEmpty(); }, 60000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(runs.last().first);
    EXPECT_TRUE(runs.last().second.startsWith(QLatin1String("The downloaded update could not be verified and was not installed")))
        << qPrintable(runs.last().second);
    // Compares whole strings: the notice must carry exactly the reason the updater reported.
    EXPECT_TRUE(notices.contains(runs.last().second)) << "the user is told";
    // Matched letter for letter against the trace, so the spelling here has to follow the traced
    // message.
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("Software Update Intsall the new update available")));
    const QString rootFolder = root.filePath(QStringLiteral("var/lib/kavora"));
    // Neither the package nor a trace of the installer may appear in the daemon's folder.
    EXPECT_FALSE(QFile::exists(rootFolder + QStringLiteral("/kavora_9.8_all.deb")));
    EXPECT_FALSE(QFile::exists(rootFolder + QStringLiteral("/installer-runs")));
    // The refusal must leave the daemon running.
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

} // namespace
