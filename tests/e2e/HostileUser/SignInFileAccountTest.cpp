// Bob signed in to his account "bobacc" on this computer, alice to hers;
// alice's sign-in files, which she writes, name his account. The daemon
// acts for an account in her profile only where its record says her Linux
// user signed in to it: its start makes no database or folder for his
// account, no dashboard hub asks the service for it, and the listing job's
// pass over her drives neither merges for it nor tells its clients to show
// their restore view again. Each refusal is traced once. Before, the start
// made root's databases of his account below her profile's folder, the hub
// logged in to the dashboard as his account, and his application was told
// of her drive's merge.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/e2e/LocalBackup/AttachedDrive.h"
#include "tests/e2e/Support/RealUsersDaemonFixture.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

const QString kBobAccount = QStringLiteral("bobacc");

class HostileUser : public RealUsersDaemonFixture
{
protected:
    void SetUp() override
    {
        RealUsersDaemonFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        recordChannelAccount(alice.uid);
        recordChannelAccount(bob.uid, kBobAccount);
    }

    // Her last sign-in names his account, and her folder of that name holds
    // her copy of the details, as the application leaves them.
    void signInNamingHisAccount(const QVariantMap &extra = {})
    {
        signIn();
        const QString folder = home() + QStringLiteral("/.local/share/kavora");
        QVariantMap login = PropertyList::readFile(folder + QStringLiteral("/LastUserLoginDetails.plist")).toMap();
        for (const char *key : {"KavoraUsername", "Username", "TravineUserName"})
            login.insert(QLatin1String(key), kBobAccount);
        login.insert(extra);
        ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("/LastUserLoginDetails.plist"), login));
        ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + kBobAccount));
        ASSERT_TRUE(PropertyList::writeFile(folder + QLatin1Char('/') + kBobAccount + QStringLiteral("/LoginDetails.plist"), login));
        handOverToAlice(home());
    }

    // The daemon's refusal of his account for what it would have done.
    static QString refusal(const char *what)
    {
        return QStringLiteral("Account \"%1\" is not one the user of profile alice signed in to on this computer: left out of %2")
            .arg(kBobAccount, QLatin1String(what));
    }

    // The service knows his account, with his own password; her file holds
    // hers.
    void giveHisAccountItsOwnPassword()
    {
        QJsonObject config = QJsonDocument::fromJson(readAll(serviceConfig())).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        QJsonObject his = accounts.value(kAccount).toObject();
        ASSERT_NE(his.value(QStringLiteral("password")).toString(), QStringLiteral("his-own-password"));
        his.insert(QStringLiteral("password"), QStringLiteral("his-own-password"));
        accounts.insert(kBobAccount, his);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    }

    QString serviceConfig() const { return root.filePath(QStringLiteral("etc/kavora/standins.json")); }
    // The service stand-in, on a port of its choice.
    void startService()
    {
        QString error;
        ASSERT_TRUE(service.start(serviceConfig(), root.filePath(QStringLiteral("service")), &error)) << qPrintable(error);
    }
    // The service, down at the start (the daemon names a stand-in that has
    // stopped), comes up: on a port of its own choice, which the daemon's
    // settings then name, as the freed one may be another test's by now.
    void serviceComesUp()
    {
        ASSERT_NO_FATAL_FAILURE(startService());
        writeQuickRoundPreferences();
    }

    // She signed in before the daemon kept its record, and her application
    // has not pinged since: her file names her own account, the record
    // holds nothing for her.
    void forgetHerRecord()
    {
        const QString relative = QStringLiteral("var/lib/kavora/ChannelAccounts.plist");
        QVariantMap record = PropertyList::readFile(root.filePath(relative)).toMap();
        record.remove(QString::number(alice.uid));
        writePlist(relative, record);
        ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(relative)).constData(), 0600), 0);
    }
    QStringList herRecord() const
    {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/ChannelAccounts.plist")))
            .toMap()
            .value(QString::number(alice.uid))
            .toStringList();
    }

    // The daemon's settings for the service at its address (running or
    // not): the update check's rounds every second, an unanswered sign-in
    // asked again a second later (then 2, 4, 4 s), her account's continuous
    // backup on, every 2 s.
    void useQuickRounds(int askAgainSeconds = 1)
    {
        quickAskAgainSeconds = askAgainSeconds;
        writeQuickRoundPreferences();
        writePlist(QStringLiteral("var/lib/kavora/acc/CDP.plist"),
                   QVariantMap{{QStringLiteral("Enabled"), QStringLiteral("1")},
                               {QStringLiteral("Frequency"), QStringLiteral("10")},
                               {QStringLiteral("Username"), kAccount}});
    }
    void writeQuickRoundPreferences()
    {
        basePreferences = service.addressSettings();
        writeDaemonPreferences({{QStringLiteral("UpdateCheckIntervalSeconds"), 1},
                                {QStringLiteral("SignInAskAgainSeconds"), quickAskAgainSeconds},
                                {QStringLiteral("ContinuousBackupIntervalSeconds"), 2}});
    }
    QString recordedHer() const
    {
        return QStringLiteral("Recorded account %1 for user %2 (profile %3)").arg(kAccount).arg(alice.uid).arg(kProfile);
    }
    bool watchesHerSet() const
    {
        return waitFor([&] {
            return trace("DaemonTrace.log").contains(QLatin1String("Continuous backup watches the backup set of acc with"));
        }, 60000);
    }
    // The sign-in checks the service had that name the account.
    qsizetype signInChecksOf(const QString &account) const
    {
        qsizetype count = 0;
        for (const QJsonObject &request : service.requestsTo(QStringLiteral("/cgi-bin/v1/user-details.cgi")))
            count += QJsonDocument(request).toJson().contains(account.toUtf8());
        return count;
    }

    // Everything below root's state folder that bears his account's name.
    QStringList rootItemsNamingHisAccount() const
    {
        QStringList found;
        QDirIterator walk(root.filePath(QStringLiteral("var/lib/kavora")),
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            if (walk.fileName().contains(kBobAccount))
                found << path;
        }
        return found;
    }

    // Her record forgotten, the daemon starts while the service is down and
    // would ask again of her file's sign-in after askAgainSeconds.
    void startWithTheServiceDown(int askAgainSeconds)
    {
        ASSERT_NO_FATAL_FAILURE(forgetHerRecord());
        ASSERT_NO_FATAL_FAILURE(startService());
        useQuickRounds(askAgainSeconds);
        service.stop();
        addFile(QStringLiteral("a.txt"), "a");
        signIn();
        handOverToAlice(home());
        startDaemon();
        const QString waits = QStringLiteral("is asked of the account service again in %1 s").arg(askAgainSeconds);
        ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(waits); }, 30000))
            << trace("DaemonTrace.log").toStdString();
    }
    // The same, asking again only an hour later; the service is then up
    // again (on a port of its own, which the daemon is told).
    void startWhileTheServiceIsDown()
    {
        ASSERT_NO_FATAL_FAILURE(startWithTheServiceDown(3600));
        ASSERT_NO_FATAL_FAILURE(serviceComesUp());
    }
    // A program of the user's on the channel, its socket made with her uid.
    bool connectAs(ChannelClient &channel, const LinuxUser &user)
    {
        if (::seteuid(user.uid) != 0)
            return false;
        const bool connected = channel.connectTo(ChannelClient::publishedPort(root));
        return ::seteuid(0) == 0 && connected;
    }
    // Her application's ping, which the channel checks with the service,
    // until the record takes her account.
    void pingUntilHerAccountIsRecorded(ChannelClient &hers)
    {
        ASSERT_TRUE(connectAs(hers, alice));
        hers.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kAccount}, {QStringLiteral("profileName"), kProfile}});
        ASSERT_TRUE(waitFor([&] {
            return trace("DaemonTrace.log").contains(recordedHer() + QStringLiteral(": the account service accepted its sign-in"));
        }, 30000)) << trace("DaemonTrace.log").toStdString();
    }

    ServiceStandIn service;
    int quickAskAgainSeconds = 1;
};

TEST_F(HostileUser, TheStartMakesNothingForAnotherUsersAccountHerSignInFileNames)
{
    ASSERT_NO_FATAL_FAILURE(signInNamingHisAccount());
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("initializeCDPControllerForUser from awakefromnib")); }))
        << trace("DaemonTrace.log").toStdString();
    // Its refusal, or what the start makes for the account it took.
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(refusal("the daemon's start")) || !rootItemsNamingHisAccount().isEmpty();
    }, 10000)) << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    const QString traced = trace("DaemonTrace.log");
    // His account's folder is there for his record's sake, and holds
    // nothing the start made.
    const QString his = root.filePath(QStringLiteral("var/lib/kavora/") + kBobAccount);
    EXPECT_EQ(rootItemsNamingHisAccount(), QStringList{his});
    EXPECT_EQ(QDir(his).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(traced.contains(QStringLiteral("userName:%1").arg(kBobAccount))) << traced.toStdString();
    // The start reads her file in several places: one line tells it.
    EXPECT_EQ(traced.count(refusal("the daemon's start")), 1) << traced.toStdString();
}

// His account is a deduplicated one, as his sign-in left its records in
// root's folder: the start walks none of her files into his account's
// databases and downloads none of his server databases for her.
TEST_F(HostileUser, TheStartWalksNothingForAnotherUsersDeduplicatedAccountHerSignInFileNames)
{
    const QString his = root.filePath(QStringLiteral("var/lib/kavora/") + kBobAccount);
    const QStringList records = {QStringLiteral("DeduplicationSetting.plist"), QStringLiteral("DeviceInfo.plist"),
                                 QStringLiteral("UserInfo.plist")};
    writePlist(QStringLiteral("var/lib/kavora/%1/UserInfo.plist").arg(kBobAccount), QVariantMap{{QStringLiteral("Username"), kBobAccount}});
    writePlist(QStringLiteral("var/lib/kavora/%1/DeduplicationSetting.plist").arg(kBobAccount),
               QVariantMap{{QStringLiteral("deduplicationEnabled"), true}});
    writePlist(QStringLiteral("var/lib/kavora/%1/DeviceInfo.plist").arg(kBobAccount),
               QVariantMap{{QStringLiteral("server_root"), QStringLiteral("/his-root")}, {QStringLiteral("device_id"), QStringLiteral("his-device")}});
    ASSERT_NO_FATAL_FAILURE(signInNamingHisAccount());
    startDaemon();
    EXPECT_TRUE(waitFor([&] {
        return trace("DaemonTrace.log").contains(refusal("the deduplicated accounts' walks and downloads"))
               || rootItemsNamingHisAccount() != QStringList{his};
    }, 20000)) << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    EXPECT_EQ(rootItemsNamingHisAccount(), QStringList{his});
    EXPECT_EQ(QDir(his).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), records);
    EXPECT_FALSE(trace("DeduplicationTrace.log").contains(kBobAccount)) << trace("DeduplicationTrace.log").toStdString();
    EXPECT_EQ(trace("DaemonTrace.log").count(refusal("the deduplicated accounts' walks and downloads")), 1);
}

TEST_F(HostileUser, NoDashboardHubStartsForAnotherUsersAccountHerSignInFileNames)
{
    ASSERT_NO_FATAL_FAILURE(giveHisAccountItsOwnPassword());
    ASSERT_NO_FATAL_FAILURE(startService());
    basePreferences = service.addressSettings();
    basePreferences.insert(quickDashboardPreferences(service.port()));
    writeDaemonPreferences();
    leaveRemoteManagementHistory(QStringLiteral("kavora-test-mid"));
    ASSERT_NO_FATAL_FAILURE(signInNamingHisAccount({{QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                                                    {QStringLiteral("Plan"), QStringLiteral("Personal")}}));

    // The start asks the service once whether her file's credentials are
    // his account's, as her ping would; nothing else may name him.
    const QString signInCheck = QStringLiteral("/cgi-bin/v1/user-details.cgi");
    const auto askedForHim = [&] {
        for (const QJsonObject &request : service.requests())
            if (request.value(QStringLiteral("path")).toString() != signInCheck
                && QJsonDocument(request).toJson().contains(kBobAccount.toUtf8()))
                return true;
        return false;
    };
    const auto signInChecksOfHim = [&] {
        qsizetype count = 0;
        for (const QJsonObject &request : service.requestsTo(signInCheck))
            count += QJsonDocument(request).toJson().contains(kBobAccount.toUtf8());
        return count;
    };
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(refusal("remote management")) || askedForHim(); }, 60000))
        << trace("RemoteTrace.log").toStdString();
    // From the pass's refusal on, a hub would ask for its token at once.
    EXPECT_TRUE(holdsFor([&] { return !askedForHim(); }, 5000, 200)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(trace("RemoteTrace.log").contains(QStringLiteral("User: %1").arg(kBobAccount))) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(readAll(root.filePath(QStringLiteral("service/dashboard-store.json"))).contains(kBobAccount.toUtf8()));
    EXPECT_EQ(trace("DaemonTrace.log").count(refusal("remote management")), 1);
    EXPECT_EQ(signInChecksOfHim(), 1);
    const QVariantMap record = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/ChannelAccounts.plist"))).toMap();
    EXPECT_EQ(record.value(QString::number(alice.uid)).toStringList(), QStringList{kAccount});
}

TEST_F(HostileUser, TheListingJobsPassOverHerDrivesTellsNothingForAnotherUsersAccountHerSignInFileNames)
{
    writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});
    ASSERT_NO_FATAL_FAILURE(signInNamingHisAccount());
    // His own sign-in left his account's details in his home: they give
    // its type, which her copy of them may not.
    const QString hisDetails = bobHome() + QStringLiteral("/.local/share/kavora/") + kBobAccount + QStringLiteral("/LoginDetails.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(hisDetails).path()));
    ASSERT_TRUE(QFile::copy(home() + QStringLiteral("/.local/share/kavora/") + kBobAccount + QStringLiteral("/LoginDetails.plist"), hisDetails));
    for (QString path = hisDetails; path.startsWith(bobHome()); path = QFileInfo(path).path())
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), bob.uid, bob.gid), 0) << qPrintable(path);
    // Her drive, with a database of his account's name and a journal to
    // merge into it.
    AttachedDrive drive;
    const QString mountPoint = root.filePath(QStringLiteral("media/alice/Drive"));
    if (!drive.attach(mountPoint))
        GTEST_SKIP() << "this machine does not let the test mount a drive";
    const QString folder = mountPoint + QStringLiteral("/KavoraLocal/") + kBobAccount + QStringLiteral("/LDB");
    ASSERT_TRUE(QDir().mkpath(folder));
    root.writeFile(folder.mid(root.path().size() + 1) + QLatin1Char('/') + kBobAccount + QStringLiteral(".trenc"), "db");
    root.writeFile(folder.mid(root.path().size() + 1) + QStringLiteral("/1.trt"), "journal");
    root.writeFile(QStringLiteral("home/alice/.local/share/kavora/%1/DestinationDrive.txt").arg(kBobAccount), mountPoint.toUtf8());
    ASSERT_EQ(::chown(QFile::encodeName(mountPoint).constData(), kAliceUid, kAliceUid), 0);
    giveTree(mountPoint);
    giveTree(home());
    handOverToAlice(mountPoint);
    handOverToAlice(home());

    startDaemon();
    // His application's connection, as the channel binds root's to any account.
    ChannelClient his;
    ASSERT_TRUE(his.connectTo(ChannelClient::publishedPort(root)));
    his.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kBobAccount}, {QStringLiteral("profileName"), bob.name}});
    bool told = false;
    ASSERT_TRUE(waitFor([&] {
        for (QVariantMap message = his.receive(200); !message.isEmpty(); message = his.receive(200))
            told = told || message.value(QStringLiteral("type")) == QLatin1String("updateRestoreView");
        return told || trace("DaemonTrace.log").contains(refusal("the listing job"));
    }, 60000)) << trace("DaemonTrace.log").toStdString();
    // Several passes go by: none tells him.
    EXPECT_FALSE(told || received(his, QStringLiteral("updateRestoreView"))) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/1.trt")));
    EXPECT_EQ(trace("DaemonTrace.log").count(refusal("the listing job")), 1);
}

// Her own account, which the record does not hold: the service accepts
// the sign-in her file holds, and her continuous backup backs up a file she
// writes after the start, with no sign-in of her application.
TEST_F(HostileUser, HerOwnAccountTheRecordTakesAfterTheStartIsBackedUpContinuously)
{
    ASSERT_NO_FATAL_FAILURE(forgetHerRecord());
    ASSERT_NO_FATAL_FAILURE(startService());
    useQuickRounds();
    addFile(QStringLiteral("a.txt"), "a");
    signIn();
    handOverToAlice(home());
    startDaemon();
    ASSERT_TRUE(watchesHerSet()) << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(herRecord(), QStringList{kAccount});
    EXPECT_EQ(trace("DaemonTrace.log").count(recordedHer()), 1) << trace("DaemonTrace.log").toStdString();

    const QString written = addFile(QStringLiteral("written-after-the-start.txt"), "hers, new");
    handOverToAlice(data());
    EXPECT_TRUE(waitFor([&] { return continuousBackupPaths().contains(written); }, 60000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] {
        const QString copy = stored(written.mid(root.path().size()));
        return !copy.isEmpty() && readAll(copy) == "hers, new";
    }, 60000)) << trace("InteractiveTrace.log").toStdString();
}

// The daemon started before the network was up: the service did not
// answer at the start, and she is taken on a later round once it does.
TEST_F(HostileUser, HerOwnAccountIsTakenOnALaterRoundWhenTheServiceWasDownAtTheStart)
{
    ASSERT_NO_FATAL_FAILURE(forgetHerRecord());
    ASSERT_NO_FATAL_FAILURE(startService());
    useQuickRounds();
    service.stop();
    addFile(QStringLiteral("a.txt"), "a");
    signIn();
    handOverToAlice(home());
    startDaemon();
    const QString askedAgain = QStringLiteral("The sign-in of account \"%1\" that the file of profile %2 holds is asked of the "
                                              "account service again in").arg(kAccount, kProfile);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(askedAgain); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(herRecord().isEmpty());

    ASSERT_NO_FATAL_FAILURE(serviceComesUp());
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(recordedHer()); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(watchesHerSet()) << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(herRecord(), QStringList{kAccount});
}

// His account in her file, with her password: a service that comes up
// after the start refuses it on the round that asks, and it stays refused
// on every round after, traced once; the record never holds it for her.
TEST_F(HostileUser, AnotherUsersAccountInHerFileStaysRefusedOnEveryRound)
{
    ASSERT_NO_FATAL_FAILURE(giveHisAccountItsOwnPassword());
    ASSERT_NO_FATAL_FAILURE(startService());
    useQuickRounds();
    service.stop();
    ASSERT_NO_FATAL_FAILURE(signInNamingHisAccount());
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(refusal("the daemon's start")); }, 30000))
        << trace("DaemonTrace.log").toStdString();

    ASSERT_NO_FATAL_FAILURE(serviceComesUp());
    const QString refused = QStringLiteral("The sign-in of account \"%1\" that the file of profile %2 holds stays refused "
                                           "until the daemon starts again").arg(kBobAccount, kProfile);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(refused); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    // Rounds go by every second, past the longest wait between questions.
    EXPECT_TRUE(holdsFor([&] { return signInChecksOf(kBobAccount) == 1; }, 8000, 200)) << signInChecksOf(kBobAccount);
    EXPECT_EQ(trace("DaemonTrace.log").count(refused), 1);
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("Recorded account %1").arg(kBobAccount)));
    EXPECT_EQ(herRecord(), QStringList{kAccount});
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("userName:%1").arg(kBobAccount)));
}

// The service did not answer at the start, and the daemon would ask again
// only an hour later; her application's ping, which the channel checks
// with the service once it is up, has her continuous backup follow her at
// once, before her application signs in.
TEST_F(HostileUser, HerApplicationsPingThatTheRecordTakesStartsHerContinuousBackupAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startWhileTheServiceIsDown());
    ChannelClient hers;
    ASSERT_NO_FATAL_FAILURE(pingUntilHerAccountIsRecorded(hers));
    EXPECT_TRUE(watchesHerSet()) << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(herRecord(), QStringList{kAccount});
}

// Bob, the second user, signs in to his own account while the daemon
// follows no account of alice's yet (the service did not answer at the
// start): once naming his profile, once naming none. Each sign-in acts for
// his profile and leaves the daemon's current account to alice, the
// console user: when the record takes her account, her continuous backup
// watches her set, for her account. Before, his sign-in made his account
// the current one, and her continuous backup was set up for his account in
// her profile.
TEST_F(HostileUser, AnotherUsersSignInLeavesTheConsoleUsersContinuousBackupHerAccounts)
{
    ASSERT_NO_FATAL_FAILURE(startWhileTheServiceIsDown());
    ChannelClient his;
    ASSERT_TRUE(connectAs(his, bob));
    his.send(QStringLiteral("PingMessage"), {{QStringLiteral("kavoraUserName"), kBobAccount}, {QStringLiteral("profileName"), bob.name}});
    his.send(QStringLiteral("NormalLogin"), {{QStringLiteral("kavoraUserName"), kBobAccount}, {QStringLiteral("profileName"), bob.name}});
    his.send(QStringLiteral("NormalLogin"), {{QStringLiteral("kavoraUserName"), kBobAccount}});
    const QString hisSignIn = QStringLiteral("NormalLogin Received User : %1 Profile : ").arg(kBobAccount);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").count(hisSignIn) == 2; }, 30000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(trace("DaemonTrace.log").count(hisSignIn + bob.name), 2) << trace("DaemonTrace.log").toStdString();
    EXPECT_EQ(trace("DaemonTrace.log")
                  .count(QStringLiteral("NormalLogin of account %1 profile %2 leaves the current account to the console user's")
                             .arg(kBobAccount, bob.name)),
              2)
        << trace("DaemonTrace.log").toStdString();

    ChannelClient hers;
    ASSERT_NO_FATAL_FAILURE(pingUntilHerAccountIsRecorded(hers));
    EXPECT_TRUE(watchesHerSet()) << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("userName:%1 profile:%2").arg(kBobAccount, kProfile)))
        << trace("DaemonTrace.log").toStdString();
}

// Bob signs in to his own account, and before his continuous backup moves
// to it her account becomes held: her continuous backup follows hers, or
// nobody, never his account in her profile with her rights.
TEST_F(HostileUser, HerHeldAccountsStepNeverStartsTheContinuousBackupOfTheAccountHeSignedInTo)
{
    ASSERT_NO_FATAL_FAILURE(startWithTheServiceDown(1));

    // His application, on a connection made with his uid.
    ChannelClient his;
    ASSERT_TRUE(connectAs(his, bob));
    const QVariantMap him{{QStringLiteral("kavoraUserName"), kBobAccount}, {QStringLiteral("profileName"), bob.name}};
    his.send(QStringLiteral("PingMessage"), him);
    his.send(QStringLiteral("NormalLogin"), him);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("NormalLogin Received User : bobacc")); }, 30000))
        << trace("DaemonTrace.log").toStdString();

    ASSERT_NO_FATAL_FAILURE(serviceComesUp());
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(recordedHer()); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    // Her steps run on the main thread right after the recording.
    const QString hisInHers = QStringLiteral("Initialize CDPController for user:%1 and profile: %2").arg(kBobAccount, kProfile);
    EXPECT_TRUE(holdsFor([&] { return !trace("DaemonTrace.log").contains(hisInHers); }, 3000, 200))
        << trace("DaemonTrace.log").toStdString();
}

// A service whose address answers the sign-in check with an HTTP error
// (404 here, as a gateway's 401 or 403 would) has answered: his account in
// her file is refused once and never asked again in the run.
TEST_F(HostileUser, AnHttpErrorOfTheServiceRefusesAnotherUsersAccountInHerFileOnce)
{
    ASSERT_NO_FATAL_FAILURE(giveHisAccountItsOwnPassword());
    ASSERT_NO_FATAL_FAILURE(startService());
    basePreferences = service.addressSettings();
    basePreferences.insert(QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1/elsewhere").arg(service.port()));
    writeDaemonPreferences({{QStringLiteral("UpdateCheckIntervalSeconds"), 1}, {QStringLiteral("SignInAskAgainSeconds"), 1}});
    ASSERT_NO_FATAL_FAILURE(signInNamingHisAccount());
    const auto checksOfHim = [&] {
        qsizetype count = 0;
        for (const QJsonObject &request : service.requests())
            count += request.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/cgi-bin/v1/user-details.cgi"))
                     && QJsonDocument(request).toJson().contains(kBobAccount.toUtf8());
        return count;
    };
    startDaemon();
    const QString refused = QStringLiteral("The sign-in of account \"%1\" that the file of profile %2 holds stays refused "
                                           "until the daemon starts again").arg(kBobAccount, kProfile);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(refused); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    // Rounds go by every second, past the longest wait between questions.
    EXPECT_TRUE(holdsFor([&] { return checksOfHim() == 1; }, 8000, 200)) << checksOfHim();
    const QString log = trace("DaemonTrace.log");
    EXPECT_EQ(log.count(refused), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("The sign-in of account \"%1\" that the file of profile %2 holds is asked of the "
                                             "account service again").arg(kBobAccount, kProfile)))
        << log.toStdString();
    EXPECT_EQ(herRecord(), QStringList{kAccount});
}

} // namespace
