#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using StandInAttributes = std::vector<std::pair<std::string, std::string>>;

// One transfer report: a file in progress or done.
struct StandInTransfer
{
    int64_t offset = 0;            // bytes of this file moved so far
    int64_t size = 0;              // the file's size
    int64_t totalTransferred = 0;  // bytes moved by the run so far
    int64_t totalSize = 0;         // bytes of the files the run has met so far
    int64_t cumulative = 0;        // bytes of the files the run has finished
    int percent = 0;
    double bytesPerSecond = 0;
    int64_t remainingSeconds = 0;
    std::string type;              // "FULL", "INCREMENTAL" or "SYNC"
    std::string name;
    StandInAttributes extra;       // further attributes of the XML form
};

// The shapes of the tool's output lines.
namespace StandInLines {

// <item name="value" ... /> with the values XML-escaped; every attribute is
// followed by a blank, so readers that end an attribute at a blank or at
// "/>" see all of them.
std::string xmlItem(const StandInAttributes &attributes);
std::string escape(const std::string &value);

// [column][column]...
std::string flat(const std::vector<std::string> &columns);
// A number right-aligned in 15 characters, as the flat columns carry it.
std::string padded(int64_t value);

// Transfer line: the XML form, or the flat form of ten columns (offset,
// size, tottrf_sz, tot_sz, cum_size, per, rate_trf, remain_time, trf_type,
// fname; the numbers padded, the texts as they are), always at least 76
// characters long. Appended to a line of UTF-8 bytes, without its line
// feed: the line of every file goes out this way, so it is built in place.
void appendTransfer(std::string &line, const StandInTransfer &transfer, bool xml);

// "yyyy-MM-dd HH:mm:ss" in UTC.
std::string time(int64_t secondsSinceEpoch);

} // namespace StandInLines
