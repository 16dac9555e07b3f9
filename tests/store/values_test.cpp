/*
 * Pins down how values are turned into their stored form and back: ink points as bytes, decimal
 * text as integers, and numeric codes as colours and enum values. The tests call the conversion
 * functions directly and need no database. Most of them concern input at or just past a limit,
 * where the readers return a fallback value or drop the excess.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "store/values.h"

using namespace pimo;
using namespace pimo::store;

// Three 4-byte floats make 12 bytes per point, so two points give 24.
TEST(InkPointsBlob, IsTwelveLittleEndianBytesPerPoint) {
    const std::vector<model::InkPoint> points = {{1.0f, -2.5f, 0.5f}, {100000.0f, 0.0f, 1.0f}};
    const auto bytes = encode_points(points);
    ASSERT_EQ(bytes.size(), 24u);
    // 1.0f is 0x3F800000, written lowest byte first.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x80);
    EXPECT_EQ(bytes[3], 0x3F);
    // -2.5f is 0xC0200000.
    EXPECT_EQ(bytes[7], 0xC0);
    EXPECT_EQ(bytes[6], 0x20);
    EXPECT_EQ(decode_points(bytes), points);
}

TEST(InkPointsBlob, KeepsEveryBitPattern) {
    const float odd[] = {-0.0f, std::nextafter(0.0f, 1.0f), 3.4028235e38f, -1e-30f, INFINITY};
    std::vector<model::InkPoint> points;
    for (float f : odd) points.push_back({f, -f, f});
    const auto back = decode_points(encode_points(points));
    ASSERT_EQ(back.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Bits are compared because == treats -0.0f and 0.0f as equal and would miss a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i].x), std::bit_cast<std::uint32_t>(points[i].x));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i].y), std::bit_cast<std::uint32_t>(points[i].y));
    }
}

// An incomplete group at the end is dropped: 35 bytes hold two points and 11 spare bytes.
TEST(InkPointsBlob, ReadsWholeGroupsOnly) {
    struct Case {
        std::size_t bytes;
        std::size_t points;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{11, 0}, Case{12, 1}, Case{25, 2}, Case{35, 2}, Case{36, 3}}) {
        std::vector<std::uint8_t> blob(c.bytes, 0x41);
        EXPECT_EQ(decode_points(blob).size(), c.points) << c.bytes << " bytes";
    }
    EXPECT_TRUE(encode_points({}).empty());
}

// Malformed and overflowing text both give 0, so the result alone cannot tell them from a real
// "0". The largest int64 is read, and one more gives 0.
TEST(MetaDecimal, ReadsOnlyPlainSignedIntegers) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"17", 17},
        {"+17", 17},
        {"-17", -17},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"-9223372036854775809", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {" 5", 0},
        {"5 ", 0},
        {"5a", 0},
        {"+-5", 0},
        {"-+5", 0},
        {"++5", 0},
        {"1.0", 0},
        {"1e3", 0},
        {"0x10", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(StoredCodes, OutOfRangeReadAsTheEverydayValue) {
    EXPECT_EQ(color_from(4294967295), 4294967295u);
    EXPECT_EQ(color_from(4294967296), 0u);
    EXPECT_EQ(color_from(-1), 4294967295u);
    // Only the low 32 bits are kept, so the leading 1 disappears.
    EXPECT_EQ(color_from(0x1FF00FF00), 0xFF00FF00u);

    EXPECT_EQ(kind_from(6), model::BlockKind::Divider);
    EXPECT_EQ(kind_from(7), model::BlockKind::Text);
    EXPECT_EQ(kind_from(-1), model::BlockKind::Text);
    EXPECT_EQ(tool_from(7), model::DrawingTool::Line);
    EXPECT_EQ(tool_from(8), model::DrawingTool::Pen);
    EXPECT_EQ(tool_from(99), model::DrawingTool::Pen);
    // Code 0 is a valid tool, so the fallback for unknown codes is Pen and not the first enum
    // value.
    EXPECT_EQ(tool_from(0), model::DrawingTool::Select);
    EXPECT_EQ(paper_from(3), model::PaperStyle::Dots);
    EXPECT_EQ(paper_from(4), model::PaperStyle::Plain);
    EXPECT_EQ(paper_from(INT64_MIN), model::PaperStyle::Plain);
}
