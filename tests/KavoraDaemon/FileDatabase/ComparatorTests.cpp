#include "tests/KavoraDaemon/FileDatabase/FileDatabaseFixture.h"

#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

struct CompareRun {
    int exitCode = -1;
    QStringList names; // NAME of each printed row, in order
    QList<QJsonObject> rows;
    QByteArray errors;
};

// Runs the real tool for the fixture's profile and account.
CompareRun runCompareTool()
{
    QProcess tool;
    tool.start(builtProgram(QStringLiteral("KavoraDaemon/KavoraDatabaseCompare")),
               {QStringLiteral("ann"), QStringLiteral("acct")});
    CompareRun run;
    if (!tool.waitForFinished(30000))
        return run;
    run.exitCode = tool.exitCode();
    run.errors = tool.readAllStandardError();
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        run.rows << row;
        run.names << row.value(QStringLiteral("NAME")).toString();
    }
    run.names.sort();
    return run;
}

} // namespace

// The tool lists the rows of the main file whose names the copy also holds,
// one per match, and tells a missing or unreadable copy from a copy with
// nothing in common.
TEST_F(FileDatabaseTest, TheCompareToolListsTheFilesTheMainFileSharesWithItsCopy)
{
    DataBaseController &db = open(1);
    ASSERT_TRUE(db.addFilestoDBWithFilePathDetails({fileRecord("/home/ann/Docs/a.txt", "01-31-2024 10:00:00", 11),
                                                    fileRecord("/home/ann/Docs/b.txt"),
                                                    fileRecord("/home/ann/Pics/c.png", "02-01-2024 08:00:00", 33)},
                                                   kProfile, kOnline));
    ASSERT_TRUE(execute(QStringLiteral("UPDATE trfile SET HASH_VALUE = 'h-' || NAME, SEEK_ID = 's', FULLPATHSEEK_ID = 'fp'")));
    const QString mainFile = db.dbPath();
    const QString copy = QFileInfo(mainFile).path() + QStringLiteral("/acctcopy.tr");
    EXPECT_EQ(runCompareTool().exitCode, 1) << "no copy yet";
    drainWriterQueue();
    dropController();

    ASSERT_TRUE(QFile::copy(mainFile, copy));
    {
        SqlDatabase other;
        QString error;
        ASSERT_TRUE(other.open(copy, &error, KVDatabaseKey::databaseKey())) << error.toStdString();
        // The copy lost b.txt, has c.png twice (in two folders) and a name of its own.
        ASSERT_TRUE(other.exec(QStringLiteral("DELETE FROM trfile WHERE NAME = '''b.txt'''")));
        ASSERT_TRUE(other.exec(QStringLiteral("INSERT INTO trfile (DIRID, NAME, FILE_LMD, FILE_SIZE) "
                                              "SELECT DIRID, NAME, FILE_LMD, FILE_SIZE FROM trfile WHERE NAME = '''c.png'''")));
        ASSERT_TRUE(other.exec(QStringLiteral("INSERT INTO trfile (DIRID, NAME, FILE_LMD, FILE_SIZE) "
                                              "SELECT DIRID, '''only-in-copy.txt''', FILE_LMD, FILE_SIZE FROM trfile LIMIT 1")));
    }

    const CompareRun run = runCompareTool();
    ASSERT_EQ(run.exitCode, 0) << run.errors.constData();
    EXPECT_EQ(run.names, (QStringList{"'a.txt'", "'c.png'", "'c.png'"}));
    for (const QJsonObject &row : run.rows) {
        if (row.value(QStringLiteral("NAME")).toString() != QLatin1String("'a.txt'"))
            continue;
        EXPECT_EQ(row.value(QStringLiteral("FILE_SIZE")).toString(), QStringLiteral("11"));
        EXPECT_EQ(row.value(QStringLiteral("HASH_VALUE")).toString(), QStringLiteral("h-'a.txt'"));
        EXPECT_EQ(row.value(QStringLiteral("SEEK_ID")).toString(), QStringLiteral("s"));
        EXPECT_EQ(row.value(QStringLiteral("FULLPATHSEEK_ID")).toString(), QStringLiteral("fp"));
        EXPECT_FALSE(row.value(QStringLiteral("FILE_LMD")).toString().isEmpty());
    }

    // A copy that is not a database of ours is an error, not "nothing in common".
    ASSERT_TRUE(QFile::remove(copy));
    QFile garbage(copy);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    const CompareRun broken = runCompareTool();
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.rows.isEmpty());
    EXPECT_FALSE(broken.errors.isEmpty());
}
