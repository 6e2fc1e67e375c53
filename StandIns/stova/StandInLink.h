#pragma once
#include "StandInDedupLine.h"
#include "StandInSession.h"

#include <optional>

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

    static const QString &separator();

private:
    struct Content
    {
        StandInEntry entry;
        bool isCurrent = true;
    };

    void linkLine(const QString &line);
    std::optional<Content> find(const QString &target, qint64 version, const QString &checksum);
    std::optional<Content> findAt(const QString &path, qint64 version);
    bool link(const StandInDedupLine &file, const Content &content, StandInEntry *made, QString *status);
    void failed(const QString &status, const QString &name);

    StandInSession &mSession;
};
