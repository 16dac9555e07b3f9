#pragma once
// How values are encoded in the columns of the notebook database, and read back.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace pimo::store {

// The ink points blob: 12 bytes per point (x, y, pressure as little-endian
// IEEE-754 32-bit floats), no header and no count.
std::vector<std::uint8_t> encode_points(std::span<const model::InkPoint> points);
// The same blob written into `out`, replacing what it held and reusing its room.
void encode_points(std::span<const model::InkPoint> points, std::vector<std::uint8_t>& out);
// Whole 12-byte groups in order; a final remainder of 1 to 11 bytes is ignored.
std::vector<model::InkPoint> decode_points(std::span<const std::uint8_t> bytes);

// A decimal `meta` value: an optional single sign, one or more ASCII digits and
// nothing else, within the 64-bit range. Anything else, or no value, reads as 0.
std::int64_t read_decimal(std::string_view text);

// Colours keep the low 32 bits of the stored integer.
inline model::Color color_from(std::int64_t stored) {
    return static_cast<model::Color>(static_cast<std::uint64_t>(stored));
}

// Codes outside an enumeration read as its everyday value.
model::BlockKind kind_from(std::int64_t stored);      // else Text
model::DrawingTool tool_from(std::int64_t stored);    // 0..7, else Pen
model::PaperStyle paper_from(std::int64_t stored);    // else Plain

}  // namespace pimo::store
