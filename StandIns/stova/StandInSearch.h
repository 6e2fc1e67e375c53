#pragma once
#include "StandIns/stova/StandInLines.h"
#include "StandIns/stova/StandInSession.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// A search: every item at or below the remote path (the path's last part may
// hold the wildcards "*" and "?"), files with their folders ("name/"), or
// files only with "--file"; "--trash" searches the trash; "--snap-shot2"
// lists each file as it stood at "--snapshot-edate=" (its version then).
// One line per item, XML with "--xml-output" (fname, restype, size,
// file_ver, mod_time, thumb, in_trash, ref_id, ...), else the flat columns
// mod_time, size, file_ver, in_trash, fname. With "--rowid=N" the search
// is one page: the items of rows after N in row order, at most "--limit="
// (1000) of them, and no folder lines. "--get-size" and "--folder-size"
// answer the items' bytes and count in one line instead ("folder_size",
// "files_count"); "--properties" answers their times, size and count, one
// attribute a line. With "--prv-versions=N" (N of 1 or more) the files are
// those of the folder as it stood N versions back: it ended with the first
// upload of a version that followed a file's version N before its current
// one, and a file first stored after that is left out; when no file has N
// versions before its current one, the folder had no such version and
// nothing is listed. Each file keeps its current "file_ver": the version to
// take is the client's sum.
class StandInSearch
{
public:
    explicit StandInSearch(StandInSession &session);
    int run();

private:
    std::vector<StandInEntry> matches(const std::string &path, bool *found);
    std::vector<StandInEntry> snapshot(const std::vector<StandInEntry> &entries);
    std::vector<StandInEntry> earlierFolderVersion(std::vector<StandInEntry> entries, int64_t back);
    std::vector<StandInEntry> page(std::vector<StandInEntry> entries) const;
    void writeFolders(const std::string &root, const std::set<std::string> &made,
                      const std::vector<StandInEntry> &entries);
    // Folders at or below root that the file index knows as made and not
    // deleted since: an empty folder has no file to stand for it.
    std::set<std::string> madeFolders(const std::string &root);
    void writeEntry(const StandInEntry &entry, bool folder);
    void writeSummary(const std::vector<StandInEntry> &entries, bool properties);
    static int64_t endDate(const std::string &text);

    StandInSession &mSession;
    bool mTrash = false;
};
