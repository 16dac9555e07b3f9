#pragma once
// What a TextLayout holds, for the files that make it (layout.cpp) and keep it
// (layout_cache.cpp).

#include <cstddef>
#include <memory>
#include <vector>

#include "app/text/layout.h"

namespace pimo::layout {

struct TextLayout::Data {
    std::vector<Line> lines;
    // Every line's pieces, one line after another, in blocks small enough to
    // come from the heap's free lists (a single array for a long note would be
    // fresh memory from the system on every edit).
    std::vector<std::vector<Piece>> pieces;
    float height = 0.0f;
};

// Lays out the whole text, its paragraphs through the paragraph cache.
std::shared_ptr<const TextLayout::Data> lay_out(const LayoutParams& params);

// What the layout owns beyond its paragraphs, in bytes, as the cache charges it.
std::size_t data_bytes(const TextLayout::Data& data);

}  // namespace pimo::layout
