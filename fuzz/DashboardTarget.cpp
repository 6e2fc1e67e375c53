// What the dashboard sends the daemon: the replies of the long-poll flow
// with their transformed contents, and the time tokens.
#include "DashboardEnvelope.h"
#include "DashboardServerTime.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    switch (input.choice % 3) {
    case 0:
        DashboardReply::fromBody(input.rest).decodedContent();
        break;
    case 1:
        DashboardServerTime::serverSeconds(input.text());
        DashboardServerTime::decrtyptServerTime(input.text());
        break;
    default:
        DashboardServerTime::timePermutationFrom(input.text());
        break;
    }
    return 0;
}
