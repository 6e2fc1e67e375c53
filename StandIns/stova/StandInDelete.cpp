#include "StandInDelete.h"

#include "StandInLines.h"
#include "StandInText.h"

#include <algorithm>

StandInDelete::StandInDelete(StandInSession &session) : mSession(session)
{
}

int StandInDelete::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const int connected = mSession.connect(arguments.positionals().back(), "delete");
    if (connected != StandInSession::Ok)
        return connected;
    std::vector<std::string> lines;
    if (!arguments.has("--files-from"))
        lines.emplace_back();
    else if (!mSession.readList(&lines))
        return StandInSession::Usage;
    const std::string base = mSession.accountPath(mSession.remote().path);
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
        if (std::find(parts.cbegin(), parts.cend(), "..") != parts.cend() || !remove(path)) {
            mSession.report().fileError("IOERROR: [" + name + "], : No such file or directory (2)");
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

bool StandInDelete::remove(const std::string &path)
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
        std::string error;
        if (!mSession.store().moveToTrash(entry, &error))
            return false;
        catalog.addIndexRow({0, entry.path, "F", "delete", appId, mSession.deviceId(), {}});
    }
    if (entries.size() > 1 || entries.front().path != path)
        catalog.addIndexRow(folderDeleted);
    return true;
}
