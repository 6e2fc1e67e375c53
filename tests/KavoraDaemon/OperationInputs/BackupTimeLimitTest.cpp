#include "KavoraDaemon/OperationInputs/Backup.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Whether the process is gone or only waits to be reaped by whoever
// inherited it.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return pid > 0;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(") ") + 2, 1) == "Z";
}

} // namespace

// A tool that never ends (its user stopped it) is ended at the run's time
// limit together with the helper it started, and the run fails in the
// words of a lost connection, so that its caller keeps what it was to send.
// A helper that left the tool's group and keeps its error output open does
// not hold the run past the limit. A tool that ends within the limit is not
// touched by it.
TEST(BackupTimeLimit, AStoppedToolIsEndedWithItsHelpersAtTheLimitAndTheRunFailsAsTimedOut)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString tool = folder.filePath(QStringLiteral("tool"));
    struct Case
    {
        const char *script;
        int expected;
        bool timedOut;
        bool helperLeavesGroup;
    };
    const Case cases[] = {
        {"sleep 600 &\necho $! > \"$0.helper\"\necho $$ > \"$0.pid\"\nkill -STOP $$\n", -1, true, false},
        {"setsid sleep 600 &\necho $! > \"$0.helper\"\necho $$ > \"$0.pid\"\nkill -STOP $$\n", -1, true, true},
        {"echo $$ > \"$0.pid\"\nexit 0\n", 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        TestFiles::writeScript(tool, c.script);
        Backup::Account account;
        account.exePath = tool;
        account.userName = QStringLiteral("acc");
        account.password = QStringLiteral("enc-pw");
        account.serverIP = QStringLiteral("storage.test");
        account.port = QStringLiteral("--port=443");
        Backup upload(account, folder.filePath(QStringLiteral("error.rtf")), folder.path() + QLatin1Char('/'),
                      QStringLiteral("/backup_restore_logs_do_not_delete/pc"));
        upload.setTimeLimit(1000);
        TestFiles::write(folder.filePath(QStringLiteral("list.txt")), "/pc/a.txt\n");
        EXPECT_EQ(upload.BackupData(folder.filePath(QStringLiteral("list.txt"))), c.expected);
        EXPECT_EQ(upload.errorText().contains(QLatin1String("Operation timed out")), c.timedOut)
            << upload.errorText().toStdString();
        const pid_t pid = pid_t(TestFiles::read(tool + QStringLiteral(".pid")).trimmed().toInt());
        EXPECT_TRUE(ended(pid)) << "the tool still runs";
        if (c.timedOut) {
            const pid_t helper = pid_t(TestFiles::read(tool + QStringLiteral(".helper")).trimmed().toInt());
            if (!c.helperLeavesGroup)
                EXPECT_TRUE(spinUntil([&] { return ended(helper); }, 20000)) << "its helper still runs";
            if (!ended(helper))
                ::kill(helper, SIGKILL);
        }
    }
}
