// A folder's size asked of the storage tool: the tool reads the run's
// arguments from its own file in the account's folder-size work folder (in
// the user's runtime folder), so the folder's name is not on the command
// line, while the password and key arguments stay there, out of the file.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Models/KVSupportFileManager.h"
#include "Kavora/Restore/StovaFolderSizeController.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tool below the test's root writes its command line, one argument a
// line, and the argument file it was given into the record folder, then
// answers with a size line.
void writeTool(const QString &record)
{
    const QString tool = TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    QDir().mkpath(QFileInfo(tool).path());
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.toUtf8() + "/argv'; case \"$a\" in --utf8-cmd=*) "
                 "cp \"${a#--utf8-cmd=}\" '" + record.toUtf8() + "/file'; stat -c %a \"${a#--utf8-cmd=}\" > '" + record.toUtf8() +
                 "/mode';; esac; done\n"
                 "echo '<item folder_size=\"4096\" files_count=\"3\"/>'\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

} // namespace

// An account signed in (the paths are formatted with it), a private runtime
// folder of the test's own and the tool that records how it was asked.
class FolderSizeRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(QStringLiteral("acc"));
        ASSERT_TRUE(QDir().mkpath(record));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        writeTool(record);
    }
    void TearDown() override
    {
        qunsetenv("XDG_RUNTIME_DIR");
        kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(QString());
    }

    // A size run of "/Docs" and what it reported at once (nothing when it
    // started the tool).
    QVariantMap runOfDocs()
    {
        StovaFolderSizeController size({{QStringLiteral("KavoraUsername"), QStringLiteral("acc")}});
        size.setFilePath(QStringLiteral("/Docs"));
        QVariantMap result;
        QObject::connect(&size, &StovaFolderSizeController::FolderSizeCalculationDidFinishSuccessfully,
                         [&](StovaFolderSizeController *, const QVariantMap &answer) { result = answer; });
        size.startFolderSizeCalculation();
        return result;
    }

    AppTestEnvironment environment;
    const QString record = environment.home() + QStringLiteral("/record");
    const QString runtime = environment.home() + QStringLiteral("/run");
};

TEST_F(FolderSizeRun, TheToolReadsTheRunsArgumentsFromTheAccountsOwnFileWhichGoesAtTheEnd)
{
    StovaFolderSizeController size({{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                                    {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("Password"), QStringLiteral("x")},
                                    {QStringLiteral("pvtkey"), QStringLiteral("y")}});
    size.setFilePath(QStringLiteral("/Docs/Tax returns"));
    size.setFolderSizeArgumentIndex(7);
    const QString folder = StovaFolderSizeController::argumentFolder();
    EXPECT_EQ(folder, runtime + QStringLiteral("/kavora-folder-size-acc"));
    const QString file = folder + QStringLiteral("/Args_7.txt");
    EXPECT_EQ(size.argumentFilePath(), file);
    QVariantMap result;
    QObject::connect(&size, &StovaFolderSizeController::FolderSizeCalculationDidFinishSuccessfully,
                     [&](StovaFolderSizeController *, const QVariantMap &answer) { result = answer; });
    size.startFolderSizeCalculation();
    ASSERT_TRUE(spinUntil([&] { return !result.isEmpty(); }, 20000));
    EXPECT_EQ(result, (QVariantMap{{"fileSize", "4096"}, {"FileCount", "3"}}));

    // The tool's own path first, as the tool's argument-file mode has it.
    QStringList argv = linesOf(record + QStringLiteral("/argv"));
    ASSERT_EQ(argv.size(), 4) << qPrintable(argv.join(' '));
    EXPECT_EQ(argv.takeFirst(), TRLocalizedString(QStringLiteral("ExecuterPathStova")));
    EXPECT_TRUE(argv.at(0).startsWith(QLatin1String("--password-file="))) << qPrintable(argv.at(0));
    EXPECT_TRUE(argv.at(1).startsWith(QLatin1String("--pvt-key="))) << qPrintable(argv.at(1));
    EXPECT_EQ(argv.at(2), QStringLiteral("--utf8-cmd=") + file);
    const QStringList inFile = linesOf(record + QStringLiteral("/file"));
    EXPECT_TRUE(inFile.contains(QStringLiteral("--xml-output"))) << qPrintable(inFile.join(' '));
    EXPECT_TRUE(std::any_of(inFile.cbegin(), inFile.cend(), [](const QString &a) { return a.contains(QLatin1String("Docs/Tax returns")); }))
        << qPrintable(inFile.join(' '));
    EXPECT_FALSE(std::any_of(inFile.cbegin(), inFile.cend(), [](const QString &a) {
        return a.startsWith(QLatin1String("--password-file=")) || a.startsWith(QLatin1String("--pvt-key="));
    })) << "the secret arguments stay out of the file";
    EXPECT_EQ(linesOf(record + QStringLiteral("/mode")), QStringList{QStringLiteral("600")});
    EXPECT_FALSE(QFileInfo::exists(file)) << "the run's file goes when it ends";
    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A work folder that cannot be made (a file stands in its place) ends the
// run with the failure's code, the tool never started.
TEST_F(FolderSizeRun, AWorkFolderThatCannotBeMadeEndsTheRunWithAFailureCode)
{
    const QString folder = StovaFolderSizeController::argumentFolder();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(runOfDocs(), (QVariantMap{{"fileSize", "-1"}}));
    EXPECT_FALSE(QFileInfo::exists(record + QStringLiteral("/argv")));
}

// The controller goes (the application quits) while the tool still runs:
// the run itself removes its argument file, which may hold the proxy's
// password, when the tool ends. The tool ends only when the test says so,
// after the controller went.
TEST_F(FolderSizeRun, TheArgumentFileGoesWithTheToolThoughTheControllerWentFirst)
{
    const QString tool = TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    const QString go = record + QStringLiteral("/go");
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Bounded: a test that fails before it says so leaves no tool behind.
    script.write(("#!/bin/sh\ni=0\nwhile [ ! -e '" + go + "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                  "touch '" + record + "/ended'\necho '<item folder_size=\"1\" files_count=\"1\"/>'\n").toUtf8());
    script.close();
    QString file;
    {
        auto *size = new StovaFolderSizeController({{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                                                    {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
                                                    {QStringLiteral("Password"), QStringLiteral("x")}});
        size->setFilePath(QStringLiteral("/Docs/Private name"));
        size->setFolderSizeArgumentIndex(3);
        file = size->argumentFilePath();
        size->startFolderSizeCalculation();
        ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(file); }, 10000));
        delete size;
    }
    ASSERT_FALSE(QFileInfo::exists(record + QStringLiteral("/ended"))) << "the tool ended before the controller went";
    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(record + QStringLiteral("/ended")); }, 10000));
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(file); }, 10000)) << "left behind: " << qPrintable(linesOf(file).join(' '));
}

// A work folder another user made in its place (the runtime folder may be
// the shared temporary one) is not used: the run ends with a failure code,
// the tool never starts and nothing is written there.
TEST_F(FolderSizeRun, AWorkFolderOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const QString folder = StovaFolderSizeController::argumentFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    EXPECT_EQ(runOfDocs(), (QVariantMap{{"fileSize", "-1"}}));
    EXPECT_FALSE(QFileInfo::exists(record + QStringLiteral("/argv")));
    EXPECT_TRUE(QDir(folder).isEmpty()) << "nothing was written into her folder";
}

// The work folder goes with what it holds; one planted as a link in its
// place in this user's private folder (no private runtime folder) is left, and so
// is what it leads to. The link is another user's: a link of root's in a
// folder of root's alone is one only root can have made, and is taken.
TEST_F(FolderSizeRun, TheWorkFolderGoesButALinkInItsPlaceIsNotFollowed)
{
    const QString folder = StovaFolderSizeController::argumentFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile(folder + QStringLiteral("/Args_1.txt")).open(QIODevice::WriteOnly);
    StovaFolderSizeController::removeArgumentFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));

    qunsetenv("XDG_RUNTIME_DIR");
    const QString account = QStringLiteral("acc-%1").arg(::getpid());
    kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(account);
    const QString planted = StovaFolderSizeController::argumentFolder();
    ASSERT_TRUE(planted.startsWith(QDir::tempPath() + QLatin1Char('/'))) << qPrintable(planted);
    const QString target = environment.home() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile(target + QStringLiteral("/letter.txt")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(target, planted));
    if (::geteuid() == 0)
        ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    StovaFolderSizeController::removeArgumentFolder();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/letter.txt"))) << "the link was followed";
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    QFile::remove(planted);
}

// Without a private runtime folder the work folder does not go by its fixed
// name in the shared temporary folder, where another user may have made it
// first (her folder, open to all): the run goes on in a folder of this
// user's alone, made afresh, and nothing is written into hers.
TEST_F(FolderSizeRun, AnotherUsersFolderOfTheFixedNameInTheTemporaryFolderDoesNotStopTheRun)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    qunsetenv("XDG_RUNTIME_DIR");
    const QString account = QStringLiteral("acc-%1").arg(::getpid());
    kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(account);
    const QString squatted = QDir::tempPath() + QStringLiteral("/kavora-folder-size-") + account;
    ASSERT_TRUE(QDir().mkpath(squatted));
    const auto remove = qScopeGuard([&] { QDir(squatted).removeRecursively(); });
    ASSERT_EQ(::chown(QFile::encodeName(squatted).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(squatted).constData(), 0777), 0);

    const QString folder = StovaFolderSizeController::argumentFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_NE(folder, squatted);
    StovaFolderSizeController size({{QStringLiteral("KavoraUsername"), account}});
    size.setFilePath(QStringLiteral("/Docs"));
    QVariantMap result;
    QObject::connect(&size, &StovaFolderSizeController::FolderSizeCalculationDidFinishSuccessfully,
                     [&](StovaFolderSizeController *, const QVariantMap &answer) { result = answer; });
    size.startFolderSizeCalculation();
    ASSERT_TRUE(spinUntil([&] { return !result.isEmpty(); }, 20000));
    EXPECT_EQ(result, (QVariantMap{{"fileSize", "4096"}, {"FileCount", "3"}}));
    EXPECT_TRUE(QDir(squatted).isEmpty()) << "something was written into her folder";
    // Every folder of the way below the temporary folder is this user's alone.
    for (QString step = folder; step != QDir::tempPath(); step = QFileInfo(step).path()) {
        struct stat status{};
        ASSERT_EQ(::lstat(QFile::encodeName(step).constData(), &status), 0) << qPrintable(step);
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << qPrintable(step);
        EXPECT_EQ(status.st_uid, ::geteuid()) << qPrintable(step);
        EXPECT_EQ(status.st_mode & 077, 0u) << qPrintable(step);
    }
    StovaFolderSizeController::removeArgumentFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// Without a private runtime folder, a session that ended without its
// clean-up (a crash: no destructor ran) leaves an argument file, which may
// hold the proxy's password, in its work folder. The next session takes the
// same folder of hers again, so its clean-up removes that file; a folder of
// the same name pattern that others may enter is not taken.
TEST_F(FolderSizeRun, TheNextSessionsCleanUpRemovesWhatACrashedSessionLeft)
{
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", previousTemporary); });
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // The ended session's folder is this process's too (the fork copies it):
    // it goes even when a check below stops the test, wherever it was made.
    const auto clean = qScopeGuard([] { StovaFolderSizeController::removeArgumentFolder(); });
    const QString prefix = temporary.path() + QStringLiteral("/kavora-%1-").arg(::geteuid());
    // First in name order, and open to everyone: not a private folder of hers.
    const QString open = prefix + QStringLiteral("000000");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);

    // The ended session, in a process of its own that leaves without its
    // clean-up.
    const pid_t session = ::fork();
    ASSERT_GE(session, 0);
    if (session == 0) {
        const QString folder = StovaFolderSizeController::argumentFolder();
        QFile args(folder + QStringLiteral("/Args_1.txt"));
        const bool written = !folder.startsWith(open) && QDir().mkpath(folder) && args.open(QIODevice::WriteOnly)
                             && args.write("--proxy-password=secret\n") > 0;
        args.close();
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(session, &status, 0), session);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the ended session wrote no argument file";
    const QStringList folders = QDir(temporary.path()).entryList({QFileInfo(prefix).fileName() + QLatin1Char('*')},
                                                                 QDir::Dirs | QDir::NoDotAndDotDot);
    QString left;
    for (const QString &name : folders)
        if (QFileInfo::exists(temporary.path() + QLatin1Char('/') + name + QStringLiteral("/kavora-folder-size-acc/Args_1.txt")))
            left = temporary.path() + QLatin1Char('/') + name + QStringLiteral("/kavora-folder-size-acc/Args_1.txt");
    ASSERT_FALSE(left.isEmpty()) << qPrintable(folders.join(' '));
    EXPECT_FALSE(left.startsWith(open));

    // This process is the next session: its clean-up before its first run.
    StovaFolderSizeController::removeArgumentFolder();
    EXPECT_FALSE(QFileInfo::exists(left)) << "the crashed session's argument file stayed";
    EXPECT_TRUE(StovaFolderSizeController::argumentFolder().startsWith(QFileInfo(QFileInfo(left).path()).path()));
}
