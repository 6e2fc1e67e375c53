// The classic backup of her older-type account "acc" reads the account's
// name from her sign-in file, which she writes. Naming another user's
// account there must not move the run: the engines still sign in as "acc",
// and root makes no folder in his account's folder. Before, the run took
// the name as its account: root made his interactive-backup folder and the
// engines signed in as his account.
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kHisAccount = QStringLiteral("macc");

class HostileClassicSignInAccount : public OlderAccountRoad
{
};

} // namespace

TEST_F(HostileClassicSignInAccount, AFileNamingAnotherUsersAccountLeavesTheRunTheRequestsAccount)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInOlder();
    // His account's folder as root keeps it.
    root.writeFile(QStringLiteral("var/lib/kavora/macc/UserInfo.plist"), "<plist><dict/></plist>");
    QVariantMap login = loginDetails();
    ASSERT_FALSE(login.isEmpty());
    login.insert(QStringLiteral("KavoraUsername"), kHisAccount);
    ASSERT_TRUE(PropertyList::writeFile(loginDetailsPath(), login));
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    const QString end = waitForClassicEnd(1);
    EXPECT_TRUE(end.startsWith(QLatin1String("Backup completed successfully (files backed up 1,"))) << end.toStdString();
    const QString daemonTrace = trace("DaemonTrace.log");
    EXPECT_TRUE(daemonTrace.contains(QLatin1String(" / acc@localhost::"))) << daemonTrace.toStdString();
    EXPECT_FALSE(daemonTrace.contains(QLatin1String("macc@localhost::")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("var/lib/kavora/macc/InteractiveBackup"))))
        << "root made a folder in his account's folder";
    EXPECT_TRUE(trace("InteractiveTrace.log")
                    .contains(QLatin1String("The login details of account acc name another account; the operation stays the request's")));
}

namespace {

class HostileClassicSessionSignInAccount : public DaemonRoadFixture
{
};

} // namespace

// The classic sessions read the same file for either kind of account: her
// storage-kind file's "Username" naming his account leaves root's folder of
// his account as it was.
TEST_F(HostileClassicSessionSignInAccount, AFileNamingAnotherUsersAccountLeavesHisFolderAlone)
{
    addFile(QStringLiteral("a/one.txt"), "first");
    signIn();
    root.writeFile(QStringLiteral("var/lib/kavora/macc/UserInfo.plist"), "<plist><dict/></plist>");
    const QString loginFile = home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    QVariantMap login = PropertyList::readFile(loginFile).toMap();
    ASSERT_FALSE(login.isEmpty());
    login.insert(QStringLiteral("Username"), kHisAccount);
    ASSERT_TRUE(PropertyList::writeFile(loginFile, login));
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();

    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"));
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("var/lib/kavora/macc"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("UserInfo.plist")});
    EXPECT_TRUE(trace("InteractiveTrace.log")
                    .contains(QLatin1String("The login details of account acc name another account; the operation stays the request's")));
}
