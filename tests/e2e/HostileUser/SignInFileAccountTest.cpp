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

    ServiceStandIn service;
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
    // The service knows his account, with his own password; her file holds
    // hers.
    const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
    QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
    QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
    QJsonObject his = accounts.value(kAccount).toObject();
    ASSERT_NE(his.value(QStringLiteral("password")).toString(), QStringLiteral("his-own-password"));
    his.insert(QStringLiteral("password"), QStringLiteral("his-own-password"));
    accounts.insert(kBobAccount, his);
    config.insert(QStringLiteral("accounts"), accounts);
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    QString error;
    ASSERT_TRUE(service.start(configPath, root.filePath(QStringLiteral("service")), &error)) << qPrintable(error);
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

} // namespace
