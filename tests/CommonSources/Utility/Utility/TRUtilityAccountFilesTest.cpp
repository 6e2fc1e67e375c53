/*
 * Runs the account helpers of TRUtility on a temporary file tree and checks what they answer and
 * what they leave on disk. Nearly every test first builds an AccountTree, which supplies the
 * passwd and group entries, the console user and the machine identifier. The test then asks the
 * tree for the path of a key, writes a property list or a plain file there and calls the helper.
 * Many helpers are asked before the file exists, with it, and with a changed value, so both the
 * default and the reading are pinned down.
 */
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tree with the console user alice (uid 1001) and a stored machine identifier.
class AccountTree
{
public:
    // The initialisers save the variable before the body overwrites it. Whether it was set is kept
    // apart from its value, so that the destructor can remove a variable that was unset instead of
    // leaving it empty.
    AccountTree() : mPrevious(qgetenv("KAVORA_CONSOLE_USER")), mHadPrevious(qEnvironmentVariableIsSet("KAVORA_CONSOLE_USER"))
    {
        // The uid and the gid differ, so a check of a file's owner and group also notices the two
        // being swapped.
        root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1001:1002::/home/alice:/bin/sh\n");
        root.writeFile(QStringLiteral("etc/group"), "alice:x:1002:\n");
        QDir().mkpath(home());
        QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora")));
        qputenv("KAVORA_CONSOLE_USER", "alice");
        setMachine(QStringLiteral("MACHINE-ONE"));
    }
    ~AccountTree()
    {
        if (mHadPrevious)
            qputenv("KAVORA_CONSOLE_USER", mPrevious);
        else
            qunsetenv("KAVORA_CONSOLE_USER");
    }
    QString home() const { return root.filePath(QStringLiteral("home/alice")); }
    // Overwrites the stored identifier, which lets a test turn into another computer halfway
    // through and back again.
    void setMachine(const QString &id) const
    {
        PropertyList::writeFile(TRLocalizedString(QStringLiteral("RootMachineInfoPath")), QVariantMap{{"machineId", id}});
    }
    // The path of a key, its folder made; folders made in alice's home are
    // hers, as the application makes them.
    QString path(const char *key, const QStringList &arguments) const
    {
        const QString value = TRLocalizedPath(QLatin1String(key), arguments);
        QDir().mkpath(QFileInfo(value).absolutePath());
        // Only root may give folders away, and only paths below alice's home qualify. The loop
        // goes from the file's folder up through its parents and ends when the parent is shorter
        // than the home: for home/alice/a/b/file it changes b, a and alice, and leaves home alone.
        if (geteuid() == 0 && value.startsWith(home() + QLatin1Char('/')))
            for (QString folder = QFileInfo(value).absolutePath(); folder.size() >= home().size();
                 folder = QFileInfo(folder).path())
                (void)::chown(QFile::encodeName(folder).constData(), 1001, 1002);
        return value;
    }

    TempRoot root;

private:
    QByteArray mPrevious;
    bool mHadPrevious;
};

} // namespace

TEST(TRUtilityAccountFiles, StorageServerPort)
{
    AccountTree tree;
    // With no login details on disk the port is the default 443, and an account missing from the
    // passwd file gets the same answer instead of an error.
    EXPECT_EQ(TRUtility::getStovaSrvPort(QStringLiteral("alice")), QStringLiteral("443"));
    EXPECT_EQ(TRUtility::getStovaSrvPort(QStringLiteral("nobody-known")), QStringLiteral("443"));

    const QString details = TRUtility::pathForApplicationFile(QStringLiteral("alice"));
    EXPECT_TRUE(details.startsWith(tree.home() + QLatin1Char('/'))) << details.toStdString();
    // The helper returns the standardized form of the path, so the expected value has to be
    // standardized too before they are compared.
    EXPECT_EQ(details, KVStringExtensions::stringByStandardizingPath(
                           TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {tree.home()})));
    QDir().mkpath(QFileInfo(details).absolutePath());
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{"stovasrvrport", QStringLiteral("8443")}}));
    EXPECT_EQ(TRUtility::getStovaSrvPort(QStringLiteral("alice")), QStringLiteral("8443"));
}

TEST(TRUtilityAccountFiles, DedupFileIndexIsCreatedForTheConsoleUser)
{
    AccountTree tree;
    // Asking for the path here also makes its folder, owned by alice when the test runs as root;
    // the file itself does not exist yet.
    const QString path = tree.path("FileIndexPathForDedupUser", {tree.home(), QStringLiteral("bob")});
    // The first read creates the file with the index "0", which the checks below find on disk.
    EXPECT_EQ(TRUtility::getFileIndexForDedupUser(QStringLiteral("bob")), QStringLiteral("0"));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(PropertyList::readFile(path).toMap().value("FILE_INDEX_FOR_DEDUP_USER").toString(), QStringLiteral("0"));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file-type bits of st_mode; what remains must be read and write for the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Without root the file cannot be handed to another user, so the ownership is checked only
    // when running as root.
    if (geteuid() == 0) {
        EXPECT_EQ(info.st_uid, 1001u);
        EXPECT_EQ(info.st_gid, 1002u);
    }

    TRUtility::setFileIndexForDedupUser(QStringLiteral("bob"), QStringLiteral("42"));
    EXPECT_EQ(TRUtility::getFileIndexForDedupUser(QStringLiteral("bob")), QStringLiteral("42"));
    // The default "0" belongs to a missing file only: a file that exists without the index key
    // gives a null text.
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"other", 1}}));
    EXPECT_TRUE(TRUtility::getFileIndexForDedupUser(QStringLiteral("bob")).isNull());
}

TEST(TRUtilityAccountFiles, AccountTypeFlags)
{
    // One call drives both answers. The test needs no AccountTree, and it ends with the flags off.
    TRUtility::setUserTypeWithDedupServerState(true);
    EXPECT_TRUE(TRUtility::isDedupServer());
    EXPECT_TRUE(TRUtility::isDedupUser());
    TRUtility::setUserTypeWithDedupServerState(false);
    EXPECT_FALSE(TRUtility::isDedupServer());
    EXPECT_FALSE(TRUtility::isDedupUser());
}

TEST(TRUtilityAccountFiles, RetainAndThumbnailSwitches)
{
    AccountTree tree;
    EXPECT_FALSE(TRUtility::shouldRetainLogs());
    EXPECT_FALSE(TRUtility::shouldRetainCoreOperationFiles());
    const QString retain = TRLocalizedString(QStringLiteral("RetainDetailsFile"));
    // Only the text "1" switches these on; the number 1 and the text "yes" both count as off, so
    // the stored type matters as well as the value.
    const std::tuple<QVariant, bool> cases[] = {
        {QStringLiteral("1"), true}, {QStringLiteral("0"), false}, {1, false}, {QStringLiteral("yes"), false}};
    for (const auto &[value, expected] : cases) {
        // The file is rewritten in every pass and the answers must follow it, so a value
        // remembered from an earlier pass would fail here.
        ASSERT_TRUE(PropertyList::writeFile(retain, QVariantMap{{"ShouldRetainLogs", value},
                                                                {"ShouldRetainCoreOperationFiles", value}}));
        EXPECT_EQ(TRUtility::shouldRetainLogs(), expected) << value.toString().toStdString();
        EXPECT_EQ(TRUtility::shouldRetainCoreOperationFiles(), expected);
    }

    EXPECT_FALSE(TRUtility::shouldDisableThumbnailBackup());
    const QString clu = TRLocalizedString(QStringLiteral("RunCLUCommand"));
    // This switch is stored as a number, unlike the two above: 0 leaves thumbnails on and 3
    // disables them, so the value need not be exactly 1.
    ASSERT_TRUE(PropertyList::writeFile(clu, QVariantMap{{"shouldDisableThumb", 0}}));
    EXPECT_FALSE(TRUtility::shouldDisableThumbnailBackup());
    ASSERT_TRUE(PropertyList::writeFile(clu, QVariantMap{{"shouldDisableThumb", 3}}));
    EXPECT_TRUE(TRUtility::shouldDisableThumbnailBackup());

    // The daemon leaves the thin-client branches off whatever the marker says.
    ASSERT_TRUE(PropertyList::writeFile(TRLocalizedString(QStringLiteral("ThinClientFilePath")),
                                        QVariantMap{{"IsThinClient", true}}));
    EXPECT_FALSE(TRUtility::isThinClient());
}

TEST(TRUtilityAccountFiles, LoginDetailsSwitches)
{
    AccountTree tree;
    // The two defaults differ: without login details polling is followed, but the user is not a
    // dedup user.
    EXPECT_TRUE(TRUtility::shouldFollowPollingFlowForUser(QStringLiteral("bob"), QStringLiteral("alice")));
    EXPECT_FALSE(TRUtility::isRealDedupUser(QStringLiteral("bob"), QStringLiteral("alice")));
    const QString details = tree.path("LoginDetailsFilePath", {tree.home(), QStringLiteral("bob")});
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{"remote_manage_websock_server", QStringLiteral("YES")},
                                                             {"dedup_enabled", true}}));
    EXPECT_TRUE(TRUtility::shouldFollowPollingFlowForUser(QStringLiteral("bob"), QStringLiteral("alice")));
    EXPECT_TRUE(TRUtility::isRealDedupUser(QStringLiteral("bob"), QStringLiteral("alice")));
    // Only the upper-case "YES" counts. As a missing file also gives true, this is the case that
    // proves the value is really read.
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{"remote_manage_websock_server", QStringLiteral("yes")}}));
    EXPECT_FALSE(TRUtility::shouldFollowPollingFlowForUser(QStringLiteral("bob"), QStringLiteral("alice")));
}

TEST(TRUtilityAccountFiles, MachinesDeletedOnTheDashboard)
{
    AccountTree tree;
    const QString list = tree.path("RemoteManageInfoPath", {tree.home()});
    // The two entries differ only in the machine identifier, so an entry for another machine of
    // the same user must neither count as a deletion nor be removed.
    const QVariantMap mine{{"cname", QStringLiteral("bob")}, {"pname", QStringLiteral("alice")}, {"mid", QStringLiteral("MACHINE-ONE")}};
    const QVariantMap other{{"cname", QStringLiteral("bob")}, {"pname", QStringLiteral("alice")}, {"mid", QStringLiteral("OTHER")}};
    ASSERT_TRUE(PropertyList::writeFile(list, QVariantList{other, mine, mine}));
    EXPECT_TRUE(TRUtility::isMachineDeletedForUser(QStringLiteral("bob"), QStringLiteral("alice")));
    EXPECT_FALSE(TRUtility::isMachineDeletedForUser(QStringLiteral("carol"), QStringLiteral("alice")));

    // Each call takes out one matching entry: {other, mine, mine} becomes {other, mine}, and the
    // second call leaves {other}. The machine counts as deleted until the last match is gone.
    TRUtility::removeMachineDeleteEntryForUser(QStringLiteral("bob"), QStringLiteral("alice"));
    EXPECT_EQ(PropertyList::readFile(list).toList(), QVariantList({other, mine}));
    TRUtility::removeMachineDeleteEntryForUser(QStringLiteral("bob"), QStringLiteral("alice"));
    EXPECT_FALSE(TRUtility::isMachineDeletedForUser(QStringLiteral("bob"), QStringLiteral("alice")));
    EXPECT_EQ(PropertyList::readFile(list).toList(), QVariantList({other}));
}

TEST(TRUtilityAccountFiles, TrustFileRoundTripPerComputer)
{
    AccountTree tree;
    const QString user = QStringLiteral("bob@example.com");
    EXPECT_FALSE(TRUtility::readTrustInfoForUser(user));

    TRUtility::updateTrustInfoForUser(user, 1);
    // The key takes the user twice, once for the folder and once, with "_sec" added, for the
    // archive.
    const QString archive = TRLocalizedPath(QStringLiteral("macInfoPath"), {user, user + QStringLiteral("_sec")});
    ASSERT_TRUE(QFileInfo::exists(archive)) << archive.toStdString();
    EXPECT_TRUE(TRUtility::readTrustInfoForUser(user));
    // Nothing decoded is left beside the archive.
    EXPECT_EQ(QDir(QFileInfo(archive).absolutePath()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList({QFileInfo(archive).fileName()}));
    EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral("Temp")));

    // Another computer has another identifier and is not trusted.
    tree.setMachine(QStringLiteral("MACHINE-TWO"));
    // The archive is still on disk; only the identifier has changed, and that alone turns the
    // answer to no.
    EXPECT_FALSE(TRUtility::readTrustInfoForUser(user));
    tree.setMachine(QStringLiteral("MACHINE-ONE"));

    // Writing 0 withdraws the trust, and a later 1 must bring it back, so an existing archive has
    // to be replaced in either direction.
    TRUtility::updateTrustInfoForUser(user, 0);
    EXPECT_FALSE(TRUtility::readTrustInfoForUser(user));
    TRUtility::updateTrustInfoForUser(user, 1);
    EXPECT_TRUE(TRUtility::readTrustInfoForUser(user));

    TRUtility::updateTrustInfoForUser(QString(), 1); // no user: nothing happens
    EXPECT_FALSE(TRUtility::readTrustInfoForUser(QString()));
    // A name that would climb out of the trust folder writes nothing.
    const QString climbing = QStringLiteral("../../escape");
    // With the pattern "/var/lib/kavora/%@/TrustInfo/%@" the first name would lead to var/escape,
    // and the second from its TrustInfo folder up to var/escape_sec, which is the first place
    // checked below.
    TRUtility::updateTrustInfoForUser(climbing, 1);
    EXPECT_FALSE(QFileInfo::exists(tree.root.filePath(QStringLiteral("var/escape_sec"))));
    EXPECT_FALSE(QFileInfo::exists(tree.root.filePath(QStringLiteral("escape_sec"))));
    EXPECT_FALSE(TRUtility::readTrustInfoForUser(climbing));
}

TEST(TRUtilityAccountFiles, TrustFileWithAnotherPasswordReadsNoAndStays)
{
    AccountTree tree;
    const QString alice = QStringLiteral("alice-account");
    const QString eve = QStringLiteral("eve-account");
    TRUtility::updateTrustInfoForUser(eve, 1);
    const QString eveArchive = TRLocalizedPath(QStringLiteral("macInfoPath"), {eve, eve + QStringLiteral("_sec")});
    const QString aliceArchive = TRLocalizedPath(QStringLiteral("macInfoPath"), {alice, alice + QStringLiteral("_sec")});
    // Only eve's folder was made by the update above, and QFile::copy does not create folders, so
    // alice's must be made first.
    QDir().mkpath(QFileInfo(aliceArchive).absolutePath());
    ASSERT_TRUE(QFile::copy(eveArchive, aliceArchive)); // sealed with eve's password
    EXPECT_FALSE(TRUtility::readTrustInfoForUser(alice));
    EXPECT_TRUE(QFileInfo::exists(aliceArchive));

    QFile broken(aliceArchive);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A second way to fail: now the content is no archive at all, where before it was a whole one
    // with the wrong password. In both cases the answer is no and the file stays.
    broken.write("not a zip archive");
    broken.close();
    EXPECT_FALSE(TRUtility::readTrustInfoForUser(alice));
    EXPECT_TRUE(QFileInfo::exists(aliceArchive));
}

TEST(TRUtilityAccountFiles, MirrorDatabasesWhileDownloading)
{
    AccountTree tree;
    const QString user = QStringLiteral("bob");
    const QString folder = tree.path("LDB_NEW_DEDUP", {user}) + QLatin1Char('/');
    // The path of this key is itself a folder, and tree.path makes only the parent of what it
    // returns.
    QDir().mkpath(folder);
    EXPECT_FALSE(TRUtility::isAccountDBDownloadedForUser(user));
    // TempRoot::writeFile is given paths relative to its root, so the absolute path of a key is
    // converted first.
    tree.root.writeFile(QDir(tree.root.path()).relativeFilePath(folder + user + QStringLiteral("_account.tr")), "db");
    EXPECT_TRUE(TRUtility::isAccountDBDownloadedForUser(user));
    EXPECT_FALSE(TRUtility::isRepoDBDownloadedForUser(user));

    const QString marker = tree.path("AccountDBTempTextFile", {user});
    // The marker is empty: its presence alone says that the download is still running, and it
    // outweighs the database file that is already there.
    tree.root.writeFile(QDir(tree.root.path()).relativeFilePath(marker), "");
    EXPECT_FALSE(TRUtility::isAccountDBDownloadedForUser(user));

    // The account marker is still in place, yet the repo database counts as downloaded, so the
    // marker holds back only the account database.
    tree.root.writeFile(QDir(tree.root.path()).relativeFilePath(folder + user + QStringLiteral("_repo.tr")), "db");
    EXPECT_TRUE(TRUtility::isRepoDBDownloadedForUser(user));
}

TEST(TRUtilityAccountFiles, PrivateKeyFilesAreDescrambled)
{
    AccountTree tree;
    const QString user = QStringLiteral("bob");
    EXPECT_TRUE(TRUtility::privateKeyEncodedStringForUser(user).isNull());

    const QString rootFolder = TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"));
    // The last two characters take more than one byte in UTF-8, and the second lies outside
    // Latin-1, so an encoding mistake on the way to the file and back would show.
    const QString plainKey = QStringLiteral("my-private-key-ü水");
    const QString folder = rootFolder + QLatin1Char('/') + user;
    QDir().mkpath(folder);
    ASSERT_TRUE(KVStringExtensions::saveToFile(KVStringExtensions::encryptedString(plainKey),
                                               folder + QStringLiteral("/D3E9A0E3B5H5C2O0")));
    EXPECT_EQ(TRUtility::privateKeyEncodedStringForUser(user), plainKey);

    // With the key-list marker present the other file holds the key.
    const QString marker = KVStringExtensions::stringByStandardizingPath(tree.path("EncKeyPath", {user})) + QStringLiteral("ENCL");
    tree.root.writeFile(QDir(tree.root.path()).relativeFilePath(marker), "");
    // The first key file is still there, but once the marker exists it is no longer used, not even
    // as a fallback for the missing second file.
    EXPECT_TRUE(TRUtility::privateKeyEncodedStringForUser(user).isNull());
    ASSERT_TRUE(KVStringExtensions::saveToFile(KVStringExtensions::encryptedString(QStringLiteral("second")),
                                               folder + QStringLiteral("/V2P0L3M6K9A2U1F3BYZY")));
    EXPECT_EQ(TRUtility::privateKeyEncodedStringForUser(user), QStringLiteral("second"));
}

TEST(TRUtilityAccountFiles, WifiDeviceAndOlderServerNames)
{
    AccountTree tree;
    EXPECT_FALSE(TRUtility::isKavoraWifiDiskForProfile(QStringLiteral("alice")));
    const QString address = tree.path("WifiDeviceAddress", {tree.home()});
    // The helper compares the content of this file with the device's own address; any other
    // address, as in the second write, means no.
    tree.root.writeFile(QDir(tree.root.path()).relativeFilePath(address), TRUtility::kavoraWifiDeviceAddress().toUtf8());
    EXPECT_TRUE(TRUtility::isKavoraWifiDiskForProfile(QStringLiteral("alice")));
    tree.root.writeFile(QDir(tree.root.path()).relativeFilePath(address), "192.168.1.1");
    EXPECT_FALSE(TRUtility::isKavoraWifiDiskForProfile(QStringLiteral("alice")));

    // The daemon reads the file as root: a link the user planted there to a
    // file holding the device's address, or a FIFO that would hold the
    // reader forever, reads as no file.
    const QString elsewhere = tree.root.writeFile(QStringLiteral("var/lib/kavora/address"),
                                                  TRUtility::kavoraWifiDeviceAddress().toUtf8());
    // Neither a link nor a FIFO can be created over an existing name, so the file has to go first.
    // The link's target holds the matching address, so following the link would give true.
    ASSERT_TRUE(QFile::remove(address));
    ASSERT_TRUE(QFile::link(elsewhere, address));
    EXPECT_FALSE(TRUtility::isKavoraWifiDiskForProfile(QStringLiteral("alice")));
    ASSERT_TRUE(QFile::remove(address));
    // A reader that opened this in the usual blocking way would hang the test here instead of
    // failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(address).constData(), 0666), 0);
    EXPECT_FALSE(TRUtility::isKavoraWifiDiskForProfile(QStringLiteral("alice")));

    EXPECT_TRUE(TRUtility::getServername1(QStringLiteral("unknown.host")).isNull());
    EXPECT_TRUE(TRUtility::getServername1(QString()).isNull());
    // The text lists pairs as "old=new" joined by semicolons: "web1.old.invalid=www1.new.invalid"
    // must turn web1.old.invalid into www1.new.invalid. A host that is not listed gives a null
    // text.
    const QStringList pairs = TRLocalizedString(QStringLiteral("OlderWebServerHostPairs")).split(QLatin1Char(';'));
    ASSERT_FALSE(pairs.isEmpty());
    for (const QString &pair : pairs)
        EXPECT_EQ(TRUtility::getServername1(pair.section(QLatin1Char('='), 0, 0)), pair.section(QLatin1Char('='), 1));
}

TEST(TRUtilityAccountFiles, WifiDriveListOfTheConsoleUser)
{
    AccountTree tree;
    const QString list = tree.path("WifdIvivaPath", {tree.home()});
    const QString destination = tree.path("DestinationDrivePath", {tree.home(), QStringLiteral("bob")});
    // The destination is a full path while the list holds bare names, so "/media/alice/HomeDrive"
    // has to match the entry "HomeDrive".
    tree.root.writeFile(QDir(tree.root.path()).relativeFilePath(destination), "/media/alice/HomeDrive");
    EXPECT_FALSE(TRUtility::isWifiDiskForUser(QStringLiteral("bob"))); // no list

    // A single text is turned into a one-element list and written back.
    ASSERT_TRUE(PropertyList::writeFile(list, QVariantMap{{"WifdIviva", QStringLiteral("HomeDrive")}}));
    EXPECT_TRUE(TRUtility::isWifiDiskForUser(QStringLiteral("bob")));
    EXPECT_EQ(PropertyList::readFile(list).toMap().value("WifdIviva").toList(), QVariantList({QStringLiteral("HomeDrive")}));

    // The destination is unchanged, but its drive is no longer listed, so the answer turns to no.
    ASSERT_TRUE(PropertyList::writeFile(list, QVariantMap{{"WifdIviva", QVariantList{QStringLiteral("Other")}}}));
    EXPECT_FALSE(TRUtility::isWifiDiskForUser(QStringLiteral("bob")));
}
