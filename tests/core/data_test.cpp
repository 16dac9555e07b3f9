/*
 * Checks the Base64 codec and the Data field that carries bytes through JSON. encode() and
 * decode() are tested first as a pair, with fixed vectors and round trips, then decode() alone on
 * texts it must refuse, down to the exact message. The Data tests build on that: null, an empty
 * string and real bytes must stay three different things when written and read, and a decoder
 * error must come out of the JSON reader with a line and column added.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/json.h"

using namespace pimo;
using namespace pimo::model;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// An accepted text gives an empty string, which matches none of the expected messages, so wrongly
// accepting one fails the comparison.
std::string decode_error(std::string_view text) {
    auto r = data::decode(text);
    return r ? "" : r.error().message;
}

}  // namespace

TEST(Base64, EncodesTheStandardVectors) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data::encode(bytes_of(c.plain)), c.encoded);
        auto back = data::decode(c.encoded);
        ASSERT_TRUE(back) << c.encoded << ": " << back.error().message;
        EXPECT_EQ(*back, bytes_of(c.plain));
    }
    // Both symbols beyond the letters and digits, and every byte value.
    EXPECT_EQ(data::encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
    std::vector<std::uint8_t> all(256);
    // Together the 256 values use each bit pattern a byte can have, including zero and those above
    // 127.
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    auto back = data::decode(data::encode(all));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, all);
}

TEST(Base64, RoundTripsEveryLength) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (std::size_t n = 0; n < 300; ++n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        const std::string text = data::encode(bytes);
        // Three bytes become four symbols and a partial group is padded to a full one: 4 bytes
        // give 6 / 3 * 4 = 8.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        auto back = data::decode(text);
        ASSERT_TRUE(back) << n << ": " << back.error().message;
        EXPECT_EQ(*back, bytes);
    }
}

// Only the text encoding would give is accepted, with the decoder's four messages.
TEST(Base64, RefusesEveryNonCanonicalText) {
    // Offsets count bytes from zero. The last-symbol rows concern bits that carry no data: one
    // byte needs 8 of the 12 bits in two symbols, so the low four of the second must be zero. "g"
    // is 32 and passes; "h" is 33 and is refused, reported by its character code 104.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        // Bytes outside the alphabet: the value of the byte, then its index.
        {"Zm$v", "Invalid symbol 36, offset 2."},
        {"Z$9vZm9v", "Invalid symbol 36, offset 1."},
        {"Zm9vZm$v", "Invalid symbol 36, offset 6."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm9v Zm9v", "Invalid symbol 32, offset 4."},
        {"Zm-_", "Invalid symbol 45, offset 2."},
        {"Zm9v\xC3\xA9Zg", "Invalid symbol 195, offset 4."},
        // "=" anywhere but the end of the last quad.
        {"Zg==Zm9v", "Invalid symbol 61, offset 2."},
        {"Zg===", "Invalid symbol 61, offset 2."},
        {"=AAA", "Invalid symbol 61, offset 0."},
        {"Z=AA", "Invalid symbol 61, offset 1."},
        {"Zg=A", "Invalid symbol 61, offset 2."},
        {"Zm9v====", "Invalid symbol 61, offset 4."},
        // Unused low bits of the last symbol set.
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vYh==", "Invalid last symbol 104, offset 5."},
        // One symbol left over.
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        // Padding missing or too short.
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zm9vYg=", "Invalid padding"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.message) << c.text;
}

TEST(Base64, TheEmptyTextIsNoBytes) {
    auto r = data::decode("");
    // An error and an empty result would look alike without this check.
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
}

TEST(DataField, WritesBase64OrNull) {
    json::Writer w;
    w.begin_array();
    // A Data without a value is written as null, while one holding an empty buffer is written as
    // an empty string.
    data::serialize(w, Data());
    data::serialize(w, Data(Data::Buffer{}));
    data::serialize(w, Data(bytes_of("foobar")));
    w.end_array();
    EXPECT_EQ(w.take(), R"([null,"","Zm9vYmFy"])");
}

TEST(DataField, ReadsNullEmptyAndBytesIntoNewBuffers) {
    json::Reader r(R"([null, "", "Zm9vYmE="])");
    ASSERT_TRUE(r.begin_array());
    // The first field starts with bytes in it, so reading null must clear it and not merely leave
    // it alone.
    Data none(bytes_of("stale")), empty, some;
    ASSERT_TRUE(r.next_element() && data::deserialize(r, none));
    EXPECT_FALSE(none.has_value());
    ASSERT_TRUE(r.next_element() && data::deserialize(r, empty));
    EXPECT_TRUE(empty.has_value());
    EXPECT_EQ(empty.size(), 0u);
    ASSERT_TRUE(r.next_element() && data::deserialize(r, some));
    EXPECT_EQ(std::vector<std::uint8_t>(some.bytes().begin(), some.bytes().end()), bytes_of("fooba"));
    // The field is the sole owner of the buffer it was read into.
    EXPECT_EQ(some.buffer().use_count(), 1);
    // next_element() has to report the end of the array before end_array() closes it, and finish()
    // then confirms that nothing follows.
    EXPECT_TRUE(!r.next_element() && r.end_array() && r.finish());
}

// The column is that of the closing quote and counts JSON source, while the offset counts the
// unescaped text. In the third row the escape takes two columns but is one byte, so offset 4 goes
// with column 8. A value of the wrong type is reported where it starts.
TEST(DataField, DecoderErrorsCarryThePositionOfTheString) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"("QQ")", "Invalid padding at line 1 column 4"},
        {R"(  "Zm$v")", "Invalid symbol 36, offset 2. at line 1 column 8"},
        {R"("Zm9v\n")", "Invalid symbol 10, offset 4. at line 1 column 8"},
        {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
        {"[]", "invalid type: sequence, expected a string at line 1 column 1"},
    };
    for (const auto& c : cases) {
        json::Reader r(c.json);
        Data d;
        EXPECT_FALSE(data::deserialize(r, d)) << c.json;
        EXPECT_EQ(r.error().message, c.message) << c.json;
    }
}
