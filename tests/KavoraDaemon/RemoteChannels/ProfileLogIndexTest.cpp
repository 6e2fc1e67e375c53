// The dashboard's reading of a profile's daily log index: a damaged record
// costs that record only, and a record's session log is read in the
// profile's home, never in root's.
#include "KavoraDaemon/RemoteChannels/ProfileLogIndex.h"

#include "CommonSources/Utility/DailyLogIndex.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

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
