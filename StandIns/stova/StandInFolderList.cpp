#include "StandInFolderList.h"

#include "StandInLines.h"

#include <map>

int StandInFolderList::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const int connected = mSession.connect(arguments.positionals().back(), "list");
    if (connected != StandInSession::Ok)
        return connected;
    const bool trash = arguments.has("--trash");
    std::string folder = mSession.accountPath(mSession.remote().path);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string prefix = folder == "/" ? folder : folder + '/';
    struct Child
    {
        bool folder = false;
        int64_t size = 0, version = 0, mtime = 0;
    };
    std::map<std::string, Child> children;
    for (const StandInEntry &entry : mSession.store().catalog().entriesBelow(folder, trash)) {
        if (!entry.path.starts_with(prefix) || !mSession.isInsideDevice(entry.path))
            continue;
        const std::string rest = entry.path.substr(prefix.size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            children[rest] = {false, entry.size, entry.version, entry.mtime};
            continue;
        }
        Child &child = children[rest.substr(0, slash)];
        child.folder = true;
        child.mtime = std::max(child.mtime, entry.mtime);
    }
    if (children.empty() && folder != mSession.accountPath("/"))
        return mSession.fail("IOERROR: [" + mSession.devicePath(folder) + "], : Path not Found", StandInSession::Partial);
    for (const auto &[name, child] : children)
        writeChild(name, child.folder, child.size, child.version, child.mtime);
    return StandInSession::Ok;
}

void StandInFolderList::writeChild(const std::string &name, bool folder, int64_t size, int64_t version, int64_t mtime)
{
    mSession.report().output(StandInLines::xmlItem({
        {"restype", folder ? "D" : "F"},
        {"size", std::to_string(folder ? 0 : size)},
        {"file_ver", std::to_string(folder ? 0 : version)},
        {"thumb", "0"},
        {"fname", name},
        {"mod_time", StandInLines::time(mtime)},
    }));
}
