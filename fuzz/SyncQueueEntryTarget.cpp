// What the sync cycle reads of its queue entry files: line files, rename
// lists and restore lists. The files are written by the sync engine and by
// the folder watcher, and a file cut short by a crash or a full disk reaches
// the same readers.
#include "fuzz/FuzzInput.h"
#include "KavoraSync/Database/SyncQueueEntryFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    switch (input.choice % 3) {
    case 0:
        // A line file the cycle can read is one it could have written: a
        // path lost or changed on the way would be synced under another name.
        if (const auto lines = SyncQueueEntryFile::decodeLines(input.rest)) {
            if (SyncQueueEntryFile::encodeLines(*lines) != input.rest)
                std::abort();
        }
        break;
    case 1:
        SyncQueueEntryFile::decodeRenameList(input.rest);
        break;
    default:
        SyncQueueEntryFile::decodeRestoreList(input.rest);
        break;
    }
    return 0;
}
