/*
 * Two classes are tested here: one splits backup paths over numbered list files in a work folder,
 * the other turns a run's inputs into the client's argument vector. The lists are written first
 * and then handed out in number order by take(), while pathOf() gives a list's place from its
 * number alone. The argument tests touch no files: they fill an Inputs value, build the vector and
 * compare its options and its last two entries, the source and the remote. A refusal shows as an
 * empty vector together with a filled reason.
 */
#include "KavoraDaemon/Foundations/KVClassicCommandLine.h"
#include "KavoraDaemon/ClassicDriver/KVClassicListFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/Support/TestFiles.h"

#include <gtest/gtest.h>

// Lists hold at most their share of paths, joined by line feeds without a
// final one, numbered on across writes and handed out once each.
TEST(ClassicListFiles, NumberedListsHandedOutOnce)
{
    // With a share of 2, the first write's three paths fill list 0 with two and list 1 with one.
    QTemporaryDir folder;
    KVClassicListFiles lists(folder.path(), 2);
    QString error;
    ASSERT_TRUE(lists.write({QStringLiteral("/home/ann/a"), QStringLiteral("/home/ann/b"), QStringLiteral("/home/ann/é c")}, &error))
        << error.toStdString();
    // A later write starts a new list instead of topping up the last one: list 1 still has room
    // for a path, yet d goes to list 2.
    ASSERT_TRUE(lists.write({QStringLiteral("/home/ann/d")}, &error));
    EXPECT_EQ(lists.written(), 3);
    EXPECT_EQ(TestFiles::readOrMissing(lists.pathOf(0)), QByteArray("/home/ann/a\n/home/ann/b"));
    EXPECT_EQ(TestFiles::readOrMissing(lists.pathOf(1)), QStringLiteral("/home/ann/é c").toUtf8());
    EXPECT_EQ(TestFiles::readOrMissing(lists.pathOf(2)), QByteArray("/home/ann/d"));
    EXPECT_EQ(lists.take(), lists.pathOf(0));
    EXPECT_EQ(lists.take(), lists.pathOf(1));
    EXPECT_EQ(lists.take(), lists.pathOf(2));
    // An empty path is how take() says that no list is left, so a caller can loop until it gets
    // one.
    EXPECT_TRUE(lists.take().isEmpty());
}

// The work folder is handed to the profile's user: a link he plants where
// the next list goes is replaced by the list, and what it points at stays
// as it was.
TEST(ClassicListFiles, ALinkPlantedAtTheNextListIsReplacedNotFollowed)
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("kept"));
    {
        // The inner scope closes the file, so its bytes are on disk before the list is written and
        // the target is read back.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    KVClassicListFiles lists(folder.path(), 2);
    // The link can be planted because pathOf(0) gives the name before anything was written there.
    ASSERT_TRUE(QFile::link(target, lists.pathOf(0)));
    QString error;
    ASSERT_TRUE(lists.write({QStringLiteral("/home/ann/a")}, &error)) << error.toStdString();
    // Reading the list's path would give the same bytes if the link had been followed, so only
    // this check and the one on the target tell replacing from following.
    EXPECT_FALSE(QFileInfo(lists.pathOf(0)).isSymLink());
    EXPECT_EQ(TestFiles::readOrMissing(lists.pathOf(0)), QByteArray("/home/ann/a"));
    EXPECT_EQ(TestFiles::readOrMissing(target), QByteArray("kept"));
}

// A write that fails leaves no trace in the object: the count stays at zero and take() has nothing
// to give, so no engine is started on a list that does not exist.
TEST(ClassicListFiles, UnwritableFolderIsReported)
{
    KVClassicListFiles lists(QStringLiteral("/nonexistent-classic-folder"), 2);
    QString error;
    EXPECT_FALSE(lists.write({QStringLiteral("/a")}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("cannot write the list file"))) << error.toStdString();
    EXPECT_EQ(lists.written(), 0);
    EXPECT_TRUE(lists.take().isEmpty());
}

// Ann's account on the server's own port.
static KVClassicCommandLine::Inputs annOnTheServer()
{
    KVClassicCommandLine::Inputs inputs;
    inputs.executable = QStringLiteral("/usr/lib/kavora/client");
    // The capital letter matters: it shows in the remote whether the name was lower-cased.
    inputs.accountName = QStringLiteral("Ann");
    inputs.server = QStringLiteral("storage.kavora.test");
    inputs.port = QStringLiteral("65368");
    return inputs;
}

// The remote has the form user@host::module. With the engine left at its default the account is
// lower-cased, so Ann becomes ann@, while engine 2 keeps it as typed. With SSL the host becomes
// localhost and the port is the one given in the inputs, although the server field still holds the
// real host.
TEST(ClassicCommandLine, DirectAndTunnelledRemotes)
{
    KVClassicCommandLine::Inputs inputs = annOnTheServer();
    inputs.listFile = QStringLiteral("/var/lib/kavora/w/BackupSet_0.txt");
    inputs.errorFile = QStringLiteral("/var/lib/kavora/w/error1");
    inputs.outputFile = QStringLiteral("/var/lib/kavora/w/out1");
    QString refused;
    const QStringList direct = KVClassicCommandLine::rsyncBackupArguments(inputs, &refused);
    ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
    EXPECT_EQ(direct.first(), inputs.executable);
    // Entry 0 is the executable, so the fixed options are entries 1 to 8, compared in their exact
    // order.
    EXPECT_EQ(direct.mid(1, 8), (QStringList{"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900"}));
    EXPECT_TRUE(direct.contains(QStringLiteral("--port=65368")));
    EXPECT_TRUE(direct.contains(QStringLiteral("--files-from=/var/lib/kavora/w/BackupSet_0.txt")));
    EXPECT_TRUE(direct.contains(QStringLiteral("--errlog-from=/var/lib/kavora/w/error1")));
    // Without a source of its own the run reads from the root, which suits lists of absolute
    // paths.
    EXPECT_EQ(direct.at(direct.size() - 2), QStringLiteral("/"));
    EXPECT_EQ(direct.last(), QStringLiteral("ann@storage.kavora.test::travine"));
    inputs.engine = 2;
    EXPECT_EQ(KVClassicCommandLine::rsyncBackupArguments(inputs, &refused).last(), QStringLiteral("Ann@storage.kavora.test::travine"));
    inputs.useSSL = true;
    inputs.port = QStringLiteral("43720");
    const QStringList tunnelled = KVClassicCommandLine::rsyncBackupArguments(inputs, &refused);
    EXPECT_EQ(tunnelled.last(), QStringLiteral("Ann@localhost::travine"));
    EXPECT_TRUE(tunnelled.contains(QStringLiteral("--port=43720")));
}

// A daemon upload sends a staged folder into a folder of the module, and
// reads no output of the client.
TEST(ClassicCommandLine, AnUploadNamesItsFolderAndItsPlaceInTheModuleWithoutAnOutputFile)
{
    KVClassicCommandLine::Inputs inputs = annOnTheServer();
    inputs.listFile = QStringLiteral("/var/lib/kavora/u/BAckup_01.txt");
    inputs.errorFile = QStringLiteral("/var/lib/kavora/u/TEMP1/error.rtf");
    inputs.source = QStringLiteral("/var/lib/kavora/u/TEMP1/");
    inputs.remotePath = QStringLiteral("/backup_restore_logs_do_not_delete/");
    QString refused;
    const QStringList upload = KVClassicCommandLine::rsyncBackupArguments(inputs, &refused);
    ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
    // The output file was left unset, and its option must then be missing altogether, not passed
    // with an empty value.
    EXPECT_TRUE(upload.filter(QStringLiteral("--o=")).isEmpty()) << upload.join(QLatin1Char(' ')).toStdString();
    // The remote path is joined straight to the module name, so its own leading slash is the
    // separator between them.
    EXPECT_EQ(upload.mid(upload.size() - 2),
              (QStringList{"/var/lib/kavora/u/TEMP1/", "ann@storage.kavora.test::travine/backup_restore_logs_do_not_delete/"}));
}

// Names and servers from the login details never reach the argument vector
// unless they are what they must be.
TEST(ClassicCommandLine, RefusesValuesThatWouldBecomeOptionsOrHosts)
{
    // Each row spoils one value: a leading dash would read as an option, a colon or a line feed
    // does not belong in a name or host, and a port must be a plain number above zero.
    const struct
    {
        const char *account, *server, *port;
    } cases[] = {
        {"-e/bin/sh", "storage.kavora.test", "65368"},
        {"ann:x", "storage.kavora.test", "65368"},
        {"ann", "storage.test\nexec=/bin/sh", "65368"},
        {"ann", "-oProxy", "65368"},
        {"ann", "storage.kavora.test", "0"},
        {"ann", "storage.kavora.test", "65368;"},
    };
    for (const auto &row : cases) {
        KVClassicCommandLine::Inputs inputs;
        inputs.executable = QStringLiteral("/usr/lib/kavora/client");
        inputs.accountName = QString::fromUtf8(row.account);
        inputs.server = QString::fromUtf8(row.server);
        inputs.port = QString::fromUtf8(row.port);
        QString refused;
        EXPECT_TRUE(KVClassicCommandLine::rsyncBackupArguments(inputs, &refused).isEmpty()) << row.account << " " << row.server;
        EXPECT_FALSE(refused.isEmpty());
    }
}
