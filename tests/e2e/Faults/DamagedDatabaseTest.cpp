// A deduplicating account's file database overwritten with junk while the
// daemon was down: the daemon sets it aside and makes a new one, and says so
// once, in the session log of the backup that found it and to the profile's
// monitor (at once when it is connected, else when it connects next).
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QDirIterator>

namespace {

class Faults : public DaemonRoadFixture
{
protected:
    // The account's file database, as the daemon keeps it below its folder.
    QString fileDatabase() const
    {
        QDirIterator files(root.filePath(QStringLiteral("var/lib/kavora")), {QStringLiteral("acc.tr")}, QDir::Files,
                           QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }

    QStringList setAside() const
    {
        return QDir(QFileInfo(fileDatabase()).path()).entryList({QStringLiteral("acc.tr.corrupt-*")}, QDir::Files);
    }

    // Overwrites the database with junk, as a disk fault may leave it.
    void damageDatabase()
    {
        stopDaemon();
        const QString database = fileDatabase();
        ASSERT_FALSE(database.isEmpty());
        for (const char *sidecar : {"-wal", "-shm"})
            QFile::remove(database + QLatin1String(sidecar));
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("this is no database ").repeated(400));
        file.close();
        startDaemon();
    }

    // The details log of the last backup.
    QString lastBackupLog() const
    {
        QDirIterator logs(home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup"), QDir::Files);
        QString newest;
        while (logs.hasNext()) {
            const QString path = logs.next();
            const bool details = !path.endsWith(QLatin1String(".summary")) && !path.endsWith(QLatin1String("_info"));
            if (details && (newest.isEmpty() || QFileInfo(path).lastModified() >= QFileInfo(newest).lastModified()))
                newest = path;
        }
        return QString::fromUtf8(readAll(newest));
    }

    // The notices about a damaged database the monitor gets until it falls
    // silent.
    static int damageNotices(ChannelClient &monitor)
    {
        int notices = 0;
        for (QVariantMap message = monitor.receive(5000); !message.isEmpty(); message = monitor.receive(1500))
            if (message.value(QStringLiteral("type")) == QLatin1String("ShowDesktopNotification")
                && message.value(QStringLiteral("data")).toMap().value(QStringLiteral("ErrorMessage")).toString().contains(
                    QLatin1String("was damaged")))
                ++notices;
        return notices;
    }
};

TEST_F(Faults, ADamagedFileDatabaseIsSetAsideRebuiltAndSaidOnceInTheSessionLogAndToTheMonitor)
{
    for (int i = 0; i < 4; ++i)
        addFile(QStringLiteral("Docs/note%1.txt").arg(i), QByteArray("note ") + QByteArray::number(i));
    giveTree(data());
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    ASSERT_EQ(backUp(), 0);

    // No monitor while the backup finds the damage: it hears of it when it
    // connects, once.
    ASSERT_NO_FATAL_FAILURE(damageDatabase());
    ASSERT_EQ(backUp(), 0) << trace("DeduplicationTrace.log").toStdString();
    EXPECT_EQ(setAside().size(), 1) << "the damaged file is kept aside";
    EXPECT_EQ(lastBackupLog().count(QLatin1String("was damaged")), 1) << lastBackupLog().toStdString();
    {
        ChannelClient monitor;
        ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
        EXPECT_EQ(damageNotices(monitor), 1);
    }
    {
        ChannelClient monitor;
        ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
        EXPECT_EQ(damageNotices(monitor), 0) << "told once";
    }
    ASSERT_EQ(backUp(), 0);
    EXPECT_EQ(lastBackupLog().count(QLatin1String("was damaged")), 0) << "the next backup says nothing of it";

    // A monitor connected while a backup finds the damage hears of it then.
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(damageDatabase());
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
    ASSERT_EQ(backUp(), 0);
    EXPECT_EQ(setAside().size(), 2);
    EXPECT_EQ(lastBackupLog().count(QLatin1String("was damaged")), 1);
    EXPECT_EQ(damageNotices(monitor), 1);
}

} // namespace
