// Property lists and keyed archives: the daemon reads those of every user
// (settings, login details, schedule archives) as root.
#include "fuzz/FuzzInput.h"
#include "CommonSources/ScheduleArchive/KeyedArchive.h"
#include "Platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    if (input.choice % 2 == 0) {
        QString error;
        PropertyList::fromData(input.rest, &error);
    } else {
        bool hasKey = false;
        QString error;
        KeyedArchive::unarchive(input.rest, QStringLiteral("root"), &hasKey, &error);
    }
    return 0;
}
