#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers the tool's parts share. The texts are UTF-8; the
// account, server and option names they compare or fold are ASCII in every
// configuration, so ASCII case folding is all they need.
namespace StandInText {

// ASCII letters lowered; other bytes (UTF-8 sequences) stay as they are.
std::string lower(std::string_view text);
// Equal when ASCII case is ignored.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Blanks, tabs and line ends taken off both ends.
std::string_view trimmed(std::string_view text);
// A whole decimal integer, with an optional sign and blanks around it;
// false (and *value untouched) for anything else or one out of range.
bool toInteger(std::string_view text, int64_t *value);
// The integer of toInteger, or 0 when the text is not one.
int64_t toIntegerOr0(std::string_view text);
// The text cut at each separator; empty parts kept.
std::vector<std::string> split(std::string_view text, char separator);
// Lower-case hexadecimal of raw bytes, two digits a byte.
std::string hex(std::string_view bytes);
// A fresh random id: 16 bytes of the kernel's random source in the
// version-4 form, as 8-4-4-4-12 lower-case hexadecimal digits.
std::string newUuid();
// One id of this run of the tool (a newUuid made at first use): the names of
// its copies in progress take it with a number, so a run costs one random
// draw, not one a file.
const std::string &runId();

} // namespace StandInText
