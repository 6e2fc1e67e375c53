// The record of the folders the application's own restores keep the user's
// files aside in: each folder written down once while the run goes, the record
// gone once it settled them, and the application's start settling the folders
// a run that died left in its record (a running run's record and any other
// file left alone).
#include "CommonSources/Utility/KVRestoreKeptAsideRecord.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "tests/Support/KeptAsideNames.h"
#include "tests/Support/BesideNames.h"
#include "tests/Support/TestFiles.h"
#include "tests/Support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(RestoreKeptAsideRecord, ARunWritesDownEachFolderOnceAndDropsItsRecordOnceSettled)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString records = folder.filePath(QStringLiteral("records"));
    KVRestoreKeptAsideRecord record(records);
    EXPECT_TRUE(record.path().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(records)) << "nothing is written before a folder is";

    ASSERT_TRUE(record.add({QStringLiteral("/data/Notes/a.txt"), QStringLiteral("/data/Notes/b.txt"), QStringLiteral("/data/Plans/c.txt")}));
    EXPECT_TRUE(QFileInfo(record.path()).fileName().startsWith(QString::number(::getpid()) + QLatin1Char('-')));
    ASSERT_TRUE(record.add({QStringLiteral("/data/Notes/d.txt"), QStringLiteral("/data/Odd\nName/e.txt")}));
    EXPECT_EQ(TestFiles::readOrMissing(record.path()), QByteArray("/data/Notes\n/data/Plans\n"));

    // A second run of the same process has a record of its own, and so has
    // a run of this process that finds a record a dead process of the same
    // id left at the name an earlier version would have given its first run.
    const QString dead = records + QStringLiteral("/%1-1.txt").arg(::getpid());
    TestFiles::write(dead, "/data/Dead\n");
    KVRestoreKeptAsideRecord other(records);
    ASSERT_TRUE(other.add({QStringLiteral("/data/Other/f.txt")}));
    EXPECT_NE(other.path(), record.path());
    EXPECT_NE(other.path(), dead);
    EXPECT_EQ(TestFiles::readOrMissing(other.path()), QByteArray("/data/Other\n"));
    EXPECT_EQ(TestFiles::readOrMissing(dead), QByteArray("/data/Dead\n"));
    EXPECT_EQ(TestFiles::readOrMissing(record.path()), QByteArray("/data/Notes\n/data/Plans\n"));
    other.drop();

    record.drop();
    EXPECT_FALSE(QFileInfo::exists(record.path()));
}

// Each new folder goes to the record's end, the file never made anew (a
// whole rewrite with a sync for each list of a long restore), and the
// record stops short of the size a start would still read.
TEST(RestoreKeptAsideRecord, NewFoldersAreAppendedAndTheRecordStaysWithinWhatAStartReads)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    KVRestoreKeptAsideRecord record(folder.filePath(QStringLiteral("records")));
    ASSERT_TRUE(record.add({QStringLiteral("/data/One/a.txt")}));
    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(record.path()).constData(), &first), 0);
    ASSERT_TRUE(record.add({QStringLiteral("/data/One/b.txt"), QStringLiteral("/data/Two/c.txt")}));
    ASSERT_TRUE(record.add({QStringLiteral("/data/Three/d.txt")}));
    struct stat later {};
    ASSERT_EQ(::stat(QFile::encodeName(record.path()).constData(), &later), 0);
    EXPECT_EQ(later.st_ino, first.st_ino) << "the record was made anew";
    EXPECT_EQ(TestFiles::readOrMissing(record.path()), QByteArray("/data/One\n/data/Two\n/data/Three\n"));

    // Folders of a thousand characters, more than a megabyte of them.
    QStringList targets;
    const QString longName(1000, QLatin1Char('n'));
    for (int i = 0; i < 1100; ++i)
        targets << QStringLiteral("/data/%1/%2/file").arg(i).arg(longName);
    EXPECT_FALSE(record.add(targets)) << "a full record says so";
    const qint64 size = QFileInfo(record.path()).size();
    EXPECT_LE(size, 1 << 20);
    EXPECT_GT(size, (1 << 20) - 1100);
    EXPECT_TRUE(TestFiles::readOrMissing(record.path()).endsWith('\n'));
    record.drop();
}

namespace {

// The records' folder of a start, a process that runs and one that ended.
struct AStart
{
    QTemporaryDir folder;
    const TestProcesses::RunningAndEnded makers;
    const QString records = folder.filePath(QStringLiteral("records"));

    bool made() const { return folder.isValid() && makers.made(); }
};

} // namespace

TEST(RestoreKeptAsideRecord, TheStartSettlesTheFoldersARunThatDiedWroteDownAndLeavesTheRestAlone)
{
    AStart start;
    ASSERT_TRUE(start.made());
    const TestProcesses::RunningAndEnded &makers = start.makers;
    const QString &records = start.records;
    const QString died = start.folder.filePath(QStringLiteral("Died"));
    const QString goesOn = start.folder.filePath(QStringLiteral("GoesOn"));
    // The run that died: the only copy moved aside, and a copy kept aside
    // that differs from the file at its name now.
    TestFiles::write(keptAsidePath(died, "moved.txt", makers.ended), "the user's only copy");
    TestFiles::write(keptAsidePath(died, "edited.txt", makers.ended), "the user's work");
    TestFiles::write(died + QStringLiteral("/edited.txt"), "written there since");
    TestFiles::write(keptAsidePath(goesOn, "held.txt", makers.running.pid()), "held by a run going on");
    struct Record
    {
        const char *what;
        QString name;
        QByteArray folders;
        bool stays;
    };
    const QList<Record> written{
        {"a dead run's record", QStringLiteral("%1-3.txt").arg(makers.ended), (died + QStringLiteral("\nrelative/folder\n")).toUtf8(), false},
        {"a running run's record", QStringLiteral("%1-1.txt").arg(makers.running.pid()), (goesOn + QLatin1Char('\n')).toUtf8(), true},
        {"a dead process's record under this process's id", QStringLiteral("%1-9.txt").arg(::getpid()), (died + QLatin1Char('\n')).toUtf8(), false},
        {"a file of another form", QStringLiteral("notes.txt"), (goesOn + QLatin1Char('\n')).toUtf8(), true},
    };
    for (const Record &r : written)
        TestFiles::write(records + QLatin1Char('/') + r.name, r.folders);
    // This process's own run, still going, settles its folder itself.
    KVRestoreKeptAsideRecord own(records);
    ASSERT_TRUE(own.add({goesOn + QStringLiteral("/held.txt")}));

    const QDateTime before = QDateTime::currentDateTime();
    const QStringList notes = KVRestoreKeptAsideRecord::settleLeftBehind(records);
    const QDateTime after = QDateTime::currentDateTime();

    for (const Record &r : written)
        EXPECT_EQ(QFileInfo::exists(records + QLatin1Char('/') + r.name), r.stays) << r.what;
    EXPECT_EQ(TestFiles::readOrMissing(own.path()), (goesOn + QLatin1Char('\n')).toUtf8()) << "this process's own record";
    EXPECT_EQ(TestFiles::readOrMissing(died + QStringLiteral("/moved.txt")), QByteArray("the user's only copy"));
    EXPECT_EQ(TestFiles::readOrMissing(died + QStringLiteral("/edited.txt")), QByteArray("written there since"));
    const QString inSight = besideNameThere(died, QStringLiteral("edited.txt"), before, after);
    ASSERT_FALSE(inSight.isEmpty()) << qPrintable(QDir(died).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
    EXPECT_EQ(TestFiles::readOrMissing(died + QLatin1Char('/') + inSight), QByteArray("the user's work"));
    EXPECT_TRUE(QDir(died).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".kavora-local-")).isEmpty());
    EXPECT_EQ(TestFiles::readOrMissing(keptAsidePath(goesOn, "held.txt", makers.running.pid())), QByteArray("held by a run going on"));
    EXPECT_EQ(notes.size(), 2) << qPrintable(notes.join(QLatin1Char('\n')));

    // Nothing of the dead run's is read again.
    EXPECT_TRUE(KVRestoreKeptAsideRecord::settleLeftBehind(records).isEmpty());
}

TEST(RestoreKeptAsideRecord, AFolderThatCannotBeReadAtThisStartStaysInTheRecordForALaterOne)
{
    AStart start;
    ASSERT_TRUE(start.made());
    const QString &records = start.records;
    const QString home = start.folder.filePath(QStringLiteral("Home"));
    // A drive not mounted at this start: its folder is not there.
    const QString drive = start.folder.filePath(QStringLiteral("Drive/Photos"));
    TestFiles::write(keptAsidePath(home, "letter.txt", start.makers.ended), "the letter");
    const QString record = records + QStringLiteral("/%1-2.txt").arg(start.makers.ended);
    TestFiles::write(record, (home + QLatin1Char('\n') + drive + QLatin1Char('\n')).toUtf8());

    const QStringList first = KVRestoreKeptAsideRecord::settleLeftBehind(records);
    EXPECT_EQ(TestFiles::readOrMissing(home + QStringLiteral("/letter.txt")), QByteArray("the letter"));
    EXPECT_EQ(TestFiles::readOrMissing(record), (drive + QLatin1Char('\n')).toUtf8()) << "only the folder not read stays";
    EXPECT_EQ(first.filter(drive).size(), 1) << qPrintable(first.join(QLatin1Char('\n')));

    // The drive is back at the next start, with the file kept aside on it.
    TestFiles::write(keptAsidePath(drive, "beach.jpg", start.makers.ended), "the photo");
    const QStringList later = KVRestoreKeptAsideRecord::settleLeftBehind(records);
    EXPECT_EQ(TestFiles::readOrMissing(drive + QStringLiteral("/beach.jpg")), QByteArray("the photo"));
    EXPECT_FALSE(QFileInfo::exists(record)) << qPrintable(later.join(QLatin1Char('\n')));
    EXPECT_TRUE(KVRestoreKeptAsideRecord::settleLeftBehind(records).isEmpty());
}

// After a reboot the daemon often has the id of the one that died: the dead
// run's second names carry this process's id, and stand beside the names
// this process's own restore holds now in the same folder.
TEST(RestoreKeptAsideRecord, ADeadRunUnderThisProcesssIdGetsItsFilesBackAndTheLiveRunKeepsItsOwn)
{
    AStart start;
    ASSERT_TRUE(start.made());
    const QString folder = start.folder.filePath(QStringLiteral("Reused"));
    const qint64 self = ::getpid();
    TestFiles::write(keptAsidePath(folder, QStringLiteral("lost.txt"), self), "the dead run's only copy");
    TestFiles::write(folder + QStringLiteral("/live.txt"), "being restored");
    KavoraRestoreExistingFiles live;
    ASSERT_TRUE(live.guard(QStringLiteral("list"), {folder + QStringLiteral("/live.txt")}).isEmpty());
    const auto secondNames = [&folder](const char *of) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QLatin1String(of));
    };
    ASSERT_EQ(secondNames(".live.txt.kavora-local-").size(), 1);
    const QString record = start.records + QStringLiteral("/%1-77.txt").arg(self);
    TestFiles::write(record, (folder + QLatin1Char('\n')).toUtf8());

    const QStringList notes = KVRestoreKeptAsideRecord::settleLeftBehind(start.records);
    EXPECT_EQ(TestFiles::readOrMissing(folder + QStringLiteral("/lost.txt")), QByteArray("the dead run's only copy"))
        << qPrintable(notes.join(QLatin1Char('\n')));
    EXPECT_TRUE(secondNames(".lost.txt.kavora-local-").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(record));
    EXPECT_EQ(secondNames(".live.txt.kavora-local-").size(), 1) << "the live run's second name is its own";

    live.settle(QStringLiteral("list"));
    EXPECT_TRUE(secondNames(".kavora-local-").isEmpty());
    EXPECT_EQ(TestFiles::readOrMissing(folder + QStringLiteral("/live.txt")), QByteArray("being restored"));
}

// A record the start does not read may name folders that still hide kept
// files: it stays for a later start, and the trace says why.
TEST(RestoreKeptAsideRecord, ARecordThatIsNotReadStaysAndIsNamed)
{
    AStart start;
    ASSERT_TRUE(start.made());
    const QString home = start.folder.filePath(QStringLiteral("Home"));
    TestFiles::write(keptAsidePath(home, QStringLiteral("kept.txt"), start.makers.ended), "kept aside");
    struct Case
    {
        const char *what;
        QByteArray content;
        bool closed; // its mode lets nobody read it
    };
    QList<Case> cases{{"a record larger than a record", (home + QLatin1Char('\n')).toUtf8() + QByteArray((1 << 20) + 1, '\n'), false}};
    // Root reads a file of any mode.
    if (::geteuid() != 0)
        cases.append({"a record that cannot be opened", (home + QLatin1Char('\n')).toUtf8(), true});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString record = start.records + QStringLiteral("/%1-5.txt").arg(start.makers.ended);
        TestFiles::write(record, c.content);
        if (c.closed)
            ASSERT_TRUE(QFile::setPermissions(record, {}));
        const QStringList notes = KVRestoreKeptAsideRecord::settleLeftBehind(start.records);
        EXPECT_TRUE(QFileInfo::exists(record));
        EXPECT_EQ(notes.filter(record).size(), 1) << qPrintable(notes.join(QLatin1Char('\n')));
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/kept.txt"))) << "nothing is read from it";
        QFile::setPermissions(record, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(record);
    }
}
