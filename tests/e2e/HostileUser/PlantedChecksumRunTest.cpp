// A deduplicating account's walk runs the storage tool as the profile's user
// on lists in her work folder, and the daemon reads the run's output and
// error files back from there. While the tool runs she may put anything at
// those names: a pipe nobody writes to, or a sparse file that says it holds
// two gigabytes and costs her nothing. Neither may hold the walk or grow
// the daemon: the walk ends, the trace says what was not read, and the
// daemon's memory stays far below what she said.
#include "tests/e2e/HostileUser/PlantedFiles.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/Support/TestFiles.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kCompleted[] = "ENUMERATION_TIME> ENUMERATION COMPLETED";

class HostileChecksumRun : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addFile(QStringLiteral("first.txt"), "first");
        giveTree(data());
        signIn();
        makeAccountDeduplicating();
    }

    QString runState() const { return storage() + QStringLiteral("/create-chk/.standin-state"); }

    int completions() const { return int(trace("DeduplicationTrace.log").count(QLatin1String(kCompleted))); }

    // The value of the held tool's option, from its command line.
    static QString optionOf(pid_t pid, const QByteArray &option)
    {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &argument : cmdline.readAll().split('\0'))
            if (argument.startsWith(option))
                return QFile::decodeName(argument.mid(option.size()));
        return {};
    }

    static constexpr PlantedFiles::Owner kAlice{kAliceUid, kAliceUid};
};

struct Planting
{
    const char *what;
    const char *option; // the held tool's option that names the file
    bool pipe;          // else a sparse file of two gigabytes
};

constexpr qint64 kSparseBytes = qint64(2) << 30;

const Planting kPlantings[] = {
    {"a pipe at the output", "--o=", true},
    {"a sparse file at the output", "--o=", false},
    {"a pipe at the error file", "--e=", true},
    {"a sparse file at the error file", "--e=", false},
};

} // namespace

TEST_F(HostileChecksumRun, WhatSheSwapsInForTheRunsFilesHoldsNeitherTheWalkNorTheDaemon)
{
    int run = 0;
    for (const Planting &planting : kPlantings) {
        SCOPED_TRACE(planting.what);
        // A file new to each start: the start's walk sends it to a
        // checksum run, held at its first file.
        addFile(QStringLiteral("new-%1.txt").arg(++run), "new");
        giveTree(data());
        PlantedFiles::clearStandInState(runState());
        root.writeFile(QStringLiteral("etc/kavora/storage/create-chk/faults.json"), R"([{"file": 1, "hold": true}])");
        giveTree(storage() + QStringLiteral("/create-chk"));
        const int before = completions();
        startDaemon();
        ASSERT_TRUE(waitFor([&] { return QFileInfo(runState() + QStringLiteral("/held")).size() > 0; }, 60000))
            << "no checksum run reached its first file\n" << trace("DeduplicationTrace.log").right(3000).toStdString();
        const pid_t held = pid_t(readAll(runState() + QStringLiteral("/held")).toLongLong());
        const QString file = optionOf(held, planting.option);
        ASSERT_TRUE(file.startsWith(home())) << qPrintable(file);
        if (planting.pipe)
            PlantedFiles::plantPipe(file, kAlice);
        else
            PlantedFiles::plantSparseFile(file, kSparseBytes, kAlice);
        if (HasFatalFailure())
            return;
        TestFiles::write(runState() + QStringLiteral("/release"), "");

        const bool walked = waitFor([&] { return completions() > before || daemon.state() == QProcess::NotRunning; }, 90000)
                            && completions() > before;
        EXPECT_EQ(daemon.state(), QProcess::Running) << "the daemon ended: " << daemon.exitCode();
        EXPECT_TRUE(walked) << "the walk never ended: it waits on what she put there";
        if (!walked && planting.pipe) {
            // A writer lets a reader held on the pipe go, so that the daemon can end.
            const int writer = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        if (walked)
            EXPECT_TRUE(trace("DeduplicationTrace.log").contains(QStringLiteral("The checksum run's file %1 is not read: ").arg(file)))
                << trace("DeduplicationTrace.log").right(3000).toStdString();
        if (daemon.state() == QProcess::Running) {
            // Unread /proc gives -1, which would pass the bound below.
            const qint64 peakKilobytes = PlantedFiles::statusKilobytes(daemon.processId(), "VmHWM");
            ASSERT_GT(peakKilobytes, 0) << "the daemon's peak resident size was not read";
            EXPECT_LT(peakKilobytes * 1024, kSparseBytes / 8) << "the daemon read what she said";
        }
        ASSERT_TRUE(waitFor([&] { return PlantedFiles::toolEnded(held); }, 60000)) << "the held storage tool never ended";
        stopDaemon();
    }
}
