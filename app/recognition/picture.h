#pragma once
// Pictures handed to the text recogniser. They come from the document, so they
// are untrusted: the format and pixel size are read from the header (by the
// picture-file reader every picture goes through), checked, and only then is
// the picture decoded, by a decoder chosen for that format alone.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <QImage>

#include "app/export/picture_file.h"

namespace pimo::ocr {

struct PictureHeader {
    png::PictureKind format = png::PictureKind::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PictureHeader&, const PictureHeader&) = default;
};

// Larger pictures are refused before anything is decoded.
inline constexpr std::uint64_t kMaxPicturePixels = 64ULL * 1024 * 1024;
// Larger pictures are scaled down to about this many pixels before reading: the
// recogniser gains nothing from more, and its time grows with the pixel count.
inline constexpr std::uint64_t kReadPixels = 8'000'000;

// The format (PNG, JPEG or WebP) and pixel size named by the picture's leading bytes.
std::expected<PictureHeader, std::string> read_header(std::span<const std::uint8_t> bytes);

// The picture as 8-bit grey pixels on white (transparency flattened), at most
// about `kReadPixels` in size; or why it cannot be read.
std::expected<QImage, std::string> decode_for_reading(std::span<const std::uint8_t> bytes);

}  // namespace pimo::ocr
