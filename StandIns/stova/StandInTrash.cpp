/*
 * Resolves each listed item to trash entries, then removes or puts back those entries through the
 * account store, with one result per listed item. A failed item is reported and counted, and the
 * loop goes on; only a failed connect or an unreadable list ends the run early.
 */
#include "StandIns/stova/StandInTrash.h"

#include "StandIns/stova/StandInLines.h"
#include "StandIns/common/StandInText.h"

#include <algorithm>

StandInTrash::StandInTrash(StandInSession &session) : mSession(session)
{
}

int StandInTrash::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const bool putBack = arguments.has("--moveto-original");
    const int connected = mSession.connect(arguments.positionals().back(), putBack ? "moveto-original" : "delete-trash");
    if (connected != StandInSession::Ok)
        return connected;
    std::vector<std::string> lines;
    if (!arguments.has("--files-from"))
        lines.emplace_back("/");
    else if (!mSession.readList(&lines))
        return StandInSession::Usage;
    StandInAccountStore &store = mSession.store();
    const std::string base = mSession.accountPath(mSession.remote().path);
    int done = 0;
    int missing = 0;
    for (const std::string &listed : lines) {
        const std::vector<std::string> parts = StandInText::split(listed, '/');
        const std::string path = StandInSession::clean(base + '/' + listed);
        std::vector<StandInEntry> entries;
        // A ".." part leaves entries empty, so the item is reported as not found instead of
        // reaching outside the base path. Whole parts are compared: "a..b" passes.
        if (std::find(parts.cbegin(), parts.cend(), "..") == parts.cend()) {
            // An exact entry wins; only without one is the path taken as a folder.
            if (std::optional<StandInEntry> entry = store.catalog().entry(path, true))
                entries.push_back(std::move(*entry));
            else
                entries = store.catalog().entriesBelow(path, true);
        }
        // The error text decides the item's outcome below, so it starts out set when nothing
        // matched.
        std::string error = entries.empty() ? "No such file or directory (2)" : "";
        for (const StandInEntry &entry : entries) {
            if (!(putBack ? store.moveFromTrash(entry, &error) : store.removeFromTrash(entry, &error)))
                break;
            // Back in place is a change the account's computers list, with
            // the folders it lies in, which may have gone with it.
            if (putBack) {
                // The search starts past the leading slash: "/a/b/c.txt" gives rows for "/a" and
                // "/a/b", before the file's own.
                for (size_t slash = entry.path.find('/', 1); slash != std::string::npos; slash = entry.path.find('/', slash + 1))
                    store.catalog().addIndexRow({0, entry.path.substr(0, slash), "D", "mkdir", arguments.value("--app-id"), entry.device, {}});
                store.catalog().addIndexRow({0, entry.path, "F", "put-back", arguments.value("--app-id"), entry.device, {}});
            }
        }
        if (!error.empty()) {
            mSession.report().fileError("IOERROR: [" + listed + "], : " + error);
            ++missing;
            continue;
        }
        // Counts listed items, not files: a folder of 40 files adds one.
        ++done;
        mSession.report().output(StandInLines::xmlItem({{"op", putBack ? "moved" : "deleted"}, {"fname", listed}}));
    }
    if (putBack)
        mSession.report().output(StandInLines::xmlItem({{"tot_items_moved", std::to_string(done)}, {"op_end", "1"}}));
    else
        mSession.report().output(StandInLines::xmlItem({{"tot_items_deleted", std::to_string(done)}}));
    return missing > 0 ? StandInSession::Partial : StandInSession::Ok;
}
