#pragma once
#include <cstddef>
#include <string_view>

// The entries of a list's text, one a line, taken in place: a run handles
// each entry as it comes instead of first copying all of them, so a long
// list costs no more memory than its text. Empty lines are skipped.
class StandInListLines
{
public:
    explicit StandInListLines(std::string_view text) : mRest(text) {}

    // The next entry (without its line feed); false at the end.
    bool next(std::string_view *line);
    // How many entries are left: an upper bound of the files of a list.
    size_t countLeft() const;

private:
    std::string_view mRest;
    bool mEnded = false;
};
