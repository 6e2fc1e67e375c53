// A backup to an attached drive keeps the attribute lists of a store folder
// in its set on that drive: the run reaches no account service, nothing of
// the drive's backup appears on the account, and a restore from the drive
// puts the "user." attributes back.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/UserAttributes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/xattr.h>

namespace {

class DaemonCompletion : public DaemonRoadFixture
{
protected:
    // Signs in, attaches the drive and backs the set (by default data()) up
    // to it, up to the line of its attribute lists; false when the test
    // cannot go on.
    bool backUpToTheDrive(const QStringList &set = {})
    {
        signIn();
        attachLocalDrive();
        if (IsSkipped() || HasFatalFailure())
            return false;
        if (!set.isEmpty()) {
            writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/LocalBackupset.plist"), QVariant(set));
            giveTree(home() + QStringLiteral("/.local"));
        }
        startDaemon();
        EXPECT_EQ(completionStatus(backUpToLocalDrive()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
        EXPECT_TRUE(waitFor([&] { return traces().contains(QStringLiteral("Backups.backupdb uploaded")); }))
            << traces().right(3000).toStdString();
        return !HasFailure();
    }

    QString traces() const { return trace("InteractiveTrace.log") + trace("DaemonTrace.log"); }
};

QStringList listsBelow(const QString &folder)
{
    QStringList found;
    QDirIterator lists(folder, {QStringLiteral("*.idxlist")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (lists.hasNext())
        found << lists.next();
    return found;
}

TEST_F(DaemonCompletion, ADriveBackupKeepsTheAttributeListsOfAStoreFolderOnTheDrive)
{
    const QString inner = addFile(QStringLiteral("Backups.backupdb/Latest/a.txt"), "inner", 1600000000);
    ASSERT_EQ(::lsetxattr(QFile::encodeName(inner).constData(), "user.note", "kept", 4, 0), 0);
    if (!backUpToTheDrive())
        return;
    const QStringList onAccount = listsBelow(storage());
    EXPECT_TRUE(onAccount.isEmpty()) << "the drive's lists went to the account: " << onAccount.join(QLatin1Char(' ')).toStdString();
    // The drive's store of the account holds the list among its copies.
    const QMap<QString, QByteArray> onDrive = filesBelow(localDrive());
    bool listOnDrive = false;
    for (auto it = onDrive.cbegin(); it != onDrive.cend(); ++it)
        listOnDrive = listOnDrive || it.value().contains("user.note");
    EXPECT_TRUE(listOnDrive) << QStringList(onDrive.keys()).join(QLatin1Char('\n')).toStdString();
}

// The store's entry, a file with two attributes inside it (one value holds a
// zero byte) and a file with none: after the folder is deleted and restored
// from the drive into another folder, each has exactly what it had, and no
// list is left among the restored files.
TEST_F(DaemonCompletion, ARestoreFromTheDrivePutsTheUserAttributesBack)
{
    const QString tagged = addFile(QStringLiteral("Backups.backupdb/Latest/tagged.txt"), "tagged", 1600000000);
    addFile(QStringLiteral("Backups.backupdb/Latest/plain.txt"), "plain", 1600000001);
    const QString entry = data() + QStringLiteral("/Backups.backupdb/Latest");
    const QMap<QByteArray, QByteArray> taggedAttributes{{"user.colour", "blue"}, {"user.note", QByteArray("two\0parts", 9)}};
    const QMap<QByteArray, QByteArray> entryAttributes{{"user.kind", "snapshot"}};
    ASSERT_TRUE(setUserAttributes(tagged, taggedAttributes));
    ASSERT_TRUE(setUserAttributes(entry, entryAttributes));
    if (!backUpToTheDrive())
        return;

    ASSERT_TRUE(QDir(data()).removeRecursively());
    const QString into = home() + QStringLiteral("/FromDrive");
    const QString computer = computerFolderOnDrive(localDrive());
    ASSERT_FALSE(computer.isEmpty());
    const QList<Progress> restored = restoreFromLocalDrive(localDrive(), QStringLiteral("/%1%2").arg(computer, data()), into);
    ASSERT_EQ(completionStatus(restored), 0) << trace("InteractiveTrace.log").right(3000).toStdString();

    const QString back = dataRestoredIn(into) + QStringLiteral("/Backups.backupdb/Latest");
    ASSERT_EQ(readAll(back + QStringLiteral("/tagged.txt")), QByteArray("tagged"));
    EXPECT_EQ(userAttributes(back + QStringLiteral("/tagged.txt")), taggedAttributes)
        << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(userAttributes(back), entryAttributes);
    EXPECT_TRUE(userAttributes(back + QStringLiteral("/plain.txt")).isEmpty());
    EXPECT_TRUE(listsBelow(into).isEmpty()) << listsBelow(into).join(QLatin1Char(' ')).toStdString();
}

// Two store folders in the set whose entries have the same name: each
// store's list is kept in its own place on the drive, so a restore gives
// each file its own attributes.
TEST_F(DaemonCompletion, TwoStoresWithTheSameEntryNameKeepTheirOwnAttributesOnTheDrive)
{
    const QStringList stores{QStringLiteral("first/Backups.backupdb"), QStringLiteral("second/Backups.backupdb")};
    for (const QString &store : stores) {
        const QString file = addFile(store + QStringLiteral("/Latest/a.txt"), store.toUtf8());
        ASSERT_TRUE(setUserAttributes(file, {{"user.from", store.toUtf8()}}));
    }
    // The set names the folders the stores lie in.
    if (!backUpToTheDrive({data() + QStringLiteral("/first"), data() + QStringLiteral("/second")}))
        return;
    ASSERT_TRUE(QDir(data()).removeRecursively());
    const QString into = home() + QStringLiteral("/FromDrive");
    const QString computer = computerFolderOnDrive(localDrive());
    const QList<Progress> restored = restoreFromLocalDrive(localDrive(), QStringLiteral("/%1%2").arg(computer, data()), into);
    ASSERT_EQ(completionStatus(restored), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    for (const QString &store : stores) {
        const QString file = dataRestoredIn(into) + QLatin1Char('/') + store + QStringLiteral("/Latest/a.txt");
        ASSERT_EQ(readAll(file), store.toUtf8());
        EXPECT_EQ(userAttributes(file), (QMap<QByteArray, QByteArray>{{"user.from", store.toUtf8()}})) << store.toStdString();
    }
}

} // namespace
