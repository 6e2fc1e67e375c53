/*
 * Runs the logger against files in a temporary root and compares the exact bytes it leaves behind.
 * Plain log lines, session names, tail reads and size caps are checked at their edges, and trace
 * files are found through the same path look-up the logger's callers use. The last two tests merge
 * a finished session into the day's log, first with ordinary files and then with links in the way.
 * Each test builds its own files, so none depends on another having run.
 */
#include "CommonSources/Utility/TRLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

} // namespace

TEST(TRLogger, PlainLinesHaveNoDateAndNoKind)
{
    TempRoot root;
    const QString path = root.writeFile(QStringLiteral("logs/session.log"), "");
    TRLogger::logErrorToFile(path, QStringLiteral("Backup failed for 3 files"));
    // The info line also shows a replacement: TRAVINE goes in and kavora comes out, while the rest
    // of the text stays as it is.
    TRLogger::logInfoToFile(path, QStringLiteral("rsync ann@host::TRAVINE/home"));
    // A null message adds nothing, not even an empty line, so the file ends after the second
    // entry.
    TRLogger::logMsg(QString(), TRLogger::Warning, path);
    EXPECT_EQ(TestFiles::read(path), "Backup failed for 3 files\nrsync ann@host::kavora/home\n");
}

TEST(TRLogger, SessionFileNames)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // The month alone is padded: 5 March 2024, 14:07:09 becomes 03-5-2024-14-7-9.
    EXPECT_EQ(TRLogger::constructSessionFileNameforOperarion(1, when), QStringLiteral("Backup03-5-2024-14-7-9"));
    EXPECT_EQ(TRLogger::constructSessionFileNameforOperarion(11, when),
              QStringLiteral("Continuous_Backup03-5-2024-14-7-9"));
    // 0 and 12 lie just outside the two accepted codes above, and such a code gives an empty name.
    EXPECT_TRUE(TRLogger::constructSessionFileNameforOperarion(0, when).isEmpty());
    EXPECT_TRUE(TRLogger::constructSessionFileNameforOperarion(12, when).isEmpty());
}

TEST(TRLogger, TailOfAFile)
{
    TempRoot root;
    const QString whole = root.writeFile(QStringLiteral("a.log"), QByteArray(13312, 'x'));
    EXPECT_EQ(TRLogger::getUTT8StringFromFile(whole).size(), 13312);
    // One byte over the 13312 limit: the leading y is what gets dropped, which proves the end of
    // the file is kept and not its start.
    const QString longer = root.writeFile(QStringLiteral("b.log"), "y" + QByteArray(13312, 'x'));
    const QString tail = TRLogger::getUTT8StringFromFile(longer);
    EXPECT_EQ(tail.size(), 13312);
    EXPECT_FALSE(tail.contains(QLatin1Char('y')));
    EXPECT_TRUE(TRLogger::getUTT8StringFromFile(root.filePath(QStringLiteral("missing.log"))).isEmpty());
}

TEST(TRLogger, MonitorTraceCapAppliesEvenWithoutAMessage)
{
    TempRoot root;
    const QString path = TRLocalizedString(QStringLiteral("MonitorTraceFilePath"));
    // The mid() calls below cut the root and its slash off this path, so it must begin with the
    // root.
    ASSERT_TRUE(path.startsWith(root.path()));
    // A file exactly at the cap is emptied, though the null message itself writes nothing; one
    // byte less, further down, is left alone.
    root.writeFile(path.mid(root.path().size() + 1), QByteArray(TRLogger::kLogSizeCap, 'x'));
    TRLogger::logMonitorTrace(QString());
    EXPECT_EQ(QFileInfo(path).size(), 0);

    root.writeFile(path.mid(root.path().size() + 1), QByteArray(TRLogger::kLogSizeCap - 1, 'x'));
    TRLogger::logMonitorTrace(QString());
    EXPECT_EQ(QFileInfo(path).size(), TRLogger::kLogSizeCap - 1);
}

TEST(TRLogger, DaemonTraceLinesShareOneLine)
{
    TempRoot root;
    const QString path = TRLocalizedString(QStringLiteral("DaemonTraceFilePath"));
    root.writeFile(path.mid(root.path().size() + 1), "");
    TRLogger::logDaemonTrace(QStringLiteral("first"));
    TRLogger::logDaemonTrace(QStringLiteral("second"));
    const QString text = QString::fromUtf8(TestFiles::read(path));
    // Entries are set apart by spaces, not line breaks, so each is matched with its leading " : "
    // and trailing space.
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_TRUE(text.contains(QLatin1String(" : first ")));
    EXPECT_TRUE(text.endsWith(QLatin1String(" : second ")));
    EXPECT_EQ(TRLogger::traceDate(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("Tue Mar 5 2024 2:7:9 PM"));
}

TEST(TRLogger, ContinuousBackupSessionGoesInFront)
{
    TempRoot root;
    const QString session = root.writeFile(QStringLiteral("cdp-session"), "new run\n");
    const QString day = root.filePath(QStringLiteral("day.log"));
    TRLogger::insertCDPSessionLogFile(session, day);
    // With no day's file yet, the session's text becomes it unchanged, and the session file is
    // gone afterwards.
    EXPECT_EQ(TestFiles::read(day), "new run\n");
    EXPECT_FALSE(QFile::exists(session));

    root.writeFile(QStringLiteral("cdp-session"), "newest run\n");
    TRLogger::insertCDPSessionLogFile(session, day);
    // The newer session comes first, and one more line break follows the older text.
    EXPECT_EQ(TestFiles::read(day), "newest run\nnew run\n\n");
}

// The user's log folder is the user's to change: a link at the day's name
// or in the folder's place leads root neither to read another file into the
// session nor to remove or replace a file elsewhere.
TEST(TRLogger, ContinuousBackupSessionFollowsNoLinkOfTheUser)
{
    constexpr uid_t kUser = 4242;
    struct Case
    {
        const char *name;
        bool folderLinked; // else the day's file is the link
    };
    for (const Case &test : {Case{"day's file", false}, Case{"day's folder", true}}) {
        SCOPED_TRACE(test.name);
        TempRoot root;
        const QString secret = root.writeFile(QStringLiteral("private/day.log"), "SECRET\n");
        const QString logs = root.filePath(QStringLiteral("logs"));
        const QString session = root.writeFile(QStringLiteral("logs/cdp-session"), "new run\n");
        // In the folder case logs/Sessions links to the private folder, so this path would reach
        // the secret file itself.
        const QString day = root.filePath(test.folderLinked ? QStringLiteral("logs/Sessions/day.log")
                                                            : QStringLiteral("logs/day.log"));
        const QString link = test.folderLinked ? QFileInfo(day).path() : day;
        ASSERT_TRUE(QFile::link(test.folderLinked ? QFileInfo(secret).path() : secret, link));
        // lchown changes the link and not its target, so the secret keeps its owner. Giving files
        // to another user needs root's rights, and without them the test stops here.
        for (const QString &path : {logs, session, link})
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kUser, kUser), 0);

        TRLogger::insertCDPSessionLogFile(session, day);

        EXPECT_EQ(TestFiles::read(secret), "SECRET\n");
        EXPECT_FALSE(TestFiles::read(session).contains("SECRET"));
        if (test.folderLinked) {
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            // With the folder linked nothing is merged, and the session keeps its text.
            EXPECT_EQ(TestFiles::read(session), "new run\n");
        } else {
            // With the day's file linked, the link gives way to a regular file holding the
            // session's text alone.
            EXPECT_FALSE(QFileInfo(day).isSymLink());
            EXPECT_EQ(TestFiles::read(day), "new run\n");
        }
    }
}
