/*
 * Checks a list of paired lines and stores each pair as one JSON line in the account's store. The
 * session supplies the arguments, the connection and the list. The records are gathered in memory
 * and written by one call after the last pair has passed, so a malformed pair further down leaves
 * nothing stored.
 */
#include "StandIns/stova/StandInImageMetadata.h"

#include "StandIns/stova/StandInArguments.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInJson.h"
#include "StandIns/stova/StandInReport.h"

#include <algorithm>
#include <vector>

StandInImageMetadata::StandInImageMetadata(StandInSession &session)
    : mSession(session)
{
}

int StandInImageMetadata::run()
{
    const StandInArguments &arguments = mSession.arguments();
    if (!arguments.has("--files-from"))
        return mSession.fail("kvstova error: syntax or usage error: --attrib-ornt2 needs --files-from",
                             StandInSession::Usage);
    const int opened = mSession.connect(arguments.positionals().back(), "upload");
    if (opened != StandInSession::Ok)
        return opened;
    std::vector<std::string> lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    std::string records;
    for (size_t i = 0; i < lines.size(); i += 2) {
        const std::string &file = lines[i];
        // With an odd number of lines the last file gets empty attributes, which fail the prefix
        // test below.
        const std::string attributes = i + 1 < lines.size() ? lines[i + 1] : std::string();
        if (!file.starts_with("--f=") || !attributes.starts_with("--a=")
            || std::count(attributes.begin(), attributes.end(), '|') != 2)
            return mSession.fail("kvstova error: malformed metadata list at line " + std::to_string(i + 1),
                                 StandInSession::Usage);
        StandInJson record = StandInJson::object();
        record.set("file", file.substr(4));
        record.set("attributes", attributes.substr(4));
        records += record.serialize() + '\n';
    }
    if (!StandInFiles::writeAll(StandInFiles::filePath(mSession.store().folder(), "imagemeta.jsonl"), records, true))
        return mSession.fail("kvstova error: the metadata could not be stored", StandInSession::Partial);
    return StandInSession::Ok;
}
