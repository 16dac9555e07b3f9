/*
 * Converts between model values and the blobs, text and integers kept in database columns: ink
 * points to a packed byte string and back, decimal text to a number, stored codes to enumerations.
 * The functions share no state. Reading reports no errors: input that does not fit gives a default
 * value or is left out, so damaged data still loads.
 */
#include "store/values.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace pimo::store {

namespace {

constexpr std::size_t kPointBytes = 12;

// Shifts pick the bytes, so the blob is the same whatever the host's byte order. 1.0f has the bits
// 0x3F800000 and is written as 00 00 80 3F.
void put_float(std::uint8_t* out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits >> 16);
    out[3] = static_cast<std::uint8_t>(bits >> 24);
}

float get_float(const std::uint8_t* in) {
    const std::uint32_t bits = std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 |
                               std::uint32_t{in[3]} << 24;
    return std::bit_cast<float>(bits);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::uint8_t> encode_points(std::span<const model::InkPoint> points) {
    std::vector<std::uint8_t> out;
    encode_points(points, out);
    return out;
}

void encode_points(std::span<const model::InkPoint> points, std::vector<std::uint8_t>& out) {
    // The size is set exactly, since the reader derives the point count from it; no points give an
    // empty blob.
    out.resize(points.size() * kPointBytes);
    std::uint8_t* at = out.data();
    for (const auto& p : points) {
        put_float(at, p.x);
        put_float(at + 4, p.y);
        put_float(at + 8, p.pressure);
        at += kPointBytes;
    }
}

std::vector<model::InkPoint> decode_points(std::span<const std::uint8_t> bytes) {
    // Integer division drops the remainder: 30 bytes give 2 points and the last 6 bytes are not
    // read.
    const std::size_t count = bytes.size() / kPointBytes;
    std::vector<model::InkPoint> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* at = bytes.data() + i * kPointBytes;
        out.push_back(model::InkPoint{get_float(at), get_float(at + 4), get_float(at + 8)});
    }
    return out;
}

std::int64_t read_decimal(std::string_view text) {
    std::string_view digits = text;
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus) digits.remove_prefix(1);
    // from_chars takes a minus sign itself but neither a plus nor blanks.
    const std::size_t first = !plus && !digits.empty() && digits.front() == '-' ? 1 : 0;
    // Refuses a lone sign, and also "+-5": after the plus, `first` stays 0 and the minus is not a
    // digit.
    if (digits.size() <= first || !is_digit(digits[first])) return 0;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "12a" stops before the end and a number beyond 64 bits sets `ec`; both give 0, not a partial
    // value.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

model::BlockKind kind_from(std::int64_t stored) {
    // Codes are checked before the cast: -1 and 7 both read as Text.
    return stored >= 0 && stored <= 6 ? static_cast<model::BlockKind>(stored) : model::BlockKind::Text;
}

model::DrawingTool tool_from(std::int64_t stored) {
    return stored >= 0 && stored <= 7 ? static_cast<model::DrawingTool>(stored) : model::DrawingTool::Pen;
}

model::PaperStyle paper_from(std::int64_t stored) {
    return stored >= 0 && stored <= 3 ? static_cast<model::PaperStyle>(stored) : model::PaperStyle::Plain;
}

}  // namespace pimo::store
