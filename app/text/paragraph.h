#pragma once
// One paragraph laid out on its own: cut into words and white space, cut again
// at run boundaries into pieces, shaped and wrapped into lines. Offsets and x
// are relative to the paragraph and its line, so a paragraph is laid out the
// same wherever it stands; the whole text's lines are put together from these
// (layout.cpp), and laid-out paragraphs are kept for reuse (layout_cache.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/text/block_memory.h"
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
    // How far before the line's start the stretch holding its first piece
    // begins (see `broken`); the largest value when it is too far to tell.
    std::uint32_t stretch_back = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    // How far the line moved since its pieces were made: a line taken from the
    // paragraph's earlier layout, after a change before it, keeps the pieces made
    // for the earlier text.
    std::ptrdiff_t moved = 0;
    float height = 0.0f;
    float align = 0.0f;  // alignment offset
    float top = 0.0f;    // y relative to the paragraph's first line
    // Whether the stretch holding its first piece (a word, a run of white space,
    // or the part of one in one formatting run) is broken between characters,
    // being wider than a line. With `stretch_back` it tells where laying the
    // paragraph out can take up again at this line.
    bool broken = false;
};

// Lines after lines share a block of pieces until it holds this many.
inline constexpr std::size_t block_pieces = 8192;

// Pieces of whole lines and the shaped texts they show. A shaped text shown by
// many pieces (a character of a word broken between characters) is kept once.
// Full blocks take their memory from `block_memory`, which keeps what a layout
// frees for the next one and takes fresh memory in huge pages where it can: a
// long paragraph laid out again needs as many blocks as its last layout holds.
struct PieceBlock {
    std::vector<KeptPiece, block_memory::Allocator<KeptPiece, block_pieces>> pieces;
    std::vector<ShapedLine> shapes;
};

struct Paragraph {
    // The pieces of all its lines, line after line, in blocks of whole lines
    // (one allocation for a few thousand pieces, not one per line): offsets
    // relative to the paragraph as it was when they were made (each line says
    // how far it moved since), x relative to the line's text. A paragraph laid
    // out again after a change shares the blocks of the lines it kept with its
    // earlier layout.
    std::vector<std::shared_ptr<const PieceBlock>> blocks;
    std::vector<ParaLine> lines;
    ParaSettings settings;  // what it was laid out with
    float height = 0.0f;    // all its lines together
    float tallest = 0.0f;   // its greatest line height
};

// Where a paragraph being laid out is what earlier layouts of paragraphs were:
// its first `same_front` bytes (text and formats) are the first bytes of
// `front`, and from `same_back` on it is `back` from `same_back - moved` to
// its end. The lines that change leaves as they were are taken from those
// layouts instead of being laid out again: a key in a long paragraph lays out
// the lines around it, not the paragraph. Either may be missing.
struct EarlierParagraph {
    const Paragraph* front = nullptr;
    std::size_t same_front = 0;
    const Paragraph* back = nullptr;
    std::size_t same_back = 0;
    std::ptrdiff_t moved = 0;
};

// Lays out one paragraph (text without hard breaks) in its runs. The lines are
// the same with or without earlier layouts to start from.
Paragraph lay_out_paragraph(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& settings,
                            const EarlierParagraph* earlier = nullptr);

// Whether two paragraphs' settings give the same lines to the same text and
// runs, the composing text aside.
bool same_lines_settings(const ParaSettings& a, const ParaSettings& b);

}  // namespace pimo::layout
