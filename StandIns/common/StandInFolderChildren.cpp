#include "StandIns/common/StandInFolderChildren.h"

#include <algorithm>

std::map<std::string, StandInFolderChild> StandInFolderChildren::of(const std::vector<StandInEntry> &entries,
                                                                    const std::string &folder,
                                                                    const std::function<bool(const std::string &)> &inside)
{
    const std::string prefix = folder == "/" ? folder : folder + '/';
    std::map<std::string, StandInFolderChild> children;
    for (const StandInEntry &entry : entries) {
        if (!entry.path.starts_with(prefix) || !inside(entry.path))
            continue;
        const std::string rest = entry.path.substr(prefix.size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            children[rest] = {false, entry.size, entry.version, entry.mtime};
            continue;
        }
        StandInFolderChild &child = children[rest.substr(0, slash)];
        child.folder = true;
        child.mtime = std::max(child.mtime, entry.mtime);
    }
    return children;
}
