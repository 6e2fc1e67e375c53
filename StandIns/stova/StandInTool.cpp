#include "StandIns/stova/StandInTool.h"

#include "StandIns/stova/StandInArguments.h"
#include "StandIns/stova/StandInChecksumRun.h"
#include "StandIns/stova/StandInDedupStatus.h"
#include "StandIns/stova/StandInDigest.h"
#include "StandIns/stova/StandInDelete.h"
#include "StandIns/stova/StandInDevices.h"
#include "StandIns/stova/StandInFolderList.h"
#include "StandIns/stova/StandInImageMetadata.h"
#include "StandIns/stova/StandInIndexQueries.h"
#include "StandIns/stova/StandInLink.h"
#include "StandIns/stova/StandInReindex.h"
#include "StandIns/stova/StandInReport.h"
#include "StandIns/stova/StandInRestore.h"
#include "StandIns/stova/StandInSearch.h"
#include "StandIns/stova/StandInSession.h"
#include "StandIns/stova/StandInStringEncode.h"
#include "StandIns/stova/StandInSyncRuns.h"
#include "StandIns/stova/StandInThumbnailUpload.h"
#include "StandIns/stova/StandInTrash.h"
#include "StandIns/stova/StandInUpload.h"

#include <algorithm>
#include <string_view>

namespace {

// Options the tool takes as they come (modifiers of an operation, or
// accepted and not needed by this stand-in).
constexpr std::string_view kModifiers[] = {
    "--o", "--e", "--password-file", "--pvt-key", "--port", "--timeout", "--encode", "--xml-output", "--proxy",
    "--files-from", "--device-id", "--relative", "--no-relative", "--add-progress", "--chk-cancel", "--bw-file",
    "--bwrate", "--temp", "--trash", "--def-local", "--errlog-from", "--thumbnail", "--attrib-ornt2",
    "--backup-log", "--nick-name", "--portable", "--portable-dest", "--enc-opt", "--mask-name", "--no-versions",
    "--seekid", "--app-id", "--type", "--case", "--file", "--all", "--prv-versions", "--search-criteria",
    "--snapshot-sdate", "--snapshot-edate", "--file-index64", "--rowid", "--fld-rowid", "--limit", "--server-root",
    "--no-checksum", "--lower-limit", "--size-limit", "--trf-time", "--acl", "--ref-id", "--no-stat", "--progress",
    "--block-size", "--compress", "--inplace", "--bwlimit", "-v", "-t", "-z", "-n", "-r", "--verbose",
    // operations
    "--search", "--snap-shot2", "--app-index64", "--fileindex-last", "--dedup-search", "--dedup-search2",
    "--delete-items", "--create-chk", "--create-link", "--trf-uprate", "--trf-downrate", "--rename2", "--create-dir",
    "--version-info", "--abort", "--get-quota", "--quota-fromfile", "--list-device", "--create-bucket", "--link-bucket", "--uid",
    "--os", "--location", "--bucket-type", "--get-dedup-status", "--string-encode", "--out-file", "--make-current",
    "--auth-list", "--auth-list2", "--nick-update", "--deletefrom-trash", "--empty-trash", "--moveto-original",
    "--get-size", "--folder-size", "--properties", "--ferrowdb-recreate", "--user", "--db-type",
};

bool hasRemote(const std::vector<std::string> &positionals)
{
    return !positionals.empty() && StandInRemote::looksRemote(positionals.back());
}

int transfer(StandInSession &session)
{
    const std::vector<std::string> &positionals = session.arguments().positionals();
    if (hasRemote(positionals) && session.arguments().has("--attrib-ornt2"))
        return StandInImageMetadata(session).run();
    if (hasRemote(positionals) && session.arguments().has("--thumbnail"))
        return StandInThumbnailUpload(session).run();
    if (hasRemote(positionals) && (positionals.size() >= 2 || session.arguments().has("--files-from")))
        return StandInUpload(session).run();
    if (positionals.size() >= 2 && StandInRemote::looksRemote(positionals[positionals.size() - 2]))
        return StandInRestore(session).run();
    return session.fail("kvstova error: syntax or usage error: no operation, source or destination",
                        StandInSession::Usage);
}

int dispatch(StandInSession &session)
{
    const StandInArguments &arguments = session.arguments();
    if (arguments.has("--create-chk"))
        return StandInChecksumRun(session).run();
    if (arguments.has("--string-encode"))
        return StandInStringEncode(session).run();
    // A local backup's database is rebuilt from the destination alone: no
    // service is asked.
    if (arguments.has("--ferrowdb-recreate"))
        return StandInReindex(session).run();
    if (arguments.has("--delete-items") && arguments.has("--portable"))
        return StandInDelete(session).runOnDrive();
    const int config = session.loadConfig();
    if (config != StandInSession::Ok)
        return config;
    const bool remote = hasRemote(arguments.positionals());
    const auto needsRemote = [&session, remote](auto operation) {
        return remote ? operation() : session.fail("kvstova error: syntax or usage error: no remote",
                                                   StandInSession::Usage);
    };
    StandInIndexQueries queries(session);
    StandInDevices devices(session);
    if (arguments.has("--list-device"))
        return needsRemote([&] { return devices.list(); });
    if (arguments.has("--create-bucket"))
        return needsRemote([&] { return devices.create(); });
    if (arguments.has("--link-bucket"))
        return needsRemote([&] { return devices.link(); });
    if (arguments.has("--nick-update"))
        return needsRemote([&] { return devices.updateNick(); });
    if (arguments.has("--auth-list") || arguments.has("--auth-list2"))
        return needsRemote([&] { return StandInFolderList(session).run(); });
    if (arguments.has("--create-link"))
        return needsRemote([&] { return StandInLink(session).run(); });
    if (arguments.has("--delete-items"))
        return needsRemote([&] { return StandInDelete(session).run(); });
    if (arguments.has("--deletefrom-trash") || arguments.has("--empty-trash") || arguments.has("--moveto-original"))
        return needsRemote([&] { return StandInTrash(session).run(); });
    if (arguments.has("--get-dedup-status"))
        return needsRemote([&] { return StandInDedupStatus(session).run(); });
    if (arguments.has("--db-type"))
        return needsRemote([&] { return StandInDedupStatus(session).databaseType(); });
    if (arguments.has("--dedup-search") || arguments.has("--dedup-search2"))
        return needsRemote([&] { return queries.dedupSearch(); });
    StandInSyncRuns syncRuns(session);
    if (arguments.has("--rename2"))
        return needsRemote([&] { return syncRuns.rename(); });
    if (arguments.has("--create-dir"))
        return needsRemote([&] { return syncRuns.createDir(); });
    if (arguments.has("--version-info"))
        return needsRemote([&] { return syncRuns.versionInfo(); });
    if (arguments.has("--make-current"))
        return needsRemote([&] { return syncRuns.makeCurrent(); });
    if (arguments.has("--get-quota") || arguments.has("--quota-fromfile"))
        return needsRemote([&] { return syncRuns.quota(arguments.has("--quota-fromfile")); });
    if (arguments.has("--search") && arguments.has("--file-index64")
        && !arguments.has("--app-index64"))
        return needsRemote([&] { return syncRuns.listing(); });
    if (arguments.has("--app-index64"))
        return needsRemote([&] { return queries.indexSearch(); });
    if (arguments.has("--search") || arguments.has("--snap-shot2") || arguments.has("--get-size")
        || arguments.has("--properties"))
        return needsRemote([&] { return StandInSearch(session).run(); });
    if (arguments.has("--fileindex-last"))
        return needsRemote([&] { return queries.lastIndex(); });
    if (arguments.has("--trf-uprate"))
        return needsRemote([&] { return queries.uploadRate(); });
    if (arguments.has("--trf-downrate"))
        return needsRemote([&] { return queries.downloadRate(); });
    return transfer(session);
}

} // namespace

std::string StandInTool::checkOptions(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        if (std::find(std::begin(kModifiers), std::end(kModifiers), name) == std::end(kModifiers))
            return "kvstova error: syntax or usage error: " + name + " is not supported by this tool";
    }
    return {};
}

int StandInTool::run(const std::vector<std::string> &argv)
{
    StandInArguments arguments;
    StandInReport report;
    std::string error;
    const bool parsed = arguments.parse(argv, &error);
    if (!report.open(arguments.value("--o"), arguments.value("--e"), &error) || !parsed) {
        report.error(error);
        return StandInSession::Usage;
    }
    const std::string unsupported = checkOptions(arguments.optionNames());
    if (!unsupported.empty()) {
        report.error(unsupported);
        return StandInSession::Usage;
    }
    StandInSession session(arguments, report);
    try {
        return dispatch(session);
    } catch (const StandInDigest::Unavailable &failure) {
        // The run needed a digest it cannot make: it stops with that line.
        report.error(failure.what());
        return StandInSession::Usage;
    }
}
