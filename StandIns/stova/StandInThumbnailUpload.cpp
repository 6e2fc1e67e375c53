#include "StandIns/stova/StandInThumbnailUpload.h"

#include "StandIns/stova/StandInArguments.h"
#include "StandIns/stova/StandInFastCopy.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInJson.h"
#include "StandIns/common/StandInPaths.h"
#include "StandIns/stova/StandInReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first bytes of the file (none when they cannot be read), and its
// permissions for the copy; false with the reason when it cannot be opened.
bool peek(const std::string &path, std::string *head, mode_t *mode, std::string *reason)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    struct stat info = {};
    const bool isFolder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    *mode = info.st_mode & 07777;
    char bytes[3];
    ssize_t got = 0;
    while (!isFolder && (got = ::read(fd, bytes, sizeof bytes)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (isFolder)
        *reason = "file to open is a directory";
    head->assign(bytes, size_t(std::max<ssize_t>(got, 0)));
    return !isFolder;
}

} // namespace

StandInThumbnailUpload::StandInThumbnailUpload(StandInSession &session)
    : mSession(session)
{
}

int StandInThumbnailUpload::run()
{
    const StandInArguments &arguments = mSession.arguments();
    if (!arguments.has("--files-from"))
        return mSession.fail("kvstova error: syntax or usage error: --thumbnail needs --files-from", StandInSession::Usage);
    const int opened = mSession.connect(arguments.positionals().back(), "upload");
    if (opened != StandInSession::Ok)
        return opened;
    mSession.report().setFileErrorLog(arguments.value("--errlog-from"));
    std::vector<std::string> lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    const std::string source = arguments.positionals().front();
    const std::string thumbnails = StandInFiles::filePath(mSession.store().folder(), "thumbnails");
    const std::string base = thumbnails + mSession.accountPath(mSession.remote().path);
    int kept = 0;
    for (const std::string &line : lines) {
        const std::string name = StandInSession::clean(line);
        if (keep(StandInPaths::clean(source + '/' + line), base + name))
            ++kept;
    }
    record(thumbnails, kept);
    return mSession.transferResult(mFailed);
}

bool StandInThumbnailUpload::keep(const std::string &source, const std::string &target)
{
    std::string head;
    std::string reason;
    mode_t mode = 0644;
    const bool readable = peek(source, &head, &mode, &reason);
    if (!readable || !head.starts_with("\xFF\xD8\xFF")) {
        mSession.report().fileError("IOERROR: [" + source + "], : " + (readable ? "not a JPEG preview" : reason));
        ++mFailed;
        return false;
    }
    StandInFiles::makePath(StandInFiles::parentPath(target));
    // Copied beside its place and renamed into it, as the server stores a
    // file: whoever reads the account sees a whole preview or none.
    const std::string incoming = StandInFiles::parentPath(target) + "/." + StandInFiles::fileName(target) + ".incoming";
    std::remove(incoming.c_str());
    // The copy keeps the preview's permissions, as a copy of the file would.
    if (StandInFastCopy::copy(source, incoming, StandInFastCopy::kToTheEnd, [](int64_t, int64_t) { return true; }, &reason) != StandInFastCopy::Result::Done
        || ::chmod(incoming.c_str(), mode) != 0 || ::rename(incoming.c_str(), target.c_str()) != 0) {
        mSession.report().fileError("IOERROR: [" + source + "], : " + (reason.empty() ? std::strerror(errno) : reason));
        std::remove(incoming.c_str());
        ++mFailed;
        return false;
    }
    return true;
}

void StandInThumbnailUpload::record(const std::string &thumbnails, int kept) const
{
    StandInJson names = StandInJson::array();
    for (const std::string &name : mSession.arguments().optionNames())
        names.append(name);
    StandInJson line = StandInJson::object();
    line.set("list", mSession.arguments().value("--files-from"));
    line.set("files", kept);
    line.set("arguments", names);
    StandInFiles::writeAll(thumbnails + "/uploads.jsonl", line.serialize() + '\n', true);
}
