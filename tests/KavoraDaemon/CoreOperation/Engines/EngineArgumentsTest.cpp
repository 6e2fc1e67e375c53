// What an engine's tool receives: the command line, the argument file and the
// secret files, for backups and restores.
#include "tests/KavoraDaemon/CoreOperation/Engines/EngineTestSupport.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCommandLine.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"
#include "KavoraDaemon/Logging/KavoraVersionRestoreModel.h"
#include "tests/Support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Records its command line, a copy of the password file and that file's mode
// beside its argument file, then ends without output.
const QByteArray kRecordingTool = R"(for a in "$@"; do
  case "$a" in
    --utf8-cmd=*) f="${a#--utf8-cmd=}" ;;
    --password-file=*) p="${a#--password-file=}" ;;
  esac
done
printf '%s\n' "$@" > "$f.cmdline"
cp "$p" "$f.secret" 2>/dev/null
stat -c %a "$p" > "$f.mode" 2>/dev/null
exit 0
)";

// Builds real work files below a temporary root and lets the pool assemble arguments from a table;
// the manager stands in for the operation that owns the pool.
class EngineArgumentsTest : public ::testing::Test
{
protected:
    void configure(const KavoraEngineArguments &table)
    {
        // The last argument is the number of engines the pool may use.
        manager.configure(pool, root.operationFolder(), table, 2);
    }

    // A text ending in a newline gives an extra empty string at the end, which expected lists have
    // to include.
    QStringList lines(const QString &path) const { return root.readFile(path).split(QLatin1Char('\n')); }

    // Declared first, so the work folder outlives the manager and the pool that use it.
    EngineTestRoot root;
    FakeEngineManager manager;
    KavoraCoreOperationEnginesController pool;
};

TEST_F(EngineArgumentsTest, OnlineBackupArgumentFileAndCommandLineAreExact)
{
    // The checks read the work files after the run has ended, so they have to be kept.
    root.setRetainWorkFiles(true);
    const QString tool = root.writeScript(QStringLiteral("recorder"), kRecordingTool);
    KavoraEngineArguments table = onlineBackupTable(manager, root.operationFolder());
    // Replaces the tool path in the table, so the engine starts the recording script.
    table.insert(QStringLiteral("MCluPath"), tool);
    configure(table);
    // The list must be on disk before listWritten announces it, as an engine may start on it from
    // then on.
    root.writeList(0, {root.writeSourceFile(QStringLiteral("a.txt"), "a")});
    manager.listWritten(1);
    manager.listsComplete();
    ASSERT_TRUE(manager.waitForAllEnginesDone());

    const QString folder = root.operationFolder();
    const QString argumentFile = folder + QStringLiteral("ArgData_0.txt");
    // The whole text is compared, so order counts as well: the source "/" comes ahead of the later
    // options, the destination is the last line, and no newline follows it.
    EXPECT_EQ(root.readFile(argumentFile),
              QStringList({QStringLiteral("--files-from=") + folder + QStringLiteral("File_0"),
                           QStringLiteral("--o=") + folder + QStringLiteral("OutData_0.txt"),
                           QStringLiteral("--e=") + folder + QStringLiteral("ErrorData_0.txt"),
                           QStringLiteral("--app-id=MAC"),
                           QStringLiteral("--add-progress"),
                           QStringLiteral("--bw-file=") + folder + QStringLiteral("TRThrottle"),
                           QStringLiteral("--chk-cancel=") + folder + QStringLiteral("intCancel"),
                           QStringLiteral("--encode"),
                           QStringLiteral("--relative"),
                           QStringLiteral("/"),
                           QStringLiteral("--timeout=900"),
                           QStringLiteral("--xml-output"),
                           QStringLiteral("--temp=") + root.path(QStringLiteral("home/tester/.local/share/kavora/alice/Operation")),
                           QStringLiteral("--port=443"),
                           QStringLiteral("alice@storage.test::home/")})
                  .join(QLatin1Char('\n')));
    // Only the secrets stay on the command line, and their values travel in a
    // file only the tool's user can read.
    EXPECT_EQ(lines(argumentFile + QStringLiteral(".cmdline")),
              QStringList({QStringLiteral("--password-file=") + argumentFile + QStringLiteral(".pwd"),
                           QStringLiteral("--pvt-key="), QStringLiteral("--utf8-cmd=") + argumentFile, QString()}));
    // The tool copied the password while it ran; this copy is the only way to see the value
    // afterwards, because the original is removed with the run.
    EXPECT_EQ(root.readFile(argumentFile + QStringLiteral(".secret")), QStringLiteral("pw1"));
    // The script's stat prints the mode in octal followed by a newline, hence the trimming.
    EXPECT_EQ(root.readFile(argumentFile + QStringLiteral(".mode")).trimmed(), QStringLiteral("600"));
    // The secret file goes with the run, retained work files or not.
    EXPECT_FALSE(QFile::exists(argumentFile + QStringLiteral(".pwd")));
    // Shows that retaining was in force, so the password file's absence is not just the result of
    // a general clean-up.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("File_0")));
}

TEST_F(EngineArgumentsTest, CommandLineKeepsOnlyThePresentSecrets)
{
    const KavoraEngineCredentials self = KavoraEngineCredentials::forProfile(QStringLiteral("tester"));
    const QString argumentFile = root.operationFolder() + QStringLiteral("ArgData_3.txt");
    // Holds the arguments handed in, the command line expected back, and what must remain in the
    // list for the argument file.
    struct Case
    {
        QStringList arguments;
        QStringList command;
        QStringList rest;
    } cases[] = {
        {{QStringLiteral("--pvt-key=K"), QStringLiteral("--x"), QStringLiteral("--password-file=P")},
         {QStringLiteral("tool"), QStringLiteral("--password-file=") + argumentFile + QStringLiteral(".pwd"),
          QStringLiteral("--pvt-key=") + argumentFile + QStringLiteral(".key"), QStringLiteral("--utf8-cmd=") + argumentFile},
         {QStringLiteral("--x")}},
        {{QStringLiteral("--x"), QStringLiteral("--pvt-key=K")},
         {QStringLiteral("tool"), QStringLiteral("--pvt-key=") + argumentFile + QStringLiteral(".key"),
          QStringLiteral("--utf8-cmd=") + argumentFile},
         {QStringLiteral("--x")}},
        {{QStringLiteral("--x"), QStringLiteral("--y")},
         {QStringLiteral("tool"), QStringLiteral("--utf8-cmd=") + argumentFile},
         {QStringLiteral("--x"), QStringLiteral("--y")}},
    };
    // Not const, because the call takes the secrets out of the list it is given; the second check
    // looks at what is left.
    for (Case &c : cases) {
        // The order of the result is fixed: tool, password file, key file, argument file. The
        // first case passes the key ahead of the password to prove it, and the last has neither
        // and so gets neither option.
        EXPECT_EQ(KavoraEngineCommandLine::createUTF8CommandArguments(c.arguments, QStringLiteral("tool"), argumentFile, self),
                  c.command);
        EXPECT_EQ(c.arguments, c.rest);
    }
    // The first two cases both write K here, and the third has no key, so the file still holds
    // theirs.
    EXPECT_EQ(root.readFile(argumentFile + QStringLiteral(".key")), QStringLiteral("K"));
    // Qt's permission flags are hexadecimal digits, not octal ones: 0x0070 covers the group and
    // 0x0007 everyone else, so the result is 0 only if neither has any right.
    EXPECT_EQ(QFileInfo(argumentFile + QStringLiteral(".key")).permissions() & 0x0077, 0);
}

TEST_F(EngineArgumentsTest, SmallFileListsNeverShareARegularListsFiles)
{
    configure(onlineBackupTable(manager, root.operationFolder()));
    const QString folder = root.operationFolder();
    EXPECT_EQ(pool.inputFilePath(0), folder + QStringLiteral("File_0"));
    EXPECT_EQ(pool.inputArgFilePath(0), folder + QStringLiteral("ArgData_0.txt"));
    // From here on the name also becomes a prefix of the argument, output and error files. List 0
    // thus exists twice without one run overwriting the other's files, as Wifi_File_ArgData_0.txt
    // and ArgData_0.txt.
    pool.setEngineInputFileName(QStringLiteral("Wifi_File"));
    EXPECT_EQ(pool.inputFilePath(0), folder + QStringLiteral("Wifi_File_0"));
    EXPECT_EQ(pool.inputArgFilePath(0), folder + QStringLiteral("Wifi_File_ArgData_0.txt"));
    EXPECT_EQ(pool.outputFilePath(0), folder + QStringLiteral("Wifi_File_OutData_0.txt"));
    EXPECT_EQ(pool.errorFilePath(0), folder + QStringLiteral("Wifi_File_ErrorData_0.txt"));
}

TEST_F(EngineArgumentsTest, LocalBackupWithoutValidCheckFilesLosesItsKeyOption)
{
    // Forces the failed check without preparing any check files; everything else behaves like the
    // ordinary fake manager.
    struct InvalidChecks : FakeEngineManager
    {
        bool validateCheckSumsFiles() override { return false; }
    } local;
    // The types are set on this local manager, as the fixture's own one takes no part in the test.
    local.operation->setOperationType(1);
    local.operation->setOperationDetailedType(8);
    // Carries the key option on purpose, so its absence from the result proves it was dropped and
    // not merely never supplied.
    const KavoraEngineArguments table = {{QStringLiteral("MCluPath"), QStringLiteral("tool")},
                                         {QStringLiteral("MPortArgument"), QStringLiteral("--port=443")},
                                         {QStringLiteral("MUserAtServer"), QStringLiteral("alice@storage.test::home/d")},
                                         {QStringLiteral("MNoAuthArgument"), QStringLiteral("--def-local=1")},
                                         {QStringLiteral("MPortableArgument"), QStringLiteral("--portable")}};
    local.configure(pool, root.operationFolder(), table, 1);
    // Only builds the arguments: no list is announced to the pool, so the tool named in the table
    // need not exist.
    const QStringList arguments = pool.argumentsWithInputFileIndex(0);
    EXPECT_FALSE(arguments.contains(QStringLiteral("--def-local=1")));
    EXPECT_FALSE(arguments.contains(QStringLiteral("--app-id=MAC")));
    // Leaves out the first four arguments and compares all the rest in order, so an unexpected
    // option among them fails as well.
    EXPECT_EQ(arguments.mid(4), QStringList({QStringLiteral("--portable"), QStringLiteral("--port=443"),
                                             QStringLiteral("alice@storage.test::home/d")}));
}

class RestoreArgumentsTest : public EngineArgumentsTest
{
protected:
    // Runs ahead of each test body, which may still change the types or the table before it calls
    // configure.
    void SetUp() override
    {
        manager.operation->setOperationType(2);
        manager.operation->setOperationDetailedType(2);
        // The server address is marked "unused" because a restore builds its source from the
        // account and the list; seeing that word in a result would mean the table's value was
        // taken.
        table = {{QStringLiteral("MCluPath"), QStringLiteral("tool")},
                 {QStringLiteral("MPortArgument"), QStringLiteral("--port=443")},
                 {QStringLiteral("MUserAtServer"), QStringLiteral("unused")},
                 {QStringLiteral("MRelativeArgument"), QStringLiteral("--relative")},
                 {QStringLiteral("MRestoreLocation"), QStringLiteral("/restore/here")}};
    }

    KavoraEngineArguments table;
};

TEST_F(RestoreArgumentsTest, RootLineIsTakenOffOnceEvenWhenTheArgumentsAreBuiltAgain)
{
    configure(table);
    // The first line is the common folder and the others are files. The folder moves into the
    // source argument, where it follows "home/" and so gives the double slash.
    root.writeList(0, {QStringLiteral("/Users/a/Docs"), QStringLiteral("/Users/a/Docs/x.txt"), QStringLiteral("/Users/a/Docs/y.txt")});
    const QStringList first = pool.argumentsWithInputFileIndex(0);
    EXPECT_EQ(first.mid(4), QStringList({QStringLiteral("--relative"), QStringLiteral("--port=443"),
                                         QStringLiteral("alice@storage.test::home//Users/a/Docs/"),
                                         QStringLiteral("/restore/here")}));
    // A second build (a relaunch) reads the same source and strips nothing more.
    EXPECT_EQ(pool.argumentsWithInputFileIndex(0), first);
    // The list on disk has lost only its folder line. Had the second build stripped again, x.txt
    // would have been taken for the folder and not been restored.
    EXPECT_EQ(root.readFile(pool.inputFilePath(0)), QStringLiteral("/Users/a/Docs/x.txt\n/Users/a/Docs/y.txt"));
}

TEST_F(RestoreArgumentsTest, FullPathListsAndTrashRestores)
{
    // Overrides the detailed type from SetUp, and must come before the arguments are built.
    manager.operation->setOperationDetailedType(3);
    configure(table);
    // The first line names no folder here, so the expected source ends at "home//" with nothing
    // after it, while /a/b.txt keeps its full path in the list.
    root.writeList(0, {QStringLiteral("$$$$$$$$$$$$$$###############"), QStringLiteral("/a/b.txt")});
    const QStringList arguments = pool.argumentsWithInputFileIndex(0);
    // The table asks for --relative, yet --no-relative must take its place, with --trash in front.
    EXPECT_EQ(arguments.mid(4), QStringList({QStringLiteral("--trash"), QStringLiteral("--no-relative"),
                                             QStringLiteral("--port=443"), QStringLiteral("alice@storage.test::home//"),
                                             QStringLiteral("/restore/here")}));
}

TEST_F(RestoreArgumentsTest, OlderAccountTypeSourceWithSslAndWholeSnapshot)
{
    manager.operation->setServerType(3);
    // With SSL on, the source names localhost instead of the storage server.
    manager.user->setIsSSL(true);
    manager.user->setLoggedUserName(QStringLiteral("Bob"));
    configure(table);
    // Has a folder line at the top and a "*" line at the end around one real file.
    root.writeList(0, {QStringLiteral("/Users/b"), QStringLiteral("/Users/b/f.txt"), QStringLiteral("*")});
    const QStringList arguments = pool.argumentsWithInputFileIndex(0);
    // The source stands next to last because the restore location closes the arguments. No folder
    // is appended to it in this case.
    EXPECT_EQ(arguments.at(arguments.size() - 2), QStringLiteral("Bob@localhost::travine"));
    // Both the folder line and the "*" are gone, which leaves the single file.
    EXPECT_EQ(root.readFile(pool.inputFilePath(0)), QStringLiteral("/Users/b/f.txt"));
}

TEST_F(RestoreArgumentsTest, VersionRestoreUsesTheAccountRootWithoutRelativePaths)
{
    manager.operation->setOperationDetailedType(7);
    // A version restore takes further details from this model, so it is attached before the
    // arguments are built.
    auto version = std::make_shared<KavoraVersionRestoreModel>();
    version->setVersionRestoreType(1);
    manager.operation->setVersionModel(version);
    configure(table);
    // No list has been written for this test, so the source cannot depend on a folder line.
    const QStringList arguments = pool.argumentsWithInputFileIndex(0);
    EXPECT_TRUE(arguments.contains(QStringLiteral("--trash")));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--no-relative")));
    EXPECT_FALSE(arguments.contains(QStringLiteral("--relative")));
    // A single slash ends the source, as nothing is appended to the account's root.
    EXPECT_EQ(arguments.at(arguments.size() - 2), QStringLiteral("alice@storage.test::home/"));
}

} // namespace
