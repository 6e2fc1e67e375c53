#include "StandIns/stova/StandInReindex.h"

#include "StandIns/common/StandInCatalog.h"
#include "StandIns/stova/StandInContentId.h"
#include "StandIns/stova/StandInFaultPlan.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/stova/StandInLines.h"
#include "StandIns/stova/StandInReport.h"
#include "StandIns/stova/StandInSession.h"

#include <algorithm>
#include <dirent.h>
#include <vector>

namespace {

bool holdsStore(const std::string &folder)
{
    return StandInFiles::isFile(StandInFiles::filePath(folder, "catalog.db"));
}

std::vector<std::string> subfolders(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && StandInFiles::isDirectory(StandInFiles::filePath(folder, name)))
            names.push_back(name);
    }
    closedir(dir);
    // The same backup gives the same lines, run after run.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

int StandInReindex::run()
{
    const std::string destination = mSession.arguments().value("--portable-dest");
    if (destination.empty())
        return mSession.fail("kvstova error: syntax or usage error: --ferrowdb-recreate needs --portable-dest",
                             StandInSession::Usage);
    if (!StandInFiles::isDirectory(destination))
        return mSession.fail("kvstova error: no local backup at " + destination, StandInSession::Usage);
    // Tests make a re-index fail, or hold it in the middle, through the
    // fault plan of the destination.
    mSession.faults().begin(destination, "reindex", "localhost", 0);
    if (const std::optional<StandInFault> fault = mSession.faults().runFault()) {
        if (!fault->hold)
            return mSession.fail(fault->text, fault->exitCode);
        mSession.holdRun();
    }
    bool whole = true;
    if (holdsStore(destination)) {
        whole = listStore(destination, StandInFiles::fileName(destination));
    } else {
        for (const std::string &computer : subfolders(destination)) {
            const std::string folder = StandInFiles::filePath(destination, computer);
            if (holdsStore(folder))
                whole = listStore(folder, computer) && whole;
        }
    }
    mSession.report().flush();
    // A listing that lacks a computer's files would make a database that
    // lacks them: the run says it is incomplete.
    return whole ? StandInSession::Ok : StandInSession::Partial;
}

bool StandInReindex::listStore(const std::string &folder, const std::string &computer)
{
    StandInCatalog catalog;
    std::string error;
    if (!catalog.open(folder, StandInCatalog::Place::LocalDevice, &error)) {
        mSession.report().error("kvstova error: the backup of " + computer + " cannot be read: " + error);
        return false;
    }
    for (const StandInEntry &entry : catalog.entriesBelow("/", false)) {
        mSession.report().output(StandInLines::xmlItem({{"fname", entry.path},
                                                        {"size", std::to_string(entry.size)},
                                                        {"mod_time", std::to_string(entry.mtime)},
                                                        {"file_ver", std::to_string(entry.version)},
                                                        {"folder_id", StandInContentId::seekIds(entry.path).folder},
                                                        {"mpc", computer},
                                                        {"enc_name", StandInFiles::fileName(entry.path)}}));
    }
    return true;
}
