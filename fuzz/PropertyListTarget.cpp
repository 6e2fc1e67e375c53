// Property lists and keyed archives: the daemon reads those of every user
// (settings, login details, schedule archives) as root. Whatever is read is
// written again: the XML text of a value read back from that text must be
// the same text, or a value would change each time a program saved it.
// The XML form is read by a reader of our own, held to the list library's
// reading of the same bytes: the same tree, or both refuse (a document that
// holds a NUL byte it refuses, and a date past the format's range it
// clamps, where the library reads them wrongly).
#include "fuzz/FuzzInput.h"
#include "fuzz/PropertyListTrees.h"
#include "CommonSources/Utility/KeyedArchive.h"
#include "Platform/InputBounds.h"
#include "Platform/PropertyList.h"
#include "Platform/PropertyListLibrary.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    if (input.choice % 2 == 0) {
        QString error;
        const QVariant value = PropertyList::fromData(input.rest, &error);
        const QByteArray xml = PropertyList::toXml(value);
        // (A binary list within the bounds may unfold into more text than
        // a file may hold: that text is refused when read, as it should be.)
        if (value.isValid() && xml.size() <= InputBounds::kMaxFileBytes && PropertyList::toXml(PropertyList::fromData(xml)) != xml)
            std::abort();
        const bool holdsNul = std::memchr(input.rest.constData(), '\0', size_t(input.rest.size())) != nullptr;
        if (!PropertyListLibrary::isBinary(input.rest) && !(holdsNul && !value.isValid())
            && !sameTree(value, PropertyListLibrary::read(input.rest), true))
            std::abort();
    } else {
        bool hasKey = false;
        QString error;
        KeyedArchive::unarchive(input.rest, QStringLiteral("root"), &hasKey, &error);
    }
    return 0;
}
