// The operation manager's engines against the runner tests' stand-in tool:
// a run that ended in failure after a network error is tried again even
// when the tool told of a file between the error and its end. And what an
// engine's error text leaves in root's trace.
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "KavoraDaemon/OperationManager/StovaBackupRestoreHandlerProtocol.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "Platform/PropertyList.h"
#include "tests/CommonSources/StovaLib/FakeTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

class RetryRecorder : public StovaBackupRestoreHandlerProtocol
{
public:
    const KavoraUserData &UserObject() const override { return user; }
    QString profile() const override { return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name); }
    void setEnginesStopped(bool) override {}
    void operationDidReceiveData(const QVariantMap &record, StovaOperationManager *) override
    {
        files << record.value(QStringLiteral("filename")).toString();
    }
    void operationDidReceiveErrors(const QString &text, const QString &, StovaOperationManager *) override { errors << text; }
    void operationStartedRetrying(StovaOperationManager *) override { ++retries; }
    void operationDidFinishSuccessfully(StovaOperationManager *) override { ends << QStringLiteral("success"); }
    void operationDidFailWithError(const QString &text, StovaOperationManager *) override { ends << text; }
    void operationDidCancel(StovaOperationManager *) override { ends << QStringLiteral("cancelled"); }

    KavoraUserData user;
    QStringList files;
    QStringList errors;
    QStringList ends;
    int retries = 0;
};

QByteArray retryDoneLine(const char *name)
{
    return QByteArray("out [         0][        10][        10][        10][        10][100][1.25MB/s][00:00:01][FULL][") + name
           + "]\\n\n";
}

} // namespace

// The error that asks for a retry is read while the tool runs; the tool then
// tells of its file (a line, which takes the error's mark back) and ends in
// failure. Each step waits on what the manager was told, never on a pause
// that must fall between two reads: the tool failed, so its list was not
// done, and the engine runs it again before the restore ends, once.
TEST(StovaEngineRetry, AToolThatToldOfAFileAfterItsErrorAndEndedInFailureRunsItsListAgain)
{
    // The tool's folder first: the root made last is the one in force.
    FakeTool tool;
    TempRoot root;
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora"))));
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")),
                                        QVariantMap{{QStringLiteral("EngineRetryWaitSeconds"), 0}}));
    tool.script("err kvstova: failed to connect to 127.0.0.1:9: connection refused (111)\\n\nwait told\n"
                    + retryDoneLine("/Docs/a.txt") + "wait end\nexit 10\n",
                1);
    tool.script(retryDoneLine("/Docs/a.txt") + "exit 0\n", 2);

    RetryRecorder recorder;
    recorder.user.setUserName(QStringLiteral("acc"));
    StovaOperationManager manager;
    manager.setMainController(&recorder);
    manager.setDelegate(&recorder);
    manager.setApplicationSupportFolder(root.filePath(QStringLiteral("var/lib/kavora/acc")));
    manager.setRestore(true);
    manager.setExecutorPath(QStringLiteral(KAVORA_FAKETOOL));
    manager.setDestinationPath(QStringLiteral("/Mac"));
    const QString into = root.filePath(QStringLiteral("home/alice/Back"));
    ASSERT_TRUE(QDir().mkpath(into));
    manager.setBackupSourceFolder(into);
    manager.setFileFolderSetForOperation({QStringLiteral("/Docs/a.txt")});
    ASSERT_TRUE(manager.createTempFilePaths());
    manager.startRestore();

    ASSERT_TRUE(spinUntil([&] { return !recorder.errors.isEmpty(); }, 30000)) << "the error was not read while the tool ran";
    tool.release(QStringLiteral("told"));
    ASSERT_TRUE(spinUntil([&] { return recorder.files.contains(QStringLiteral("/Docs/a.txt")); }, 30000))
        << "the file's line was not read before the end";
    EXPECT_TRUE(recorder.ends.isEmpty()) << qPrintable(recorder.ends.join(' '));
    tool.release(QStringLiteral("end"));
    ASSERT_TRUE(spinUntil([&] { return !recorder.ends.isEmpty(); }, 60000));
    EXPECT_EQ(recorder.retries, 1) << qPrintable(recorder.errors.join(QLatin1Char('\n')));
    EXPECT_EQ(tool.calls(), 2) << "the list ran again";
    EXPECT_EQ(recorder.files, (QStringList{QStringLiteral("/Docs/a.txt"), QStringLiteral("/Docs/a.txt")}));
    EXPECT_EQ(recorder.ends, QStringList{QStringLiteral("success")});
}

// An error text may be megabytes, up to the error file's bound a run: root's
// trace takes its head and its length, while every file the text names still
// reaches the session's errors. Before, the trace took each text whole.
TEST(StovaEngineErrors, RootsTraceTakesTheHeadOfALongErrorTextAndTheSessionAllOfIt)
{
    TempRoot root;
    const QString tracePath = TRLocalizedString(QStringLiteral("InteractiveTraceFilePath"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tracePath).path()));
    RetryRecorder recorder;
    recorder.user.setUserName(QStringLiteral("acc"));
    StovaOperationManager manager;
    manager.setMainController(&recorder);
    manager.setDelegate(&recorder);
    KavoraProcessLib runner(&manager);
    constexpr int kFiles = 20000;
    QString text;
    for (int i = 0; i < kFiles; ++i)
        text += QStringLiteral("IOERROR [/Docs/file-%1.txt], : read error\n").arg(i);

    manager.getError(text, &runner);
    TRBackupProgressLogger::progressLogger()->flushAll();
    QFile trace(tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    EXPECT_TRUE(traced.contains("IOERROR [/Docs/file-0.txt]"));
    EXPECT_FALSE(traced.contains("file-19999.txt"));
    EXPECT_TRUE(traced.contains(QStringLiteral("(%1 characters in all)").arg(text.size()).toUtf8()));
    EXPECT_LT(traced.size(), qsizetype(64) << 10);
    ASSERT_EQ(recorder.errors.size(), kFiles);
    EXPECT_TRUE(recorder.errors.constLast().contains(QLatin1String("/Docs/file-19999.txt"))) << qPrintable(recorder.errors.constLast());
}
