// The daemon's store of the proxy settings: who may write them, what it
// refuses, and how the file is written.
#include "KavoraDaemon/Core/KVProxySettingStore.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Drives the static save and load calls of KVProxySettingStore against a file under a temporary
// root, with small passwd and group files that decide what each calling uid counts as. A save
// gives back an empty string on success and a reason otherwise, so the tests check that text
// together with the file left on disk. What was written is read straight from the property list,
// since load withholds the password. Each test starts with no settings file and makes the state it
// needs through earlier saves or a planted file.
class KVProxySettingStoreTest : public ::testing::Test
{
protected:
    // The uids the tests pass as peers refer to these lines: 1 is a system account, 1000 is in no
    // group but its own, 1001 and 1002 are each in one administering group, and 4242 must stay out
    // of the list because it stands for a uid without an account.
    void SetUp() override
    {
        root.writeFile(QStringLiteral("etc/passwd"), "root:x:0:0:root:/root:/bin/sh\n"
                                                     "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                                                     "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n"
                                                     "carol:x:1001:1001:Carol:/home/carol:/bin/sh\n"
                                                     "dave:x:1002:1002:Dave:/home/dave:/bin/sh\n");
        // carol administers the machine through "sudo", dave through "adm";
        // alice is a desktop user only.
        root.writeFile(QStringLiteral("etc/group"), "adm:x:4:syslog,dave\nsudo:x:27:carol\nalice:x:1000:\n"
                                                    "carol:x:1001:\ndave:x:1002:\n");
    }

    // Gives a complete set of settings that a save accepts, so a case that alters one value fails
    // for that value alone. The port is text, which lets a case carry "80\n".
    static QVariantMap manual(const QString &address, const QString &port)
    {
        return {{QStringLiteral("ProxyEnable"), 1},
                {QStringLiteral("ProxyAuthEnable"), 1},
                {QStringLiteral("ProxyAddress"), address},
                {QStringLiteral("ProxyPort"), port},
                {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                {QStringLiteral("ProxyPassword"), QStringLiteral("c2NyYW1ibGVk")}};
    }

    static int mode(const QString &path)
    {
        // The mask drops the file type bits, so a regular file with st_mode 0100600 compares equal
        // to 0600. A failed stat gives -1, which no expected mode can match.
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    }

    TempRoot root;
    // The initializer calls root, so this member has to stay declared after it: members are built
    // in order of declaration.
    QString path = root.filePath(QStringLiteral("var/lib/kavora/ProxySetting.plist"));
};

TEST_F(KVProxySettingStoreTest, RefusesUnknownPeersAndBadValuesAndWritesNothing)
{
    struct Case
    {
        const char *what;
        std::optional<uid_t> peer;
        QVariantMap settings;
    };
    QVariantMap badMode = manual(QStringLiteral("proxy.lan"), QStringLiteral("80"));
    // The key is already in the map, so insert replaces the 1 from manual() and leaves the other
    // values valid.
    badMode.insert(QStringLiteral("ProxyEnable"), 7);
    // The first four cases send good settings from a peer who may not write. The others come from
    // uid 1001, who may, so only the settings can cause the refusal. Ports 0 and 65536 lie just
    // outside the range 1 to 65535.
    const Case cases[] = {
        {"unknown peer", std::nullopt, manual(QStringLiteral("proxy.lan"), QStringLiteral("80"))},
        {"system account", uid_t(1), manual(QStringLiteral("proxy.lan"), QStringLiteral("80"))},
        {"uid without an account", uid_t(4242), manual(QStringLiteral("proxy.lan"), QStringLiteral("80"))},
        {"desktop user who administers nothing", uid_t(1000), manual(QStringLiteral("proxy.lan"), QStringLiteral("80"))},
        {"port 0", uid_t(1001), manual(QStringLiteral("proxy.lan"), QStringLiteral("0"))},
        {"port 65536", uid_t(1001), manual(QStringLiteral("proxy.lan"), QStringLiteral("65536"))},
        {"host with a newline", uid_t(1001), manual(QStringLiteral("proxy.lan\n"), QStringLiteral("80"))},
        {"port with a newline", uid_t(1001), manual(QStringLiteral("proxy.lan"), QStringLiteral("80\n"))},
        {"host with an at sign", uid_t(1001), manual(QStringLiteral("a@proxy.lan"), QStringLiteral("80"))},
        {"unknown mode", uid_t(1001), badMode},
        {"no mode at all", uid_t(1001), {{QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")}}},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(KVProxySettingStore::save(c.settings, c.peer, path).isEmpty()) << c.what;
        // No case creates the file beforehand, so its mere existence shows that a refused save
        // wrote something.
        EXPECT_FALSE(QFileInfo::exists(path)) << c.what;
    }
}

TEST_F(KVProxySettingStoreTest, StoresTheStoredFormOwnerOnlyAndReplacesAtomically)
{
    // An older file readable by all is replaced and loses its wide mode.
    root.writeFile(QStringLiteral("var/lib/kavora/ProxySetting.plist"), "old");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    QVariantMap settings = manual(QStringLiteral("proxy.lan"), QStringLiteral("3128"));
    // A key the store does not know is no reason to refuse the save; it is left out of the file,
    // as the check on the stored map below shows.
    settings.insert(QStringLiteral("Injected"), QStringLiteral("x"));
    // Uid 1002 administers through "adm" only, so this save also covers the second of the two
    // groups.
    ASSERT_EQ(KVProxySettingStore::save(settings, uid_t(1002), path), QString());
    EXPECT_EQ(mode(path), 0600);
    const QVariantMap stored = PropertyList::readFile(path).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("ProxyAddress")).toString(), QStringLiteral("proxy.lan"));
    EXPECT_EQ(stored.value(QStringLiteral("ProxyPort")).toString(), QStringLiteral("3128"));
    EXPECT_EQ(stored.value(QStringLiteral("ProxyPassword")).toString(), QStringLiteral("c2NyYW1ibGVk"));
    EXPECT_FALSE(stored.contains(QStringLiteral("Injected")));
    if (::geteuid() == 0)
        EXPECT_EQ(QFileInfo(path).ownerId(), 0u);

    // Switching the proxy off drops address and credentials; no temporary
    // file stays beside it.
    ASSERT_EQ(KVProxySettingStore::save({{QStringLiteral("ProxyEnable"), 0}}, uid_t(0), path), QString());
    // This save named only the mode, yet the file held an address and a password before it. The
    // map is read again to show that the old values were not merged in.
    const QVariantMap off = PropertyList::readFile(path).toMap();
    EXPECT_EQ(off.value(QStringLiteral("ProxyEnable")).toInt(), 0);
    EXPECT_FALSE(off.contains(QStringLiteral("ProxyPassword")));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("ProxySetting.plist")});
    EXPECT_EQ(mode(path), 0600);
}

// The stored settings go back to root and login users only, in their
// stored form without the password: a system account learns nothing, not
// even the address, and no one gets the password back.
TEST_F(KVProxySettingStoreTest, LoadsForDesktopPeersOnlyAndNeverHandsThePasswordBack)
{
    // The password has to be in the file first, or its absence from the answers below would prove
    // nothing.
    ASSERT_EQ(KVProxySettingStore::save(manual(QStringLiteral("proxy.lan"), QStringLiteral("3128")), uid_t(1001), path), QString());
    // The expected answer is made from the file itself: the password is taken out and a flag
    // saying that one is stored is put in. Comparing whole maps then also catches an extra key in
    // the answer.
    QVariantMap withoutPassword = PropertyList::readFile(path).toMap();
    withoutPassword.remove(QStringLiteral("ProxyPassword"));
    withoutPassword.insert(QStringLiteral("ProxyPasswordStored"), true);
    const struct
    {
        const char *what;
        std::optional<uid_t> peer;
        bool answered;
    } cases[] = {{"root", uid_t(0), true},
                 {"login user", uid_t(1000), true},
                 {"administrator", uid_t(1001), true},
                 {"system account", uid_t(1), false},
                 {"uid without an account", uid_t(4242), false},
                 {"unknown peer", std::nullopt, false}};
    for (const auto &c : cases) {
        // A fresh string for each case keeps an earlier refusal text from being taken for this
        // one's.
        QString refusal;
        const std::optional<QVariantMap> settings = KVProxySettingStore::load(c.peer, path, &refusal);
        ASSERT_EQ(settings.has_value(), c.answered) << c.what;
        EXPECT_EQ(refusal.isEmpty(), c.answered) << c.what;
        if (settings)
            EXPECT_EQ(*settings, withoutPassword) << c.what;
    }
    // With the file gone, a login user is still answered, and the proxy reads as off.
    QFile::remove(path);
    QString refusal;
    EXPECT_EQ(KVProxySettingStore::load(uid_t(1000), path, &refusal)->value(QStringLiteral("ProxyEnable")).toInt(), 0);
}

// The window gets no password back, so a save that keeps the proxy's user
// name and sends none keeps the stored password; a new user name needs its
// own password.
TEST_F(KVProxySettingStoreTest, ASaveWithoutAPasswordKeepsTheStoredOneForTheSameUserOnly)
{
    ASSERT_EQ(KVProxySettingStore::save(manual(QStringLiteral("proxy.lan"), QStringLiteral("3128")), uid_t(0), path), QString());
    QVariantMap moved = manual(QStringLiteral("other.lan"), QStringLiteral("8080"));
    // Address and port differ from the stored ones while the user name is still "bob", which is
    // what lets the stored password carry over.
    moved.remove(QStringLiteral("ProxyPassword"));
    ASSERT_EQ(KVProxySettingStore::save(moved, uid_t(1001), path), QString());
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("ProxyPassword")).toString(), QStringLiteral("c2NyYW1ibGVk"));
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("ProxyAddress")).toString(), QStringLiteral("other.lan"));

    // Only the user name changes and there is still no password, so the save is refused and the
    // file keeps "bob".
    moved.insert(QStringLiteral("ProxyUserName"), QStringLiteral("eve"));
    EXPECT_FALSE(KVProxySettingStore::save(moved, uid_t(1001), path).isEmpty());
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("ProxyUserName")).toString(), QStringLiteral("bob"));
}

} // namespace
