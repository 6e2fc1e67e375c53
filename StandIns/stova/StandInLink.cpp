#include "StandIns/stova/StandInLink.h"

#include "StandIns/stova/StandInFastCopy.h"
#include "StandIns/stova/StandInLines.h"
#include "StandIns/common/StandInText.h"

#include <unistd.h>

StandInLink::StandInLink(StandInSession &session) : mSession(session)
{
}

const std::string &StandInLink::separator()
{
    static const std::string text = "27\u03B1/\u00DF20";
    return text;
}

int StandInLink::run()
{
    const int connected = mSession.connect(mSession.arguments().positionals().back(), "link");
    if (connected != StandInSession::Ok)
        return connected;
    std::vector<std::string> lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    int number = 0;
    for (const std::string &line : lines) {
        if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++number)) {
            if (fault->status.empty())
                return mSession.fail(fault->text, fault->exitCode);
            failed(fault->status, line.substr(0, line.find(separator())));
            continue;
        }
        linkLine(line);
    }
    return StandInSession::Ok;
}

void StandInLink::failed(const std::string &status, const std::string &name)
{
    mSession.report().error(StandInLines::xmlItem({{"status", status}, {"fname", name}}));
}

void StandInLink::linkLine(const std::string &line)
{
    const size_t at = line.find(separator());
    const std::string named = line.substr(0, at);
    const std::optional<StandInDedupLine> file = StandInDedupLine::parse(named);
    std::vector<std::string> target =
        at == std::string::npos ? std::vector<std::string>() : StandInText::split(line.substr(at + separator().size()), '$');
    if (!file || target.size() < 4) {
        failed("INVALID LINK ENTRY", named);
        return;
    }
    target.pop_back(); // repository flag
    target.pop_back(); // repository number
    const int64_t version = StandInText::toIntegerOr0(target.back());
    target.pop_back();
    std::string path = target.front(); // a target path may hold "$" itself
    for (size_t part = 1; part < target.size(); ++part)
        (path += '$') += target[part];
    const std::optional<Content> content = find(path, version, file->checksum);
    if (!content) {
        failed("TARGET NOT FOUND", file->toString());
        return;
    }
    StandInEntry made;
    std::string status;
    if (!link(*file, *content, &made, &status)) {
        failed(status, file->toString());
        return;
    }
    mSession.report().output(StandInLines::xmlItem({
        {"status", status},
        {"fname", file->path},
        {"fileSize", std::to_string(made.size)},
        {"checksum", file->checksum},
        {"fullPathSeekID", file->fullPathSeekId},
        {"fileSeekID", file->fileSeekId},
        {"folderSeekID", file->folderSeekId},
        {"mdt", std::to_string(file->lmd)},
        {"file_ver", std::to_string(made.version)},
    }));
}

std::optional<StandInLink::Content> StandInLink::findAt(const std::string &path, int64_t version)
{
    StandInCatalog &catalog = mSession.store().catalog();
    if (std::optional<StandInEntry> entry = catalog.entry(path, false);
        entry && (version <= 0 || entry->version == version))
        return Content{std::move(*entry), true};
    for (StandInEntry &older : catalog.versions(path, false)) {
        if (older.version == version)
            return Content{std::move(older), false};
    }
    return std::nullopt;
}

std::optional<StandInLink::Content> StandInLink::find(const std::string &target, int64_t version,
                                                      const std::string &checksum)
{
    std::optional<Content> content;
    if (target != "NA" && !target.empty()) {
        content = findAt(mSession.accountPath(target), version);
        if (!content)
            content = findAt(StandInSession::clean(target), version);
    }
    if (!content && checksum != "NA") {
        if (const std::optional<StandInDedupRecord> record = mSession.store().catalog().dedupRecordForChecksum(checksum))
            content = findAt(record->path, record->version);
    }
    if (content && !content->entry.checksum.empty() && content->entry.checksum != checksum)
        return std::nullopt;
    return content;
}

bool StandInLink::link(const StandInDedupLine &file, const Content &content, StandInEntry *made, std::string *status)
{
    StandInCatalog &catalog = mSession.store().catalog();
    made->path = mSession.accountPath(file.path);
    if (std::optional<StandInEntry> current = catalog.entry(made->path, false);
        current && current->checksum == file.checksum) {
        *made = std::move(*current);
        *status = "FILE IN SYNC";
        return true;
    }
    const std::string source = mSession.store().contentPath(content.entry, content.isCurrent);
    const std::string partial = mSession.store().newPartialPath();
    std::string error;
    if (::link(source.c_str(), partial.c_str()) != 0
        && StandInFastCopy::copy(source, partial, StandInFastCopy::kToTheEnd, {}, &error) != StandInFastCopy::Result::Done) {
        ::unlink(partial.c_str());
        *status = "LINK FAILED";
        return false;
    }
    made->size = content.entry.size;
    made->mtime = file.lmd;
    made->checksum = file.checksum;
    made->linked = true;
    made->device = mSession.deviceId();
    made->rowId = catalog.addIndexRow(
        {0, made->path, "F", "link", mSession.arguments().value("--app-id"), made->device, {}});
    if (!mSession.store().install(partial, *made, true, &error)) {
        ::unlink(partial.c_str());
        *status = "LINK FAILED";
        return false;
    }
    catalog.addDedupRecord({0, made->path, made->checksum, made->version, "NA", true, file.fullPathSeekId, made->size});
    *status = "SUCCESS";
    return true;
}
