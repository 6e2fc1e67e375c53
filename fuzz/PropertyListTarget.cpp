// Property lists and keyed archives: the daemon reads those of every user
// (settings, login details, schedule archives) as root. Whatever is read is
// written again: the XML text of a value read back from that text must be
// the same text, or a value would change each time a program saved it.
#include "fuzz/FuzzInput.h"
#include "CommonSources/ScheduleArchive/KeyedArchive.h"
#include "Platform/PropertyList.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    if (input.choice % 2 == 0) {
        QString error;
        const QVariant value = PropertyList::fromData(input.rest, &error);
        const QByteArray xml = PropertyList::toXml(value);
        if (value.isValid() && PropertyList::toXml(PropertyList::fromData(xml)) != xml)
            std::abort();
    } else {
        bool hasKey = false;
        QString error;
        KeyedArchive::unarchive(input.rest, QStringLiteral("root"), &hasKey, &error);
    }
    return 0;
}
