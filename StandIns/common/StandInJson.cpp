#include "StandIns/common/StandInJson.h"

#include "StandIns/common/StandInJsonParser.h"
#include "StandIns/common/StandInText.h"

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
        const size_t length = StandInJsonParser::utf8SequenceAt(text.substr(i));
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
    return StandInJsonParser(text).document(error);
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
        return std::isfinite(mDouble) && StandInJsonParser::fitsInt64(std::round(mDouble)) ? std::llround(mDouble) : fallback;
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
        return StandInJsonParser::readDouble(text, &value) ? value : fallback;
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
