// What the application's restore side reads of the storage tool's output:
// an account folder's listing and the list of backed-up computers.
#include "fuzz/FuzzInput.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/StovaListingController.h"

using kavora::app::StovaListingController;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    if (input.choice % 2 == 0)
        StovaListingController::parseListingOutput(input.lines(), QStringLiteral("/home/alice"));
    else
        RemoteViewController::parseDeviceList(input.text());
    return 0;
}
