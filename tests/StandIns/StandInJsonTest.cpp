#include "StandIns/common/StandInJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// The tool reads its configuration and fault plans with this reader and
// writes its logs and replies with this writer; the texts must be the ones
// the Qt classes made before, byte for byte.

namespace {

// A case's text as it names the test: one line of printable ASCII.
std::string shown(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out.empty() ? "(empty)" : out;
}

struct BadText
{
    std::string text;
    std::string reason;
};

void PrintTo(const BadText &bad, std::ostream *out)
{
    *out << shown(bad.text);
}

class StandInJsonParseErrorTest : public testing::TestWithParam<BadText>
{
};

TEST_P(StandInJsonParseErrorTest, GivesNullAndTheReason)
{
    std::string error;
    const StandInJson value = StandInJson::parse(GetParam().text, &error);
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(error.substr(0, error.find(" at offset ")), GetParam().reason) << GetParam().text;
    EXPECT_NE(error.find(" at offset "), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StandInJsonParseErrorTest,
    testing::Values(BadText{"", "illegal value"}, BadText{"   ", "illegal value"}, BadText{"\"x\"", "illegal value"},
                    BadText{"1", "illegal value"}, BadText{"{", "unterminated object"},
                    BadText{"{\"a\"}", "missing name separator"}, BadText{"{\"a\":}", "object is missing after a comma"},
                    BadText{"{\"a\":1,}", "object is missing after a comma"}, BadText{"[1,]", "object is missing after a comma"},
                    BadText{"{\"a\":1 \"b\":2}", "unterminated object"}, BadText{"{a:1}", "unterminated object"},
                    BadText{"[1 2]", "missing value separator"}, BadText{"{\"a\":[1,2}", "unterminated array"},
                    BadText{"[,]", "illegal value"}, BadText{"{\"a\":tru}", "illegal value"},
                    BadText{"{\"a\":\"x", "unterminated string"}, BadText{"[\"a\"", "unterminated string"},
                    BadText{"[\"\\u12\"]", "invalid escape sequence"}, BadText{"[\"\\uzzzz\"]", "invalid escape sequence"},
                    BadText{"[-]", "illegal number"}, BadText{"[1e]", "illegal number"}, BadText{"[+1]", "illegal number"},
                    BadText{"[x]", "illegal number"}, BadText{"[1e400]", "illegal number"},
                    BadText{"[1.5e-400]", "illegal number"}, BadText{"[1", "invalid termination by number"},
                    BadText{"[00]", "missing value separator"}, BadText{"{} x", "garbage at the end of the document"},
                    BadText{"[\"a\xff" "b\"]", "invalid UTF8 string"},
                    BadText{"[\"\xed\xa0\x80\"]", "invalid UTF8 string"}));

TEST(StandInJsonTest, TheOffsetIsWhereTheFaultWasFound)
{
    std::string error;
    StandInJson::parse("{} x", &error);
    EXPECT_EQ(error, "garbage at the end of the document at offset 3");
}

TEST(StandInJsonTest, NestingStopsAtAThousandAndTwentyFourLevels)
{
    std::string error;
    const StandInJson deepest = StandInJson::parse(std::string(1024, '[') + std::string(1024, ']'), &error);
    EXPECT_TRUE(deepest.isArray()) << error;
    const StandInJson tooDeep = StandInJson::parse(std::string(1025, '[') + std::string(1025, ']'), &error);
    EXPECT_TRUE(tooDeep.isNull());
    EXPECT_EQ(error.substr(0, error.find(" at offset ")), "too deeply nested document");
}

TEST(StandInJsonTest, ReadsNestedValuesOfEveryType)
{
    std::string error;
    const StandInJson value = StandInJson::parse(
        "\xef\xbb\xbf { \"list\" : [ 1, \"two\", true, null, {\"x\": false} ], \"name\":\"kavora\", \"empty\":{}, "
        "\"name\": \"again\" }\n",
        &error);
    ASSERT_TRUE(value.isObject()) << error;
    EXPECT_EQ(value.size(), 3u);
    const StandInJson &list = value["list"];
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.elements()[0].toInt(), 1);
    EXPECT_EQ(list.elements()[1].toString(), "two");
    EXPECT_TRUE(list.elements()[2].isBool());
    EXPECT_TRUE(list.elements()[3].isNull());
    EXPECT_FALSE(list.elements()[4]["x"].toBool(true));
    EXPECT_TRUE(list.elements()[4].contains("x"));
    // A repeated name keeps its last value.
    EXPECT_EQ(value["name"].toString(), "again");
    EXPECT_TRUE(value["empty"].isObject());
    EXPECT_TRUE(value["missing"].isNull());
    EXPECT_TRUE(value["name"]["inside a text"].isNull());
    EXPECT_FALSE(value["name"].contains("inside a text"));
}

struct Escape
{
    std::string literal; // between the quotes of a JSON string
    std::string text;    // the UTF-8 it reads as
};

void PrintTo(const Escape &escape, std::ostream *out)
{
    *out << shown(escape.literal);
}

class StandInJsonEscapeTest : public testing::TestWithParam<Escape>
{
};

TEST_P(StandInJsonEscapeTest, ReadsAsTheText)
{
    std::string error;
    const StandInJson value = StandInJson::parse("[\"" + GetParam().literal + "\"]", &error);
    ASSERT_TRUE(value.isArray()) << GetParam().literal << ": " << error;
    EXPECT_EQ(value.elements().at(0).toString(), GetParam().text) << GetParam().literal;
}

INSTANTIATE_TEST_SUITE_P(
    Literals, StandInJsonEscapeTest,
    testing::Values(Escape{"a\\\"b\\\\c\\/d", "a\"b\\c/d"}, Escape{"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
                    Escape{"\\u0041\\u00e9\\u20AC", "A\xc3\xa9\xe2\x82\xac"},
                    Escape{"\\ud83d\\ude00", "\xf0\x9f\x98\x80"}, Escape{"\\uD83D\\uDE00!", "\xf0\x9f\x98\x80!"},
                    Escape{"\\udbff\\udfff", "\xf4\x8f\xbf\xbf"},
                    // Halves of a pair alone have no UTF-8 form: "?" as Qt's conversion gave.
                    Escape{"\\ud800", "?"}, Escape{"\\ude00\\ud83d", "??"}, Escape{"\\ud83dx", "?x"},
                    Escape{"\\ud83d\\ud83d\\ude00", "?\xf0\x9f\x98\x80"}, Escape{"\\ud83d\\u0041", "?A"},
                    Escape{"\\x\\q", "xq"}, Escape{"\\u0000z", std::string("\0z", 2)},
                    Escape{"raw\ttab\x01", "raw\ttab\x01"}, Escape{"\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80"}));

struct NumberText
{
    std::string json;
    std::string text;      // toString
    std::string written;   // serialize
};

void PrintTo(const NumberText &number, std::ostream *out)
{
    *out << number.json;
}

class StandInJsonNumberTest : public testing::TestWithParam<NumberText>
{
};

TEST_P(StandInJsonNumberTest, ReadsAndWritesAsQtDid)
{
    std::string error;
    const StandInJson value = StandInJson::parse("[" + GetParam().json + "]", &error);
    ASSERT_TRUE(value.isArray()) << GetParam().json << ": " << error;
    const StandInJson &number = value.elements().at(0);
    EXPECT_TRUE(number.isNumber());
    EXPECT_EQ(number.toString(), GetParam().text) << GetParam().json;
    EXPECT_EQ(value.serialize(), "[" + GetParam().written + "]") << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StandInJsonNumberTest,
    testing::Values(NumberText{"1", "1", "1"}, NumberText{"-0", "0", "0"}, NumberText{"1.0", "1", "1"},
                    NumberText{"1e3", "1000", "1000"}, NumberText{"2.50e1", "25", "25"}, NumberText{"1.", "1", "1"},
                    NumberText{".5", "0.5", "0.5"}, NumberText{"-1.5E+2", "-150", "-150"},
                    NumberText{"1e18", "1000000000000000000", "1000000000000000000"},
                    NumberText{"9007199254740993", "9007199254740993", "9007199254740993"},
                    NumberText{"-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
                    NumberText{"123456789012345678.0", "123456789012345680", "123456789012345680"},
                    NumberText{"9223372036854775808", "9223372036854776000", "9223372036854776000"},
                    NumberText{"12345678901234567890", "12345678901234567000", "12345678901234567000"},
                    NumberText{"1e20", "1e+20", "1e+20"}, NumberText{"9.3e18", "9.3e+18", "9.3e+18"},
                    NumberText{"1.5e300", "1.5e+300", "1.5e+300"}, NumberText{"0.1", "0.1", "0.1"},
                    NumberText{"0.001", "0.001", "0.001"}, NumberText{"0.0001", "1e-04", "1e-04"},
                    NumberText{"0.000123", "0.000123", "0.000123"}, NumberText{"0.00001234", "1.234e-05", "1.234e-05"},
                    NumberText{"1e-7", "1e-07", "1e-07"}, NumberText{"123456.789", "123456.789", "123456.789"},
                    NumberText{"5e-324", "5e-324", "5e-324"}, NumberText{"0.30000000000000004", "0.30000000000000004",
                                                                         "0.30000000000000004"}));

struct MadeNumber
{
    double value;
    std::string text;
    std::string written;
};

void PrintTo(const MadeNumber &number, std::ostream *out)
{
    *out << number.text;
}

class StandInJsonMadeNumberTest : public testing::TestWithParam<MadeNumber>
{
};

// A double made in code is kept as an integer only up to 2^53, where Qt's
// value did the same; above, it is written in the shorter of the two forms.
TEST_P(StandInJsonMadeNumberTest, WritesAsQtDid)
{
    const StandInJson number(GetParam().value);
    EXPECT_EQ(number.toString(), GetParam().text);
    EXPECT_EQ(number.serialize(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StandInJsonMadeNumberTest,
    testing::Values(MadeNumber{1e15, "1000000000000000", "1000000000000000"}, MadeNumber{1e5, "100000", "100000"},
                    MadeNumber{9007199254740992.0, "9007199254740992", "9007199254740992"},
                    MadeNumber{9007199254740994.0, "9007199254740994", "9007199254740994"},
                    MadeNumber{1e16, "1e+16", "1e+16"}, MadeNumber{1e18, "1e+18", "1e+18"}, MadeNumber{-0.0, "0", "0"},
                    MadeNumber{1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
                    MadeNumber{std::numeric_limits<double>::infinity(), "inf", "null"},
                    MadeNumber{-std::numeric_limits<double>::infinity(), "-inf", "null"},
                    MadeNumber{std::nan(""), "nan", "null"}));

struct Conversion
{
    StandInJson value;
    int64_t integer;  // toInt(-7)
    bool truth;       // toBool(true) for null, arrays and objects
    double real;      // toDouble(-7)
};

void PrintTo(const Conversion &conversion, std::ostream *out)
{
    *out << shown(conversion.value.serialize());
}

class StandInJsonConversionTest : public testing::TestWithParam<Conversion>
{
};

TEST_P(StandInJsonConversionTest, ConvertsAsQVariantDid)
{
    const Conversion &c = GetParam();
    const std::string shown = c.value.serialize();
    EXPECT_EQ(c.value.toInt(-7), c.integer) << shown;
    EXPECT_EQ(c.value.toBool(true), c.truth) << shown;
    EXPECT_DOUBLE_EQ(c.value.toDouble(-7), c.real) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Values, StandInJsonConversionTest,
    testing::Values(Conversion{StandInJson(2.5), 3, true, 2.5}, Conversion{StandInJson(-2.5), -3, true, -2.5},
                    Conversion{StandInJson(0.4), 0, false, 0.4}, Conversion{StandInJson(-0.5), -1, true, -0.5},
                    Conversion{StandInJson(1e20), -7, true, 1e20}, Conversion{StandInJson(0), 0, false, 0},
                    Conversion{StandInJson(int64_t(5000000000)), 5000000000, true, 5e9},
                    Conversion{StandInJson(true), 1, true, 1}, Conversion{StandInJson(false), 0, false, 0},
                    Conversion{StandInJson("12"), 12, true, 12}, Conversion{StandInJson(" -12 "), -12, true, -12},
                    Conversion{StandInJson("+12"), 12, true, 12}, Conversion{StandInJson("1.5"), -7, true, 1.5},
                    Conversion{StandInJson("1e3"), -7, true, 1000}, Conversion{StandInJson("abc"), -7, true, -7},
                    Conversion{StandInJson("99999999999999999999"), -7, true, 1e20},
                    Conversion{StandInJson("0"), 0, false, 0}, Conversion{StandInJson("00"), 0, true, 0},
                    Conversion{StandInJson("False"), -7, false, -7}, Conversion{StandInJson("true"), -7, true, -7},
                    Conversion{StandInJson(""), -7, false, -7}, Conversion{StandInJson(), -7, true, -7},
                    Conversion{StandInJson::array(), -7, true, -7}, Conversion{StandInJson::object(), -7, true, -7}));

TEST(StandInJsonTest, TextOfOtherTypes)
{
    EXPECT_EQ(StandInJson(true).toString("x"), "true");
    EXPECT_EQ(StandInJson(false).toString("x"), "false");
    EXPECT_EQ(StandInJson().toString("x"), "x");
    EXPECT_EQ(StandInJson::array().toString("x"), "x");
    EXPECT_EQ(StandInJson::object().toString(), "");
    EXPECT_EQ(StandInJson(int64_t(-42)).toString(), "-42");
}

TEST(StandInJsonTest, WritesCompactlyWithMembersSortedByName)
{
    StandInJson inner = StandInJson::object();
    inner.set("b", 2);
    inner.set("a", StandInJson::array());
    StandInJson list;
    list.append("x");
    list.append(StandInJson());
    list.append(inner);
    StandInJson document;
    document.set("zeta", list);
    document.set("Alpha", false);
    document.set("alpha", 1.5);
    document.set("", "empty name");
    EXPECT_EQ(document.serialize(),
              "{\"\":\"empty name\",\"Alpha\":false,\"alpha\":1.5,\"zeta\":[\"x\",null,{\"a\":[],\"b\":2}]}");
    std::string error;
    EXPECT_EQ(StandInJson::parse(document.serialize(), &error).serialize(), document.serialize()) << error;
}

TEST(StandInJsonTest, EscapesTextsAsQtDid)
{
    StandInJson list = StandInJson::array();
    list.append(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0", 15));
    list.append("\xc3\xa9\xe2\x80\xa8\xef\xbb\xbf\xf0\x9f\x98\x80");
    EXPECT_EQ(list.serialize(), std::string("[\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\","
                                            "\"\xc3\xa9\xe2\x80\xa8\xef\xbb\xbf\xf0\x9f\x98\x80\"]"));
}

struct BadBytes
{
    std::string bytes;
    std::string written;
};

void PrintTo(const BadBytes &bad, std::ostream *out)
{
    *out << shown(bad.bytes);
}

class StandInJsonBadBytesTest : public testing::TestWithParam<BadBytes>
{
};

// Names that are not UTF-8 reached Qt's writer through QString, with one
// U+FFFD in place of each byte that starts no well-formed sequence.
TEST_P(StandInJsonBadBytesTest, WritesAReplacementPerByte)
{
    EXPECT_EQ(StandInJson(GetParam().bytes).serialize(), "\"" + GetParam().written + "\"");
}

const std::string kReplacement = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(
    Bytes, StandInJsonBadBytesTest,
    testing::Values(BadBytes{"a\xff" "b", "a" + kReplacement + "b"}, BadBytes{"\xc3" "c", kReplacement + "c"},
                    BadBytes{"\xe2\x82" "d", kReplacement + kReplacement + "d"},
                    BadBytes{"\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
                    BadBytes{"\xc0\x80", kReplacement + kReplacement},
                    BadBytes{"\xe0\x80\x80", kReplacement + kReplacement + kReplacement},
                    BadBytes{"\xf4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
                    BadBytes{"\xf0\x9f\x98", kReplacement + kReplacement + kReplacement},
                    BadBytes{"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"}));

TEST(StandInJsonTest, ACopyChangesApartFromTheOriginal)
{
    std::string error;
    const StandInJson original = StandInJson::parse("{\"list\":[1],\"name\":\"a\"}", &error);
    StandInJson copy = original;
    copy.set("name", "b");
    StandInJson list = original["list"];
    list.append(2);
    EXPECT_EQ(original.serialize(), "{\"list\":[1],\"name\":\"a\"}");
    EXPECT_EQ(copy.serialize(), "{\"list\":[1],\"name\":\"b\"}");
    EXPECT_EQ(list.serialize(), "[1,2]");
}

TEST(StandInJsonTest, SettingAMemberOrElementMakesAnObjectOrArray)
{
    StandInJson value("text");
    value.set("a", 1);
    EXPECT_EQ(value.serialize(), "{\"a\":1}");
    value.append(2);
    EXPECT_EQ(value.serialize(), "[2]");
    EXPECT_EQ(value.size(), 1u);
    EXPECT_TRUE(value.members().empty());
}

} // namespace
