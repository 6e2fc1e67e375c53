#include "StandIns/stova/StandInDedupLine.h"

#include "StandIns/common/StandInText.h"

#include <vector>

namespace {
// Only ASCII digits: the client writes lmd and size as plain decimal.
bool allDigits(const std::string &text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}
} // namespace

std::optional<StandInDedupLine> StandInDedupLine::parse(std::string_view line)
{
    const size_t colon = line.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    const std::vector<std::string> fields = StandInText::split(line.substr(colon + 1), '$');
    if (fields.size() != 6 || !allDigits(fields[1]) || !allDigits(fields[2]))
        return std::nullopt;
    return StandInDedupLine{std::string(line.substr(0, colon)), fields[0], StandInText::toIntegerOr0(fields[1]),
                            StandInText::toIntegerOr0(fields[2]), fields[3], fields[4], fields[5]};
}

std::string StandInDedupLine::toString() const
{
    return path + ':' + checksum + '$' + std::to_string(lmd) + '$' + std::to_string(size) + '$' + fileSeekId + '$'
        + folderSeekId + '$' + fullPathSeekId;
}
