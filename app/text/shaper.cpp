#include "app/text/shaper.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <QTextLayout>

#include "app/text/app_caches.h"
#include "app/text/fonts.h"
#include "app/text/generation_cache.h"
#include "core/text.h"

namespace pimo::layout {

namespace {

// Qt font sizes must be positive; nothing legible is smaller than this anyway.
constexpr float smallest_size = 0.25f;

std::size_t hash_font(const FontSpec& f) {
    std::size_t h = std::hash<std::string>{}(f.family);
    h = hash_mix(h, std::hash<float>{}(f.pixel_size));
    return hash_mix(h, (f.bold ? 1u : 0u) | (f.italic ? 2u : 0u));
}

struct FontHash {
    std::size_t operator()(const FontSpec& f) const { return hash_font(f); }
};

struct ShapeKey {
    std::string text;
    FontSpec font;
};

struct ShapeKeyView {
    std::string_view text;
    const FontSpec& font;
};

struct ShapeHash {
    using is_transparent = void;
    std::size_t operator()(const ShapeKey& k) const { return hash(k.text, k.font); }
    std::size_t operator()(const ShapeKeyView& k) const { return hash(k.text, k.font); }
    static std::size_t hash(std::string_view text, const FontSpec& font) {
        return hash_mix(std::hash<std::string_view>{}(text), hash_font(font));
    }
};

struct ShapeEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return std::string_view(a.text) == std::string_view(b.text) && a.font == b.font;
    }
};

// A font with the measures every stretch in it needs, worked out once per font
// rather than once per stretch.
struct FontEntry {
    QFont font;
    qreal tab_stop = 0;  // four spaces
    float underline_offset = 0.0f;
    float strike_offset = 0.0f;
};

struct ThreadCaches {
    GenerationCache<ShapeKey, std::shared_ptr<const Shaping>, ShapeHash, ShapeEqual> shapes{16384};
    std::unordered_map<FontSpec, FontEntry, FontHash> fonts;
    ShapingStats stats;

    void clear() {
        shapes.clear();
        fonts.clear();
    }
};

ThreadCaches& caches() { return main_thread_cache<ThreadCaches>(); }

// Line and paragraph separators would end Qt's line early; the layout never
// hands them over inside a piece, and a single line shows them as spaces.
QString to_qstring(std::string_view text) {
    std::u16string units = text::to_utf16(text);
    for (char16_t& u : units) {
        if (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029) u = u' ';
    }
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

const FontEntry& font_entry(const FontSpec& font) {
    auto& fonts = caches().fonts;
    if (auto it = fonts.find(font); it != fonts.end()) return it->second;
    FontEntry entry;
    entry.font = theme::make_font(font.family, std::max(font.pixel_size, smallest_size), font.bold, font.italic);
    const QFontMetricsF metrics(entry.font);
    entry.tab_stop = metrics.horizontalAdvance(QLatin1Char(' ')) * 4;
    entry.underline_offset = static_cast<float>(metrics.underlinePos());
    entry.strike_offset = static_cast<float>(metrics.strikeOutPos());
    return fonts.emplace(font, std::move(entry)).first->second;
}

// Lays the text out as one unwrapped line, trailing spaces included.
QTextLine lay_out_line(QTextLayout& layout, qreal tab_stop) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTabStopDistance(tab_stop);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    return line;
}

}  // namespace

const QFont& qfont(const FontSpec& font) { return font_entry(font).font; }

Shaping::Shaping(std::string_view text, const FontSpec& font) : text_(text) {
    const FontEntry& entry = font_entry(font);
    font_ = entry.font;
    tab_stop_ = entry.tab_stop;
    underline_offset_ = entry.underline_offset;
    strike_offset_ = entry.strike_offset;
    QTextLayout layout(to_qstring(text), font_);
    QTextLine line = lay_out_line(layout, tab_stop_);
    width_ = static_cast<float>(line.naturalTextWidth());
    ascent_ = static_cast<float>(line.ascent());
    descent_ = static_cast<float>(line.descent());
}

const std::vector<CaretStop>& Shaping::stops() const {
    std::call_once(stops_once_, [this] {
        const QString s = to_qstring(text_);
        QTextLayout layout(s, font_);
        QTextLine line = lay_out_line(layout, tab_stop_);
        stops_.push_back({0, static_cast<float>(line.cursorToX(0))});
        std::size_t byte = 0;
        int unit = 0;
        while (unit < s.size()) {
            int next = layout.nextCursorPosition(unit);
            if (next <= unit) next = unit + 1;
            while (unit < next && byte < text_.size()) {
                const char32_t c = text::next_code_point(text_, byte);
                unit += c > 0xFFFF ? 2 : 1;
            }
            stops_.push_back({static_cast<std::uint32_t>(byte), static_cast<float>(line.cursorToX(unit))});
        }
    });
    return stops_;
}

const QList<QGlyphRun>& Shaping::glyphs() const {
    std::call_once(glyphs_once_, [this] {
        QTextLayout layout(to_qstring(text_), font_);
        const QTextLine line = lay_out_line(layout, tab_stop_);
        glyphs_ = layout.glyphRuns();
        // Qt places the glyphs below the line's top; keep them on the baseline.
        const QPointF up(0, line.ascent());
        for (QGlyphRun& run : glyphs_) {
            QList<QPointF> positions = run.positions();
            for (QPointF& p : positions) p -= up;
            run.setPositions(positions);
        }
    });
    return glyphs_;
}

void Shaping::draw(QPainter& painter, QPointF baseline_origin) const {
    for (const QGlyphRun& run : glyphs()) painter.drawGlyphRun(baseline_origin, run);
}

std::shared_ptr<const Shaping> shape_text(std::string_view text, const FontSpec& font) {
    ThreadCaches& c = caches();
    if (const auto* hit = c.shapes.find(ShapeKeyView{text, font})) {
        ++c.stats.reused;
        return *hit;
    }
    auto shaping = std::make_shared<const Shaping>(text, font);
    ++c.stats.shaped;
    c.shapes.insert(ShapeKey{std::string(text), font}, shaping);
    return shaping;
}

ShapingStats shaping_stats() { return caches().stats; }

void clear_shaping_cache() {
    caches().shapes.clear();
    caches().stats = {};
}

ShapedLine::ShapedLine(std::shared_ptr<const Shaping> shaping, const Decoration& decoration)
    : shaping_(std::move(shaping)), decoration_(decoration) {}

std::string_view ShapedLine::text() const { return shaping_ ? shaping_->text() : std::string_view(); }
std::size_t ShapedLine::length() const { return shaping_ ? shaping_->length() : 0; }
float ShapedLine::width() const { return shaping_ ? shaping_->width() : 0.0f; }
float ShapedLine::ascent() const { return shaping_ ? shaping_->ascent() : 0.0f; }
float ShapedLine::descent() const { return shaping_ ? shaping_->descent() : 0.0f; }

float ShapedLine::x_at(std::size_t byte) const {
    if (!shaping_ || byte == 0) return 0.0f;
    if (byte >= shaping_->length()) return shaping_->width();
    for (const CaretStop& stop : shaping_->stops()) {
        if (stop.byte >= byte) return stop.x;
    }
    return shaping_->width();
}

std::size_t ShapedLine::index_at(float x) const {
    if (!shaping_) return 0;
    CaretStop previous{0, 0.0f};
    for (const CaretStop& stop : shaping_->stops()) {
        if (stop.x >= x) {
            const std::size_t chosen = (x - previous.x <= stop.x - x) ? previous.byte : stop.byte;
            return std::min(chosen, shaping_->length());
        }
        previous = stop;
    }
    return shaping_->length();
}

void ShapedLine::paint(QPainter& painter, QPointF top_left) const {
    if (!shaping_) return;
    const Shaping& s = *shaping_;
    const double width = s.width();
    const double baseline = top_left.y() + s.ascent();
    if (decoration_.background != 0) {
        painter.fillRect(QRectF(top_left.x(), top_left.y(), width, double(s.ascent()) + s.descent()),
                         QColor::fromRgba(decoration_.background));
    }
    const QColor color = QColor::fromRgba(decoration_.color);
    painter.setPen(color);
    s.draw(painter, QPointF(top_left.x(), baseline));
    if (decoration_.underline_from < decoration_.underline_to) {
        const double x0 = x_at(decoration_.underline_from);
        const double x1 = x_at(decoration_.underline_to);
        painter.fillRect(QRectF(top_left.x() + x0, baseline + s.underline_offset(), x1 - x0, 1.0), color);
    }
    if (decoration_.strike) {
        painter.fillRect(QRectF(top_left.x(), baseline - s.strike_offset(), width, 1.0), color);
    }
}

}  // namespace pimo::layout
