// The dashboard's reading of a profile's daily log index: a damaged record
// costs that record only, and a record's session log is read in the
// profile's home, never in root's.
#include "KavoraDaemon/RemoteChannels/ProfileLogIndex.h"

#include "CommonSources/Utility/DailyLogIndex.h"
#include "Platform/NoFollowFolder.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray record(const QString &when, const char *logfile)
{
    return "<record>\n<datetime>" + when.toUtf8() + "</datetime>\n<uname>acc</uname>\n<optype>1</optype>\n<logfile>"
           + logfile + "</logfile>\n</record>\n";
}

// The profile alice (uid 1000) and her home below the root, which her
// user passes through; the home's path.
QString makeAlice(TempRoot &root)
{
    EXPECT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
    root.writeFile(QStringLiteral("etc/group"), "alice:x:1000:\n");
    return root.filePath(QStringLiteral("home/alice"));
}

} // namespace

TEST(ProfileLogIndex, ADamagedRecordCostsThatRecordOnlyAndLogsAreReadInTheProfilesHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "reads the profile's files with its user's rights, which needs root";
    TempRoot root;
    const QString home = makeAlice(root);
    const QString folder = DailyLogIndex::folderPath(ProfileLogIndex::sessionLogsFolder(QStringLiteral("alice")));
    ASSERT_TRUE(folder.startsWith(home + QLatin1Char('/'))) << qPrintable(folder);
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    const QString file = TestFiles::write(
        folder + QStringLiteral("/day.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n" + record(when, "/.local/state/kavora/logs/Backup/B1")
            + "<record><datetime>" + when.toUtf8() + "</datetime><uname>acc</uname><status>bro</ken></record>\n"
            + record(when, "") + "</records>\n");
    for (QString path = file; path.startsWith(home); path = QFileInfo(path).path())
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 1000, 1000), 0);

    const QList<LogNode> records =
        ProfileLogIndex::records(QStringLiteral("alice"), QStringLiteral("acc"), QDateTime::currentDateTime().addDays(-1));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].logfile(), home + QStringLiteral("/.local/state/kavora/logs/Backup/B1"));
    EXPECT_EQ(records[1].logfile(), QString()) << "an empty path names no file";
}

// A folder she fills with index files: the newest 4096 are read and the
// older ones are left, so the dashboard's read stays within its bounds.
TEST(ProfileLogIndex, OnlyTheNewestFilesOfAFolderSheFillsAreRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "reads the profile's files with its user's rights, which needs root";
    TempRoot root;
    const QString home = makeAlice(root);
    const QString folder = DailyLogIndex::folderPath(ProfileLogIndex::sessionLogsFolder(QStringLiteral("alice")));
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    constexpr int kRead = 4096;
    // The oldest file sorts first by name, so a read in name order alone
    // would keep it.
    for (int n = 0; n <= kRead; ++n) {
        const QString file = TestFiles::write(folder + QStringLiteral("/%1.xml").arg(n, 5, 10, QLatin1Char('0')),
                                              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n"
                                                  + record(when, QByteArray("/L/" + QByteArray::number(n)).constData())
                                                  + "</records>\n");
        ASSERT_EQ(::lchown(QFile::encodeName(file).constData(), 1000, 1000), 0);
        if (n == 0) {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::ReadWrite));
            ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        }
    }
    for (QString path = folder; path.startsWith(home); path = QFileInfo(path).path())
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 1000, 1000), 0);

    const QList<LogNode> records =
        ProfileLogIndex::records(QStringLiteral("alice"), QStringLiteral("acc"), QDateTime::currentDateTime().addDays(-1));
    ASSERT_EQ(records.size(), kRead);
    EXPECT_EQ(records.first().logfile(), home + QStringLiteral("/L/1")) << "the oldest file is left";
}

// A folder she fills past the entries looked at (65,536) is listed only in
// part: today's index file, listed after all of them, is still found by
// its name. The dashboard reads its record and hears that the index
// changed; before, the cut listing counted as the whole folder, and both
// left her day's runs out.
TEST(ProfileLogIndex, AFolderListedOnlyInPartStillGivesTodaysRecords)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "reads the profile's files with its user's rights, which needs root";
    // A memory file system lists a folder newest first: the file made
    // first is listed last, past the cut, whatever the names.
    const QByteArray previousTemp = qgetenv("TMPDIR");
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    TempRoot root;
    qputenv("TMPDIR", previousTemp);
    const QString home = makeAlice(root);
    const QString folder = DailyLogIndex::folderPath(ProfileLogIndex::sessionLogsFolder(QStringLiteral("alice")));
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    const QString today = DailyLogIndex::fileName(QDate::currentDate(), DailyLogIndex::Variant::Day);
    const QString file = TestFiles::write(folder + QLatin1Char('/') + today,
                                          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n"
                                              + record(when, "/.local/state/kavora/logs/Backup/B1") + "</records>\n");
    ASSERT_EQ(::lchown(QFile::encodeName(file).constData(), 1000, 1000), 0);
    // Files of two days ago: none of them is a change of the past hour.
    const timespec old[2] = {{std::time(nullptr) - 2 * 86400, 0}, {std::time(nullptr) - 2 * 86400, 0}};
    constexpr int kListed = 16 * 4096;
    for (int n = 0; n <= kListed; ++n) {
        const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler%1").arg(n)).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::futimens(fd, old), 0);
        ::close(fd);
    }
    for (QString path = folder; path.startsWith(home); path = QFileInfo(path).path())
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 1000, 1000), 0);
    bool cut = false;
    const QList<QByteArray> listed = NoFollowFolder::open(folder).entryNames(kListed, &cut);
    ASSERT_TRUE(cut);
    if (listed.contains(QFile::encodeName(today)))
        GTEST_SKIP() << "this file system lists today's file among the first entries";

    const QList<LogNode> records =
        ProfileLogIndex::records(QStringLiteral("alice"), QStringLiteral("acc"), QDateTime::currentDateTime().addDays(-1));
    ASSERT_EQ(records.size(), 1) << "today's file was left out of the cut listing";
    EXPECT_EQ(records[0].logfile(), home + QStringLiteral("/.local/state/kavora/logs/Backup/B1"));
    EXPECT_TRUE(ProfileLogIndex::changedSince(QStringLiteral("alice"), QDateTime::currentDateTime().addSecs(-3600)))
        << "a record of the past hour was not seen";
    // The answer still says no when nothing was written since.
    EXPECT_FALSE(ProfileLogIndex::changedSince(QStringLiteral("alice"), QDateTime::currentDateTime().addSecs(3600)));
}
