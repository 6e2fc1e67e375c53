/*
 * Lists the direct children of one account folder. After the session connects, the catalog entries
 * below that folder are reduced to one record per child name, and writeChild reports each as an
 * XML item. The session maps the requested path to an account path and back again for the error
 * text.
 */
#include "StandIns/stova/StandInFolderList.h"

#include "StandIns/common/StandInFolderChildren.h"
#include "StandIns/stova/StandInLines.h"

int StandInFolderList::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const int connected = mSession.connect(arguments.positionals().back(), "list");
    if (connected != StandInSession::Ok)
        return connected;
    const bool trash = arguments.has("--trash");
    std::string folder = mSession.accountPath(mSession.remote().path);
    // The size test keeps a lone "/" from being stripped to an empty string; "/a/b//" becomes
    // "/a/b".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::map<std::string, StandInFolderChild> children = StandInFolderChildren::of(
        mSession.store().catalog().entriesBelow(folder, trash), folder,
        [this](const std::string &path) { return mSession.isInsideDevice(path); });
    // An empty account root is a valid, empty listing, whereas an empty result for another folder
    // counts as a missing path.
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
