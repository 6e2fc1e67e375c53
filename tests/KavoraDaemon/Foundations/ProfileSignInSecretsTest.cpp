// The daemon's own sign-out of a profile's files, on a small home of
// alice's: the secrets go from her own files, whatever else they hold
// stays, and a file she cannot have written as hers or that cannot be read
// is left as it is and reported.
#include "KavoraDaemon/Foundations/ProfileSignInSecrets.h"

#include "tests/Support/DeepInput.h"
#include "Platform/InputBounds.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test plants sign-in files in a throwaway home, runs the sign-out on them and reads the
// result back from disk. SignInHome carries the steps: signedIn() writes the four files, forget()
// runs the sign-out and gathers the lines it reports, and read() loads a file again. A test that
// wants one odd file calls signedIn() first and overwrites that file afterwards, because
// signedIn() would replace it. Files are handed to uid 1000 and 1001 with chown, so the process
// needs the right to give files away, in practice root.
constexpr uid_t kAlice = 1000;

struct SignInHome
{
    SignInHome()
    {
        // The profile's user passes through the root to her home.
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        // The uid in this entry has to equal kAlice: forget() passes just the name alice, while
        // write() and the ownership checks use the number.
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
        root.writeFile(QStringLiteral("etc/group"), "alice:x:1000:\n");
        home = root.filePath(QStringLiteral("home/alice"));
        QDir().mkpath(home + QStringLiteral("/.local/share/kavora/acc"));
        // mkpath() creates the directories as the user running the test, so the loop hands them
        // over one by one: acc, kavora, share, .local and alice. The next parent, home, no longer
        // starts with the home path and ends the loop.
        for (QString path = home + QStringLiteral("/.local/share/kavora/acc"); path.startsWith(home); path = QFileInfo(path).path())
            ::chown(QFile::encodeName(path).constData(), kAlice, kAlice);
    }

    // This path is built from the home alone, while the three below also take the account name, so
    // this file is not tied to acc by its place.
    QString last() const { return TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}); }
    QString login() const { return TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, QStringLiteral("acc")}); }
    QString info() const { return TRLocalizedPath(QStringLiteral("UserLoginInfoPath"), {home, QStringLiteral("acc")}); }
    QString key() const { return TRLocalizedPath(QStringLiteral("UserEncKeyPath"), {home, QStringLiteral("acc")}); }

    // The ASSERT macros return from this helper only, not from the test that called it. Callers
    // therefore wrap it in ASSERT_NO_FATAL_FAILURE, or the test would go on with a file half set
    // up.
    void write(const QString &path, const QByteArray &bytes, uid_t owner = kAlice) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
        // The mode is set explicitly because the umask decides what a newly created file gets, and
        // the first test expects exactly 0600 after the sign-out.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    }
    void write(const QString &path, const QVariantMap &details, uid_t owner = kAlice) const
    {
        write(path, PropertyList::toXml(details), owner);
    }

    // Every file the sign-in leaves, each with its secrets and a value
    // that stays.
    void signedIn() const
    {
        // RememberDetails starts at 1 so that its change to 0 can be seen; a file written with 0
        // could not tell a reset from a value left alone.
        write(last(), QVariantMap{{QStringLiteral("Username"), QStringLiteral("acc")}, {QStringLiteral("RememberDetails"), 1},
                                  {QStringLiteral("Password"), QStringLiteral("s1")}, {QStringLiteral("KavoraPassword"), QStringLiteral("s2")},
                                  {QStringLiteral("mappedpassword"), QStringLiteral("s3")}, {QStringLiteral("pvtkey"), QStringLiteral("k1")},
                                  {QStringLiteral("encpvtkey"), QStringLiteral("k2")}});
        write(login(), QVariantMap{{QStringLiteral("Username"), QStringLiteral("acc")}, {QStringLiteral("EPassword"), QStringLiteral("s4")},
                                   {QStringLiteral("Password"), QStringLiteral("s1")}, {QStringLiteral("pvtkey"), QStringLiteral("k1")},
                                   {QStringLiteral("encpvtkey"), QStringLiteral("k2")}});
        write(info(), QVariantMap{{QStringLiteral("accstat"), QStringLiteral("A")}, {QStringLiteral("Password"), QStringLiteral("s1")}});
        // The key file holds the bare key bytes and no dictionary, so there is nothing in it to
        // keep and the sign-out is expected to remove the whole file.
        write(key(), QByteArray("k1"));
    }

    bool forget()
    {
        // Emptied first, so that the tests can compare the exact lines of this one run.
        lines.clear();
        return ProfileSignInSecrets::forget(QStringLiteral("acc"), QStringLiteral("alice"), [this](const QString &line) { lines << line; });
    }

    // A value that is not a map turns into an empty map here. Comparing whole maps, as the first
    // test does, therefore also proves that the values meant to stay are still there.
    static QVariantMap read(const QString &path) { return PropertyList::readFile(path).toMap(); }

    TempRoot root;
    QString home;
    QStringList lines;
};

TEST(ProfileSignInSecretsTest, EverySecretLeavesTheUsersFilesAndTheRestStaysHers)
{
    SignInHome alice;
    ASSERT_NO_FATAL_FAILURE(alice.signedIn());
    EXPECT_TRUE(alice.forget()) << qPrintable(alice.lines.join(QLatin1Char('\n')));

    // Of the seven entries written, the five secrets are gone and two remain, with RememberDetails
    // turned from 1 to 0. Equality of the maps also rules out any added key.
    EXPECT_EQ(SignInHome::read(alice.last()),
              (QVariantMap{{QStringLiteral("Username"), QStringLiteral("acc")}, {QStringLiteral("RememberDetails"), 0}}));
    EXPECT_EQ(SignInHome::read(alice.login()), (QVariantMap{{QStringLiteral("Username"), QStringLiteral("acc")}}));
    EXPECT_EQ(SignInHome::read(alice.info()), (QVariantMap{{QStringLiteral("accstat"), QStringLiteral("A")}}));
    EXPECT_FALSE(QFile::exists(alice.key()));
    // The rewritten files must still be alice's and closed to others. A replacement left with the
    // ownership of the process, or with a default mode such as 0644, would fail here.
    for (const QString &path : {alice.last(), alice.login(), alice.info()}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, kAlice) << qPrintable(path);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << qPrintable(path);
    }
    // A run without trouble reports one line for the whole profile, not one for each file.
    EXPECT_EQ(alice.lines, QStringList{QStringLiteral("Sign-out of acc on profile alice: no password or private key is left in its sign-in files")});
    // No temporary file of the replacements is left beside them.
    EXPECT_EQ(QDir(QFileInfo(alice.login()).path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("LoginDetails.plist"), QStringLiteral("UserInfo.plist")}));
}

TEST(ProfileSignInSecretsTest, FilesThatAreNotThereStayAway)
{
    // The constructor makes the directories but no sign-in file, so the sign-out has nothing to
    // clean. That counts as success, and it must not create an empty file in place of a missing
    // one.
    SignInHome alice;
    EXPECT_TRUE(alice.forget());
    for (const QString &path : {alice.last(), alice.login(), alice.info(), alice.key()})
        EXPECT_FALSE(QFile::exists(path)) << qPrintable(path);
    EXPECT_TRUE(QDir(QFileInfo(alice.login()).path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A file that cannot be read as a dictionary, or that is not alice's, is
// left byte for byte; the others are still cleaned.
TEST(ProfileSignInSecretsTest, AFileThatIsUnreadableOrNotTheUsersIsLeftAndReported)
{
    // The bytes and owner replace the LoginDetails file; line is the part of the report expected
    // right after that file's path and a space.
    struct Case
    {
        const char *what;
        QByteArray bytes;
        uid_t owner;
        const char *line;
    };
    // Each case has one reason to be refused. The file of uid 1001 is a valid dictionary, so its
    // owner alone decides; the padding alone is as long as the bound, so the XML around it takes
    // the file over.
    const Case cases[] = {
        {"a broken property list", "<?xml version=\"1.0\"?><plist><dict><key>Password</key>", kAlice, "is not a readable dictionary"},
        {"a list, not a dictionary", PropertyList::toXml(QVariantList{QStringLiteral("Password")}), kAlice, "is not a readable dictionary"},
        {"another user's file", PropertyList::toXml(QVariantMap{{QStringLiteral("Password"), QStringLiteral("s1")}}), 1001,
         "is left as it is: a link, a file of several names or not the user's own file"},
        {"a list nested 60,000 levels", deepXmlList(60000), kAlice, "is not a readable dictionary"},
        {"a file larger than the bound on files",
         PropertyList::toXml(QVariantMap{{QStringLiteral("Password"), QStringLiteral("s1")},
                                         {QStringLiteral("Padding"), QString(qsizetype(InputBounds::kMaxFileBytes), QLatin1Char('p'))}}),
         kAlice, "is larger than 32 MiB: left as it is"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // A new home for each case, because the sign-out of the case before has already cleaned
        // the other files.
        SignInHome alice;
        ASSERT_NO_FATAL_FAILURE(alice.signedIn());
        ASSERT_NO_FATAL_FAILURE(alice.write(alice.login(), test.bytes, test.owner));
        // Another user's file is one alice may read.
        ::chmod(QFile::encodeName(alice.login()).constData(), 0644);
        // One file left behind makes the whole answer false, even though the other three are
        // cleaned.
        EXPECT_FALSE(alice.forget());

        QFile kept(alice.login());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), test.bytes);
        EXPECT_EQ(QFileInfo(alice.login()).ownerId(), test.owner);
        // The refusal is the single line; the line saying that no secret is left must not appear
        // beside it.
        ASSERT_EQ(alice.lines.size(), 1) << qPrintable(alice.lines.join(QLatin1Char('\n')));
        EXPECT_TRUE(alice.lines.first().contains(alice.login() + QLatin1Char(' ') + QLatin1String(test.line))) << qPrintable(alice.lines.first());
        EXPECT_FALSE(SignInHome::read(alice.last()).contains(QStringLiteral("Password")));
        EXPECT_FALSE(SignInHome::read(alice.info()).contains(QStringLiteral("Password")));
        EXPECT_FALSE(QFile::exists(alice.key()));
    }
}

} // namespace
