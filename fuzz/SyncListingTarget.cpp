// What the sync engine reads of the account's listings and searches: the
// items of a listing (and the check of their names) and its count lines, the hits of a folder search, the
// pieces of a deduplication listing and the account error codes in the
// tool's messages.
#include "fuzz/FuzzInput.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "KavoraSync/Transfer/StovaBackupManager.h"
#include "KavoraSync/Transfer/StovaSearchController.h"
#include "KavoraSync/Transfer/StovaSyncDedupListingController.h"
#include "KavoraSync/Transfer/SynListingController.h"

#include <QDir>

#include <cstdlib>

using kavora::sync::StovaSearchController;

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
            // A name the check lets through stays below the sync folder once
            // joined to it and cleaned, and holds no control character.
            for (const char *key : {"fname", "fnameOld"}) {
                const QString name = item.value(QLatin1String(key)).toString();
                if (!KVServerNames::isAcceptable(name))
                    continue;
                const QString joined = QDir::cleanPath(QStringLiteral("/sync/root") + name);
                if (!joined.startsWith(QLatin1String("/sync/root/")) || KVServerNames::hasControlCharacter(name))
                    std::abort();
            }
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
