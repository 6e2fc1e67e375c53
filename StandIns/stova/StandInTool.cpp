#include "StandInTool.h"

#include "StandInArguments.h"
#include "StandInChecksumRun.h"
#include "StandInDedupStatus.h"
#include "StandInDelete.h"
#include "StandInDevices.h"
#include "StandInImageMetadata.h"
#include "StandInIndexQueries.h"
#include "StandInLink.h"
#include "StandInReport.h"
#include "StandInRestore.h"
#include "StandInSearch.h"
#include "StandInSession.h"
#include "StandInStringEncode.h"
#include "StandInSyncRuns.h"
#include "StandInThumbnailUpload.h"
#include "StandInUpload.h"

#include <QSet>

namespace {

// Options the tool takes as they come (modifiers of an operation, or
// accepted and not needed by this stand-in).
const QSet<QString> kModifiers = {
    QStringLiteral("--o"), QStringLiteral("--e"), QStringLiteral("--password-file"), QStringLiteral("--pvt-key"),
    QStringLiteral("--port"), QStringLiteral("--timeout"), QStringLiteral("--encode"), QStringLiteral("--xml-output"),
    QStringLiteral("--proxy"), QStringLiteral("--files-from"), QStringLiteral("--device-id"),
    QStringLiteral("--relative"), QStringLiteral("--no-relative"), QStringLiteral("--add-progress"),
    QStringLiteral("--chk-cancel"), QStringLiteral("--bw-file"), QStringLiteral("--bwrate"), QStringLiteral("--temp"),
    QStringLiteral("--trash"), QStringLiteral("--def-local"), QStringLiteral("--errlog-from"),
    QStringLiteral("--thumbnail"), QStringLiteral("--attrib-ornt2"), QStringLiteral("--backup-log"), QStringLiteral("--nick-name"),
    QStringLiteral("--portable"), QStringLiteral("--portable-dest"), QStringLiteral("--enc-opt"),
    QStringLiteral("--mask-name"), QStringLiteral("--no-versions"), QStringLiteral("--seekid"),
    QStringLiteral("--app-id"), QStringLiteral("--type"), QStringLiteral("--case"), QStringLiteral("--file"),
    QStringLiteral("--all"), QStringLiteral("--prv-versions"), QStringLiteral("--search-criteria"),
    QStringLiteral("--snapshot-sdate"), QStringLiteral("--snapshot-edate"), QStringLiteral("--file-index64"),
    QStringLiteral("--rowid"), QStringLiteral("--limit"), QStringLiteral("--server-root"),
    QStringLiteral("--no-checksum"), QStringLiteral("--lower-limit"), QStringLiteral("--size-limit"),
    QStringLiteral("--trf-time"), QStringLiteral("--acl"), QStringLiteral("--ref-id"), QStringLiteral("--no-stat"),
    QStringLiteral("--progress"), QStringLiteral("--block-size"), QStringLiteral("--compress"),
    QStringLiteral("--inplace"), QStringLiteral("--bwlimit"), QStringLiteral("-v"), QStringLiteral("-t"),
    QStringLiteral("-z"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("--verbose"),
    // operations
    QStringLiteral("--search"), QStringLiteral("--snap-shot2"), QStringLiteral("--app-index64"),
    QStringLiteral("--fileindex-last"), QStringLiteral("--dedup-search"), QStringLiteral("--dedup-search2"),
    QStringLiteral("--delete-items"), QStringLiteral("--create-chk"), QStringLiteral("--create-link"),
    QStringLiteral("--trf-uprate"), QStringLiteral("--rename2"), QStringLiteral("--create-dir"),
    QStringLiteral("--version-info"), QStringLiteral("--abort"), QStringLiteral("--get-quota"),
    QStringLiteral("--list-device"), QStringLiteral("--create-bucket"), QStringLiteral("--link-bucket"),
    QStringLiteral("--uid"), QStringLiteral("--os"), QStringLiteral("--location"), QStringLiteral("--bucket-type"),
    QStringLiteral("--get-dedup-status"), QStringLiteral("--string-encode"), QStringLiteral("--out-file"),
};

bool hasRemote(const QStringList &positionals)
{
    return !positionals.isEmpty() && StandInRemote::looksRemote(positionals.constLast());
}

int transfer(StandInSession &session)
{
    const QStringList positionals = session.arguments().positionals();
    if (hasRemote(positionals) && session.arguments().has(QStringLiteral("--attrib-ornt2")))
        return StandInImageMetadata(session).run();
    if (hasRemote(positionals) && session.arguments().has(QStringLiteral("--thumbnail")))
        return StandInThumbnailUpload(session).run();
    if (hasRemote(positionals) && (positionals.size() >= 2 || session.arguments().has(QStringLiteral("--files-from"))))
        return StandInUpload(session).run();
    if (positionals.size() >= 2 && StandInRemote::looksRemote(positionals.at(positionals.size() - 2)))
        return StandInRestore(session).run();
    return session.fail(QStringLiteral("kvstova error: syntax or usage error: no operation, source or destination"),
                        StandInSession::Usage);
}

int dispatch(StandInSession &session)
{
    const StandInArguments &arguments = session.arguments();
    if (arguments.has(QStringLiteral("--create-chk")))
        return StandInChecksumRun(session).run();
    if (arguments.has(QStringLiteral("--string-encode")))
        return StandInStringEncode(session).run();
    const int config = session.loadConfig();
    if (config != StandInSession::Ok)
        return config;
    const bool remote = hasRemote(arguments.positionals());
    const auto needsRemote = [&session, remote](auto operation) {
        return remote ? operation() : session.fail(QStringLiteral("kvstova error: syntax or usage error: no remote"),
                                                   StandInSession::Usage);
    };
    StandInIndexQueries queries(session);
    StandInDevices devices(session);
    if (arguments.has(QStringLiteral("--list-device")))
        return needsRemote([&] { return devices.list(); });
    if (arguments.has(QStringLiteral("--create-bucket")))
        return needsRemote([&] { return devices.create(); });
    if (arguments.has(QStringLiteral("--link-bucket")))
        return needsRemote([&] { return devices.link(); });
    if (arguments.has(QStringLiteral("--create-link")))
        return needsRemote([&] { return StandInLink(session).run(); });
    if (arguments.has(QStringLiteral("--delete-items")))
        return needsRemote([&] { return StandInDelete(session).run(); });
    if (arguments.has(QStringLiteral("--get-dedup-status")))
        return needsRemote([&] { return StandInDedupStatus(session).run(); });
    if (arguments.has(QStringLiteral("--dedup-search")) || arguments.has(QStringLiteral("--dedup-search2")))
        return needsRemote([&] { return queries.dedupSearch(); });
    StandInSyncRuns syncRuns(session);
    if (arguments.has(QStringLiteral("--rename2")))
        return needsRemote([&] { return syncRuns.rename(); });
    if (arguments.has(QStringLiteral("--create-dir")))
        return needsRemote([&] { return syncRuns.createDir(); });
    if (arguments.has(QStringLiteral("--version-info")))
        return needsRemote([&] { return syncRuns.versionInfo(); });
    if (arguments.has(QStringLiteral("--get-quota")))
        return needsRemote([&] { return syncRuns.quota(); });
    if (arguments.has(QStringLiteral("--search")) && arguments.has(QStringLiteral("--file-index64"))
        && !arguments.has(QStringLiteral("--app-index64")))
        return needsRemote([&] { return syncRuns.listing(); });
    if (arguments.has(QStringLiteral("--app-index64")))
        return needsRemote([&] { return queries.indexSearch(); });
    if (arguments.has(QStringLiteral("--search")) || arguments.has(QStringLiteral("--snap-shot2")))
        return needsRemote([&] { return StandInSearch(session).run(); });
    if (arguments.has(QStringLiteral("--fileindex-last")))
        return needsRemote([&] { return queries.lastIndex(); });
    if (arguments.has(QStringLiteral("--trf-uprate")))
        return needsRemote([&] { return queries.uploadRate(); });
    return transfer(session);
}

} // namespace

QString StandInTool::checkOptions(const QStringList &names)
{
    for (const QString &name : names) {
        if (!kModifiers.contains(name))
            return QStringLiteral("kvstova error: syntax or usage error: %1 is not supported by this tool").arg(name);
    }
    return {};
}

int StandInTool::run(const QStringList &argv)
{
    StandInArguments arguments;
    StandInReport report;
    QString error;
    const bool parsed = arguments.parse(argv, &error);
    if (!report.open(arguments.value(QStringLiteral("--o")), arguments.value(QStringLiteral("--e")), &error)
        || !parsed) {
        report.error(error);
        return StandInSession::Usage;
    }
    const QString unsupported = checkOptions(arguments.optionNames());
    if (!unsupported.isEmpty()) {
        report.error(unsupported);
        return StandInSession::Usage;
    }
    StandInSession session(arguments, report);
    return dispatch(session);
}
