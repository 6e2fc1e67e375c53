#pragma once
#include "StandIns/stova/StandInSession.h"

#include <string>

// A preview upload ("--thumbnail" with a "--files-from=" list): the listed
// files are previews, kept apart from the account's own files in
// <account>/thumbnails/<remote path>/<listed path>. A listed file that is
// not a JPEG image is refused with a file error. Every run adds one line to
// <account>/thumbnails/uploads.jsonl: {"list": <the list's path>, "files":
// <files kept>, "arguments": <the run's option names>}.
class StandInThumbnailUpload
{
public:
    explicit StandInThumbnailUpload(StandInSession &session);
    int run();

private:
    bool keep(const std::string &source, const std::string &target);
    void record(const std::string &thumbnails, int kept) const;

    StandInSession &mSession;
    int mFailed = 0;
};
