#pragma once
// What a TextLayout holds, for the files that make it (layout.cpp) and keep it
// (layout_cache.cpp): its paragraphs, each laid out on its own and placed.
// Lines are not copied out of the paragraphs; a line is made when it is asked for.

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

struct PlacedParagraph {
    std::shared_ptr<const Paragraph> paragraph;
    std::size_t start = 0;       // its first byte in the text
    std::size_t first_line = 0;  // the index of its first line in the layout
    float y = 0.0f;              // the top of its first line
    float x = 0.0f;              // inset and list indent; each line adds its alignment
    std::optional<Marker> marker;
    std::uint32_t number = 0;  // the list counter its marker shows; 0 when it is not numbered
    std::uint8_t list = 0;     // whose list marker it carries: 0 none, 1 the base format's, 2 its first run's
    bool kept = false;         // whether the paragraph cache keeps it too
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
    std::vector<PlacedParagraph> paragraphs;
    // A copy of the text, kept only while told changes are checked against it.
    std::optional<std::string> text;
    std::size_t line_count = 0;
    float height = 0.0f;
    float zoom = 1.0f;
    float tallest = 0.0f;  // the greatest line height
    MadeOf made;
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
// cache, the others (when there is an earlier layout) taken from the earlier one.
// `spare`, when given, is an emptied list whose room the new layout takes over.
std::shared_ptr<const TextLayout::Data> lay_out(const LayoutParams& params, const EarlierLayout* earlier = nullptr,
                                                SharedRuns* shared = nullptr,
                                                std::vector<PlacedParagraph>* spare = nullptr);

// What the layout owns, in bytes, as the cache charges it: its placement of the
// paragraphs, and the paragraphs the paragraph cache does not keep.
std::size_t data_bytes(const TextLayout::Data& data);

// The bytes a laid-out paragraph holds.
std::size_t paragraph_bytes(const Paragraph& paragraph);

}  // namespace pimo::layout
