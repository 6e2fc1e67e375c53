#include "StandInJson.h"

#include "StandInText.h"

#include <charconv>
#include <cmath>

namespace {

const StandInJson &nullValue()
{
    static const StandInJson value;
    return value;
}

// Integral doubles up to 2^53 are kept as integers: every such integer has
// an exact double, so nothing is lost, and they print without exponent.
constexpr double kExactIntegerLimit = 9007199254740992.0;
constexpr double kInt64Limit = 9223372036854775808.0; // 2^63

bool fitsInt64(double value)
{
    return value >= -kInt64Limit && value < kInt64Limit;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A whole number text in the C locale's form, whatever locale the program
// runs in; false when it is not one or out of a double's range.
bool readDouble(std::string_view text, double *value)
{
    const auto read = std::from_chars(text.data(), text.data() + text.size(), *value);
    return read.ec == std::errc() && read.ptr == text.data() + text.size();
}

// The shortest digits that read back as the value, in decimal form or in
// exponent form ("1e+20", "1.5e-07": sign and at least two exponent
// digits), whichever is shorter, decimal on a tie.
std::string shortestText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char scientific[40];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const std::string_view text(scientific, size_t(written.ptr - scientific));
    const size_t exponentAt = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (char c : text.substr(negative, exponentAt - negative)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    const size_t exponentDigitsAt = exponentAt + (text[exponentAt + 1] == '+' ? 2 : 1);
    std::from_chars(text.data() + exponentDigitsAt, text.data() + text.size(), exponent);
    const int count = int(digits.size());
    const int point = exponent + 1; // digits before the decimal point
    const int decimalLength = point <= 0 ? 2 - point + count : point < count ? count + 1 : point;
    const std::string exponentDigits = std::to_string(std::abs(exponent));
    const int exponentLength = count + (count > 1) + 2 + std::max(2, int(exponentDigits.size()));

    std::string out = negative ? "-" : "";
    if (decimalLength <= exponentLength) {
        if (point <= 0)
            out += "0." + std::string(size_t(-point), '0') + digits;
        else if (point < count)
            out += digits.substr(0, size_t(point)) + '.' + digits.substr(size_t(point));
        else
            out += digits + std::string(size_t(point - count), '0');
        return out;
    }
    out += digits.front();
    if (count > 1)
        out += '.' + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    if (exponentDigits.size() < 2)
        out += '0';
    return out + exponentDigits;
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

// The length of the well-formed UTF-8 sequence at the start of the text,
// 0 when there is none.
size_t utf8SequenceAt(std::string_view text)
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

// JSON text of a string. Texts came to Qt's writer through QString, whose
// decoding put one U+FFFD in place of each byte that does not start a
// well-formed sequence; the same is done here so that a name with such
// bytes still gives valid, identical JSON.
void appendQuoted(std::string &out, std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = utf8SequenceAt(text.substr(i));
        if (length == 0) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        i += length;
        if (length > 1) {
            out.append(text.data() + i - length, length);
            continue;
        }
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
            } else {
                out += char(byte);
            }
        }
    }
    out += '"';
}

} // namespace

// Reads JSON the way the Qt reader did: an object or an array at the top
// (after an optional byte-order mark), lenient escapes ("\x" is "x"), raw
// control characters allowed in strings, numbers of any JSON shape plus a
// leading "." or a trailing "."; with its error texts.
class StandInJson::Parser
{
public:
    explicit Parser(std::string_view text) : mText(text) {}

    StandInJson document(std::string *error);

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

StandInJson StandInJson::Parser::document(std::string *error)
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

bool StandInJson::Parser::skipSpace()
{
    while (mAt < mText.size() && isSpace(mText[mAt]))
        ++mAt;
    return mAt < mText.size();
}

// The structural character at the reading point, taken with the space
// around it; 0 (still taken) for anything else.
char StandInJson::Parser::nextToken()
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
bool StandInJson::Parser::enter(StandInJson *value, StandInJson empty, const char *unterminated)
{
    if (++mDepth > kNestingLimit)
        return fail("too deeply nested document");
    *value = std::move(empty);
    return skipSpace() || fail(unterminated);
}

bool StandInJson::Parser::parseObject(StandInJson *value)
{
    if (!enter(value, object(), "unterminated object"))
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

bool StandInJson::Parser::parseMember(StandInJson *object)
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

bool StandInJson::Parser::parseArray(StandInJson *value)
{
    if (!enter(value, array(), "unterminated array"))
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

bool StandInJson::Parser::parseValue(StandInJson *value)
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

bool StandInJson::Parser::parseLiteral(std::string_view word, StandInJson literal, StandInJson *value)
{
    ++mAt;
    if (mText.substr(mAt, word.size() - 1) != word.substr(1))
        return fail("illegal value");
    mAt += word.size() - 1;
    *value = std::move(literal);
    return true;
}

// The text after the opening quote up to the closing one, which is taken.
bool StandInJson::Parser::parseString(std::string *text)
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

bool StandInJson::Parser::parseEscape(std::string *text)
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

bool StandInJson::Parser::hexAt(size_t at, uint32_t *unit) const
{
    if (at + 4 > mText.size())
        return false;
    const char *begin = mText.data() + at;
    const auto read = std::from_chars(begin, begin + 4, *unit, 16);
    return read.ec == std::errc() && read.ptr == begin + 4;
}

bool StandInJson::Parser::readHex(uint32_t *unit)
{
    if (!hexAt(mAt, unit))
        return fail("invalid escape sequence");
    mAt += 4;
    return true;
}

bool StandInJson::Parser::parseNumber(StandInJson *value)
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

StandInJson::StandInJson() = default;

StandInJson::StandInJson(bool value) : mType(Bool), mBool(value) {}

StandInJson::StandInJson(int64_t value) : mType(Number), mIsInteger(true), mInteger(value), mDouble(double(value)) {}

StandInJson::StandInJson(int value) : StandInJson(int64_t(value)) {}

StandInJson::StandInJson(double value) : mType(Number), mDouble(value)
{
    mIsInteger = std::trunc(value) == value && std::fabs(value) <= kExactIntegerLimit;
    if (mIsInteger)
        mInteger = int64_t(value);
}

StandInJson::StandInJson(std::string value) : mType(String), mText(std::move(value)) {}

StandInJson::StandInJson(const char *value) : StandInJson(std::string(value)) {}

StandInJson StandInJson::array()
{
    StandInJson value;
    value.mType = Array;
    return value;
}

StandInJson StandInJson::object()
{
    StandInJson value;
    value.mType = Object;
    return value;
}

StandInJson StandInJson::parse(std::string_view text, std::string *error)
{
    return Parser(text).document(error);
}

bool StandInJson::toBool(bool fallback) const
{
    switch (mType) {
    case Bool: return mBool;
    // Qt rounded a number to an integer first: 0.4 is false.
    case Number: return mIsInteger ? mInteger != 0 : !(std::fabs(mDouble) < 0.5);
    case String: return !(mText.empty() || mText == "0" || StandInText::equalsIgnoringCase(mText, "false"));
    default: return fallback;
    }
}

int64_t StandInJson::toInt(int64_t fallback) const
{
    switch (mType) {
    case Bool: return mBool;
    // Rounded half away from zero, as Qt did; no integer is out of range.
    case Number:
        if (mIsInteger)
            return mInteger;
        return std::isfinite(mDouble) && fitsInt64(std::round(mDouble)) ? std::llround(mDouble) : fallback;
    case String: {
        int64_t value = fallback;
        return StandInText::toInteger(mText, &value) ? value : fallback;
    }
    default: return fallback;
    }
}

double StandInJson::toDouble(double fallback) const
{
    switch (mType) {
    case Bool: return mBool;
    case Number: return mIsInteger ? double(mInteger) : mDouble;
    case String: {
        std::string_view text = StandInText::trimmed(mText);
        if (text.size() > 1 && text.front() == '+' && text[1] != '-')
            text.remove_prefix(1);
        double value = 0;
        return readDouble(text, &value) ? value : fallback;
    }
    default: return fallback;
    }
}

std::string StandInJson::toString(const std::string &fallback) const
{
    switch (mType) {
    case Bool: return mBool ? "true" : "false";
    case Number: return mIsInteger ? std::to_string(mInteger) : shortestText(mDouble);
    case String: return mText;
    default: return fallback;
    }
}

const StandInJson &StandInJson::operator[](std::string_view key) const
{
    if (mType != Object || !mMembers)
        return nullValue();
    const auto found = mMembers->find(key);
    return found == mMembers->end() ? nullValue() : found->second;
}

bool StandInJson::contains(std::string_view key) const
{
    return mType == Object && mMembers && mMembers->find(key) != mMembers->end();
}

const StandInJson::Members &StandInJson::members() const
{
    static const Members none;
    return mType == Object && mMembers ? *mMembers : none;
}

const StandInJson::Elements &StandInJson::elements() const
{
    static const Elements none;
    return mType == Array && mElements ? *mElements : none;
}

size_t StandInJson::size() const
{
    return mType == Object ? members().size() : elements().size();
}

namespace {

// The container for this value alone: made when missing, copied when a
// copy of the value still shares it.
template <typename Container>
Container &unshared(std::shared_ptr<Container> &container)
{
    if (!container)
        container = std::make_shared<Container>();
    else if (container.use_count() > 1)
        container = std::make_shared<Container>(*container);
    return *container;
}

} // namespace

StandInJson::Members &StandInJson::ownMembers()
{
    if (mType != Object)
        *this = object();
    return unshared(mMembers);
}

StandInJson::Elements &StandInJson::ownElements()
{
    if (mType != Array)
        *this = array();
    return unshared(mElements);
}

void StandInJson::set(const std::string &key, StandInJson value)
{
    ownMembers().insert_or_assign(key, std::move(value));
}

void StandInJson::append(StandInJson value)
{
    ownElements().push_back(std::move(value));
}

std::string StandInJson::serialize() const
{
    std::string out;
    serializeTo(out);
    return out;
}

void StandInJson::serializeTo(std::string &out) const
{
    switch (mType) {
    case Null: out += "null"; return;
    case Bool: out += mBool ? "true" : "false"; return;
    case Number:
        // Qt's writer had no text for infinities and NaN.
        out += mIsInteger ? std::to_string(mInteger) : std::isfinite(mDouble) ? shortestText(mDouble) : "null";
        return;
    case String: appendQuoted(out, mText); return;
    case Array: {
        out += '[';
        const char *separator = "";
        for (const StandInJson &element : elements()) {
            out += separator;
            element.serializeTo(out);
            separator = ",";
        }
        out += ']';
        return;
    }
    case Object: {
        out += '{';
        const char *separator = "";
        for (const auto &[key, member] : members()) {
            out += separator;
            appendQuoted(out, key);
            out += ':';
            member.serializeTo(out);
            separator = ",";
        }
        out += '}';
        return;
    }
    }
}
