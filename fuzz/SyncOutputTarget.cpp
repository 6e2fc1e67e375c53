// What the sync engine reads of the storage tool's output: quota, folder
// creation, renames, deletions and checksums.
#include "fuzz/FuzzInput.h"
#include "KavoraSync/Transfer/StovaCreateDirController.h"
#include "CommonSources/StovaLib/StovaQuotaReading.h"
#include "KavoraSync/Transfer/StovaRenameDeleteController.h"
#include "KavoraSync/Transfer/StovaSyncDedupController.h"

// The input's choice picks one parser for its lines, and whatever the parser returns or fills in
// is dropped, so a run fails only when the parsing itself does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    const QStringList lines = input.lines();
    // The remainder fixes the parser: a choice of 7 gives 7 % 5 = 2, the rename lines. Another
    // divisor or order of cases would send inputs already in a corpus to other parsers.
    switch (input.choice % 5) {
    case 0:
        StovaQuotaReading::fromLines(lines);
        break;
    case 1: {
        QString error;
        StovaCreateDirController::parseCreateDirLines(lines, QStringLiteral("/Devar Ereze/new"), &error);
        break;
    }
    case 2: {
        StovaRenameDeleteController::RenameResult result;
        QList<StovaRenameDeleteController::Pair> retry;
        StovaRenameDeleteController::parseRenameLines(lines, &result, &retry);
        break;
    }
    case 3: {
        StovaRenameDeleteController::DeleteResult result;
        StovaRenameDeleteController::parseDeleteLines(lines, &result);
        break;
    }
    default:
        // Checksum lines are parsed one at a time, so no list is handed over here.
        for (const QString &line : lines)
            StovaSyncDedupController::parseChecksumLine(line, QStringLiteral("/Devar Ereze"));
        break;
    }
    return 0;
}
