// An upload takes its list's entries one at a time: each is looked at and
// sent before the next is read, so the run keeps the list's order whatever
// an entry names, and its memory does not grow with the list beyond the
// list's own text.
#include "tests/StandIns/StovaHarness.h"

#include <QFile>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

QStringList uploadArguments(const QString &list)
{
    return {QStringLiteral("--files-from=") + list, QStringLiteral("--xml-output"), QStringLiteral("--relative"),
            QStringLiteral("/"), QStringLiteral("--port=443"),
            StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in"))};
}

QStringList names(const StovaHarness::Run &run)
{
    QStringList result;
    for (const QString &item : StovaHarness::items(run))
        result.append(StovaHarness::attribute(item, QStringLiteral("fname")));
    return result;
}

struct Measured
{
    int exitCode = -1;
    // Pages the run touched anew (its page faults): what its memory grew
    // by, counted for the run alone (a resident-size peak would include the
    // spawning process's own, which the child shares until it starts).
    long pagesTouched = 0;
};

// One argument-file run of the tool as the harness makes it, waited for
// with its own resource use.
Measured runMeasured(StovaHarness &h, const QString &name, const QStringList &toolArguments)
{
    QStringList fileArguments = toolArguments;
    fileArguments.prepend(QStringLiteral("--e=") + h.path(name + QStringLiteral("/ErrorData.txt")));
    fileArguments.prepend(QStringLiteral("--o=") + h.path(name + QStringLiteral("/OutData.txt")));
    const QString argumentFile
        = h.write(name + QStringLiteral("/ArgData.txt"), fileArguments.join(QLatin1Char('\n')).toUtf8());
    std::vector<std::string> arguments = {StovaHarness::tool().toStdString(), "--password-file=pw1", "--pvt-key=",
                                          "--utf8-cmd=" + argumentFile.toStdString()};
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Measured measured;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return measured;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        measured.exitCode = WEXITSTATUS(status);
    measured.pagesTouched = usage.ru_minflt + usage.ru_majflt;
    return measured;
}

} // namespace

TEST(StovaUploadListTest, FoldersMissingFilesAndEmptyLinesKeepTheListsOrder)
{
    StovaHarness h;
    const QString first = h.write(QStringLiteral("src/first.txt"), "1");
    const QString folder = h.path(QStringLiteral("src/folder"));
    h.write(QStringLiteral("src/folder/x.txt"), "xx");
    h.write(QStringLiteral("src/folder/sub/y.txt"), "yyy");
    const QString missing = h.path(QStringLiteral("src/gone.txt"));
    const QString last = h.write(QStringLiteral("src/last.txt"), "4444");
    const QString list
        = h.writeList(QStringLiteral("list"), {first, QString(), folder, missing, QString(), last, QString()});

    const StovaHarness::Run run = h.run(uploadArguments(list));
    EXPECT_EQ(run.exitCode, 23);
    EXPECT_TRUE(run.error.contains(QStringLiteral("IOERROR: [%1], : No such file or directory").arg(missing)))
        << qPrintable(run.error);
    const QStringList sent = names(run);
    ASSERT_EQ(sent.size(), 4) << qPrintable(sent.join(QLatin1Char('\n')));
    EXPECT_EQ(sent[0], first.mid(1));
    // The folder's files, in the order the folder gives them, where the folder is listed.
    QStringList inside = {sent[1], sent[2]};
    inside.sort();
    EXPECT_EQ(inside,
              QStringList({folder.mid(1) + QStringLiteral("/sub/y.txt"), folder.mid(1) + QStringLiteral("/x.txt")}));
    EXPECT_EQ(sent[3], last.mid(1));

    // The same list again: everything is in sync, in the same order.
    const StovaHarness::Run again = h.run(uploadArguments(list));
    EXPECT_EQ(names(again), sent);
    for (const QString &item : StovaHarness::items(again))
        EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("trf_type")), QStringLiteral("SYNC"));
}

TEST(StovaUploadListTest, AnUnchangedRunsMemoryGrowsWithTheListsTextOnly)
{
    StovaHarness h;
    const QString file = h.write(QStringLiteral("src/Docs/a.txt"), "unchanged");
    ASSERT_EQ(h.run(uploadArguments(h.writeList(QStringLiteral("first"), {file}))).exitCode, 0);

    // The same file listed again and again: every entry is a file the run
    // looks at and reports in sync.
    constexpr int kShort = 1000;
    constexpr int kLong = 21000;
    const QString shortList = h.writeList(QStringLiteral("short.list"), QStringList(kShort, file));
    const QString longList = h.writeList(QStringLiteral("long.list"), QStringList(kLong, file));
    const Measured shortRun = runMeasured(h, QStringLiteral("short"), uploadArguments(shortList));
    const Measured longRun = runMeasured(h, QStringLiteral("long"), uploadArguments(longList));
    ASSERT_EQ(shortRun.exitCode, 0);
    ASSERT_EQ(longRun.exitCode, 0);
    QFile output(h.path(QStringLiteral("long/OutData.txt")));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_EQ(output.readAll().count("trf_type=\"SYNC\""), kLong);

    // The text of each further entry is about as long as the file's path;
    // keeping the entries as they are read would take several times that.
    const long perEntryBytes = file.toUtf8().size() + 1;
    const long allowedPages = (kLong - kShort) * perEntryBytes * 2 / 4096;
    EXPECT_LT(longRun.pagesTouched - shortRun.pagesTouched, allowedPages)
        << "short " << shortRun.pagesTouched << " pages, long " << longRun.pagesTouched << " pages";
}
