// Replies of the account web services, as the daemon reads them: the
// account's status and quota, a linked account, the daily account details.
#include "fuzz/FuzzInput.h"
#include "KavoraDaemon/Scheduler/KavoraAccountDetailsRefresh.h"
#include "KavoraDaemon/Foundations/KavoraQuotaRefresh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    switch (input.choice % 3) {
    case 0:
        KavoraQuotaRefresh::accountStatusFromReply(input.rest);
        break;
    case 1:
        KavoraQuotaRefresh::linkedAccountFromReply(input.text());
        break;
    default:
        KavoraAccountDetailsRefresh::detailsFromReply(input.rest);
        break;
    }
    return 0;
}
