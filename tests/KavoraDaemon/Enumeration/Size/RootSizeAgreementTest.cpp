// The backup page shows "/" and a mounted volume with the size the
// application writes into the size list when the set is saved; the daemon's
// size pass writes its own figure over it later. Both must be the same
// figure, or the page's "/" changes under her eyes once a pass has run.
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/PathKinds.h"
#include "Kavora/Backup/BackupSetFileMemo.h"
#include "Kavora/Backup/BackupSetStore.h"
#include "KavoraDaemon/Enumeration/KVSizeCalculator.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts the same rules and the same used-space figures through the daemon's KVSizeCalculator and
// the application's BackupSetStore::write, and expects one number from both. The fixture answers
// used-space questions itself, so "/" and the volume have fixed sizes, while the files the rules
// name are real ones. A rule goes into the settings plist first; then both sides are asked for "/"
// and for the volume, as the online and as the local set. The test first checks the conditions it
// rests on: which settings file is read and which file system each tree is on.
constexpr quint64 kRootUsed = 1000000;
constexpr quint64 kVolumeUsed = 5000;

class RootSizeAgreement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        user = installTestUser(root);
        // KVAppUser::set is a static call, so the user it names outlives the fixture object;
        // TearDown clears it again for the next test.
        KVAppUser::set(user.name, user.home);
        tree = root.filePath(QStringLiteral("tree"));
        QDir().mkpath(tree);
        volume = at(QStringLiteral("vol"));
        // Reads rootUsed at the moment of the call, so a test can change the figure of "/"
        // halfway. A path other than "/" and the volume has no used-space figure.
        usedSpace = [this](const QString &path) -> std::optional<quint64> {
            if (path == QLatin1String("/"))
                return rootUsed;
            if (path == volume)
                return kVolumeUsed;
            return std::nullopt;
        };
        settings = user.home + QStringLiteral("/.config/kavora/Kavora.plist");
        QDir().mkpath(QFileInfo(settings).path());
    }
    void TearDown() override { KVAppUser::set(QString(), QString()); }

    QString at(const QString &relative) const { return tree + QLatin1Char('/') + relative; }

    // What the daemon's pass reports for the item: the online pass loads
    // her rules, the local pass only takes her rights.
    qint64 daemonsSize(const QString &item, bool online)
    {
        // A new calculator for each call, so no rules loaded for an earlier case can take part.
        const auto calculator = std::make_shared<KVSizeCalculator>();
        calculator->setVolumeUsedSpaceLookup(usedSpace);
        if (online)
            calculator->initializeExcludeControllerWithUserName(QStringLiteral("acct"), user.name);
        else
            calculator->setProfileName(user.name);
        return calculator->sizeOfFolder(item).size;
    }

    // What the application writes into the set's size list for the item,
    // as her: the application runs with her rights.
    qint64 applicationsSize(const QString &item, bool online)
    {
        BackupSetStore::Save save;
        // The online and the local set keep their lists in separate folders, so the figure read
        // back comes from the same kind of set.
        const QString lists = user.home + (online ? QStringLiteral("/online") : QStringLiteral("/local"));
        save.files.set = lists + QStringLiteral("/Backupset.plist");
        save.files.sizes = lists + QStringLiteral("/BackupsetSize.plist");
        save.files.companion = lists + QStringLiteral("/NewBackupsetSize.plist");
        save.files.flag = lists + QStringLiteral("/BackupsetSizeFlag.plist");
        save.userName = QStringLiteral("acct");
        save.set = {item};
        save.dedup = false;
        // Only the online set takes rules into account, as in daemonsSize, where only the online
        // pass loads them.
        save.rootLessExclusions = online;
        save.volumeUsedSpace = usedSpace;
        // Both start empty on each call, so nothing remembered from the rules of an earlier case
        // can answer for this one.
        BackupSetFileMemo memo;
        PathKinds kinds;
        {
            // Her rights hold only inside this block; the size list is read back after the scope
            // has ended. The results -2 (rights not taken on, or write failed) and -3 (no number
            // in the list) can't pass for agreement, because the daemon's figure is first asserted
            // to be 0 or more.
            const KVProfileAccess access = KVProfileAccess::forUser(user.name);
            const KVProfileAccess::Scope scope(access);
            if (!scope.isActive() || !BackupSetStore::write(save, memo, kinds))
                return -2;
        }
        bool number = false;
        // Sizes are stored as text under the item's path. The flag tells a missing or unreadable
        // entry from a real size of 0.
        const qint64 size = PropertyList::readFile(save.files.sizes).toMap().value(item).toString().toLongLong(&number);
        return number ? size : -3;
    }

    // The rules sit under the account name "acct", which is also the name that both size methods
    // pass on.
    void writeRules(const QVariantMap &rules)
    {
        ASSERT_TRUE(PropertyList::writeFile(settings, QVariantMap{{QStringLiteral("acct"), rules}}));
    }

    TempRoot root;
    TestUser user;
    QString tree;
    QString volume;
    QString settings;
    quint64 rootUsed = kRootUsed;
    std::function<std::optional<quint64>(const QString &)> usedSpace;
};

} // namespace

// The same tree and the same rules give the page and the daemon the same
// "/", rule by rule and with all rules at once; a volume is its used space
// to both, and so is "/" of the local set, whose pass loads no rules.
TEST_F(RootSizeAgreement, TheApplicationsSizeOfTheRootAndOfAVolumeIsTheDaemons)
{
    ASSERT_EQ(BackupSetFiles::exclusionSettingsPath(), settings) << "the application reads another settings file";
    // The case of a folder on another file system needs a second device. QTemporaryDir makes its
    // folder for the owner alone, so it is opened to 0755; otherwise her missing rights, and not
    // the device, would decide that case.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/kavora-size-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    struct stat rootInfo, treeInfo, elsewhereInfo;
    ASSERT_EQ(::stat("/", &rootInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(tree).constData(), &treeInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere.path()).constData(), &elsewhereInfo), 0);
    ASSERT_EQ(treeInfo.st_dev, rootInfo.st_dev) << "the test tree is not on the file system of \"/\"";
    ASSERT_NE(elsewhereInfo.st_dev, rootInfo.st_dev) << "/dev/shm is on the file system of \"/\"";

    const QString kDefault = QStringLiteral("Default Exclusion");
    const QString kUser = QStringLiteral("User specified Exclusion");
    // The files differ in size, so a wrong total points to its rule: a gap of 400 means the folder
    // in /dev/shm, a gap of 320 the whole of cache.
    makeFile(at(QStringLiteral("cache/a")), QByteArray(300, 'a'));
    makeFile(at(QStringLiteral("cache/deep/b")), QByteArray(20, 'b'));
    makeFile(at(QStringLiteral("big.iso")), QByteArray(1000, 'i'));
    makeFile(at(QStringLiteral("drafts/d")), QByteArray(50, 'd'));
    makeFile(at(QStringLiteral("notes.txt")), QByteArray(7, 'n'));
    makeFile(at(QStringLiteral("kept/k")), QByteArray(9, 'k'));
    makeFile(elsewhere.filePath(QStringLiteral("e")), QByteArray(400, 'e'));
    makeFile(volume + QStringLiteral("/inside"), QByteArray(60, 'v'));
    makeFile(at(QStringLiteral("locked/l")), QByteArray(80, 'l'));
    // Mode 0700 shuts her out only if the files belong to someone else. When the tests run as the
    // user herself, the folder stays readable and the case is an ordinary one.
    if (user.uid != getuid())
        ASSERT_EQ(::chmod(QFile::encodeName(at(QStringLiteral("locked"))).constData(), 0700), 0);
    // One rule for each row. The overlapping rows matter most once the rules are joined: cache
    // holds 320 bytes and cache/a is 300 of them, and big.iso is named by both lists, so the same
    // bytes could come off twice.
    const struct
    {
        const char *what;
        QString kind;
        QString path;
        bool selected;
    } cases[] = {
        {"a default folder, with what its sub-folders hold", kDefault, at(QStringLiteral("cache")), true},
        {"a default file", kDefault, at(QStringLiteral("big.iso")), true},
        {"a user folder", kUser, at(QStringLiteral("drafts")), true},
        {"a user file", kUser, at(QStringLiteral("notes.txt")), true},
        {"a folder not selected", kUser, at(QStringLiteral("kept")), false},
        {"a path that is not there", kDefault, at(QStringLiteral("gone")), true},
        {"a folder on another file system", kUser, elsewhere.path(), true},
        {"a folder she cannot read", kUser, at(QStringLiteral("locked")), true},
        {"a file inside a default folder", kUser, at(QStringLiteral("cache/a")), true},
        {"a default file named by the user list too", kUser, at(QStringLiteral("big.iso")), true},
        {"a file inside the volume", kUser, volume + QStringLiteral("/inside"), true},
    };
    const auto expectAgreement = [&](const QVariantMap &rules) {
        writeRules(rules);
        for (const QString &item : {QStringLiteral("/"), volume}) {
            for (const bool online : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1 of the %2 set").arg(item, online ? QStringLiteral("online") : QStringLiteral("local")).toStdString());
                const qint64 daemons = daemonsSize(item, online);
                ASSERT_GE(daemons, 0);
                EXPECT_EQ(applicationsSize(item, online), daemons);
            }
        }
    };
    QVariantMap all;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expectAgreement({{c.kind, QVariantMap{{c.path, c.selected}}}});
        // value() returns a copy, so the inner map is changed and then put back. That way the
        // rules of one kind collect under a single key.
        QVariantMap kind = all.value(c.kind).toMap();
        kind.insert(c.path, c.selected);
        all.insert(c.kind, kind);
    }
    {
        SCOPED_TRACE("all the rules at once");
        expectAgreement(all);
        // Two sides that both ignored the rules would agree as well, at 1000000; this rules that
        // out.
        EXPECT_LT(daemonsSize(QStringLiteral("/"), true), qint64(kRootUsed)) << "no rule took anything off";
    }
    {
        SCOPED_TRACE("rules larger than the used space");
        // With 100 bytes used, big.iso alone takes off 1000. The figures are unsigned, so a plain
        // subtraction would wrap round; the expected size is 0.
        rootUsed = 100;
        expectAgreement(all);
        EXPECT_EQ(daemonsSize(QStringLiteral("/"), true), 0);
    }
}
