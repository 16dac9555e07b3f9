#pragma once
// Attachment bytes in JSON: strict standard Base64 (RFC 4648 alphabet with "+" and
// "/", "=" padding to a multiple of four, no line breaks), and the field hooks that
// write and read a note container's "data".
//
// Decoding refuses every text that encoding would not have produced, with one of:
//   "Invalid symbol {byte}, offset {index}."       a byte outside the alphabet, or "=" too early
//   "Invalid last symbol {byte}, offset {index}."  unused low bits of the last symbol not zero
//   "Invalid input length: {length}"               one symbol left over after the last quad
//   "Invalid padding"                              "=" padding missing or superfluous
// Byte values and indexes are decimal; indexes count from 0.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/model.h"

namespace pimo::model::data {

std::string encode(std::span<const std::uint8_t> bytes);
// Appends the Base64 text of the bytes, without quotes.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

Result<Data::Buffer> decode(std::string_view text);

// Writes the Base64 text as a JSON string, or null when there are no bytes.
void serialize(json::Writer& writer, const Data& data);
// Reads null (no bytes) or a Base64 string into a new shared buffer; a decoding error
// becomes the reader's error at the end of the string.
bool deserialize(json::Reader& reader, Data& out);

}  // namespace pimo::model::data
