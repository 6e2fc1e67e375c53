#pragma once
// What the end-to-end tests of the application share: the daemon road with
// the account made a storage-service account on the web-service stand-in,
// whose address and authority are in alice's settings, and alice as the
// application's desktop user. Header only: the daemon road tests that do
// not run the application need none of it.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Login/LoginView.h"
#include "Kavora/Login/LoginViewController.h"
#include "tests/Support/SpinUntil.h"

#include <functional>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

class ApplicationRoadFixture : public DaemonRoadFixture
{
protected:
    // A first sign-in's evening schedule would start a backup in the middle
    // of a test run in the evening: only the tests of that schedule ask for it.
    QJsonObject appSettings{{QStringLiteral("ProposeDefaultSchedule"), false}};

    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("accountType"), QStringLiteral("TRSYNC"));
        configureAccount(account);
        accounts.insert(kAccount, account);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        QString error;
        ASSERT_TRUE(service.start(configPath, root.filePath(QStringLiteral("service")), &error)) << qPrintable(error);
        // The account's storage web server is the stand-in too.
        leadHostToTheService(QStringLiteral("storage.kavora.test"));
        // The daemon checks a desktop user's sign-in with the same service
        // before it acts for the account.
        basePreferences = service.addressSettings();
        writeDaemonPreferences();
        KVAppUser::set(kProfile, home());
    }

    void TearDown() override
    {
        KVAppUser::set(QString(), QString());
        DaemonRoadFixture::TearDown();
    }

    // The storage takes 64 kB a second, so that a backup of a megabyte or
    // more lasts some seconds.
    void slowStorageAndThrottle()
    {
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        config.insert(QStringLiteral("maxRateBytesPerSecond"), 128 * 1024);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        // The daemon's throttle is what makes the tool keep to half that rate.
        writeDaemonPreferences({{QStringLiteral("BandwidthThrottleKey"), 50}});
    }

    // Starts the application program (at programPath) itself as alice
    // (uid 1000), offscreen, with her home and this test's root; it may then
    // read only what she may.
    void startProgramAsDesktopUser(QProcess &program, const QString &programPath, const QStringList &arguments = {})
    {
        giveTree(home());
        ::chmod(QFile::encodeName(service.caCertificate()).constData(), 0644);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        program.setProcessEnvironment(environment);
        program.setChildProcessModifier([] {
            if (::setgid(1000) != 0 || ::setuid(1000) != 0)
                ::_exit(125);
        });
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(programPath, arguments);
        ASSERT_TRUE(program.waitForStarted());
    }

    static void stopProgram(QProcess &program)
    {
        program.terminate();
        if (!program.waitForFinished(5000))
            program.kill();
    }

    // Starts the application's main controller and signs in to the account
    // through the form; true once signed in and linked to the daemon.
    static bool signInThroughTheForm(KVMainController &controller, const QString &password = QStringLiteral("pw1"))
    {
        controller.awakeFromNib();
        LoginView *form = controller.loginViewController()->view();
        if (!controller.isLoginCompleted() && form->mUsernameField->isEnabled()) {
            form->mUsernameField->setText(kAccount);
            form->mPasswordField->setText(password);
            form->mLoginButton->click();
        }
        return spinUntil([&] { return controller.isLoginCompleted() && controller.connected(); }, 30000);
    }

    // The storage's copy of a backed-up file whose path ends with name;
    // empty when there is none.
    QString storedCopy(const QString &name) const
    {
        QDirIterator files(storage() + QStringLiteral("/acc"), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString candidate = files.next();
            if (candidate.endsWith(name))
                return candidate;
        }
        return QString();
    }

    // The item path of a backed-up local folder: online backups keep the
    // set below the computer's folder of the account.
    QString itemPathOf(const QString &localFolder) const
    {
        const QString base = storage() + QStringLiteral("/acc/home/");
        const QString relative = localFolder.mid(root.path().size());
        QDirIterator files(base, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString stored = files.next();
            if (const qsizetype at = stored.indexOf(relative + QLatin1Char('/')); at >= 0)
                return stored.mid(base.size(), at + relative.size() - base.size());
        }
        return QString();
    }

    // The stand-ins' accounts changed; the storage tool reads them at its
    // next run, the service when it starts again.
    void changeStandInAccounts(const std::function<void(QJsonObject &)> &change)
    {
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        change(accounts);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    }

    // One field of the signed-in account as the storage tool's stand-in
    // knows it (read at its next run).
    void setStandInAccountField(const QString &field, const QJsonValue &value)
    {
        changeStandInAccounts([&](QJsonObject &accounts) {
            QJsonObject account = accounts.value(kAccount).toObject();
            account.insert(field, value);
            accounts.insert(kAccount, account);
        });
    }

    // The deduplicating account's device is this computer (its machine
    // record and the service's device agree), so that signing in asks nothing.
    void makeThisComputerTheAccountsDevice()
    {
        writePlist(QStringLiteral("var/lib/kavora/MachineInfo.plist"), QVariantMap{{QStringLiteral("machineId"), QStringLiteral("MACHINE-THIS")}});
        changeStandInAccounts([](QJsonObject &accounts) {
            QJsonObject account = accounts.value(kAccount).toObject();
            QJsonArray devices = account.value(QStringLiteral("devices")).toArray();
            QJsonObject device = devices.first().toObject();
            device.insert(QStringLiteral("uid"), QStringLiteral("MACHINE-THIS"));
            devices.replace(0, device);
            account.insert(QStringLiteral("devices"), devices);
            accounts.insert(kAccount, account);
        });
    }

    // The stand-in service starts again with the account changed (a new
    // port, which the user's settings then name).
    void changeServiceAccounts(const std::function<void(QJsonObject &)> &change)
    {
        changeStandInAccounts(change);
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        service.stop();
        QString error;
        ASSERT_TRUE(service.start(configPath, root.filePath(QStringLiteral("service")), &error)) << qPrintable(error);
        leadHostToTheService(QString());
    }

    // The files below the folder (the user's home by default) that hold
    // the text.
    QStringList filesHolding(const QByteArray &text, const QString &folder = QString()) const
    {
        QStringList holding;
        QDirIterator files(folder.isEmpty() ? home() : folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (readAll(path).contains(text))
                holding << path;
        }
        return holding;
    }

    // Further fields of the account on the web services.
    virtual void configureAccount(QJsonObject &) {}

    // Makes the account one of the older type whose files the stand-in
    // keeps in olderAccountFolder(); its web host "web.older.test" has its
    // scripts on "app.older.test" (from configureAccount).
    void makeOlderAccount(QJsonObject &account) const
    {
        account.insert(QStringLiteral("accountType"), QStringLiteral("KAVORA"));
        account.insert(QStringLiteral("webServer"), QStringLiteral("web.older.test"));
        account.insert(QStringLiteral("travineFolder"), olderAccountFolder());
    }
    QString olderAccountFolder() const { return root.filePath(QStringLiteral("travine/acc")); }
    // Leads the older account's script host to the stand-in (after SetUp).
    void leadScriptHostToTheService() { leadHostToTheService(QStringLiteral("app.older.test")); }
    // Leads a host name (and every one led before, to the service's
    // present port) to the stand-in, in alice's settings.
    void leadHostToTheService(const QString &host)
    {
        QJsonObject hosts = appSettings.value(QStringLiteral("ScriptHostAddresses")).toObject();
        if (!host.isEmpty())
            hosts.insert(host, QString());
        for (const QString &name : hosts.keys())
            hosts.insert(name, QStringLiteral("127.0.0.1:%1").arg(service.port()));
        appSettings.insert(QStringLiteral("ScriptHostAddresses"), hosts);
        writeAppSettings(home(), service.port(), service.caCertificate(), appSettings);
    }

    ServiceStandIn service;
};
