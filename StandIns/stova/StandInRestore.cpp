#include "StandIns/stova/StandInRestore.h"

#include "StandIns/stova/StandInContentId.h"
#include "StandIns/stova/StandInDeviceCompanion.h"
#include "StandIns/stova/StandInFastCopy.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInPaths.h"
#include "StandIns/common/StandInText.h"

#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether a component is "..": looked for in place, as every entry of
// every list is.
bool climbsOut(std::string_view listed)
{
    for (size_t at = listed.find(".."); at != std::string_view::npos; at = listed.find("..", at + 1)) {
        if ((at == 0 || listed[at - 1] == '/') && (at + 2 == listed.size() || listed[at + 2] == '/'))
            return true;
    }
    return false;
}
} // namespace

StandInRestore::StandInRestore(StandInSession &session)
    : mSession(session),
      mControl(session.transferControl()),
      mReporter(session.transferReporter())
{
    mControl.setBeforeWait([this] { mSession.report().flush(); });
    mControl.setBoundByFullRate(true);
}

StandInRestore::~StandInRestore()
{
    if (mOpenFolderFd >= 0)
        ::close(mOpenFolderFd);
}

int StandInRestore::openFolder(const std::string &folder)
{
    if (mOpenFolderFd >= 0 && folder == mOpenFolder)
        return mOpenFolderFd;
    if (mOpenFolderFd >= 0)
        ::close(mOpenFolderFd);
    mOpenFolder = folder;
    mOpenFolderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return mOpenFolderFd;
}

int StandInRestore::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const std::vector<std::string> &positionals = arguments.positionals();
    const std::string &source = positionals[positionals.size() - 2];
    mFromDevice = arguments.has("--portable");
    if (mFromDevice) {
        const StandInRemote remote = StandInRemote::parse(source);
        if (!remote.valid)
            return mSession.fail("kvstova error: syntax or usage error: bad remote " + source, StandInSession::Usage);
        if (const int signedIn = mSession.signInForDriveRun(source); signedIn != StandInSession::Ok)
            return signedIn;
        mSourceBase = remote.path;
    } else {
        const int connected = mSession.connect(source, "restore");
        if (connected != StandInSession::Ok)
            return connected;
        mSourceBase = mSession.accountPath(mSession.remote().path);
    }
    mDestination = positionals.back();
    mTrash = arguments.has("--trash");
    mRelative = !arguments.has("--no-relative");
    std::vector<std::string> lines;
    if (!arguments.has("--files-from"))
        lines.emplace_back();
    else if (!mSession.readList(&lines))
        return StandInSession::Usage;
    std::vector<Item> items;
    items.reserve(lines.size());
    // The list is looked up in one read snapshot of the catalogue, ended
    // before the copies so that a long one holds nothing of it.
    StandInCatalog &catalog = mSession.store().catalog();
    catalog.beginBatch();
    for (const std::string &listed : lines) {
        if (climbsOut(listed) || !(mFromDevice ? resolveOnDevice(listed, &items) : resolve(listed, &items))) {
            mSession.report().fileError("IOERROR: [" + listed + "], : Path not Found");
            ++mFailed;
        }
    }
    catalog.commitBatch();
    for (const Item &item : items) {
        const int exit = transfer(item);
        if (exit != StandInSession::Ok)
            return exit;
    }
    return mSession.transferResult(mFailed);
}

StandInRestore::Item StandInRestore::makeItem(const StandInEntry &entry, bool isCurrent, const std::string &name) const
{
    const std::string kept = mRelative ? name : StandInFiles::fileName(name);
    return {entry, isCurrent, name, StandInPaths::join({mDestination, kept}), {}, {}, {}};
}

bool StandInRestore::resolve(const std::string &listed, std::vector<Item> *items)
{
    StandInCatalog &catalog = mSession.store().catalog();
    const std::string path = StandInPaths::join({"", mSourceBase, listed});
    const std::string name = listed.empty() ? StandInFiles::fileName(path) : StandInSession::clean(listed).substr(1);
    if (const std::optional<StandInEntry> entry = catalog.entry(path, mTrash)) {
        items->push_back(makeItem(*entry, true, name));
        return true;
    }
    const std::vector<StandInEntry> below = catalog.entriesBelow(path, mTrash);
    for (const StandInEntry &entry : below) {
        const std::string inside = entry.path.substr(std::min(entry.path.size(), path == "/" ? 1 : path.size() + 1));
        items->push_back(makeItem(entry, true, name.empty() ? inside : name + '/' + inside));
    }
    if (!below.empty())
        return true;
    std::string basePath;
    int64_t version = 0;
    if (!StandInAccountStore::splitVersionedName(path, &basePath, &version))
        return false;
    std::string baseName;
    StandInAccountStore::splitVersionedName(name, &baseName, &version);
    if (const std::optional<StandInEntry> entry = catalog.entry(basePath, mTrash); entry && entry->version == version) {
        items->push_back(makeItem(*entry, true, baseName));
        return true;
    }
    for (const StandInEntry &older : catalog.versions(basePath, mTrash)) {
        if (older.version == version) {
            items->push_back(makeItem(older, false, baseName));
            return true;
        }
    }
    return false;
}

// A file the tool staged on a device: it goes back only when its bytes
// still match the checksum recorded beside it (checked by transfer).
bool StandInRestore::resolveOnDevice(const std::string &listed, std::vector<Item> *items)
{
    const std::string file = StandInSession::clean(mSourceBase + '/' + listed);
    const std::optional<StandInDeviceCompanion> companion = StandInDeviceCompanion::read(file);
    // A link is not followed: only a plain file the tool staged goes back.
    struct stat info;
    if (listed.empty() || !companion || ::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    StandInEntry entry;
    entry.path = companion->path;
    entry.size = info.st_size;
    entry.mtime = companion->mtime;
    Item item = makeItem(entry, true, companion->path.substr(1));
    item.source = file;
    // Its bytes are checked as it is copied: one read of the file.
    item.listed = listed;
    item.checksum = companion->checksum;
    items->push_back(std::move(item));
    return true;
}

// A list names many files of each folder: a folder made (or found) once in
// this run is not asked for again. One removed meanwhile fails only the
// files still to come into it, as any other missing folder would.
bool StandInRestore::folderReady(const std::string &folder)
{
    if (mReadyFolders.contains(folder))
        return true;
    // Made here and now, the folder holds only what this run puts there.
    if (::mkdir(folder.c_str(), 0777) == 0)
        mMadeFolders.insert(folder);
    else if (!StandInFiles::makePath(folder))
        return false;
    mReadyFolders.insert(folder);
    return true;
}

bool StandInRestore::targetExists(int at, const std::string &folder, const std::string &target, struct stat *existing)
{
    const std::string name = StandInFiles::fileName(target);
    // A folder this run made holds, within this run, no target the run has
    // not written: the look at each of its files would find nothing.
    if (at >= 0 && mMadeFolders.contains(folder) && !mWritten.contains(std::hash<std::string>{}(target)))
        return false;
    return at >= 0 ? ::fstatat(at, name.c_str(), existing, 0) == 0 : ::stat(target.c_str(), existing) == 0;
}

int StandInRestore::transfer(const Item &item)
{
    // A "hold" lets the file land and stops before its line is written: the
    // moment a user may change a file the caller has not recorded yet.
    const std::optional<StandInFault> fault = mSession.faults().fileFault(++mFileNumber);
    if (fault && !fault->hold)
        return mSession.fail(fault->text, fault->exitCode);
    if (mControl.cancelled())
        return StandInSession::Cancelled;
    std::string inMemory;
    bool held = false;
    if (!item.checksum.empty()) {
        std::string error;
        held = readDeviceFile(item, &inMemory, &error);
        const std::string checksum = held ? StandInContentId::checksumOf(inMemory)
                                          : StandInContentId::checksum(item.source, &error);
        if (checksum != item.checksum) {
            mSession.report().fileError("IOERROR: [" + item.listed + "], : the copy on the device does not match its checksum");
            ++mFailed;
            return StandInSession::Ok;
        }
    }
    const StandInAttributes attributes = {{"file_ver", std::to_string(item.entry.version)}};
    // The files of a folder come one after the other: its descriptor,
    // opened once, serves the look at each target, its piece and its
    // rename, so that no path is looked up again per file.
    const std::string folder = StandInFiles::parentPath(item.target);
    const std::string name = StandInFiles::fileName(item.target);
    const int at = mReadyFolders.contains(folder) || StandInFiles::isDirectory(folder) ? openFolder(folder) : -1;
    // One look at the target, in seconds as the catalogue keeps times; in
    // the sync module two contents of one size and one second are told
    // apart by their bytes.
    struct stat existing;
    const bool exists = targetExists(at, folder, item.target, &existing);
    if (exists && S_ISREG(existing.st_mode) && existing.st_size == item.entry.size
        && existing.st_mtim.tv_sec == item.entry.mtime
        && (mFromDevice || mSession.remote().module != "travine"
            || StandInFastCopy::sameBytes(item.target, item.source.empty()
                                                      ? mSession.store().contentPath(item.entry, item.isCurrent)
                                                      : item.source))) {
        mReporter.inSync(item.name, item.entry.size, attributes);
        return StandInSession::Ok;
    }
    mReporter.beginFile(item.name, item.entry.size, exists ? "INCREMENTAL" : "FULL");
    std::string error;
    const std::string partialName = ".stova-" + StandInText::runId() + '-' + std::to_string(mFileNumber) + ".partial";
    StandInFastCopy::Result result = StandInFastCopy::Result::Failed;
    const int into = folderReady(folder) ? openFolder(folder) : -1;
    if (into < 0) {
        error = "A file name with the same directory name already exists";
    } else if (held) {
        result = StandInFastCopy::writeInto(inMemory, into, partialName, &error, item.entry.mtime);
        if (result == StandInFastCopy::Result::Done) {
            mReporter.moved(int64_t(inMemory.size()));
            if (!mControl.checkpoint(int64_t(inMemory.size())))
                result = StandInFastCopy::Result::Stopped;
        }
    } else {
        result = StandInFastCopy::copyInto(
            item.source.empty() ? mSession.store().contentPath(item.entry, item.isCurrent) : item.source, into, partialName,
            StandInFastCopy::kToTheEnd,
            [this](int64_t done, int64_t chunk) {
                mReporter.moved(done);
                return mControl.checkpoint(chunk);
            },
            &error, item.entry.mtime);
    }
    if (result == StandInFastCopy::Result::Done && ::renameat(into, partialName.c_str(), into, name.c_str()) == 0) {
        if (mMadeFolders.contains(folder))
            mWritten.insert(std::hash<std::string>{}(item.target));
        if (fault)
            mSession.holdRun();
        mReporter.done(attributes);
        return StandInSession::Ok;
    }
    if (into >= 0)
        ::unlinkat(into, partialName.c_str(), 0);
    if (result == StandInFastCopy::Result::Stopped)
        return StandInSession::Cancelled;
    mSession.report().fileError("IOERROR: [" + item.name + "], : " + (error.empty() ? "write failed" : error));
    ++mFailed;
    return StandInSession::Ok;
}

bool StandInRestore::readDeviceFile(const Item &item, std::string *bytes, std::string *error) const
{
    // Larger files are copied from disk as any other: memory stays small.
    constexpr int64_t kInMemoryBytes = 4 * 1024 * 1024;
    if (item.entry.size > kInMemoryBytes)
        return false;
    // Its size is what the look at it gave when the list was resolved.
    return StandInFastCopy::readOfSize(item.source, item.entry.size, bytes, error);
}
