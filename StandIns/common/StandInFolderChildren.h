#pragma once
#include "StandIns/common/StandInCatalog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The children of one folder among an account's stored items, as both the
// storage tool's listing and the storage web server's listing tell them:
// files with their size, version and time; folders once each, however deep
// their files lie, with the time of their newest file.
struct StandInFolderChild
{
    bool folder = false;
    int64_t size = 0;
    int64_t version = 0;
    int64_t mtime = 0;
};

class StandInFolderChildren
{
public:
    // Children of folder (an account path, "/" for the top) among entries;
    // only entries that inside() accepts count (a device's items).
    static std::map<std::string, StandInFolderChild> of(const std::vector<StandInEntry> &entries, const std::string &folder,
                                                        const std::function<bool(const std::string &)> &inside);
};
