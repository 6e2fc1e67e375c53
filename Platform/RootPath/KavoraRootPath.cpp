#include "Platform/RootPath/KavoraRootPath.h"

#include <cstdlib>
#include <sys/stat.h>

namespace KavoraRootPath {

std::string prefix()
{
    const char *configured = std::getenv("KAVORA_ROOT");
    std::string root = configured ? configured : "";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root == "/" ? std::string() : root;
}

std::string path(const std::string &absolutePath)
{
    const std::string root = prefix();
    if (root.empty() || absolutePath.empty() || absolutePath.front() != '/')
        return absolutePath;
    if (absolutePath.compare(0, root.size(), root) == 0
        && (absolutePath.size() == root.size() || absolutePath[root.size()] == '/'))
        return absolutePath;
    return root + absolutePath;
}

std::string existingPath(const std::string &absolutePath)
{
    const std::string rooted = path(absolutePath);
    struct stat status;
    return ::stat(rooted.c_str(), &status) == 0 ? rooted : absolutePath;
}

} // namespace KavoraRootPath
