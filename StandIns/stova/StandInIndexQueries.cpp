/*
 * Answers queries on an account's change index and deduplication records, and measures two
 * transfer rates. The index and dedup queries connect through the session and read its store's
 * catalog, while the rate tests only authenticate and time local work. Results go out as XML items
 * through the session's report. A connection or authentication that does not return Ok ends the
 * query at once with that code.
 */
#include "StandIns/stova/StandInIndexQueries.h"

#include "StandIns/stova/StandInContentId.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/stova/StandInLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

StandInIndexQueries::StandInIndexQueries(StandInSession &session) : mSession(session)
{
}

int StandInIndexQueries::connect(const std::string &operation)
{
    return mSession.connect(mSession.arguments().positionals().back(), operation);
}

std::string StandInIndexQueries::recreateTime()
{
    return mSession.store().catalog().meta("last_recreate_time");
}

// Reports the changes after the given row, then a closing line from which the caller can tell
// where to go on.
int StandInIndexQueries::indexSearch()
{
    const int connected = connect("index-search");
    if (connected != StandInSession::Ok)
        return connected;
    StandInCatalog &catalog = mSession.store().catalog();
    const int64_t from = mSession.arguments().number("--file-index64", 0);
    const int64_t last = catalog.lastIndexRow();
    // Only a row beyond the end gets index -1: with a last row of 10, a request for 11 ends here,
    // while 10 goes on to the normal closing line.
    if (from > last) {
        mSession.report().output(StandInLines::xmlItem({{"index", "-1"}, {"last_recreate_time", recreateTime()}}));
        return StandInSession::Ok;
    }
    int found = 0;
    for (const StandInIndexRow &row : catalog.indexRowsAfter(from)) {
        // A row without a device is never taken for the caller's own, even when the session's
        // device id is empty too. Rows outside the device's part of the account are dropped as
        // well.
        if ((!row.device.empty() && row.device == mSession.deviceId()) || !mSession.isInsideDevice(row.path))
            continue;
        ++found;
        mSession.report().output(StandInLines::xmlItem({
            {"restype", row.restype},
            {"fname", mSession.devicePath(row.path)},
            {"fullpath_seekid", StandInContentId::seekIds(row.path).fullPath},
            {"index", std::to_string(row.rowId)},
            {"op", row.op},
        }));
    }
    // The index here is the catalog's last row, not the last one printed, so a caller that
    // continues from it also passes the rows filtered out above. The count covers only the printed
    // rows.
    mSession.report().output(StandInLines::xmlItem({{"index", std::to_string(last)},
                                                    {"last_recreate_time", recreateTime()},
                                                    {"files_found", std::to_string(found)}}));
    return StandInSession::Ok;
}

int StandInIndexQueries::lastIndex()
{
    const int connected = connect("fileindex-last");
    if (connected != StandInSession::Ok)
        return connected;
    mSession.report().output(StandInLines::xmlItem({{"index", std::to_string(mSession.store().catalog().lastIndexRow())},
                                                    {"last_recreate_time", recreateTime()}}));
    return StandInSession::Ok;
}

int StandInIndexQueries::dedupSearch()
{
    // The repository search is an operation of its own for the fault plan.
    const int connected = connect(mSession.arguments().has("--dedup-search2") ? "dedup-search2" : "dedup-search");
    if (connected != StandInSession::Ok)
        return connected;
    // A held search keeps its mirror's download running for as long as a
    // test needs it to.
    mSession.holdIfPlanned();
    StandInCatalog &catalog = mSession.store().catalog();
    // A catalogue that cannot be read is an error, never an account without files.
    const std::optional<std::vector<StandInDedupRecord>> found = catalog.dedupRecordsAfter(
        mSession.arguments().number("--rowid", 0), int(mSession.arguments().number("--limit", 4000)));
    // No value means the read failed, while an empty vector means there are no further records;
    // the two must stay apart because only the second may be answered with items_found 0.
    if (!found)
        return mSession.fail("kvstova error: the catalogue could not be read: " + catalog.lastError(),
                             StandInSession::Partial);
    const std::vector<StandInDedupRecord> &records = *found;
    if (records.empty())
        mSession.report().output(StandInLines::xmlItem({{"items_found", "0"}}));
    for (const StandInDedupRecord &record : records) {
        mSession.report().output(StandInLines::xmlItem({
            {"fname", mSession.devicePath(record.path)},
            {"checksum", record.checksum},
            {"version", std::to_string(record.version)},
            {"repo_number", record.repoNumber},
            {"soft_link", record.softLink ? "1" : "0"},
            {"ref_id", std::to_string(record.refId)},
            {"fullpath_seekid", record.fullPathSeekId},
            {"size", std::to_string(record.size)},
        }));
    }
    return StandInSession::Ok;
}

// Times four writes of one mebibyte to a temporary file and reports the resulting rate in units of
// 1024 bytes a second.
int StandInIndexQueries::uploadRate()
{
    // The test keeps nothing on the account: its probe goes to a file of
    // its own outside the account's store, which it does not open.
    const int reached = mSession.authenticate(mSession.arguments().positionals().back(), "uprate");
    if (reached != StandInSession::Ok)
        return reached;
    // This has to be a writable array, since mkstemp replaces the X characters in place with the
    // name it created.
    char probePath[] = "/tmp/kavora-uprate-XXXXXX";
    const int probeFile = ::mkstemp(probePath);
    const std::string probe = probeFile >= 0 ? std::string(probePath) : std::string();
    if (probeFile >= 0)
        ::close(probeFile);
    const std::string block(1024 * 1024, 'k');
    const auto started = std::chrono::steady_clock::now();
    // The file is opened again by name after the clock has started, so the measured time takes in
    // this open, the writes, the close and the unlink. Nothing is synced, so the figure may
    // reflect the page cache and not the device.
    if (const int fd = probe.empty() ? -1 : ::open(probe.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); fd >= 0) {
        for (int i = 0; i < 4; ++i) {
            if (!StandInFiles::writeAll(fd, block))
                break;
        }
        ::close(fd);
    }
    // An empty name means that mkstemp created nothing, so there is nothing to remove.
    if (!probe.empty())
        ::unlink(probe.c_str());
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    // Bytes per nanosecond times 1e9 gives bytes per second, and the lower bound of 1 prevents a
    // division by zero. Four mebibytes in 2,000,000 ns make 2,097,152,000 bytes a second, reported
    // as 2048000.
    double bytesPerSecond = 4.0 * double(block.size()) / double(std::max<int64_t>(1, elapsed)) * 1e9;
    // A configured maximum of zero or less means no cap. With a cap of 1048576 a faster probe is
    // reported as 1024.
    if (mSession.config().maxRateBytesPerSecond() > 0)
        bytesPerSecond = std::min(bytesPerSecond, double(mSession.config().maxRateBytesPerSecond()));
    mSession.report().output(StandInLines::xmlItem(
        {{"trf_type", "upload"}, {"bwrate", std::to_string(int64_t(bytesPerSecond / 1024))}}));
    return StandInSession::Ok;
}

// Mirrors the upload test, but the timed work is a copy within memory, so neither disk nor network
// takes part.
int StandInIndexQueries::downloadRate()
{
    const int reached = mSession.authenticate(mSession.arguments().positionals().back(), "downrate");
    if (reached != StandInSession::Ok)
        return reached;
    // What it reads is made of nothing on the account: a block held in memory.
    const std::string block(4 * 1024 * 1024, 'd');
    const auto started = std::chrono::steady_clock::now();
    // This copy is the work being timed, and its size is the byte count used for the rate: 4 MiB
    // in 1,000,000 ns is reported as 4096000 when no cap applies.
    const std::string copy = block;
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    double bytesPerSecond = double(copy.size()) / double(std::max<int64_t>(1, elapsed)) * 1e9;
    if (mSession.config().maxRateBytesPerSecond() > 0)
        bytesPerSecond = std::min(bytesPerSecond, double(mSession.config().maxRateBytesPerSecond()));
    mSession.report().output(StandInLines::xmlItem({{"trf_type", "download"},
                                                    {"bwrate", std::to_string(int64_t(bytesPerSecond / 1024))}}));
    return StandInSession::Ok;
}
