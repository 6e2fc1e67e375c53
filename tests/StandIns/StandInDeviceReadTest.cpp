// A restore from a drive reads each staged file and its companion in as few
// reads as it can; a read that comes back short before the end (a drive
// mounted through user space) must still give the whole file, and a
// companion cut short must never name a file by part of its path.
#include "StandIns/stova/StandInDeviceCompanion.h"
#include "StandIns/stova/StandInFastCopy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A FIFO at path handing its reader the pieces one write at a time, a pause
// between them, so that each read of it comes back with one piece.
class PiecewiseFile
{
public:
    PiecewiseFile(const std::string &path, std::vector<std::string> pieces)
    {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        mWriter = std::thread([path, pieces = std::move(pieces)] {
            // A reader that stops early fails its test, not the whole run.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            for (const std::string &piece : pieces) {
                if (fd >= 0 && ::write(fd, piece.data(), piece.size()) != ssize_t(piece.size()))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~PiecewiseFile() { mWriter.join(); }

private:
    std::thread mWriter;
};

void writeFile(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

const std::string kChecksum = "0123456789abcdef0123456789abcdef";

struct CompanionCase
{
    const char *name;
    std::vector<std::string> pieces; // delivered one read at a time
    bool piecewise;                  // through a FIFO, else a plain file
    std::optional<std::string> path; // the path read back, or refused
};

void PrintTo(const CompanionCase &c, std::ostream *out)
{
    *out << c.name;
}

class StandInDeviceCompanionReadTest : public ::testing::TestWithParam<CompanionCase>
{
};

TEST_P(StandInDeviceCompanionReadTest, GivesTheWholePathOrNone)
{
    const CompanionCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.path().toStdString() + "/a.txt";
    std::optional<StandInDeviceCompanion> read;
    if (c.piecewise) {
        PiecewiseFile companion(StandInDeviceCompanion::companionPath(file), c.pieces);
        read = StandInDeviceCompanion::read(file);
    } else {
        std::string text;
        for (const std::string &piece : c.pieces)
            text += piece;
        writeFile(StandInDeviceCompanion::companionPath(file), text);
        read = StandInDeviceCompanion::read(file);
    }
    ASSERT_EQ(read.has_value(), c.path.has_value());
    if (read) {
        EXPECT_EQ(read->path, *c.path);
        EXPECT_EQ(read->checksum, kChecksum);
        EXPECT_EQ(read->mtime, 1600000200);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Companions, StandInDeviceCompanionReadTest,
    ::testing::Values(
        CompanionCase{"Whole", {kChecksum + "\n1600000200\n/home/ann/Docs/a.txt\n"}, false, "/home/ann/Docs/a.txt"},
        CompanionCase{"CutInItsPath", {kChecksum + "\n1600000200\n/home/ann/Do"}, false, std::nullopt},
        CompanionCase{"DeliveredInTwoReads",
                      {kChecksum + "\n1600000200\n/home/ann/Do", "cs/a.txt\n"}, true, "/home/ann/Docs/a.txt"},
        CompanionCase{"DeliveredInThreeReads",
                      {kChecksum + "\n16000", "00200\n/home/ann/Do", "cs/a.txt\n"}, true, "/home/ann/Docs/a.txt"}),
    [](const ::testing::TestParamInfo<CompanionCase> &info) { return std::string(info.param.name); });

// A staged file whose size the list's look gave: every byte of it, however
// many reads it takes, and no more than that size.
TEST(StandInDeviceFileReadTest, ReadsOnUntilTheSizeTheLookGaveCame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.path().toStdString() + "/staged";
    std::string bytes;
    std::string error;
    {
        PiecewiseFile staged(file, {"first half, ", "second half"});
        ASSERT_TRUE(StandInFastCopy::readOfSize(file, 23, &bytes, &error)) << error;
    }
    EXPECT_EQ(bytes, "first half, second half");

    ::unlink(file.c_str());
    {
        PiecewiseFile grown(file, {"first half, ", "second half", " and more"});
        EXPECT_FALSE(StandInFastCopy::readOfSize(file, 23, &bytes, &error));
    }
    EXPECT_EQ(error, "the file is larger than expected");
}

} // namespace
