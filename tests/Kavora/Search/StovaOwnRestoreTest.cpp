// The application's own restore of a storage-service account's search
// hits: which names it lists, which account values it refuses, that the
// secrets go into private files, and the set a chosen folder's walk makes.
// Which restores it takes is seen through the search page in the
// application's end-to-end tests.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Search/StovaBackupManager.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

// listedName answers the path to list, or an empty string when the name is refused. A missing
// leading slash is added and a doubled one is cut to one, but an empty, "." or ".." part further
// in, a trailing slash or a line break refuses the whole name instead of being repaired.
TEST(StovaOwnRestore, ANameThatCouldLeaveTheRestoreFolderIsNotListed)
{
    const struct
    {
        const char *name;
        // An empty string here means refusal. QString compares null and empty as equal, so the
        // test does not tell which of the two is returned.
        const char *listed;
    } cases[] = {
        {"/mac/home/a.txt", "/mac/home/a.txt"},
        {"mac/a.txt", "/mac/a.txt"},
        {"//mac/a.txt", "/mac/a.txt"},
        {"/mac/../etc/passwd", ""},
        {"/mac/./a", ""},
        {"/mac//a", ""},
        {"/mac/folder/", ""},
        {"/mac/a\nb", ""},
        {"/mac/a\rb", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kavora::app::StovaBackupManager::listedName(QString::fromUtf8(c.name)), QString::fromUtf8(c.listed)) << c.name;
}

TEST(StovaOwnRestore, TheAccountsSecretsGoIntoPrivateFilesAndAnOddValueIsRefused)
{
    // The account map carries its secrets encrypted, while the files checked below must hold the
    // plain words, so setAccount or what it calls has to decrypt them.
    const QString password = KVStringExtensions::encryptedString(QStringLiteral("secret-word"));
    const QString key = KVStringExtensions::encryptedString(QStringLiteral("my key"));
    kavora::app::AppTransferSide side;
    QString refusal;
    ASSERT_TRUE(side.setAccount({{"KavoraUsername", "Acc"}, {"serverName", "127.0.0.9"}, {"stovasrvrport", "8443"},
                                 {"Password", password}, {"pvtkey", key}},
                                &refusal))
        << qPrintable(refusal);
    // The order of the arguments matters here: the port is at 1, the password file at 2 and the
    // key file at 3. The size is asserted first because reading past the end of the list with at()
    // would abort the run.
    const QStringList arguments = side.accountArguments();
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments.at(1), QStringLiteral("--port=8443"));
    // The arguments are joined so that a secret in any of them is noticed. A command line can
    // commonly be read by other users of the machine through the process list.
    EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(QStringLiteral("secret-word")));
    EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(QStringLiteral("my key")));
    const struct
    {
        int index;
        const char *option;
        const char *secret;
    } files[] = {{2, "--password-file=", "secret-word"}, {3, "--pvt-key=", "my key"}};
    for (const auto &f : files) {
        ASSERT_TRUE(arguments.at(f.index).startsWith(QLatin1String(f.option))) << qPrintable(arguments.at(f.index));
        // Cutting the option's own length off the argument leaves the bare path of the file.
        QFile file(arguments.at(f.index).mid(qsizetype(qstrlen(f.option))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.option;
        // The comparison is exact, so a line break added after the secret would fail it.
        EXPECT_EQ(file.readAll(), QByteArray(f.secret));
        // The mask keeps the read and write bits of group and others, and all four must be clear.
        // The owner's bits are left out of the check.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions()) << f.option;
    }
    // The user was given as "Acc" and comes back as "acc", and the path asked for follows
    // "::travine" directly.
    EXPECT_EQ(side.remoteSpec(QStringLiteral("/")), QStringLiteral("acc@127.0.0.9::travine/"));

    const struct
    {
        const char *user;
        const char *server;
        // Two rows spoil the user, two the server and two the port. A user starting with dashes
        // could be read as an option, "::" in a host would clash with the separator of the remote
        // spec, and 99999 is above the highest port, 65535.
        const char *port;
    } odd[] = {{"--rsh=evil", "127.0.0.9", ""}, {"acc", "host::other", ""}, {"acc", "a b", ""},
               {"acc", "127.0.0.9", "99999"}, {"acc", "127.0.0.9", "80;x"}, {"", "127.0.0.9", ""}};
    for (const auto &o : odd) {
        // A new side for each row keeps values accepted or refused earlier from affecting the
        // result.
        kavora::app::AppTransferSide refused;
        EXPECT_FALSE(refused.setAccount({{"KavoraUsername", o.user}, {"serverName", o.server}, {"stovasrvrport", o.port},
                                         {"Password", password}},
                                        &refusal))
            << o.user << ' ' << o.server << ' ' << o.port;
        EXPECT_FALSE(refusal.isEmpty());
    }
}

// A link planted in the secrets' folder, where the file goes or where it is
// written first, never carries a secret out: the file outside keeps its
// text and the secret lands in a file of the folder's own.
TEST(StovaOwnRestore, ALinkPlantedInTheSecretsFolderCarriesNoSecretOut)
{
    const QString password = KVStringExtensions::encryptedString(QStringLiteral("secret-word"));
    const QVariantMap account{{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"}, {"Password", password},
                              {"pvtkey", password}};
    kavora::app::AppTransferSide side;
    QString refusal;
    ASSERT_TRUE(side.setAccount(account, &refusal)) << qPrintable(refusal);
    // The first setAccount serves to learn where the password file lies. The second call, on the
    // same side, is expected to write to that same path, which is where the link will be waiting.
    const QString secretFile = side.accountArguments().at(2).mid(qsizetype(qstrlen("--password-file=")));
    const QString folder = QFileInfo(secretFile).absolutePath();
    // The suffix is added to the folder's own path, so this file lies beside the folder and not in
    // it.
    const QString outside = folder + QStringLiteral(".outside");
    for (const QString &planted : {secretFile, secretFile + QStringLiteral(".new")}) {
        SCOPED_TRACE(planted.toStdString());
        QFile target(outside);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write("untouched");
        target.close();
        // A link cannot be made over an existing name, and in the first round the real password
        // file is still there. In the second round there may be nothing to remove, so the result
        // is not checked.
        QFile::remove(planted);
        ASSERT_TRUE(QFile::link(outside, planted));

        ASSERT_TRUE(side.setAccount(account, &refusal)) << qPrintable(refusal);

        QFile read(outside);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), QByteArray("untouched"));
        // This looks at the name itself. Reading alone would follow a link and could not show that
        // it had been replaced.
        EXPECT_FALSE(QFileInfo(secretFile).isSymLink());
        QFile secret(secretFile);
        ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
        EXPECT_EQ(secret.readAll(), QByteArray("secret-word"));
    }
    QFile::remove(outside);
}

// A file chosen itself and found again by the search of its chosen folder:
// the folder is walked through the tool's search, the set goes to the
// engines with each file once, engine one's list holding the first half,
// and the file is counted once in the total, so that the progress the page
// shows reaches the whole.
TEST(StovaOwnRestore, AFolderIsWalkedAndAFileNamedTwiceIsListedAndCountedOnce)
{
    AppTestEnvironment environment;
    const QTemporaryDir folder;
    const QString lists = folder.filePath(QStringLiteral("lists"));
    ASSERT_TRUE(QDir().mkpath(lists));
    // The search of a folder answers two files; a restore run keeps its
    // list and reports each file of it brought back whole.
    const QString tool = TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tool).path()));
    TestFiles::writeScript(
        tool, QStringLiteral("take() { case \"$1\" in --search) search=1;; --o=*) output=\"${1#--o=}\";; "
                             "--files-from=*) list=\"${1#--files-from=}\";; --utf8-cmd=*) "
                             "while IFS= read -r l || [ -n \"$l\" ]; do take \"$l\"; done < \"${1#--utf8-cmd=}\";; esac; }\n"
                             "for arg in \"$@\"; do take \"$arg\"; done\n"
                             "if [ -n \"$search\" ]; then\n"
                             "  echo '<item fname=\"/mac/docs/a.txt\" restype=\"F\" size=\"5\" ref_id=\"1\"/>' >> \"$output\"\n"
                             "  echo '<item fname=\"/mac/docs/b.txt\" restype=\"F\" size=\"7\" ref_id=\"2\"/>' >> \"$output\"\n"
                             "  exit 0\nfi\n"
                             "cp \"$list\" '%1'/\"$(basename \"$list\").$$\"\n"
                             "moved=0\n"
                             "while IFS= read -r f || [ -n \"$f\" ]; do\n"
                             "  case \"$f\" in */a.txt) size=5;; *) size=7;; esac; moved=$((moved + size))\n"
                             "  printf '<item offset=\"1\" size=\"%s\" tottrf_sz=\"%s\" tot_sz=\"%s\" cum_size=\"0\" per=\"100\" "
                             "rate_trf=\"1.00kB/s\" remain_time=\"0\" trf_type=\"FULL\" fname=\"%s\" file_ver=\"1\"/>\\n' "
                             "\"$size\" \"$moved\" \"$size\" \"$f\" >> \"$output\"\n"
                             "done < \"$list\"\n")
                  .arg(lists)
                  .toUtf8());
    const QString into = folder.filePath(QStringLiteral("into"));
    ASSERT_TRUE(QDir().mkpath(into));
    kavora::app::StovaBackupManager manager({{"KavoraUsername", "acc"}, {"serverName", "127.0.0.9"},
                                             {"Password", KVStringExtensions::encryptedString(QStringLiteral("pw"))}});
    manager.setExecutorPath(tool);
    manager.setApplicationSupportFolder(folder.filePath(QStringLiteral("support")));
    manager.setBackupSourceFolder(into);
    manager.setRetryDelayMs(1);
    // Three finds come from this set, a.txt by itself and a.txt and b.txt from the folder, but
    // only two different files.
    manager.setFileFolderSetForOperation({QVariantMap{{"FileName", "/mac/docs/a.txt"}, {"FileType", "File"}, {"fileSize", "5"}},
                                          QVariantMap{{"FileName", "/mac/docs"}, {"FileType", "Folder"}}});
    std::string last;
    QObject::connect(&manager, &kavora::app::StovaBackupManager::progressReceived,
                     [&](const QVariantMap &record) { last = record.value(QStringLiteral("percentage")).toString().toStdString(); });
    // Empty until restoreEnded arrives, so that any outcome value, zero included, can be told from
    // a run still going.
    std::optional<int> outcome;
    QObject::connect(&manager, &kavora::app::StovaBackupManager::restoreEnded, [&](int ended, const QString &) { outcome = ended; });
    QString refusal;
    // Both signals are connected before the start, so none sent early is missed.
    ASSERT_TRUE(manager.startRestore(&refusal)) << qPrintable(refusal);
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_EQ(*outcome, int(kavora::stova::StovaBackupManager::Outcome::Done)) << qPrintable(manager.failures().join('\n'));
    EXPECT_EQ(manager.filesConsidered(), 2);
    // The total must be 5 + 7 = 12. With a.txt counted twice it would be 17, and the progress
    // would stop near 70.
    EXPECT_EQ(last, "100") << "the progress reaches the whole";
    QStringList given;
    for (const QString &name : QDir(lists).entryList(QDir::Files, QDir::Name))
        given << QString::fromUtf8(TestFiles::read(lists + QLatin1Char('/') + name)).trimmed();
    // The copies are named after process numbers, so their order says nothing about the files. A
    // list with two files would stay one entry with a line break inside and fail the comparison.
    given.sort();
    EXPECT_EQ(given, (QStringList{QStringLiteral("/mac/docs/a.txt"), QStringLiteral("/mac/docs/b.txt")}))
        << "each engine a list of one file, each file once";
}
