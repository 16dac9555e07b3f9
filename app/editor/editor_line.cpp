// What a look that does not wrap shows: the stretch of its text a view lays
// out, and how far it is scrolled. A one-line field may hold a paste of
// megabytes and a table cell a hundred thousand characters; shaping all of it
// on every key and paint would freeze the window, so only a stretch around what
// shows is laid out, and the scroll is kept from the byte that stretch begins at.

#include <algorithm>
#include <optional>

#include "app/editor/editor.h"
#include "core/text.h"

namespace pimo::editor {

namespace {

// A stretch reaches this far past the caret, about what a field shows of wide
// text such as emoji, and grows by it (doubling) until it fills the view. Text
// further than twice `margin` left of what shows is left out, and a stretch
// grows by it on the left. Both are short: a key in a word without spaces shapes
// the whole stretch again, and some text costs much per byte to shape (Qt
// decodes the glyphs of a colour emoji font anew each time it shapes them).
constexpr std::size_t reach = 128;
constexpr std::size_t margin = 32;
// A caret this far right of the stretch's start is shown at the view's right
// edge with text laid out anew before it (a jump to the end, a search hit); more
// than a view shows of any text.
constexpr std::size_t far_right = 4096;
// Text whose characters take no width never fills the view: a stretch stops growing here.
constexpr std::size_t max_stretch = 64 * 1024;
// How far a stretch's end looks for the edge of a word. The layout cuts its
// pieces at such edges too, so a stretch cut there shapes its words as the
// whole line would, and they stand at the same x from one stretch to the next.
constexpr std::size_t edge_reach = 64;

// How far a stretch's start or end looks for a place between two characters
// that show apart, when the text there keeps together for longer (a letter
// under many accents, a run of flags).
constexpr std::size_t apart_reach = 256;

bool is_space(char c) { return c == ' ' || c == '\t'; }

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Whether a stretch may begin or end at a character boundary without cutting
// what shows as one character: not before a mark, a joiner or an emoji
// modifier, not after a joiner, not between the two halves of a flag. A cut
// inside one would show its parts apart (a joined family as its members, a
// letter without its accents) wherever the stretch's edge comes into view.
bool between_characters(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size()) return true;
    if (pimo::text::is_continuation(text[at])) return false;
    if (static_cast<unsigned char>(text[at]) < 0x80 && static_cast<unsigned char>(text[at - 1]) < 0x80) return true;
    std::size_t i = at;
    const char32_t next = pimo::text::next_code_point(text, i);
    std::size_t before = at - 1;
    while (before > 0 && pimo::text::is_continuation(text[before])) --before;
    const char32_t previous = pimo::text::next_code_point(text, before);
    return !pimo::text::is_combining(next) && previous != U'\u200D' &&
           !(is_regional_indicator(previous) && is_regional_indicator(next));
}

// Where a stretch may begin or end: the places between two characters met
// going from an offset, the nearest of each kind. A stretch is laid out left to
// right on its own; cut inside a run of right-to-left letters, it would show
// the run's letters beside text the whole line shows elsewhere (the run's other
// letters stand between), so a place where the order splits cleanly is taken
// when one comes within reach, else one between two letters of the run.
struct StretchEdge {
    std::optional<std::size_t> in_order;
    std::optional<std::size_t> between_letters;
    std::optional<std::size_t> apart;

    // Looks at the place `i` between two characters; true at the edge of a
    // word near the offset, `distance` away, which the layout cuts its pieces at too.
    bool take(std::string_view text, const layout::StretchCuts& cuts, std::size_t i, std::size_t distance) {
        if (distance < edge_reach && i > 0 && i < text.size() && is_space(text[i - 1]) != is_space(text[i])) {
            return true;
        }
        if (cuts.keeps_order(i)) {
            if (!in_order) in_order = i;
        } else if (cuts.between_letters(i)) {
            if (!between_letters) between_letters = i;
        }
        if (!apart) apart = i;
        return false;
    }
    std::optional<std::size_t> best() const { return in_order ? in_order : between_letters ? between_letters : apart; }
};

// Where a stretch may begin at or before the offset: the edge of a word near
// it, else the nearest place between two characters, one keeping the order
// when one comes within reach. `in_order`, when given, tells whether the place
// keeps the order: only then does all the text before it stand left of all the
// text after it, so that leaving it out leaves out nothing in sight right of it.
std::size_t stretch_start(std::string_view text, std::size_t at, bool* in_order = nullptr) {
    bool kept = true;
    const std::size_t start = [&]() -> std::size_t {
        at = floor_char(text, at);
        if (at >= text.size()) return text.size();
        const layout::StretchCuts cuts(text, at - std::min(at, apart_reach), at);
        StretchEdge edge;
        for (std::size_t i = at; i > 0 && at - i < apart_reach && !(edge.in_order && at - i >= edge_reach); --i) {
            if (!between_characters(text, i)) continue;
            if (edge.take(text, cuts, i, at - i)) return i;
        }
        kept = edge.in_order.has_value();
        if (const auto found = edge.best()) return *found;
        kept = at < apart_reach;
        return kept ? 0 : at;
    }();
    if (in_order) *in_order = kept;
    return start;
}

// Where a stretch may end at or after the offset: the edge of a word near it,
// else the nearest place between two characters, one keeping the order when
// one comes within reach.
std::size_t stretch_end(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    while (at < text.size() && pimo::text::is_continuation(text[at])) ++at;
    const layout::StretchCuts cuts(text, at, std::min(text.size(), at + apart_reach));
    StretchEdge edge;
    for (std::size_t i = at; i < text.size() && i - at < apart_reach && !(edge.in_order && i - at >= edge_reach);
         ++i) {
        if (!between_characters(text, i)) continue;
        if (edge.take(text, cuts, i, i - at)) return i;
    }
    if (const auto found = edge.best()) return *found;
    return text.size() - at < apart_reach ? text.size() : at;
}

}  // namespace

bool Editor::lays_out_stretch() const {
    if (stretch_revision_ != revision_) {
        // A stretch is laid out as one line from its own top: a text with line
        // breaks is laid out whole, its lines standing where they do.
        if (!line_breaks_) line_breaks_ = count_line_breaks(text_);
        stretch_ = (mode_ == EditorMode::Title || mode_ == EditorMode::Field || mode_ == EditorMode::Cell) &&
                   !look_.wrap && *line_breaks_ == 0;
        stretch_revision_ = revision_;
    }
    return stretch_;
}

layout::LayoutParams Editor::stretch_params(float width, std::size_t from, std::size_t to,
                                            std::vector<Mark>& marks) const {
    layout::LayoutParams params = layout_params(width);
    params.change = nullptr;
    params.transient = true;
    params.text = std::string_view(text_).substr(from, to - from);
    marks.clear();
    for (const Mark& m : marks_) {
        if (m.end <= from || m.start >= to) continue;
        Mark cut = m;
        cut.start = std::max(m.start, from) - from;
        cut.end = std::min(m.end, to) - from;
        marks.push_back(std::move(cut));
    }
    params.marks = marks;
    params.marked.reset();
    if (marked_ && marked_->end > from && marked_->start < to) {
        params.marked = layout::ByteRange{std::max(marked_->start, from) - from, std::min(marked_->end, to) - from};
    }
    return params;
}

// After a key, the last layout tells what the next needs: the byte it showed at
// the view's right edge, which the next stretch reaches a little past rather
// than `reach` past the caret; and the text it left out of sight on the left
// beyond `margin`, which the next leaves out before it is laid out, so that the
// stretch seldom grows to the twice as much `lay_out_line` leaves out by laying
// it out once more. A key in a word without spaces then shapes its stretch once
// and little more than what shows. The left is trimmed only while the text the
// last layout held there is still the same, so that its pixels tell the scroll.
std::optional<std::size_t> Editor::follow_last_layout(float view_width, std::size_t caret, std::size_t& from,
                                                      float& scroll) const {
    const layout::TextLayout& last = *text_layout_;
    const layout::Lines lines = last.lines();
    if (lines.empty()) return std::nullopt;
    const layout::Line line = lines.front();
    const float middle = line.y + line.height / 2;
    const std::size_t right = from + last.offset_at(scroll + view_width, middle);
    const std::size_t shown = from + last.offset_at(scroll, middle);
    if (shown - from <= margin || shown > caret) return right;
    bool in_order = false;
    const std::size_t start = stretch_start(text_, shown - margin / 2, &in_order);
    if (start <= from || !in_order) return right;
    const std::size_t kept = start - from;
    if (line.pieces.empty() || line.pieces.back().end < kept) return right;
    for (const layout::Piece& piece : line.pieces) {
        if (piece.start >= kept) break;
        const std::size_t n = std::min(piece.end, kept) - piece.start;
        if (piece.shaped.text().substr(0, n) != std::string_view(text_).substr(from + piece.start, n)) return right;
    }
    scroll -= last.x_in_line(line, kept) - last.x_in_line(line, 0);
    from = start;
    return right;
}

Editor::LineView Editor::lay_out_line(float width, float view_width) const {
    const float visible = view_width - 12.0f;
    const float inset = look_.inset_x;
    const std::size_t size = text_.size();
    const std::size_t caret = head();
    const bool stretch = lays_out_stretch();

    // The scroll is kept from the stretch's start; a caret that left it, to
    // the left or far to the right, is shown at that edge of the view.
    enum class Edge { None, Left, Right };
    Edge edge = Edge::None;
    std::size_t from = stretch ? floor_char(text_, std::min(layout_from_, size)) : 0;
    float scroll = scroll_x_;
    if (stretch && caret < from) {
        from = stretch_start(text_, caret);
        edge = Edge::Left;
    } else if (stretch && caret - from > far_right) {
        from = stretch_start(text_, caret - reach);
        edge = Edge::Right;
    }
    std::size_t to = size;
    if (stretch) {
        const bool kept = edge == Edge::None && text_layout_ && layout_from_ == from && layout_width_ == width;
        if (kept && layout_revision_ == revision_ && caret <= layout_to_) {
            // Nothing changed but the caret, inside the stretch: the layout still holds what shows.
            to = layout_to_;
        } else {
            std::size_t until = std::max(caret, from) + reach;
            if (kept && layout_revision_ != revision_) {
                if (const auto right = follow_last_layout(view_width, caret, from, scroll))
                    until = std::max({caret, from, *right}) + margin / 2;
            }
            to = stretch_end(text_, until);
        }
    }
    std::size_t back = margin;
    std::size_t ahead = reach;
    // After more text was taken in on the left: the byte the scroll counted from.
    std::optional<std::size_t> counted_from;

    LineView view;
    std::vector<Mark> marks;
    for (int round = 0;; ++round) {
        if (text_layout_ && layout_revision_ == revision_ && layout_width_ == width && layout_from_ == from &&
            layout_to_ == to) {
            view.layout = *text_layout_;
        } else if (from == 0 && to == size) {
            view.layout = layout::layout(layout_params(width));
        } else {
            view.layout = layout::layout(stretch_params(width, from, to, marks));
        }
        const layout::Lines lines = view.layout.lines();
        const auto x_at = [&](std::size_t offset) {
            const std::size_t at = offset - from;
            return view.layout.x_in_line(view.layout.line_at(at), at);
        };
        if (counted_from) scroll += x_at(*counted_from) - x_at(from);
        counted_from.reset();
        float text_end = 0.0f;
        for (const layout::Line line : lines) {
            text_end = std::max({text_end, view.layout.x_in_line(line, line.start), view.layout.x_in_line(line, line.end)});
        }

        const float caret_x = x_at(caret);
        if (edge == Edge::Left) scroll = caret_x - inset;
        if (edge == Edge::Right) scroll = caret_x - visible;
        edge = Edge::None;
        if (caret_x - scroll > visible) {
            scroll = caret_x - visible;
        } else if (caret_x - scroll < inset) {
            scroll = caret_x - inset;
        }
        if (to == size) scroll = std::min(scroll, text_end - visible);
        const bool room = to - from < max_stretch && round < 32;

        // The view would show text left of the stretch: take more of it in.
        if (scroll < 0.0f && from > 0 && room) {
            counted_from = from;
            from = stretch_start(text_, from - std::min(from, back));
            back *= 2;
            continue;
        }
        scroll = std::max(scroll, 0.0f);
        // The stretch ends inside the view: take more of it in.
        if (to < size && text_end < scroll + view_width && room) {
            to = stretch_end(text_, to + ahead);
            ahead *= 2;
            continue;
        }
        // What lies out of sight on the left is left out, but for a little.
        if (stretch && !lines.empty()) {
            const layout::Line line = lines.front();
            const std::size_t shown = from + view.layout.offset_at(scroll, line.y + line.height / 2);
            if (shown - from > 2 * margin && round < 32) {
                bool in_order = false;
                const std::size_t start = stretch_start(text_, shown - margin / 2, &in_order);
                if (start > from && in_order) {
                    scroll -= x_at(start) - x_at(from);
                    from = start;
                    continue;
                }
            }
        }
        break;
    }
    view.from = from;
    view.to = to;
    view.scroll = scroll;
    return view;
}

}  // namespace pimo::editor
