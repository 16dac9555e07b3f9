#pragma once
// One paragraph laid out on its own: cut into words and white space, cut again
// at run boundaries into pieces, shaped and wrapped into lines. Offsets and x
// are relative to the paragraph and its line, so a paragraph is laid out the
// same wherever it stands; the whole text's lines are put together from these
// (layout.cpp), and laid-out paragraphs are kept for reuse (layout_cache.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/text/layout.h"

namespace pimo::layout {

inline float line_height_of(float font_size, float zoom) { return font_size * 1.45f * zoom; }

// A formatting run as one paragraph sees it: where it ends, relative to the
// paragraph (0 when it ends before the paragraph begins), its format and
// whether it carries a link.
struct ParaRun {
    std::uint32_t end = 0;
    const model::TextFormat* format = nullptr;
    bool link = false;
};

// Everything that decides the lines of one paragraph. The horizontal inset,
// the list indent and the vertical position are added when the paragraphs are
// put together, so a paragraph is laid out the same wherever it stands.
struct ParaSettings {
    std::optional<ByteRange> marked;  // relative to the paragraph
    std::optional<Color> ink;
    float wrap_width = 0.0f;
    float zoom = 1.0f;
    float base_size = 16.0f;
    std::int32_t alignment = 0;
    bool checked = false;
    bool wrap = true;

    friend bool operator==(const ParaSettings&, const ParaSettings&) = default;
};

struct ParaLine {
    std::uint32_t block = 0;        // the paragraph's block holding its pieces
    std::uint32_t first_piece = 0;  // its first piece in that block
    std::uint32_t piece_count = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    float height = 0.0f;
    float align = 0.0f;  // alignment offset
    float top = 0.0f;    // y relative to the paragraph's first line
};

// Lines after lines share a block of pieces until it holds this many.
inline constexpr std::size_t block_pieces = 8192;

struct Paragraph {
    // The pieces of all its lines, line after line, in blocks of whole lines
    // (one allocation for a few thousand pieces, not one per line): offsets
    // relative to the paragraph, x relative to the line's text. Blocks stay
    // below the size the heap maps on its own, so that laying a long paragraph
    // out again on every key reuses the memory the last layout freed instead of
    // touching fresh pages.
    std::vector<std::vector<Piece>> blocks;
    std::vector<ParaLine> lines;
    float height = 0.0f;   // all its lines together
    float tallest = 0.0f;  // its greatest line height
};

// Lays out one paragraph (text without hard breaks) in its runs.
Paragraph lay_out_paragraph(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& settings);

}  // namespace pimo::layout
