#pragma once
// The steps of drawing a picture note into the export, apart for testing.

#include <cstdint>
#include <span>
#include <vector>

namespace pimo::png {

// Resamples 8-bit RGBA pixels (not premultiplied) to a new size with a separable
// triangle filter: vertically first, then horizontally. Sizes are at least 1.
std::vector<std::uint8_t> resample(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t to_width, std::uint32_t to_height);

// The size a picture is drawn at in a note's box: scaled to fit, enlarged when
// smaller, each side rounded and at least 1.
struct FittedSize {
    std::uint64_t width = 1;
    std::uint64_t height = 1;
};
FittedSize fit(std::uint32_t width, std::uint32_t height, float box_width, float box_height);

}  // namespace pimo::png
