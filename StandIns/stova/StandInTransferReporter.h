#pragma once
#include "StandIns/stova/StandInLines.h"
#include "StandIns/stova/StandInReport.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

// The transfer lines of a run: one when a file is done (per 100), and with
// "--add-progress" lines in between, at most four a second per file. It keeps
// the run's totals that every line carries.
class StandInTransferReporter
{
public:
    StandInTransferReporter(StandInReport &report, bool xml, bool addProgress);

    // Room for the held lines of this many files, made once.
    void reserve(size_t files) { mHeld.reserve(files); }
    void beginFile(const std::string &name, int64_t size, const std::string &type);
    void moved(int64_t bytesDone);
    void done(const StandInAttributes &extra);
    // The current file's done line, held back with every line after it
    // until release: its attributes are known only once it is recorded.
    // Gives the line's number for release.
    int doneLater();
    // Gives a held line its attributes; dropped, it is never written.
    void release(int held, const StandInAttributes &extra);
    void drop(int held);
    // Writes the held lines, in the order they came, but the dropped ones.
    void writeHeld();
    // A file the other side already holds unchanged: reported, not moved.
    void inSync(const std::string &name, int64_t size, const StandInAttributes &extra);

private:
    using Clock = std::chrono::steady_clock;

    void write();
    void writeNow(const StandInTransfer &line);
    void finishFile();

    StandInReport &mReport;
    bool mXml;
    bool mAddProgress;
    StandInTransfer mLine;
    std::string mLineBytes; // the line being written, kept for the next
    int64_t mRunTransferredBefore = 0;
    Clock::time_point mFileStart;
    Clock::time_point mLastLine;
    // Lines waiting for the first held done line to be released: the
    // output keeps the order of the files.
    std::vector<std::optional<StandInTransfer>> mHeld;
};
