// The application asks the daemon for the sizes of its backup set and gets
// them back on its own connection, item by item and then as totals.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/SetSizes/RootSizeCheck.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Bytes of the regular files below a path and how many there are, counted
// as du --apparent-size -b and find -type f count them (links not followed),
// without the hidden ones, which the backup leaves out by default.
struct Tally
{
    qint64 bytes = 0;
    qint64 files = 0;
};

Tally tallyOf(const QString &path)
{
    Tally tally;
    const auto add = [&](const QString &entry) {
        struct stat info;
        if (::lstat(QFile::encodeName(entry).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            tally.bytes += info.st_size;
            ++tally.files;
        }
    };
    add(path);
    QDirIterator walk(path, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        add(walk.next());
    return tally;
}

} // namespace

class SizeE2ETest : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        addFile(QStringLiteral("docs/a.txt"), QByteArray(1500, 'a'));
        addFile(QStringLiteral("docs/deep/er/b.bin"), QByteArray(70000, 'b'));
        addFile(QStringLiteral("docs/naïve name.txt"), "unicode");
        addFile(QStringLiteral("docs/.hidden"), "h");
        addFile(QStringLiteral("photo.jpg"), QByteArray(4096, 'p'));
        ASSERT_TRUE(QFile::link(data() + QStringLiteral("/photo.jpg"), data() + QStringLiteral("/docs/link")));
        giveTree(data());
        signIn();
        backupSet = {data() + QStringLiteral("/docs"), data() + QStringLiteral("/photo.jpg")};
        writePlist(QStringLiteral("home/alice/.local/share/kavora/") + kAccount + QStringLiteral("/Backupset.plist"),
                   backupSet);
    }

    // The "BackupsetSize" frames up to the closing one.
    QList<QVariantMap> sizeFramesUntilEnd()
    {
        QList<QVariantMap> frames;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            const QVariantMap message = client.receive(500);
            if (message.value(QStringLiteral("type")) != QLatin1String("BackupsetSize"))
                continue;
            const QVariantMap data = message.value(QStringLiteral("data")).toMap();
            frames.append(data);
            if (data.value(QStringLiteral("state")) != QLatin1String("InProgress"))
                break;
        }
        return frames;
    }

    QStringList backupSet;
};

TEST_F(SizeE2ETest, TheSetSizesReachTheAskingApplicationAndMatchAWalkOfTheTree)
{
    startDaemon();
    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});
    const QList<QVariantMap> frames = sizeFramesUntilEnd();
    ASSERT_FALSE(frames.isEmpty()) << "no size frames";
    const QVariantMap last = frames.constLast();
    ASSERT_EQ(last.value(QStringLiteral("state")).toString(), QStringLiteral("Finished"));
    EXPECT_EQ(last.value(QStringLiteral("UserName")).toString(), kAccount);
    EXPECT_EQ(last.value(QStringLiteral("profile")).toString(), kProfile);
    ASSERT_EQ(frames.size(), backupSet.size() + 1);

    const QVariantMap items = last.value(QStringLiteral("items")).toMap();
    Tally total;
    for (const QString &item : std::as_const(backupSet)) {
        SCOPED_TRACE(item.toStdString());
        const Tally expected = tallyOf(item);
        const QVariantMap reported = items.value(item).toMap();
        EXPECT_EQ(reported.value(QStringLiteral("size")).toLongLong(), expected.bytes);
        EXPECT_EQ(reported.value(QStringLiteral("count")).toLongLong(), expected.files);
        EXPECT_TRUE(reported.value(QStringLiteral("fileStatus")).toBool());
        total.bytes += expected.bytes;
        total.files += expected.files;
    }
    EXPECT_EQ(last.value(QStringLiteral("totalSize")).toLongLong(), total.bytes);
    EXPECT_EQ(last.value(QStringLiteral("totalCount")).toLongLong(), total.files);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin")));
}

// A set holding "/" is not walked for its size: "/" is the used space of
// its file system less her exclusions on it. One excluded file lies on "/",
// the other in her tree, which is on the test's own file system in memory
// and takes nothing off. Both are sparse, of a length that stands out above
// what other writers do to the disk while the request runs.
TEST_F(SizeE2ETest, TheRootIsSizedAsItsUsedSpaceLessHerExclusionsOnIt)
{
    const RootSizeCheck::Sizes sizes = RootSizeCheck::forThisDisk();
    if (sizes.excluded == 0)
        GTEST_SKIP() << "the root's file system holds too little for the check";
    const qint64 kExcluded = sizes.excluded;
    const qint64 kSlack = sizes.slack;
    const QString inTree = addFile(QStringLiteral("images/disk.img"), "x");
    ASSERT_TRUE(QFile::resize(inTree, kExcluded));
    giveTree(data());
    QTemporaryDir onRoot(QStringLiteral("/var/tmp/kavora-size-XXXXXX"));
    ASSERT_TRUE(onRoot.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(onRoot.path()).constData(), 0755), 0);
    const QString onRootFile = onRoot.filePath(QStringLiteral("disk.img"));
    {
        QFile file(onRootFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kExcluded));
    }
    struct stat rootInfo, fileInfo, treeInfo;
    ASSERT_EQ(::stat("/", &rootInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(onRootFile).constData(), &fileInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(inTree).constData(), &treeInfo), 0);
    ASSERT_EQ(fileInfo.st_dev, rootInfo.st_dev);
    ASSERT_NE(treeInfo.st_dev, rootInfo.st_dev) << "her tree is not on a file system of its own here";
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("Default Exclusion"),
                                                   QVariantMap{{data() + QStringLiteral("/images"), true}}},
                                                  {QStringLiteral("User specified Exclusion"),
                                                   QVariantMap{{onRootFile, true}}}}}});
    giveTree(home() + QStringLiteral("/.config"));
    backupSet = {QStringLiteral("/"), data() + QStringLiteral("/photo.jpg")};
    writePlist(QStringLiteral("home/alice/.local/share/kavora/") + kAccount + QStringLiteral("/Backupset.plist"), backupSet);
    const auto usedSpace = RootSizeCheck::usedSpaceOfRoot;
    startDaemon();
    const qint64 usedBefore = usedSpace();
    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});
    const QList<QVariantMap> frames = sizeFramesUntilEnd();
    const qint64 usedAfter = usedSpace();
    ASSERT_FALSE(frames.isEmpty()) << "no size frames";
    const QVariantMap last = frames.constLast();
    ASSERT_EQ(last.value(QStringLiteral("state")).toString(), QStringLiteral("Finished"));
    ASSERT_GT(qMin(usedBefore, usedAfter), 2 * kExcluded + kSlack) << "the disk is too empty for the check";

    const QVariantMap rootItem = last.value(QStringLiteral("items")).toMap().value(QStringLiteral("/")).toMap();
    const qint64 reported = rootItem.value(QStringLiteral("size")).toLongLong();
    EXPECT_GE(reported, qMin(usedBefore, usedAfter) - kExcluded - kSlack);
    EXPECT_LE(reported, qMax(usedBefore, usedAfter) - kExcluded + kSlack);
    EXPECT_EQ(rootItem.value(QStringLiteral("count")).toLongLong(), 0);
    EXPECT_EQ(last.value(QStringLiteral("totalSize")).toLongLong(), reported + tallyOf(backupSet.at(1)).bytes);
}

TEST_F(SizeE2ETest, TheBackgroundPassSizesTheListsItemsNotSizedYet)
{
    // The list as the application leaves it after adding the photo: the
    // folder's size is known, the photo's not yet.
    const QString lists = QStringLiteral("home/alice/.local/share/kavora/") + kAccount;
    const QString docs = backupSet.at(0);
    const QString photo = backupSet.at(1);
    writePlist(lists + QStringLiteral("/BackupsetSize.plist"),
               QVariantMap{{docs, QStringLiteral("1234")}, {photo, QStringLiteral("--")}});
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();
    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});

    const QString sizeList = root.filePath(lists + QStringLiteral("/BackupsetSize.plist"));
    const QString detailsList = root.filePath(lists + QStringLiteral("/NewOnlineBackupsetSize.plist"));
    // The detailed list is written after the size list.
    ASSERT_TRUE(waitFor([&] { return PropertyList::readFile(detailsList).toMap().contains(photo); }, 30000))
        << trace("DaemonTrace.log").right(2000).toStdString();
    const QVariantMap sizes = PropertyList::readFile(sizeList).toMap();
    EXPECT_EQ(sizes.value(photo).toString(), QString::number(tallyOf(photo).bytes));
    // Only what was not sized yet is sized again.
    EXPECT_EQ(sizes.value(docs).toString(), QStringLiteral("1234"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("Background size calculation of 1 item(s) for acc (Online)")));
    const QVariantMap details = PropertyList::readFile(detailsList).toMap().value(photo).toMap();
    EXPECT_EQ(details.value(QStringLiteral("fileSize")).toLongLong(), tallyOf(photo).bytes);
    EXPECT_EQ(details.value(QStringLiteral("fileCount")).toLongLong(), 1);
    // The lists stay the profile user's.
    EXPECT_EQ(QFileInfo(sizeList).ownerId(), kAliceUid);

    // With nothing left to size the flag goes back to idle.
    QDirIterator flags(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("BackupsetSizeFlag.plist")}, QDir::Files,
                       QDirIterator::Subdirectories);
    ASSERT_TRUE(flags.hasNext());
    const QString flag = flags.next();
    EXPECT_TRUE(waitFor([&] {
        QFile file(flag);
        return file.open(QIODevice::ReadOnly) && file.readAll().trimmed().isEmpty();
    }, 15000));
}

class BackgroundSizeListE2ETest : public SizeE2ETest
{
protected:
    QString listsFolder() const { return QStringLiteral("home/alice/.local/share/kavora/") + kAccount; }
    QString listFile(const char *name) const { return root.filePath(listsFolder() + QLatin1Char('/') + QLatin1String(name)); }

    // The flag file of a kind; the daemon names its folder after the console user.
    QString flagFile(const char *name) const
    {
        QDirIterator flags(root.filePath(QStringLiteral("var/lib/kavora")), {QLatin1String(name)}, QDir::Files,
                           QDirIterator::Subdirectories);
        return flags.hasNext() ? flags.next() : QString();
    }

    QString sizeOf(const char *list, const QString &item) const
    {
        return PropertyList::readFile(listFile(list)).toMap().value(item).toString();
    }
};

// A deduplicating account shows its online sizes from the network-drive
// list until its deduplication status is settled ("0"), then from the
// backup-set list; the background pass sizes the list shown.
TEST_F(BackgroundSizeListE2ETest, ADeduplicatingAccountsPassSizesTheNetworkDriveListUntilItsStatusIsSettled)
{
    makeAccountDeduplicating();
    const QString docs = backupSet.at(0);
    const QString photo = backupSet.at(1);
    const QString photoSize = QString::number(tallyOf(photo).bytes);
    const struct
    {
        const char *status; // EnumerationStatus, or nullptr for no status file
        const char *sized;
        const char *untouched;
    } cases[] = {{nullptr, "NetworkDriveSize.plist", "BackupsetSize.plist"},
                 {"1", "NetworkDriveSize.plist", "BackupsetSize.plist"},
                 {"0", "BackupsetSize.plist", "NetworkDriveSize.plist"}};
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.status ? entry.status : "no status");
        const QString status = listFile("UserStatusForDedup.plist");
        QFile::remove(status);
        if (entry.status)
            writePlist(listsFolder() + QStringLiteral("/UserStatusForDedup.plist"),
                       QVariantMap{{QStringLiteral("EnumerationStatus"), QLatin1String(entry.status)}});
        writePlist(listsFolder() + QStringLiteral("/NetworkDriveSize.plist"),
                   QVariantMap{{docs, QStringLiteral("1234")}, {photo, QStringLiteral("--")}});
        writePlist(listsFolder() + QStringLiteral("/BackupsetSize.plist"),
                   QVariantMap{{docs, QStringLiteral("1234")}, {photo, QStringLiteral("--")}});
        giveTree(home() + QStringLiteral("/.local"));
        startDaemon();
        client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});
        ASSERT_TRUE(waitFor([&] { return sizeOf(entry.sized, photo) == photoSize; }, 30000))
            << trace("DaemonTrace.log").right(2000).toStdString();
        // The pass has ended once its flag is idle again; the other list was
        // never its list.
        const QString flag = flagFile("BackupsetSizeFlag.plist");
        ASSERT_TRUE(waitFor([&] { return QFile::exists(flag) && readAll(flag).trimmed().isEmpty(); }, 15000));
        EXPECT_EQ(sizeOf(entry.untouched, photo), QStringLiteral("--"));
        EXPECT_EQ(sizeOf(entry.sized, docs), QStringLiteral("1234"));
        stopDaemon();
    }
}

// "StopSizeCalculation": the background passes that "CalculateSize" asked
// for do not run. The local pass, wanted again afterwards, shows that the
// periodic check (online first, then local) ran after the stop.
TEST_F(BackgroundSizeListE2ETest, StopSizeCalculationKeepsTheBackgroundPassesFromSizing)
{
    const QString photo = backupSet.at(1);
    writePlist(listsFolder() + QStringLiteral("/BackupsetSize.plist"), QVariantMap{{photo, QStringLiteral("--")}});
    writePlist(listsFolder() + QStringLiteral("/LocalBackupsetSize.plist"), QVariantMap{{photo, QStringLiteral("--")}});
    giveTree(home() + QStringLiteral("/.local"));
    startDaemon();
    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});
    client.send(QStringLiteral("StopSizeCalculation"), {{QStringLiteral("kavoraUserName"), kAccount},
                                                        {QStringLiteral("profileName"), kProfile},
                                                        {QStringLiteral("userType"), 0}});
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("StopSizeCalculationOfUIDisplay")); }));
    const QString onlineFlag = flagFile("BackupsetSizeFlag.plist");
    const QString localFlag = flagFile("LocalBackupsetSizeFlag.plist");
    ASSERT_FALSE(onlineFlag.isEmpty());
    ASSERT_FALSE(localFlag.isEmpty());
    // The stop has done its work once both passes are unscheduled: the
    // local one after the online one.
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QLatin1String("Background size calculation unscheduled (Local)"))
                                     && readAll(localFlag).trimmed().isEmpty(); }));
    EXPECT_TRUE(readAll(onlineFlag).trimmed().isEmpty());

    QSaveFile wanted(localFlag);
    ASSERT_TRUE(wanted.open(QIODevice::WriteOnly));
    wanted.write(kAccount.toUtf8());
    ASSERT_TRUE(wanted.commit());
    const QString photoSize = QString::number(tallyOf(photo).bytes);
    ASSERT_TRUE(waitFor([&] { return sizeOf("LocalBackupsetSize.plist", photo) == photoSize; }, 30000))
        << trace("DaemonTrace.log").right(2000).toStdString();
    EXPECT_EQ(sizeOf("BackupsetSize.plist", photo), QStringLiteral("--"));
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("Background size calculation of 1 item(s) for acc (Online)")));
    EXPECT_TRUE(readAll(onlineFlag).trimmed().isEmpty());
}

// The local pass marks in the local status list whether the daemon could
// read each item with the profile's rights: a folder its user locked is
// marked unreadable, a readable item readable; the local page shows the
// first in red.
TEST_F(BackgroundSizeListE2ETest, TheLocalPassMarksWhatTheProfileCannotRead)
{
    const QString photo = backupSet.at(1);
    const QString locked = addFile(QStringLiteral("locked/inside.txt"), "x");
    const QString lockedFolder = QFileInfo(locked).path();
    writePlist(listsFolder() + QStringLiteral("/LocalBackupsetSize.plist"),
               QVariantMap{{photo, QStringLiteral("--")}, {lockedFolder, QStringLiteral("--")}});
    giveTree(home() + QStringLiteral("/.local"));
    ASSERT_TRUE(QFile::setPermissions(lockedFolder, QFileDevice::Permissions()));
    startDaemon();
    // The application's ask for sizes makes the flags; the local pass is
    // then wanted for the account.
    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});
    ASSERT_TRUE(waitFor([&] { return !flagFile("LocalBackupsetSizeFlag.plist").isEmpty(); }));
    const QString localFlag = flagFile("LocalBackupsetSizeFlag.plist");
    QSaveFile wanted(localFlag);
    ASSERT_TRUE(wanted.open(QIODevice::WriteOnly));
    wanted.write(kAccount.toUtf8());
    ASSERT_TRUE(wanted.commit());
    const QString statusList = listFile("NewLocalBackupsetSize.plist");
    ASSERT_TRUE(waitFor([&] {
        const QVariantMap status = PropertyList::readFile(statusList).toMap();
        return status.contains(photo) && status.contains(lockedFolder);
    }, 30000)) << trace("DaemonTrace.log").right(2000).toStdString();
    const QVariantMap status = PropertyList::readFile(statusList).toMap();
    EXPECT_TRUE(status.value(photo).toMap().value(QStringLiteral("fileStatus")).toBool());
    EXPECT_FALSE(status.value(lockedFolder).toMap().value(QStringLiteral("fileStatus"), true).toBool());
    EXPECT_EQ(QFileInfo(statusList).ownerId(), kAliceUid);
    QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
