// Attribute lists of a backup store folder: only "user." attributes are
// kept and put back, links are not followed, and a store folder is found
// only by a component of exactly its name.
#include "KavoraDaemon/OperationInputs/ClientKVXattrBackupManager.h"
#include "KavoraDaemon/OperationInputs/KVXattrWrapper.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManager.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(AttributeLists, StoreAndResetCarryUserAttributesOnly)
{
    TempRoot root;
    // The profile's user, whose rights the lists are written and read with.
    root.writeFile(QStringLiteral("etc/passwd"), "keeper:x:0:0::/root:/bin/sh\n");
    const QString store = root.filePath(QStringLiteral("Backups.backupdb"));
    root.writeFile(QStringLiteral("Backups.backupdb/file.txt"), "f");
    root.writeFile(QStringLiteral("Backups.backupdb/Latest/inner.txt"), "i");
    root.writeFile(QStringLiteral("Backups.backupdb/Latest/bare.txt"), "b");
    ASSERT_TRUE(QFile::link(QStringLiteral("file.txt"), store + QStringLiteral("/Latest/link")));
    ASSERT_TRUE(KVXattrWrapper::setData("blue", QStringLiteral("user.color"), store + "/file.txt", false));
    ASSERT_TRUE(KVXattrWrapper::setData(QByteArray("\0x", 2), QStringLiteral("user.zero"), store + "/Latest/inner.txt", false));
    EXPECT_FALSE(KVXattrWrapper::setData("v", QStringLiteral("trusted.x"), store + "/file.txt", false));

    const QString staging = root.filePath(QStringLiteral("staging"));
    QDir().mkpath(staging);
    const ClientKVXattrBackupManager lists{QStringLiteral("keeper")};
    lists.storeXattributesForTimeMachine(store, staging);
    EXPECT_EQ(QDir(staging).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".__Latest.idxlist", ".__file.txt.idxlist"}));
    const QVariantMap latest = PropertyList::readFile(staging + "/.__Latest.idxlist").toMap();
    EXPECT_EQ(latest.keys(), (QStringList{"Latest", "bare.txt", "inner.txt", "link"}));
    EXPECT_TRUE(latest.value("bare.txt").toMap().isEmpty());
    EXPECT_TRUE(latest.value("link").toMap().isEmpty()); // the link's own attributes, not its target's
    EXPECT_EQ(latest.value("inner.txt").toMap().value("user.zero").toByteArray(), QByteArray("\0x", 2));

    // Back on a copy without attributes, with a list that also names other
    // namespaces.
    const QString copy = root.filePath(QStringLiteral("copy/Backups.backupdb"));
    root.writeFile(QStringLiteral("copy/Backups.backupdb/file.txt"), "f");
    root.writeFile(QStringLiteral("copy/Backups.backupdb/Latest/inner.txt"), "i");
    QFile::copy(staging + "/.__Latest.idxlist", copy + "/.__Latest.idxlist");
    PropertyList::writeFile(copy + "/.__file.txt.idxlist",
                            QVariantMap{{"file.txt", QVariantMap{{"user.color", QByteArray("blue")},
                                                                 {"security.selinux", QByteArray("x")},
                                                                 {"system.posix_acl_access", QByteArray("y")}}}});
    EXPECT_EQ(lists.resetXattributesForTimeMachine(copy), (QStringList{"security.selinux", "system.posix_acl_access"}));
    EXPECT_EQ(KVXattrWrapper::allXattributes(copy + "/file.txt", false),
              (KVXattrWrapper::Attributes{{"user.color", "blue"}}));
    EXPECT_EQ(KVXattrWrapper::dataForKey("user.zero", copy + "/Latest/inner.txt", false), QByteArray("\0x", 2));
    EXPECT_EQ(QDir(copy).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList{"file.txt"});
    // A folder without lists is left as it is.
    EXPECT_TRUE(lists.resetXattributesForTimeMachine(store).isEmpty());
    EXPECT_EQ(KVXattrWrapper::allKeysAtPath(store + "/file.txt", false), QStringList{"user.color"});
}

// The marker counts only in a value, spelt exactly, anywhere in it; a link
// is judged by its target when asked to follow it.
TEST(AttributeLists, ATemporaryFileIsOneWithTheMarkerInAnAttributeValue)
{
    TempRoot root;
    struct Case
    {
        const char *file;
        const char *name;
        QByteArray value;
        bool temporary;
    } cases[] = {
        {"marked.txt", "user.state", "brokMACS", true},
        {"inside.txt", "user.origin", "saved by brokMACS editor", true},
        {"second.txt", "user.b", "brokMACS", true},
        {"case.txt", "user.state", "BROKMACS", false},
        {"named.txt", "user.brokMACS", "x", false},
        {"plain.txt", nullptr, {}, false},
    };
    root.writeFile(QStringLiteral("second.txt"), "f");
    ASSERT_TRUE(KVXattrWrapper::setData("first", QStringLiteral("user.a"), root.filePath("second.txt"), false));
    for (const Case &c : cases) {
        const QString path = root.filePath(QLatin1String(c.file));
        if (!QFile::exists(path))
            root.writeFile(QLatin1String(c.file), "f");
        if (c.name)
            ASSERT_TRUE(KVXattrWrapper::setData(c.value, QLatin1String(c.name), path, false)) << c.file;
        EXPECT_EQ(KVXattrWrapper::isTemporaryFile(path, true), c.temporary) << c.file;
    }
    ASSERT_TRUE(QFile::link(root.filePath("marked.txt"), root.filePath("link")));
    EXPECT_TRUE(KVXattrWrapper::isTemporaryFile(root.filePath("link"), true));
    EXPECT_FALSE(KVXattrWrapper::isTemporaryFile(root.filePath("link"), false));
    EXPECT_FALSE(KVXattrWrapper::isTemporaryFile(root.filePath("missing"), true));
}

TEST(AttributeLists, StoreFolderOfASetPath)
{
    TempRoot root;
    const QString volume = root.filePath(QStringLiteral("media/TM"));
    QDir().mkpath(volume + QStringLiteral("/Backups.backupdb/mac"));
    const QList<std::pair<QString, QString>> cases = {
        {volume, volume + "/Backups.backupdb"},
        {volume + "/Backups.backupdb/mac", volume + "/Backups.backupdb"},
        {"/data/Backups.backupdb", "/data/Backups.backupdb"},
        {"/data/OldBackups.backupdb.zip/x", ""},
        {"/data/plain", ""},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(ClientKVXattrBackupManager::timeMachineFolderForPath(path), expected) << path.toStdString();
}

// A restored file is an entry's list only as ".__<entry>.idxlist" directly
// inside a folder named exactly "Backups.backupdb".
TEST(AttributeLists, AListOfAStoreEntryIsKnownByItsNameAndPlace)
{
    const QList<std::pair<QString, bool>> cases = {
        {"home/a/Backups.backupdb/.__Latest.idxlist", true},
        {"/Backups.backupdb/.__file.txt.idxlist", true},
        {"home/a/Backups.backupdb/./.__Latest.idxlist", true},
        {"home/a/Backups.backupdb/Latest/.__inner.idxlist", false},
        {"home/a/Backups.backupdb/Latest.idxlist", false},
        {"home/a/OldBackups.backupdb/.__Latest.idxlist", false},
        {"home/a/Backups.backupdb/.__Latest.idxlist.txt", false},
        {".__Latest.idxlist", false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(ClientKVXattrBackupManager::isStoreAttributeList(path), expected) << path.toStdString();
}

// A profile whose user is unknown here: no list is read or removed and no
// attribute is set, since nothing may be done in a tree without its user's
// rights.
TEST(AttributeLists, NothingIsPutBackWithoutTheUsersRights)
{
    TempRoot root;
    root.writeFile(QStringLiteral("etc/passwd"), "keeper:x:0:0::/root:/bin/sh\n");
    const QString store = root.filePath(QStringLiteral("Backups.backupdb"));
    root.writeFile(QStringLiteral("Backups.backupdb/file.txt"), "f");
    ASSERT_TRUE(PropertyList::writeFile(store + "/.__file.txt.idxlist",
                                        QVariantMap{{"file.txt", QVariantMap{{"user.color", QByteArray("blue")}}}}));
    const ClientKVXattrBackupManager stranger{QStringLiteral("nobody-here")};
    EXPECT_TRUE(stranger.resetXattributesForTimeMachine(store).isEmpty());
    EXPECT_TRUE(KVXattrWrapper::allKeysAtPath(store + "/file.txt", false).isEmpty());
    EXPECT_TRUE(QFile::exists(store + "/.__file.txt.idxlist"));
    const QString staging = root.filePath(QStringLiteral("staging"));
    QDir().mkpath(staging);
    stranger.storeXattributesForTimeMachine(store, staging);
    EXPECT_TRUE(QDir(staging).isEmpty());
}

} // namespace
