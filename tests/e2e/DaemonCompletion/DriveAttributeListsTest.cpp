// A backup to an attached drive keeps the attribute lists of a store folder
// in its set on that drive: the run reaches no account service, and nothing
// of the drive's backup appears on the account.
#include "DaemonRoadFixture.h"

#include <QDirIterator>
#include <QFile>

#include <sys/xattr.h>

namespace {

class DaemonCompletion : public DaemonRoadFixture
{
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
    signIn();
    attachLocalDrive();
    if (IsSkipped() || HasFatalFailure())
        return;
    startDaemon();
    ASSERT_EQ(completionStatus(backUpToLocalDrive()), 0) << trace("InteractiveTrace.log").right(3000).toStdString();

    const auto traces = [this] { return trace("InteractiveTrace.log") + trace("DaemonTrace.log"); };
    ASSERT_TRUE(waitFor([&] { return traces().contains(QStringLiteral("Backups.backupdb uploaded")); }))
        << traces().right(3000).toStdString();
    const QStringList onAccount = listsBelow(storage());
    EXPECT_TRUE(onAccount.isEmpty()) << "the drive's lists went to the account: " << onAccount.join(QLatin1Char(' ')).toStdString();
    // The drive's store of the account holds the list among its copies.
    const QMap<QString, QByteArray> onDrive = filesBelow(localDrive());
    bool listOnDrive = false;
    for (auto it = onDrive.cbegin(); it != onDrive.cend(); ++it)
        listOnDrive = listOnDrive || it.value().contains("user.note");
    EXPECT_TRUE(listOnDrive) << QStringList(onDrive.keys()).join(QLatin1Char('\n')).toStdString();
}

} // namespace
