#include "app/text/layout.h"

#include <algorithm>
#include <string>

#include <QPainter>

#include "app/text/layout_cache.h"
#include "app/text/layout_data.h"
#include "app/text/paragraph.h"

namespace pimo::layout {

using model::TextFormat;
using rich_text::ByteRun;

namespace {

std::size_t hard_break_at(std::string_view text, std::size_t from) {
    const std::size_t at = text.find_first_of("\r\n", from);
    return at == std::string_view::npos ? text.size() : at;
}

const TextLayout::Data& empty_data() {
    static const TextLayout::Data empty;
    return empty;
}

}  // namespace

// ---------------------------------------------------------------- line assembly

std::shared_ptr<const TextLayout::Data> lay_out(const LayoutParams& p) {
    const float zoom = p.zoom;
    const TextFormat& base = p.format;
    const bool base_list = base.bullets || base.numbered;
    const float inset_x = zoom * p.inset_x;
    const float inset_y = zoom * p.inset_y;

    ParaSettings settings;
    settings.ink = p.ink;
    settings.zoom = zoom;
    settings.base_size = base.font_size;
    settings.checked = p.checked;
    settings.wrap = p.wrap;

    // Without runs the base format covers the whole text.
    const ByteRun whole{0, p.text.size(), base, std::nullopt};
    const std::span<const ByteRun> runs = p.marks.empty() ? std::span<const ByteRun>(&whole, 1) : p.marks;

    // The paragraphs first, so the lines and pieces are allocated once.
    struct Placed {
        std::shared_ptr<const Paragraph> paragraph;
        std::size_t start = 0;
        const TextFormat* list = nullptr;  // the format whose marker the paragraph carries
        float indent_px = 0.0f;
    };
    std::vector<Placed> placed;
    std::size_t line_count = 0, piece_count = 0;
    std::vector<ParaRun> para_runs;
    std::size_t run = 0;
    std::size_t p0 = 0;
    while (true) {
        const std::size_t p1 = hard_break_at(p.text, p0);
        std::size_t break_length = 0;
        if (p1 < p.text.size()) {
            break_length = (p.text[p1] == '\r' && p1 + 1 < p.text.size() && p.text[p1 + 1] == '\n') ? 2 : 1;
        }

        while (run + 1 < runs.size() && runs[run].end <= p0) ++run;
        // Bullets, numbering and alignment given to a selection are stored on its
        // runs: a paragraph whose first character carries them is drawn with them.
        const ByteRun* first = runs[run].start <= p0 && p0 < runs[run].end ? &runs[run] : nullptr;
        const TextFormat* list = base_list ? &base : nullptr;
        if (!list && first && (first->format.bullets || first->format.numbered)) list = &first->format;
        const float indent = (p.todo || list) ? 24.0f : 0.0f;
        settings.wrap_width = zoom * std::max(p.width - 24.0f - indent, 12.0f);
        settings.alignment = base.alignment == 0 && first ? first->format.alignment : base.alignment;
        para_runs.clear();
        for (std::size_t r = run; r < runs.size(); ++r) {
            const ByteRun& m = runs[r];
            const auto end = m.end > p0 ? static_cast<std::uint32_t>(std::min(m.end, p1) - p0) : 0u;
            para_runs.push_back(ParaRun{end, &m.format, m.link.has_value()});
            if (m.end >= p1) break;
        }
        settings.marked.reset();
        if (p.marked && p.marked->start < p.marked->end && p.marked->start < p1 && p.marked->end > p0) {
            settings.marked = ByteRange{std::max(p.marked->start, p0) - p0, std::min(p.marked->end, p1) - p0};
        }

        auto para = cached_paragraph(p.text.substr(p0, p1 - p0), para_runs, settings);
        line_count += para->lines.size();
        for (const ParaLine& pl : para->lines) piece_count += pl.pieces.size();
        placed.push_back(Placed{std::move(para), p0, list, zoom * indent});
        if (break_length == 0) break;
        p0 = p1 + break_length;
    }

    auto data = std::make_shared<TextLayout::Data>();
    data->lines.reserve(line_count);
    constexpr std::size_t block_size = 512;
    data->pieces.reserve(piece_count / block_size + 2);
    // Numbers count the paragraphs of a numbered list from 1: with a numbered
    // base format that is every paragraph of the text.
    std::size_t counter = 1;
    float y = 0.0f;
    for (const Placed& at : placed) {
        if (!at.list || !at.list->numbered) counter = 1;
        bool first = true;
        for (const ParaLine& pl : at.paragraph->lines) {
            Line line;
            line.start = at.start + pl.start;
            line.end = at.start + pl.end;
            line.height = pl.height;
            line.x = pl.align + inset_x + at.indent_px;
            line.y = inset_y + y;
            line.baseline = inset_y + y + pl.height - 5.0f * zoom;
            // A line's pieces stay together in one block, reserved so they never move.
            if (data->pieces.empty() ||
                data->pieces.back().capacity() - data->pieces.back().size() < pl.pieces.size()) {
                data->pieces.emplace_back().reserve(std::max(block_size, pl.pieces.size()));
            }
            std::vector<Piece>& block = data->pieces.back();
            const std::size_t first_piece = block.size();
            for (const Piece& piece : pl.pieces) {
                block.push_back(Piece{piece.shaped, at.start + piece.start, at.start + piece.end, piece.x + line.x});
            }
            line.pieces = std::span<const Piece>(block.data() + first_piece, pl.pieces.size());
            if (first && at.list) {
                const std::string text = at.list->numbered ? std::to_string(counter) + "." : std::string("\u2022");
                line.marker = Marker{inset_x, shape(text, *at.list, p.ink, zoom)};
                if (at.list->numbered) ++counter;
            }
            first = false;
            y += pl.height;
            data->lines.push_back(std::move(line));
        }
    }
    data->height = y + zoom * (p.inset_y + 12.0f);
    return data;
}

std::size_t data_bytes(const TextLayout::Data& data) {
    std::size_t n = sizeof(TextLayout::Data) + data.lines.size() * sizeof(Line);
    for (const std::vector<Piece>& block : data.pieces) n += block.capacity() * sizeof(Piece);
    return n;
}

// ---------------------------------------------------------------- hit testing and painting

TextLayout::TextLayout() = default;

TextLayout::TextLayout(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

const std::vector<Line>& TextLayout::lines() const { return (data_ ? *data_ : empty_data()).lines; }

float TextLayout::height() const { return data_ ? data_->height : 0.0f; }

std::size_t TextLayout::line_at(std::size_t offset) const {
    const auto& ls = lines();
    auto it = std::upper_bound(ls.begin(), ls.end(), offset, [](std::size_t o, const Line& l) { return o < l.start; });
    return it == ls.begin() ? 0 : static_cast<std::size_t>(it - ls.begin()) - 1;
}

std::size_t TextLayout::offset_at(float x, float y) const {
    const auto& ls = lines();
    if (ls.empty()) return 0;
    auto it = std::upper_bound(ls.begin(), ls.end(), y, [](float py, const Line& l) { return py < l.y; });
    const Line& line = it == ls.begin() ? ls.front() : *(it - 1);
    if (line.pieces.empty()) return line.start;
    if (x <= line.pieces.front().x) return line.start;
    for (const Piece& piece : line.pieces) {
        if (piece.x + piece.width() > x) return piece.start + piece.shaped.index_at(x - piece.x);
    }
    return line.end;
}

float TextLayout::x_in_line(const Line& line, std::size_t offset) const {
    if (line.pieces.empty()) return line.x;
    offset = std::clamp(offset, line.start, std::max(line.start, line.end));
    const Piece* piece = &line.pieces.back();
    for (const Piece& p : line.pieces) {
        if (p.end > offset) {
            piece = &p;
            break;
        }
    }
    if (offset < piece->start) return piece->x;
    return piece->x + piece->shaped.x_at(std::min(offset - piece->start, piece->shaped.length()));
}

float TextLayout::x_in_line(std::size_t line, std::size_t offset) const {
    const auto& ls = lines();
    if (ls.empty()) return 0.0f;
    return x_in_line(ls[std::min(line, ls.size() - 1)], offset);
}

std::vector<QRectF> TextLayout::selection_rects(std::size_t start, std::size_t end, std::size_t text_length) const {
    std::vector<QRectF> rects;
    if (start > end) std::swap(start, end);
    const auto& ls = lines();
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const Line& line = ls[i];
        const std::size_t next = i + 1 < ls.size() ? ls[i + 1].start : text_length + 1;
        if (line.end < start && next <= start) continue;
        if (line.start > end) continue;
        const std::size_t a = std::max(start, line.start);
        const std::size_t b = std::min(end, line.end);
        if (a > b) continue;
        const float x0 = x_in_line(line, a);
        float x1 = x_in_line(line, b);
        // A selected line break shows as a little extra width.
        if (next > line.end && end > line.end && line.end < text_length) x1 += 6.0f;
        if (x1 > x0) rects.emplace_back(x0, line.y, x1 - x0, line.height);
    }
    return rects;
}

void TextLayout::paint(QPainter& painter, QPointF origin) const {
    const bool clipped = painter.hasClipping();
    const QRectF clip = clipped ? painter.clipBoundingRect() : QRectF();
    for (const Line& line : lines()) {
        const double top = origin.y() + line.y;
        // Generous bounds: glyphs may reach beyond the line box.
        if (clipped && (top + 2 * line.height < clip.top() || top - line.height > clip.bottom())) continue;
        const double baseline = origin.y() + line.baseline;
        if (line.marker) {
            line.marker->shaped.paint(painter,
                                      QPointF(origin.x() + line.marker->x, baseline - line.marker->shaped.ascent()));
        }
        for (const Piece& piece : line.pieces) {
            piece.shaped.paint(painter, QPointF(origin.x() + piece.x, baseline - piece.shaped.ascent()));
        }
    }
}

}  // namespace pimo::layout
