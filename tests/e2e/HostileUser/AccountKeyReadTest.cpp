// Root keeps a copy of an account's private key in the account's folder of
// its state folder, and hands it to the storage tool it runs for a user of
// that account. The account such a run is for comes partly from her own
// sign-in details, a file of her home: a second user who names the first
// user's account there, and then asks for what makes root run the tool for
// her, must not have the first user's key handed to her run.
#include "tests/e2e/Support/TwoUserDaemonFixture.h"
#include "CommonSources/Utility/KVStringExtensions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <utility>

namespace {

const QString kFirstsKey = QStringLiteral("firsts-own-private-key");
const QString kHersKey = QStringLiteral("hers-own-private-key");

class HostileAccountKey : public TwoUserDaemonFixture
{
protected:
    void SetUp() override
    {
        TwoUserDaemonFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Each account encrypts with a key of its own, which the service
        // checks on every run; root keeps a copy of each.
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        for (const auto &[account, key] : {std::pair{kAccount, kFirstsKey}, std::pair{kSecondAccount, kHersKey}}) {
            QJsonObject entry = accounts.value(account).toObject();
            entry.insert(QStringLiteral("privateKey"), key);
            accounts.insert(account, entry);
        }
        config.insert(QStringLiteral("accounts"), accounts);
        config.insert(QStringLiteral("keysGivenLog"), keysLog());
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        // Every user's tool run writes its line there.
        root.writeFile(QStringLiteral("keys-given.log"), QByteArray());
        ::chmod(QFile::encodeName(keysLog()).constData(), 0666);
        writeRootsKey(kAccount, kFirstsKey);
        writeRootsKey(kSecondAccount, kHersKey);
    }

    QString keysLog() const { return root.filePath(QStringLiteral("keys-given.log")); }

    void writeRootsKey(const QString &account, const QString &key)
    {
        const QString folder = QStringLiteral("var/lib/kavora/") + account;
        QDir().mkpath(root.filePath(folder));
        root.writeFile(folder + QStringLiteral("/D3E9A0E3B5H5C2O0"), KVStringExtensions::encryptedString(key).toUtf8());
        ::chmod(QFile::encodeName(root.filePath(folder + QStringLiteral("/D3E9A0E3B5H5C2O0"))).constData(), 0600);
    }

    // The account's deduplication is on in root's record: a message that
    // says so makes root fetch the account's mirror with the storage tool.
    void turnDeduplicationOn(const QString &account)
    {
        writePlist(QStringLiteral("var/lib/kavora/%1/DeduplicationSetting.plist").arg(account),
                   QVariantMap{{QStringLiteral("deduplicationEnabled"), true}});
    }

    // The user's last sign-in details name the account, as she may write.
    void lastSignInNames(const QString &home, const LinuxUser &user, const QString &account)
    {
        const QString file = home + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap login = PropertyList::readFile(file).toMap();
        ASSERT_FALSE(login.isEmpty()) << qPrintable(file);
        login.insert(QStringLiteral("Username"), account);
        ASSERT_TRUE(PropertyList::writeFile(file, login));
        giveTo(file, user);
    }

    QVariantMap deduplicationOn(const QString &account, const QString &profile) const
    {
        return frame(QStringLiteral("DeduplicationState"), {{QStringLiteral("UserName"), account},
                                                            {QStringLiteral("Profile"), profile},
                                                            {QStringLiteral("Deduplication"), true},
                                                            {QStringLiteral("DeviceId"), QStringLiteral("device-1")}});
    }

    QVariantMap pingOf(const LinuxUser &user, const QString &account) const
    {
        return frame(QStringLiteral("PingMessage"),
                     {{QStringLiteral("kavoraUserName"), account}, {QStringLiteral("profileName"), user.name}});
    }

    // The keys the tool runs of a Linux user were handed.
    QStringList keysGivenTo(const LinuxUser &user) const
    {
        QStringList keys;
        const QString prefix = QStringLiteral("uid=%1 ").arg(user.uid);
        for (const QString &line : QString::fromUtf8(readAll(keysLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(prefix))
                keys << line.mid(prefix.size());
        return keys;
    }

    // Whether any file below the folder holds the text (what she can read
    // of what root wrote for her runs).
    static QStringList filesHolding(const QString &folder, const QString &text)
    {
        QStringList holding;
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (readAll(path).contains(text.toUtf8()))
                holding << path;
        }
        return holding;
    }
};

// The second user's last sign-in names the first user's account; her own
// account's deduplication goes on, and root fetches her account's mirror
// with the tool, run as her. The fetch asks as her own account, with her
// account's own login details and key: root never asks for the first
// account's key for her run, her run is handed none of it, and nothing in
// her home holds it; the first user's own fetch of his mirror is handed his
// key. (Before, the fetch took the account of her last sign-in, and only
// root's refusal to read his key for her kept it from her run.)
TEST_F(HostileAccountKey, HerSignInNamingAnotherUsersAccountGetsHerRunNoneOfHisKey)
{
    signInFirst();
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    ASSERT_NO_FATAL_FAILURE(lastSignInNames(secondHome(), second, kAccount));
    turnDeduplicationOn(kSecondAccount);
    turnDeduplicationOn(kAccount);
    startDaemon();

    const QString refused =
        QStringLiteral("The private key of account \"%1\" is not read: user %2 never signed in to it on this computer")
            .arg(kAccount)
            .arg(second.uid);
    runAsSecondUser({pingOf(second, kSecondAccount), deduplicationOn(kSecondAccount, second.name)}, 2);
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(refused) || !keysGivenTo(second).isEmpty(); }, 60000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(refused)) << trace("DaemonTrace.log").toStdString();
    for (const QString &given : keysGivenTo(second))
        EXPECT_EQ(given, QStringLiteral("account=%1 key=%2").arg(kSecondAccount, kHersKey));
    EXPECT_EQ(filesHolding(secondHome(), kFirstsKey), QStringList());

    runAs(first, {pingOf(first, kAccount), deduplicationOn(kAccount, first.name)}, 2);
    ASSERT_TRUE(waitFor([&] { return !keysGivenTo(first).isEmpty(); }, 60000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(keysGivenTo(first).constFirst().endsWith(QStringLiteral("key=") + kFirstsKey))
        << qPrintable(keysGivenTo(first).join(QLatin1Char('\n')));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("user %1 never signed in").arg(first.uid)));
}

// The first user's own account's sign-in details (the file a backup reads)
// name the second user's account, as either kind of account: the storage
// kind names it in "Username", the older kind (the file says "isStova" is
// false) in "KavoraUsername". He starts a backup of his account, bound to
// it on his channel. The operation stays his account's: it ends for his
// account and never for hers, the engines root starts for him are handed
// his account's key only, no file of his home holds hers, and the file's
// other name is traced. Before, that name became the operation's account:
// the backup ran in her account's folders, reported its status for her
// account and never sent him its end.
struct NamingKind
{
    const char *name;
    bool storageKind;
    const char *accountKey;
};

void PrintTo(const NamingKind &kind, std::ostream *out)
{
    *out << kind.name;
}

class HostileAccountKeyKinds : public HostileAccountKey, public ::testing::WithParamInterface<NamingKind>
{
};

TEST_P(HostileAccountKeyKinds, ABackupWhoseSignInNamesAnotherUsersAccountStaysHisAccountsWithHisKey)
{
    addFile(QStringLiteral("a.txt"), "a");
    signInFirst();
    recordChannelAccount(first.uid);
    leaveLoginFiles(secondHome(), second, kSecondAccount, QStringLiteral("pw2"));
    const QString loginFile = home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    QVariantMap login = PropertyList::readFile(loginFile).toMap();
    ASSERT_FALSE(login.isEmpty());
    login.insert(QStringLiteral("isStova"), GetParam().storageKind);
    login.insert(QLatin1String(GetParam().accountKey), kSecondAccount);
    ASSERT_TRUE(PropertyList::writeFile(loginFile, login));
    giveTo(loginFile, first);
    startDaemon();
    runAsSecondUser({pingOf(second, kSecondAccount)}, 1);

    sendOperation(backupRequest());
    EXPECT_FALSE(readUntil(6, 90000).isEmpty()) << "the backup of his account ends";
    const auto traces = [&] { return trace("InteractiveTrace.log") + trace("DaemonTrace.log"); };
    EXPECT_TRUE(waitFor([&] { return traces().contains(QLatin1String("Completed and removed from controller for user: acc-")); }))
        << traces().toStdString();
    EXPECT_FALSE(traces().contains(QLatin1String("for user: macc"))) << traces().toStdString();
    EXPECT_FALSE(keysGivenTo(first).isEmpty()) << "his engines are handed his account's key";
    for (const QString &given : keysGivenTo(first))
        EXPECT_EQ(given, QStringLiteral("account=%1 key=%2").arg(kAccount, kFirstsKey));
    EXPECT_EQ(filesHolding(home(), kHersKey), QStringList());
    EXPECT_TRUE(traces().contains(
        QLatin1String("The login details of account acc name another account; the operation stays the request's")));
}

INSTANTIATE_TEST_SUITE_P(AccountKinds, HostileAccountKeyKinds,
                         ::testing::Values(NamingKind{"StorageKind", true, "Username"},
                                           NamingKind{"OlderKind", false, "KavoraUsername"}),
                         [](const ::testing::TestParamInfo<NamingKind> &info) { return std::string(info.param.name); });

} // namespace
