// Entry point of the enumeration of deduplicated accounts that the start-up
// calls; it does nothing yet.
#include "KavoraDaemonController.h"

void KavoraDaemonController::StartEnumerationForDedupAccounts()
{
}
