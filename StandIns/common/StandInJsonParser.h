#pragma once
#include "StandIns/common/StandInJson.h"

#include <cstdint>
#include <string>
#include <string_view>

// Reads JSON the way the Qt reader did: an object or an array at the top
// (after an optional byte-order mark), lenient escapes ("\x" is "x"), raw
// control characters allowed in strings, numbers of any JSON shape plus a
// leading "." or a trailing "."; with its error texts.
class StandInJsonParser
{
public:
    explicit StandInJsonParser(std::string_view text) : mText(text) {}

    // The value of the whole text; null with *error set (the reason and
    // its offset) when the text is not JSON.
    StandInJson document(std::string *error);

    // The rules of text and numbers the value's writer and conversions share:
    // the length of the well-formed UTF-8 sequence at the start of the text
    // (0 when there is none); a whole number text in the C locale's form,
    // whatever locale the program runs in (false when it is not one or out of
    // a double's range); whether a double lies in the range of an int64_t.
    static size_t utf8SequenceAt(std::string_view text);
    static bool readDouble(std::string_view text, double *value);
    static bool fitsInt64(double value);

private:
    static constexpr int kNestingLimit = 1024;

    bool fail(const char *reason)
    {
        if (!mReason)
            mReason = reason;
        return false;
    }
    bool skipSpace();
    char nextToken();
    bool enter(StandInJson *value, StandInJson empty, const char *unterminated);
    bool parseValue(StandInJson *value);
    bool parseObject(StandInJson *value);
    bool parseMember(StandInJson *object);
    bool parseArray(StandInJson *value);
    bool parseString(std::string *text);
    bool parseEscape(std::string *text);
    bool hexAt(size_t at, uint32_t *unit) const;
    bool readHex(uint32_t *unit);
    bool parseNumber(StandInJson *value);
    bool parseLiteral(std::string_view rest, StandInJson literal, StandInJson *value);

    std::string_view mText;
    size_t mAt = 0;
    int mDepth = 0;
    const char *mReason = nullptr;
};
