#include "StandIns/common/StandInJsonParser.h"

#include "StandIns/common/StandInText.h"

#include <charconv>
#include <cmath>

namespace {

constexpr double kInt64Limit = 9223372036854775808.0; // 2^63

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void appendUtf8(std::string &out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xc0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3f));
    } else if (codePoint < 0x10000) {
        out += char(0xe0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3f));
        out += char(0x80 | (codePoint & 0x3f));
    } else {
        out += char(0xf0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3f));
        out += char(0x80 | ((codePoint >> 6) & 0x3f));
        out += char(0x80 | (codePoint & 0x3f));
    }
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

} // namespace

bool StandInJsonParser::fitsInt64(double value)
{
    return value >= -kInt64Limit && value < kInt64Limit;
}

bool StandInJsonParser::readDouble(std::string_view text, double *value)
{
    const auto read = std::from_chars(text.data(), text.data() + text.size(), *value);
    return read.ec == std::errc() && read.ptr == text.data() + text.size();
}

size_t StandInJsonParser::utf8SequenceAt(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return 1;
    const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
        : lead >= 0xf0 && lead <= 0xf4                                              ? 4
                                                                                    : 0;
    if (length == 0)
        return 0;
    uint32_t codePoint = lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if (i >= text.size() || !isContinuation(static_cast<unsigned char>(text[i])))
            return 0;
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
    }
    const uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    const bool wellFormed = codePoint >= least && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
    return wellFormed ? length : 0;
}

StandInJson StandInJsonParser::document(std::string *error)
{
    if (mText.substr(0, 3) == "\xef\xbb\xbf")
        mAt = 3;
    StandInJson value;
    bool ok = false;
    if (!skipSpace()) {
        fail("illegal value");
    } else {
        const char token = nextToken();
        ok = token == '[' ? parseArray(&value) : token == '{' ? parseObject(&value) : fail("illegal value");
        if (ok && skipSpace())
            ok = fail("garbage at the end of the document");
    }
    if (ok)
        return value;
    if (error)
        *error = std::string(mReason) + " at offset " + std::to_string(mAt);
    return {};
}

bool StandInJsonParser::skipSpace()
{
    while (mAt < mText.size() && isSpace(mText[mAt]))
        ++mAt;
    return mAt < mText.size();
}

// The structural character at the reading point, taken with the space
// around it; 0 (still taken) for anything else.
char StandInJsonParser::nextToken()
{
    if (!skipSpace())
        return 0;
    const char token = mText[mAt++];
    if (std::string_view("[{]}:,\"").find(token) == std::string_view::npos)
        return 0;
    if (token != '"')
        skipSpace();
    return token;
}

// One level deeper into an object or array, which must go on after its
// opening character.
bool StandInJsonParser::enter(StandInJson *value, StandInJson empty, const char *unterminated)
{
    if (++mDepth > kNestingLimit)
        return fail("too deeply nested document");
    *value = std::move(empty);
    return skipSpace() || fail(unterminated);
}

bool StandInJsonParser::parseObject(StandInJson *value)
{
    if (!enter(value, StandInJson::object(), "unterminated object"))
        return false;
    char token = nextToken();
    while (token == '"') {
        if (!parseMember(value))
            return false;
        token = nextToken();
        if (token != ',')
            break;
        token = nextToken();
        if (token == '}')
            return fail("object is missing after a comma");
    }
    if (token != '}')
        return fail("unterminated object");
    --mDepth;
    return true;
}

bool StandInJsonParser::parseMember(StandInJson *object)
{
    std::string key;
    if (!parseString(&key))
        return false;
    if (nextToken() != ':')
        return fail("missing name separator");
    if (!skipSpace())
        return fail("unterminated object");
    StandInJson member;
    if (!parseValue(&member))
        return false;
    // A repeated name keeps its last value.
    object->set(key, std::move(member));
    return true;
}

bool StandInJsonParser::parseArray(StandInJson *value)
{
    if (!enter(value, StandInJson::array(), "unterminated array"))
        return false;
    if (mText[mAt] == ']') {
        nextToken();
    } else {
        while (true) {
            if (!skipSpace())
                return fail("unterminated array");
            StandInJson element;
            if (!parseValue(&element))
                return false;
            value->append(std::move(element));
            const char token = nextToken();
            if (token == ']')
                break;
            if (token != ',')
                return fail(skipSpace() ? "missing value separator" : "unterminated array");
        }
    }
    --mDepth;
    return true;
}

bool StandInJsonParser::parseValue(StandInJson *value)
{
    switch (mText[mAt]) {
    case 'n': return parseLiteral("null", StandInJson(), value);
    case 't': return parseLiteral("true", StandInJson(true), value);
    case 'f': return parseLiteral("false", StandInJson(false), value);
    case '"': {
        ++mAt;
        std::string text;
        if (!parseString(&text))
            return false;
        *value = StandInJson(std::move(text));
        return true;
    }
    case '[': ++mAt; skipSpace(); return parseArray(value);
    case '{': ++mAt; skipSpace(); return parseObject(value);
    case ']':
    case '}': return fail("object is missing after a comma");
    case ',': return fail("illegal value");
    default: return parseNumber(value);
    }
}

bool StandInJsonParser::parseLiteral(std::string_view word, StandInJson literal, StandInJson *value)
{
    ++mAt;
    if (mText.substr(mAt, word.size() - 1) != word.substr(1))
        return fail("illegal value");
    mAt += word.size() - 1;
    *value = std::move(literal);
    return true;
}

// The text after the opening quote up to the closing one, which is taken.
bool StandInJsonParser::parseString(std::string *text)
{
    while (mAt < mText.size()) {
        const char c = mText[mAt];
        if (c == '"') {
            // Nothing valid ends with a string: Qt named the fault after it.
            return ++mAt < mText.size() || fail("unterminated string");
        }
        if (c == '\\') {
            if (!parseEscape(text))
                return false;
            continue;
        }
        const size_t length = utf8SequenceAt(mText.substr(mAt));
        if (length == 0)
            return fail("invalid UTF8 string");
        text->append(mText.data() + mAt, length);
        mAt += length;
    }
    return fail("unterminated string");
}

bool StandInJsonParser::parseEscape(std::string *text)
{
    if (++mAt >= mText.size())
        return fail("unterminated string");
    const char c = mText[mAt++];
    switch (c) {
    case 'b': *text += '\b'; return true;
    case 'f': *text += '\f'; return true;
    case 'n': *text += '\n'; return true;
    case 'r': *text += '\r'; return true;
    case 't': *text += '\t'; return true;
    case 'u': break;
    default: *text += c; return true; // '"', '\\', '/' and any other character stand for themselves
    }
    uint32_t unit = 0;
    if (!readHex(&unit))
        return false;
    uint32_t low = 0;
    if (unit >= 0xd800 && unit <= 0xdbff && mText.substr(mAt, 2) == "\\u" && hexAt(mAt + 2, &low)
        && low >= 0xdc00 && low <= 0xdfff) {
        mAt += 6;
        appendUtf8(*text, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
        return true;
    }
    // A lone half of a pair has no UTF-8 form; Qt wrote "?" for it.
    if (unit >= 0xd800 && unit <= 0xdfff)
        *text += '?';
    else
        appendUtf8(*text, unit);
    return true;
}

bool StandInJsonParser::hexAt(size_t at, uint32_t *unit) const
{
    if (at + 4 > mText.size())
        return false;
    const char *begin = mText.data() + at;
    const auto read = std::from_chars(begin, begin + 4, *unit, 16);
    return read.ec == std::errc() && read.ptr == begin + 4;
}

bool StandInJsonParser::readHex(uint32_t *unit)
{
    if (!hexAt(mAt, unit))
        return fail("invalid escape sequence");
    mAt += 4;
    return true;
}

bool StandInJsonParser::parseNumber(StandInJson *value)
{
    const size_t start = mAt;
    const auto isDigit = [this] { return mAt < mText.size() && mText[mAt] >= '0' && mText[mAt] <= '9'; };
    bool integral = true;
    if (mAt < mText.size() && mText[mAt] == '-')
        ++mAt;
    if (mAt < mText.size() && mText[mAt] == '0') {
        ++mAt;
    } else {
        while (isDigit())
            ++mAt;
    }
    if (mAt < mText.size() && mText[mAt] == '.') {
        ++mAt;
        for (; isDigit(); ++mAt)
            integral = false;
    }
    if (mAt < mText.size() && (mText[mAt] == 'e' || mText[mAt] == 'E')) {
        integral = false;
        ++mAt;
        if (mAt < mText.size() && (mText[mAt] == '-' || mText[mAt] == '+'))
            ++mAt;
        while (isDigit())
            ++mAt;
    }
    if (mAt >= mText.size())
        return fail("invalid termination by number");
    const std::string_view number = mText.substr(start, mAt - start);
    int64_t integer = 0;
    if (integral && StandInText::toInteger(number, &integer)) {
        *value = StandInJson(integer);
        return true;
    }
    double real = 0;
    if (!readDouble(number, &real))
        return fail("illegal number");
    // Any integral value an integer holds is kept as one, as Qt's reader did.
    *value = std::trunc(real) == real && fitsInt64(real) ? StandInJson(int64_t(real)) : StandInJson(real);
    return true;
}
