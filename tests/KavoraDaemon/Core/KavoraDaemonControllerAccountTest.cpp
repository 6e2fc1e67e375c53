/*
 * Drives a controller in a temporary root, with alice as console user, and checks how login
 * details on disk become the account, password, key and server the daemon works with. A named
 * account must first pass a check: a daemon folder's name, or one not recorded for the profile's
 * user, blocks the whole file. Accepted values reach the controller's fields through setUserData,
 * while buildUserObject fills the process-wide User record, which fetchUserDetails copies. Further
 * tests cover the trace of refusals, the console user's language and the power-off setting.
 */
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "KavoraDaemon/Core/KVChannelAccounts.h"
#include "KavoraDaemon/Core/User.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>

using kavora::daemon::User;

namespace {

const QString kProfile = QStringLiteral("alice");

// Gives each test a fresh root and controller, with two accounts already recorded for alice. The
// User record is shared by the whole process, so it is the one piece of state here that has to be
// cleaned by hand.
class Account : public ::testing::Test
{
protected:
    Account() : console("KAVORA_CONSOLE_USER", "alice")
    {
        // The uid 1000 given to alice here is the one her accounts are recorded under below. The
        // tests pass the profile name and the record is kept by uid, so the two must agree or her
        // own accounts would be refused.
        writeUsers(root, {QStringLiteral("alice:1000:/home/alice"), QStringLiteral("root:0:/root")});
        controller.loadAppFilePath();
        // The accounts her application's pings had the daemon record.
        for (const char *account : {"acc", "ldb_newman@example.com"})
            EXPECT_EQ(KVChannelAccounts::record(1000, QLatin1String(account)), QString());
    }
    ~Account() override
    {
        // sharedUser outlives the fixture, so a name or password left in it would show up in the
        // next test. The server IP is not in this list; the test that sets it clears it itself.
        User *u = User::sharedUser();
        for (auto setter : {&User::setUserName, &User::setPassword, &User::setPort, &User::setStovaServerIP,
                            &User::setPrivateKey, &User::setEncodedPwd, &User::setEncodedPvtKey})
            (u->*setter)(QString());
    }

    QString home() const { return root.filePath(QStringLiteral("home/alice")); }
    // Builds a password or key in the form the login files and key files hold it. The tests pass
    // clear text in and expect the same clear text back from the controller, for example "pw1".
    QString scrambled(const char *text) const { return KVStringExtensions::encryptedString(QLatin1String(text)); }

    // Members are built in this order and destroyed in reverse, so the root and the console user
    // are in place before the controller is constructed and stay until it is gone.
    TempRoot root;
    ScopedEnvironment console;
    KavoraDaemonController controller;
};

} // namespace

TEST_F(Account, LoginDetailsFillTheControllerFields)
{
    // The account is one the fixture recorded, so the file passes the account check. The single
    // password entry fills two fields, gPasswordString and scriptPassword, both unscrambled.
    controller.setUserData({{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                            {QStringLiteral("TravineUserName"), QStringLiteral("second")},
                            {QStringLiteral("KavoraPassword"), scrambled("pw1")},
                            {QStringLiteral("UserAtServer"), QStringLiteral("acc@server")},
                            {QStringLiteral("serverName"), QStringLiteral("server")}}, kProfile);
    EXPECT_EQ(controller.currentKavoraUserName(), QStringLiteral("acc"));
    EXPECT_EQ(controller.currenttravineUserName(), QStringLiteral("second"));
    EXPECT_EQ(controller.gPasswordString.get(), QStringLiteral("pw1"));
    EXPECT_EQ(controller.scriptPassword.get(), QStringLiteral("pw1"));
    EXPECT_EQ(controller.gUserAtServer.get(), QStringLiteral("acc@server"));

    // Absent keys leave the fields as they are.
    controller.setUserData({}, kProfile);
    EXPECT_EQ(controller.currentKavoraUserName(), QStringLiteral("acc"));
    EXPECT_EQ(controller.gServerName.get(), QStringLiteral("server"));
}

// The login details are a file of hers: a name in them that would make the
// account's folder one of root's own (or no one folder) gives the daemon no
// account and none of the file's other fields, which would go with it.
TEST_F(Account, LoginDetailsNamingOneOfTheDaemonsFoldersGiveNothing)
{
    for (const char *name : {"Settings", "ldb", "LDB_NEW", "ChannelAccounts.plist", "../acc", "a/b"}) {
        controller.setUserData({{QStringLiteral("KavoraUsername"), QString::fromUtf8(name)},
                                {QStringLiteral("KavoraPassword"), scrambled("pw1")},
                                {QStringLiteral("serverName"), QStringLiteral("server")}}, kProfile);
        // The fields start empty and a refused file must leave them so. This is why the refused
        // names run before the accepted ones; after an accepted file the fields would no longer be
        // empty.
        EXPECT_TRUE(controller.currentKavoraUserName().isEmpty()) << name;
        EXPECT_TRUE(controller.gPasswordString.get().isEmpty()) << name;
        EXPECT_TRUE(controller.gServerName.get().isEmpty()) << name;
        EXPECT_TRUE(KavoraDaemonController::loginAccountRefused({{QStringLiteral("KavoraUsername"), QString::fromUtf8(name)}}, kProfile))
            << name;
    }
    // Both names were recorded for uid 1000 by the fixture; without that they would be refused for
    // want of a sign-in, and the loop would say nothing about folder names.
    for (const char *name : {"acc", "ldb_newman@example.com"}) {
        controller.setUserData({{QStringLiteral("KavoraUsername"), QString::fromUtf8(name)}}, kProfile);
        EXPECT_EQ(controller.currentKavoraUserName(), QString::fromUtf8(name));
    }
    // A refused file leaves an account taken before as it is.
    controller.setUserData({{QStringLiteral("KavoraUsername"), QStringLiteral("Settings")}}, kProfile);
    // The account is the last one accepted by the loop above, so the refused file neither replaced
    // nor cleared it.
    EXPECT_EQ(controller.currentKavoraUserName(), QStringLiteral("ldb_newman@example.com"));
    // Details without a user name are not refused: there is no account to check, which is also why
    // an empty map can pass through setUserData without effect.
    EXPECT_FALSE(KavoraDaemonController::loginAccountRefused({}, kProfile));
}

// Her file names an account her Linux user never signed in to on this
// computer (another user's): the start takes none of its fields, for her
// profile or for a profile of no known user; root's own file still gives
// root the account it names. The record compares names without regard to
// case, as the account service keeps them apart.
TEST_F(Account, LoginDetailsNamingAnAccountHerUserNeverSignedInToGiveNothing)
{
    // "bobacc" is a plain name that would make a folder of its own, so the refusals below come
    // from the missing record and not from the folder rule.
    const QVariantMap his = {{QStringLiteral("KavoraUsername"), QStringLiteral("bobacc")},
                             {QStringLiteral("KavoraPassword"), scrambled("pw2")},
                             {QStringLiteral("serverName"), QStringLiteral("his-server")}};
    controller.setUserData(his, kProfile);
    EXPECT_TRUE(controller.currentKavoraUserName().isEmpty());
    EXPECT_TRUE(controller.gPasswordString.get().isEmpty());
    EXPECT_TRUE(controller.gServerName.get().isEmpty());
    EXPECT_TRUE(KavoraDaemonController::loginAccountRefused(his, kProfile));
    // A profile missing from the users table, or an empty one, leads to no user whose sign-ins
    // could be looked up, and that counts as a refusal rather than as nothing to check.
    EXPECT_TRUE(KavoraDaemonController::loginAccountRefused(his, QStringLiteral("nobody-known")));
    EXPECT_TRUE(KavoraDaemonController::loginAccountRefused(his, QString()));
    // An empty account name is not held, yet details without a name are not refused either. The
    // two functions are therefore not plain opposites when the name is empty.
    EXPECT_FALSE(KavoraDaemonController::signedInToFileAccount(kProfile, QString(), QStringLiteral("a test")));

    EXPECT_FALSE(KavoraDaemonController::loginAccountRefused({{QStringLiteral("KavoraUsername"), QStringLiteral("ACC")}}, kProfile));
    // The same map that was refused for alice passes for root, so it is the profile that decides
    // here and not the content of the file.
    EXPECT_FALSE(KavoraDaemonController::loginAccountRefused(his, QStringLiteral("root")));
    controller.setUserData(his, QStringLiteral("root"));
    EXPECT_EQ(controller.currentKavoraUserName(), QStringLiteral("bobacc"));
    EXPECT_EQ(controller.gServerName.get(), QStringLiteral("his-server"));
}

// Her file names an account the record does not hold for her: the start
// asks the service once a run for each name, whatever its letters and
// however often her file is read, and records her only on its acceptance.
TEST_F(Account, AnAccountHerFileNamesIsAskedOfTheServiceOnceAndRecordedOnlyOnAcceptance)
{
    struct Case {
        const char *account;
        bool accepted;
    };
    // The service is asked once a run for a name, so these two names must stay unused by the other
    // tests; a name already asked about would leave the counter at 0.
    for (const Case &c : {Case{"ownacc", true}, Case{"hisacc", false}}) {
        SCOPED_TRACE(c.account);
        // The check runs on the global thread pool while the test goes on, hence an atomic
        // counter.
        std::atomic<int> asked{0};
        KVChannelAccounts::setSignInCheck([&](const QString &profile, const QString &account, QString *reason) {
            ++asked;
            EXPECT_EQ(profile, kProfile);
            EXPECT_EQ(account, QLatin1String(c.account));
            *reason = QStringLiteral("refused here");
            return c.accepted;
        });
        const QString name = QLatin1String(c.account);
        // False even for "ownacc", which the service is about to accept: the call starts the
        // question and answers from the record as it stands, without waiting for the reply.
        EXPECT_FALSE(KavoraDaemonController::signedInToFileAccount(kProfile, name, QStringLiteral("a test")));
        // Read again meanwhile (the service may have answered already).
        for (const QString &spelling : {name, name.toUpper()})
            KavoraDaemonController::signedInToFileAccount(kProfile, spelling, QStringLiteral("a test"));
        // The check uses asked and c by reference, so its work has to be over before this pass of
        // the loop ends and they go out of scope.
        QThreadPool::globalInstance()->waitForDone();
        // What the acceptance hands on to the main thread is not run here.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        // Taken out while asked and c still exist, so that no later question can reach a function
        // whose references have ended.
        KVChannelAccounts::setSignInCheck({});
        // Three calls were made, two with the name as written and one in upper case, and they led
        // to one question.
        EXPECT_EQ(asked.load(), 1);
        // Looks at the record itself: acceptance adds the account under uid 1000, and a refusal
        // leaves no entry behind.
        EXPECT_EQ(KVChannelAccounts::holds(1000, name), c.accepted);
        // The same call that gave false at the start now gives true for "ownacc", because the
        // record has changed in between. For "hisacc" it stays false.
        EXPECT_EQ(KavoraDaemonController::signedInToFileAccount(kProfile, name, QStringLiteral("a test")), c.accepted);
    }
}

// Her file is read again on every pass: each refused (doing, name) is
// traced once, and each profile only so many times, ending with one line
// that says its further refusals are not traced; another profile's
// refusals are still traced after hers, and a held account is no refusal.
TEST_F(Account, RefusalsAreTracedOnceEachAndBoundedPerProfile)
{
    makeLogFolder();
    // Builds the exact trace line for one refusal. Its ending, "a pass", is the text handed to
    // recordHolds as the third argument.
    const auto line = [](const QString &account, const char *profile) {
        return QStringLiteral("Account \"%1\" is not one the user of profile %2 signed in to on this computer: left out of a pass")
            .arg(account, QLatin1String(profile));
    };
    const QString further = QStringLiteral("Profile carol is refused more accounts its user has not signed in to on this computer; "
                                           "those are not traced");
    const QString what = QStringLiteral("a pass");
    // 70 names over two passes make 140 refusals. The first 16 names get a line each, the other 54
    // share the closing line, and the second pass adds nothing.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 70; ++i)
            EXPECT_FALSE(KavoraDaemonController::recordHolds(QStringLiteral("carol"), QStringLiteral("n%1").arg(i), what));
    // dave is refused after carol has used up her lines, which shows that the limit is counted for
    // each profile and not for the whole daemon.
    EXPECT_FALSE(KavoraDaemonController::recordHolds(QStringLiteral("dave"), QStringLiteral("other"), what));
    EXPECT_TRUE(KavoraDaemonController::recordHolds(kProfile, QStringLiteral("ACC"), what));

    const QString traced = logText("DaemonTraceFilePath");
    // The name stands in quotes in the line, so the search for "n1" does not also match "n10" to
    // "n15" and the count of 1 is exact.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(traced.count(line(QStringLiteral("n%1").arg(i), "carol")), 1) << i;
    for (int i = 16; i < 70; ++i)
        EXPECT_FALSE(traced.contains(line(QStringLiteral("n%1").arg(i), "carol"))) << i;
    EXPECT_EQ(traced.count(further), 1);
    EXPECT_EQ(traced.count(line(QStringLiteral("other"), "dave")), 1);
    EXPECT_FALSE(traced.contains(QLatin1String("\"ACC\"")));
}

TEST_F(Account, EncodedAccountWithoutEPasswordKeepsThePasswordAsStored)
{
    // Neither map in this test names an account, so the account check does not come into play and
    // just the choice between the two password keys is tested.
    controller.mEncoded = true;
    controller.setUserData({{QStringLiteral("Password"), QStringLiteral("stored-form")}}, kProfile);
    EXPECT_EQ(controller.gPasswordString.get(), QStringLiteral("stored-form"));
    // With both keys present EPassword wins and is unscrambled to "clear"; Password alone was
    // taken over character for character.
    controller.setUserData({{QStringLiteral("EPassword"), scrambled("clear")},
                            {QStringLiteral("Password"), QStringLiteral("stored-form")}}, kProfile);
    EXPECT_EQ(controller.gPasswordString.get(), QStringLiteral("clear"));
}

TEST_F(Account, PrivateKeyFileFollowsTheKeyList)
{
    // The two key files hold different keys, so the value returned tells which of them was read.
    const QString folder = controller.applicationFilePathRoot() + QStringLiteral("/acc/");
    writeText(folder + QStringLiteral("D3E9A0E3B5H5C2O0"), scrambled("plain-key").toUtf8());
    writeText(folder + QStringLiteral("V2P0L3M6K9A2U1F3BYZY"), scrambled("listed-key").toUtf8());
    EXPECT_EQ(controller.privateKeyValueForUser(QStringLiteral("acc")), QStringLiteral("plain-key"));
    EXPECT_FALSE(controller.mEncoded);
    // The list file is written empty, so its presence alone moves the lookup from the first key
    // file to the second. cleanPath drops a trailing slash, which makes ENCL extend the last part
    // of the path instead of naming a file below it.
    writeText(QDir::cleanPath(TRLocalizedPath(QStringLiteral("EncKeyPath"), {QStringLiteral("acc")})) + QStringLiteral("ENCL"), "");
    EXPECT_EQ(controller.privateKeyValueForUser(QStringLiteral("acc")), QStringLiteral("listed-key"));
    // The lookup has a side effect: it leaves in mEncoded which case it found, false without the
    // list file and true with it.
    EXPECT_TRUE(controller.mEncoded);
    // A missing key comes back as a null string, not merely an empty one, and a name that contains
    // a path gets the same answer.
    EXPECT_TRUE(controller.privateKeyValueForUser(QStringLiteral("nobody-here")).isNull());
    EXPECT_TRUE(controller.privateKeyValueForUser(QStringLiteral("../acc")).isNull());

    const QString session = controller.pvtKeySessionFileForUser(QStringLiteral("acc"));
    ASSERT_FALSE(session.isEmpty());
    EXPECT_TRUE(session.endsWith(QLatin1String("_k.txt")));
    // The session file holds the key in clear text, the listed one since the list file is still
    // there, which is why its mode below must leave out group and others.
    EXPECT_EQ(readAll(session), QByteArray("listed-key"));
    // Qt reports the rights of the owner and those of the current user as separate flags; the
    // test's process owns the file, so both pairs are expected.
    EXPECT_EQ(QFileInfo(session).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(Account, AccountRecordIsBuiltFromTheProfilesLoginDetails)
{
    // The three password entries differ in value, so each expectation below shows which key of the
    // file a field was taken from.
    writePlist(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home(), QStringLiteral("acc")}),
               QVariantMap{{QStringLiteral("Username"), QStringLiteral("acc")},
                           {QStringLiteral("Password"), QStringLiteral("stova-pw")},
                           {QStringLiteral("KavoraPassword"), QStringLiteral("older-pw")},
                           {QStringLiteral("EPassword"), scrambled("clear-pw")},
                           {QStringLiteral("encpvtkey"), scrambled("clear-key")},
                           {QStringLiteral("serverName"), QStringLiteral("storage.example")},
                           {QStringLiteral("pvtkey"), QStringLiteral("key-as-stored")}});
    // The port comes from a second file, kept for the home folder and not for the account, so
    // buildUserObject has to combine both files.
    writePlist(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home()}),
               QVariantMap{{QStringLiteral("stovasrvrport"), QStringLiteral("4437")}});
    // Must come before buildUserObject: "None" and the empty profile used below both fall back to
    // this current profile, whose home leads to the login details.
    controller.setCurrentDaemonOperationProfile(QStringLiteral("alice"));
    User *record = User::sharedUser();

    // This flag picks the source of password and port. When true, Password and the stored 4437 are
    // used, giving "--port=4437"; when false, KavoraPassword is used and the port is 65368
    // although the file still says 4437.
    controller.mIsStovaUser = true;
    controller.buildUserObject(QStringLiteral("acc"), QStringLiteral("None"));
    EXPECT_EQ(record->UserName(), QStringLiteral("acc"));
    EXPECT_EQ(record->Password(), QStringLiteral("stova-pw"));
    EXPECT_EQ(record->EncodedPwd(), QStringLiteral("clear-pw"));
    EXPECT_EQ(record->EncodedPrivKey(), QStringLiteral("clear-key"));
    EXPECT_EQ(record->Port(), QStringLiteral("--port=4437"));
    EXPECT_EQ(record->StovaServerIP(), QStringLiteral("storage.example"));
    EXPECT_EQ(record->PrivateKey(), QStringLiteral("key-as-stored"));

    controller.mIsStovaUser = false;
    controller.buildUserObject(QStringLiteral("acc"), QString());
    EXPECT_EQ(record->Password(), QStringLiteral("older-pw"));
    EXPECT_EQ(record->Port(), QStringLiteral("--port=65368"));

    // Unreadable login details change nothing.
    controller.buildUserObject(QStringLiteral("other"), QStringLiteral("alice"));
    // No login details exist for "other", so the record still describes acc from the call before.
    // A caller cannot tell from the record alone that the build did nothing.
    EXPECT_EQ(record->UserName(), QStringLiteral("acc"));
}

TEST_F(Account, TextsInTheConsoleUsersLanguage)
{
    // The daemon runs in English (main sets it); the console user's own
    // preferences then choose the language.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir tables;
    writePlist(tables.filePath(QStringLiteral("de.lproj/Localizable.plist")),
               QVariantMap{{QStringLiteral("Backup failed"), QStringLiteral("Sicherung fehlgeschlagen")}});
    // The English table is there but empty, so a text without an entry comes back as itself. The
    // German table has an entry, which makes the two languages tell apart.
    writePlist(tables.filePath(QStringLiteral("en.lproj/Localizable.plist")), QVariantMap{});
    ScopedEnvironment resources("KAVORA_RESOURCES_DIR", tables.path().toUtf8());

    EXPECT_EQ(controller.loadLanguageString(QStringLiteral("Backup failed")), QStringLiteral("Backup failed"));
    // No preferences existed for alice at the first lookup. The file is written between two calls
    // on the same controller, so the language must be read anew and not kept from the first one.
    writePlist(controller.pathForApplicationFile(1, QStringLiteral("alice")),
               QVariantMap{{QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("de"), QStringLiteral("en")}}});
    EXPECT_EQ(controller.loadLanguageString(QStringLiteral("Backup failed")), QStringLiteral("Sicherung fehlgeschlagen"));
    writePlist(controller.pathForApplicationFile(1, QStringLiteral("alice")),
               QVariantMap{{QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("fr")}}});
    // There is no table for "fr", and the result is null rather than the English text, so a caller
    // has to be ready for a missing string.
    EXPECT_TRUE(controller.loadLanguageString(QStringLiteral("Backup failed")).isNull());
    // The default locale belongs to the whole process. The expectations above are of the kind that
    // carry on after a failure, so this line is reached even then.
    QLocale::setDefault(previous);
}

TEST_F(Account, PowerOffNeedsTheExactSettingKey)
{
    // The power setting is stored below the account's name, so the controller needs the same
    // account that keys the file written next.
    controller.setGKavoraUserName(QStringLiteral("acc"));
    controller.mIsShuttingDown = true;
    writePlist(controller.pathForApplicationFile(1),
               QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("PowerAfterScheduledJob"), true}}}});
    controller.checkForSystemShutdown();
    EXPECT_FALSE(controller.mIsShuttingDown);

    // The first check cleared the flag; without setting it again the last expectation would hold
    // even if the second check did nothing.
    controller.mIsShuttingDown = true;
    writePlist(controller.pathForApplicationFile(1),
               QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("PowerAfterScheduledJob "), false}}}});
    controller.checkForSystemShutdown();
    EXPECT_FALSE(controller.mIsShuttingDown);
}

TEST_F(Account, OperationCopyTakesTheServerAddress)
{
    User *record = User::sharedUser();
    record->setUserName(QStringLiteral("acc"));
    record->setEncodedPwd(QStringLiteral("clear"));
    record->setStovaServerIP(QStringLiteral("storage.example"));
    record->setServerIP(QStringLiteral("10.0.0.7"));
    const KavoraUserData copy = controller.fetchUserDetails();
    EXPECT_EQ(copy.userName(), QStringLiteral("acc"));
    EXPECT_EQ(copy.encodedPwd(), QStringLiteral("clear"));
    EXPECT_EQ(copy.stovaServerIP(), QStringLiteral("10.0.0.7"));
    // The fixture's clean-up does not cover this field, so it is emptied here to keep it out of
    // later tests.
    record->setServerIP(QString());
}
