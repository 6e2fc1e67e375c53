// What the sync engine reads of the account's listings and searches: the
// items of a listing and its count lines, the hits of a folder search, the
// pieces of a deduplication listing and the account error codes in the
// tool's messages.
#include "FuzzInput.h"
#include "StovaBackupManager.h"
#include "StovaSearchController.h"
#include "StovaSyncDedupListingController.h"
#include "SynListingController.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    switch (input.choice % 4) {
    case 0:
        for (const QString &line : input.lines()) {
            const QVariantMap item = SynListingController::itemForLine(line);
            // An item always names its file: the engine keys everything by it.
            if (!item.isEmpty() && !item.contains(QStringLiteral("fname")))
                std::abort();
            SynListingController::countValues(line);
        }
        break;
    case 1:
        for (const QString &line : input.lines())
            StovaSearchController::hitForLine(line);
        break;
    case 2:
        StovaSyncDedupListingController::decodePiece(input.rest);
        break;
    default:
        StovaBackupManager::accountErrorCode(input.text());
        StovaBackupManager::isConnectionError(input.text());
        break;
    }
    return 0;
}
