/*
 * Turns a packed secret from the arguments into a one-way text and writes that to a file. run
 * takes the prefix off, unpack undoes the two Base64 layers and checks the frame inside, and
 * encodedForm makes the digest text. StandInSession::checkAccount makes the same form afresh to
 * compare with, so a change to encodedForm stops files written earlier from matching.
 */
#include "StandIns/stova/StandInStringEncode.h"

#include "StandIns/stova/StandInDigest.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInText.h"

#include <optional>

namespace {

// What callers put in front of every packed text.
constexpr std::string_view kEncodePrefix = "Q7mZ2xR4kT";

int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Base64 with nothing but its own alphabet: "=" only as the last one or two
// characters of a text whose length is a multiple of four; a text without
// padding is taken as it stands.
std::string strictlyDecoded(std::string_view base64, bool *ok)
{
    // *ok is read as well as written: it must come in as true, and once false it keeps the loop
    // from starting. That lets unpack chain two decodings and look at the flag once.
    std::string decoded;
    unsigned buffer = 0;
    int bits = 0;
    const size_t size = base64.size();
    for (size_t i = 0; i < size && *ok; ++i) {
        const int digit = base64Digit(base64[i]);
        if (digit < 0) {
            const bool padding = base64[i] == '=' && size % 4 == 0
                && (i == size - 1 || (i == size - 2 && base64[size - 1] == '='));
            *ok = padding;
            break;
        }
        buffer = (buffer << 6) | unsigned(digit);
        bits += 6;
        // For "TQ==" the digits 19 and 16 give 19 * 64 + 16 = 1232 in 12 bits; 1232 >> 4 is 77,
        // the letter "M", and the 4 bits left over are dropped at the padding.
        if (bits >= 8) {
            bits -= 8;
            decoded += char(buffer >> bits);
            buffer &= (1u << bits) - 1;
        }
    }
    *ok = *ok && !base64.empty();
    return decoded;
}

// The UTF-16 length of a UTF-8 text, the unit the packed length counts in;
// nothing for bytes that are not UTF-8.
std::optional<size_t> utf16Length(std::string_view text)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        // A byte that cannot begin a character gives 0, which the next test refuses together with
        // a character cut off by the end of the text.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = text[i + k];
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            code = (code << 6) | (next & 0x3f);
        }
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses a character written longer than it needs to be (the bytes C0 80 give 0, below
        // the 0x80 that two bytes start at), one beyond Unicode's range, and a lone surrogate.
        if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return std::nullopt;
        // A character of four bytes lies above 0xffff and takes a surrogate pair in UTF-16, hence
        // two units.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

} // namespace

StandInStringEncode::StandInStringEncode(StandInSession &session) : mSession(session)
{
}

std::string StandInStringEncode::encodedForm(const std::string &secret)
{
    const std::string digest = StandInDigest::of(StandInDigest::Algorithm::Sha256, "stand-in secret\n" + secret);
    return "kvse1:" + StandInText::hex(digest);
}

std::string StandInStringEncode::unpack(const std::string &packed)
{
    bool ok = true;
    const std::string once = strictlyDecoded(packed, &ok);
    const std::string frame = strictlyDecoded(once, &ok);
    if (!ok || frame.size() < 11 || frame[0] < '1' || frame[0] > '4')
        return {};
    const size_t pad = size_t(frame[0] - '0');
    int64_t length = -1;
    const std::string_view body = std::string_view(frame).substr(11);
    const std::optional<size_t> units = utf16Length(body);
    // "20000000003abc##" has pad 2, length 3 and a body of 5 units, so "abc" is left. The unit
    // count is tested before the padding is cut: no unit takes less than one byte, so a body that
    // passes is longer than pad and size() - pad cannot wrap. As length is at least 1, an empty
    // result can stand for malformed text.
    if (!StandInText::toInteger(std::string_view(frame).substr(1, 10), &length) || length < 1 || !units
        || *units != size_t(length) + pad || body.substr(body.size() - pad) != std::string(pad, '#'))
        return {};
    return std::string(body.substr(0, body.size() - pad));
}

int StandInStringEncode::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const std::string text = arguments.value("--string-encode");
    const std::string outFile = arguments.value("--out-file");
    if (outFile.empty())
        return mSession.fail("kvstova error: syntax or usage error: --string-encode needs --out-file",
                             StandInSession::Usage);
    const std::string secret = text.starts_with(kEncodePrefix)
        ? unpack(text.substr(kEncodePrefix.size()))
        : std::string();
    // Tested before the file is touched, so malformed text leaves the caller's file as it was.
    if (secret.empty())
        return mSession.fail("kvstova error: the text to encode is not in the expected form", StandInSession::Usage);
    // Written in place: the file the caller made keeps its owner-only mode.
    if (!StandInFiles::writeAll(outFile, encodedForm(secret)))
        return mSession.fail("kvstova error: cannot write " + outFile, StandInSession::Usage);
    return StandInSession::Ok;
}
