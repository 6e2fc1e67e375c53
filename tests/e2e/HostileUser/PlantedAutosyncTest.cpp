// A hostile local user against the root daemon's autosync run: the run
// looks the backed-up files up and writes its session file in her home,
// where she made the session folder a link to root's private folder. Root's
// folder must stay as it was: the run reads and writes there with her
// rights alone.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Support/RealUsersDaemonFixture.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileAutosync : public RealUsersDaemonFixture
{
protected:
    QString lib(const QString &relative) const { return root.filePath(QStringLiteral("var/lib/kavora/") + relative); }
    QString rootSecrets() const { return root.filePath(QStringLiteral("secrets")); }

    // Root's private folder with a file named like one of the listing's rows.
    void makeRootSecrets()
    {
        QDir().mkpath(rootSecrets());
        root.writeFile(QStringLiteral("secrets/gone.txt"), "SECRET-OF-ROOT\n");
        ASSERT_EQ(::chmod(QFile::encodeName(rootSecrets()).constData(), 0700), 0);
    }

    void plantLink(const QString &at)
    {
        QDir().mkpath(QFileInfo(at).path());
        ASSERT_TRUE(QFile::link(rootSecrets(), at));
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), alice.uid, alice.gid), 0);
    }

    // The account's listing holds a row of data()/gone.txt, missing for ten
    // days; autosync is on with no deletion allowed (0 %), so the run only
    // writes its session file.
    void prepareRun()
    {
        QDir().mkpath(lib(QStringLiteral("LDB/acc")));
        {
            SqlDatabase db;
            ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/acc/acc.tr"))));
            ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),"
                                               "FILE_SIZE __int64, ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER "
                                               "bool, BKSET_LMD char(50), SYNC_DATE char(50))")));
            QString stored = data() + QStringLiteral("/gone.txt");
            stored.replace(QLatin1Char('/'), QLatin1Char('\\')).prepend(QLatin1Char('\\'));
            ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES (?, 'd', 10, 'NA', 'NA', 0, 'old', ?)"),
                                {stored, QDateTime::currentDateTimeUtc().addDays(-10).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))}));
        }
        writePlist(QStringLiteral("var/lib/kavora/LDB/acc/LDBDetails.plist"),
                   QVariantMap{{QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                               {QStringLiteral("User Name"), kAccount},
                               {QStringLiteral("Account Type"), false},
                               {QStringLiteral("ISAutosyncEnabled"), true},
                               {QStringLiteral("IsScheduleBackupRun"), true},
                               {QStringLiteral("BKPTimestamp"), QStringLiteral("last")},
                               {QStringLiteral("Is listing done for recalculate"), true}});
        writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
                   QVariantMap{{kAccount, QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                                      {QStringLiteral("mNumberOfDays"), 3},
                                                      {QStringLiteral("mPercentageOfFiles"), 0}}}});
        writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist"), QVariantList{data()});
        writePlist(QStringLiteral("var/lib/kavora/LDB/BackgroundUpdate.plist"),
                   QVariantMap{{QStringLiteral("Users"), QStringList{kAccount}}});
        writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}});
        if (recordAlice)
            recordChannelAccount(alice.uid);
    }
    // Whether alice signed in to the account on this computer (by her
    // application's first ping); else bob did.
    bool recordAlice = true;

    // The account is a storage-tool account whose listing names the file
    // below the computer's folder "testmac".
    void makeStorageToolAccount()
    {
        writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
                   QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("testmac")}}}});
        QVariantMap details = PropertyList::readFile(lib(QStringLiteral("LDB/acc/LDBDetails.plist"))).toMap();
        details.insert(QStringLiteral("Account Type"), true);
        writePlist(QStringLiteral("var/lib/kavora/LDB/acc/LDBDetails.plist"), details);
        QString stored = QStringLiteral("\\\\testmac") + data() + QStringLiteral("/gone.txt");
        stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
        SqlDatabase db;
        ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/acc/acc.tr"))));
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE FILE_TABLE SET FILEPATH = ?"), {stored}));
    }

    // The session logs that reached the account's storage.
    QStringList uploadedTo(const QString &account) const
    {
        QStringList files;
        QDirIterator below(storage() + QLatin1Char('/') + account + QStringLiteral("/home/backup_restore_logs_do_not_delete"),
                           QDir::Files, QDirIterator::Subdirectories);
        while (below.hasNext())
            files << below.next();
        return files;
    }

    bool updateDone() const
    {
        const QVariantMap details = PropertyList::readFile(lib(QStringLiteral("LDB/acc/LDBDetails.plist"))).toMap();
        return !details.value(QStringLiteral("IsScheduleBackupRun"), true).toBool()
            && !details.value(QStringLiteral("isLDBOperationInProgress"), true).toBool();
    }
};

} // namespace

// The run's session folder, or the log index folder its record goes to,
// is a link to root's private folder.
class HostileAutosyncLink : public HostileAutosync, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(HostileAutosyncLink, TheRunsLogsFollowNoLinkInTheHome)
{
    signIn();
    makeRootSecrets();
    prepareRun();
    QDir().mkpath(data());
    plantLink(home() + QStringLiteral("/.local/state/kavora/logs/") + QLatin1String(GetParam()));
    handOverToAlice(home());
    const QHash<QString, Item> before = snapshot(rootSecrets());

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return updateDone(); }, 60000)) << trace("DaemonTrace.log").toStdString();
    // The run got as far as its session file.
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Autosync: 1 of 1 rows of acc are due: nothing deleted")))
        << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(snapshot(rootSecrets()) == before);
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileAutosyncLink, ::testing::Values("SessionsArchive Cleanup", "Sessions/LOGXML"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "SessionFolder" : "LogIndexFolder");
                         });

// After the account's update the computer's report is sent with the sign-in
// alice keeps; she made that file a link to a sign-in only root may read.
// Root must not take it: the report stays on the computer.
TEST_F(HostileAutosync, TheSystemInformationTakesNoSignInThroughALink)
{
    signIn();
    makeRootSecrets();
    prepareRun();
    QDir().mkpath(data());
    writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                                                  {QStringLiteral("MultipleMacFolderName"), QStringLiteral("Office")}}}});
    root.writeFile(QStringLiteral("var/lib/kavora/acc/SessionUpload/Office/BackupTime.txt"), "2026-12-16 10:11:12");
    const QString login = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    ASSERT_TRUE(QFile::copy(login, rootSecrets() + QStringLiteral("/login.plist")));
    ASSERT_EQ(::chmod(QFile::encodeName(rootSecrets() + QStringLiteral("/login.plist")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::remove(login));
    ASSERT_TRUE(QFile::link(rootSecrets() + QStringLiteral("/login.plist"), login));
    handOverToAlice(home());
    ASSERT_EQ(::lchown(QFile::encodeName(login).constData(), alice.uid, alice.gid), 0);

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return updateDone(); }, 60000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("keeps no sign-in of acc")); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(QFile::exists(lib(QStringLiteral("acc/SessionUpload/Office/Office.xml"))));
}

// A storage-tool account's autosync looks up, in the listing's rows below
// her backup set, whether each file is still there: she named root's
// private folder in her set, where the listing has a row of a file gone for
// ten days. The look-up goes with her rights, which cannot see into that
// folder: the file counts as there and is never deleted, so the run tells
// her nothing of what root's folder holds.
TEST_F(HostileAutosync, AStorageToolAccountsRunLooksNothingUpWithRootsRights)
{
    signIn();
    makeRootSecrets();
    prepareRun();
    QDir().mkpath(data());
    writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("testmac")}}}});
    QVariantMap details = PropertyList::readFile(lib(QStringLiteral("LDB/acc/LDBDetails.plist"))).toMap();
    details.insert(QStringLiteral("Account Type"), true);
    writePlist(QStringLiteral("var/lib/kavora/LDB/acc/LDBDetails.plist"), details);
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                                  {QStringLiteral("mNumberOfDays"), 3},
                                                  {QStringLiteral("mPercentageOfFiles"), 100}}}});
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/Backupset.plist"), QVariantList{rootSecrets()});
    const QString mark = QDateTime::currentDateTimeUtc().addDays(-10).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    QString stored = QStringLiteral("\\\\testmac") + rootSecrets() + QStringLiteral("/vanished.txt");
    stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/acc/acc.tr"))));
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM FILE_TABLE")));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES (?, 'd', 10, 'NA', 'NA', 0, 'old', ?)"), {stored, mark}));
    }
    handOverToAlice(home());

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return updateDone(); }, 60000)) << trace("DaemonTrace.log").toStdString();
    // The run was handed the account and ended.
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("End  of autosync cleanup for user: acc profile: alice (0 deleted)")))
        << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    EXPECT_FALSE(trace("ScheduledBackupSession.log").contains(QLatin1String("vanished.txt")))
        << trace("ScheduledBackupSession.log").toStdString();
    SqlDatabase db;
    ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/acc/acc.tr"))));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT SYNC_DATE FROM FILE_TABLE WHERE FILEPATH = ?"), {stored}).toString(), QStringLiteral("NA"))
        << "counted as there";
}

// The daily periodic cleanup of an account without deduplication judges
// the older listing's rows the same way: she named root's private folder in
// her set, where the listing has a row of a file gone for ten days. Looked
// up with her rights, the file counts as there: the run deletes nothing
// and marks the row as seen, telling her nothing of what root's folder holds.
TEST_F(HostileAutosync, TheDailyCleanupLooksNothingUpWithRootsRights)
{
    signIn();
    makeRootSecrets();
    prepareRun();
    writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("testmac")}}}});
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                                  {QStringLiteral("mNumberOfDays"), 3},
                                                  {QStringLiteral("mPercentageOfFiles"), 100}}}});
    // The daily run takes the set from its size list, as the application
    // writes it.
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/DedupBackupsetSize.plist"),
               QVariantMap{{rootSecrets(), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}}}});
    const QString mark = QDateTime::currentDateTimeUtc().addDays(-10).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    QString stored = QStringLiteral("\\\\testmac") + rootSecrets() + QStringLiteral("/vanished.txt");
    stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
    {
        SqlDatabase db;
        ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/acc/acc.tr"))));
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM FILE_TABLE")));
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO FILE_TABLE VALUES (?, 'd', 10, 'NA', 'NA', 0, 'old', ?)"), {stored, mark}));
    }
    writeDaemonPreferences({{QStringLiteral("PeriodicCleanupDelaySeconds"), 0}});
    handOverToAlice(home());

    startDaemon();
    const QLatin1String end("End  of periodic cleanup for user: acc profile: alice");
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(end); }, 60000)) << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("vanished.txt"))) << trace("DaemonTrace.log").toStdString();
    SqlDatabase db;
    ASSERT_TRUE(db.open(lib(QStringLiteral("LDB/acc/acc.tr"))));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT SYNC_DATE FROM FILE_TABLE WHERE FILEPATH = ?"), {stored}).toString(), QStringLiteral("NA"))
        << "counted as there\n" << trace("DaemonTrace.log").toStdString();
}

// The account is bob's: he signed in to it on this computer, alice never
// did, yet her sign-in files, settings and set name it, and she sits at the
// console after his scheduled backup with autosync on. Neither autosync nor
// the daily cleanup runs it for her: they would judge his listing with her
// set and settings, delete from his storage and write his file names into
// her session. Before, both ran for her.
TEST_F(HostileAutosync, AnAccountSheNeverSignedInToIsNotCleanedForHer)
{
    signIn();
    recordAlice = false;
    prepareRun();
    recordChannelAccount(bob.uid);
    // His sign-in left his account's details in his home: they give its
    // type, which her copy of them may not.
    const QString his = bobHome() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(his).path()));
    ASSERT_TRUE(QFile::copy(home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist"), his));
    for (QString path = his; path.startsWith(bobHome()); path = QFileInfo(path).path())
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), bob.uid, bob.gid), 0) << qPrintable(path);
    QDir().mkpath(data());
    writeDaemonPreferences({{QStringLiteral("ListingDatabaseJobIntervalSeconds"), 1}, {QStringLiteral("PeriodicCleanupDelaySeconds"), 0}});
    handOverToAlice(home());

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return updateDone(); }, 60000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] {
        const QString lines = trace("DaemonTrace.log");
        return lines.contains(QLatin1String("Autosync of acc not run: alice at the console did not sign in to it on this computer"))
            && lines.contains(QLatin1String("No periodic cleanup of acc for profile alice: its user did not sign in to it"));
    }, 60000)) << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    const QString lines = trace("DaemonTrace.log");
    EXPECT_FALSE(lines.contains(QLatin1String("rows of acc are due"))) << lines.toStdString();
    EXPECT_FALSE(lines.contains(QLatin1String("Start  of periodic cleanup for user: acc"))) << lines.toStdString();
    EXPECT_FALSE(trace("ScheduledBackupSession.log").contains(QLatin1String("gone.txt")));
}

// Her last sign-in's "Username", a file of her home, names bob's account,
// which he signed in to and whose key root keeps. Her storage-tool
// account's autosync run finds a file of hers gone for ten days and, with
// no deletion allowed, ends with a session log that goes up to her account.
// It goes to her own account's logs with her account's key: the tool is
// never run for his account nor handed his key, and his account gets no
// log. Before, the upload took the account from that file: it went as
// bob's account without a key, and failed ("encryption verification
// failed"), so her log never reached her account.
TEST_F(HostileAutosync, HerCleanupLogGoesToHerAccountWhateverAccountHerSignInNames)
{
    const QString bobs = QStringLiteral("bobs");
    signIn();
    prepareRun();
    recordChannelAccount(bob.uid, bobs);
    QDir().mkpath(data());
    makeStorageToolAccount();

    // Each account checks a key of its own; root keeps a copy of each, and
    // the tool writes down which run was handed which.
    const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
    QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
    QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
    QJsonObject hers = accounts.value(kAccount).toObject();
    QJsonObject his = hers;
    hers.insert(QStringLiteral("privateKey"), QStringLiteral("her-own-key"));
    his.insert(QStringLiteral("privateKey"), QStringLiteral("his-own-key"));
    accounts.insert(kAccount, hers);
    accounts.insert(bobs, his);
    config.insert(QStringLiteral("accounts"), accounts);
    const QString keysLog = root.filePath(QStringLiteral("keys-given.log"));
    config.insert(QStringLiteral("keysGivenLog"), keysLog);
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    root.writeFile(QStringLiteral("keys-given.log"), QByteArray());
    ASSERT_EQ(::chmod(QFile::encodeName(keysLog).constData(), 0666), 0);
    for (const auto &[account, key] : {std::pair{kAccount, QStringLiteral("her-own-key")}, std::pair{bobs, QStringLiteral("his-own-key")}}) {
        const QString file = QStringLiteral("var/lib/kavora/%1/D3E9A0E3B5H5C2O0").arg(account);
        root.writeFile(file, KVStringExtensions::encryptedString(key).toUtf8());
        ASSERT_EQ(::chmod(QFile::encodeName(root.filePath(file)).constData(), 0600), 0);
    }

    const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap login = PropertyList::readFile(last).toMap();
    ASSERT_FALSE(login.isEmpty());
    login.insert(QStringLiteral("Username"), bobs);
    ASSERT_TRUE(PropertyList::writeFile(last, login));
    handOverToAlice(home());

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return updateDone(); }, 60000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return !uploadedTo(kAccount).isEmpty(); }, 60000))
        << trace("DaemonTrace.log").toStdString() << trace("InteractiveTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(uploadedTo(bobs).isEmpty()) << qPrintable(uploadedTo(bobs).join(QLatin1Char('\n')));
    const QStringList given = QString::fromUtf8(readAll(keysLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_FALSE(given.isEmpty()) << "the upload's tool is handed a key";
    for (const QString &line : given)
        EXPECT_TRUE(line.endsWith(QStringLiteral(" account=acc key=her-own-key"))) << qPrintable(line);
    // Her own details of acc serve the run: nothing is traced as missing.
    EXPECT_FALSE((trace("InteractiveTrace.log") + trace("DaemonTrace.log"))
                     .contains(QLatin1String("No login details of account acc")));
}

// Her last sign-in on this computer was to another account of hers, "acc2",
// with a password of its own. Her storage-tool account's autosync run ends
// with a session log that goes up to her account acc: it goes with acc's
// own login details (her details file of acc), never with acc2's password
// and server, which acc's storage turns away. Before, the run took
// whatever her last sign-in held: the upload went as acc with acc2's
// password, was refused, and her log never reached her account.
TEST_F(HostileAutosync, HerCleanupLogGoesUpWithTheAccountsOwnLoginWhenSheLastSignedInToAnother)
{
    const QString other = QStringLiteral("acc2");
    signIn();
    prepareRun();
    recordChannelAccount(alice.uid, other);
    QDir().mkpath(data());
    makeStorageToolAccount();
    const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
    QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
    QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
    QJsonObject second = accounts.value(kAccount).toObject();
    second.insert(QStringLiteral("password"), QStringLiteral("pw-of-acc2"));
    second.insert(QStringLiteral("encodedPassword"), QStringLiteral("encoded-of-acc2"));
    accounts.insert(other, second);
    config.insert(QStringLiteral("accounts"), accounts);
    root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());

    const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap login = PropertyList::readFile(last).toMap();
    ASSERT_FALSE(login.isEmpty());
    for (const char *key : {"Username", "KavoraUsername", "TravineUserName"})
        login.insert(QLatin1String(key), other);
    login.insert(QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw-of-acc2")));
    login.insert(QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw-of-acc2")));
    login.insert(QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("encoded-of-acc2")));
    ASSERT_TRUE(PropertyList::writeFile(last, login));
    handOverToAlice(home());

    startDaemon();
    EXPECT_TRUE(waitFor([&] { return updateDone(); }, 60000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return !uploadedTo(kAccount).isEmpty(); }, 60000))
        << trace("DaemonTrace.log").toStdString() << trace("InteractiveTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(uploadedTo(other).isEmpty()) << qPrintable(uploadedTo(other).join(QLatin1Char('\n')));
}

// Her storage-tool account's autosync run, as above, but her login details
// of the account are not fit to go to the tool: the run's log is not
// uploaded, with the reason in the trace, and stays in her session logs.
// Without any details of the account (her last sign-in and her details file
// of it name another account of hers), the upload went with an empty login:
// no password, no server. With a server that is no host name, the run's
// deletion and its upload put it into the tool's remote argument
// ("user@server::home/"); the deletion now runs no tool either.
struct UnfitLogin
{
    const char *name;
    const char *server; // the server her files give, or none: her files name another account
    const char *reason;   // the line that says why the log is not uploaded
    const char *deletion; // why the deletion failed
};

void PrintTo(const UnfitLogin &login, std::ostream *out)
{
    *out << login.name;
}

class HostileAutosyncUnfitLogin : public HostileAutosync, public ::testing::WithParamInterface<UnfitLogin>
{
};

TEST_P(HostileAutosyncUnfitLogin, HerCleanupLogIsNotUploadedAndItsToolNotRun)
{
    signIn();
    prepareRun();
    QDir().mkpath(data());
    makeStorageToolAccount();
    // Her missing file is due for deletion.
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("AutomaticSync"), true},
                                                  {QStringLiteral("mNumberOfDays"), 3},
                                                  {QStringLiteral("mPercentageOfFiles"), 100}}}});
    for (const QString &file : {home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist"),
                                home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist")}) {
        QVariantMap login = PropertyList::readFile(file).toMap();
        ASSERT_FALSE(login.isEmpty()) << qPrintable(file);
        if (GetParam().server)
            login.insert(QStringLiteral("serverName"), QLatin1String(GetParam().server));
        else
            for (const char *key : {"Username", "KavoraUsername", "TravineUserName"})
                login.insert(QLatin1String(key), QStringLiteral("acc2"));
        ASSERT_TRUE(PropertyList::writeFile(file, login));
    }
    handOverToAlice(home());

    startDaemon();
    const auto traces = [&] { return trace("DaemonTrace.log") + trace("InteractiveTrace.log"); };
    EXPECT_TRUE(waitFor([&] { return traces().contains(QLatin1String("End  of autosync cleanup for user: acc profile: alice")); },
                        60000))
        << traces().toStdString();
    // An upload that went runs on after the run's end; the daemon's stop
    // waits for it.
    stopDaemon();
    const QString lines = traces();
    EXPECT_TRUE(lines.contains(QLatin1String(GetParam().reason))) << lines.toStdString();
    // Without her details the clean-up hands no upload on at all.
    if (!GetParam().server)
        EXPECT_FALSE(lines.contains(QLatin1String("Session log upload failed for user: acc"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Unable to delete the files Reason: ") + QLatin1String(GetParam().deletion)))
        << lines.toStdString();
    EXPECT_TRUE(uploadedTo(kAccount).isEmpty()) << qPrintable(uploadedTo(kAccount).join(QLatin1Char('\n')));
    for (const char *toolSaid : {"kvstova error", "kvstova: "})
        EXPECT_FALSE(lines.contains(QLatin1String(toolSaid))) << "a tool ran: " << lines.toStdString();
    // Her own record of the run is kept.
    EXPECT_FALSE(QDir(home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Archive Cleanup")).entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Logins, HostileAutosyncUnfitLogin,
    ::testing::Values(UnfitLogin{"NoDetailsOfTheAccount", nullptr,
                                 "Periodic cleanup of acc for profile alice: its log is not uploaded: the profile's home holds no "
                                 "login details of the account",
                                 "the login details hold no password or no server"},
                      UnfitLogin{"AServerThatIsNoHostName", "storage.kavora.test::travine/..",
                                 "Session log upload failed for user: acc: The storage tool is not run: the server name of the "
                                 "login details is not a host name or address",
                                 "The storage tool is not run: the server name of the login details is not a host name or "
                                 "address"}),
    [](const ::testing::TestParamInfo<UnfitLogin> &info) { return std::string(info.param.name); });
