#include "StandIns/stova/StandInUpload.h"

#include "StandIns/stova/StandInDedupLine.h"
#include "StandIns/stova/StandInDeviceCompanion.h"
#include "StandIns/stova/StandInFastCopy.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/stova/StandInListLines.h"
#include "StandIns/common/StandInPaths.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// How long the run waits for the daemon to read an error line before it
// goes on: its reader looks every second.
constexpr int kErrorReadWaitMsecs = 30000;

int64_t msecsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

StandInUpload::LocalItem StandInUpload::lookAt(const std::string &path)
{
    struct stat info;
    if (!mLook.look(path, false, &info))
        return {};
    return {true, S_ISREG(info.st_mode), S_ISDIR(info.st_mode), int64_t(info.st_size), int64_t(info.st_mtim.tv_sec)};
}

StandInUpload::StandInUpload(StandInSession &session)
    : mSession(session),
      mControl(session.transferControl()),
      mReporter(session.transferReporter())
{
    // A run that waits has recorded, and reported, the files it copied.
    mControl.setBeforeWait([this] {
        recordCopied();
        mSession.report().flush();
    });
}

int StandInUpload::run()
{
    const StandInArguments &arguments = mSession.arguments();
    mPortable = arguments.has("--portable");
    int opened = mPortable ? mSession.signInForDriveRun(arguments.positionals().back()) : StandInSession::Ok;
    if (opened == StandInSession::Ok)
        opened = mPortable ? mSession.openPortable(arguments.value("--portable-dest"), "upload")
                           : mSession.connect(arguments.positionals().back(), "upload");
    if (opened != StandInSession::Ok)
        return opened;
    mSession.report().setFileErrorLog(arguments.value("--errlog-from"));
    mRemoteBase = mPortable ? portableBase() : mSession.accountPath(mSession.remote().path);
    mSyncModule = !mPortable && mSession.remote().module == "travine";
    mDedup = !mPortable && mSession.account()->dedup;
    mStagesForDevice = mPortable && arguments.positionals().back().find("::home") != std::string::npos;
    // What every file's entry and line take from the arguments, read once.
    mDevice = mSession.deviceId();
    mSeekIds = mDedup || arguments.has("--seekid");
    // Summing the account's content reads the whole catalogue: only a quota needs it.
    if (mSession.account() && mSession.account()->quotaBytes > 0)
        mUsed = mSession.store().catalog().usedBytes();
    // The list is read whole before anything is sent: an unreadable one
    // fails the run at its start. Its entries are then taken one by one.
    std::string list;
    if (arguments.has("--files-from") && !mSession.readListText(&list))
        return StandInSession::Usage;
    // Growing these by copying what they hold would cost more than the files.
    const size_t files
        = arguments.has("--files-from") ? StandInListLines(list).countLeft() : arguments.positionals().size();
    mCopied.reserve(files);
    mReporter.reserve(files);
    // The catalogue records the run's files together, as a storage service
    // commits a session, in a few syncs rather than one per file. Its
    // lookups share read snapshots, renewed at the same age.
    StandInCatalog &catalog = mSession.store().catalog();
    catalog.beginBatch();
    if (arguments.has("--files-from"))
        takeListed(list);
    else
        takeSources();
    const bool recorded = recordCopied() && catalog.commitBatch();
    if (!recorded && mExit == StandInSession::Ok)
        return mSession.fail("kvstova error: the catalogue could not be written: " + catalog.lastError(),
                             StandInSession::Partial);
    return mExit != StandInSession::Ok ? mExit : mSession.transferResult(mFailed);
}

bool StandInUpload::take(const Item &item)
{
    mExit = transfer(item);
    if (!mCopied.empty() && msecsSince(mFirstCopied) >= kLongestBatchMsecs && recordMayGo())
        recordCopied();
    return mExit == StandInSession::Ok && mRecorded
        && mSession.store().catalog().commitBatchOlderThan(kLongestBatchMsecs);
}

void StandInUpload::takeSources()
{
    const std::vector<std::string> &positionals = mSession.arguments().positionals();
    const bool relative = mSession.arguments().has("--relative");
    for (auto source = positionals.begin(); source + 1 < positionals.end(); ++source) {
        std::string name = relative ? StandInSession::clean(*source).substr(1)
                                    : (source->ends_with('/') ? std::string() : StandInFiles::fileName(*source));
        if (!takeSource({*source, *source, std::move(name), std::nullopt, std::string(), std::nullopt}))
            return;
    }
}

void StandInUpload::takeListed(std::string_view list)
{
    const std::vector<std::string> &positionals = mSession.arguments().positionals();
    const std::string base = positionals.size() < 2 ? std::string("/") : positionals.front();
    const bool relative = !mSession.arguments().has("--no-relative");
    StandInListLines lines(list);
    for (std::string_view line; lines.next(&line);) {
        std::optional<StandInDedupLine> dedup = StandInDedupLine::parse(line);
        const std::string_view listed = dedup ? std::string_view(dedup->path) : line;
        // Below the base "/" (the engines' lists) the entry cleaned once is
        // both the file on this computer and the name kept.
        std::string cleaned = StandInSession::clean(listed);
        std::string name = relative ? cleaned.substr(1) : StandInFiles::fileName(listed);
        std::string local = base == "/" ? std::move(cleaned) : StandInPaths::join({base, listed});
        Item item{std::move(local), std::string(listed), std::move(name), std::nullopt, std::string(), std::nullopt};
        if (dedup) {
            item.seekIds = StandInContentId::SeekIds{std::move(dedup->fileSeekId), std::move(dedup->folderSeekId),
                                                     std::move(dedup->fullPathSeekId)};
            item.listedChecksum = std::move(dedup->checksum);
        }
        if (!takeSource(std::move(item)))
            return;
    }
}

bool StandInUpload::takeSource(Item source)
{
    const LocalItem seen = lookAt(source.local);
    if (!seen.folder) {
        source.seen = seen;
        return take(source);
    }
    // A folder's files are what the run sends; the folder itself is no file.
    std::vector<Item> inside;
    addFolder(source.local.ends_with('/') ? source.local : source.local + '/', std::string(), source, &inside);
    for (const Item &file : inside) {
        if (!take(file))
            return false;
    }
    return true;
}

void StandInUpload::addFolder(const std::string &folder, const std::string &below, const Item &source,
                              std::vector<Item> *items) const
{
    DIR *listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent *found = ::readdir(listing)) {
        const std::string_view fileName = found->d_name;
        if (fileName == "." || fileName == "..")
            continue;
        const std::string path = folder + found->d_name;
        const std::string inside = below + found->d_name;
        // Anything but a folder (links followed) is listed; only a real
        // folder is walked.
        struct stat info;
        const bool isFolder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if (!isFolder) {
            items->push_back({path, StandInPaths::clean(source.listed + '/' + inside),
                              source.name.empty() ? inside : source.name + '/' + inside, std::nullopt, std::string(),
                              std::nullopt});
        } else if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            addFolder(path + '/', inside + '/', source, items);
        }
    }
    ::closedir(listing);
}

std::string StandInUpload::bracketName(const Item &item) const
{
    if (!item.seekIds)
        return item.listed;
    return item.listed + "$$$" + item.seekIds->fullPath + "$$$" + item.listedChecksum;
}

int StandInUpload::transfer(const Item &item)
{
    if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++mFileNumber)) {
        // The server refuses this one file (its status says why) and takes
        // the rest of the run.
        if (!fault->status.empty()) {
            mSession.report().fileError("SFERROR: [" + bracketName(item) + "], : " + fault->status);
            ++mFailed;
            return StandInSession::Ok;
        }
        if (fault->lineAfter) {
            // The reader of the tool's files has the error before the line.
            mSession.report().errorThenWaitUntilRead(fault->text, kErrorReadWaitMsecs);
            const int sent = transferFile(item);
            recordCopied();
            mSession.report().flush();
            return sent == StandInSession::Ok ? fault->exitCode : sent;
        }
        if (!fault->hold)
            return mSession.fail(fault->text, fault->exitCode);
        // The files before this one are stored and reported, as a session
        // stopped here would leave them.
        recordCopied();
        mSession.holdRun();
    }
    return transferFile(item);
}

int StandInUpload::transferFile(const Item &item)
{
    if (mControl.cancelled())
        return StandInSession::Cancelled;
    // A listed file is known from the look taken with the list.
    const LocalItem local = item.seen ? *item.seen : lookAt(item.local);
    if (!local.exists) {
        mSession.report().fileError("IOERROR: [" + bracketName(item) + "], : No such file or directory (2)");
        ++mFailed;
        return StandInSession::Ok;
    }
    if (!local.regular) {
        mSession.report().output("skipping non-regular file \"" + item.name + "\"");
        return StandInSession::Ok;
    }
    StandInEntry entry;
    entry.path = remotePath(item);
    entry.size = local.size;
    entry.mtime = local.mtime;
    entry.device = mDevice;
    StandInCatalog &catalog = mSession.store().catalog();
    const std::optional<StandInEntry> current = catalog.entry(entry.path, false);
    const int64_t lookedUpIn = catalog.viewVersion();
    if (reportedInSync(item, local, current))
        return StandInSession::Ok;
    const int64_t quota = mSession.account() ? mSession.account()->quotaBytes : 0;
    if (quota > 0 && mUsed + entry.size > quota)
        return mSession.fail("kvstova error: some files could not be transferred due to quota over limit (code 23)",
                             StandInSession::Partial);

    // The files copied before a long copy are not left waiting behind it
    // (those waiting for a sum under way go with it).
    if (entry.size >= kCommitBeforeBytes && recordMayGo() && !recordCopied())
        return mSession.fail("kvstova error: the catalogue could not be written: " + catalog.lastError(),
                             StandInSession::Partial);
    mReporter.beginFile(item.name, entry.size, current ? "INCREMENTAL" : "FULL");
    const std::string partial = mSession.store().newPartialPath();
    int exit = StandInSession::Ok;
    // The service knows the checksum of every copy it holds, and lists it.
    // A service sums the bytes as they come in; a large file's stored copy
    // is summed here a chunk behind its copy, on a thread of its own, not
    // read a second time after it, and the run copies its next file while
    // that sum ends.
    bool readWhole = false;
    if (entry.size <= kReadWholeBytes && copyWholeIn(item, &entry, partial, &exit, &readWhole))
        return keepCopied(item, entry, partial, current, lookedUpIn);
    if (readWhole)
        return exit;
    std::unique_ptr<StandInCopySum> sum;
    if (entry.size >= kSumWhileCopyingBytes)
        sum = std::make_unique<StandInCopySum>(partial);
    const bool stored = copyIn(item, entry.size, entry.mtime, partial, &exit, sum ? &sum->written() : nullptr);
    if (sum)
        sum->copyEnded();
    if (!stored)
        return exit;
    if (!sum) {
        std::string checksumError;
        entry.checksum = StandInContentId::checksum(partial, &checksumError);
    }
    return keepCopied(item, entry, partial, current, lookedUpIn, std::move(sum));
}

int StandInUpload::keepCopied(const Item &item, const StandInEntry &entry, const std::string &partial,
                              const std::optional<StandInEntry> &current, int64_t lookedUpIn,
                              std::unique_ptr<StandInCopySum> sum)
{
    mUsed += entry.size;
    if (mCopied.empty())
        mFirstCopied = std::chrono::steady_clock::now();
    if (sum)
        mSums.push_back(sum.get());
    mCopied.push_back({item, entry, partial, mReporter.doneLater(), current, lookedUpIn, std::move(sum)});
    return StandInSession::Ok;
}

bool StandInUpload::recordMayGo() const
{
    const size_t underWay
        = size_t(std::count_if(mSums.cbegin(), mSums.cend(), [](const StandInCopySum *sum) { return !sum->hasEnded(); }));
    return underWay == 0 || underWay >= kSumsAside;
}

bool StandInUpload::installCopied(const Copied &copied, StandInEntry *entry, std::string *error)
{
    // Under the write lock the stored entry must be the latest, so that two
    // runs that meet on a file give it distinct versions. The one read when
    // the file was looked at is, unless this run has stored that path since
    // (a list that names it twice) or another run has: a path found free
    // takes its first copy's row only while it is still free, and a stored
    // entry stands while no other run has committed since. A first backup's
    // files are looked up once, not twice.
    StandInAccountStore &store = mSession.store();
    const bool keepVersions = !mSession.arguments().has("--no-versions");
    const size_t path = std::hash<std::string>{}(entry->path);
    const bool storedHere = !mStoredPaths.insert(path).second;
    if (!storedHere && !copied.current) {
        bool taken = false;
        const bool installed = store.installFirst(copied.partial, *entry, &taken, error);
        if (installed || !taken)
            return installed;
        error->clear();
    } else if (!storedHere && copied.lookedUpIn >= 0 && copied.lookedUpIn == store.catalog().viewVersion()) {
        return store.install(copied.partial, *entry, keepVersions, error, &copied.current);
    }
    return store.install(copied.partial, *entry, keepVersions, error);
}

bool StandInUpload::copyWholeIn(const Item &item, StandInEntry *entry, const std::string &partial, int *exit, bool *tried)
{
    std::string bytes;
    std::string error;
    // The file was just looked at through its folder's handle: it is opened
    // through the same one, as that look saw it, and read for the size it
    // found. A file that cannot be read whole (gone, shorter now, a link or
    // a pipe put in its place) fails here with the reason the copy of any
    // other file gives; the copy would follow the link or wait on the pipe.
    // Bytes it gained since are left out, as the copy of a larger file
    // leaves them.
    *tried = true;
    const int in = mLook.openSeen(item.local);
    const bool read = in >= 0 && StandInFastCopy::readSeen(in, entry->size, &bytes, &error);
    if (in < 0)
        error = std::strerror(errno);
    else
        ::close(in);
    if (!read) {
        mSession.report().fileError("IOERROR: [" + bracketName(item) + "], : " + error);
        ++mFailed;
        *exit = StandInSession::Ok;
        return false;
    }
    // The piece is made in the run's own folder of them through its open
    // handle, not by its whole path.
    std::string pieceName;
    const int pieces = mSession.store().partialPlace(partial, &pieceName);
    if (StandInFastCopy::writeInto(bytes, pieces, pieceName, &error, entry->mtime) != StandInFastCopy::Result::Done) {
        std::remove(partial.c_str());
        mSession.report().fileError("IOERROR: [" + bracketName(item) + "], : " + error);
        ++mFailed;
        *exit = StandInSession::Ok;
        return false;
    }
    if (entry->size > 0) {
        mReporter.moved(entry->size);
        if (!mControl.checkpoint(entry->size)) {
            std::remove(partial.c_str());
            *exit = StandInSession::Cancelled;
            return false;
        }
    }
    entry->checksum = StandInContentId::checksumOf(bytes);
    return true;
}

bool StandInUpload::recordCopied()
{
    if (mCopied.empty())
        return mRecorded;
    for (Copied &copied : mCopied) {
        if (copied.sum) {
            copied.entry.checksum = copied.sum->checksum();
            copied.sum.reset();
        }
    }
    mSums.clear();
    StandInCatalog &catalog = mSession.store().catalog();
    // The write lock is taken here, after the copies, so other runs wait
    // only for these moves and rows. Under it the stored entries are the
    // latest: two runs that meet on a file give it distinct versions.
    std::vector<std::optional<StandInEntry>> installed;
    installed.reserve(mCopied.size());
    const bool committed = catalog.transaction([&] {
        for (const Copied &copied : mCopied)
            installed.push_back(install(copied));
        return true;
    }) && catalog.commitBatchOlderThan(0);
    for (size_t i = 0; i < mCopied.size(); ++i) {
        if (committed && installed[i]) {
            reportRecorded(mCopied[i], *installed[i]);
        } else {
            // Its partial goes, unless the file was put in place.
            std::remove(mCopied[i].partial.c_str());
            mReporter.drop(mCopied[i].line);
        }
    }
    mCopied.clear();
    mReporter.writeHeld();
    mRecorded = mRecorded && committed;
    return mRecorded;
}

std::optional<StandInEntry> StandInUpload::install(const Copied &copied)
{
    StandInCatalog &catalog = mSession.store().catalog();
    StandInEntry entry = copied.entry;
    entry.rowId = catalog.addIndexRow({0, entry.path, "F", "upload", mSession.arguments().value("--app-id"), entry.device, {}});
    std::string error;
    if (!installCopied(copied, &entry, &error)) {
        std::remove(copied.partial.c_str());
        mSession.report().fileError("IOERROR: [" + bracketName(copied.item) + "], : " + error);
        ++mFailed;
        return std::nullopt;
    }
    if (mDedup) {
        catalog.addDedupRecord({0, entry.path, entry.checksum, entry.version, "NA", false,
                                StandInContentId::seekIds(entry.path).fullPath, entry.size});
    }
    return entry;
}

void StandInUpload::reportRecorded(const Copied &copied, const StandInEntry &entry)
{
    const StandInAttributes attributes = doneAttributes(copied.item, entry);
    if (mStagesForDevice && !stageForDevice(entry, attributes)) {
        mSession.report().fileError("IOERROR: [" + bracketName(copied.item) + "], : the staged copy could not be written");
        ++mFailed;
        mReporter.drop(copied.line);
        return;
    }
    mReporter.release(copied.line, attributes);
}

// A drive's store is the portable destination: the remote path names a
// place inside it. The engines name the store itself ("/"); an upload of a
// few files to one folder of the computer (its attribute lists) names that
// folder, under which its files are kept and restored.
std::string StandInUpload::portableBase() const
{
    const std::string store = StandInSession::clean(mSession.arguments().value("--portable-dest"));
    const std::string remote = StandInRemote::parse(mSession.arguments().positionals().back()).path;
    if (store == "/" || !remote.starts_with(store + '/'))
        return "/";
    return remote.substr(store.size());
}

std::string StandInUpload::remotePath(const Item &item) const
{
    return StandInPaths::join({"", mRemoteBase, item.name});
}

bool StandInUpload::reportedInSync(const Item &item, const LocalItem &local, const std::optional<StandInEntry> &stored)
{
    // Size and time to the second do not tell two edits apart that were
    // written in one second on two computers: in the sync module the bytes
    // do, as the sync service's own check does.
    if (!stored || stored->size != local.size || stored->mtime != local.mtime
        || (mSyncModule && !StandInFastCopy::sameBytes(item.local, mSession.store().contentPath(*stored, true))))
        return false;
    mReporter.inSync(item.name, local.size, doneAttributes(item, *stored));
    return true;
}

// The small-file run of a Wi-Fi device backup leaves each file, and its
// "_.chk" companion, at "<dest>/<folder id>/<encoded name>", where the
// daemon's uploader takes them to the device.
bool StandInUpload::stageForDevice(const StandInEntry &entry, const StandInAttributes &attributes)
{
    std::string folderId;
    std::string encodedName;
    for (const auto &[key, value] : attributes) {
        if (key == "folder_id")
            folderId = value;
        else if (key == "enc_name")
            encodedName = value;
    }
    const std::string staged
        = StandInFiles::filePath(mSession.arguments().value("--portable-dest"), folderId + '/' + encodedName);
    const std::string stored = mSession.store().contentPath(entry, true);
    std::string error;
    std::remove(staged.c_str());
    // The stored copy holds the bytes the upload's checksum was taken of,
    // and as many as it counted.
    const bool whole = !folderId.empty() && !encodedName.empty() && !entry.checksum.empty()
        && makeStagingFolder(StandInFiles::parentPath(staged))
        && StandInFastCopy::copy(stored, staged, entry.size, [](int64_t, int64_t) { return true; }, &error)
        == StandInFastCopy::Result::Done
        && StandInDeviceCompanion{entry.checksum, entry.mtime, entry.path}.write(staged);
    // A copy cut short (a full destination) is no copy: it is not left
    // where a restore would take it for the file.
    if (!whole && !folderId.empty() && !encodedName.empty()) {
        std::remove(staged.c_str());
        std::remove(StandInDeviceCompanion::companionPath(staged).c_str());
    }
    return whole;
}

// A folder of a device's files holds many: it is made, or found, once a run.
bool StandInUpload::makeStagingFolder(const std::string &folder)
{
    if (mStagingFolders.contains(folder))
        return true;
    if (!StandInFiles::makePath(folder))
        return false;
    mStagingFolders.insert(folder);
    return true;
}

bool StandInUpload::copyIn(const Item &item, int64_t size, int64_t mtime, const std::string &partial, int *exit,
                           std::atomic<int64_t> *copied)
{
    std::string error;
    const StandInFastCopy::Result result = StandInFastCopy::copy(
        item.local, partial, size,
        [this, size, copied](int64_t done, int64_t chunk) {
            mReporter.moved(std::min(done, size));
            if (copied)
                *copied = done;
            return mControl.checkpoint(chunk);
        },
        &error, mtime);
    if (result == StandInFastCopy::Result::Done)
        return true;
    std::remove(partial.c_str());
    if (result == StandInFastCopy::Result::Stopped) {
        *exit = StandInSession::Cancelled;
        return false;
    }
    mSession.report().fileError("IOERROR: [" + bracketName(item) + "], : " + error);
    ++mFailed;
    return false;
}

StandInAttributes StandInUpload::doneAttributes(const Item &item, const StandInEntry &entry) const
{
    StandInAttributes attributes = {{"file_ver", std::to_string(entry.version)}, {"ref_id", std::to_string(entry.rowId)}};
    // Worked out only when a line carries them: they take three digests.
    const auto ids = [&item, &entry] { return item.seekIds ? *item.seekIds : StandInContentId::seekIds(entry.path); };
    if (mSeekIds) {
        const bool changed = !item.listedChecksum.empty() && item.listedChecksum != "NA" && !entry.checksum.empty()
            && item.listedChecksum != entry.checksum;
        attributes.insert(attributes.end(),
                          {{"chk", entry.checksum.empty() ? std::string("NA") : entry.checksum},
                           {"complete_seekid", ids().fullPath},
                           {"version", std::to_string(entry.version)},
                           {"checksum_changed", changed ? "1" : "0"},
                           {"initial_checksum", item.listedChecksum.empty() ? entry.checksum : item.listedChecksum}});
    }
    if (mPortable) {
        attributes.insert(attributes.end(), {{"enc_name", StandInFiles::fileName(entry.path)},
                                             {"mpc", mSession.arguments().value("--nick-name")},
                                             {"folder_id", ids().folder}});
    }
    return attributes;
}
