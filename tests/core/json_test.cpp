/*
 * Pins down the exact text json::Writer produces and the values and error messages json::Reader
 * gives. Small helpers write one value, or read over one, so that tables of cases can compare text
 * with text; typed reads and the step-by-step walk through containers drive the reader directly.
 * Several writer tests pass their output back through the reader, so a fault in either side can
 * fail them. Reader calls return false on failure and keep the first error, which is what lets the
 * tests chain them with && in the order of the input. Error positions are compared as well, with
 * columns counted in bytes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"

using namespace pimo;

namespace {

std::string written_float(float v) {
    json::Writer w;
    w.float32(v);
    return w.take();
}

std::string written_double(double v) {
    json::Writer w;
    w.float64(v);
    return w.take();
}

std::string written_string(std::string_view s) {
    json::Writer w;
    w.string(s);
    return w.take();
}

// Reads over one whole value; the error message, or "" when it reads.
std::string skip_error(std::string_view text) {
    json::Reader r(text);
    // finish() has to follow the value: in "1 2" the first value is fine by itself, and only
    // finish() reports the "2" as trailing characters.
    if (r.skip_value() && r.finish()) return "";
    return r.error().message;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Writer

TEST(JsonWriter, IsCompactAndPlacesCommas) {
    json::Writer w;
    w.begin_object();
    w.key("a");
    w.int64(-5);
    w.key("b");
    w.begin_array();
    w.uint64(18446744073709551615ull);
    w.boolean(true);
    w.boolean(false);
    w.null();
    // Empty containers stand between siblings to show that opening one starts a fresh comma state
    // and closing it brings the outer one back. The result is null,{},[],"x" with no comma missing
    // or doubled.
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.string("x");
    w.end_array();
    // key_text() escapes what it is given, so the quote inside this key comes out as \" in the
    // text.
    w.key_text("c\"d");
    w.float32(0.5f);
    w.end_object();
    EXPECT_EQ(w.take(), R"({"a":-5,"b":[18446744073709551615,true,false,null,{},[],"x"],"c\"d":0.5})");
    // The writer starts over after take().
    w.begin_array();
    w.end_array();
    EXPECT_EQ(w.take(), "[]");
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
    struct Case {
        // A std::string, because one input holds a NUL byte. That case passes its length, 3, since
        // a plain C string would end at the NUL.
        std::string in;
        std::string out;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b\x1b", R"("\u000b\u001b")"},
        {"a/b</script>", R"("a/b</script>")"},
        {"\x7f", "\"\x7f\""},
        {"café 😀 日本語", "\"café 😀 日本語\""},
        // Long enough for the eight-byte fast path, with the escape late in the word.
        {"abcdefghijklmno\"pqrstuvwxyz\n", R"("abcdefghijklmno\"pqrstuvwxyz\n")"},
    };
    for (const auto& c : cases) EXPECT_EQ(written_string(c.in), c.out) << c.in;
}

TEST(JsonWriter, LongStringsWithManyEscapes) {
    // Longer than one slice of the writer, every byte escaped six-fold.
    std::string s(10'000, '\x01');
    s += "end";
    std::string expected = "\"";
    for (int i = 0; i < 10'000; ++i) expected += "\\u0001";
    expected += "end\"";
    EXPECT_EQ(written_string(s), expected);
    json::Reader r(expected);
    std::string back;
    ASSERT_TRUE(r.read_string(back));
    EXPECT_EQ(back, s);

    // Keys enter the writer through their own call, so the same long text is tried there too. The
    // short key after it shows that the comma and colon are still placed correctly once a long key
    // has been written.
    json::Writer keys;
    keys.begin_object();
    keys.key_text(s);
    keys.int64(1);
    keys.key_text("b");
    keys.null();
    keys.end_object();
    EXPECT_EQ(keys.take(), "{" + expected + R"(:1,"b":null})");
}

// The float text: the fewest digits that read back, plain decimal from 1e-5 up to
// (not including) 1e16, an exponent outside that range.
TEST(JsonWriter, FloatTextTable) {
    // The cases sit on the edges of the format: 1e-5 and 1e15 are still plain decimals, 1e-6 and
    // 1e16 take an exponent. 16777216 is 2^24, above which floats no longer hold each whole
    // number, so its neighbours here are 16777215 and 16777218. Negative zero keeps its sign, and
    // NaN and the infinities become null because JSON has no number for them.
    struct Case {
        float in;
        const char* out;
    } cases[] = {
        {48.0f, "48.0"},
        {0.1f, "0.1"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {-2.5f, "-2.5"},
        {16.0f, "16.0"},
        {123456.7f, "123456.7"},
        {16777215.0f, "16777215.0"},
        {-16777215.0f, "-16777215.0"},
        {16777216.0f, "16777216.0"},
        {16777218.0f, "16777218.0"},
        {1e10f, "10000000000.0"},
        {0.00001f, "0.00001"},
        {0.000012345f, "0.000012345"},
        {0.000001f, "1e-6"},
        {1e15f, "1000000000000000.0"},  // the float is 999999986991104, shortest text 1e15
        {1e16f, "1e16"},
        {1.5e17f, "1.5e17"},
        {FLT_MAX, "3.4028235e38"},
        {-FLT_MAX, "-3.4028235e38"},
        {FLT_MIN, "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(written_float(c.in), c.out) << c.out;
}

TEST(JsonWriter, DoubleTextTable) {
    // The same layout rules with double precision: 1.0 / 3.0 needs sixteen digits.
    // 9007199254740992 is 2^53, the double's counterpart of 2^24, and it is still written in full
    // because it is below 1e16.
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e15, "1000000000000000.0"},
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {-4503599627370497.0, "-4503599627370497.0"},
        {1e16, "1e16"},
        {DBL_MAX, "1.7976931348623157e308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-0.0, "-0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(written_double(c.in), c.out) << c.out;
}

// Every finite float written and read back is the same bits: random patterns over the
// whole range (subnormals included) and the edges.
TEST(JsonWriter, FloatsReadBackBitForBit) {
    // A fixed seed makes a failing pattern come up again on the next run. The listed patterns are
    // both zeros, the smallest and largest subnormals, the smallest normal, the largest finite
    // value with either sign, 1.0 with its next neighbour, and 2^24.
    std::mt19937 rng(12345);
    std::vector<std::uint32_t> patterns = {0x00000000u, 0x80000000u, 0x00000001u, 0x007FFFFFu, 0x00800000u,
                                           0x7F7FFFFFu, 0xFF7FFFFFu, 0x3F800000u, 0x3F800001u, 0x4B800000u};
    for (int i = 0; i < 200'000; ++i) patterns.push_back(rng());
    for (std::uint32_t bits : patterns) {
        const float v = std::bit_cast<float>(bits);
        // Random bits can form a NaN or an infinity. Those are written as null, not as a number,
        // so they have no round trip to check.
        if (!std::isfinite(v)) continue;
        const std::string text = written_float(v);
        json::Reader r(text);
        float back = 0;
        ASSERT_TRUE(r.read_f32(back) && r.finish()) << text;
        // Compared as bits because == treats 0.0 and -0.0 as equal and would miss a lost sign.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text;
    }
}

// Whole numbers are written as their digits and ".0", and read back exactly.
TEST(JsonWriter, WholeFloatsAreTheirDigits) {
    // Whole numbers of magnitude up to 2^24 fit a float exactly, so the cast loses nothing and
    // std::to_string gives the right digits. The odd step of 997 cuts some 33.5 million values to
    // about 34,000 and still visits both even and odd ones.
    for (std::int64_t i = -(1 << 24); i <= (1 << 24); i += 997) {
        const float v = static_cast<float>(i);
        const std::string text = written_float(v);
        EXPECT_EQ(text, std::to_string(i) + ".0");
        json::Reader r(text);
        float back;
        ASSERT_TRUE(r.read_f32(back));
        ASSERT_EQ(back, v);
    }
}

// The text holds no more significant digits than the shortest decimal that reads back.
TEST(JsonWriter, FloatTextIsShortest) {
    // Counts from the first nonzero digit to the last and stops at the exponent, so zeros that
    // only fill out the plain decimal form do not count. "1000000000000000.0" gives 1 and
    // "16777215.0" gives 8. Text made of zeros alone counts as one digit.
    auto significant_digits = [](const std::string& text) {
        std::string digits;
        for (char c : text) {
            if (c == 'e') break;
            if (c >= '0' && c <= '9') digits.push_back(c);
        }
        const auto first = digits.find_first_not_of('0');
        if (first == std::string::npos) return 1;
        return static_cast<int>(digits.find_last_not_of('0') - first + 1);
    };
    std::mt19937 rng(7);
    for (int i = 0; i < 20'000; ++i) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (!std::isfinite(v) || v == 0) continue;
        // Nine significant digits are enough to bring back any finite float, so 9 is a sound upper
        // bound for the search.
        int shortest = 9;
        char buf[64];
        for (int precision = 1; precision <= 9; ++precision) {
            // %e prints one digit before the point, so precision - 1 digits after it make
            // precision digits in all. The loop goes upwards, so the first text that strtof turns
            // back into v has the fewest digits this way of printing can reach.
            std::snprintf(buf, sizeof buf, "%.*e", precision - 1, static_cast<double>(v));
            if (std::strtof(buf, nullptr) == v) {
                shortest = precision;
                break;
            }
        }
        // At most, and not equal: printf gives only the nearest decimal of each length. At a power
        // of two the range of decimals that read back is lopsided, so the nearest one can fall
        // outside while one slightly farther away still works, and the writer may then need fewer
        // digits than this search.
        ASSERT_LE(significant_digits(written_float(v)), shortest) << written_float(v) << " vs " << buf;
    }
}

// ---------------------------------------------------------------------------------
// Reader: errors and their positions

TEST(JsonReader, SyntaxErrorsWithTheirPositions) {
    struct Case {
        // A std::string so that the case with a raw NUL inside quotes can pass its full length of
        // 4.
        std::string in;
        // Text that stops early says EOF and names what was still open, while a wrong byte says
        // what was expected in its place. So "nul" is an EOF and "nulx" is "expected ident".
        const char* message;
    } cases[] = {
        // The end of the text inside a value.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        // Tokens JSON does not allow there.
        {"x", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"nulx", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trUe", "expected ident at line 1 column 3"},
        {"falsy", "expected ident at line 1 column 5"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1, ]", "trailing comma at line 1 column 5"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[[1,],2]", "trailing comma at line 1 column 5"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"[1]x", "trailing characters at line 1 column 4"},
        // Strings.
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\udfff\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string("\"a\0\"", 4), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        // A raw line break in a string is named as the start of the next line.
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        // Bytes that are not UTF-8: in strings, and anywhere else.
        {"\"a\xC3\x28\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xC0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[1]\xC3\xA9", "trailing characters at line 1 column 4"},
        // Numbers.
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.a", "invalid number at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"[1e-]", "invalid number at line 1 column 5"},
        // Positions across lines: columns count bytes from 1 on each line.
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"{}\n\n  x", "trailing characters at line 3 column 3"},
        {"{\n  \"a\": trux\n}", "expected ident at line 2 column 11"},
        // A line break that is itself the offending byte is named as column 0 of the next line.
        {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
        {"[\"é\" 1]", "expected `,` or `]` at line 1 column 7"},
    };
    // Malformed UTF-8 in a string is reported at the first byte of the bad sequence, not where
    // decoding gave up: after the quote and the "a", the lone \xC3 is column 3. Counting bytes
    // also explains the last case, where é takes two of them and puts the 1 at column 7.
    for (const auto& c : cases) EXPECT_EQ(skip_error(c.in), c.message) << c.in;
}

TEST(JsonReader, AcceptsWellFormedValues) {
    // skip_value() checks form, not range or meaning. 1e400 and integers beyond 64 bits pass here,
    // although a typed read of 1e400 fails, and a repeated key is no error at this level.
    for (const char* text :
         {"null", "true", "false", "0", "-0", "12", "-12.5e-3", "1E+2", "1e400", "\"\"", "\"\\u0000\"", "[]",
          "{}", " [ 1 , { \"a\" : [ ] } ] \n\t\r", "{\"a\":1,\"a\":2}", "\"\\ud83d\\ude00\"", "[\"\\/\"]",
          "\"é😀\"", "18446744073709551616", "-9223372036854775809"}) {
        EXPECT_EQ(skip_error(text), "") << text;
    }
}

TEST(JsonReader, DecodesStrings) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "Aé€"},
        {R"("\ud83d\ude00")", "😀"},
        {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
        {R"("\u0000")", std::string(1, '\0')},
        {"\"raw ünïcödé 日本語 😀\"", "raw ünïcödé 日本語 😀"},
        {R"("mixed \"escape\" after a long plain run of text")", "mixed \"escape\" after a long plain run of text"},
    };
    for (const auto& c : cases) {
        json::Reader r(c.in);
        std::string s;
        ASSERT_TRUE(r.read_string(s)) << c.in << ": " << r.error().message;
        EXPECT_EQ(s, c.out) << c.in;
        EXPECT_TRUE(r.finish());
    }
}

// ---------------------------------------------------------------------------------
// Reader: depth

TEST(JsonReader, ReadsDownTo127LevelsAndRefusesThe128th) {
    for (const char* open : {"[", "{\"k\":"}) {
        const bool object = open[0] == '{';
        auto nested = [&](int levels) {
            std::string s;
            for (int i = 0; i < levels; ++i) s += open;
            // A key needs a value, so the innermost object holds 0, while the innermost array can
            // stay empty.
            if (object) s += "0";
            for (int i = 0; i < levels; ++i) s += object ? "}" : "]";
            return s;
        };
        EXPECT_EQ(skip_error(nested(127)), "") << open;
        // Bytes per level: {"k": is five and [ is one. The opener refused is the 128th, so 127
        // full levels come before it and its bracket is the next byte: column 127 * 1 + 1 = 128
        // for arrays and 127 * 5 + 1 = 636 for objects.
        const std::size_t width = object ? 5 : 1;
        EXPECT_EQ(skip_error(nested(128)),
                  "recursion limit exceeded at line 1 column " + std::to_string(127 * width + 1))
            << open;
    }
}

TEST(JsonReader, DeepNestingFailsWithoutExhaustingTheStack) {
    const std::string deep(1'000'000, '[');
    // The column shows that the reader stops at the 128th bracket and does not go down through the
    // other 999,872.
    EXPECT_EQ(skip_error(deep), "recursion limit exceeded at line 1 column 128");
    std::string mixed;
    for (int i = 0; i < 200'000; ++i) mixed += "{\"a\":[";
    // Objects and arrays share one count. Each {"a":[ is two levels in six bytes, so the 128th
    // level is the array of the 64th group, at column 64 * 6 = 384.
    EXPECT_EQ(skip_error(mixed), "recursion limit exceeded at line 1 column 384");
}

TEST(JsonReader, DepthIsRegainedAfterEachContainer) {
    // Many sibling containers, each 100 deep: the limit is on nesting, not on count.
    std::string one(100, '[');
    one += std::string(100, ']');
    std::string text = "[";
    // The outer list adds one level, so the depth peaks at 101 although 5,001 containers are
    // opened. If closing one did not give its level back, the second sibling would already go past
    // the limit.
    for (int i = 0; i < 50; ++i) text += (i ? "," : "") + one;
    text += "]";
    EXPECT_EQ(skip_error(text), "");
}

// ---------------------------------------------------------------------------------
// Reader: typed values

TEST(JsonReader, TypeErrorsNameWhatWasFound) {
    // A scalar of the wrong type is reported at its last byte, a container at its opening bracket,
    // since its contents are not read. Floats appear in these messages as plain decimals whatever
    // their size, so 1e-7 shows as 0.0000001 where the writer would use an exponent. Malformed
    // text and 1e400 give their own errors before the type is considered.
    struct Case {
        const char* in;
        const char* message;
    } cases[] = {
        {"null", "invalid type: null, expected a boolean at line 1 column 4"},
        {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {"-7", "invalid type: integer `-7`, expected a boolean at line 1 column 2"},
        {"-0", "invalid type: integer `0`, expected a boolean at line 1 column 2"},
        {"1.5", "invalid type: floating point `1.5`, expected a boolean at line 1 column 3"},
        {"1e2", "invalid type: floating point `100.0`, expected a boolean at line 1 column 3"},
        {"-0.0", "invalid type: floating point `-0.0`, expected a boolean at line 1 column 4"},
        {"1e21", "invalid type: floating point `1000000000000000000000.0`, expected a boolean at line 1 column 4"},
        {"1e-7", "invalid type: floating point `0.0000001`, expected a boolean at line 1 column 4"},
        {"\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 8"},
        {"[true]", "invalid type: sequence, expected a boolean at line 1 column 1"},
        {" {}", "invalid type: map, expected a boolean at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"nil", "expected ident at line 1 column 2"},
        {"?", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        json::Reader r(c.in);
        bool b;
        EXPECT_FALSE(r.read_bool(b)) << c.in;
        EXPECT_EQ(r.error().message, c.message) << c.in;
    }
}

TEST(JsonReader, IntegersWithinTheirRange) {
    // An integer outside the target's range is an "invalid value", but a number with a fraction or
    // an exponent is an "invalid type", even 1.0 or 1e0. Integers that fit neither signed nor
    // unsigned 64 bits count as floating point too: 9223372036854775808 still fits unsigned and is
    // an invalid value for i64, while 18446744073709551616, which is 2^64, is an invalid type. -0
    // is the integer 0 and therefore reads as unsigned.
    struct Case {
        const char* in;
        char type;  // 'i' i32, 'I' i64, 'u' u32, 'b' u8
        const char* message;  // "" when it reads
    } cases[] = {
        {"2147483647", 'i', ""},
        {"-2147483648", 'i', ""},
        {"2147483648", 'i', "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        {"-2147483649", 'i', "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        {"1.0", 'i', "invalid type: floating point `1.0`, expected i32 at line 1 column 3"},
        {"1e0", 'i', "invalid type: floating point `1.0`, expected i32 at line 1 column 3"},
        {"\"1\"", 'i', "invalid type: string \"1\", expected i32 at line 1 column 3"},
        {"9223372036854775807", 'I', ""},
        {"-9223372036854775808", 'I', ""},
        {"9223372036854775808", 'I', "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        {"18446744073709551616", 'I',
         "invalid type: floating point `18446744073709551616.0`, expected i64 at line 1 column 20"},
        {"-9223372036854775809", 'I',
         "invalid type: floating point `-9223372036854775808.0`, expected i64 at line 1 column 20"},
        {"4294967295", 'u', ""},
        {"4294967296", 'u', "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"-1", 'u', "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"-0", 'u', ""},
        {"255", 'b', ""},
        {"256", 'b', "invalid value: integer `256`, expected u8 at line 1 column 3"},
        {"true", 'b', "invalid type: boolean `true`, expected u8 at line 1 column 4"},
    };
    for (const auto& c : cases) {
        json::Reader r(c.in);
        bool ok = false;
        std::int32_t i32;
        std::int64_t i64;
        std::uint32_t u32;
        std::uint8_t u8;
        switch (c.type) {
            case 'i': ok = r.read_i32(i32); break;
            case 'I': ok = r.read_i64(i64); break;
            case 'u': ok = r.read_u32(u32); break;
            default: ok = r.read_u8(u8); break;
        }
        EXPECT_EQ(ok, c.message[0] == '\0') << c.in;
        // error() is consulted only after a failed read; a successful one is compared as the empty
        // string the table uses.
        EXPECT_EQ(ok ? "" : r.error().message, c.message) << c.in;
    }
    json::Reader r("[-9223372036854775808,-2147483648,4294967295]");
    std::int64_t a;
    std::int32_t b;
    std::uint32_t c;
    // The last next_element() returns false because the list is over, not because of an error.
    // end_array() then closes the list, and finish() checks that nothing follows. Here each limit
    // value is ended by a comma or a bracket and not by the end of the text.
    ASSERT_TRUE(r.begin_array() && r.next_element() && r.read_i64(a) && r.next_element() && r.read_i32(b) &&
                r.next_element() && r.read_u32(c) && !r.next_element() && r.end_array() && r.finish());
    EXPECT_EQ(a, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(b, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(c, 4294967295u);
}

TEST(JsonReader, FloatsRoundOnceToTheNearest32BitValue) {
    // Size has two thresholds: a number too large for a float but within a double's range becomes
    // infinity, as 1e39 and 1e300 do, while one beyond a double, as 1e400, is an error. Numbers
    // too small become zero and do not fail. In the last case the halfway point is 1 + 2^-24 =
    // 1.000000059604644775390625, and the text adds one more digit to it.
    struct Case {
        const char* in;
        float out;
    } cases[] = {
        {"10", 10.0f},
        {"-3", -3.0f},
        {"0.1", 0.1f},
        {"16777217", 16777216.0f},  // an integer rounds like any number
        {"3.4028235e38", FLT_MAX},
        {"3.4028235677973366e38", FLT_MAX},  // just under halfway to the next power: still FLT_MAX
        {"1e39", std::numeric_limits<float>::infinity()},
        {"-1e39", -std::numeric_limits<float>::infinity()},
        {"1e300", std::numeric_limits<float>::infinity()},
        {"1.4e-45", std::numeric_limits<float>::denorm_min()},
        {"1e-50", 0.0f},
        {"1e-400", 0.0f},
        {"0e999999999", 0.0f},
        // Just above halfway between 1 and the next float: rounding through a double
        // would land exactly halfway and tie down to 1.
        {"1.0000000596046447753906251", std::nextafter(1.0f, 2.0f)},
    };
    for (const auto& c : cases) {
        json::Reader r(c.in);
        // Starts at a value no case expects, so a read that succeeds without storing anything is
        // caught.
        float v = -1;
        ASSERT_TRUE(r.read_f32(v)) << c.in << ": " << r.error().message;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(c.out)) << c.in;
    }
    json::Reader negative_zero("-1e-50");
    float v;
    ASSERT_TRUE(negative_zero.read_f32(v));
    // == alone would accept either zero, so the sign kept from "-1e-50" is checked with signbit.
    EXPECT_TRUE(v == 0.0f && std::signbit(v));

    json::Reader beyond("1e400");
    EXPECT_FALSE(beyond.read_f32(v));
    EXPECT_EQ(beyond.error().message, "number out of range at line 1 column 5");
    json::Reader beyond_negative("[-1.5e309]");
    ASSERT_TRUE(beyond_negative.begin_array() && beyond_negative.next_element());
    EXPECT_FALSE(beyond_negative.read_f32(v));
    EXPECT_EQ(beyond_negative.error().message, "number out of range at line 1 column 9");
    json::Reader text("\"1\"");
    EXPECT_FALSE(text.read_f32(v));
    EXPECT_EQ(text.error().message, "invalid type: string \"1\", expected f32 at line 1 column 3");

    // A 64-bit read has no step between a finite value and the error: 1e309 fails outright, where
    // 1e39 gave the 32-bit read an infinity. 1e-400 still becomes zero.
    json::Reader wide("[1e308, 1e-400, 1e309]");
    double d;
    ASSERT_TRUE(wide.begin_array() && wide.next_element() && wide.read_f64(d));
    EXPECT_EQ(d, 1e308);
    ASSERT_TRUE(wide.next_element() && wide.read_f64(d));
    EXPECT_EQ(d, 0.0);
    ASSERT_TRUE(wide.next_element());
    EXPECT_FALSE(wide.read_f64(d));
    EXPECT_EQ(wide.error().message, "number out of range at line 1 column 21");
}

// Short decimals take a quicker path than long ones; both must give the nearest float.
TEST(JsonReader, ShortAndLongDecimalsRoundAlike) {
    std::mt19937 rng(11);
    for (int i = 0; i < 100'000; ++i) {
        // Odd rounds stay below 2^24, where a float holds the digits exactly; even rounds go up to
        // eight digits and often exceed that. With 1 to 12 decimals the scale likewise passes
        // 10^10, the largest power of ten a float holds exactly.
        const std::uint32_t digits = rng() % (i % 2 ? 16'777'216u : 100'000'000u);
        const int scale = 1 + static_cast<int>(rng() % 12);
        std::string text = std::to_string(digits);
        // JSON requires a digit before the point, so short numbers are padded with zeros first.
        // With digits 42 and scale 4, three zeros give "00042", and the point placed four from the
        // end gives "0.0042".
        if (text.size() <= static_cast<std::size_t>(scale)) text.insert(0, static_cast<std::size_t>(scale) - text.size() + 1, '0');
        text.insert(text.size() - static_cast<std::size_t>(scale), 1, '.');
        if (rng() % 2) text.insert(0, 1, '-');
        float expected = 0;
        // std::from_chars rounds to the nearest float and serves as the reference for the reader's
        // result.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        json::Reader r(text);
        float v = 1;
        ASSERT_TRUE(r.read_f32(v)) << text;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(expected)) << text;
    }
}

// ---------------------------------------------------------------------------------
// Reader: the pull interface

TEST(JsonReader, WalksObjectsAndArrays) {
    json::Reader r(R"( {"name" : "x\ty", "list": [1, 2.5, null, true], "skip": {"deep": [[{}]]}, "k\u00e9y": false} )");
    ASSERT_TRUE(r.begin_object());
    std::string_view key;
    std::vector<std::string> keys;
    std::string name;
    std::vector<double> numbers;
    int nulls = 0;
    bool flag = true;
    while (r.next_key(key)) {
        keys.emplace_back(key);
        if (key == "name") {
            ASSERT_TRUE(r.read_string(name));
        } else if (key == "list") {
            ASSERT_TRUE(r.begin_array());
            while (r.next_element()) {
                json::Type t;
                // peek() tells the type and leaves the value in place, so each branch below still
                // has to consume it before the next next_element().
                ASSERT_TRUE(r.peek(t));
                if (t == json::Type::Number) {
                    double d;
                    ASSERT_TRUE(r.read_f64(d));
                    numbers.push_back(d);
                } else if (t == json::Type::Null) {
                    bool was_null;
                    ASSERT_TRUE(r.read_null(was_null));
                    nulls += was_null;
                } else {
                    ASSERT_TRUE(r.skip_value());
                }
            }
            ASSERT_TRUE(r.end_array());
        } else if (key == "kéy") {
            ASSERT_TRUE(r.read_bool(flag));
        } else {
            // A key that is not wanted still has a value to get past. skip_value() takes the whole
            // nested one, leaving the reader ready for the next key.
            ASSERT_TRUE(r.skip_value());
        }
    }
    // next_key() returns false at the end of the object and also on an error; ok() tells the two
    // apart.
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_TRUE(r.end_object());
    ASSERT_TRUE(r.finish());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "list", "skip", "kéy"}));
    EXPECT_EQ(name, "x\ty");
    EXPECT_EQ(numbers, (std::vector<double>{1, 2.5}));
    EXPECT_EQ(nulls, 1);
    EXPECT_FALSE(flag);
}

TEST(JsonReader, ReadNullLeavesOtherValuesInPlace) {
    json::Reader r("[null, \"a\"]");
    bool was_null;
    std::string s;
    ASSERT_TRUE(r.begin_array() && r.next_element() && r.read_null(was_null));
    EXPECT_TRUE(was_null);
    // The call succeeds although the value is not null, and was_null carries the answer. A caller
    // can therefore try for null first and then read the real type, as the next read does.
    ASSERT_TRUE(r.next_element() && r.read_null(was_null));
    EXPECT_FALSE(was_null);
    ASSERT_TRUE(r.read_string(s));
    EXPECT_EQ(s, "a");
    EXPECT_TRUE(!r.next_element() && r.end_array() && r.finish());
}

TEST(JsonReader, ATooLongArrayEndsWithTrailingCharacters) {
    // How a record read from an array with more elements than fields is refused.
    json::Reader r("[1, 2, 3]");
    std::int32_t a, b;
    ASSERT_TRUE(r.begin_array() && r.next_element() && r.read_i32(a) && r.next_element() && r.read_i32(b));
    // end_array() does not skip what is left: column 8 is the 3 that no read asked for.
    EXPECT_FALSE(r.end_array());
    EXPECT_EQ(r.error().message, "trailing characters at line 1 column 8");
}

TEST(JsonReader, TheFirstFailureSticks) {
    json::Reader r("[1,]");
    ASSERT_TRUE(r.begin_array());
    std::int32_t v;
    ASSERT_TRUE(r.next_element() && r.read_i32(v));
    EXPECT_FALSE(r.next_element());
    const std::string first = r.error().message;
    EXPECT_EQ(first, "trailing comma at line 1 column 4");
    // After the trailing comma, each further call returns false and leaves the message alone, even
    // fail() with a text of its own. Code can thus run on through several calls and look at the
    // error once at the end, still seeing the first cause.
    EXPECT_FALSE(r.end_array());
    EXPECT_FALSE(r.skip_value());
    EXPECT_FALSE(r.fail("something else"));
    EXPECT_FALSE(r.finish());
    EXPECT_EQ(r.error().message, first);
}

TEST(JsonReader, CustomFailuresStandAfterTheLastValue) {
    json::Reader r("{\"when\": \"yesterday\"}");
    std::string_view key;
    std::string_view value;
    ASSERT_TRUE(r.begin_object() && r.next_key(key) && r.read_string_view(value));
    // fail() adds the position itself and returns false. Column 20 is the closing quote of the
    // value just read, so a caller that rejects a value's meaning should do so before reading on.
    EXPECT_FALSE(r.fail("invalid date \"yesterday\""));
    EXPECT_EQ(r.error().message, "invalid date \"yesterday\" at line 1 column 20");
}

TEST(JsonQuoted, EscapesLikeMessagesDo) {
    EXPECT_EQ(text::quoted("abc"), "\"abc\"");
    EXPECT_EQ(text::quoted("a\"b\\c\n\r\t\x01\x7f é"), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u007f é\"");
}
