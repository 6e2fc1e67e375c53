#pragma once
#include "StandIns/stova/StandInContentId.h"
#include "StandIns/stova/StandInCopySum.h"
#include "StandIns/stova/StandInFolderLook.h"
#include "StandIns/stova/StandInSession.h"
#include "StandIns/stova/StandInTransferReporter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// An upload: the files of the "--files-from=" list (paths below the source
// folder, the positional before the remote argument), or the sources themselves,
// go to the account below the remote path. A changed file gets a new
// version, the old copy is kept as a "_TRVER" version unless
// "--no-versions"; an unchanged one (same size and modification time) is
// reported in sync. "--relative" (the default with a list) keeps each
// entry's path below the remote path, "--no-relative" its name only.
class StandInUpload
{
public:
    explicit StandInUpload(StandInSession &session);
    int run();

private:
    // Files copied aside are recorded (put in place, their rows committed
    // with one sync) at least this often, and before a copy this large:
    // the caller reads their lines while the run goes on, as soon as it
    // would read the report's gathered lines.
    static constexpr int64_t kLongestBatchMsecs = StandInReport::kLongestWaitMsecs;
    static constexpr int64_t kCommitBeforeBytes = 8 * 1024 * 1024;
    // From this size on, a file's checksum is taken while it is copied in,
    // and the next file is copied while the sum ends.
    static constexpr int64_t kSumWhileCopyingBytes = 8 * 1024 * 1024;
    // How many such sums may be under way before the run waits for them.
    static constexpr size_t kSumsAside = 2;
    // Up to this size a file is read once into memory: its checksum is
    // taken of the bytes written, not of a second reading of the copy.
    static constexpr int64_t kReadWholeBytes = 64 * 1024;

    // What a transfer needs to know of a local item, from a single lstat.
    struct LocalItem
    {
        bool exists = false;
        bool regular = false;
        bool folder = false;
        int64_t size = 0;
        int64_t mtime = 0;
    };

    struct Item
    {
        std::string local;  // the file on this computer
        std::string listed; // the entry as the list or the sources name it
        std::string name;   // the path reported and kept below the remote path
        std::optional<StandInContentId::SeekIds> seekIds;
        std::string listedChecksum;
        // The look taken when its entry was read: an unchanged file is
        // known in sync from it, without a second one.
        std::optional<LocalItem> seen;
    };

    // A file copied into its partial, waiting to be recorded.
    struct Copied
    {
        Item item;
        StandInEntry entry;
        std::string partial;
        int line = 0; // its held done line
        // The stored entry at its path when the file was looked at, and the
        // catalogue's view it was read in.
        std::optional<StandInEntry> current;
        int64_t lookedUpIn = -1;
        // A large copy's checksum still being taken (entry.checksum once ended).
        std::unique_ptr<StandInCopySum> sum;
    };

    LocalItem lookAt(const std::string &path);

    // The run's files are taken one at a time, in the order the list or the
    // sources name them, each looked at and sent before the next is read:
    // a run holds one entry's texts, not the whole list's.
    void takeListed(std::string_view list);
    void takeSources();
    // A file, or the files below a folder; false once the run stops.
    bool takeSource(Item source);
    // Sends the file and records the copies waiting long enough; false once
    // the run stops (its exit status in mExit).
    bool take(const Item &item);
    // The files below a folder source in the order the folder lists them,
    // a subfolder's files where the walk meets it; links to folders are
    // not followed.
    void addFolder(const std::string &folder, const std::string &below, const Item &source,
                   std::vector<Item> *items) const;
    int transfer(const Item &item);
    // The file itself, past any fault of its number.
    int transferFile(const Item &item);
    // Where a drive run's files go in the drive's store ("/" its root).
    std::string portableBase() const;
    std::string remotePath(const Item &item) const;
    // Reports the file in sync when the stored entry has its size and time.
    bool reportedInSync(const Item &item, const LocalItem &local, const std::optional<StandInEntry> &stored);
    // copied, when given, follows how many bytes of the copy are written.
    bool copyIn(const Item &item, int64_t size, int64_t mtime, const std::string &partial, int *exit,
                std::atomic<int64_t> *copied = nullptr);
    // A small file's copy and checksum from one reading; false when it
    // could not be read whole (the caller copies it as any other) or the
    // copy failed (*exit set, or the file counted as failed).
    bool copyWholeIn(const Item &item, StandInEntry *entry, const std::string &partial, int *exit, bool *tried);
    // Keeps a copied file for the next record of the run's copies, with
    // what its look-up found.
    int keepCopied(const Item &item, const StandInEntry &entry, const std::string &partial,
                   const std::optional<StandInEntry> &current, int64_t lookedUpIn,
                   std::unique_ptr<StandInCopySum> sum = nullptr);
    // Whether the copies may be recorded without waiting for a sum: none is
    // under way, or as many as kSumsAside are (then they are waited for).
    bool recordMayGo() const;
    // Puts a copied file in place, with its look-up's entry where that is
    // known to stand; *error says why it could not.
    bool installCopied(const Copied &copied, StandInEntry *entry, std::string *error);
    // Puts the copied files in place and commits their rows, in one short
    // hold of the catalogue's write lock (their sums waited for before it);
    // then their lines go out.
    bool recordCopied();
    std::optional<StandInEntry> install(const Copied &copied);
    void reportRecorded(const Copied &copied, const StandInEntry &entry);
    StandInAttributes doneAttributes(const Item &item, const StandInEntry &entry) const;
    std::string bracketName(const Item &item) const;
    bool stageForDevice(const StandInEntry &entry, const StandInAttributes &attributes);
    bool makeStagingFolder(const std::string &folder);

    StandInSession &mSession;
    StandInTransferControl mControl;
    StandInTransferReporter mReporter;
    StandInFolderLook mLook;
    std::string mRemoteBase;
    std::string mDevice;
    bool mSeekIds = false;  // the done lines carry checksums and seek ids
    // A run of the sync module, whose in-sync check also compares bytes.
    bool mSyncModule = false;
    bool mPortable = false;
    bool mDedup = false;
    bool mStagesForDevice = false; // the small-file run of a Wi-Fi device backup
    // The staging folders this run has made or found there.
    std::set<std::string> mStagingFolders;
    int64_t mUsed = 0;
    int mFailed = 0;
    int mExit = StandInSession::Ok;
    int mFileNumber = 0;
    std::vector<Copied> mCopied;
    // The sums of mCopied's large copies (theirs to own), asked whether they ended.
    std::vector<StandInCopySum *> mSums;
    // The paths this run has stored, by their hashes: a list that names a
    // path twice finds its second copy's look-up outdated by the first.
    // Two paths of one hash only cost a second look-up.
    std::unordered_set<size_t> mStoredPaths;
    std::chrono::steady_clock::time_point mFirstCopied;
    bool mRecorded = true; // false once a commit of copied files failed
};
