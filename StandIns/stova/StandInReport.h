#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Where the tool writes: the output and error files named by "--o=" and
// "--e=", else standard output and standard error. Both files are created
// (empty) when the run starts, so a caller that reads the error file finds
// it empty after a run without errors. Lines go out whole, so a reader
// polling the file sees whole lines or nothing of them. Output lines to a
// file are gathered and written together, at most kLongestWaitMsecs after
// the first of them, before any error line, at flush and at the end; a run
// of many unchanged files then costs one write per page, not per file.
class StandInReport
{
public:
    StandInReport() = default;
    ~StandInReport();
    StandInReport(const StandInReport &) = delete;
    StandInReport &operator=(const StandInReport &) = delete;

    bool open(const std::string &outputPath, const std::string &errorPath, std::string *error);
    // A second error log ("--errlog-from=") that receives the per-file errors too.
    void setFileErrorLog(const std::string &path);

    static constexpr int64_t kLongestWaitMsecs = 100;

    // A line in UTF-8, without its line feed.
    void output(std::string_view line);
    // Writes the gathered output lines now (before a long copy).
    void flush();
    void error(std::string_view line);
    // The error line, then a wait until a reader of the error file has read
    // it (a read of the file after the line was written), at most waitMsecs:
    // what the run writes next comes after the reader took the error, however
    // often it looks. Without an error file (standard error) no wait.
    void errorThenWaitUntilRead(std::string_view line, int waitMsecs);
    // An error about one file: to the error stream and the file error log.
    void fileError(std::string_view line);

private:
    static void writeLine(int fd, std::string_view line);

    int mOutput = 1;
    int mError = 2;
    std::string mErrorPath;
    int mFileErrorLog = -1;
    std::string mPending;
    std::chrono::steady_clock::time_point mPendingSince;
};
