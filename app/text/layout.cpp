#include "app/text/layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <QLocale>
#include <QPainter>

#include "app/kit/theme.h"
#include "app/text/app_caches.h"
#include "app/text/fonts.h"
#include "app/text/generation_cache.h"
#include "core/calc.h"
#include "core/text.h"

namespace pimo::layout {

using model::TextFormat;
using rich_text::ByteRun;

struct TextLayout::Data {
    std::vector<Line> lines;
    // Every line's pieces, one line after another, in blocks small enough to
    // come from the heap's free lists (a single array for a long note would be
    // fresh memory from the system on every edit).
    std::vector<std::vector<Piece>> pieces;
    float height = 0.0f;
};

namespace {

// ---------------------------------------------------------------- colours and styles

char separator_of(const QString& decimal_point) {
    if (!decimal_point.isEmpty() && decimal_point.at(0) == QLatin1Char(',')) return ',';
    return '.';
}

float line_height_of(float font_size, float zoom) { return font_size * 1.45f * zoom; }

// ---------------------------------------------------------------- one paragraph

// A formatting run as one paragraph sees it: where it ends, relative to the
// paragraph (0 when it ends before the paragraph begins), its format and
// whether it carries a link.
struct ParaRun {
    std::uint32_t end = 0;
    const TextFormat* format = nullptr;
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
    std::vector<Piece> pieces;  // offsets relative to the paragraph, x relative to the line's text
    std::size_t start = 0;
    std::size_t end = 0;
    float height = 0.0f;
    float align = 0.0f;  // alignment offset
};

struct Paragraph {
    std::vector<ParaLine> lines;
};

// White space among the ASCII characters, from the same property as the rest:
// nearly every character of a note is ASCII, and this answers those at once.
const std::array<bool, 128>& ascii_white_space() {
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> t{};
        for (char32_t c = 0; c < 128; ++c) t[c] = text::is_white_space(c);
        return t;
    }();
    return table;
}

// Whether the character at `i` is white space; `i` moves past it.
bool next_is_space(std::string_view text, std::size_t& i, const std::array<bool, 128>& ascii) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return ascii[b];
    }
    return text::is_white_space(text::next_code_point(text, i));
}

using text::is_continuation;

// Lays out one paragraph: cuts it into words and white-space stretches, cuts
// those at run boundaries into pieces, shapes the pieces and wraps the lines.
class ParagraphBuilder {
public:
    ParagraphBuilder(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& s)
        : text_(text), runs_(runs), s_(s), line_height_(line_height_of(s.base_size, s.zoom)) {
        styles_.reserve(runs.size());
        fonts_.reserve(runs.size());
        heights_.reserve(runs.size());
        for (const ParaRun& r : runs) {
            RunStyle style = text_run(*r.format, 0, s.ink, s.checked, false);
            style.font.pixel_size = r.format->font_size * s.zoom;
            fonts_.push_back(&resolve_font(style.font));
            styles_.push_back(std::move(style));
            heights_.push_back(line_height_of(r.format->font_size, s.zoom));
        }
    }

    Paragraph build() {
        const std::array<bool, 128>& ascii = ascii_white_space();
        std::size_t c = 0;
        std::size_t r = 0;
        while (c < text_.size()) {
            std::size_t word_end = c;
            const bool space = next_is_space(text_, word_end, ascii);
            while (word_end < text_.size()) {
                std::size_t next = word_end;
                if (next_is_space(text_, next, ascii) != space) break;
                word_end = next;
            }
            while (c < word_end) {
                while (r + 1 < runs_.size() && runs_[r].end <= c) ++r;
                std::size_t end = word_end;
                // Text beyond the last run takes its format for whole words.
                if (runs_[r].end > c) {
                    end = std::max<std::size_t>(std::min<std::size_t>(word_end, runs_[r].end), c + 1);
                    if (end < word_end && is_continuation(text_[end])) end = word_end;
                }
                place(c, end, r, space);
                c = end;
            }
        }
        flush(text_.size());
        return std::move(paragraph_);
    }

private:
    ShapedLine shape_piece(std::size_t start, std::size_t end, std::size_t run) const {
        const RunStyle& style = styles_[run];
        Decoration d{style.color, style.background, style.strike, 0, 0};
        const auto length = static_cast<std::uint32_t>(end - start);
        if (style.underline) {
            d.underline_to = length;
        } else {
            // Up to three parts: before, inside and after the marked text. The
            // link underlines the first part, the marked text its own.
            std::uint32_t first_to = length;
            std::optional<std::pair<std::uint32_t, std::uint32_t>> inside;
            if (s_.marked && s_.marked->start < end && s_.marked->end > start) {
                const auto a = static_cast<std::uint32_t>(std::max(s_.marked->start, start) - start);
                const auto b = static_cast<std::uint32_t>(std::min(s_.marked->end, end) - start);
                inside = std::pair{a, b};
                first_to = a > 0 ? a : b;
            }
            std::uint32_t from = length, to = 0;
            if (runs_[run].link) {
                from = 0;
                to = first_to;
            }
            if (inside) {
                from = std::min(from, inside->first);
                to = std::max(to, inside->second);
            }
            if (from < to) {
                d.underline_from = from;
                d.underline_to = to;
            }
        }
        return ShapedLine(shape_text(text_.substr(start, end - start), *fonts_[run]), d);
    }

    void place(std::size_t start, std::size_t end, std::size_t run, bool space) {
        ShapedLine piece = shape_piece(start, end, run);
        const float w = piece.width();
        const float wrap_width = s_.wrap_width;
        if (s_.wrap && x_ > 0 && x_ + w > wrap_width && !space) wrap_at(start);
        if (s_.wrap && w > wrap_width && !space) {
            // A word wider than the whole line is broken between characters.
            std::size_t i = start;
            while (i < end) {
                std::size_t next = i;
                text::next_code_point(text_, next);
                next = std::min(next, end);
                ShapedLine ch = shape_piece(i, next, run);
                if (x_ > 0 && x_ + ch.width() > wrap_width) wrap_at(i);
                add(std::move(ch), i, next, run);
                i = next;
            }
            return;
        }
        add(std::move(piece), start, end, run);
    }

    void add(ShapedLine shaped, std::size_t start, std::size_t end, std::size_t run) {
        const float w = shaped.width();
        pieces_.push_back(Piece{std::move(shaped), start, end, x_});
        x_ += w;
        line_height_ = std::max(line_height_, heights_[run]);
    }

    void wrap_at(std::size_t offset) {
        flush(offset);
        line_start_ = offset;
    }

    void flush(std::size_t end) {
        const float slack = std::max(s_.wrap_width - x_, 0.0f);
        float align = 0.0f;
        if (s_.alignment == 2) {
            align = slack;
        } else if (s_.alignment == 1) {
            align = slack / 2;
        }
        paragraph_.lines.push_back(ParaLine{std::move(pieces_), line_start_, end, line_height_, align});
        pieces_.clear();
        x_ = 0.0f;
        line_height_ = line_height_of(s_.base_size, s_.zoom);
    }

    std::string_view text_;
    std::span<const ParaRun> runs_;
    const ParaSettings& s_;
    std::vector<RunStyle> styles_;
    std::vector<const ResolvedFont*> fonts_;
    std::vector<float> heights_;
    Paragraph paragraph_;
    std::vector<Piece> pieces_;
    std::size_t line_start_ = 0;
    float x_ = 0.0f;
    float line_height_;
};

// ---------------------------------------------------------------- caches

std::size_t hash_format(const TextFormat& f) {
    std::size_t h = hash_bytes(f.font_family);
    h = hash_mix(h, hash_float(f.font_size));
    h = hash_mix(h, (f.bold ? 1u : 0u) | (f.italic ? 2u : 0u) | (f.underline ? 4u : 0u) | (f.strike ? 8u : 0u) |
                        (f.bullets ? 16u : 0u) | (f.numbered ? 32u : 0u));
    h = hash_mix(h, f.color);
    h = hash_mix(h, f.highlight);
    return hash_mix(h, static_cast<std::size_t>(f.alignment));
}

std::size_t hash_range(std::size_t h, const std::optional<ByteRange>& r) {
    return r ? hash_mix(hash_mix(h, r->start), r->end) : hash_mix(h, 0x51);
}

std::size_t hash_ink(std::size_t h, const std::optional<Color>& ink) {
    return ink ? hash_mix(h, *ink) : hash_mix(h, 0x1F);
}

std::size_t hash_settings(std::size_t h, const ParaSettings& s) {
    h = hash_range(h, s.marked);
    h = hash_ink(h, s.ink);
    h = hash_mix(h, hash_float(s.wrap_width));
    h = hash_mix(h, hash_float(s.zoom));
    h = hash_mix(h, hash_float(s.base_size));
    return hash_mix(h, static_cast<std::size_t>(s.alignment) * 4 + (s.checked ? 2 : 0) + (s.wrap ? 1 : 0));
}

struct OwnedParaRun {
    std::uint32_t end;
    TextFormat format;
    bool link;
};

// Keys carry their hash, worked out once per lookup and kept for the insertion.
struct ParaKey {
    std::string text;
    std::vector<OwnedParaRun> runs;
    ParaSettings settings;
    std::size_t hash = 0;
};

struct ParaKeyView {
    std::string_view text;
    std::span<const ParaRun> runs;
    const ParaSettings& settings;
    std::size_t hash = 0;
};

std::size_t hash_paragraph(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& settings) {
    std::size_t h = hash_settings(hash_bytes(text), settings);
    for (const ParaRun& r : runs) h = hash_mix(hash_mix(hash_mix(h, r.end), hash_format(*r.format)), r.link);
    return h;
}

struct ParaHash {
    using is_transparent = void;
    std::size_t operator()(const ParaKey& k) const { return k.hash; }
    std::size_t operator()(const ParaKeyView& k) const { return k.hash; }
};

struct ParaEqual {
    using is_transparent = void;
    static bool same_run(const OwnedParaRun& a, const OwnedParaRun& b) {
        return a.end == b.end && a.link == b.link && a.format == b.format;
    }
    static bool same_run(const OwnedParaRun& a, const ParaRun& b) {
        return a.end == b.end && a.link == b.link && a.format == *b.format;
    }
    static bool same_run(const ParaRun& a, const OwnedParaRun& b) { return same_run(b, a); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a.hash == b.hash && std::string_view(a.text) == std::string_view(b.text) && a.settings == b.settings &&
               std::equal(a.runs.begin(), a.runs.end(), b.runs.begin(), b.runs.end(),
                          [](const auto& x, const auto& y) { return same_run(x, y); });
    }
};

struct LayoutKey {
    std::string text;
    std::vector<ByteRun> marks;
    TextFormat format;
    std::optional<ByteRange> marked;
    std::optional<Color> ink;
    float width, inset_x, inset_y, zoom;
    bool todo, checked, wrap;
    std::size_t hash;
};

// The parameters of a lookup with their hash.
struct LayoutQuery {
    const LayoutParams& params;
    std::size_t hash;
};

template <class K>
std::size_t hash_layout(const K& k) {
    std::size_t h = hash_bytes(k.text);
    for (const ByteRun& m : k.marks) {
        h = hash_mix(hash_mix(hash_mix(h, m.start), m.end), hash_format(m.format));
        h = hash_mix(h, m.link ? hash_bytes(*m.link) : 0x2A);
    }
    h = hash_mix(h, hash_format(k.format));
    h = hash_range(h, k.marked);
    h = hash_ink(h, k.ink);
    for (float f : {k.width, k.inset_x, k.inset_y, k.zoom}) h = hash_mix(h, hash_float(f));
    return hash_mix(h, (k.todo ? 4u : 0u) | (k.checked ? 2u : 0u) | (k.wrap ? 1u : 0u));
}

struct LayoutHash {
    using is_transparent = void;
    std::size_t operator()(const LayoutKey& k) const { return k.hash; }
    std::size_t operator()(const LayoutQuery& k) const { return k.hash; }
};

struct LayoutEqual {
    using is_transparent = void;
    bool operator()(const LayoutKey& a, const LayoutKey& b) const { return a.hash == b.hash && same(a, b); }
    bool operator()(const LayoutKey& a, const LayoutQuery& b) const { return a.hash == b.hash && same(a, b.params); }
    bool operator()(const LayoutQuery& a, const LayoutKey& b) const { return a.hash == b.hash && same(b, a.params); }

    template <class A, class B>
    static bool same(const A& a, const B& b) {
        return std::string_view(a.text) == std::string_view(b.text) && a.width == b.width &&
               a.inset_x == b.inset_x && a.inset_y == b.inset_y && a.zoom == b.zoom && a.todo == b.todo &&
               a.checked == b.checked && a.wrap == b.wrap && a.ink == b.ink && a.marked == b.marked &&
               a.format == b.format && std::equal(a.marks.begin(), a.marks.end(), b.marks.begin(), b.marks.end());
    }
};

// Texts from this size on are long notes: their layouts are large (a 100 KB
// note has some twenty thousand pieces) and each edit makes a new one, so only
// the last few are kept rather than a hundred.
constexpr std::size_t long_text = 16 * 1024;

struct LayoutCaches {
    using Layouts = GenerationCache<LayoutKey, std::shared_ptr<const TextLayout::Data>, LayoutHash, LayoutEqual>;
    GenerationCache<ParaKey, std::shared_ptr<const Paragraph>, ParaHash, ParaEqual> paragraphs{4096};
    Layouts layouts{128};
    Layouts long_layouts{16};
    LayoutStats stats;

    Layouts& layouts_for(std::string_view text) { return text.size() >= long_text ? long_layouts : layouts; }

    void clear() {
        paragraphs.clear();
        layouts.clear();
        long_layouts.clear();
    }
};

LayoutCaches& caches() { return main_thread_cache<LayoutCaches>(); }

std::shared_ptr<const Paragraph> paragraph(std::string_view text, std::span<const ParaRun> runs,
                                           const ParaSettings& settings) {
    LayoutCaches& c = caches();
    const std::size_t hash = hash_paragraph(text, runs, settings);
    if (const auto* hit = c.paragraphs.find(ParaKeyView{text, runs, settings, hash})) return *hit;
    auto made = std::make_shared<const Paragraph>(ParagraphBuilder(text, runs, settings).build());
    ++c.stats.paragraphs;
    ParaKey key{std::string(text), {}, settings, hash};
    key.runs.reserve(runs.size());
    for (const ParaRun& r : runs) key.runs.push_back(OwnedParaRun{r.end, *r.format, r.link});
    c.paragraphs.insert(std::move(key), made);
    return made;
}

// ---------------------------------------------------------------- the whole text

std::size_t hard_break_at(std::string_view text, std::size_t from) {
    const std::size_t at = text.find_first_of("\r\n", from);
    return at == std::string_view::npos ? text.size() : at;
}

std::shared_ptr<const TextLayout::Data> lay_out(const LayoutParams& p) {
    const float zoom = p.zoom;
    const TextFormat& base = p.format;
    const float indent = (p.todo || base.bullets || base.numbered) ? 24.0f : 0.0f;
    const float indent_px = zoom * indent;
    const float inset_x = zoom * p.inset_x;
    const float inset_y = zoom * p.inset_y;

    ParaSettings settings;
    settings.ink = p.ink;
    settings.wrap_width = zoom * std::max(p.width - 24.0f - indent, 12.0f);
    settings.zoom = zoom;
    settings.base_size = base.font_size;
    settings.alignment = base.alignment;
    settings.checked = p.checked;
    settings.wrap = p.wrap;

    // Without runs the base format covers the whole text.
    const ByteRun whole{0, p.text.size(), base, std::nullopt};
    const std::span<const ByteRun> runs = p.marks.empty() ? std::span<const ByteRun>(&whole, 1) : p.marks;

    // The paragraphs first, so the lines and pieces are allocated once.
    struct Placed {
        std::shared_ptr<const Paragraph> paragraph;
        std::size_t start = 0;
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

        auto para = paragraph(p.text.substr(p0, p1 - p0), para_runs, settings);
        line_count += para->lines.size();
        for (const ParaLine& pl : para->lines) piece_count += pl.pieces.size();
        placed.push_back(Placed{std::move(para), p0});
        if (break_length == 0) break;
        p0 = p1 + break_length;
    }

    auto data = std::make_shared<TextLayout::Data>();
    data->lines.reserve(line_count);
    constexpr std::size_t block_size = 512;
    data->pieces.reserve(piece_count / block_size + 2);
    std::size_t counter = 1;
    float y = 0.0f;
    for (const Placed& at : placed) {
        bool first = true;
        for (const ParaLine& pl : at.paragraph->lines) {
            Line line;
            line.start = at.start + pl.start;
            line.end = at.start + pl.end;
            line.height = pl.height;
            line.x = pl.align + inset_x + indent_px;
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
            if (first && (base.numbered || base.bullets)) {
                const std::string text = base.numbered ? std::to_string(counter) + "." : std::string("\u2022");
                line.marker = Marker{inset_x, shape(text, base, p.ink, zoom)};
                ++counter;
            }
            first = false;
            y += pl.height;
            data->lines.push_back(std::move(line));
        }
    }
    data->height = y + zoom * (p.inset_y + 12.0f);
    return data;
}

const TextLayout::Data& empty_data() {
    static const TextLayout::Data empty;
    return empty;
}

}  // namespace

// ---------------------------------------------------------------- public functions

Color display_color(Color color, std::optional<Color> ink) { return theme::text_on_page(color, ink); }

RunStyle text_run(const TextFormat& format, std::size_t length, std::optional<Color> ink, bool strike,
                  bool underline) {
    RunStyle style;
    style.length = length;
    style.font = FontSpec{theme::font_family(format.font_family), format.font_size, format.bold, format.italic};
    style.color = display_color(format.color, ink);
    style.background = format.highlight;
    style.underline = format.underline || underline;
    style.strike = format.strike || strike;
    return style;
}

ShapedLine shape(std::string_view text, const TextFormat& format, std::optional<Color> ink, float zoom) {
    RunStyle style = text_run(format, text.size(), ink, false, false);
    style.font.pixel_size = format.font_size * zoom;
    Decoration d{style.color, style.background, style.strike, 0,
                 style.underline ? static_cast<std::uint32_t>(text.size()) : 0u};
    return ShapedLine(shape_text(text, style.font), d);
}

char decimal_separator() {
    static const char separator = separator_of(QLocale().decimalPoint());
    return separator;
}

char decimal_separator_of(const QLocale& locale) { return separator_of(locale.decimalPoint()); }

TextLayout layout(const LayoutParams& params) {
    LayoutCaches& c = caches();
    LayoutCaches::Layouts& layouts = c.layouts_for(params.text);
    const std::size_t hash = hash_layout(params);
    if (const auto* hit = layouts.find(LayoutQuery{params, hash})) {
        ++c.stats.reused;
        return TextLayout(*hit);
    }
    auto data = lay_out(params);
    ++c.stats.layouts;
    layouts.insert(LayoutKey{std::string(params.text), std::vector<ByteRun>(params.marks.begin(), params.marks.end()),
                               params.format, params.marked, params.ink, params.width, params.inset_x,
                               params.inset_y, params.zoom, params.todo, params.checked, params.wrap, hash},
                     data);
    return TextLayout(std::move(data));
}

LayoutStats layout_stats() { return caches().stats; }

void clear_layout_caches() {
    caches().clear();
    caches().stats = {};
}

// ---------------------------------------------------------------- TextLayout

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

std::vector<PlacedLine> TextLayout::answers(const LayoutParams& params) const {
    std::vector<PlacedLine> placed;
    const auto& ls = lines();
    if (ls.empty()) return placed;
    for (const calc::Answer& answer : calc::answers(params.text, static_cast<char32_t>(decimal_separator()))) {
        const Line& line = ls[std::min(line_at(answer.offset), ls.size() - 1)];
        TextFormat format = params.format;
        if (answer.offset > 0) {
            const std::size_t before = answer.offset - 1;
            for (const ByteRun& m : params.marks) {
                if (m.start <= before && before < m.end) {
                    format = m.format;
                    break;
                }
            }
        }
        format.bold = format.italic = format.underline = format.strike = false;
        format.color = params.ink ? 0xFF8F8F8F : 0xFF9A9A9A;
        ShapedLine shaped = shape(answer.text, format, std::nullopt, params.zoom);
        const float x = x_in_line(line, answer.offset) + 0.35f * format.font_size * params.zoom;
        const float y = line.baseline - shaped.ascent();
        placed.push_back(PlacedLine{QPointF(x, y), std::move(shaped)});
    }
    return placed;
}

}  // namespace pimo::layout
