#pragma once
#include "StandIns/stova/StandInDedupLine.h"
#include "StandIns/stova/StandInSession.h"

#include <cstdint>
#include <optional>
#include <string>

// "--create-link": each line of the "--files-from=" list asks for an
// account entry whose content the account already holds. A line is the
// file's deduplicated form, the separator "27α/ß20", and
// "target$version$repository$flag". The content is taken from the target
// path at that version ("NA": found by the checksum instead); the new entry
// shares it and takes no quota. Results, one line each, with status
// "SUCCESS" or "FILE IN SYNC" and fname the file's path; a file that cannot
// be linked gets a line with another status on the error stream, whose
// fname is the whole deduplicated form, and the run still ends with 0.
class StandInLink
{
public:
    explicit StandInLink(StandInSession &session);
    int run();

    static const std::string &separator();

private:
    struct Content
    {
        StandInEntry entry;
        bool isCurrent = true;
    };

    void linkLine(const std::string &line);
    std::optional<Content> find(const std::string &target, int64_t version, const std::string &checksum);
    std::optional<Content> findAt(const std::string &path, int64_t version);
    bool link(const StandInDedupLine &file, const Content &content, StandInEntry *made, std::string *status);
    void failed(const std::string &status, const std::string &name);

    StandInSession &mSession;
};
