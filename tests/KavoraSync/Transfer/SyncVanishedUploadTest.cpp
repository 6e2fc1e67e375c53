// A file deleted here while its upload runs: the tool names it gone and ends
// the run as partly failed, with the text it also uses for lost connections.
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "tests/Support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A tool that reports the error line for /gone.txt in its error file, ends
// as partly done, and counts its runs.
QString writeTool(const QTemporaryDir &dir, const QString &errorLine)
{
    return TestFiles::writeScript(
        dir.filePath(QStringLiteral("tool.sh")),
        QStringLiteral("for arg in \"$@\"; do case \"$arg\" in --e=*) errors=\"${arg#--e=}\";; esac; done\n"
                       "echo run >> '%1'\n"
                       "echo '%2' >> \"$errors\"\n"
                       "echo 'kvstova error: some files could not be transferred (code 23)' >> \"$errors\"\n"
                       "exit 23\n")
            .arg(dir.filePath(QStringLiteral("runs")), errorLine)
            .toUtf8());
}

int runsOf(const QTemporaryDir &dir)
{
    QFile runs(dir.filePath(QStringLiteral("runs")));
    return runs.open(QIODevice::ReadOnly) ? int(runs.readAll().count('\n')) : 0;
}

TEST(SyncVanishedUpload, AFileGoneFromHereIsNeitherSentAgainNorAFailureButOtherFileErrorsStay)
{
    const struct
    {
        const char *what;
        bool restore;
        const char *error;
        StovaBackupManager::Outcome outcome;
        int runs;
    } cases[] = {
        // Gone here: nothing to send, and its deletion must not wait for a failed run.
        {"an upload of a file gone", false, "IOERROR: [/gone.txt], : No such file or directory (2)",
         StovaBackupManager::Outcome::Done, 1},
        // Unreadable but there, or missing on the server for a download: still
        // a failed file of the run, which another run would not change.
        {"an upload of an unreadable file", false, "IOERROR: [/gone.txt], : Permission denied (13)",
         StovaBackupManager::Outcome::PartlyFailed, 1},
        {"a download of a file the server lacks", true, "IOERROR: [/gone.txt], : No such file or directory (2)",
         StovaBackupManager::Outcome::PartlyFailed, 1},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString tool = writeTool(dir, QLatin1String(c.error));
        ASSERT_FALSE(tool.isEmpty()) << c.what;
        StovaBackupManager manager(c.restore);
        manager.setExecutorPath(tool);
        manager.setApplicationSupportFolder(dir.filePath(QStringLiteral("support")));
        manager.setBackupSourceFolder(dir.filePath(QStringLiteral("sync")));
        manager.setRetryDelayMs(1);
        EXPECT_EQ(manager.start({QStringLiteral("/gone.txt")}), c.outcome) << c.what;
        EXPECT_EQ(runsOf(dir), c.runs) << c.what;
    }
}

} // namespace
