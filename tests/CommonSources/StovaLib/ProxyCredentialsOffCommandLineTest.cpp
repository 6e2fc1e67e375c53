/*
 * Puts the same argument list through six kinds of run and reads back from FakeTool what the
 * started tool was given. kinds() wraps both runners behind one Run signature, so each test is a
 * loop over the kinds with a new FakeTool for each. A callback passed into the run looks for the
 * argument file while the runner still exists, and the checks on the recorded call follow once the
 * run has returned. The last test starts no tool and asks StovaArgumentFile directly which
 * arguments carry credentials.
 */
#include "tests/CommonSources/StovaLib/FakeTool.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "CommonSources/StovaLib/KavoraProcessLibController.h"
#include "CommonSources/StovaLib/KVCommandDelegate.h"
#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

// A proxy password handed over as a tool argument never reaches the tool's
// command line, which every local user reads (/proc/PID/cmdline, ps): each
// kind of run of both storage-tool runners starts the tool with the secret
// file options and an argument file holding everything else.

namespace {

// The password here is the text expectPasswordOnlyInTheFile searches the command line for. Change
// one without the other and that search passes whatever the runner does.
const QString kProxy = QStringLiteral("--proxy=bob:s3cret@proxy.test:8080");

// Gathers the error text a runner reports through its delegate. The mutex guards error on both
// sides, so getError may be called from a different thread than the one reading errorText.
class Delegate : public KVCommandDelegate
{
public:
    void getOutput(const QString &) override {}
    void getError(const QString &text) override
    {
        std::lock_guard lock(mutex);
        error += text;
    }
    void onTaskCompletion() override {}
    void stovaTaskFinished(KVCommandExcecuter *) override {}
    QString errorText()
    {
        std::lock_guard lock(mutex);
        // The returned copy is made before the lock is released, so the caller holds text that
        // later getError calls do not touch.
        return error;
    }

    std::mutex mutex;
    QString error;
};

// Takes no lock, unlike Delegate, so the callbacks have to arrive on the thread that reads error
// and finished.
class EngineController : public KavoraProcessLibController
{
public:
    void updateProgress(const QString &, KavoraProcessLib *) override {}
    void getError(const QString &text, KavoraProcessLib *) override { error += text; }
    void processFinishedOfEngine(KavoraProcessLib *) override { ++finished; }
    QString error;
    int finished = 0;
};

// One kind of run: starts the tool with these arguments (after the
// program), calls afterRun (when set) once the run has returned with its
// runner still alive, and gives back the error text the run reported.
using AfterRun = std::function<void()>;
using Run = std::function<QString(const QStringList &arguments, const AfterRun &afterRun)>;

struct Kind
{
    const char *name;
    Run run;
};

// The credentials are captured by copy. The tests pass a temporary that is gone before the first
// Run is called, so a captured reference would dangle.
std::vector<Kind> kinds(const std::optional<ChildProcess::Credentials> &credentials)
{
    // Builds a new runner for each call, so no state passes from one run to the next. Without
    // credentials setCredentials is not called at all.
    const auto executer = [credentials](const QStringList &arguments) {
        auto runner = std::make_unique<KVCommandExcecuter>();
        runner->setCommandString(FakeTool::program());
        runner->setCommandArguments(arguments);
        runner->shouldShowprogress(false);
        if (credentials)
            runner->setCredentials(*credentials);
        return runner;
    };
    return {
        {"a synchronous run",
         [executer](const QStringList &arguments, const AfterRun &afterRun) {
             auto runner = executer(arguments);
             QString error;
             qint64 pid = 0;
             runner->excecute(error, pid);
             if (afterRun)
                 afterRun();
             return error;
         }},
        {"a file-mode run",
         [executer](const QStringList &arguments, const AfterRun &afterRun) {
             auto runner = executer(arguments);
             Delegate delegate;
             runner->setDelegate(&delegate);
             runner->performSynchronousExecutionFor(0, QString());
             // The wait has to come before afterRun, which expects the run to be over and its file
             // removed.
             runner->waitForSynchronousExecution(-1);
             if (afterRun)
                 afterRun();
             // Joins what the runner keeps itself with what went to the delegate, so a test finds
             // the message whichever way it was reported.
             return runner->errorStr() + delegate.errorText();
         }},
        {"a list upload",
         [executer](const QStringList &arguments, const AfterRun &afterRun) {
             auto runner = executer(arguments);
             QString error;
             runner->executeThumbnailBackup(error);
             if (afterRun)
                 afterRun();
             return error;
         }},
        {"a streamed run",
         [executer](const QStringList &arguments, const AfterRun &afterRun) {
             auto runner = executer(arguments);
             Delegate delegate;
             runner->setDelegate(&delegate);
             runner->excecute();
             if (afterRun)
                 afterRun();
             return delegate.errorText();
         }},
        {"a sub-account check",
         [executer](const QStringList &arguments, const AfterRun &afterRun) {
             auto runner = executer(arguments);
             runner->performSynchronousExecutionForSubAccountAuthentication();
             if (afterRun)
                 afterRun();
             return runner->errorStr();
         }},
        {"an engine run",
         [credentials](const QStringList &arguments, const AfterRun &afterRun) {
             // Declared before the runner and so destroyed after it: the pointer the runner is
             // given stays valid for the runner's whole life.
             EngineController controller;
             KavoraProcessLib runner(&controller);
             runner.setTimingMsecs(20);
             // Needs the --e= option as the first argument and passes on its value alone:
             // "--e=/x/err.txt" becomes "/x/err.txt".
             runner.setErrorDataText(arguments.first().mid(int(qstrlen("--e="))));
             if (credentials)
                 runner.setCredentials(*credentials);
             // This runner takes the program as the first element of its list, where the other one
             // has setCommandString for it.
             runner.setArguments(QStringList{FakeTool::program()} + arguments);
             runner.startProcess();
             // The controller's count marks the end of the run, so the file check and the error
             // text wait for it.
             spinUntil([&] { return controller.finished == 1; });
             if (afterRun)
                 afterRun();
             return controller.error;
         }},
    };
}

// Positions matter to the callers: the engine run reads --e= from the front, one test replaces the
// proxy at index 2, and another appends a line break to the last element. The space in the account
// path shows that an argument with a space stays one line in the file.
QStringList accountArguments(const FakeTool &tool)
{
    return {QStringLiteral("--e=") + tool.path(QStringLiteral("err.txt")), QStringLiteral("--xml-output"), kProxy,
            QStringLiteral("--port=443"), QStringLiteral("--password-file=/run/pw"), QStringLiteral("--pvt-key=/run/key"),
            QStringLiteral("ann@store.example.com::home/a b")};
}

// Of the seven arguments two stay on the command line and five go to the file, both in their given
// order; --utf8-cmd= makes the command line three long. The contents come from the tool's record,
// as the file itself is gone by now.
void expectPasswordOnlyInTheFile(const FakeTool &tool, const char *kind)
{
    ASSERT_EQ(tool.calls(), 1) << kind;
    const QStringList commandLine = tool.arguments(1);
    EXPECT_FALSE(commandLine.join(QLatin1Char('\n')).contains(QLatin1String("s3cret"))) << kind;
    // Stops here on a wrong count, so that last() below is not called on an empty list.
    ASSERT_EQ(commandLine.size(), 3) << kind;
    EXPECT_EQ(commandLine.mid(0, 2), QStringList({"--password-file=/run/pw", "--pvt-key=/run/key"})) << kind;
    EXPECT_TRUE(commandLine.last().startsWith(QLatin1String("--utf8-cmd="))) << kind;
    EXPECT_EQ(QString::fromUtf8(tool.record(QStringLiteral("argfile"), 1)).split(QLatin1Char('\n')),
              QStringList({"--e=" + tool.path(QStringLiteral("err.txt")), "--xml-output", kProxy, "--port=443",
                           "ann@store.example.com::home/a b"}))
        << kind;
}

// The run's file goes when its tool ends, not with its runner: the engine's
// runners last a whole transfer session.
AfterRun expectFileGoneWhileRunnerLives(const FakeTool &tool, const char *kind)
{
    // Holds the tool by reference, so the callback must run while that FakeTool is alive.
    return [&tool, kind] {
        ASSERT_EQ(tool.calls(), 1) << kind;
        const QString file = tool.arguments(1).last().mid(int(qstrlen("--utf8-cmd=")));
        EXPECT_FALSE(QFileInfo::exists(file)) << kind << ": " << file.toStdString() << " is there after its run";
    };
}

} // namespace

TEST(ProxyCredentials, EveryKindOfRunHandsThemToTheToolInAFileNotOnItsCommandLine)
{
    for (const Kind &kind : kinds(std::nullopt)) {
        FakeTool tool;
        const QString error = kind.run(accountArguments(tool), expectFileGoneWhileRunnerLives(tool, kind.name));
        // Looks only for an argument file failure; other error text from a run does not fail the
        // test.
        EXPECT_FALSE(error.contains(QLatin1String("argument file"))) << kind.name << ": " << error.toStdString();
        expectPasswordOnlyInTheFile(tool, kind.name);
    }
}

// Run as root for a user, the tool (that user) can read its file; it is
// still no one else's.
TEST(ProxyCredentials, TheFileOfARunForAnotherUserIsThatUsersAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    for (const Kind &kind : kinds(ChildProcess::Credentials{65534, 65534, {}})) {
        // The path is opened to everyone before the run, because the tool then runs as the other
        // user and not as root.
        FakeTool tool;
        ::chmod(QFile::encodeName(tool.path(QString())).constData(), 0777);
        kind.run(accountArguments(tool), expectFileGoneWhileRunnerLives(tool, kind.name));
        expectPasswordOnlyInTheFile(tool, kind.name);
    }
}

// No credentials: the command line stays as the caller made it. A run whose
// file cannot hold an argument does not start: the password does not fall
// back to the command line.
TEST(ProxyCredentials, OnlyARunWithCredentialsNeedsTheFileAndOneThatCannotHaveItDoesNotStart)
{
    for (const Kind &kind : kinds(std::nullopt)) {
        {
            FakeTool tool;
            QStringList arguments = accountArguments(tool);
            // A colon with nothing on either side names neither user nor password, so all seven
            // arguments are expected on the command line, --e= and the account included.
            arguments.replace(2, QStringLiteral("--proxy=:@proxy.test:8080"));
            kind.run(arguments, {});
            ASSERT_EQ(tool.calls(), 1) << kind.name;
            EXPECT_EQ(tool.arguments(1), arguments) << kind.name;
        }
        {
            FakeTool tool;
            QStringList arguments = accountArguments(tool);
            // Written one argument a line, this one would be read back as two, "second line" being
            // the extra one. The proxy still has its password, so the run needs the file.
            arguments.last() += QStringLiteral("\nsecond line");
            // No callback here: expectFileGoneWhileRunnerLives asserts one call of the tool, and
            // this run must make none.
            const QString error = kind.run(arguments, {});
            EXPECT_EQ(tool.calls(), 0) << kind.name;
            EXPECT_TRUE(error.contains(QLatin1String("argument file cannot be written: an argument holds a line break")))
                << kind.name << ": " << error.toStdString();
        }
    }
}

TEST(ProxyCredentials, AProxyOptionCarriesThemWhenItNamesAUserOrAPassword)
{
    // A user with an empty password counts, an empty pair does not, and the @ of an account
    // argument does not make it a proxy option.
    const struct
    {
        const char *argument;
        bool carries;
    } cases[] = {
        {"--proxy=bob:s3cret@proxy.test:8080", true},
        {"--proxy=bob:@proxy.test:8080", true},
        {"--proxy=:@proxy.test:8080", false},
        {"--proxy=", false},
        {"--port=8080", false},
        {"ann@store.example.com::home/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StovaArgumentFile::carriesProxyCredentials(QString::fromUtf8(c.argument)), c.carries) << c.argument;
}
