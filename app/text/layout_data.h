#pragma once
// What a TextLayout holds, for the files that make it (layout.cpp) and keep it
// (layout_cache.cpp): its paragraphs, each laid out on its own and placed, in
// chunks that layouts of the same text before and after an edit share.
// Lines are not copied out of the paragraphs; a line is made when it is asked for.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/text/layout.h"
#include "app/text/paragraph.h"

namespace pimo::layout {

// A laid-out paragraph where it stands in its chunk: `start`, `first_line` and
// `y` count from the chunk's first paragraph.
struct PlacedParagraph {
    std::shared_ptr<const Paragraph> paragraph;
    std::size_t start = 0;       // its first byte, from the chunk's first byte
    std::size_t first_line = 0;  // the index of its first line, from the chunk's first line
    double y = 0.0;              // the top of its first line, from the chunk's top
    float x = 0.0f;              // inset and list indent; each line adds its alignment
    std::optional<Marker> marker;
    std::uint32_t number = 0;  // the list counter its marker shows; 0 when it is not numbered
    std::uint8_t list = 0;     // whose list marker it carries: 0 none, 1 the base format's, 2 its first run's
    bool kept = false;         // whether the paragraph cache keeps it too
};

// A few dozen paragraphs that follow each other, placed relative to the first.
// Layouts share the chunks an edit did not touch, each placing them where they
// stand now: a key in a long note copies the chunk it changed, not every
// paragraph of the note.
struct Chunk {
    std::vector<PlacedParagraph> paragraphs;
    std::size_t lines = 0;
    double height = 0.0;   // all its paragraphs together
    float tallest = 0.0f;  // the greatest line height
    std::size_t bytes = 0;  // what it owns as the cache charges it
};

// How many paragraphs a chunk holds when a layout makes them: a long note's
// layout holds one chunk in this many paragraphs, and a key copies at most
// about half again as many.
inline constexpr std::size_t chunk_paragraphs = 64;

// A chunk where it stands in a layout. Positions are kept in double: the sums
// of float heights are exact in it, so a chunk's top plus a paragraph's place in
// it is the paragraph's top however the paragraphs were cut into chunks.
struct PlacedChunk {
    std::shared_ptr<const Chunk> chunk;
    std::size_t start = 0;       // the first byte of its first paragraph
    std::size_t first_line = 0;  // the index of its first line
    double y = 0.0;              // the top of its first line
};

// A paragraph of a layout: its chunk and its index in it.
struct ParagraphIndex {
    std::size_t chunk = 0;
    std::size_t index = 0;
    friend auto operator<=>(const ParagraphIndex&, const ParagraphIndex&) = default;
};

// A paragraph with its place in the whole text.
struct ParagraphPlace {
    const PlacedParagraph* held = nullptr;
    std::size_t start = 0;
    std::size_t first_line = 0;
    double y = 0.0;

    const Paragraph& paragraph() const { return *held->paragraph; }
    std::size_t end() const { return start + held->paragraph->lines.back().end; }
};

// The parameters that are the same for a text before and after an edit.
struct LayoutSetting {
    model::TextFormat format;
    std::optional<Color> ink;
    float width = 0.0f, inset_x = 0.0f, inset_y = 0.0f, zoom = 1.0f;
    bool todo = false, checked = false, wrap = true;

    static LayoutSetting of(const LayoutParams& p) {
        return {p.format, p.ink, p.width, p.inset_x, p.inset_y, p.zoom, p.todo, p.checked, p.wrap};
    }
    friend bool operator==(const LayoutSetting&, const LayoutSetting&) = default;
    bool matches(const LayoutParams& p) const {
        return width == p.width && inset_x == p.inset_x && inset_y == p.inset_y && zoom == p.zoom && todo == p.todo &&
               checked == p.checked && wrap == p.wrap && ink == p.ink && format == p.format;
    }
};

// What a layout was made of, but for the text and the runs themselves: a
// caller that tells how its text changed since is checked against this.
struct MadeOf {
    LayoutSetting setting;
    std::optional<ByteRange> marked;
    std::size_t text_size = 0;
    std::size_t run_count = 0;  // 0: the base format over the whole text
};

struct TextLayout::Data {
    std::vector<PlacedChunk> chunks;
    // A copy of the text, kept only while told changes are checked against it.
    std::optional<std::string> text;
    std::size_t line_count = 0;
    float height = 0.0f;
    float zoom = 1.0f;
    float tallest = 0.0f;  // the greatest line height
    MadeOf made;

    bool empty() const { return chunks.empty(); }
    ParagraphPlace place(ParagraphIndex at) const {
        const PlacedChunk& c = chunks[at.chunk];
        const PlacedParagraph& p = c.chunk->paragraphs[at.index];
        return {&p, c.start + p.start, c.first_line + p.first_line, c.y + p.y};
    }
    // The paragraph after this one; {chunks.size(), 0} after the last.
    ParagraphIndex next(ParagraphIndex at) const {
        return ++at.index < chunks[at.chunk].chunk->paragraphs.size() ? at : ParagraphIndex{at.chunk + 1, 0};
    }
};

// How a run looks to the layout: its format and whether it carries a link.
struct RunLook {
    model::TextFormat format;
    bool link = false;
};

// A run of an earlier layout's text, its look by index into a table of looks:
// long notes' layouts are kept with their runs in this form, which is copied
// and compared without copying formats and links.
struct KeyRun {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t look = 0;
};

// A layout made before with the same parameters except the text, its runs and
// the marked range: the paragraphs its change did not touch are taken from it.
// Its text and runs are either the cache's copies or what the caller told of
// its change (`told`, checked by `fits`).
struct EarlierLayout {
    std::string_view text;
    std::span<const KeyRun> runs;  // empty: the base format over the whole text
    std::span<const RunLook> looks;
    const TextChange* told = nullptr;
    const TextLayout::Data* data = nullptr;
};

// Whether a caller's change can be taken as the difference between its earlier
// layout and the parameters: made with the same settings, and the change agrees
// with both texts' lengths, both runs and the hard breaks where it ends.
bool fits(const TextChange& change, const LayoutParams& params);

// How many runs at the front and at the back (moved by the change in length)
// the new text shares with the earlier one.
struct SharedRuns {
    std::size_t front = 0;
    std::size_t back = 0;
};

// Lays out the whole text, the paragraphs it must lay out through the paragraph
// cache, the others (when there is an earlier layout) taken from the earlier one
// with the chunks that hold them.
std::shared_ptr<const TextLayout::Data> lay_out(const LayoutParams& params, const EarlierLayout* earlier = nullptr,
                                                SharedRuns* shared = nullptr);

// What the layout owns, in bytes, as the cache charges it: its chunks, with the
// paragraphs in them that the paragraph cache does not keep.
std::size_t data_bytes(const TextLayout::Data& data);

// The bytes a laid-out paragraph holds.
std::size_t paragraph_bytes(const Paragraph& paragraph);

}  // namespace pimo::layout
