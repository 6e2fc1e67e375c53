/*
 * Answers the runs a sync client makes: the changes since an index, renames, new folders, quota, a
 * file's versions, and putting an older version back on top. The public runs connect first and
 * stop with that status when it is not Ok, then work on the session's store and its catalogue and
 * write their answers as XML items. The file index ties them together: rename, createDir and
 * makeCurrent add rows to it, and listing reads them back and folds them into one line per name.
 * Paths are account paths inside and are turned back into device paths by changeLine.
 */
#include "StandIns/stova/StandInSyncRuns.h"

#include "StandIns/stova/StandInFastCopy.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/stova/StandInLines.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

StandInSyncRuns::StandInSyncRuns(StandInSession &session) : mSession(session)
{
}

int StandInSyncRuns::connect(const std::string &operation)
{
    // The remote is the last positional argument. back() needs at least one, so a run without
    // positionals must not get this far.
    return mSession.connect(mSession.arguments().positionals().back(), operation);
}

int StandInSyncRuns::listing()
{
    const int connected = connect("sync-listing");
    if (connected != StandInSession::Ok)
        return connected;
    StandInCatalog &catalog = mSession.store().catalog();
    const int64_t from = mSession.arguments().number("--file-index64", 0);
    // The last change of each name wins, told in the order of those last
    // changes; folders and files are apart. A name that came by a rename
    // keeps telling where it came from when it changes again, or the former
    // name would never be heard of as gone.
    struct Change
    {
        size_t order = 0;
        StandInIndexRow row;
    };
    std::map<std::string, Change> last;
    size_t order = 0;
    // Rows of paths outside the device's server root are passed over, and take no place in the
    // order.
    for (StandInIndexRow &row : catalog.indexRowsAfter(from)) {
        if (!mSession.isInsideDevice(row.path))
            continue;
        // What the rename step below needs is taken before the row is moved into the map, since
        // row no longer holds it afterwards.
        const bool folderRename = row.restype == "D" && row.op == "rename" && !row.oldPath.empty();
        const std::string oldFolder = row.oldPath + '/';
        const std::string newFolder = row.path;
        // The key is the restype letter and the path, so a folder "D/a" and a file "F/a" of one
        // name do not replace each other.
        Change &change = last[row.restype + row.path];
        if (row.oldPath.empty())
            row.oldPath = change.row.oldPath;
        change = {order++, std::move(row)};
        if (!folderRename)
            continue;
        // Changes made inside a folder before it was renamed now lie at its
        // new place: they are told there, after the rename, or a client that
        // had not listed them yet would never hear of them.
        std::vector<Change> carried;
        // The rows are taken out first and put back in a second loop, so the walk over the map
        // does not meet entries it has just added. The slash at the end of oldFolder keeps "/ab/x"
        // out when "/a" is renamed.
        for (auto it = last.begin(); it != last.end();) {
            if (it->second.row.path.rfind(oldFolder, 0) != 0) {
                ++it;
                continue;
            }
            carried.push_back(std::move(it->second));
            it = last.erase(it);
        }
        for (Change &moved : carried) {
            // The cut begins at the slash: with "/a" renamed to "/b", oldFolder is "/a/" with size
            // 3, and "/a/x" from index 2 on is "/x", which gives "/b/x".
            moved.row.path = newFolder + moved.row.path.substr(oldFolder.size() - 1);
            // try_emplace leaves a change already known at the new place as it is. A carried row
            // gets a new order number behind the rename but keeps its rowId, and so the index it
            // reports.
            last.try_emplace(moved.row.restype + moved.row.path, Change{order++, std::move(moved.row)});
        }
    }
    std::vector<const Change *> changes;
    for (const auto &[key, change] : last)
        changes.push_back(&change);
    // The map runs by key, so the order numbers bring back the sequence. The pointers lead into
    // last, which must not change from here on.
    std::sort(changes.begin(), changes.end(), [](const Change *a, const Change *b) { return a->order < b->order; });
    // Each path's state is read before a planned hold: what lands meanwhile,
    // a new copy of a listed file too, is not in the answer.
    std::vector<std::string> lines;
    for (const Change *change : changes) {
        if (std::optional<std::string> line = changeLine(change->row))
            lines.push_back(std::move(*line));
    }
    // A test's hostile server: the account's "listing-extra" lines are told
    // as they are written, after its own changes, at every listing.
    std::string extra;
    if (StandInFiles::readAll(StandInFiles::filePath(mSession.store().folder(), "listing-extra"), &extra)) {
        for (size_t start = 0; start < extra.size();) {
            // A last line without a line break ends at the size of the text, and start then lies
            // beyond it, which ends the loop. Empty lines are left out.
            const size_t end = std::min(extra.find('\n', start), extra.size());
            if (end > start)
                lines.push_back(extra.substr(start, end - start));
            start = end + 1;
        }
    }
    mSession.holdIfPlanned();
    for (const std::string &line : lines)
        mSession.report().output(line);
    // The closing count is that of the lines written, the extra ones included, and not that of the
    // index rows read: a row whose file has moved on has no line and is not counted.
    mSession.report().output(StandInLines::xmlItem({{"files_found", std::to_string(lines.size())}}));
    return StandInSession::Ok;
}

// Builds a line from two sources: the row says what happened and under which index, while size,
// version, time and checksum of a file are those the catalogue has now. A file changed three times
// since the client's index is thus told once, in its present state.
std::optional<std::string> StandInSyncRuns::changeLine(const StandInIndexRow &row)
{
    const bool folder = row.restype == "D";
    const std::string mark = folder ? "/" : "";
    const std::string name = mSession.devicePath(row.path) + mark;
    const std::string oldName = row.oldPath.empty() ? std::string() : mSession.devicePath(row.oldPath) + mark;
    StandInEntry state;
    // A folder's state comes from its row alone: it counts as trashed when its last operation was
    // "delete".
    if (folder) {
        state.inTrash = row.op == "delete";
        state.version = 0;
        // The live entry is asked for before the trashed one, so a file deleted and then uploaded
        // again under its name is told as present.
        state.rowId = row.rowId;
    } else if (std::optional<StandInEntry> current = mSession.store().catalog().entry(row.path, false)) {
        state = std::move(*current);
    } else if (std::optional<StandInEntry> trashed = mSession.store().catalog().entry(row.path, true)) {
        state = std::move(*trashed);
    } else {
        return std::nullopt; // moved on by a later rename: that row tells
    }
    // A former name is left out for an item in the trash; fnameold then goes out empty.
    const bool renamed = !oldName.empty() && !state.inTrash;
    return StandInLines::xmlItem({
        {"mod_time", StandInLines::time(state.mtime)},
        {"size", std::to_string(state.size)},
        {"file_ver", std::to_string(state.version)},
        {"in_trash", state.inTrash ? "1" : "0"},
        {"index", std::to_string(row.rowId)},
        {"fname", name},
        {"fnameold", renamed ? oldName : std::string()},
        {"ref_id", std::to_string(state.rowId)},
        {"rc_id", recordId()},
        {"chk", state.checksum.empty() ? "NA" : state.checksum},
        {"files_found", "1"},
    });
}

std::string StandInSyncRuns::recordId() const
{
    const StandInAccount *account = mSession.account();
    // Just a text value is taken: a recordId configured as a number is answered with "0", as is a
    // missing one.
    if (!account || !account->fields["recordId"].isString())
        return "0";
    return account->fields["recordId"].toString();
}

// Takes the list as pairs of lines, "--O=" with the old name and "--N=" with the new one, both as
// the device names them. A pair that fails is told with its reason and the next one is still
// tried; the exit status is Partial when at least one failed.
int StandInSyncRuns::rename()
{
    const int connected = connect("rename");
    if (connected != StandInSession::Ok)
        return connected;
    std::vector<std::string> lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    // The run holds the catalogue's write lock from its first look to its
    // last change, as the service serialises its changes: an upload that
    // lands meanwhile waits, rather than be moved as the entry it replaced
    // and lost.
    StandInCatalog &catalog = mSession.store().catalog();
    catalog.beginBatch();
    // The empty transaction is there to take the lock before renameOne reads anything. When that
    // fails the run ends before the first rename.
    if (!catalog.transaction([] { return true; }))
        return mSession.fail("kvstova error: the catalogue could not be locked: " + catalog.lastError(),
                             StandInSession::Partial);
    int failed = 0;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        if (lines[i].rfind("--O=", 0) != 0 || lines[i + 1].rfind("--N=", 0) != 0) {
            mSession.report().error("kvstova error: syntax or usage error: rename list line " + std::to_string(i + 1));
            catalog.commitBatch(); // the renames told as done stay done
            return StandInSession::Usage;
        }
        const std::string oldName = lines[i].substr(4);
        const std::string newName = lines[i + 1].substr(4);
        std::string reason;
        // Pairs run in list order, and each is checked against what the ones before it left, so
        // the order of the list matters when one pair frees a name that another takes.
        const bool done = renameOne(mSession.accountPath(oldName), mSession.accountPath(newName), &reason);
        failed += done ? 0 : 1;
        mSession.report().output(StandInLines::xmlItem({
            {"op_status", done ? "success" : "failed"},
            {"oldname", oldName},
            {"newname", newName},
            {"desc", reason},
        }));
    }
    if (!catalog.commitBatch())
        return mSession.fail("kvstova error: the catalogue could not be written: " + catalog.lastError(),
                             StandInSession::Partial);
    return failed ? StandInSession::Partial : StandInSession::Ok;
}

// Moves one file, or a folder by way of the files below it, and records the rename in the index.
// It relies on rename holding the batch, so that the look at the new path still holds when the
// entries are moved.
bool StandInSyncRuns::renameOne(const std::string &oldPath, const std::string &newPath, std::string *reason)
{
    StandInCatalog &catalog = mSession.store().catalog();
    const std::string appId = mSession.arguments().value("--app-id");
    // A folder cannot go into itself: "/a" to "/a/b" is refused, while "/a" to "/ab" passes
    // because of the slash added for the comparison.
    if (oldPath == newPath || oldPath == "/" || newPath.rfind(oldPath + '/', 0) == 0) {
        *reason = "invalid path";
        return false;
    }
    // The new path is taken when a live file has that name or lies below it; what is in the trash
    // does not count.
    if (catalog.entry(newPath, false) || !catalog.entriesBelow(newPath, false).empty()) {
        *reason = "new path already exists";
        return false;
    }
    if (std::optional<StandInEntry> entry = catalog.entry(oldPath, false)) {
        // The row goes in first because the entry takes on the id it returns, which changeLine
        // later tells as ref_id. The old path in the row is what lets listing give the former
        // name.
        entry->rowId = catalog.addIndexRow({0, newPath, "F", "rename", appId, mSession.deviceId(), oldPath});
        return mSession.store().rename(*entry, newPath, reason);
    }
    const std::vector<StandInEntry> below = catalog.entriesBelow(oldPath, false);
    if (below.empty()) {
        *reason = "No such file or directory";
        return false;
    }
    // One folder row stands for the whole move: with three files below, the index gains one row
    // and all three entries carry its id.
    const int64_t row = catalog.addIndexRow({0, newPath, "D", "rename", appId, mSession.deviceId(), oldPath});
    for (StandInEntry entry : below) {
        // The rest of the path keeps its leading slash: for "/a" to "/b", "/a/x/1" without its
        // first two characters is "/x/1", which gives "/b/x/1".
        const std::string moved = newPath + entry.path.substr(oldPath.size());
        entry.rowId = row;
        if (!mSession.store().rename(entry, moved, reason))
            return false;
    }
    return true;
}

int StandInSyncRuns::createDir()
{
    const int connected = connect("create-dir");
    if (connected != StandInSession::Ok)
        return connected;
    const std::string name = mSession.arguments().value("--create-dir");
    // The name must be a single path part, so the new folder lies directly in the remote path's
    // folder.
    if (name.empty() || name.find('/') != std::string::npos || name == ".." || name == ".")
        return mSession.fail("kvstova error: syntax or usage error: bad folder name", StandInSession::Usage);
    const std::string path = StandInSession::clean(mSession.accountPath(mSession.remote().path) + '/' + name);
    StandInCatalog &catalog = mSession.store().catalog();
    if (catalog.entry(path, false))
        return mSession.fail("@ERROR: a file of that name exists: " + name, StandInSession::Partial);
    // The index row is all that is recorded of a new folder; no catalogue entry is made. A folder
    // that is there already is no error: it gets another row and the same answer.
    catalog.addIndexRow({0, path, "D", "mkdir", mSession.arguments().value("--app-id"), mSession.deviceId(), {}});
    mSession.report().output(
        StandInLines::xmlItem({{"op", "create directory"}, {"op_status", "success"}, {"dir_name", name}}));
    return StandInSession::Ok;
}

int StandInSyncRuns::quota(bool fromFile)
{
    const int connected = connect(fromFile ? "quota-fromfile" : "get-quota");
    if (connected != StandInSession::Ok)
        return connected;
    // An account configured with its used space answers it, as the
    // service's quota replies do.
    const StandInAccount *account = mSession.account();
    const int64_t used = account && account->fields["usedBytes"].isNumber() ? account->fields["usedBytes"].toInt()
                                                                             : mSession.store().catalog().usedBytes();
    const int64_t total = account ? account->quotaBytes : 0;
    // The two operations answer in different shapes: with 1500 bytes used, the first writes
    // usedquota as "1500 bytes", the other quota_used as "1500". The total is a bare number in
    // both.
    if (fromFile)
        mSession.report().output(StandInLines::xmlItem({{"usedquota", std::to_string(used) + " bytes"}, {"totalquota", std::to_string(total)}}));
    else
        mSession.report().output(
            StandInLines::xmlItem({{"quota_used", std::to_string(used)}, {"totalquota", std::to_string(total)}}));
    return StandInSession::Ok;
}

int StandInSyncRuns::versionInfo()
{
    const int connected = connect("version-info");
    if (connected != StandInSession::Ok)
        return connected;
    const std::string path = mSession.accountPath(mSession.remote().path);
    StandInCatalog &catalog = mSession.store().catalog();
    // "--trash" asks for a trashed file's versions, kept with it there.
    const bool inTrash = mSession.arguments().has("--trash");
    std::optional<StandInEntry> current = catalog.entry(path, inTrash);
    // The path must have a current entry, in the trash or outside it as asked; older versions
    // alone are not enough.
    if (!current)
        return mSession.fail("IOERROR: [" + mSession.remote().path + "], : Path not Found", StandInSession::Partial);
    std::vector<StandInEntry> all = catalog.versions(path, inTrash);
    // The current copy goes behind the older versions and is told last, so a file without any
    // older version still gives one line.
    all.push_back(std::move(*current));
    for (const StandInEntry &entry : all) {
        mSession.report().output(StandInLines::xmlItem({{"mod_time", StandInLines::time(entry.mtime)},
                                                        {"size", std::to_string(entry.size)},
                                                        {"ver", std::to_string(entry.version)}}));
    }
    return StandInSession::Ok;
}

int StandInSyncRuns::makeCurrent()
{
    const int connected = connect("make-current");
    if (connected != StandInSession::Ok)
        return connected;
    const std::string remotePath = mSession.remote().path;
    const std::string path = mSession.accountPath(remotePath);
    const int64_t wanted = mSession.arguments().number("--make-current", -1);
    StandInAccountStore &store = mSession.store();
    StandInCatalog &catalog = store.catalog();
    std::optional<StandInEntry> current = catalog.entry(path, false);
    if (!current)
        return mSession.fail("IOERROR: [" + remotePath + "], : Path not Found", StandInSession::Partial);
    std::optional<StandInEntry> chosen;
    for (const StandInEntry &older : catalog.versions(path, false)) {
        if (older.version == wanted)
            chosen = older;
    }
    if (!chosen && current->version != wanted)
        return mSession.fail("IOERROR: [" + remotePath + "], : Version " + std::to_string(wanted) + " not Found",
                             StandInSession::Partial);
    // Here the wanted version is the current one: success is told, and neither an index row nor a
    // copy is made.
    if (!chosen) {
        mSession.report().output(StandInLines::xmlItem({{"fname", remotePath}, {"ver", std::to_string(wanted)}}));
        return StandInSession::Ok;
    }
    const std::string partial = store.newPartialPath();
    std::string error;
    const int64_t now = std::time(nullptr);
    // The older content is copied to a partial file and not moved, so the version it comes from
    // keeps its own. A copy that fails has its partial file removed before the error is told.
    if (StandInFastCopy::copy(store.contentPath(*chosen, false), partial, chosen->size, {}, &error, now)
        != StandInFastCopy::Result::Done) {
        std::remove(partial.c_str());
        return mSession.fail("IOERROR: [" + remotePath + "], : " + error, StandInSession::Partial);
    }
    // The new entry starts from the current one, and so keeps its device, which the index row
    // names too. Size and checksum come from the chosen version, but the time is now: the file
    // counts as newly changed.
    StandInEntry entry = *current;
    entry.size = chosen->size;
    entry.checksum = chosen->checksum;
    entry.mtime = now;
    // One batch: the index row and the new current copy are recorded together.
    catalog.beginBatch();
    const bool installed = catalog.transaction([&] {
        entry.rowId = catalog.addIndexRow({0, path, "F", "upload", mSession.arguments().value("--app-id"), entry.device, {}});
        return store.install(partial, entry, true, &error);
    }) && catalog.commitBatch();
    // commitBatch runs after a successful transaction, and a failure of either ends here. An index
    // or commit failure does not fill error, so the catalogue's own text stands in when it is
    // empty.
    if (!installed) {
        std::remove(partial.c_str());
        return mSession.fail("IOERROR: [" + remotePath + "], : " + (error.empty() ? catalog.lastError() : error),
                             StandInSession::Partial);
    }
    mSession.report().output(StandInLines::xmlItem({{"fname", remotePath}, {"ver", std::to_string(entry.version)}}));
    return StandInSession::Ok;
}
