#include "StandIns/stova/StandInListLines.h"

bool StandInListLines::next(std::string_view *line)
{
    while (!mEnded) {
        const size_t end = mRest.find('\n');
        *line = mRest.substr(0, end);
        if (end == std::string_view::npos)
            mEnded = true;
        else
            mRest.remove_prefix(end + 1);
        if (!line->empty())
            return true;
    }
    return false;
}

size_t StandInListLines::countLeft() const
{
    StandInListLines rest = *this;
    size_t count = 0;
    for (std::string_view line; rest.next(&line);)
        ++count;
    return count;
}
