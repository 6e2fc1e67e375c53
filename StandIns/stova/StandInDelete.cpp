#include "StandIns/stova/StandInDelete.h"

#include "StandIns/stova/StandInContentId.h"
#include "StandIns/stova/StandInDeviceCompanion.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/stova/StandInLines.h"
#include "StandIns/common/StandInText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

StandInDelete::StandInDelete(StandInSession &session) : mSession(session)
{
}

int StandInDelete::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const int connected = mSession.connect(arguments.positionals().back(), "delete");
    if (connected != StandInSession::Ok)
        return connected;
    return deleteListed(mSession.accountPath(mSession.remote().path), false);
}

int StandInDelete::runOnDrive()
{
    const StandInArguments &arguments = mSession.arguments();
    const std::vector<std::string> &positionals = arguments.positionals();
    const StandInRemote remote = positionals.empty() ? StandInRemote() : StandInRemote::parse(positionals.back());
    const std::string computer = remote.valid ? StandInFiles::fileName(remote.path) : std::string();
    if (computer.empty() || computer == "." || computer == "..")
        return mSession.fail("kvstova error: syntax or usage error: the remote names no computer's folder",
                             StandInSession::Usage);
    const std::string destination = arguments.value("--portable-dest");
    const std::string folder = StandInFiles::filePath(destination, computer);
    if (destination.empty() || !StandInFiles::isDirectory(folder))
        return mSession.fail("kvstova error: no local backup of " + computer + " at " + destination,
                             StandInSession::Usage);
    const int opened = mSession.openPortable(folder, "delete");
    if (opened != StandInSession::Ok)
        return opened;
    return deleteListed(std::string(), true);
}

int StandInDelete::deleteListed(const std::string &base, bool forGood)
{
    std::vector<std::string> lines;
    if (!mSession.arguments().has("--files-from"))
        lines.emplace_back();
    else if (!mSession.readList(&lines))
        return StandInSession::Usage;
    // Held here, nothing is deleted yet: what lands meanwhile is deleted too.
    mSession.holdIfPlanned();
    // From its first look to its last change the run holds the catalogue's
    // write lock, as the service serialises its changes: an upload that is
    // recording meanwhile is waited for and its copy deleted whole, rather
    // than be moved to the trash under the entry it replaced and lose its
    // record.
    StandInCatalog &catalog = mSession.store().catalog();
    catalog.beginBatch();
    if (!catalog.transaction([] { return true; }))
        return mSession.fail("kvstova error: the catalogue could not be locked: " + catalog.lastError(),
                             StandInSession::Partial);
    int deleted = 0;
    int missing = 0;
    int number = 0;
    for (const std::string &listed : lines) {
        if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++number))
            return mSession.fail(fault->text, fault->exitCode);
        const std::string path = StandInSession::clean(base + '/' + listed);
        // With a device the tool names entries by their account path.
        const std::string &name = mSession.deviceId().empty() ? listed : path;
        const std::vector<std::string> parts = StandInText::split(listed, '/');
        std::string error;
        if (std::find(parts.cbegin(), parts.cend(), "..") != parts.cend() || !remove(path, forGood, &error)) {
            mSession.report().fileError("IOERROR: [" + name + "], : "
                                        + (error.empty() ? std::string("No such file or directory (2)") : error));
            ++missing;
            continue;
        }
        ++deleted;
        mSession.report().output(mSession.xml() ? StandInLines::xmlItem({{"op", "deleted"}, {"fname", name}})
                                                : StandInLines::flat({"deleted", name}));
    }
    if (!catalog.commitBatch())
        return mSession.fail("kvstova error: the catalogue could not be written: " + catalog.lastError(),
                             StandInSession::Partial);
    if (mSession.xml())
        mSession.report().output(StandInLines::xmlItem({{"tot_items_deleted", std::to_string(deleted)}}));
    return missing > 0 ? StandInSession::Partial : StandInSession::Ok;
}

bool StandInDelete::remove(const std::string &path, bool forGood, std::string *error)
{
    StandInCatalog &catalog = mSession.store().catalog();
    std::vector<StandInEntry> entries;
    if (std::optional<StandInEntry> entry = catalog.entry(path, false))
        entries.push_back(std::move(*entry));
    else
        entries = catalog.entriesBelow(path, false);
    const std::string appId = mSession.arguments().value("--app-id");
    const StandInIndexRow folderDeleted{0, path, "D", "delete", appId, mSession.deviceId(), {}};
    if (entries.empty()) {
        // A folder the account knew (made empty, or emptied by earlier deletes).
        const std::vector<StandInIndexRow> rows = catalog.indexRowsAfter(0);
        const std::string below = path + '/';
        const bool known = std::any_of(rows.cbegin(), rows.cend(), [&](const StandInIndexRow &row) {
            return row.path.compare(0, below.size(), below) == 0 || (row.path == path && row.restype == "D");
        });
        if (!known || path == "/")
            return false;
        catalog.addIndexRow(folderDeleted);
        return true;
    }
    for (const StandInEntry &entry : entries) {
        std::string reason;
        if (forGood ? !removeFromDrive(entry, &reason) : !mSession.store().moveToTrash(entry, &reason)) {
            // A copy that cannot go is told apart from one that is not there.
            if (forGood)
                *error = reason;
            return false;
        }
        catalog.addIndexRow({0, entry.path, "F", "delete", appId, mSession.deviceId(), {}});
    }
    if (entries.size() > 1 || entries.front().path != path)
        catalog.addIndexRow(folderDeleted);
    return true;
}

// A backup to a drive leaves each file also where a restore takes it from,
// "<folder id>/<encoded name>" with its "_.chk" companion: that copy goes
// first, so an item whose copy stays keeps its record.
bool StandInDelete::removeFromDrive(const StandInEntry &entry, std::string *error)
{
    const std::string staged = StandInFiles::filePath(
        mSession.store().folder(), StandInContentId::seekIds(entry.path).folder + '/' + StandInFiles::fileName(entry.path));
    for (const std::string &file : {staged, StandInDeviceCompanion::companionPath(staged)}) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            *error = "cannot remove " + entry.path + ": " + std::strerror(errno);
            return false;
        }
    }
    return mSession.store().removeForGood(entry, error);
}
