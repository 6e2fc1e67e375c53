#include "KavoraDaemon/Scheduler/ArchiveCleanupDBRecreateController.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PropertyList.h"
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "tests/Support/PipeReaders.h"
#include "tests/Support/QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

TEST(ArchiveCleanupDBRecreate, SearchOutputIsInsertedInBatchesOf5000)
{
    QByteArray text;
    for (int i = 0; i < 12001; ++i)
        text += QStringLiteral("<item mod_time=\"1\" size=\"2\" fname=\"/mac/home/a/f%1.txt\"/>\n").arg(i).toUtf8();
    // Lines that name no file count for nothing.
    text += "\n<item size=\"3\"/>\nnot a line\n[1][2][3][0][/mac/home/a/flat ] name.txt]\n";
    QBuffer output(&text);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    QList<qsizetype> sizes;
    QStringList last;
    QString refusal;
    const qint64 count = ArchiveCleanupDBRecreateController::insertSearchOutput(
        output, false, 5000,
        [&](const QStringList &batch) {
            sizes << batch.size();
            last = batch;
        },
        &refusal);
    EXPECT_EQ(count, 12002);
    EXPECT_EQ(sizes, (QList<qsizetype>{5000, 5000, 2002}));
    EXPECT_EQ(last.first(), QStringLiteral("/home/a/f10000.txt")) << "the computer folder is dropped";
    EXPECT_EQ(last.last(), QStringLiteral("/home/a/flat ] name.txt"));
}

// A line longer than the bound is no line of the tool's: the output is
// refused there, and a line within it is read as any other.
TEST(ArchiveCleanupDBRecreate, ALineLongerThanTheBoundRefusesTheOutput)
{
    const qint64 bound = ArchiveCleanupDBRecreateController::kMaxSearchLineBytes;
    const QByteArray first = "<item mod_time=\"1\" size=\"2\" fname=\"/mac/home/a/first.txt\"/>\n";
    const struct
    {
        const char *what;
        QByteArray text;
        qint64 count;
    } cases[] = {
        {"a line under the bound", first + QByteArray(bound - 1, 'x') + '\n', 1},
        {"a line at the bound, its end beyond", first + QByteArray(bound, 'x') + '\n', 1},
        {"a last line at the bound without its end", first + QByteArray(bound, 'x'), 1},
        {"a line past the bound", first + QByteArray(bound + 1, 'x') + '\n', -1},
        {"a last line past the bound without its end", first + QByteArray(bound + 1, '\0'), -1},
    };
    for (const auto &entry : cases) {
        QByteArray text = entry.text;
        QBuffer output(&text);
        ASSERT_TRUE(output.open(QIODevice::ReadOnly));
        QString refusal;
        const qint64 count = ArchiveCleanupDBRecreateController::insertSearchOutput(output, false, 5000, [](const QStringList &) {},
                                                                                    &refusal);
        EXPECT_EQ(count, entry.count) << entry.what;
        EXPECT_EQ(refusal.contains(QLatin1String("longer than")), entry.count < 0) << entry.what << ": " << qPrintable(refusal);
    }
}

TEST(ArchiveCleanupDBRecreate, OnlyAccountsWithoutDeduplicationLoseTheirComputerFolder)
{
    EXPECT_EQ(ArchiveCleanupDBRecreateController::GetFolderPathToBeInserted(QStringLiteral("/Mac1/Users/a/f"), false),
              QStringLiteral("/Users/a/f"));
    EXPECT_EQ(ArchiveCleanupDBRecreateController::GetFolderPathToBeInserted(QStringLiteral("/Mac1/Users/a/f"), true),
              QStringLiteral("/Mac1/Users/a/f"));
}

namespace {

// The peak resident size of this process so far, in bytes.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Starts the peak over from what the process holds now, so that it counts
// this test alone and not the tests this program ran before.
bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1 && refs.flush();
}

// Gives what root made below the folder to the user, as her own programs
// would have made it.
void handOver(const QString &folder, const TestUser &user)
{
    ::lchown(QFile::encodeName(folder).constData(), user.uid, user.gid);
    for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
        ::lchown(QFile::encodeName(it.next()).constData(), user.uid, user.gid);
}

} // namespace

// The search's tool runs as her and leaves its output and error files in her
// account folder, where she may put anything at their names while it runs.
// Whatever stands there is read only as a plain file of one name, without
// waiting on a pipe and within bounds: a rebuild that cannot read them fails
// at once and the old cleanup table stays; one that can takes in her files.
TEST(ArchiveCleanupDBRecreate, WhatStandsAtTheSearchsFilesHoldsNeitherItsThreadNorTheOldTable)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "taking the profile user's rights needs root";
    // Two lines of the search, as the tool's printf writes them.
    const QByteArray lines = "<item mod_time=\"1\" size=\"2\" fname=\"/mac/home/alice/new1.txt\"/>\\n"
                             "<item mod_time=\"1\" size=\"2\" fname=\"/mac/home/alice/new2.txt\"/>\\n";
    QByteArray rootsLines = lines;
    rootsLines.replace("\\n", "\n");
    const struct
    {
        const char *what;
        QByteArray action; // $out, $err: the files the search names; $roots: a file of root's
        bool rebuilt;
        qint64 rows; // the cleanup table's afterwards: 1 is the old one
    } cases[] = {
        {"plain files", "printf '" + lines + "' > \"$out\"; : > \"$err\"", true, 2},
        {"a pipe at the output", "mkfifo \"$out\"", false, 1},
        {"a pipe at the error file", "printf '" + lines + "' > \"$out\"; mkfifo \"$err\"", false, 1},
        {"a link at the output to root's file", "ln -s \"$roots\" \"$out\"", false, 1},
        {"a sparse output without line ends", "truncate -s 1G \"$out\"", false, 1},
        {"a sparse error file", "printf '" + lines + "' > \"$out\"; truncate -s 1G \"$err\"", false, 1},
    };
    ASSERT_TRUE(resetPeakResident());
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        TempRoot root;
        const TestUser user = installTestUser(root);
        const QString account = user.home + QStringLiteral("/.local/share/kavora/acc");
        ASSERT_TRUE(QDir().mkpath(account));
        ASSERT_TRUE(PropertyList::writeFile(account + QStringLiteral("/LoginDetails.plist"),
                                            QVariantMap{{QStringLiteral("serverName"), QStringLiteral("storage.test")},
                                                        {QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw"))}}));
        handOver(user.home + QStringLiteral("/.local"), user);
        // Root's file of search lines, which every user may read: a link to
        // it is not her tool's output.
        const QString roots = root.writeFile(QStringLiteral("var/lib/kavora/Lines.txt"), rootsLines);
        ::chmod(QFile::encodeName(roots).constData(), 0644);
        const QString tool = root.writeFile(QDir(root.path()).relativeFilePath(TRLocalizedString(QStringLiteral("ExecuterPathStova"))),
                                            "#!/bin/sh\n"
                                            "for a in \"$@\"; do case \"$a\" in --utf8-cmd=*) file=\"${a#--utf8-cmd=}\";; esac; done\n"
                                            "out=$(sed -n 's/^--o=//p' \"$file\"); err=$(sed -n 's/^--e=//p' \"$file\")\n"
                                            "roots='" + roots.toUtf8() + "'\n" + entry.action + "\nexit 0\n");
        ::chmod(QFile::encodeName(tool).constData(), 0755);

        auto database = std::make_shared<DataBaseController>(QStringLiteral("acc"), user.name);
        database->initializeMainDataBase(false);
        database->updateCleanupTableWithFilePaths({QStringLiteral("/home/alice/old.txt")}, user.name, QStringLiteral("Online"));
        ASSERT_EQ(database->fetchTotalFileCountFromTrfiles_cleanupforProfile(user.name, QStringLiteral("Online")), 1);

        ArchiveCleanupDBRecreateController rebuild(QVariantMap{{QStringLiteral("ProfileName"), user.name},
                                                               {QStringLiteral("UserName"), QStringLiteral("acc")},
                                                               {QStringLiteral("isDedup"), false},
                                                               {QStringLiteral("MPCName"), QStringLiteral("mac")}});
        rebuild.setDbController(database);
        std::optional<bool> ended;
        rebuild.setCompletion([&](ArchiveCleanupDBRecreateController *, bool success) { ended = success; });
        auto ran = std::async(std::launch::async, [&] { rebuild.InitializeArchiveCleanupDBRecreation(); });
        const QString work = account + QStringLiteral("/Operation/RecreateDB/");
        EXPECT_TRUE(endedWithoutWaitingOnPipes(ran, {work + QStringLiteral("OutData.txt"), work + QStringLiteral("ErrorData.txt")},
                                               std::chrono::seconds(60)))
            << "the rebuild waited on what stands at the search's files";
        ran.get();
        EXPECT_EQ(ended, std::optional<bool>(entry.rebuilt));
        EXPECT_EQ(database->fetchTotalFileCountFromTrfiles_cleanupforProfile(user.name, QStringLiteral("Online")), entry.rows);
        EXPECT_FALSE(QFileInfo::exists(work)) << "the work folder is removed";
        EXPECT_TRUE(QFileInfo(roots).isFile());
    }
    // A sparse file costs her nothing; taking it in as one line or one
    // error text would cost root its size in memory, more than once.
    EXPECT_LT(peakResidentBytes(), qint64(256) << 20);
}
