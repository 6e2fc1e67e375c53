/*
 * Keeps one transfer line as running state: starting a file resets its per-file fields, progress
 * calls update its rate and totals, and finishing it writes the line or puts a copy in a queue.
 * While the queue holds anything, even a dropped slot, later lines join it, so output keeps file
 * order. A file must be begun before its progress or end is told.
 */
#include "StandIns/stova/StandInTransferReporter.h"

#include <algorithm>

namespace {
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

int64_t millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

StandInTransferReporter::StandInTransferReporter(StandInReport &report, bool xml, bool addProgress)
    : mReport(report), mXml(xml), mAddProgress(addProgress)
{
}

void StandInTransferReporter::beginFile(const std::string &name, int64_t size, const std::string &type)
{
    mRunTransferredBefore = mLine.totalTransferred;
    mLine.name = name;
    mLine.size = size;
    mLine.type = type;
    mLine.offset = 0;
    mLine.percent = 0;
    mLine.totalSize += size;
    mLine.extra.clear();
    mFileStart = Clock::now();
    mLastLine = mFileStart;
}

void StandInTransferReporter::moved(int64_t bytesDone)
{
    mLine.offset = bytesDone;
    // bytesDone counts from the file's start, so it is added to the total saved in beginFile;
    // repeated calls never count bytes twice.
    mLine.totalTransferred = mRunTransferredBefore + bytesDone;
    const double seconds = double(std::max<int64_t>(1, millisecondsSince(mFileStart))) / 1000.0;
    mLine.bytesPerSecond = double(bytesDone) / seconds;
    // With 1000 of 4000 bytes done in 500 ms, the rate is 2000 a second and 3000 / 2000 is cut to
    // 1 second left.
    mLine.remainingSeconds
        = mLine.bytesPerSecond > 0 ? int64_t(double(mLine.size - bytesDone) / mLine.bytesPerSecond) : 0;
    if (!mAddProgress || bytesDone >= mLine.size || Clock::now() - mLastLine < kProgressEvery)
        return;
    mLine.percent = int(std::min<int64_t>(99, mLine.size > 0 ? bytesDone * 100 / mLine.size : 0));
    write();
    mLastLine = Clock::now();
}

void StandInTransferReporter::finishFile()
{
    // Brings offset and totals to the full size; moved writes no progress line once the size is
    // reached.
    moved(mLine.size);
    mLine.percent = 100;
    mLine.remainingSeconds = 0;
    mLine.cumulative += mLine.size;
}

void StandInTransferReporter::done(const StandInAttributes &extra)
{
    finishFile();
    mLine.extra = extra;
    write();
}

int StandInTransferReporter::doneLater()
{
    finishFile();
    mLine.extra.clear();
    mHeld.emplace_back(mLine);
    // The number is an index into mHeld, good only until writeHeld empties it.
    return int(mHeld.size() - 1);
}

void StandInTransferReporter::release(int held, const StandInAttributes &extra)
{
    mHeld[size_t(held)]->extra = extra;
}

void StandInTransferReporter::drop(int held)
{
    // The slot stays, empty, so the numbers of other held lines do not shift; a dropped number
    // must not be released.
    mHeld[size_t(held)].reset();
}

void StandInTransferReporter::writeHeld()
{
    for (const std::optional<StandInTransfer> &line : mHeld) {
        if (line)
            writeNow(*line);
    }
    // Emptied, not freed: the next files' lines fill the same room.
    mHeld.clear();
}

void StandInTransferReporter::inSync(const std::string &name, int64_t size, const StandInAttributes &extra)
{
    beginFile(name, size, "SYNC");
    mLine.percent = 100;
    mLine.bytesPerSecond = 0;
    mLine.remainingSeconds = 0;
    mLine.cumulative += size;
    mLine.extra = extra;
    write();
}

void StandInTransferReporter::write()
{
    if (mHeld.empty())
        writeNow(mLine);
    else
        mHeld.emplace_back(mLine);
}

void StandInTransferReporter::writeNow(const StandInTransfer &line)
{
    mLineBytes.clear();
    StandInLines::appendTransfer(mLineBytes, line, mXml);
    mReport.output(mLineBytes);
}
