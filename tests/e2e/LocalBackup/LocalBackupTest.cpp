// A backup to an attached drive records every file it wrote in the
// database the drive keeps for the account, so that a restore from the
// drive finds the files there and brings them back byte for byte.
#include "DaemonRoadFixture.h"
#include "KVDatabaseKey.h"
#include "SqlDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace {

class LocalBackup : public DaemonRoadFixture
{
protected:
    bool startWithDrive()
    {
        signIn();
        attachLocalDrive();
        if (IsSkipped() || HasFatalFailure())
            return false;
        volume = localDrive();
        startDaemon();
        return true;
    }

    QList<Progress> backUpToDrive() { return backUpToLocalDrive(); }

    QString databaseFolder() const { return volume + QStringLiteral("/KavoraLocal/acc/LDB"); }
    QString database() const { return databaseFolder() + QStringLiteral("/acc.trenc"); }

    QString computerOnDrive() const { return computerFolderOnDrive(volume); }

    // Stored path of every file row of the drive's database.
    QStringList storedPaths() const
    {
        SqlDatabase db;
        EXPECT_TRUE(db.open(database(), nullptr, KVDatabaseKey::databaseKey()));
        QStringList paths;
        for (const QVariantList &row : db.query(QStringLiteral("SELECT trfolder.NAME, trfile.NAME FROM trfile JOIN trfolder USING (DIRID)")))
            paths << row.at(0).toString().mid(1).chopped(1) + row.at(1).toString().mid(1).chopped(1);
        paths.sort();
        return paths;
    }

    QString restoreFolder() const { return home() + QStringLiteral("/FromDrive"); }

    QList<Progress> restoreFromDrive(const QString &folder) { return restoreFromLocalDrive(volume, folder, restoreFolder()); }

    QString volume;
};

} // namespace

// One row per backed-up file, under the computer's folder; the restore
// from the drive into a new folder gives the same tree.
TEST_F(LocalBackup, TheDrivesDatabaseHoldsEveryFileAndARestoreBringsThemBack)
{
    QMap<QString, QByteArray> contents;
    const QStringList names = {QStringLiteral("plain/a.txt"), QStringLiteral("with spaces/a file.txt"),
                               QStringLiteral("Ünïcødé/фото №1.txt"), QStringLiteral("odd/100% _1.txt"),
                               QStringLiteral("deep/1/2/3/f.dat"), QStringLiteral("large.bin")};
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray content = names[i] == QLatin1String("large.bin") ? QByteArray(4 * 1024 * 1024 + 11, 'L')
                                                                         : QByteArray("content ") + QByteArray::number(i);
        contents.insert(names[i], content);
        addFile(names[i], content, 1600000000 + i);
    }
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0) << trace("InteractiveTrace.log").toStdString();

    const QString computer = computerOnDrive();
    ASSERT_FALSE(computer.isEmpty());
    QStringList expected;
    for (const QString &name : names)
        expected << QStringLiteral("/%1%2/%3").arg(computer, data(), name);
    expected.sort();
    EXPECT_EQ(storedPaths(), expected) << trace("InteractiveTrace.log").toStdString();

    ASSERT_TRUE(QDir(data()).removeRecursively());
    const QList<Progress> messages = restoreFromDrive(QStringLiteral("/%1%2").arg(computer, data()));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(filesBelow(restoreFolder() + data()), contents) << trace("InteractiveTrace.log").toStdString();
    for (const QString &name : names)
        EXPECT_EQ(QFileInfo(restoreFolder() + data() + QLatin1Char('/') + name).ownerId(), kAliceUid) << name.toStdString();
}

// A file in the database's place that is no database: the backup still
// puts the files on the drive, says why they are not recorded, and the file
// keeps every byte; a restore from the drive then fails with its reason and
// writes nothing.
TEST_F(LocalBackup, ACorruptDatabaseOnTheDriveIsReportedAndKept)
{
    addFile(QStringLiteral("d/a.txt"), "a");
    if (!startWithDrive())
        return;
    const QByteArray garbage = QByteArray("this is no database ") + QByteArray(3000, '\x17');
    QDir().mkpath(databaseFolder());
    root.writeFile(database().mid(root.path().size() + 1), garbage);
    giveTree(volume + QStringLiteral("/KavoraLocal"));

    ASSERT_EQ(completionStatus(backUpToDrive()), 0);
    EXPECT_EQ(readAll(database()), garbage);
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_TRUE(interactive.contains(QStringLiteral("The local backup database %1 on the destination could not record 1 "
                                                    "backed-up files: ").arg(database())))
        << interactive.toStdString();
    const QString computer = computerOnDrive();
    ASSERT_FALSE(computer.isEmpty());
    EXPECT_TRUE(filesBelow(volume + QStringLiteral("/KavoraLocal/acc/") + computer).values().contains(QByteArray("a")));

    const QList<Progress> messages = restoreFromDrive(QStringLiteral("/%1%2").arg(computer, data()));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_NE(completionStatus(messages), 0);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("Search did fail with error with error string %1: file is "
                                                                      "encrypted or is not a database").arg(database())));
    EXPECT_TRUE(filesBelow(restoreFolder()).isEmpty());
    EXPECT_EQ(readAll(database()), garbage);
}

// The application's request to take files out of the drive's database
// takes a folder with all below it and a single file, and leaves the rest;
// the files on the drive stay.
TEST_F(LocalBackup, RecordsTakenOutOfTheDrivesDatabaseAreGoneAndTheRestStays)
{
    for (const QString &name : {QStringLiteral("gone/a.txt"), QStringLiteral("gone/deeper/b.txt"), QStringLiteral("gone2/c.txt"),
                                QStringLiteral("kept/d.txt"), QStringLiteral("kept/e.txt")})
        addFile(name, name.toUtf8());
    if (!startWithDrive())
        return;
    ASSERT_EQ(completionStatus(backUpToDrive()), 0);
    const QString base = QStringLiteral("/%1%2/").arg(computerOnDrive(), data());
    ASSERT_EQ(storedPaths().size(), 5);
    const QString computerFolder = volume + QStringLiteral("/KavoraLocal/acc/") + computerOnDrive();
    const QMap<QString, QByteArray> filesOnDrive = filesBelow(computerFolder);

    client.send(QStringLiteral("DeleteFilesFromDB"),
                {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                 {QStringLiteral("Location"), QStringLiteral("Local")},
                 {QStringLiteral("deleteArray"), QStringList{base + QStringLiteral("gone/"), base + QStringLiteral("kept/e.txt")}}});
    const QStringList kept = {base + QStringLiteral("gone2/c.txt"), base + QStringLiteral("kept/d.txt")};
    EXPECT_TRUE(waitFor([&] { return storedPaths() == kept; }, 20000)) << storedPaths().join(' ').toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("DeleteFilesFromDB: 2 paths taken out of the local backup database of acc")));
    EXPECT_EQ(filesBelow(computerFolder), filesOnDrive);
}
